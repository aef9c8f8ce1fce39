#!/usr/bin/env bash
# The Windows build as a user at cmd.exe meets it, run under wine: the same
# bytes as on this host read as DOS text (every line feed a CR LF, on
# standard error too), the program's own patterns with '\' and a drive,
# matching that ignores case, hidden and system files passed over, names
# that are not ASCII, 8.3 short names that never match, and a closed pipe.
# Usage: windows_test.sh NESTLIST.exe BALANCE.exe NESTCHECK.exe SOURCE_DIR
# (WINEPREFIX set by the build, WINEDEBUG=-all)
set -u
here=$(cd "$(dirname "$0")" && pwd)
nestlist=$(realpath "$1")
balance=$(realpath "$2")
nestcheck=$(realpath "$3")
src=$(realpath "$4")
export LC_ALL=C
wine_run=$here/../wine_run

# shellcheck source=../check.sh
source "$here/../check.sh"

work=$(mktemp -d)
export WINEPREFIX=${WINEPREFIX:-$work/prefix}
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
# A wine server for the prefix, unless one runs already (tests/run starts
# one for the whole build); one started here ends every program of the
# prefix at the end, and is waited for by its id.
mkdir -p "$WINEPREFIX"
"$wineserver" --foreground --persistent=60 2> /dev/null &
server_pid=$!
sleep 0.5
kill -0 "$server_pid" 2> /dev/null || server_pid=
finish_wine() {
    if [ -n "$server_pid" ]; then
        "$wineserver" -k 2> /dev/null
        wait "$server_pid" 2> /dev/null
    fi
    rm -rf "$work"
}
trap finish_wine EXIT
"$wine_run" wineboot --init > /dev/null 2>&1

cd "$work" || exit 1
cp "$src"/examples/*.c .
dos() { sed 's/$/\r/'; } # this host's text as DOS text

# on_wine PROGRAM ARGS...: one run under wine, kept by run.
on_wine() {
    run "$wine_run" "$@" < /dev/null
}

on_wine "$nestlist" unbalanced.c
dos < "$src/tests/cli/expected/unbalanced.nestlist" | sed 's/^\f\r$/\f/' > want
check "nestlist: the listing in CR LF, the form feed alone" cmp -s out want
on_wine "$balance" '*.c'
dos < "$src/tests/cli/expected/examples.balance" > want
check "balance: the report in CR LF" cmp -s out want
on_wine "$nestcheck" balanced.c unbalanced.c
dos < "$src/tests/cli/expected/examples.nestcheck" > want
check "nestcheck: diagnostics in CR LF" cmp -s out want
check "nestcheck: status 1" test "$(cat status)" = 1
on_wine "$balance" nosuch.c
printf 'balance: nosuch.c: no such file\r\n' > want
check "standard error in CR LF" cmp -s err want

# Patterns: '\' and '/', a drive alone, case ignored, the order of names.
mkdir sub && printf '{' > sub/MAIN.C && printf '(' > sub/b.c && printf '[' > sub/A.c
on_wine "$balance" 'sub\*.c'
printf "%13s: Missing 1 '%s'.  \r\n" 'sub\A.c' ']' 'sub\b.c' ')' 'sub\MAIN.C' '}' > want
check "a '\\' pattern, case ignored, ordered ignoring case" cmp -s out want
on_wine "$balance" 'sub/m*'
printf "%13s: Missing 1 '}'.  \r\n" 'sub/MAIN.C' > want
check "a '/' pattern" cmp -s out want
drive=$("$wine_run" cmd /c cd 2> /dev/null | cut -c1-2)
on_wine "$balance" "${drive}b*.c"
printf '%13s: \r\n' "${drive}balanced.c" > want
check "a drive alone ends the folder part" cmp -s out want

# Hidden and system files are passed over by a pattern.
printf '{' > hidden.c && printf '{' > system.c
"$wine_run" attrib +h hidden.c > /dev/null 2>&1
"$wine_run" attrib +s system.c > /dev/null 2>&1
on_wine "$balance" '*.c'
check "hidden and system files are not matched" test "$(grep -c -e hidden -e system out)" = 0
check "the others still are" test "$(grep -c '^ *balanced.c:' out)" = 1

# Names that are not ASCII, found by a pattern and named outright, shown
# as UTF-8.
mkdir names && printf '{' > 'names/café.c' && printf '(' > 'names/日本.c'
on_wine "$balance" 'names\*.c'
printf "%13s: Missing 1 '%s'.  \r\n" 'names\café.c' '}' 'names\日本.c' ')' > want
check "non-ASCII names by a pattern" cmp -s out want
on_wine "$nestcheck" 'names\日本.c'
printf '%s\r\n' "names\\日本.c:1:1: error: '(' is never closed" > want
check "a non-ASCII name outright" cmp -s out want

# A long name whose 8.3 short name (ABCDEF~1.CXX) would match.
printf '{' > abcdefghij.cxx1
on_wine "$balance" '*.cxx'
printf 'balance: *.cxx: no matching file\r\n' > want
check "8.3 short names never match" cmp -s err want

# A failed write: said on standard error, status 1.
"$wine_run" "$balance" '*.c' > /dev/full 2> err < /dev/null
check "a failed write gives status 1" test $? = 1
check "a failed write is said in CR LF" bash -c 'grep -q "^balance: write error: .*"$'"'"'\r'"'"'"$" "$1"' _ err

# Carriage returns inside comment marks and after a backslash, by name and
# through standard input: the same diagnostics as on this host.
printf '{\n/\r* } */\n' > cr1.c
printf '/* *\r/ {\n' > cr2.c
printf '{\n/\r/ }\n' > cr3.c
printf 'f( "\\\r" ) ";\n' > cr4.c
on_wine "$nestcheck" cr1.c cr2.c cr3.c cr4.c
printf '%s\r\n' "cr1.c:1:1: error: '{' is never closed" "cr2.c:1:7: error: '{' is never closed" \
    "cr3.c:1:1: error: '{' is never closed" "cr4.c:1:2: error: '(' is never closed" > want
check "nestcheck: carriage returns by name" cmp -s out want
"$wine_run" "$nestcheck" < cr2.c > out 2> err
printf '%s\r\n' "-:1:7: error: '{' is never closed" > want
check "nestcheck: carriage returns through standard input" cmp -s out want

# nestcheck over a folder: its order ignoring case, extensions without
# regard to case, '\' between folder and name, hidden entries passed over.
mkdir -p walk/sub && printf '{' > walk/MAIN.C && printf '(' > walk/b.c && printf '[' > walk/sub/x.cpp
printf '{' > walk/hid.c && "$wine_run" attrib +h 'walk\hid.c' > /dev/null 2>&1
on_wine "$nestcheck" walk
printf '%s\r\n' "walk\\b.c:1:1: error: '(' is never closed" "walk\\MAIN.C:1:1: error: '{' is never closed" \
    "walk\\sub\\x.cpp:1:1: error: '[' is never closed" > want
check "nestcheck walks a folder as Windows orders it" cmp -s out want

# Standard input, and a reader that goes away early.
printf '{\r\n' > in.c
"$wine_run" "$balance" < in.c > out 2> err
printf '%s\r\n' "            -: Missing 1 '}'.  " > want
check "standard input" cmp -s out want
for i in $(seq 100); do cp unbalanced.c "many$i.c"; done
("$wine_run" "$nestlist" 'many*.c' 2> err; echo $? > status) | head -c 100 > /dev/null
check "a closed pipe is a quiet end" test ! -s err -a "$(cat status)" = 0

# Several threads: the same bytes, in the same order, as one.
for i in $(seq 3000); do printf 'x[%d] = f({ %d });\r\n' "$i" "$i"; done > long.c
for tool in "$nestlist" "$balance" "$nestcheck"; do
    name=$(basename "$tool" .exe)
    "$wine_run" "$tool" -j 1 'many*.c' long.c nosuch.c walk '*.c' > one.out 2>&1 < /dev/null
    echo $? >> one.out
    "$wine_run" "$tool" -j 8 'many*.c' long.c nosuch.c walk '*.c' > many.out 2>&1 < /dev/null
    echo $? >> many.out
    check "$name: -j 8 as -j 1" cmp -s one.out many.out
done

finish
