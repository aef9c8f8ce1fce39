#!/usr/bin/env bash
# The installed result: `cmake --install` into a scratch prefix puts exactly
# the three programs and their manual pages in place, the installed programs
# work, the pages render without a warning, and the Debian package holds
# the same and says what it is.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -u
build=$(realpath "$1")
src=$(realpath "$2")
version=$3
export LC_ALL=C

# shellcheck source=../check.sh
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0
(cd "$work/prefix" && find . -type f | sort) > "$work/files"
printf '%s\n' ./bin/balance ./bin/nestcheck ./bin/nestlist ./share/doc/nesttools/changelog.gz \
    ./share/doc/nesttools/copyright ./share/man/man1/balance.1.gz ./share/man/man1/nestcheck.1.gz \
    ./share/man/man1/nestlist.1.gz > "$work/want"
check "installs the programs, pages and papers, nothing else" cmp -s "$work/files" "$work/want"
check "the copyright file is the license" \
    bash -c 'grep -q "^License: Expat" "$1" && grep -q "^Copyright: 2026 the nesttools authors" "$1"' _ \
    "$work/prefix/share/doc/nesttools/copyright"
check "the change log names this version" \
    bash -c 'gzip -dc "$1" | head -n 1 | grep -q "^nesttools ($2) "' _ "$work/prefix/share/doc/nesttools/changelog.gz" "$version"

cp "$src"/examples/*.c "$work/"
(cd "$work" && "$work/prefix/bin/nestlist" unbalanced.c > out)
check "installed nestlist lists the example" cmp -s "$work/out" "$src/tests/cli/expected/unbalanced.nestlist"
(cd "$work" && "$work/prefix/bin/balance" '*.c' > out)
check "installed balance reports the examples" cmp -s "$work/out" "$src/tests/cli/expected/examples.balance"

(cd "$work" && "$work/prefix/bin/nestcheck" balanced.c unbalanced.c > out)
check "installed nestcheck points at the fault" cmp -s "$work/out" "$src/tests/cli/expected/examples.nestcheck"

for page in nestlist balance nestcheck; do
    gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | groff -man -ww -z > /dev/null 2> "$work/warnings"
    check "$page(1) renders without a warning" test ! -s "$work/warnings"
    if [ -s "$work/warnings" ]; then cat "$work/warnings"; fi
    text=$(gzip -dc "$work/prefix/share/man/man1/$page.1.gz" | groff -man -Tascii -P-cbou 2> /dev/null)
    check "$page(1) has its sections" bash -c 'for s in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS; do grep -q "^$s" <<< "$1" || exit 1; done' _ "$text"
done

if command -v dpkg-deb > /dev/null && command -v cpack > /dev/null; then
    (cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1)
    check "cpack makes a Debian package" test $? -eq 0
    deb=$(ls "$work"/package/*.deb 2> /dev/null | head -n 1)
    if [ -n "$deb" ]; then
        for field in Package Version Maintainer Depends Description; do
            check "package field $field" test -n "$(dpkg-deb -f "$deb" "$field")"
        done
        check "package version is the project's" test "$(dpkg-deb -f "$deb" Version)" = "$version"
        dpkg-deb -x "$deb" "$work/unpacked"
        (cd "$work/unpacked" && find . -type f | sort) > "$work/files"
        printf '%s\n' ./usr/bin/balance ./usr/bin/nestcheck ./usr/bin/nestlist \
            ./usr/share/doc/nesttools/changelog.gz ./usr/share/doc/nesttools/copyright \
            ./usr/share/man/man1/balance.1.gz ./usr/share/man/man1/nestcheck.1.gz \
            ./usr/share/man/man1/nestlist.1.gz > "$work/want"
        check "package holds the programs, pages and papers" cmp -s "$work/files" "$work/want"
        # Debian's own checker: no error and no warning.
        if command -v lintian > /dev/null; then
            lintian --pedantic "$deb" > "$work/lintian" 2> /dev/null
            check "lintian finds no error or warning" bash -c '! grep -E "^[EW]: " "$1"' _ "$work/lintian"
        else
            echo "SKIP: lintian is not installed"
        fi
        (cd "$work" && "$work/unpacked/usr/bin/balance" '*.c' > out)
        check "packaged balance reports the examples" cmp -s "$work/out" "$src/tests/cli/expected/examples.balance"
    fi
fi

finish
