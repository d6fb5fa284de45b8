// The tray's notices: one row each of what happened (the balloon's title),
// what it says beside that, and what a click on it does. The failures that
// need the user are rows too: the warning picture stands after them until
// the next success, and the first of each in a row brings its balloon.
#pragma once

#include <cstdint>
#include <string>

namespace zv {

enum class NoticeKind : std::uint8_t {
  NoRights,          // the clock refused the set: this process lacks the right
  ServersDisagree,   // a large change, and the second server gave another time
  Unconfirmed,       // a large change, and no second server confirmed it
  Refused,           // the server turned this PC away (a Kiss-o'-Death)
  NotAuthenticated,  // no NTS answer could be proven genuine
  FirstStart,        // the first start ever: what the program does, where it went
  None
};

// What a click on the balloon does. Each but None and RestartAsAdmin also
// shows the window.
enum class NoticeAction : std::uint8_t {
  None,         // nothing
  OpenWindow,   // shows the window
  SyncAgain,    // shows the window and runs again
  OtherServer,  // shows the window, chooses the list's next server, runs
  RestartAsAdmin,  // starts the program anew as administrator (UAC), and ends this copy
};

struct NoticeRow {
  NoticeKind kind;
  const char* title;  // the status text that brings it, or the first start's title
  NoticeAction action;
  bool warning;  // the warning sign, else the information sign
};

const NoticeRow& NoticeOf(NoticeKind kind);
// What a click on it does now: the row's action, or only the window where
// that action cannot help (NTS without its module).
NoticeAction ActionOf(NoticeKind kind);
// The row whose title is the run's `status`; None for an outcome that needs
// nothing of the user (a success, a stop, a failure that the retries or the
// next period may mend by themselves).
NoticeKind NoticeForStatus(const std::string& status);
// The balloon's text: what happened (which server, what it said, what was
// done) and, last, what to do; from the last run's facts.
std::string NoticeText(NoticeKind kind);
// Whether the run's `status` is a failure that needs the user.
bool NeedsUser(const std::string& status);

// A run ended with `status`: whether a failure that needs the user stands
// now, one having come with no success since.
bool NoteUserFailure(const std::string& status);

// The notice whose balloon was shown last; None before the first, and once
// a success has taken a warning's balloon down (the first start's stays).
NoticeKind LastNoticeShown();

// The first start ever (nothing stored): its notice, once, when the icon is
// in the tray; stored as shown, so never again.
void NoteFirstStart(bool first);
void ShowFirstStartNotice();

// The list's entry a click on "ask another" chooses: the one after the
// server the last run asked. And its name.
int NextServerIndex();
std::string NextServer();

// How a period reads in a notice: "every hour", "every 3 hours", "only when
// you ask" for 0 (manual).
std::string PeriodWords(int hours);
// A span of ms as a notice says it: "40 s", "3 min", "5 h", "12 days", "2 years".
std::string SpanWords(std::int64_t ms);

void ResetNotices();  // tests only

}  // namespace zv
