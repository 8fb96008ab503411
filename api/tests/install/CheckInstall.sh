#!/usr/bin/env bash
# Installs a build into a new prefix, then builds and runs a C99 program against the installed
# tree alone: once through pkg-config, once through the CMake package.
#   CheckInstall.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

lib=$(find "$prefix" -name 'libPlandrixAPI.so' -path '*/lib*/libPlandrixAPI.so' -not -path '*/plandrix/*')
libdir=$(dirname "$lib")
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libPlandrixAPI.so.$(readlink "$lib" | sed 's/^libPlandrixAPI\.so\.\([0-9]*\).*/\1/')" ] ||
  { echo "unexpected soname '$soname'" >&2; exit 1; }
for header in "$source"/../../include/plandrix/*.h; do
  [ -f "$prefix/include/plandrix/$(basename "$header")" ] || { echo "missing header $(basename "$header")" >&2; exit 1; }
done
[ -x "$prefix/bin/PDConvert" ] || { echo "bin/PDConvert is missing" >&2; exit 1; }
[ -f "$(dirname "$(readlink -f "$prefix/bin/PDConvert")")/libPlandrixAPI.so" ] ||
  { echo "the converter's folder does not hold the library" >&2; exit 1; }

export LD_LIBRARY_PATH="$libdir"
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs plandrix)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/consumer.c" $flags -o "$work/by-pkg-config"
"$work/by-pkg-config" "$work/one.plm"

cmake -S "$source" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$work/two.plm"
