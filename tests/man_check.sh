#!/usr/bin/env bash
# The man page is clean for mandoc's checker (errors and warnings; its style notes depend on
# which other manuals the machine has) and for groff as man(1) formats it, in the locale of the
# test and in the C locale (where a character outside ASCII has no glyph and groff warns).
set -u
page=$1
command -v mandoc >/dev/null || { echo "mandoc is not installed (tools/deps test installs it)"; exit 77; }
fail=0
out=$(mandoc -T lint -W warning "$page" 2>&1 | grep -v 'mandoc.db') || true
if [ -n "$out" ] || ! mandoc -T lint -W warning "$page" >/dev/null 2>&1; then
  echo "mandoc -T lint: $out"
  fail=1
fi
if command -v man >/dev/null; then
  out=$(man --warnings -l "$page" 2>&1 >/dev/null | grep -v 'mandoc.db')
  [ -z "$out" ] || { echo "man --warnings: $out"; fail=1; }
  out=$(LC_ALL=C LANG=C man --warnings -l "$page" 2>&1 >/dev/null | grep -v 'mandoc.db')
  [ -z "$out" ] || { echo "LANG=C man --warnings: $out"; fail=1; }
fi
[ $fail = 0 ] && echo "1 passed, 0 failed"
exit $fail
