// The run state shared by the whole process: one instance, UI thread only.
#pragma once

#include <cstdint>

namespace zv {

inline bool Syncing = false;        // a run is in progress
inline bool StopRequested = false;  // the user asked to stop the current run
inline std::int32_t TimeError = 0;  // last parse: 0 good, 1 no valid time, 2 unhealthy
inline std::int16_t AdvanceTenths = 0;  // server's advance, tenths of a ms
inline bool FormReady = false;      // start-up has finished
// The window has been unloaded (shut-down ran, possibly inside a run's
// yield): a run still under way must not touch the window or the tray again.
inline bool FormClosed = false;
// A run waits for NIST's 4 s between two queries to one server.
inline bool WaitingForServerTurn = false;
// A run's waits go on while no stop was asked and the window stands.
inline bool RunMayWait() { return !StopRequested && !FormClosed; }
// The last successful set: what it moved the clock by, in 100 ns (positive:
// the clock was slow and went forward), and how far off it may still be, in
// whole ms rounded up (-1: unknown, as after a daytime run).
inline std::int64_t LastOffset100ns = 0;
inline std::int32_t LastAccuracyMs = -1;
// Whether the last successful set came from an authenticated (NTS) answer.
inline bool LastSetAuthenticated = false;

}  // namespace zv
