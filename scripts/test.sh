#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit
# tests of the logic (native, under the sanitizers), a short run of the
# reply's fuzz target, and the end-to-end tests of the 32-bit Windows
# program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset win32
cmake --build --preset win32
ctest --preset e2e
