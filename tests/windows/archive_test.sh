#!/usr/bin/env bash
# The Windows release archive: cpack -G ZIP makes
# nesttools-VERSION-win64.zip with the three programs, the README and the
# license, and nothing else; the programs need no DLL beyond Windows' own.
# Usage: archive_test.sh BUILD_DIR VERSION
set -u
build=$(realpath "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../check.sh
source "$here/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work" > "$work/cpack.log" 2>&1)
check "cpack makes the archive" test -f "$work/nesttools-$version-win64.zip"
(cd "$work" && cmake -E tar tf "nesttools-$version-win64.zip" | sort) > "$work/files"
printf '%s\n' LICENSE README.md balance.exe nestcheck.exe nestlist.exe > "$work/want"
check "the archive holds the programs, the README and the license" cmp -s "$work/files" "$work/want"
for exe in nestlist balance nestcheck; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$build/$exe/$exe.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    check "$exe.exe needs only Windows' own DLLs ($dlls)" \
        bash -c 'for d in $1; do case $d in kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;; *) exit 1 ;; esac; done' _ "$dlls"
done
finish
