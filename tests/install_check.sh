#!/usr/bin/env bash
# cmake --install puts the reader, its man page and the samples under a prefix, and what was
# installed works: the binary's --version, man on the installed page.
set -u
build=$1
prefix=$(mktemp -d /tmp/pamu-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for f in bin/pamu share/man/man1/pamu.1 share/doc/pamu/pamu.cfg share/doc/pamu/sample.log; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/pamu" ] || fail "bin/pamu is not executable"
v=$("$prefix/bin/pamu" --version </dev/null) || fail "installed pamu --version failed"
[ "$v" == "pamu 1.08" ] || fail "installed pamu --version printed [$v]"
if command -v man >/dev/null; then
  page=$(MANPAGER=cat man -l "$prefix/share/man/man1/pamu.1" 2>/dev/null)
else
  page=$(mandoc -T ascii "$prefix/share/man/man1/pamu.1" 2>/dev/null)
fi
grep -q "offline reader and writer for KTBBS session logs" <<<"$page" ||
  fail "the installed man page does not read as pamu(1)"
grep -q "XDG_CONFIG_HOME" <<<"$page" || fail "the installed man page lacks its ENVIRONMENT"
cmp -s "$prefix/share/doc/pamu/pamu.cfg" "$(dirname "$0")/../sample/pamu.cfg" ||
  fail "the installed pamu.cfg is not the sample"
echo "1 passed, 0 failed"
