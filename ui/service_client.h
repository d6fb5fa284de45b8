// The tray as the clock service's client. While the service runs (its pipe
// answers, and the process serving it is the one the service manager runs
// as the service), runs and their settings are the service's: the tray's
// commands go to it, and the window and the tray show its runs as it pushes
// each step. Otherwise the program works on its own, as without a service.
#pragma once

#include <cstdint>
#include <string>

#include "sync/protocol.h"

namespace zv {

// The service is there and believed.
bool ServiceConnected();
// Looks for the service without waiting; when it runs, connects, says
// Hello and stops the program's own runs. While the service is installed
// but not there, it looks again every kServiceLookMs.
void ConnectToService();
inline constexpr std::uint32_t kServiceLookMs = 2000;

// The status the window shows when the service ended while one of its runs
// was under way.
inline constexpr const char* kServiceStoppedText = "The clock service stopped during the run!";

// What the service's last word said of its settings; valid while connected.
struct ServiceSettings {
  int periodHours = 1;
  Protocol protocol = Protocol::Daytime;
  bool syncAtStart = false;
  bool notices = true;
  std::uint8_t policy = 0;  // pipe::kPolicy* bits: set by machine policy
  bool busy = false;        // one of its runs is under way
  int serverIndex = 0;      // the entry of its protocol's list it asks first
};
const ServiceSettings& ServiceView();

// Whether choosing `to` over `from` weakens the check (NTS to NTP or
// daytime, NTP to daytime): only an elevated administrator may.
inline bool WeakensCheck(Protocol from, Protocol to) {
  return static_cast<int>(to) < static_cast<int>(from);
}

// The whole work of the elevated copy started as `--set-protocol N`: tells
// the service the one change and gives its answer as the exit code.
inline constexpr const char* kSetProtocolSwitch = "--set-protocol";
inline constexpr int kHelperNoService = 10;  // no service, or a pipe it does not serve
inline constexpr int kHelperNoAnswer = 11;
inline constexpr int kHelperBadArgument = 12;
int SendProtocolAsAdministrator(int protocol);

// The tray tip while connected: the service's, within `maxChars`.
std::string ServiceTipText(std::size_t maxChars);

void ResetServiceClient();  // tests only

namespace Form1 {
// The pipe's news, on the window's thread.
void Service_Message(const std::uint8_t* data, std::size_t size);
void Service_Gone();
// "Synchronize now" and "&Sync now": the service's run, or the program's own.
void SyncRequested();
// "Stop" and "&Stop sync".
void StopRequestedByUser();
// The tray menu's settings while connected: true when the service was
// asked (or the item is the organisation's and does nothing).
bool ServiceTakesPeriod(int hours);
bool ServiceTakesSyncAtStart();
bool ServiceTakesNotices();
bool ServiceTakesProtocol(Protocol chosen);
// The server list's choice while connected is the service's: true when it
// was asked (or already has it).
bool ServiceTakesServer(int index);
// The elevated copy for a change that weakens the check, once the tray
// handler has returned.
void SendWeakeningProtocol();
// The menu's marks, greyed items and shields from the service's settings
// while connected; without it, the items as the program's own.
void ShowServiceChecks();
}  // namespace Form1

}  // namespace zv
