#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests of the logic (native, under the sanitizers), a short run of the
# reply's fuzz target, and the end-to-end tests of the Windows program under
# Wine: the 32-bit program where this machine runs 32-bit programs, else the
# same program built for 64-bit (ZV_E2E_ARCH=win32 or win64 forces either).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/wine-arch.sh
zv_pick_arch

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

# The product is built on every machine, whichever build its Wine runs.
cmake --preset win32
cmake --build --preset win32
if [ "$ZV_ARCH" = win64 ]; then
  cmake --preset win64
  cmake --build --preset win64
fi
echo "End-to-end tests of $ZV_ARCH_WHY"
start=$SECONDS
status=0
if [ "$ZV_ARCH" = win64 ]; then
  ctest --preset e2e-win64 || status=$?
else
  ctest --preset e2e || status=$?
fi
echo "End-to-end tests of the $ZV_ARCH build took $((SECONDS - start)) s"
exit "$status"
