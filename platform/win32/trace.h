// An opt-in trace of how long the run takes from the reply's last byte to
// the clock-set call. With ZV_TRACE naming a file, each set appends one line
// "reply_to_set_us N" there, written after the set so it does not count,
// and "set_error_us N": how far the time handed to the clock was from the
// clock at that moment (positive: ahead), the error a set would leave, and
// "set_record_100ns R at N": the record and that clock reading themselves,
// and "ntp_stamps_100ns B A S": the precise clock right before and after the
// last request's send, and the stamp of the last datagram that came.
//
// Only the bench's own build (ZV_TRACE_BUILD) has it: the shipped program runs
// elevated and must not let an environment variable pick a file it writes,
// so there the calls are empty and no trace code is linked in.
#pragma once

namespace zv::win32 {

#if defined(ZV_TRACE_BUILD)
void TraceReplyEnd();     // the read of the reply has returned its last byte
void TraceBeforeSet();    // the clock-set call is next
void TraceSetRecord(const void* utcSystemTime);  // the record it is given, read against the clock
void TraceAfterSet();     // writes the line
void TraceDatagramSent(long long before100ns, long long after100ns);
void TraceDatagramSeen(long long stamp100ns);
#else
inline void TraceReplyEnd() {}
inline void TraceSetRecord(const void*) {}
inline void TraceBeforeSet() {}
inline void TraceAfterSet() {}
inline void TraceDatagramSent(long long, long long) {}
inline void TraceDatagramSeen(long long) {}
#endif

}  // namespace zv::win32
