// The failures that need the user, one row each, and the balloon that tells
// of them: once per failure in a row, never for a stopped run, never while
// the window (whose status box says it) is shown, never with notices off.
#include "ui/tray_notice.h"

#include <cstdint>

#include "platform/tray.h"
#include "platform/window.h"
#include "sync/run_state.h"
#include "ui/form1.h"
#include "ui/tray.h"
#include "sync/run_report.h"
#include "ui/tray_rights.h"

namespace zv {

namespace {

struct UserFailure {
  const char* status;
  const char* advice;
};

constexpr UserFailure kUserFailures[] = {
    {"Cannot set the PC clock: administrator rights are needed!", nullptr},  // RightsAdvice()
    {"The servers disagree: clock not changed!",
     "One of the time servers is wrong or the network is tampered with. The clock was left as it was."},
    {"Cannot confirm the time with a second server!",
     "The clock is far off, and only one time server answered; one alone may not move it that far. "
     "The clock was left as it was."},
    {"Server refused service!",
     "The time server turned this PC away. Choose the other server in the window, or the daytime "
     "protocol in this menu."},
    {"Cannot authenticate the server!",
     "No NTS server's answer could be proven genuine, or the network blocks NTS (TCP 4460). "
     "The clock was left as it was."},
};
constexpr int kRows = static_cast<int>(sizeof kUserFailures / sizeof kUserFailures[0]);
static_assert(kRows <= 32, "one bit of g_told per row");

// The rows told of since the last success, one bit each.
std::uint32_t g_told = 0;
// A failure that needs the user came, and no success since.
bool g_stands = false;

int RowOf(const std::string& status) {
  for (int i = 0; i < kRows; ++i)
    if (status == kUserFailures[i].status) return i;
  return -1;
}

}  // namespace

const char* UserAdvice(const std::string& status) {
  const int row = RowOf(status);
  if (row < 0) return nullptr;
  return kUserFailures[row].advice ? kUserFailures[row].advice : RightsAdvice();
}

void Form1::ShowRunOutcome(const std::string& status) {
  if (status == "Successful synchronization!") g_told = 0;
  ShowTrayTip();
  const int row = RowOf(status);
  if (row < 0 || (g_told >> row & 1u) != 0) return;
  // Told now in any case: a notice held back while the status box said it,
  // or while they were off, does not come later.
  g_told |= 1u << row;
  if (StopRequested || !NoticesOption || plat::FormVisible() || !TrayIconAdded()) return;
  plat::ShowBalloon(TrayData, plat::AnsiText(status), plat::AnsiText(UserAdvice(status)));
}

bool NoteUserFailure(const std::string& status) {
  if (status == "Successful synchronization!")
    g_stands = false;
  else if (RowOf(status) >= 0)
    g_stands = true;
  return g_stands;
}

void ResetNotices() {
  g_told = 0;
  g_stands = false;
}

}  // namespace zv
