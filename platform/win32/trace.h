// An opt-in trace of how long the run takes from the reply's last byte to
// the clock-set call. With ZV_TRACE naming a file, each set appends one line
// "reply_to_set_us N" there, written after the set so it does not count,
// and "set_error_us N": how far the time handed to the clock was from the
// clock at that moment (positive: ahead), the error a set would leave.
#pragma once

namespace zv::win32 {

void TraceReplyEnd();     // the read of the reply has returned its last byte
void TraceBeforeSet();    // the clock-set call is next
void TraceSetRecord(const void* utcSystemTime);  // the record it is given, read against the clock
void TraceAfterSet();     // writes the line

}  // namespace zv::win32
