#!/usr/bin/env bash
# Repeats the slow-name-server cases under Wine and prints their figures: for
# a name server that answers after 3 s, after 15 s and never, COUNT Stops
# during the lookup (how many acted within a second, and each one's ms), how
# long the run took left alone, and how soon the process ended after a close
# during the lookup.
#
#   scripts/wine-resolver-repeat.sh [COUNT]     (default 20)
#   EXE=path/to/zavavizu.exe scripts/wine-resolver-repeat.sh   another build
#
# Needs the build this machine's Wine runs (cmake --preset win32 && cmake
# --build --preset win32; win64 where 32-bit programs cannot run).
set -uo pipefail
cd "$(dirname "$0")/.."

count=${1:-20}
. scripts/wine-arch.sh
zv_pick_arch || exit 2
echo "Repeats of $ZV_ARCH_WHY"
build=build/$ZV_ARCH
exe=${EXE:-$build/zavavizu.exe}
log=$build/wine-resolver-repeat.log
one=$build/wine-resolver-repeat-one.log
: >"$log"

failed=0
for c in resolver_3s resolver_15s resolver_never; do
  python3 tests/e2e/run_case.py --work "$build/e2e-work" --artifacts "$build/e2e-artifacts" \
    --driver "$build/tests/e2e/zv_e2e_driver.exe" --exe "$exe" --deadline 280 \
    --case "$c" --count "$count" >"$one" 2>&1
  code=$?
  cat "$one" >>"$log"
  stops=$(grep -E "^  Stop during the lookup" "$one" | tail -1)
  alone=$(grep -E "^  left alone" "$one" | tail -1)
  closed=$(grep -E "^  closed during the lookup" "$one" | tail -1)
  echo "$c: ${stops#  }; ${alone#  }; ${closed#  } (exit $code)"
  [ "$code" = 0 ] || failed=1
done

echo "full log: $log"
exit $failed
