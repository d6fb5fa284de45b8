#!/usr/bin/env bash
# Builds the program and the bench's driver, then runs N syncs of the real
# program under Wine against a write-and-close daytime server, printing memory,
# handles and run times every 500 runs. Not part of CI.
#   bench/soak.sh [--exe OTHER.exe] [--runs N] [--every K]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target zv_bench >/dev/null
B=build/win32
exe=$B/zavavizu.exe
if [ "${1:-}" = "--exe" ]; then exe=$2; shift 2; fi
exec python3 bench/soak.py --exe "$exe" --driver $B/bench/zv_bench_driver.exe --work $B/soak-work "$@"
