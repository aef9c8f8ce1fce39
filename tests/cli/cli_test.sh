#!/usr/bin/env bash
# Runs the built programs as a user would and checks their bytes, exit
# status and standard error.
# Usage: cli_test.sh NESTLIST BALANCE SOURCE_DIR
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
src=$(realpath "$3")
expected=$src/tests/cli/expected
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The shipped examples, byte for byte.
cp "$src"/examples/*.c .
"$nestlist" unbalanced.c > out
check "nestlist lists the example" cmp -s out "$expected/unbalanced.nestlist"
"$balance" '*.c' > out
check "balance reports the examples" cmp -s out "$expected/examples.balance"

# The program's own wildcards give what the shell's expansion gives.
mkdir tree && cp "$src"/examples/*.c tree/ && printf '{\n' > tree/.hidden.c && printf ')' > 'tree/b c.c'
mkdir tree/dir.c && ln -s nowhere tree/dangling.c
for tool in "$nestlist" "$balance"; do
    name=$(basename "$tool")
    (cd tree && "$tool" *.c > ../shell 2>/dev/null)
    (cd tree && "$tool" '*.c' > ../own)
    check "$name: own wildcard equals the shell's" cmp -s shell own
    "$tool" 'tree/*.c' > own
    check "$name: names keep their directory" grep -q 'tree/b c.c' own
    check "$name: dot files are not matched" test "$(grep -c hidden own)" = 0
    # A directory and a dangling link named outright, and a name that is
    # nothing: passed over, each said on standard error, status 1.
    timeout 10 "$tool" tree/dir.c tree/dangling.c nothing-here tree/balanced.c > out 2> err
    check "$name: special files are passed over" test $? -eq 1 -a "$(grep -c balanced.c out)" = 1 -a "$(grep -c -e dir.c -e dangling out)" = 0
    printf '%s: %s\n' "$name" "tree/dir.c: not a regular file" "$name" "tree/dangling.c: no such file" \
        "$name" "nothing-here: no such file" > want
    check "$name: special files are said on standard error" cmp -s err want
done

# A FIFO: found by a pattern, passed over without a wait; named outright,
# read as cat reads it, waiting for its writer.
mkfifo tree/fifo.c
for tool in "$nestlist" "$balance"; do
    name=$(basename "$tool")
    (cd tree && timeout 10 "$tool" '*.c' > ../got 2> ../err)
    check "$name: a pattern passes a FIFO over" test $? -eq 0 -a "$(grep -c fifo got)" = 0 -a ! -s err
    (sleep 0.3; printf '{\n' > tree/fifo.c) &
    timeout 10 "$tool" tree/fifo.c > got 2> err
    check "$name: a FIFO named outright is read" test $? -eq 0 -a "$(grep -c 'tree/fifo.c' got)" = 1 -a ! -s err
    wait
    timeout 10 "$tool" <(printf '(\n') > got 2> err
    check "$name: a pipe named outright is read" test $? -eq 0 -a "$(grep -c '/dev/fd/' got)" = 1 -a ! -s err
done

# A failed write is a failure: one line on standard error, status 1.
for tool in "$nestlist" "$balance"; do
    name=$(basename "$tool")
    "$tool" unbalanced.c > /dev/full 2> err
    status=$?
    check "$name: full disk gives status 1" test $status -eq 1
    check "$name: full disk is said once" test "$(cat err)" = "$name: write error: No space left on device"
    "$tool" unbalanced.c >&- 2> err
    status=$?
    check "$name: closed standard output gives status 1" test $status -eq 1
    check "$name: closed standard output is said" grep -q "^$name: write error: " err
    # A reader that stops early ends the run quietly.
    for i in $(seq 200); do cp unbalanced.c "many$i.c"; done
    "$tool" 'many*.c' 2> err | head -n 1 > /dev/null
    check "$name: a closed pipe is quiet" test ! -s err
    # The same with SIGPIPE ignored, as some parents leave it: still quiet,
    # and no failure.
    (trap '' PIPE; "$tool" 'many*.c' 2> err; echo $? > status) | head -n 1 > /dev/null
    check "$name: a closed pipe with SIGPIPE ignored is quiet" test ! -s err -a "$(cat status)" = 0
done

finish
