// An opt-in trace of how long the run takes from the reply's last byte to
// the clock-set call. With ZV_TRACE naming a file, each set appends one line
// "reply_to_set_us N" there, written after the set so it does not count.
#pragma once

namespace zv::win32 {

void TraceReplyEnd();     // the read of the reply has returned its last byte
void TraceBeforeSet();    // the clock-set call is next
void TraceAfterSet();     // writes the line

}  // namespace zv::win32
