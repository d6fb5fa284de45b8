#!/usr/bin/env bash
# Installs, on Debian 12, everything the build and the tests need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(cmake ninja-build g++ libgtest-dev googletest clang libclang-rt-14-dev
      g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64
      xvfb x11-utils imagemagick xdotool
      iproute2 python3 file util-linux nsis scons zlib1g-dev chrony vde2
      dpkg-dev python3-cryptography)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

# The NTP tests run their own chronyd with -x; a chronyd started by the
# package's service would steer this machine's clock.
# A chronyd that is exiting (a test's, just stopped) has an empty command
# line, as has a zombie: it is looked at again a moment later, and passes
# once it is gone; one still there with an empty command line steers nothing.
chronyd_argv() {
  local pid=$1 argv="" try
  for try in 1 2 3 4 5; do
    [ -e "/proc/$pid" ] || return 1
    argv=$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null || true)
    [ -z "$argv" ] || break
    sleep 0.2
  done
  [ -n "$argv" ] || return 1
  printf '%s' "$argv"
}
check_no_chrony_service() {
  local pid argv
  for pid in $(pgrep -x chronyd || true); do
    argv=$(chronyd_argv "$pid") || continue
    case " $argv " in
      *" -x "*) ;;
      *) echo "install-deps: a chronyd service runs ($pid: $argv); stop it, the tests need the clock left alone" >&2
         exit 1 ;;
    esac
  done
}
# The setup program's makensis, from Debian 13's source. Without it the build
# still makes the setup with the system's older makensis, and says so.
build_nsis() {
  bash "$(dirname "$0")/build-nsis.sh" ||
    echo "install-deps: makensis 3.11 could not be built; the setup falls back to the system's" >&2
}
if [ ${#need[@]} -eq 0 ]; then
  check_no_chrony_service
  build_nsis
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
# No package's service may start while installing: chrony's would steer the
# clock. Where the machine has no such rule, one holds for the install only.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi
status=0
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" || status=$?
[ -z "$own_policy" ] || $SUDO rm -f "$policy"
[ "$status" -eq 0 ] || exit "$status"
check_no_chrony_service
build_nsis
