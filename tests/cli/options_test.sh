#!/usr/bin/env bash
# Options and exit statuses, the same in all three tools, as one table:
# each row is the arguments, what standard input holds, and for each tool
# the status; standard output and standard error are checked where the
# row says them.
# Usage: options_test.sh NESTLIST BALANCE NESTCHECK VERSION
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
nestcheck=$(realpath "$3")
version=$4
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf 'int f(void)\n{\n    return 0;\n}\n' > ok.c
printf 'int f(void)\n{\n    return (0;\n}\n' > bad.c
mkdir dir.c
printf '(' > ./--help
printf '[' > ./-n

purpose() {
    case $1 in
    nestlist) echo "List C source with the brace, parenthesis and bracket depths of each line." ;;
    balance) echo "Say how many braces, parentheses and brackets each C source file lacks." ;;
    nestcheck) echo "Say which brace, parenthesis or bracket of each C source file lacks its partner." ;;
    esac
}

# row STATUS_NESTLIST STATUS_BALANCE STATUS_NESTCHECK WHAT ARGS...: runs
# each tool with ARGS and standard input from /dev/null; checks the status.
row() {
    local want=("$1" "$2" "$3") what=$4
    shift 4
    local k=0
    for tool in nestlist balance nestcheck; do
        run "${!tool}" "$@" < /dev/null
        check "$tool, $what: status ${want[$k]}" test "$(cat status)" = "${want[$k]}"
        cp out "out.$tool" && cp err "err.$tool"
        k=$((k + 1))
    done
}

# What each tool wrote in the last row, against a text with PROG for its name.
said() {
    local stream=$1 what=$2 text=$3
    for tool in nestlist balance nestcheck; do
        local want=${text//PROG/$tool}
        printf '%s' "$want" > want
        check "$tool, $what: $stream" cmp -s "$stream.$tool" want
    done
}

usage_of() {
    printf 'usage: %s [PATTERN...]\n%s\nPatterns take * and ?; no PATTERN, or -, reads standard input. See man %s.\n' \
        "$1" "$(purpose "$1")" "$1"
}
usage_of_nestlist() { usage_of nestlist; }
usage_of_balance() { usage_of balance; }
usage_of_nestcheck() { usage_of nestcheck; }
export -f usage_of usage_of_nestlist usage_of_balance usage_of_nestcheck purpose

# Help and version, wherever they stand before "--", whatever files exist.
for args in "-h" "--help" "ok.c --help" "nosuch.c -h --bogus"; do
    # shellcheck disable=SC2086
    row 0 0 0 "$args" $args
    check "usage on standard output for $args" bash -c 'head -n 1 out.nestlist | grep -qx "usage: nestlist \[PATTERN...\]"'
    said err "$args" ""
done
row 0 0 0 "--version after a name" ok.c --version
said out "--version" "PROG (nesttools) $version
"
said err "--version" ""

# Wrong options: said, nothing read, status 2.
row 2 2 2 "an unknown long option" ok.c --bogus
said out "an unknown long option" ""
said err "an unknown long option" "PROG: unknown option '--bogus'
Try 'PROG --help' for more information.
"
row 2 2 2 "an unknown short option" -x ok.c
said err "an unknown short option" "PROG: unknown option '-x'
Try 'PROG --help' for more information.
"
row 2 2 2 "a value given to --help" --help=x
said err "a value given to --help" "PROG: unknown option '--help=x'
Try 'PROG --help' for more information.
"

# "--" ends the options; "./-n" reaches a file named like one.
row 0 0 1 "a file named --help after --" -- --help
row 0 0 1 "a file named -n as ./-n" ./-n

# Statuses: 0 all well; nestcheck 1 for a fault; trouble is 1 for nestlist
# and balance, 2 for nestcheck, and outweighs a fault.
row 0 0 0 "a file that pairs" ok.c
row 0 0 1 "a file with a fault" bad.c
row 1 1 2 "a missing file" ok.c nosuch.c
said err "a missing file" "PROG: nosuch.c: no such file
"
row 1 1 2 "a pattern that matches nothing" 'none*.c' ok.c
row 1 1 2 "a folder" dir.c
row 1 1 2 "a file that cannot be read" /proc/self/mem
row 1 1 2 "a fault and a missing file" bad.c nosuch.c
for tool in nestlist balance nestcheck; do
    "${!tool}" ok.c > /dev/full 2> /dev/null < /dev/null
    status=$?
    want=1
    [ $tool = nestcheck ] && want=0 # nothing to write for a file that pairs
    check "$tool: a failed write of nothing" test $status = $want
    "${!tool}" bad.c > /dev/full 2> /dev/null < /dev/null
    status=$?
    want=1
    [ $tool = nestcheck ] && want=2
    check "$tool: a failed write" test $status = $want
    # The answers to --help and --version fail as any write does.
    for answer in --version --help; do
        "${!tool}" $answer > /dev/full 2> err < /dev/null
        status=$?
        check "$tool $answer, its write failed: the status" test $status = $want
        check "$tool $answer, its write failed: said" \
            test "$(cat err)" = "$tool: write error: No space left on device"
    done
done

# "-" is standard input; no name reads it too, but a terminal gets the usage.
for tool in nestlist balance nestcheck; do
    printf '{\n' | "${!tool}" - > out 2> err
    check "$tool: - reads standard input" test $? = "$([ $tool = nestcheck ] && echo 1 || echo 0)" -a -s out
    script -qec "${!tool} > out 2> err; echo \$? > status" /dev/null < /dev/null > /dev/null
    "${!tool}" --help > help
    expect "$tool at a terminal with no arguments" 2 "" "$(cat help)
"
    check "$tool: the usage starts as it always has" bash -c "head -n 3 help | cmp -s - <(usage_of_$tool)"
done

# nestcheck's options with a value: joined or next, and said when missing.
run "$nestcheck" --stdin-name < /dev/null
expect "nestcheck: a value missing" 2 "" "nestcheck: option '--stdin-name' needs a value
Try 'nestcheck --help' for more information.
"
run "$nestcheck" --format=gnu --format sarif ok.c < /dev/null
check "nestcheck: the last --format holds" grep -q '"version":"2.1.0"' out

finish
