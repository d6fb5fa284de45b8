# Fails when the program's link map shows the C++ library's own terminate
# handler (with its demangler) or its throwing helpers (with the exception
# classes and copy-on-write strings) linked in: library_ends.cpp stands in
# for them, and a helper it does not define brings the whole set back.
#   cmake -DMAP=zavavizu.map -P check_no_library_throws.cmake
file(STRINGS "${MAP}" hits REGEX "(cp-demangle|vterminate|functexcept|cow-stdexcept)\\.o\\)")
if(hits)
  list(LENGTH hits n)
  list(GET hits 0 first)
  message(FATAL_ERROR "the library's terminate handler or throwing helpers are linked into the program (${n} lines of ${MAP}), e.g.: ${first}")
endif()
