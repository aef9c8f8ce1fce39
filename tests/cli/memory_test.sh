#!/usr/bin/env bash
# Memory running short, as a container's limit or a hostile allocator makes
# it, on the three programs with many threads: never a signal, and the same
# bytes as with memory to spare, but for the notes of files that do not
# fit.
#   - Under address-space limits from 40 MB to 4 GB: headers and small
#     files come out byte for byte as without a limit; a large file and a
#     long line may be cut short with their note, never otherwise.
#   - With an allocator that fails the N-th allocation, for N over the
#     whole run: the same bytes and status as with none failing (a run that
#     could not start says so); one that fails every allocation from the
#     N-th on cuts files short with their notes and says so in its status.
# Usage: memory_test.sh NESTLIST BALANCE NESTCHECK NESTLIST_FAILING
#        BALANCE_FAILING NESTCHECK_FAILING TESTGEN [sanitized]
# (the failing programs "-" where the build has none)
# ("sanitized": the programs carry a sanitizer, which cannot run under an
# address-space limit; the failing allocator runs under it)
set -u
declare -A program failing
program[nestlist]=$(realpath "$1")
program[balance]=$(realpath "$2")
program[nestcheck]=$(realpath "$3")
# "-": no such build (under ThreadSanitizer)
failing[nestlist]=$4
failing[balance]=$5
failing[nestcheck]=$6
testgen=$(realpath "$7")
sanitized=${8:-}
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# What the three read: up to 300 headers of this machine, small texts that
# do not pair, and, apart, a large text that does not pair (nestcheck reads
# it in full) and a long line (nestlist holds it whole).
mkdir gen
find /usr/include -name '*.h' -type f 2> /dev/null | sort | head -n 300 > headers
for seed in 1 2 3 4 5 6 7 8; do
    "$testgen" crtext "$seed" > "gen/t$seed.c"
done
while IFS= read -r h; do cat "$h"; done < headers | head -c 12000000 > big.c
printf '{\n' >> big.c
{ printf 'int a[] = {'; head -c 30000000 /dev/zero | tr '\0' 1; printf '};\n'; } > long.c
mapfile -t small < <(cat headers; ls gen/*.c)

trouble_status() {
    if [ "$1" = nestcheck ]; then echo 2; else echo 1; fi
}

# run_as OUT TOOL_BINARY ARGS...: standard output, standard error and
# status into OUT.out, OUT.err, OUT.status.
run_as() {
    local out=$1
    shift
    "$@" > "$out.out" 2> "$out.err" < /dev/null
    echo $? > "$out.status"
}

same_run() {
    cmp -s "$1.out" "$2.out" && cmp -s "$1.err" "$2.err" && cmp -s "$1.status" "$2.status"
}

# Differs from the reference only as memory running short allows, with a
# status that says so.
short_run() {
    local tool=$1 ref=$2 got=$3
    local status
    status=$(cat "$got.status")
    [ "$status" -lt 128 ] || return 1
    same_run "$ref" "$got" && return 0
    "$testgen" short "$tool" "$ref.out" "$ref.err" "$got.out" "$got.err" || return 1
    [ "$status" = "$(trouble_status "$tool")" ] || [ "$status" = 2 ]
}

if [ -z "$sanitized" ]; then
    for tool in nestlist balance nestcheck; do
        run_as "$tool.small" "${program[$tool]}" -j 1 "${small[@]}"
        run_as "$tool.all" "${program[$tool]}" -j 1 "${small[@]}" big.c long.c gen/t1.c
        for mb in 40 60 100 200 300 500 1000 2000 4000; do
            limit=$((mb * 1000000))
            # The default threads, more than the processors, and many more.
            for jobs in '' 16 100; do
                run_as got prlimit --as=$limit "${program[$tool]}" ${jobs:+-j $jobs} "${small[@]}"
                check "$tool ${jobs:+-j $jobs }at $mb MB: the files that fit, byte for byte" same_run "$tool.small" got
            done
            run_as got prlimit --as=$limit "${program[$tool]}" -j 16 "${small[@]}" big.c long.c gen/t1.c
            check "$tool -j 16 at $mb MB with a large file and a long line: only notes differ" \
                short_run "$tool" "$tool.all" got
            if [ "$mb" -ge 500 ]; then
                check "$tool -j 16 at $mb MB: everything fits" same_run "$tool.all" got
            fi
            # A large file alone takes every thread, in slices.
            run_as alone.ref "${program[$tool]}" -j 1 big.c
            run_as got prlimit --as=$limit "${program[$tool]}" -j 16 big.c
            check "$tool -j 16 at $mb MB, a large file alone: only notes differ" short_run "$tool" alone.ref got
        done
    done

fi

# A line without end, from a pipe, stops at the bound with the note.
head -c 300000000 /dev/zero | "${program[nestlist]}" > out 2> err
echo $? > status
expect "nestlist of an endless line" 1 "###  -: Listing folows.  ###

###  Out of memory.  ###
"$'\f' ""

# The allocator that fails: the headers and texts (a few), a folder walked
# by nestcheck and a pattern for the others, a name that is not there.
head -n 20 headers > few
mapfile -t few < few
for tool in nestlist balance nestcheck; do
    [ "${failing[$tool]}" != - ] || continue
    failing[$tool]=$(realpath "${failing[$tool]}")
    if [ "$tool" = nestcheck ]; then place=gen; else place='gen/*.c'; fi
    args=(-j 8 "${few[@]}" "$place" missing.c gen/t2.c)
    NEST_COUNT_ALLOCATIONS=count run_as ref "${failing[$tool]}" "${args[@]}"
    count=$(cat count)
    step=$(((count + 99) / 100))
    bad_one=0
    bad_onward=0
    for ((n = 1; n <= count + step; n += step)); do
        NEST_FAIL_ALLOCATION=$n run_as got "${failing[$tool]}" "${args[@]}"
        # One allocation failing is made up for: the same run, or none.
        if ! same_run ref got && ! { [ ! -s got.out ] && [ "$(cat got.status)" = 2 ] &&
            grep -qx "$tool: out of memory: nothing was read" got.err; }; then
            echo "$tool: allocation $n failing: $(diff ref.err got.err | head -n 5)"
            bad_one=$((bad_one + 1))
        fi
        NEST_FAIL_ALLOCATION=$n+ run_as got "${failing[$tool]}" "${args[@]}"
        if ! short_run "$tool" ref got; then
            echo "$tool: allocations from $n on failing: status $(cat got.status)"
            bad_onward=$((bad_onward + 1))
        fi
    done
    check "$tool: any one of $count allocations failing changes nothing" test $bad_one -eq 0
    check "$tool: allocations failing from any on: only notes differ" test $bad_onward -eq 0
done

finish
