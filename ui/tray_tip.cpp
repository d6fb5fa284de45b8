// The tray tip: its lines from the run state, fitted into the tray record,
// and handed to the shell when they change.
#include "ui/tray_tip.h"

#include <cstdio>
#include <cstring>

#include "schedule/date_time.h"
#include "schedule/sync_schedule.h"
#include "sync/auto_runs.h"
#include "sync/run_state.h"
#include "ui/service_client.h"
#include "ui/tray.h"
#include "sync/run_report.h"
#include "ui/window_model.h"

namespace zv {

namespace {

constexpr const char* kSuccess = "Successful synchronization!";

std::string Clock(const plat::SystemTime& t, bool seconds) {
  char text[24];
  if (seconds)
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  else
    std::snprintf(text, sizeof text, "%02u:%02u", t.wHour, t.wMinute);
  return text;
}

// |value| / unit to the nearest whole number, halves away from zero.
std::int64_t RoundedSteps(std::int64_t value, std::int64_t unit) {
  const std::int64_t magnitude = value < 0 ? -value : value;
  return (magnitude + unit / 2) / unit;
}

// "2.1 s slow" or "2.134 s fast"; a set that moved nothing visible is "off".
std::string OffsetText(std::int64_t offset100ns, bool millis) {
  const std::int64_t unit = millis ? 10000 : 1000000;  // 1 ms or 0.1 s in 100 ns
  const std::int64_t steps = RoundedSteps(offset100ns, unit);
  const int digits = millis ? 3 : 1;
  const std::int64_t perSecond = millis ? 1000 : 10;
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%0*lld s %s", static_cast<long long>(steps / perSecond), digits,
                static_cast<long long>(steps % perSecond),
                steps == 0 ? "off" : offset100ns > 0 ? "slow" : "fast");
  return text;
}

// The ellipsis in the tip's code page, or three dots where it has none.
std::string Ellipsis() {
  const std::string mark = plat::AnsiText("\xE2\x80\xA6");
  return mark == "?" ? "..." : mark;
}

// Cut to `maxChars` at the end of a word, with the ellipsis after it; a
// first word too long for the room is cut where the room ends.
std::string Shortened(const std::string& text, std::size_t maxChars) {
  if (text.size() <= maxChars) return text;
  const std::string more = Ellipsis();
  if (maxChars <= more.size()) return text.substr(0, maxChars);
  std::size_t cut = maxChars - more.size();
  if (text[cut] != ' ') {
    const std::size_t space = text.rfind(' ', cut);
    if (space != std::string::npos) cut = space;
  }
  while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == ':')) --cut;
  if (cut == 0) cut = maxChars - more.size();
  return text.substr(0, cut) + more;
}

std::string PlusMinus() {
  const std::string sign = plat::AnsiText("\xC2\xB1");
  return sign == "?" ? "+/-" : sign;
}

std::int64_t LocalMs(const plat::SystemTime& t) {
  return ToSerialSeconds(FromSystemTime(t)) * 1000 + t.wMilliseconds;
}

plat::SystemTime Later(const plat::SystemTime& t, std::int64_t ms) {
  return SystemTimeAtSerialMs(LocalMs(t) + ms);
}

}  // namespace

std::string OutcomeText(const std::string& status, const plat::SystemTime& setLocal,
                        std::int64_t offset100ns, std::int32_t accuracyMs, std::size_t maxChars,
                        const std::string& server) {
  const std::string host = plat::AnsiText(server);
  if (status != kSuccess || setLocal.wYear == 0) {
    const std::string text = plat::AnsiText(status);
    const std::string named = text + " (" + host + ")";
    if (!host.empty() && named.size() <= maxChars) return named;
    return Shortened(text, maxChars);
  }
  const std::string was = ", was " + OffsetText(offset100ns, accuracyMs >= 0);
  const std::string at = "Set " + Clock(setLocal, true);
  const std::string tail = accuracyMs >= 0 ? ", " + PlusMinus() + std::to_string(accuracyMs) + " ms" : "";
  // The longest that fits: the server and the accuracy, then the accuracy alone.
  if (!host.empty() && (at + " from " + host + was + tail).size() <= maxChars)
    return at + " from " + host + was + tail;
  if (!tail.empty() && (at + was + tail).size() <= maxChars) return at + was + tail;
  return Shortened(at + was, maxChars);
}

std::string NextText(const plat::SystemTime& nowLocal, std::int64_t nowMs, std::int64_t retryDueMs,
                     std::int64_t regularDueMs) {
  if (retryDueMs >= 0) return "Next try " + Clock(Later(nowLocal, retryDueMs - nowMs), true);
  if (regularDueMs >= 0) return "Next " + Clock(Later(nowLocal, regularDueMs - nowMs), false);
  return "Manual";
}

std::string TrayTipText(std::size_t maxChars) {
  if (ServiceConnected()) return ServiceTipText(maxChars);
  plat::SystemTime now{};
  plat::GetLocalTime(now);
  const std::int64_t nowMs = plat::MonotonicMs();
  const std::string next = NextText(now, nowMs, RetryDueMs(), NextRegularUpdateMs(nowMs));
  const std::string head = plat::AnsiText(kFormTag);
  // An authenticated set says so first.
  const bool nts = !Syncing && LastSetAuthenticated && LastRunStatus == kSuccess;
  const std::size_t used = head.size() + (nts ? 5 : 1) + 1 + next.size();
  const std::size_t room = used < maxChars ? maxChars - used : 0;
  // A run under way says so until its end brings the outcome.
  const std::string state = !Syncing             ? OutcomeText(LastRunStatus, LastSetLocal, LastOffset100ns,
                                                               LastAccuracyMs, room, LastRunServer)
                            : WaitingForServerTurn ? Shortened("Waiting for the server's turn...", room)
                                                   : Shortened("Synchronizing...", room);
  return head + (nts ? "\nNTS " : "\n") + state + "\n" + next;
}

void SendTrayTip(bool again) {
  if (FormClosed || TrayData.cbSize == 0) return;  // gone, or not yet made
  char tip[sizeof TrayData.szTip];
  FillTip(tip, TrayTipText(kTipMaxChars));
  // Every change of the lines shows in the first 63 characters: the last
  // line is never shortened, and the outcomes differ early.
  const bool changed = std::memcmp(tip, TrayData.szTip, sizeof tip) != 0;
  if (!changed && !again) return;
  // Kept in the record even while the shell lacks the icon: an add that
  // comes later carries it.
  std::memcpy(TrayData.szTip, tip, sizeof tip);
  if (!TrayIconAdded()) return;
  if (changed) {
    // The tip alone: the picture and the callback stay as they are.
    plat::NotifyIconData record = TrayData;
    record.uFlags = kNifTip;
    plat::Shell_NotifyIconA(plat::kNimModify, record);
  }
  // Beside it, the longer tip where the shell takes the larger record; where
  // it does not, the first record's tip stands, shortened at a word.
  plat::SetLongTip(TrayData, TrayTipText(plat::kLongTipChars));
}

void Form1::ShowTrayTip() { SendTrayTip(false); }

}  // namespace zv
