// The simulated platform: an in-memory world that unit tests script and
// inspect. It implements every declaration of platform/*.h.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/nts.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/service_host.h"
#include "platform/timer.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace zv::sim {

// A new world: the window model's initial state, nothing stored, no timers,
// no servers, the clock at 2026-12-18 10:00:00.000 local (UTC + 0).
void Reset();

// Every platform call in order, one line each ("SetText Label1 Ready",
// "InternetCloseHandle 2", "SaveSetting Data Status ..."). Tests filter it.
std::vector<std::string>& Log();
std::vector<std::string> LogWith(const std::string& prefix);
// The lines that begin with any of `prefixes`, in log order.
std::vector<std::string> LogWithAny(std::initializer_list<std::string> prefixes);

// ---- window --------------------------------------------------------------
struct ControlState {
  std::string text;
  bool enabled = true;
  plat::SysColor fill = plat::SysColor::ButtonFace;
  int value = 0;       // the scroll bar
  int listIndex = -1;  // the server list
  std::vector<std::string> entries;
  bool checked = false;  // menu items
  bool shown = true;     // menu items: in the menu
  bool shield = false;   // menu items: the administrator's shield beside it
};
ControlState& Control(Ctl c);

struct FormState {
  bool visible = false;
  plat::WindowState state = plat::WindowState::Normal;
  plat::Pointer pointer = plat::Pointer::Arrow;
  std::optional<Ctl> focus;
  bool foreground = false;
  bool closed = false;          // unloaded: its controls are gone
  int touchesAfterClose = 0;    // window operations made after it closed
  int shows = 0;
  int dpi = 96;                 // the display scale the window is at
};
FormState& Form();

// Yields: the count so far, and code that runs inside the Nth yield (1-based;
// counted from the last Reset) or inside every yield.
int YieldCount();
void AtYield(int n, std::function<void()> action);
void OnEveryYield(std::function<void(int n)> action);
// Code that runs after each change of a control's text, enabled state or
// fill colour (a window-less form reports these onward).
void OnControlChange(std::function<void(Ctl)> action);
// Code that runs as the loop is about to wait: at every live-wait turn and
// network wait's slice, not at a yield (the service's loop sends there what
// the run gave its clients to see since it last waited).
void OnLoopTurn(std::function<void()> action);

// Commands queued with PostCommand and not yet carried out. The message loop
// carries them out after the event that queued them: every yield does, and
// so does TrayEvent once the tray handler has returned.
int PostedCount();
void RunPostedCommands();

// What a user does: a click on an enabled control or menu item, a tray
// mouse event with the platform's message number, the close box.
void UserClick(Ctl c);
void TrayEvent(int message);
void UserClose();
void UserMinimize();
void UserEscape();  // Esc in the window

// The tray menu: what happens while it is open (choose an item with
// UserClick, or nothing to dismiss it). Counted, with its default item.
void OnPopup(std::function<void()> whileOpen);
int PopupCount();
std::optional<Ctl> LastPopupDefault();

struct Box { std::string text, title; };
const std::vector<Box>& WarningBoxes();
// Code that runs while the next warning box is open (its own message loop).
void OnWarningBox(std::function<void()> whileOpen);

// ---- process ---------------------------------------------------------------
struct ProcessEnded {};  // thrown by EndProcess
void SetPreviousInstance(bool running);
void SetProgramPath(const std::string& folder, const std::string& name);
struct Started { std::string program, commandLine; };  // "<shell>": opened by the shell
const std::vector<Started>& StartedPrograms();
void SetWindowsFolder(const std::string& folder);  // default C:\Windows
void SetElevated(bool elevated);                   // default false
void SetClockRight(bool holds);                    // default true
// What starting an elevated copy answers (default Started, exit code 0),
// code that runs while that copy runs, and the command line of each start.
// The answer comes at the loop's next turn, as the worker's message would;
// a held prompt stays up, the loop turning, until the test answers it.
void SetElevatedAnswer(plat::ElevatedStart answer, std::uint32_t exitCode = 0);
void WhileElevated(std::function<void()> action);
const std::vector<std::string>& ElevatedStarts();
void HoldElevatedPrompt();
bool ElevatedPromptUp();
void AnswerElevatedPrompt();

// ---- the clock service's pipe ----------------------------------------------
// Who serves the pipe: nobody (the default), the service, or another process
// that made a pipe of the same name.
enum class PipeServer : std::uint8_t { None, Service, Impostor };
void SetPipeServer(PipeServer server);
void SetServiceInstalled(bool installed);  // default false
// What the server answers each message a client writes: the messages it
// sends back, which come at the window's next turn of the loop (a yield,
// the end of an event), or to ReadFromService.
using ServiceResponder =
    std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>& written)>;
void SetServiceResponder(ServiceResponder responder);
// Every message a client wrote, in order.
const std::vector<std::vector<std::uint8_t>>& ServiceWritten();
// The server sends a message now, or the pipe breaks now (the service ended);
// the window hears of it at once, as its loop would.
void ServicePush(const std::vector<std::uint8_t>& message);
void ServiceBreaks();
bool ServicePipeOpen();
// Messages queued for the window carried out now, as a turn of the loop.
void DeliverServiceMessages();


// ---- file security -------------------------------------------------------
// Owners and DACLs by path (any letter case); a path given here exists, one
// not given does not. "C:\", "C:\Program Files", "C:\Users", the program's
// default path and its folder start as a fresh Windows and the setup program
// leave them.
void SetSecurity(const std::string& path, plat::FileSecurity security);
plat::FileSecurity ProtectedSecurity();  // Administrators, SYSTEM full; Users read and run
plat::FileSecurity WritableSecurity();   // the same, with Users allowed to write
plat::FileSecurity DriveRootSecurity();  // a system drive's root: users may add folders
// The part at `path` is a link, junction or mount point (opened as itself);
// and where the system says a handle of `path` really is (the path itself
// unless set: a link it followed, a short name, a substituted drive).
void SetLink(const std::string& path, bool link = true);
void SetFinalPath(const std::string& path, const std::string& finalPath);
void SetDriveKind(char letter, plat::DriveKind kind);  // Fixed unless set

// ---- network ---------------------------------------------------------------
// Times are on the sim's monotonic clock, which moves only with PassTime and
// while a network wait lasts. kNever: the event never comes.
inline constexpr int kNever = -1;
// A network wait lets the message loop run once every this many ms.
inline constexpr int kNetWaitSliceMs = 250;
struct Server {
  std::string reply;         // the bytes the server sends once it has accepted
  bool readFails = false;    // the connection is reset before any byte
  int acceptMs = 0;          // from the connect to the accept (kNever: no answer)
  int replyMs = 0;           // from the accept to the reply (kNever: silent)
  bool closes = true;        // false: the server sends its reply and stays open
  // When set, the reply is made at the connect, as a server that tells its
  // own (right) time makes its line when it accepts.
  std::function<std::string()> tellTime = {};
  // Further pieces after the reply, each `afterMs` from the reply's arrival.
  struct Piece {
    int afterMs;
    std::string bytes;
  };
  std::vector<Piece> later = {};
  bool resetsAtEnd = false;  // after its last piece the server resets, not closes
};
// A daytime server at `address`; unknown addresses never connect.
void SetServer(const std::string& address, Server server);
// The addresses a name looks up to, in order. A name not given here looks
// up to itself as its one address when a server of either kind stands at
// it, so a test that names no addresses has one server per name.
void SetHostAddresses(const std::string& host, std::vector<std::string> addresses);
// How long a name lookup takes (default 0; kNever: it never ends within
// the time-out).
void SetLookupMs(int ms);
void FailNetSession(bool fail);
// Sessions and connections open now (a connection is its receiving too).
int OpenNetHandles();
// The names asked, in order, as "host:port": each connect, and each lookup
// that found nothing.
const std::vector<std::string>& ConnectedHosts();
// Every address a connect was tried to, in order, and the monotonic time
// at which that connect went: the platform staggers a name's addresses.
struct ConnectAttempt {
  std::string address;
  std::int64_t atMs;
};
const std::vector<ConnectAttempt>& ConnectAttempts();

// Network waits: the count so far, and code that runs inside the Nth one
// (1-based, counted from the last Reset) or inside every one, where the
// message loop lets other handlers run while the fetch waits for the server.
int NetWaitCount();
void AtNetWait(int n, std::function<void()> action);
void OnEveryNetWait(std::function<void(int n)> action);
// The monotonic time at each network wait, in order.
const std::vector<std::int64_t>& NetWaitTimes();

// Live waits (platform/wait.h), such as a run's wait for the 4 s rule: the
// turns of the loop so far, code that runs at the Nth turn (1-based, counted
// from the last Reset) or at every one, and the monotonic time each wait began.
// Every turn lets one slice of kNetWaitSliceMs pass.
int LiveWaitTurns();
void AtLiveWaitTurn(int n, std::function<void()> action);
void OnEveryLiveWaitTurn(std::function<void(int n)> action);
const std::vector<std::int64_t>& LiveWaitStarts();

// Whether the address watch runs (plat::WatchNetwork until StopWatchingNetwork).
bool WatchingNetwork();
// ---- UDP (the NTP client) ---------------------------------------------------
// What a scripted server sends back for one request, after `delayMs`.
struct UdpReply {
  std::string bytes;
  int delayMs = 0;
  bool fromServerPort = true;  // false: from another port
  std::string fromAddress = {};  // "": from the address the request went to
  bool refused = false;  // no datagram: "port unreachable" from that address
};
// A scripted server: given a request's bytes, the replies to it (none:
// silence).
using UdpServer = std::function<std::vector<UdpReply>(const std::string& request)>;
// An NTP server at `address`; requests to other addresses go unanswered.
void SetUdpServer(const std::string& address, UdpServer server);
void FailUdpSend(bool fail);
// UDP sockets open now.
int OpenUdpLinks();
// Every request sent, in order: the address it went to, monotonic time and bytes.
struct UdpSent {
  std::string host;
  std::int64_t atMs;
  std::string bytes;
};
const std::vector<UdpSent>& UdpRequests();
// The nonces RandomNonce64 gives, in order, before its own sequence.
void QueueNonces(std::vector<std::uint64_t> nonces);
// The local clock as UTC in 100 ns since 1601 (what PreciseUtcNow100ns reads).
std::int64_t UtcNow100ns();

// ---- clock -----------------------------------------------------------------
void SetLocalNow(const plat::SystemTime& local);
// Each GetLocalTime first moves the clock on by this many ms (default 0).
void SetTickPerRead(int ms);
void SetUtcOffsetMinutes(int minutes);  // local = UTC + offset (+ 60 in summer time)
// Summer time as the European Union keeps it: one hour more from 01:00 UTC
// on the last Sunday of March to 01:00 UTC on the last Sunday of October.
void SetEuSummerTime(bool on);
void SetClockAnswer(plat::SetClockResult answer);
const std::vector<plat::SystemTime>& SetClockCalls();
void SetTwoDigitYearMaxValue(int year);  // 0: the platform has none
// Time passes: the local clock and the monotonic clock move on together.
void PassTime(int ms);
// The same in 100 ns units, with the precise clock's part of a millisecond
// carried (the other readings see whole milliseconds).
void PassTime100ns(std::int64_t span);
// Every span PausePrecise was asked for, in order.
const std::vector<std::int64_t>& PrecisePauses();
// Each PausePrecise lasts this much longer than it was asked (default 0), as
// when the thread is put aside.
void SetPauseOvershoot100ns(std::int64_t span);
// The precise clock (UtcNow100ns) at each SetSystemTime, beside SetClockCalls.
const std::vector<std::int64_t>& SetClockCallsAt100ns();
// Whether PrepareClockSet was called before each SetSystemTime (since the one before).
const std::vector<bool>& SetClockCallsPrepared();
std::int64_t MonotonicNow();
// The clock's UTC reading now, unrecorded.
plat::SystemTime UtcNow();

// ---- timers ----------------------------------------------------------------
struct Timer {
  std::uint32_t id;
  std::uint32_t intervalMs;
  plat::TimerProc proc;
};
std::vector<Timer> LiveTimers();
void FireTimer(std::uint32_t id);
void RefuseTimers(bool refuse);

// ---- registry --------------------------------------------------------------
struct RegValue {
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};
// Paths below HKEY_CURRENT_USER, or below HKEY_LOCAL_MACHINE after
// kMachineKeys; names compare without letter case.
inline constexpr const char* kMachineKeys = "HKLM\\";
void RegCreateKey(const std::string& path);
void RegPut(const std::string& path, const std::string& name, RegValue value);
std::optional<RegValue> RegGet(const std::string& path, const std::string& name);
void RegDenyAccess(const std::string& path);  // opens of it fail
void RegDenyDelete(const std::string& path);  // deletes in it fail
void SetPlatformId(std::uint32_t id);         // 2: the NT family (default)
int OpenRegKeys();
RegValue RegText(const std::string& text, bool closingZero = true);

// ---- settings store ----------------------------------------------------------
void SettingPut(const std::string& section, const std::string& key,
                const std::string& value, const std::string& app = kFormCaption);
std::optional<std::string> SettingGet(const std::string& section, const std::string& key,
                                      const std::string& app = kFormCaption);

// ---- tray --------------------------------------------------------------------
struct TrayCall {
  std::uint32_t message;
  plat::NotifyIconData data;
  bool answered;
};
const std::vector<TrayCall>& TrayCalls();
void RefuseTrayAdd(bool refuse);
bool TrayIconPresent();
// The larger record's calls, each with what it carried: a long tip, or a
// balloon's title, text and flags (NIF_TIP 4 or NIF_INFO 16 in `flags`).
struct LongTrayCall {
  std::uint32_t flags;
  std::string tip, title, text;
  bool answered;
  bool warning = true;  // a balloon's sign: the warning, else the information
};
const std::vector<LongTrayCall>& LongTrayCalls();
std::vector<LongTrayCall> Balloons();  // the ones shown
int BalloonsHidden();                  // the calls that took one down
// A shell without the larger record: it refuses those calls.
void RefuseLongRecord(bool refuse);
// The shell restarted: it has forgotten every icon.
void ForgetTrayIcons();

// ---- the NTS module -------------------------------------------------------
// Whether the module lies beside the program (default: it does).
void SetNtsModuleBeside(bool beside);
// A scripted answer of the NTS server `host`; each ask takes the next, after
// `delayMs` on the monotonic clock with the message loop running. With none
// left the ask ends NotFound at once.
// Of `delayMs`, the first `keMs` are the key exchange, which a prepare
// (PrepareNtsKeyExchange) starts ahead: an ask of a prepared host waits only
// for what is left of it. With `address` set, the ask sends one request
// there once the key exchange is done, at the turn the ask's takeTurn gives.
struct NtsScript {
  plat::NtsEnd end = plat::NtsEnd::Good;
  std::int64_t offset100ns = 0;  // from the sim clock's own time
  std::int32_t accuracyMs = 5;
  bool relaxed = false;
  int delayMs = 100;
  int keMs = 0;
  std::string address;
};
void QueueNtsAnswer(const std::string& host, NtsScript script);
// Every ask so far, in order.
struct NtsAsked {
  std::string host;
  plat::NtsAsk ask;
};
const std::vector<NtsAsked>& NtsAsks();
// The requests the scripted asks sent (those with an address), in order.
struct NtsRequestSent {
  std::string address;
  std::int64_t atMs;  // monotonic
};
const std::vector<NtsRequestSent>& NtsRequests();

// ---- the clock service's host: pipe clients and machine policy ------------
// What a client was sent, each message decoded (raw bytes that failed to
// decode show as a message of type 0).
struct ClientLog {
  std::vector<std::vector<std::uint8_t>> received;
  bool dropped = false;   // the service closed it
  bool gone = false;      // it went away: writes to it fail
  bool elevatedAdmin = false;
};
ClientLog& Client(plat::ClientId id);
// A machine policy value (REG_DWORD); nothing removes it.
void SetPolicy(const std::string& name, std::optional<std::uint32_t> value);

}  // namespace zv::sim
