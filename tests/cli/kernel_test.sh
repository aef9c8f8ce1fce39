#!/usr/bin/env bash
# NEST_KERNEL: every tool gives the same bytes with each kernel this
# processor runs; an unknown kernel, or one it lacks, is said and nothing is
# read.
# Usage: kernel_test.sh NESTLIST BALANCE NESTCHECK SOURCE_DIR
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
nestcheck=$(realpath "$3")
src=$(realpath "$4")
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$src"/examples/*.c .
# A text with every lexical form, CR LF ends and a line past a chunk.
cat "$src"/tests/common/scan/scanner_test.cpp > mixed.c
sed 's/$/\r/' "$src"/examples/unbalanced.c > crlf.c
head -c 300 /dev/zero | tr '\0' '{' >> mixed.c

kernels=(portable)
case $(uname -m) in
x86_64)
    kernels+=(sse2)
    grep -qw avx2 /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo && kernels+=(avx2)
    lacking=neon
    ;;
aarch64)
    kernels+=(neon)
    lacking=avx2
    ;;
*) lacking=sse2 ;;
esac

for tool in nestlist balance nestcheck; do
    prog=${!tool}
    "$prog" ./*.c > want.out 2> want.err < /dev/null
    echo $? > want.status
    for k in "${kernels[@]}"; do
        NEST_KERNEL=$k run "$prog" ./*.c < /dev/null
        check "$tool with NEST_KERNEL=$k: standard output" cmp -s out want.out
        check "$tool with NEST_KERNEL=$k: standard error" cmp -s err want.err
        check "$tool with NEST_KERNEL=$k: status" cmp -s status want.status
    done
    NEST_KERNEL=bogus run "$prog" ./*.c < /dev/null
    expect "$tool with an unknown kernel" 2 "" "$tool: NEST_KERNEL: unknown kernel 'bogus'
"
    NEST_KERNEL=$lacking run "$prog" ./*.c < /dev/null
    expect "$tool with a kernel it lacks" 2 "" "$tool: NEST_KERNEL: kernel '$lacking' does not run on this processor or build
"
done

finish
