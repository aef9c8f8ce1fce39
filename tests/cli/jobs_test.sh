#!/usr/bin/env bash
# -j N: the same bytes on standard output and standard error, in the same
# order, and the same status, whatever the number of threads: over a table
# of argument lists (missing names, patterns, a folder, standard input
# twice, a pipe, unreadable files, files whose output passes the window's
# bound), with writes that fail at the start or midway, and a reader gone
# before the first write. And the option's forms and bad values.
# Usage: jobs_test.sh NESTLIST BALANCE NESTCHECK TESTGEN
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
nestcheck=$(realpath "$3")
testgen=$(realpath "$4")
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1

printf 'int f(int a) {\n    if (a) {\n        a++;\n}\n' > a.c
printf 'int g(void) { return (1 + 2; }\n' > b.c
printf 'int h[] = { 1, 2, 3 };\n' > c.c
printf 'puts("{");\n' > d.h
# Files whose listings pass 1 MiB each: more of them than the window keeps.
for i in $(seq 1 20000); do printf 'x[%d] = f(y, { %d });\n' "$i" "$i"; done > big.c
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do cp big.c "big$i.c"; done
printf '{\n' >> big7.c
# One file past the size that is read in slices, in DOS text, a comment
# and a string over its lines, and a Ctrl-Z before its end.
{
    printf '/* {\r\n'
    for i in $(seq 1 17); do cat big.c; done | sed 's/$/\r/'
    printf ' */ "(\\\r\n" {\r\n'
    cat big.c big.c
    printf '}\x1a{{{\n'
} > large.c
mkdir -p tree/sub tree/empty
cp a.c tree/sub/a.c
cp b.c tree/b.c
cp c.c tree/sub/c.h
printf 'stdin text {\n' > input.txt

as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null && id nobody > /dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    printf '{\n' > locked.c
    chmod 000 locked.c
    locked=locked.c
else
    locked=
fi

# Files whose listings run from below to above what a worker keeps of a
# file's output without an allocation (s7.c's: 258 bytes), one line more
# in each, with a fault in some.
for n in $(seq 1 10); do
    for i in $(seq 1 "$n"); do printf 'f(%d);\n' "$i"; done > "s$n.c"
done
printf '{\n' >> s6.c
printf '(\n' >> s8.c

# A tree of more folders than the walk lists ahead, with, where a user
# can be kept out, an unreadable folder and an unreadable file in the
# middle.
for i in $(seq 100 399); do
    mkdir -p "forest/d$i/s"
    printf '{\n' > "forest/d$i/f.c"
done
for i in $(seq 100 10 399); do printf 'int s[] = {1};\n' > "forest/d$i/s/g.h"; done
if [ -n "$locked" ]; then
    mkdir forest/d250/shut
    printf '{\n' > forest/d250/shut/x.c
    chmod 000 forest/d250/shut
    printf '{\n' > forest/d260/locked.c
    chmod 000 forest/d260/locked.c
fi

# same WHAT TOOL ARGS...: the tool at -j 1 and at several other counts
# gives the same standard output, standard error, both together in their
# order, and status; standard input is input.txt.
same() {
    local what=$1 tool=$2
    shift 2
    local j
    "${as_user[@]}" "$tool" -j 1 "$@" > one.out 2> one.err < input.txt
    echo $? > one.status
    "${as_user[@]}" "$tool" -j 1 "$@" > one.both 2>&1 < input.txt
    for j in 2 8 default; do
        local opt=(-j "$j")
        [ "$j" = default ] && opt=()
        "${as_user[@]}" "$tool" "${opt[@]}" "$@" > many.out 2> many.err < input.txt
        echo $? > many.status
        "${as_user[@]}" "$tool" "${opt[@]}" "$@" > many.both 2>&1 < input.txt
        check "$what, -j $j: standard output" cmp -s one.out many.out
        check "$what, -j $j: standard error" cmp -s one.err many.err
        check "$what, -j $j: both in order" cmp -s one.both many.both
        check "$what, -j $j: status" cmp -s one.status many.status
    done
}

# fails WHAT LIMIT TOOL ARGS...: the same with standard output a file that
# may grow to LIMIT bytes, or a pipe nobody reads (LIMIT "closed"): what
# was written, the messages and the status agree.
fails() {
    local what=$1 limit=$2 tool=$3
    shift 3
    local j wrapper=("$testgen" fsize "$limit")
    [ "$limit" = closed ] && wrapper=("$testgen" closed)
    for j in 1 8; do
        rm -f "out.$j"
        if [ "$limit" = closed ]; then
            "${wrapper[@]}" "$tool" -j "$j" "$@" 2> "err.$j" < input.txt
        else
            "${wrapper[@]}" "$tool" -j "$j" "$@" > "out.$j" 2> "err.$j" < input.txt
        fi
        echo $? > "status.$j"
    done
    [ "$limit" = closed ] || check "$what: what was written" cmp -s out.1 out.8
    check "$what: standard error" cmp -s err.1 err.8
    check "$what: status" cmp -s status.1 status.8
}

mkfifo pipe.c
for tool in "$nestlist" "$balance" "$nestcheck"; do
    name=$(basename "$tool")
    same "$name: files and missing names" "$tool" a.c nosuch.c b.c c.c nosuch.h d.h
    same "$name: patterns" "$tool" '*.c' 'zz*.q' '*.h' '[' 'tree/*/*'
    same "$name: a folder" "$tool" a.c tree b.c tree/empty
    same "$name: a tree of many folders" "$tool" a.c forest b.c tree
    same "$name: outputs about the size a worker keeps at hand" "$tool" s1.c s2.c s3.c s4.c s5.c s6.c s7.c \
        nosuch.c s8.c s9.c s10.c s7.c s6.c
    same "$name: standard input twice" "$tool" a.c - b.c -
    same "$name: outputs past the window" "$tool" big*.c a.c nosuch.c
    same "$name: one large file" "$tool" large.c
    same "$name: a large file among others" "$tool" a.c large.c b.c
    [ -n "$locked" ] && same "$name: an unreadable file" "$tool" a.c "$locked" b.c
    # A pipe named outright is read in its turn, its writer waiting for it
    # already: more than a pipe holds, which a writer left without a reader
    # for a moment would not get through.
    for j in 1 8; do
        { printf 'piped {\n'; head -c 200000 /dev/zero | tr '\0' x; } > pipe.c &
        writer=$!
        sleep 0.3
        timeout 20 "$tool" -j "$j" a.c pipe.c b.c > "pipe.$j" 2>&1 < /dev/null
        echo $? >> "pipe.$j"
        kill "$writer" 2> /dev/null
        wait "$writer" 2> /dev/null
    done
    check "$name: a pipe between files, -j 8 as -j 1" cmp -s pipe.1 pipe.8
    check "$name: a pipe between files was read" grep -q 'pipe\.c' pipe.1

    fails "$name: output that cannot be written at all" 0 "$tool" a.c nosuch.c b.c
    fails "$name: a reader gone before the first write" closed "$tool" a.c nosuch.c b.c
    for limit in 100 131072 200000 1500000; do
        fails "$name: a write that fails after $limit bytes" "$limit" "$tool" a.c big1.c nosuch.c big2.c b.c \
            big3.c 'zz*.q' c.c
    done
    # The large file alone is read in slices: its rows stop where a serial
    # run's do, wherever the write fails.
    for limit in closed 100 131072 200000 5000000 $((131072 * 61 + 7)); do
        fails "$name: a write that fails after $limit bytes of a large file" "$limit" "$tool" large.c
    done
    fails "$name: a write that fails in a large file before another" 3000000 "$tool" large.c b.c
done
same "nestcheck: SARIF with trouble and faults" "$nestcheck" --format=sarif a.c nosuch.c big7.c tree b.c -
fails "nestcheck: a SARIF log that cannot be written" 0 "$nestcheck" --format=sarif a.c nosuch.c b.c

# The option's forms, all taken; bad values refused, with status 2.
"$balance" -j 1 a.c b.c > want.out
want_status=$?
for form in -j4 "-j 4" --jobs=4 "--jobs 4" -j999999999999; do
    # shellcheck disable=SC2086
    run "$balance" $form a.c b.c
    check "balance $form: taken" cmp -s out want.out
    check "balance $form: status" test "$(cat status)" = "$want_status"
done
for form in "-j 0" "-j x" --jobs= "-j -1" "--jobs=2x"; do
    # shellcheck disable=SC2086
    run "$nestlist" $form a.c
    typed=${form%% *}
    typed=${typed%%=*}
    value=${form#"$typed"}
    value=${value# }
    value=${value#=}
    expect "nestlist $form" 2 "" "nestlist: bad value '$value' for option '$typed'
Try 'nestlist --help' for more information.
"
done
run "$nestcheck" a.c -j
expect "nestcheck -j without a value" 2 "" "nestcheck: option '-j' needs a value
Try 'nestcheck --help' for more information.
"

finish
