#!/usr/bin/env bash
# Fetches the TLS library's source package from Debian 13 into DEST (under a
# build folder) with an apt setup of its own there: the machine's sources,
# lists and caches are left as they are.
# Usage: fetch-mbedtls.sh DEST
set -euo pipefail

dest=${1:?usage: fetch-mbedtls.sh DEST}
min_version=3.6.4
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
stamp="$dest/source-dir"
if [ -f "$stamp" ] && [ -f "$(cat "$stamp")/include/mbedtls/ssl.h" ]; then
  exit 0
fi

apt_dir="$dest/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest/src"
echo 'deb-src http://deb.debian.org/debian trixie main' > "$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_opts[@]}" -q update
rm -rf "$dest/src"
mkdir -p "$dest/src"
( cd "$dest/src" && apt-get "${apt_opts[@]}" -q source mbedtls )

src=$(find "$dest/src" -mindepth 1 -maxdepth 1 -type d -name 'mbedtls-*' | head -n 1)
if [ -z "$src" ] || [ ! -f "$src/include/mbedtls/ssl.h" ]; then
  echo "fetch-mbedtls: no unpacked source in $dest/src" >&2
  exit 1
fi
version=$(sed -n 's/^#define MBEDTLS_VERSION_STRING *"\([0-9.]*\)".*/\1/p' "$src/include/mbedtls/build_info.h")
if [ -z "$version" ] || [ "$(printf '%s\n%s\n' "$min_version" "$version" | sort -V | head -n 1)" != "$min_version" ]; then
  echo "fetch-mbedtls: version '$version' is older than $min_version" >&2
  exit 1
fi
case "$version" in
  3.6.*) ;;
  *) echo "fetch-mbedtls: version $version is not of the 3.6 series" >&2; exit 1 ;;
esac
printf '%s\n' "$src" > "$stamp"
echo "fetch-mbedtls: $version in $src"
