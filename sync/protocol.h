// Which protocol a run asks the server by: the tray menu's choice, stored as
// "Protocol" in section "Options" ("1" NTP, "2" NTS; anything else daytime).
#pragma once

#include <cstdint>
#include <string>

namespace zv {

enum class Protocol : std::uint8_t { Daytime = 0, Ntp = 1, Nts = 2 };

// The choice in force; a run reads it once, as it starts.
inline Protocol ChosenProtocol = Protocol::Daytime;

inline Protocol ProtocolFromText(const std::string& text) {
  return text == "1" ? Protocol::Ntp : text == "2" ? Protocol::Nts : Protocol::Daytime;
}
inline const char* ProtocolText(Protocol p) {
  return p == Protocol::Ntp ? "1" : p == Protocol::Nts ? "2" : "0";
}

}  // namespace zv
