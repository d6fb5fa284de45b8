// The retry rules: the failures that are tried again, the growing waits
// between tries, and the turn of the servers.
#include "sync/retry_policy.h"

namespace zv {

namespace {
constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kMinuteMs = 60 * kSecondMs;
// The waits of the first tries; every later one waits kLaterDelayMs.
constexpr std::int64_t kFirstDelaysMs[] = {15 * kSecondMs, 30 * kSecondMs, 1 * kMinuteMs,
                                           2 * kMinuteMs,  4 * kMinuteMs,  8 * kMinuteMs,
                                           16 * kMinuteMs, 32 * kMinuteMs};
constexpr int kFirstDelays = static_cast<int>(sizeof kFirstDelaysMs / sizeof kFirstDelaysMs[0]);
constexpr std::int64_t kLaterDelayMs = 60 * kMinuteMs;
}  // namespace

bool IsRetryableFailure(const std::string& status) {
  static const char* const kRetryable[] = {
      "Cannot find host!",
      "Cannot authenticate the server!",
      "Cannot preconfigure the connection!",
      "Time error!",
      "Inaccurate time from server!",
      // A big change one server asked for and the other could not back.
      "The servers disagree: clock not changed!",
      "Cannot confirm the time with a second server!",
  };
  for (const char* text : kRetryable)
    if (status == text) return true;
  return false;
}

std::int64_t RetryDelayMs(int attempt) {
  if (attempt < 1) attempt = 1;
  return attempt <= kFirstDelays ? kFirstDelaysMs[attempt - 1] : kLaterDelayMs;
}

int RetryServerIndex(int chosen, int attempt, int count) {
  if (count <= 0) return 0;
  if (chosen < 0 || chosen >= count) chosen = 0;
  if (attempt < 0) attempt = 0;
  return (chosen + attempt % count) % count;
}

}  // namespace zv
