#!/usr/bin/env bash
# The viewer learns the terminal's character set from the locale's name
# alone: it opens none of the locale's files, whose loading would cost
# every start more than reading the font. The locale named is one that is
# installed, so a viewer that loaded it would open its files.
#   viewer_opens_no_locale.sh KVTVIEW
set -euo pipefail
kvtview=$1
strace=$(command -v strace) || { echo "FAIL: strace is missing (tools/install-deps.sh test)" >&2; exit 1; }
[ -d /usr/lib/locale/C.utf8 ] || { echo "FAIL: the C.UTF-8 locale is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A KVT font: the header (8x8, 95 characters from 32) and blank glyphs.
{ printf 'KVT\000\010\010\137\040\000\000\000\000\000\000\000\000'; head -c 760 /dev/zero; } >"$work/font.kvt"
# LeakSanitizer cannot run under a tracer: off, where the build has it.
(cd "$work" && env -i TERM=xterm LC_ALL=C.UTF-8 LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 \
  "$strace" -f -qq -e trace=open,openat -o trace.txt "$kvtview" font </dev/null >/dev/null 2>&1) ||
  { echo "FAIL: kvtview under strace failed:"; cat "$work/trace.txt"; exit 1; } >&2
grep -q 'font\.kvt' "$work/trace.txt" ||
  { echo "FAIL: the trace shows no open of the font; it looks at the wrong calls:"; cat "$work/trace.txt"; exit 1; } >&2
if grep -E '/usr/lib/locale|locale-archive|gconv' "$work/trace.txt" >&2; then
  echo "FAIL: kvtview opens the locale's files (above)" >&2
  exit 1
fi
