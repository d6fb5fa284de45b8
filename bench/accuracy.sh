#!/usr/bin/env bash
# Builds the traced program and runs the accuracy bench: daytime, NTP and
# NTS over a path delayed 40 ms each way. Not part of CI.
#   bench/accuracy.sh [--runs N] [--delay-ms MS] [--list] [--protocols daytime,ntp,nts]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset win32-traced >/dev/null
cmake --build --preset win32-traced --target zavavizu zv_e2e_driver zv_nts_probe >/dev/null
B=build/win32-traced
exec python3 bench/accuracy.py --exe $B/zavavizu.exe --driver $B/tests/e2e/zv_e2e_driver.exe \
  --probe $B/tests/e2e/zv_nts_probe.exe --work $B/accuracy-work "$@"
