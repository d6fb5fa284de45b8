// The service's own settings, in its key, and the machine policy over them:
// a policy value that is present and in range wins; one out of range counts
// as absent. Every stored number is read with its range checked.
#pragma once

#include <cstdint>
#include <string>

namespace zv::service {

enum class Option : std::uint8_t { Protocol, Period, SyncAtStart, Notices };

// Whether a failure that needs the user is told to the clients.
inline bool NoticesOn = true;

// Reads every option, policy first, and puts it in force: the server, the
// period (armed), the protocol, the start-up run's switch, notices; and the
// texts the service showed last.
void LoadOptions();
// Whether machine policy holds `option`; all of them as pipe::kPolicy* bits.
bool PolicyHolds(Option option);
std::uint8_t PolicyMask();
// Stores `value` in the service's key, in the same text the tray stores.
void StoreOption(Option option, std::uint8_t value);
// The period selector set to `hours` (0: manual), the timer re-armed.
void ApplyPeriod(std::uint8_t hours);
// The entries of the server list of the protocol in force: the NIST
// servers daytime and NTP share, or NTS's own.
int ServerListCount();
// The list's choice for the protocol in force, as stored (the run asks the
// chosen entry first); StoreServer keeps `index` as that choice and selects it.
void ShowStoredServer();
void StoreServer(std::uint8_t index);
// Keeps the texts for the next start. A run under way says it was aborted.
void StoreTexts(const std::string& status, const std::string& before, const std::string& after);

void ResetOptions();  // tests only

}  // namespace zv::service
