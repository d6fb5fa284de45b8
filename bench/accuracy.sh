#!/usr/bin/env bash
# Builds the traced program and runs the accuracy bench: daytime, NTP and
# NTS over a path delayed 40 ms each way. Not part of CI.
#   bench/accuracy.sh [--runs N] [--delay-ms MS] [--list] [--protocols daytime,ntp,nts]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
. scripts/wine-arch.sh
zv_pick_arch
echo "Accuracy of $ZV_ARCH_WHY" >&2
cmake --preset "$ZV_ARCH-traced" >/dev/null
cmake --build --preset "$ZV_ARCH-traced" --target zavavizu zv_e2e_driver zv_nts_probe >/dev/null
B=build/$ZV_ARCH-traced
exec python3 bench/accuracy.py --exe $B/zavavizu.exe --driver $B/tests/e2e/zv_e2e_driver.exe \
  --probe $B/tests/e2e/zv_nts_probe.exe --work $B/accuracy-work "$@"
