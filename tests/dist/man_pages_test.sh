#!/usr/bin/env bash
# Every man page in docs/ passes both linters without a single message, and
# the pages of the tools have the sections their readers look for.
#   man_pages_test.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1

pages=("$src"/docs/*.[1-9])
[ ${#pages[@]} -ge 4 ] || bad "expected kvtgen.1, kvtview.1, kvtconv.1 and kvt.5 in docs/, found: ${pages[*]}"
for page in "${pages[@]}"; do
  name=${page##*/}
  out=$(mandoc -Tlint -Wall "$page" 2>&1) || true
  [ -z "$out" ] || bad "mandoc -Tlint $name:"$'\n'"$out"
  out=$(groff -man -ww -z "$page" 2>&1) || bad "groff failed on $name"
  [ -z "$out" ] || bad "groff -man -ww -z $name:"$'\n'"$out"
  # man-db shows the date as given: keep it in ISO form, year-month-day.
  grep -Eq '^\.TH [A-Z]+ [1-9] [0-9]{4}-[0-9]{2}-[0-9]{2} ' "$page" || bad "$name: .TH date is not YYYY-MM-DD"
done

sections() { grep -E '^\.SH ' "$1" | sed -e 's/^\.SH //' -e 's/"//g'; }
need_sections() {
  local page=$1; shift
  local have
  have=$(sections "$src/docs/$page")
  for s in "$@"; do
    grep -qx "$s" <<<"$have" || bad "$page has no section $s"
  done
}
tool_sections=(NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES CAVEATS EXAMPLES "SEE ALSO")
need_sections kvtgen.1 "${tool_sections[@]}"
need_sections kvtview.1 "${tool_sections[@]}" ENVIRONMENT
need_sections kvtconv.1 "${tool_sections[@]}" OPTIONS
need_sections kvt.5 NAME DESCRIPTION "SEE ALSO"

# Cross references: the Linux console font tools and each other.
for page in kvtgen.1 kvtview.1; do
  for ref in "setfont (8)" "showconsolefont (8)" "psfxtable (1)" "kvt (5)"; do
    grep -q "^\.BR $ref" "$src/docs/$page" || bad "$page does not refer to ${ref/ /}"
  done
done

# The converter's: the font tools it reads and writes for, and the others.
for ref in "setfont (8)" "bdftopcf (1)" "pcf2bdf (1)" "bdf2psf (1)" "kvt (5)" "kvtgen (1)" "kvtview (1)"; do
  grep -q "^\.BR $ref" "$src/docs/kvtconv.1" || bad "kvtconv.1 does not refer to ${ref/ /}"
done

# Every exit status the tools use is told: 0, 1 and 128 plus the signal,
# and the converter's 2 for a wrong command line.
status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$src/docs/kvtconv.1")
grep -Eq '^\.B 2$' <<<"$status" || bad "kvtconv.1: EXIT STATUS lacks 2"
for page in kvtgen.1 kvtview.1 kvtconv.1; do
  status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$src/docs/$page")
  for s in '^\.B 0$' '^\.B 1$' '^\.B 128 \+ '; do
    grep -Eq "$s" <<<"$status" || bad "$page: EXIT STATUS lacks ${s//\\/}"
  done
done
# The viewer's environment: the variables it reads to choose how to draw.
env_section=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$src/docs/kvtview.1")
for v in TERM COLORTERM LC_ALL LC_CTYPE LANG TMUX STY KITTY_WINDOW_ID; do
  grep -q "\b$v\b" <<<"$env_section" || bad "kvtview.1: ENVIRONMENT does not name $v"
done

finish "man pages: ${#pages[@]} pages clean under mandoc -Tlint and groff -ww"
