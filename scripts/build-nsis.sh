#!/usr/bin/env bash
# Builds makensis 3.11 into build/nsis from the source of Debian 13's nsis
# package, for the setup program. Debian 12's 3.08 makes setups that unpack
# their plug-ins into a folder that another process can get at while a setup
# runs as SYSTEM; 3.11 closes that. The machine's own apt setup is left as it
# is: the source index and the download live under build/nsis-src.
# Safe to run again: it does nothing once the built makensis says 3.11.
set -euo pipefail
cd "$(dirname "$0")/.."

version=3.11
dest=$PWD/build/nsis
work=$PWD/build/nsis-src
if [ -x "$dest/bin/makensis" ] && [ -f "$dest/Contrib/UIs/modern.exe" ] &&
   [ "$("$dest/bin/makensis" -VERSION 2>/dev/null)" = "v$version" ]; then
  exit 0
fi

mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
cd "$work"
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main\n' \
  > sources.list
apt=(apt-get -q -o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=/nonexistent
     -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
"${apt[@]}" update
orig=nsis_$version.orig.tar.gz
# Only the upstream tarball is needed. apt checks each file it fetches
# against the signed index, and ends non-zero where a mirror lacks the
# package's other files; the tarball is checked again here either way.
"${apt[@]}" source --download-only "nsis=$version-1" || true
index=$(ls "$work"/lists/*_trixie_main_source_Sources*)
want=$(/usr/lib/apt/apt-helper cat-file "$index" |
       awk '/^Package: /{p=($2=="nsis")} p&&$3=="'"$orig"'"&&length($1)==64{print $1}')
have=$(sha256sum "$orig" 2>/dev/null | cut -d' ' -f1)
if [ -z "$want" ] || [ "$want" != "$have" ]; then
  echo "build-nsis: $orig missing or not the one the signed index names" >&2
  exit 1
fi

rm -rf "nsis-$version"
tar xzf "$orig"
cd "nsis-$version"
# makensis finds its stubs, plug-ins and headers beside its own bin folder.
# Of the tools only the setup pages' dialogs (UIs) are needed.
scons -j"$(nproc)" VERSION="$version" SKIPDOC=all NSIS_CONFIG_CONST_DATA_PATH=no \
  SKIPUTILS="Library/RegTool,MakeLangId,Makensisw,NSIS Menu,SubStart,VPatch/Source/GenPat,zip2exe" \
  PREFIX="$dest.new" PREFIX_BIN="$dest.new/bin" XGCC_W32_PREFIX=i686-w64-mingw32- install-bin install-conf install-data >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 1; }
rm -rf "$dest"
mv "$dest.new" "$dest"
"$dest/bin/makensis" -VERSION
echo
