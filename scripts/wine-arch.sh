# Which Windows build this machine's Wine runs, for the scripts that build,
# start or test the program (sourced, not run). The 32-bit program is the
# product; some kernels refuse every 32-bit Linux program, Debian's 32-bit
# Wine loader among them, and there the same sources built for 64-bit
# Windows run under the 64-bit loader instead.
#
# Sets ZV_ARCH (win32 or win64), ZV_ARCH_WHY (one line: which and why) and
# ZV_WINE (the loader to start Windows programs with), and exports WINEARCH
# and, for win64, WINELOADER. ZV_E2E_ARCH=win32 or win64 forces either.

zv_pick_arch() {
  local tried
  case "${ZV_E2E_ARCH:-}" in
    win32|win64)
      ZV_ARCH=$ZV_E2E_ARCH
      ZV_ARCH_WHY="the $ZV_ARCH build: forced by ZV_E2E_ARCH=$ZV_E2E_ARCH" ;;
    "")
      # Tried, not guessed: the 32-bit loader itself is the program that
      # must start.
      if tried=$(/usr/lib/wine/wine --version 2>&1); then
        ZV_ARCH=win32
        ZV_ARCH_WHY="the win32 build: this machine runs 32-bit programs ($tried)"
      else
        ZV_ARCH=win64
        ZV_ARCH_WHY="the win64 build: this machine cannot run 32-bit programs (/usr/lib/wine/wine: ${tried##*: })"
      fi ;;
    *)
      echo "ZV_E2E_ARCH is win32 or win64, not '$ZV_E2E_ARCH'" >&2
      return 2 ;;
  esac
  export WINEARCH=$ZV_ARCH
  if [ "$ZV_ARCH" = win64 ]; then
    ZV_WINE=${ZV_WINE64_DIR:-/usr/lib/wine}/wine64
    export WINELOADER=$ZV_WINE
  else
    ZV_WINE=wine
    unset WINELOADER
  fi
}
