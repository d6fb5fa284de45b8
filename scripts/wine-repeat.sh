#!/usr/bin/env bash
# Repeats the end-to-end cases against daytime servers that behave like real
# ones, under Wine, and prints their figures: COUNT runs in a row against the
# write-and-close server and against the fixture that reads the request
# first, then the silent server SILENT times (how late the window answered,
# how long Stop took, when the run ended by itself).
#
#   scripts/wine-repeat.sh [COUNT [SILENT]]     (defaults 50 and 5)
#   EXE=path/to/zavavizu.exe scripts/wine-repeat.sh   another build of the program
#
# Needs the build this machine's Wine runs (cmake --preset win32 && cmake
# --build --preset win32; win64 where 32-bit programs cannot run).
set -uo pipefail
cd "$(dirname "$0")/.."

count=${1:-50}
silent=${2:-5}
. scripts/wine-arch.sh
zv_pick_arch || exit 2
echo "Repeats of $ZV_ARCH_WHY"
build=build/$ZV_ARCH
exe=${EXE:-$build/zavavizu.exe}
log=$build/wine-repeat.log
one=$build/wine-repeat-one.log
: >"$log"

# One case; its output in $one, and added to $log.
run() {
  python3 tests/e2e/run_case.py --work "$build/e2e-work" --artifacts "$build/e2e-artifacts" \
    --driver "$build/tests/e2e/zv_e2e_driver.exe" --exe "$exe" --deadline 280 "$@" >"$one" 2>&1
  local code=$?
  cat "$one" >>"$log"
  echo $code
}

failed=0
for c in ok_many close_many; do
  code=$(run --case "$c" --count "$count")
  line=$(grep -E "^  [0-9]+ runs against" "$one" | tail -1)
  echo "$c: ${line#  } (exit $code)"
  [ "$code" = 0 ] || failed=1
done

for i in $(seq 1 "$silent"); do
  code=$(run --case silent_server)
  stop=$(grep -E "^  Stop to" "$one" | tail -1)
  alone=$(grep -E "^  left alone" "$one" | tail -1)
  answers=$(grep -E "^  window answers" "$one" | tail -1)
  echo "silent_server $i: ${stop#  }; ${alone#  }; ${answers#  } (exit $code)"
  [ "$code" = 0 ] || failed=1
done

echo "full log: $log"
exit $failed
