// The running copy and a second start: the second one asks the first to
// show its window before it ends.
#pragma once

namespace zv::plat {

// Asks the copy already running for this user to show its window, restored
// and in front (it comes there as Form1::Form_ShowRequest). Nothing happens
// when none answers.
void AskPreviousInstanceToShow();

// Watches the machine's addresses from a worker, which only hands each
// change to the window as Form1::Form_NetworkChanged; Stop ends the worker.
// Watching again while watching, or stopping when not, does nothing.
void WatchNetwork();
void StopWatchingNetwork();

}  // namespace zv::plat
