// The simulated world as a whole: its reset and its call log.
#include <cctype>

#include "platform/sim/sim_internal.h"

namespace zv::sim {

namespace {
std::vector<std::string> g_log;
}

void Reset() {
  g_log.clear();
  detail::ResetWindow();
  detail::ResetNet();
  detail::ResetUdp();
  detail::ResetNts();
  detail::ResetClock();
  detail::ResetTimers();
  detail::ResetRegistry();
  detail::ResetSettings();
  detail::ResetTray();
  detail::ResetProcess();
  detail::ResetWait();
  detail::ResetSecurity();
  detail::ResetInstance();
  detail::ResetServicePipe();
  detail::ResetServiceHost();
}

std::vector<std::string>& Log() { return g_log; }

std::vector<std::string> LogWith(const std::string& prefix) { return LogWithAny({prefix}); }

std::vector<std::string> LogWithAny(std::initializer_list<std::string> prefixes) {
  std::vector<std::string> out;
  for (const auto& line : g_log)
    for (const auto& prefix : prefixes)
      if (line.compare(0, prefix.size(), prefix) == 0) {
        out.push_back(line);
        break;
      }
  return out;
}

namespace detail {
void Record(const std::string& line) { g_log.push_back(line); }
std::string Lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
const char* Name(Ctl c) { return Def(c).name; }
}  // namespace detail

}  // namespace zv::sim
