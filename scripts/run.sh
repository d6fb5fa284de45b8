#!/usr/bin/env bash
# Installs what is missing, builds the Windows program and starts it under
# Wine: on your display, or on a virtual one when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32

export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-zavavizu}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -d "$WINEPREFIX" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX (once)..."
  wineboot -i >/dev/null 2>&1 || true
fi

desktop=""
if [ -z "${DISPLAY:-}" ]; then
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
  echo "No display found: started a virtual one, :$display (Xvfb, pid $!)."
  echo "Look at it with: DISPLAY=:$display import -window root shot.png"
  export DISPLAY=":$display"
  sleep 1
  # A bare virtual display has no tray: Wine's own desktop brings a taskbar
  # with one.
  desktop=1
fi

echo "Starting Zavavizu. It starts in the tray; double-click its icon to open the window."
if [ -n "$desktop" ]; then
  exec wine explorer /desktop=Zavavizu,1024x768 build/win32/zavavizu.exe
fi
exec wine build/win32/zavavizu.exe
