# Fails when the program's link map shows the C++ library's whole std::string
# or std::wstring instantiations linked in: string_templates.h lets each
# source instantiate only the members it calls, and losing it brings back
# every member with its unwind tables.
#   cmake -DMAP=zavavizu.map -P check_no_library_strings.cmake
file(STRINGS "${MAP}" hits REGEX "w?string-inst\\.o\\)")
if(hits)
  list(LENGTH hits n)
  list(GET hits 0 first)
  message(FATAL_ERROR "the library's whole string instantiations are linked into the program (${n} lines of ${MAP}), e.g.: ${first}")
endif()
