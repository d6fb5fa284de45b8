#!/usr/bin/env bash
# Builds the program and the bench's floors, then runs the bench under Wine
# in the end-to-end sandbox and prints its table. Not part of CI.
#   bench/run.sh [--exe OTHER.exe] [more bench.py options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The build this machine's Wine runs: the 32-bit product, else the 64-bit one.
. scripts/wine-arch.sh
zv_pick_arch
echo "Bench of $ZV_ARCH_WHY" >&2
cmake --preset "$ZV_ARCH" >/dev/null
cmake --build --preset "$ZV_ARCH" --target zv_bench >/dev/null
# The reply-to-set figure needs the trace, which only the bench's build has.
cmake --preset "$ZV_ARCH-traced" >/dev/null
cmake --build --preset "$ZV_ARCH-traced" --target zavavizu >/dev/null
# The simulated world's reply-to-set figures come from a plain native build.
cmake -S . -B build/bench-sim -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench-sim --target zv_bench_sim >/dev/null
sim=$(build/bench-sim/bench/zv_bench_sim 10000)
B=build/$ZV_ARCH
exe=$B/zavavizu.exe
if [ "${1:-}" = "--exe" ]; then exe=$2; shift 2; fi
exec python3 bench/bench.py --exe "$exe" --traced-exe build/$ZV_ARCH-traced/zavavizu.exe --window $B/bench/zv_bench_window.exe \
  --fetch-exe $B/bench/zv_bench_fetch.exe --driver $B/bench/zv_bench_driver.exe \
  --work $B/bench-work --sim "$sim" "$@"
