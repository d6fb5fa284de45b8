# The TLS library of the time key exchange: Mbed TLS 3.6 from Debian's source
# package, fetched into the build folder at configure time and built here with
# our own configuration (nts/mbedtls_config.h) as the static library
# zv_mbedtls, for whichever toolchain this build folder uses.
enable_language(C)

set(ZV_MBEDTLS_FETCH_DIR ${CMAKE_BINARY_DIR}/mbedtls CACHE PATH
  "Where the TLS library's source package is fetched and unpacked")
if(NOT EXISTS ${ZV_MBEDTLS_FETCH_DIR}/source-dir)
  message(STATUS "Fetching the TLS library's source package into ${ZV_MBEDTLS_FETCH_DIR}")
endif()
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-mbedtls.sh ${ZV_MBEDTLS_FETCH_DIR}
  RESULT_VARIABLE zv_mbedtls_fetch_result)
if(NOT zv_mbedtls_fetch_result EQUAL 0)
  message(FATAL_ERROR "The TLS library's source could not be fetched (scripts/fetch-mbedtls.sh)")
endif()
file(STRINGS ${ZV_MBEDTLS_FETCH_DIR}/source-dir ZV_MBEDTLS_SOURCE_DIR LIMIT_COUNT 1)

file(GLOB ZV_MBEDTLS_SOURCES ${ZV_MBEDTLS_SOURCE_DIR}/library/*.c)
# The library's own sockets and clock are not used: ours do the waiting.
list(FILTER ZV_MBEDTLS_SOURCES EXCLUDE REGEX "/(net_sockets|timing|mps_.*)\\.c$")

add_library(zv_mbedtls STATIC ${ZV_MBEDTLS_SOURCES} ${CMAKE_SOURCE_DIR}/nts/mbedtls_random.c)
target_include_directories(zv_mbedtls SYSTEM PUBLIC ${ZV_MBEDTLS_SOURCE_DIR}/include)
target_include_directories(zv_mbedtls PRIVATE ${ZV_MBEDTLS_SOURCE_DIR}/library)
target_compile_definitions(zv_mbedtls PUBLIC
  MBEDTLS_CONFIG_FILE="${CMAKE_SOURCE_DIR}/nts/mbedtls_config.h")
set_target_properties(zv_mbedtls PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
if(NOT MSVC)
  # A third party's code: its warnings are not ours to mend.
  target_compile_options(zv_mbedtls PRIVATE -w)
  if(CMAKE_BUILD_TYPE MATCHES "Release|MinSizeRel")
    # No exception ever passes through the library's C frames (a failure
    # in the module ends the process), so its unwind tables are dead weight.
    target_compile_options(zv_mbedtls PRIVATE -Os -ffunction-sections -fdata-sections
      -fno-asynchronous-unwind-tables -fno-unwind-tables)
  endif()
endif()
if(WIN32)
  target_link_libraries(zv_mbedtls PUBLIC bcrypt)
endif()
