# Sourced by the shell tests: check NAME COMMAND... counts a pass when the
# command succeeds and reports a failure when it does not; finish prints the
# tally and fails when anything did. run COMMAND... keeps a command's
# standard output, standard error and status in out, err and status in the
# current folder; expect WHAT STATUS OUT ERR checks that the last run gave
# exactly these.
failures=0
passes=0
check() {
    local name=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        echo "FAIL: $name"
        failures=$((failures + 1))
    fi
}
finish() {
    echo "$passes passed, $failures failed"
    test $failures -eq 0
}
run() {
    "$@" > out 2> err
    echo $? > status
}
expect() {
    printf '%s' "$3" > want.out
    printf '%s' "$4" > want.err
    check "$1: standard output" cmp -s out want.out
    check "$1: standard error" cmp -s err want.err
    check "$1: status" test "$(cat status)" = "$2"
}
