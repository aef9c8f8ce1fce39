#!/usr/bin/env bash
# nestcheck as a build or an editor runs it: the diagnostics byte for byte,
# standard error, and the exit status (0 all pair, 1 a diagnostic, 2 a file
# that could not be found, opened or read, or a failed write).
# Usage: nestcheck_test.sh NESTCHECK SOURCE_DIR VERSION TESTGEN
set -u
nestcheck=$(realpath "$1")
src=$(realpath "$2")
version=$3
testgen=$(realpath "$4")
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$src"/examples/*.c .

# nc ARGS...: one run of nestcheck, kept by run.
nc() {
    run "$nestcheck" "$@"
}

nc balanced.c unbalanced.c < /dev/null
check "the shipped example, byte for byte" cmp -s out "$src/tests/cli/expected/examples.nestcheck"
check "a diagnostic gives status 1" test "$(cat status)" = 1 -a ! -s err

nc balanced.c < /dev/null
expect "a file that pairs" 0 "" ""

nc '*.c' < /dev/null
check "a pattern finds both" cmp -s out "$src/tests/cli/expected/examples.nestcheck"

nc nosuch.c balanced.c < /dev/null
expect "a name that yields no file" 2 "" "nestcheck: nosuch.c: no such file
"
nc unbalanced.c /proc/self/mem < /dev/null
check "a read error gives status 2 over a diagnostic" test "$(cat status)" = 2
check "a read error is said" test "$(cat err)" = "nestcheck: /proc/self/mem: read error"

printf 'int main(void)\r\n{\r\n    return (0;\r\n}\r\n' | nc
expect "standard input, named -" 1 "-:3:12: error: '(' is never closed
-:4:1: note: '}' here closes the '{' at 2:1
" ""
printf 'x]\n' > ./-
nc ./- < /dev/null
expect "a file named -, as ./-" 1 "./-:1:2: error: ']' has no matching '['
" ""
printf '(\n' | nc -
expect "- is standard input even where a file has that name" 1 "-:1:1: error: '(' is never closed
" ""
rm ./-

nc --version < /dev/null
expect "--version" 0 "nestcheck (nesttools) $version
" ""
nc --help < /dev/null
check "--help on standard output" grep -q '^usage: nestcheck \[PATTERN...\]$' out
check "--help gives status 0" test "$(cat status)" = 0 -a ! -s err

"$nestcheck" unbalanced.c > /dev/full 2> err
check "a failed write gives status 2" test $? = 2
check "a failed write is said" test "$(cat err)" = "nestcheck: write error: No space left on device"

# Carriage returns change nothing: the same status and the same bytes after
# the file name by name, through standard input (a file and a pipe), and
# for the text with them removed.
differ=0
for seed in $(seq 1 150); do
    "$testgen" crtext "$seed" > t.c
    tr -d '\r' < t.c > u.c
    want=$("$nestcheck" u.c 2>&1; echo "status $?")
    want=$(printf '%s\n' "$want" | sed 's/^u\.c:/:/')
    for how in name file pipe; do
        case $how in
        name) got=$("$nestcheck" t.c 2>&1; echo "status $?") ;;
        file) got=$("$nestcheck" < t.c 2>&1; echo "status $?") ;;
        pipe) got=$(cat t.c | "$nestcheck" 2>&1; echo "status $?") ;;
        esac
        got=$(printf '%s\n' "$got" | sed 's/^t\.c:/:/; s/^-:/:/')
        if [ "$got" != "$want" ]; then
            differ=$((differ + 1))
            [ "$differ" -le 3 ] && echo "differs ($how, seed $seed): $got" && echo "  from: $want"
        fi
    done
done
check "carriage returns change no diagnostic, by name or through standard input" test "$differ" = 0

# Gating a build on it, as the manual page shows.
if "$nestcheck" balanced.c; then gate=passed; else gate=failed; fi
check "a build passes on files that pair" test "$gate" = passed
if "$nestcheck" unbalanced.c > /dev/null; then gate=passed; else gate=failed; fi
check "a build stops on a fault" test "$gate" = failed

finish
