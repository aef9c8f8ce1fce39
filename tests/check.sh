# Sourced by the shell tests: check NAME COMMAND... counts a pass when the
# command succeeds and reports a failure when it does not; finish prints the
# tally and fails when anything did.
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
