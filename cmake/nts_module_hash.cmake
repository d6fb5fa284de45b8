# Writes the SHA-256 of the NTS module (MODULE) as a C initialiser into OUT,
# touching OUT only when the hash changed.
file(SHA256 ${MODULE} hash)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hash}")
set(text "// The SHA-256 of the NTS module this program was built with.\n#define ZV_NTS_MODULE_SHA256 {${bytes}}\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
