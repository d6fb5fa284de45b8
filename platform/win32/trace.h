// An opt-in trace of how long the run takes from the reply's last byte to
// the clock-set call. With ZV_TRACE naming a file, each set appends one line
// "reply_to_set_us N" there, written after the set so it does not count.
//
// Only the bench's own build (ZV_TRACE_BUILD) has it: the shipped program runs
// elevated and must not let an environment variable pick a file it writes,
// so there the three calls are empty and no trace code is linked in.
#pragma once

namespace zv::win32 {

#if defined(ZV_TRACE_BUILD)
void TraceReplyEnd();     // the read of the reply has returned its last byte
void TraceBeforeSet();    // the clock-set call is next
void TraceAfterSet();     // writes the line
#else
inline void TraceReplyEnd() {}
inline void TraceBeforeSet() {}
inline void TraceAfterSet() {}
#endif

}  // namespace zv::win32
