// How the C++ library's failures end the program. Nothing here catches a
// library exception by its type, so the library's throwing helpers (with the
// exception classes and the strings they pull in) and its verbose terminate
// handler (with the demangler) are replaced by one plain end: the process
// stops at once, as an abort would, with nothing shown and nothing run after.
#include "platform/win32/win32.h"

#if defined(__GLIBCXX__)

namespace {

// The exit code of an abort. No shut-down step runs: the state that led
// here cannot be trusted to store anything.
[[noreturn]] void EndAtOnce() noexcept {
  TerminateProcess(GetCurrentProcess(), 3);
  __builtin_trap();
}

}  // namespace

// The handler std::terminate calls unless told otherwise: the library's own
// of this name prints the exception's type through the demangler. This one
// takes its place in the link, and with it that whole piece.
namespace __gnu_cxx {
void __verbose_terminate_handler() { EndAtOnce(); }
}  // namespace __gnu_cxx

// The throwing helpers of bits/functexcept.h that the library's templates
// call; defining every one keeps the library's own set out of the link.
namespace std {
void __throw_bad_exception() { EndAtOnce(); }
void __throw_bad_alloc() { EndAtOnce(); }
void __throw_bad_array_new_length() { EndAtOnce(); }
void __throw_bad_cast() { EndAtOnce(); }
void __throw_bad_typeid() { EndAtOnce(); }
void __throw_logic_error(const char*) { EndAtOnce(); }
void __throw_domain_error(const char*) { EndAtOnce(); }
void __throw_invalid_argument(const char*) { EndAtOnce(); }
void __throw_length_error(const char*) { EndAtOnce(); }
void __throw_out_of_range(const char*) { EndAtOnce(); }
void __throw_out_of_range_fmt(const char*, ...) { EndAtOnce(); }
void __throw_runtime_error(const char*) { EndAtOnce(); }
void __throw_range_error(const char*) { EndAtOnce(); }
void __throw_overflow_error(const char*) { EndAtOnce(); }
void __throw_underflow_error(const char*) { EndAtOnce(); }
void __throw_system_error(int) { EndAtOnce(); }
void __throw_bad_function_call() { EndAtOnce(); }
}  // namespace std

#endif
