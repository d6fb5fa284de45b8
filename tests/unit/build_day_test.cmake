cmake_minimum_required(VERSION 3.16)

# Where the build day comes from: the last commit's date (UTC), else
# SOURCE_DATE_EPOCH, else the fixed day, and never a day before that one.
# Each row makes a source folder of its own, runs cmake/build_day.cmake there
# and reads the header it writes.
#   cmake -DZV_BUILD_DAY_SCRIPT=<cmake/build_day.cmake> -DZV_WORK=<folder> -P build_day_test.cmake

# name | the commit's date, epoch s ("": no git) | SOURCE_DATE_EPOCH ("": unset) | year | month | day
set(cases
  "the commit over SOURCE_DATE_EPOCH|1799573400|1804291140|2027|1|10"
  "the commit alone|1799573400||2027|1|10"
  "SOURCE_DATE_EPOCH without git|1804291140|1804291140|2027|3|5"
  "neither: the fixed day|||2026|12|18"
  "a date before the fixed day|1577836800|1577836800|2026|12|18"
  "SOURCE_DATE_EPOCH not a number||next-tuesday|2026|12|18")

find_program(GIT git REQUIRED)
set(failures 0)
set(n 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" f "${row}")
  list(GET f 0 name)
  list(GET f 1 commitEpoch)
  list(GET f 2 sourceEpoch)
  list(GET f 3 year)
  list(GET f 4 month)
  list(GET f 5 day)
  math(EXPR n "${n} + 1")
  set(dir "${ZV_WORK}/case${n}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  # The third row's folder is no checkout: its commit date is only the
  # SOURCE_DATE_EPOCH it is given.
  if(NOT commitEpoch STREQUAL "" AND NOT name MATCHES "without git")
    execute_process(COMMAND ${GIT} init -q WORKING_DIRECTORY "${dir}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "GIT_COMMITTER_DATE=@${commitEpoch} +0000"
              "GIT_AUTHOR_DATE=@${commitEpoch} +0000"
              ${GIT} -c user.name=t -c user.email=t@example.invalid commit -q --allow-empty -m day
      WORKING_DIRECTORY "${dir}" RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
      message(FATAL_ERROR "${name}: no commit could be made")
    endif()
  endif()
  if(sourceEpoch STREQUAL "")
    set(epochEnv --unset=SOURCE_DATE_EPOCH)
  else()
    set(epochEnv "SOURCE_DATE_EPOCH=${sourceEpoch}")
  endif()
  file(WRITE "${dir}/driver.cmake" "include(\"${ZV_BUILD_DAY_SCRIPT}\")\n")
  # No repository above the case's folder is looked at.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${epochEnv} "GIT_CEILING_DIRECTORIES=${ZV_WORK}"
            ${CMAKE_COMMAND} -P driver.cmake
    WORKING_DIRECTORY "${dir}" RESULT_VARIABLE r OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT r EQUAL 0)
    message(SEND_ERROR "${name}: build_day.cmake failed: ${err}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(READ "${dir}/generated/zv_build_day.h" header)
  set(want "#define ZV_BUILD_YEAR ${year}\n#define ZV_BUILD_MONTH ${month}\n#define ZV_BUILD_DAY_OF_MONTH ${day}\n")
  string(FIND "${header}" "${want}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: expected ${year}-${month}-${day}, the header says:\n${header}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ${year}-${month}-${day}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} build-day case(s) failed")
endif()
