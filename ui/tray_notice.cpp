// The notices, one row each, and the balloon that tells of them: a failure
// that needs the user once per failure in a row, never for a stopped run,
// never while the window (whose status box says it) is shown, never with
// notices off; the first start's once ever.
#include "ui/tray_notice.h"

#include <cstdint>

#include "platform/nts.h"
#include "platform/settings_store.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "sync/auto_runs.h"
#include "sync/nts/nts_run.h"
#include "sync/protocol.h"
#include "sync/run_state.h"
#include "sync/second_opinion.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "sync/run_report.h"
#include "ui/tray_rights.h"

namespace zv {

namespace {

constexpr const char* kSuccess = "Successful synchronization!";

// clang-format off
constexpr NoticeRow kNotices[] = {
  {NoticeKind::NoRights,         "Cannot set the PC clock: administrator rights are needed!", NoticeAction::RestartAsAdmin, true},
  {NoticeKind::ServersDisagree,  "The servers disagree: clock not changed!",                  NoticeAction::SyncAgain,   true},
  {NoticeKind::Unconfirmed,      "Cannot confirm the time with a second server!",             NoticeAction::SyncAgain,   true},
  {NoticeKind::Refused,          "Server refused service!",                                   NoticeAction::OtherServer, true},
  {NoticeKind::NotAuthenticated, "Cannot authenticate the server!",                           NoticeAction::OtherServer, true},
  {NoticeKind::FirstStart,       "Zavavizu keeps this PC's clock right",                      NoticeAction::OpenWindow,  false},
};
// clang-format on
constexpr int kRows = static_cast<int>(sizeof kNotices / sizeof kNotices[0]);
static_assert(kRows == static_cast<int>(NoticeKind::None), "a row per kind, in order");
static_assert(kRows <= 32, "one bit of g_told per row");

constexpr NoticeRow kNoNotice{NoticeKind::None, "", NoticeAction::None, false};

// The rows told of since the last success, one bit each.
std::uint32_t g_told = 0;
// A failure that needs the user came, and no success since.
bool g_stands = false;
NoticeKind g_lastShown = NoticeKind::None;
// The first start's notice waits for the icon.
bool g_firstStartPending = false;

// The server the run asked, or a word for it before any run.
std::string Server() { return LastRunServer.empty() ? "The time server" : LastRunServer; }

// The servers the list shows now: NTS's own while NTS is in force.
const char* const* ListEntries(int& count) {
  if (ChosenProtocol == Protocol::Nts) {
    count = kNtsServerCount;
    return kNtsServers;
  }
  count = kServerCount;
  return kServerHosts;
}

void Show(NoticeKind kind) {
  const NoticeRow& row = NoticeOf(kind);
  g_lastShown = kind;
  plat::ShowBalloon(TrayData, plat::AnsiText(row.title), plat::AnsiText(NoticeText(kind)), row.warning);
}

}  // namespace

int NextServerIndex() {
  int count = 0;
  const char* const* entries = ListEntries(count);
  // After the server the last run asked, which a retry may have chosen
  // itself; else after the list's choice.
  int at = plat::ListIndex(Ctl::Combo1);
  for (int i = 0; i < count; ++i)
    if (LastRunServer == entries[i]) at = i;
  return at < 0 ? 0 : (at + 1) % count;
}

std::string NextServer() {
  int count = 0;
  const char* const* entries = ListEntries(count);
  return entries[NextServerIndex()];
}

const NoticeRow& NoticeOf(NoticeKind kind) {
  const int i = static_cast<int>(kind);
  return i >= 0 && i < kRows ? kNotices[i] : kNoNotice;
}

NoticeKind NoticeForStatus(const std::string& status) {
  for (const NoticeRow& row : kNotices)
    if (row.kind != NoticeKind::FirstStart && status == row.title) return row.kind;
  return NoticeKind::None;
}

NoticeAction ActionOf(NoticeKind kind) {
  // Another server cannot stand in for a missing module.
  if (kind == NoticeKind::NotAuthenticated && !plat::NtsModuleBeside()) return NoticeAction::OpenWindow;
  // Nor a restart one that is elevated already, or a service's client.
  if (kind == NoticeKind::NoRights && !RestartAsAdminOffered()) return NoticeAction::OpenWindow;
  return NoticeOf(kind).action;
}

bool NeedsUser(const std::string& status) { return NoticeForStatus(status) != NoticeKind::None; }

std::string SpanWords(std::int64_t ms) {
  // Each unit to the nearest whole one.
  const std::int64_t s = ((ms < 0 ? -ms : ms) + 500) / 1000;
  const auto words = [](std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  constexpr std::int64_t kDay = 86400, kYear = 365 * kDay;
  if (s < 120) return std::to_string(s) + " s";
  if (s < 2 * 3600) return std::to_string((s + 30) / 60) + " min";
  if (s < 2 * kDay) return std::to_string((s + 1800) / 3600) + " h";
  if (s < 2 * kYear) return words((s + kDay / 2) / kDay, "day", "days");
  return words((s + kYear / 2) / kYear, "year", "years");
}

std::string PeriodWords(int hours) {
  if (hours <= 0) return "only when you ask";
  if (hours == 1) return "every hour";
  return "every " + std::to_string(hours) + " hours";
}

std::string NoticeText(NoticeKind kind) {
  // One line each for what happened, what was done and what to do: a shell
  // that does not wrap the text still shows all of it.
  const std::string said = Server() + " says this PC's clock is " + SpanWords(LastWeighedChangeMs) +
                           (LastWeighedChangeMs >= 0 ? " behind" : " ahead");
  const std::string unchanged = "\nThe clock was not changed.\n";
  switch (kind) {
    case NoticeKind::NoRights:
      return RightsAdvice();
    case NoticeKind::ServersDisagree:
      return said + "; " + (LastWeighedOther.empty() ? std::string("the second server") : LastWeighedOther) +
             " gave another time." + unchanged + "Click to ask both again.";
    case NoticeKind::Unconfirmed:
      return said + ".\nA change that large needs a second server, and " +
             (LastWeighedOther.empty() ? std::string("none could be asked")
                                       : LastWeighedOther + " did not answer") +
             "." + unchanged + "Click to ask again.";
    case NoticeKind::Refused:
      return Server() + " turned this PC away for now." + unchanged + "Click to ask " + NextServer() + " instead.";
    case NoticeKind::NotAuthenticated:
      if (!plat::NtsModuleBeside())
        return "NTS needs zavavizu-nts.dll beside the program; it is missing or not the one built with it." +
               unchanged + "Reinstall Zavavizu, or choose NTP in this menu's Protocol.";
      return "No answer from " + Server() + " could be proven genuine, or the network blocks NTS (TCP 4460)." +
             unchanged + "Click to ask " + NextServer() + " instead.";
    case NoticeKind::FirstStart:
      return "It asks a NIST time server for the time " + PeriodWords(12 - plat::ScrollValue(Ctl::VScroll1)) +
             " and lives here, by the clock.\nDouble-click its icon to open it, right-click for the menu.\n"
             "Click here to open it now.";
    case NoticeKind::None:
      break;
  }
  return {};
}

void Form1::ShowRunOutcome(const std::string& status) {
  if (status == kSuccess) {
    g_told = 0;
    // A warning that still shows would tell of a failure that is over.
    if (g_lastShown != NoticeKind::None && NoticeOf(g_lastShown).warning) {
      if (TrayIconAdded()) plat::HideBalloon(TrayData);
      g_lastShown = NoticeKind::None;
    }
  }
  ShowTrayTip();
  const NoticeKind kind = NoticeForStatus(status);
  const int row = static_cast<int>(kind);
  if (kind == NoticeKind::None || (g_told >> row & 1u) != 0) return;
  // Told now in any case: a notice held back while the status box said it,
  // or while they were off, does not come later.
  g_told |= 1u << row;
  if (StopRequested || !Form1::NoticesOption || plat::FormVisible() || !TrayIconAdded()) return;
  Show(kind);
}

bool NoteUserFailure(const std::string& status) {
  if (status == kSuccess)
    g_stands = false;
  else if (NeedsUser(status))
    g_stands = true;
  return g_stands;
}

NoticeKind LastNoticeShown() { return g_lastShown; }

void NoteFirstStart(bool first) { g_firstStartPending = first; }

void ShowFirstStartNotice() {
  if (!g_firstStartPending || FormClosed || !TrayIconAdded()) return;
  g_firstStartPending = false;
  // Stored as soon as it is told (or would have been, with notices off): a
  // start that ends without its shut-down does not greet the user again.
  Form1::Save2(kSectionOptions, kKeyWelcomed, 1);
  if (Form1::NoticesOption && !plat::FormVisible()) Show(NoticeKind::FirstStart);
}

void ResetNotices() {
  g_told = 0;
  g_stands = false;
  g_lastShown = NoticeKind::None;
  g_firstStartPending = false;
}

}  // namespace zv
