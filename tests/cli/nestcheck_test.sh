#!/usr/bin/env bash
# nestcheck as a build or an editor runs it: the diagnostics byte for byte,
# standard error, and the exit status (0 all pair, 1 a diagnostic, 2 a file
# that could not be found, opened or read, or a failed write).
# Usage: nestcheck_test.sh NESTCHECK SOURCE_DIR VERSION TESTGEN [sanitized]
# ("sanitized": the program carries a sanitizer, which cannot run under a
# memory limit)
set -u
nestcheck=$(realpath "$1")
src=$(realpath "$2")
version=$3
testgen=$(realpath "$4")
sanitized=${5:-}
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

# A pipe named outright is read once, by the reading that says where.
nc <(printf 'int f(void)\n{\n    return (0;\n}\n')
check "a pipe named outright" bash -c 'test "$(cat status)" = 1 && grep -q "^/dev/fd/[0-9]*:3:12: error: '"'('"' is never closed$" out'

# Standard input by the name an editor gives it.
printf '{\n' | nc --stdin-name=buffer.c
expect "--stdin-name=NAME" 1 "buffer.c:1:1: error: '{' is never closed
" ""
printf '{\n' | nc --stdin-name buffer.c
expect "--stdin-name NAME" 1 "buffer.c:1:1: error: '{' is never closed
" ""

# Line markers: the original file and line are named, the layout still
# judged on the stream's own lines; a position in another file says so.
printf 'int f(void)\n{\n    if (x) {\n# 20 "other.c"\n}\n' > marked.c
nc marked.c < /dev/null
expect "a marker moves the note to its file" 1 "marked.c:3:12: error: '{' is never closed
other.c:20:1: note: '}' here closes the '{' at marked.c:2:1
" ""
printf '#line 100 "dir\\\\x\\"y\\101.c"\n{\n#line 7\n(\n' > escaped.c
nc escaped.c < /dev/null
expect "#line with escapes, and #line N keeping its file" 1 'dir\x"yA.c:100:1: error: '"'{'"' is never closed
dir\x"yA.c:7:1: error: '"'('"' is never closed
' ""
if command -v cc > /dev/null; then
    mkdir pre && printf 'int f(int a)\n{\n    if (a) {\n        a++;\n    return a;\n}\n' > pre/h.h
    printf '#include "h.h"\n\nint g(void)\n{\n    return (1;\n}\n' > pre/f.c
    (cd pre && cc -E f.c) | nc
    expect "cc -E output names the original lines" 1 "h.h:3:12: error: '{' is never closed
h.h:6:1: note: '}' here closes the '{' at 2:1
f.c:5:12: error: '(' is never closed
f.c:6:1: note: '}' here closes the '{' at 4:1
" ""
else
    check "cc is here for the line-marker test" false
fi

# SARIF: one log for the run, valid by the validator Microsoft publishes;
# columns in code points; trouble as notifications.
printf 'int f(void)\n{\n    s = "\303\251\303\251"; (\n}\n' > $'caf\303\251 1.c'
nc --format=sarif unbalanced.c $'caf\303\251 1.c' balanced.c nosuch.c < /dev/null
check "sarif: status as for the text form" test "$(cat status)" = 2
check "sarif: trouble still said on standard error" test "$(cat err)" = "nestcheck: nosuch.c: no such file"
cp out run.sarif
check "sarif: the rule of each result" test "$(grep -o '"ruleId":"unclosed-opener"' run.sarif | wc -l)" = 2
check "sarif: a column in code points" grep -q '"uri":"caf%C3%A9%201.c"},"region":{"startLine":3,"startColumn":15}' run.sarif
check "sarif: a failed run" grep -q '"executionSuccessful":false,"toolExecutionNotifications":\[{"level":"error","message":{"text":"nosuch.c: no such file"}}\]' run.sarif
nc --format=sarif balanced.c < /dev/null
check "sarif: a clean run" test "$(cat status)" = 0 -a ! -s err
check "sarif: a clean run's log" grep -q '"executionSuccessful":true,"toolExecutionNotifications":\[\]}\],"results":\[\]' out
cp out clean.sarif
# A search over the ways of compiling cut short at its bound: a warning,
# in the log a notification at the #if it stopped at.
for i in $(seq 1000); do printf '#ifdef A_%d\nnamespace n_%d {\n#else\n#endif\n' "$i" "$i"; done > cut.c
for i in $(seq 1000); do printf '#if defined(A_%d) && !defined(B)\n}\n#else\n#endif\n' "$i"; done >> cut.c
nc --format=sarif cut.c < /dev/null
cp out cut.sarif
check "sarif: a search cut short, status 1" test "$(cat status)" = 1
check "sarif: a search cut short, a warning" grep -q '"toolExecutionNotifications":\[{"level":"warning","message":{"text":"not every way' cut.sarif
validator=${SARIF_MULTITOOL:-/opt/nesttools-sarif/node_modules/.bin/sarif-multitool}
if [ -x "$validator" ]; then
    for log in run.sarif clean.sarif cut.sarif; do
        rm -f checked.sarif
        "$validator" validate "$log" -o checked.sarif > validator.out 2>&1
        check "sarif: $log is valid SARIF 2.1.0" test -s checked.sarif -a "$(grep -c '"level": "error"' checked.sarif)" = 0
    done
else
    check "the SARIF validator is installed (scripts/install-deps test)" false
fi
nc --format=xml balanced.c < /dev/null
expect "a bad format" 2 "" "nestcheck: bad value 'xml' for option '--format'
Try 'nestcheck --help' for more information.
"

# Memory running out on a text of 4 million brackets that do not pair:
# said, status 2, and the run goes on with the next file.
if [ -z "$sanitized" ]; then
    head -c 4000000 /dev/zero | tr '\0' '(' > huge.c
    (ulimit -v 60000 && "$nestcheck" huge.c unbalanced.c > out 2> err < /dev/null; echo $? > status)
    rm -f huge.c
    expect "out of memory" 2 "$(cat "$src/tests/cli/expected/examples.nestcheck" | grep '^unbalanced')
" "nestcheck: huge.c: out of memory
"
fi

# Gating a build on it, as the manual page shows.
if "$nestcheck" balanced.c; then gate=passed; else gate=failed; fi
check "a build passes on files that pair" test "$gate" = passed
if "$nestcheck" unbalanced.c > /dev/null; then gate=passed; else gate=failed; fi
check "a build stops on a fault" test "$gate" = failed

finish
