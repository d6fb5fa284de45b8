#!/usr/bin/env bash
# Builds the program and the bench's driver, then runs N syncs of the real
# program under Wine against a write-and-close daytime server, printing memory,
# handles and run times every 500 runs. Not part of CI.
#   bench/soak.sh [--exe OTHER.exe] [--runs N] [--every K]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/wine-arch.sh
zv_pick_arch
echo "Soak of $ZV_ARCH_WHY" >&2
cmake --preset "$ZV_ARCH" >/dev/null
cmake --build --preset "$ZV_ARCH" --target zv_bench >/dev/null
B=build/$ZV_ARCH
exe=$B/zavavizu.exe
if [ "${1:-}" = "--exe" ]; then exe=$2; shift 2; fi
exec python3 bench/soak.py --exe "$exe" --driver $B/bench/zv_bench_driver.exe --work $B/soak-work "$@"
