// Which protocol a run asks the server by: the tray menu's choice, stored as
// "Protocol" in section "Options" ("1" NTP; anything else daytime).
#pragma once

#include <cstdint>
#include <string>

namespace zv {

enum class Protocol : std::uint8_t { Daytime = 0, Ntp = 1 };

// The choice in force; a run reads it once, as it starts.
inline Protocol ChosenProtocol = Protocol::Daytime;

inline Protocol ProtocolFromText(const std::string& text) {
  return text == "1" ? Protocol::Ntp : Protocol::Daytime;
}
inline const char* ProtocolText(Protocol p) { return p == Protocol::Ntp ? "1" : "0"; }

}  // namespace zv
