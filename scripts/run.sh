#!/usr/bin/env bash
# Installs what is missing, builds the Windows program and starts it under
# Wine: on your display, or on a virtual one when there is none. The 32-bit
# program where this machine runs 32-bit programs, else the same program
# built for 64-bit (ZV_E2E_ARCH=win32 or win64 forces either). It says which
# display and Wine prefix it uses; a virtual display it started stays up
# after the program ends. The program asks the real NIST servers: this is
# no sandbox (the tests' is tests/e2e/run_case.py).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
. scripts/wine-arch.sh
zv_pick_arch
echo "Starting $ZV_ARCH_WHY"
cmake --preset "$ZV_ARCH" >/dev/null
cmake --build --preset "$ZV_ARCH"
exe=build/$ZV_ARCH/zavavizu.exe

# A prefix is of one kind: the 64-bit build has its own.
default_prefix=$HOME/.wine-zavavizu
[ "$ZV_ARCH" = win32 ] || default_prefix=$HOME/.wine-zavavizu64
export WINEPREFIX="${WINEPREFIX:-$default_prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -d "$WINEPREFIX" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX (once)..."
  "$ZV_WINE" wineboot -i >/dev/null 2>&1 || true
fi

desktop=""
if [ -z "${DISPLAY:-}" ]; then
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
  echo "No display found: started a virtual one, :$display (Xvfb, pid $!)."
  echo "It stays up after Zavavizu ends; stop it with: kill $!"
  echo "Look at it with: DISPLAY=:$display import -window root shot.png"
  export DISPLAY=":$display"
  sleep 1
  # A bare virtual display has no tray: Wine's own desktop brings a taskbar
  # with one.
  desktop=1
fi

echo "Wine prefix: $WINEPREFIX (the program's settings live in its registry)"
echo "Display: $DISPLAY"
echo "Starting Zavavizu. It starts in the tray; double-click its icon to open the window."
echo "Its runs ask the real NIST time servers over this machine's network."
if [ -n "$desktop" ]; then
  exec "$ZV_WINE" explorer /desktop=Zavavizu,1024x768 "$exe"
fi
exec "$ZV_WINE" "$exe"
