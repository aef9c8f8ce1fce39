#!/usr/bin/env bash
# nestcheck over a folder named outright: every C and C++ source of the tree,
# depth first, each folder's entries in byte order, against a walk of the
# shell's own; dot entries, links and what is not an ordinary file passed
# over, never waited on; an unreadable subfolder and a folder without
# sources said, with status 2. nestlist and balance do not walk.
# Usage: folder_test.sh NESTLIST BALANCE NESTCHECK
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
nestcheck=$(realpath "$3")
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1

mkdir -p tree/a tree/a.d/deep tree/.git tree/b/.cache tree/Z
for f in a.c a/x.c a/y.h a.d/deep/z.cc a.d/w.cpp b/u.cxx b/v.hpp b/v.hh b/v.hxx Z/q.c m.c; do
    printf '{\n' > "tree/$f"
done
printf '{\n' > tree/.git/hidden.c
printf '{\n' > tree/b/.cache/hidden.c
printf '{\n' > tree/.dot.c
printf '{\n' > tree/notes.txt
ln -s m.c tree/link.c
ln -s a tree/linkdir
mkfifo tree/fifo.c

# The shell's walk: its globs skip dot entries and sort by bytes in the C
# locale; links and anything but files and folders are left out.
walk() {
    local e
    for e in "$1"/*; do
        if [ -L "$e" ]; then
            continue
        elif [ -d "$e" ]; then
            walk "$e"
        elif [ -f "$e" ]; then
            case $e in
            *.c | *.h | *.cc | *.cpp | *.cxx | *.hpp | *.hh | *.hxx) printf '%s:1:1: error: '"'{'"' is never closed\n' "$e" ;;
            esac
        fi
    done
}
walk tree > want
timeout 20 "$nestcheck" tree > out 2> err < /dev/null
status=$?
check "every source of the tree, in the walk's order" cmp -s out want
check "a tree of faults gives status 1" test $status = 1 -a ! -s err
# Wider and deeper than the walk lists ahead of itself, folders and files
# side by side in byte order.
for i in $(seq 100 399); do
    mkdir -p "forest/d$i/s/t"
    printf '{\n' > "forest/d$i.c"
    printf '{\n' > "forest/d$i/f.h"
done
for i in $(seq 100 13 399); do printf '{\n' > "forest/d$i/s/t/deep.cc"; done
mkdir forest/.hidden && printf '{\n' > forest/.hidden/x.c
walk forest > want.forest
timeout 20 "$nestcheck" forest > out 2> err < /dev/null
status=$?
check "a wide tree, in the walk's order" cmp -s out want.forest
check "a wide tree: status 1, nothing on standard error" test $status = 1 -a ! -s err
timeout 20 "$nestcheck" tree/ > out 2> err < /dev/null
sed 's|^tree/|tree//|' want > want.slash
check "a folder named with its slash" bash -c 'cmp -s out want || cmp -s out want.slash'
check "tree/ gives tree/a.c" grep -q '^tree/a.c:' out

timeout 20 "$nestcheck" --extensions=txt,.hh tree > out 2> err < /dev/null
printf '%s\n' "tree/b/v.hh:1:1: error: '{' is never closed" "tree/notes.txt:1:1: error: '{' is never closed" > want
check "--extensions replaces the set" cmp -s out want
run "$nestcheck" --extensions=c,, tree < /dev/null
expect "an empty extension" 2 "" "nestcheck: bad value 'c,,' for option '--extensions'
Try 'nestcheck --help' for more information.
"

mkdir empty && printf 'x\n' > empty/readme
run "$nestcheck" empty < /dev/null
expect "a folder without sources" 2 "" "nestcheck: empty: no C or C++ source in the folder
"

# An unreadable subfolder, seen by an unprivileged user: said, the walk
# goes on, status 2.
mkdir -p locked/in open && printf '{\n' > locked/in/l.c && printf '{\n' > open/o.c && chmod 000 locked/in
mkdir both && mv locked open both/
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null && id nobody > /dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    "${as_user[@]}" "$nestcheck" both > out 2> err < /dev/null
    status=$?
    check "an unreadable subfolder gives status 2" test $status = 2
    check "an unreadable subfolder is said" test "$(cat err)" = "nestcheck: both/locked/in: folder cannot be read"
    check "the walk goes on past it" test "$(cat out)" = "both/open/o.c:1:1: error: '{' is never closed"
else
    check "the unreadable-folder case has an unprivileged user (setpriv, nobody)" false
fi
chmod 755 both/locked/in

# nestlist and balance take no folder.
for tool in nestlist balance; do
    run "${!tool}" tree < /dev/null
    expect "$tool: a folder is no file" 1 "" "$tool: tree: not a regular file
"
done

finish
