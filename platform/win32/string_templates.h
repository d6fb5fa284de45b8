// Forced ahead of every source of the tray program. The C++ library ships
// std::string and std::wstring instantiated whole, and a program that links
// it statically takes every member of both along with their unwind tables.
// Turning off the library's extern declarations for basic_string alone lets
// each source instantiate the members it calls, and the linker then drops
// the ones nobody calls. The code is the same template code either way.
#pragma once
#if defined(__cplusplus)
#include <bits/c++config.h>
#if defined(__GLIBCXX__) && defined(_GLIBCXX_EXTERN_TEMPLATE) && _GLIBCXX_EXTERN_TEMPLATE > 0
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
#endif
#endif
