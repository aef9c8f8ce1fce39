#!/usr/bin/env bash
# The front end as a user meets it, on both programs, byte for byte on
# standard output and standard error, with the exit status: the usage,
# --help and --version, names that yield no file, standard input, names
# taken literally, what is opened checked, permissions, and memory running
# out.
# Usage: front_end_test.sh NESTLIST BALANCE VERSION [sanitized]
# ("sanitized": the programs carry a sanitizer, which cannot run under a
# memory limit)
set -u
nestlist=$(realpath "$1")
balance=$(realpath "$2")
version=$3
sanitized=${4:-}
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # an unprivileged user must reach the permission case below
cd "$work" || exit 1


nestlist_usage='usage: nestlist [PATTERN...]
List C source with the brace, parenthesis and bracket depths of each line.
Patterns take * and ?; no PATTERN, or -, reads standard input. See man nestlist.
  --jobs=N, -j N        use N threads (default: one for each processor)
'
balance_usage='usage: balance [PATTERN...]
Say how many braces, parentheses and brackets each C source file lacks.
Patterns take * and ?; no PATTERN, or -, reads standard input. See man balance.
  --jobs=N, -j N        use N threads (default: one for each processor)
'

printf '{\r\n' > open.c
printf '}\n' > close.c

for tool in "$nestlist" "$balance"; do
    name=$(basename "$tool")
    if [ "$name" = nestlist ]; then usage=$nestlist_usage; else usage=$balance_usage; fi

    # No arguments at a terminal: the usage on standard error, nothing read.
    script -qec "$tool > out 2> err; echo \$? > status" /dev/null < /dev/null > /dev/null
    expect "$name at a terminal with no arguments" 2 "" "$usage"

    # --help and --version: standard output, status 0, no file read.
    run "$tool" open.c --help < /dev/null
    expect "$name --help" 0 "$usage" ""
    run "$tool" --version open.c < /dev/null
    expect "$name --version" 0 "$name (nesttools) $version
" ""
    # Any other dash is an unknown option; a file named like an option is
    # reached after "--" or as "./--help", and --help is answered even then.
    run "$tool" --helpx open.c < /dev/null
    expect "$name: other options are unknown" 2 "" "$name: unknown option '--helpx'
Try '$name --help' for more information.
"
    printf '(' > --help
    run "$tool" --help < /dev/null
    expect "$name: --help answered while a file has its name" 0 "$usage" ""
    run "$tool" -- --help < /dev/null
    rm -- --help
    if [ "$name" = nestlist ]; then
        want=$'###  --help: Listing folows.  ###\n\n   1 :       (  1        |(\n\f'
    else
        want="       --help: Missing 1 ')'.  
"
    fi
    expect "$name: a file named --help is read after --" 0 "$want" ""

    # Names that yield no file: one line each on standard error, and the run
    # goes on.
    mkdir -p dir.c
    run "$tool" nosuch.c 'src/*.c' '*.h' dir.c /dev/null close.c '' < /dev/null
    if [ "$name" = nestlist ]; then
        want=$'###  close.c: Listing folows.  ###\n\n   1 : { -1              |}\n\f'
    else
        want="      close.c: Missing 1 '{'.  
"
    fi
    expect "$name: names that yield no file" 1 "$want" "$name: nosuch.c: no such file
$name: src/*.c: no matching file
$name: *.h: no matching file
$name: dir.c: not a regular file
$name: /dev/null: not a regular file
$name: : no such file
"

    # Standard input, with no arguments or as "-", read as DOS text.
    if [ "$name" = nestlist ]; then
        want=$'###  -: Listing folows.  ###\n\n   1 : {  1              |{\n\f'
        want2=$'###  close.c: Listing folows.  ###\n\n   1 : { -1              |}\n\f'"$want"
    else
        want="            -: Missing 1 '}'.  
"
        want2="      close.c: Missing 1 '{'.  
$want"
    fi
    run "$tool" < open.c
    expect "$name reads standard input with no arguments" 0 "$want" ""
    printf '{\r\n\032}' | run "$tool" close.c -
    expect "$name reads standard input for -" 0 "$want2" ""
    # A read error on standard input is said like any other.
    run "$tool" - < /proc/self/mem
    if [ "$name" = nestlist ]; then
        want=$'###  -: Listing folows.  ###\n\n###  Read error.  ###\n\f'
    else
        want=$'            -: Read error\n'
    fi
    expect "$name: read error on standard input" 1 "$want" ""
done

# A name that exists is never expanded again: the shell's list and find's
# give each file once, as the quoted pattern does.
mkdir lit && cd lit || exit 1
printf '{' > 'a*b.c'
printf '(' > ab.c
printf '[' > axb.c
cat > ../want <<'EOF'
        a*b.c: Missing 1 '}'.  
         ab.c: Missing 1 ')'.  
        axb.c: Missing 1 ']'.  
EOF
"$balance" *.c > ../got
check "shell-expanded names with a star are taken literally" cmp -s ../got ../want
"$balance" '*.c' > ../got
check "the quoted pattern gives the same" cmp -s ../got ../want
find . -name '*.c' -exec "$balance" {} + > ../got
check "find -exec gives each file once" test "$(wc -l < ../got)" = 3
"$nestlist" 'a*b.c' > ../got
check "nestlist takes an existing name with a star literally" test "$(grep -c -a Listing ../got)" = 1
cd .. || exit 1

# Permissions alike on both paths: a folder with read but no search
# permission, seen by an unprivileged user.
mkdir nox && printf '{' > nox/a.c && chmod 744 nox
as_user=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv > /dev/null && id nobody > /dev/null 2>&1; then
        as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    fi
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    for tool in "$nestlist" "$balance"; do
        name=$(basename "$tool")
        "${as_user[@]}" "$tool" 'nox/*' > glob.out 2> glob.err < /dev/null
        "${as_user[@]}" "$tool" nox/a.c > plain.out 2> plain.err < /dev/null
        check "$name: unsearchable folder, pattern and plain name alike" cmp -s glob.out plain.out
        check "$name: unsearchable folder reported Can't open" grep -q "nox/a.c: Can't open" plain.out
        check "$name: unsearchable folder, nothing on standard error" test ! -s glob.err -a ! -s plain.err
    done
else
    echo "SKIP: the permission case needs an unprivileged user; setpriv or the user nobody is missing"
fi
chmod 755 nox

# Memory running out on a line of 200 MB: the listing before it stands, the
# file's listing ends with a note and its form feed, the run goes on.
if [ -z "$sanitized" ]; then
    printf 'int x;\n' > small.c
    head -c 200000000 /dev/zero | tr '\0' x > huge.c
    (ulimit -v 150000 && "$nestlist" small.c huge.c small.c > out 2> err < /dev/null; echo $? > status)
    # Alone, the file is listed in slices on several threads: the same.
    for j in 1 8; do
        (ulimit -v 150000 && "$nestlist" -j "$j" huge.c > "alone.$j" 2>&1 < /dev/null; echo $? >> "alone.$j")
    done
    rm -f huge.c
    check "nestlist out of memory in slices, as in one pass" cmp -s alone.1 alone.8
    check "nestlist out of memory in slices: the note" grep -q 'Out of memory' alone.8
    row='   1 :                   |int x;'
    expect "nestlist out of memory" 1 "###  small.c: Listing folows.  ###

$row
"$'\f'"###  huge.c: Listing folows.  ###

###  Out of memory.  ###
"$'\f'"###  small.c: Listing folows.  ###

$row
"$'\f' ""
fi

finish
