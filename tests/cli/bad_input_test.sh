#!/usr/bin/env bash
# Bad input thrown at the built programs, each case with the output it must
# give: binary bytes, huge lines and counts, a 5 GiB sparse file, odd names,
# and files that are no ordinary files.
# Usage: bad_input_test.sh NESTLIST BALANCE TESTGEN [sanitized]
# ("sanitized": the programs carry a sanitizer, so memory is not measured)
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
testgen=$(realpath "$3")
sanitized=${4:-}
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"
same() { cmp -s "$1" "$2"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
header() { printf '###  %s: Listing folows.  ###\n\n' "$1"; }
blank='                  |'

# NUL bytes are characters like any other, and code.
printf 'a\0{\0\n' > nul.c
{ header nul.c; printf '   1 : {  1              |a\0{\0\n\f'; } > want
"$nestlist" nul.c > got
check "NUL bytes listed" same got want
"$balance" nul.c > got
check "NUL bytes counted" test "$(cat got)" = "        nul.c: Missing 1 '}'.  "

# Every byte value: 13 (CR) is dropped, 26 (Ctrl-Z) ends the text.
for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done > bytes.c
{
    header bytes.c
    printf '   1 : %s' "$blank"; head -c 10 bytes.c; printf '\n'
    printf '   2 : %s' "$blank"; head -c 26 bytes.c | tail -c 15 | tr -d '\r'; printf '\n\f'
} > want
"$nestlist" bytes.c > got
check "every byte value, up to Ctrl-Z" same got want
# From 27 on: a double quote opens a string that never closes, so no
# bracket behind it counts.
tail -c 229 bytes.c > high.c
{ header high.c; printf '   1 : %s' "$blank"; cat high.c; printf '\n\f'; } > want
"$nestlist" high.c > got
check "bytes 27 to 255 in one row" same got want
"$balance" high.c > got
check "bytes 27 to 255 balanced" test "$(cat got)" = "       high.c: "

# Random bytes: no failure, one row per line, one report line.
"$testgen" random 1 3000000 > random.c
"$nestlist" random.c > got 2> err
status=$?
check "random bytes: status 0, nothing on standard error" test $status -eq 0 -a ! -s err
rows=$(grep -a -c -E '^ *[0-9]+ : ' got)
check "random bytes: one row per line" test "$rows" -ge "$("$testgen" lines random.c)"
check "random bytes: ends in a form feed" test "$(tail -c 1 got | od -An -c | tr -d ' ')" = '\f'
"$balance" random.c > got 2> err
check "random bytes: one report line" test $? -eq 0 -a ! -s err -a "$(wc -l < got)" = 1

# A 64 MiB line is listed whole.
{ printf '{'; head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' x; printf '\n'; } > long.c
{ header long.c; printf '   1 : {  1              |'; head -c $((64 * 1024 * 1024 + 1)) long.c; printf '\n\f'; } > want
"$nestlist" long.c > got
check "64 MiB line listed whole" same got want
rm -f long.c want got

# 100,000 lines are numbered past 16 bits.
yes 'x' | head -n 100000 > lines.c
{ header lines.c; awk '{ printf "%4d :                   |%s\n", NR, $0 }' lines.c; printf '\f'; } > want
"$nestlist" lines.c > got
check "100000 lines numbered" same got want

# 40,000 unmatched brackets are counted past 16 bits.
head -c 40000 /dev/zero | tr '\0' '(' > parens.c
"$balance" parens.c > got
check "40000 parentheses counted" test "$(cat got)" = "     parens.c: Missing 40000 ')'.  "
{ header parens.c; printf '   1 :       ( 40000        |'; cat parens.c; printf '\n\f'; } > want
"$nestlist" parens.c > got
check "40000 parentheses deep" same got want

# A 5 GiB sparse file: 64-bit offsets, and memory that stays flat.
truncate -s 5G sparse.c
printf '{' | dd of=sparse.c bs=1 seek=$((5 * 1024 * 1024 * 1024 - 1)) conv=notrunc status=none
if [ -x /usr/bin/time ] && [ -z "$sanitized" ]; then
    /usr/bin/time -f %M -o mem "$balance" -j 1 sparse.c > got
    check "5 GiB sparse file in under 4 MiB" test "$(cat mem)" -le 4096
    # In slices on 8 threads: 1 MiB more for each.
    /usr/bin/time -f %M -o mem "$balance" -j 8 sparse.c > got8
    check "5 GiB sparse file on 8 threads in under 12 MiB" test "$(cat mem)" -le $((4096 + 8 * 1024))
else
    "$balance" -j 1 sparse.c > got
    "$balance" -j 8 sparse.c > got8
fi
check "5 GiB sparse file counted to its last byte" test "$(cat got)" = "     sparse.c: Missing 1 '}'.  "
check "5 GiB sparse file counted to its last byte on 8 threads" cmp -s got got8
rm -f sparse.c

# Outputs larger than the window keeps, on several threads: what waits to
# be written stays within about 1 MiB a job (and the threads' own room),
# whatever the files' sizes.
for i in $(seq 1 20000); do printf 'x[%d] = f(y, { %d });\n' "$i" "$i"; done > wide.c
for i in $(seq 1 32); do cp wide.c "wide$i.c"; done
if [ -x /usr/bin/time ] && [ -z "$sanitized" ]; then
    /usr/bin/time -f %M -o mem1 "$nestlist" -j 1 wide*.c > got1
    # A reader that lets the writer wait while the workers run ahead.
    /usr/bin/time -f %M -o mem8 "$nestlist" -j 8 wide*.c | (sleep 0.5 && cat > got8)
    check "32 listings of 1 MB on 8 threads: the same bytes" cmp -s got1 got8
    check "32 listings of 1 MB on 8 threads: about 1 MiB a job" test "$(cat mem8)" -le $(($(cat mem1) + 10240))
fi
rm -f wide*.c got1 got8

# One large file listed in slices whose rows are many times its size (empty
# lines), to a reader that lets the writer wait: the same bytes, and what
# waits stays within about 1 MiB a job.
head -c 10000000 /dev/zero | tr '\0' '\n' > empty.c
if [ -x /usr/bin/time ] && [ -z "$sanitized" ]; then
    /usr/bin/time -f %M -o mem1 "$nestlist" -j 1 empty.c | cksum > sum1
    /usr/bin/time -f %M -o mem8 "$nestlist" -j 8 empty.c | (sleep 0.5 && cksum > sum8)
    check "a large file of empty lines on 8 threads: the same bytes" cmp -s sum1 sum8
    check "a large file of empty lines on 8 threads: about 1 MiB a job" test "$(cat mem8)" -le $(($(cat mem1) + 8192))
fi
rm -f empty.c sum1 sum8

# Names with a blank, a line feed, or bytes that are not UTF-8, shown as they are.
mkdir names && cd names || exit 1
for name in 'a b.c' $'l\nf.c' $'\xff\xfe.c'; do printf '{' > "$name"; done
printf "%13s: Missing 1 '}'.  \n" 'a b.c' $'l\nf.c' $'\xff\xfe.c' > ../want
"$balance" '*.c' > ../got
check "odd names, own wildcard" same ../got ../want
"$balance" *.c > ../got
check "odd names, shell's list" same ../got ../want
"$nestlist" $'l\nf.c' > ../got
{ header $'l\nf.c'; printf '   1 : {  1              |{\n\f'; } > ../want
check "name with a line feed in the header" same ../got ../want
cd .. || exit 1

# No ordinary file and no pipe: named outright or matched, passed over,
# never waited on; a FIFO is passed over when a pattern finds it.
mkdir special && cd special || exit 1
mkfifo fifo.c && mkdir dir.c && ln -s nowhere dangling.c && "$testgen" socket sock.c
printf '(' > real.c
for tool in "$nestlist" "$balance"; do
    name=$(basename "$tool")
    timeout 20 "$tool" dir.c dangling.c sock.c '*.c' /dev/null /dev/zero > ../got 2> ../err
    status=$?
    check "$name: special files passed over, no hang" test $status -eq 1
    printf "$name: %s\\n" 'dir.c: not a regular file' 'dangling.c: no such file' \
        'sock.c: not a regular file' '/dev/null: not a regular file' '/dev/zero: not a regular file' > ../want
    check "$name: each special file said once on standard error" same ../err ../want
    check "$name: only the ordinary file handled" test "$(grep -a -c real.c ../got)" = 1 -a "$(grep -a -c -v real.c ../got | tr -d '\n')" -le 3
done
cd .. || exit 1

finish
