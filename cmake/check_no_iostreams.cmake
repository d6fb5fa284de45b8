# Fails when the program's link map shows C++ streams or locales linked in:
# they would more than double the size of a program that formats a few numbers.
#   cmake -DMAP=zavavizu.map -P check_no_iostreams.cmake
file(STRINGS "${MAP}" hits REGEX "St6locale|basic_ostream|basic_istream|_ZNSo|_ZNSi|ios_base|(locale|locale_init|ios_init|ostream-inst|istream-inst|sstream-inst)\\.o\\)")
if(hits)
  list(LENGTH hits n)
  list(GET hits 0 first)
  message(FATAL_ERROR "iostreams or locales are linked into the program (${n} lines of ${MAP}), e.g.: ${first}")
endif()
