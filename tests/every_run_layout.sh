#!/usr/bin/env bash
# Checks where each tool's code lies (cmake/every_run.ld): the functions
# that a run starts its work with are together in .text.every_run, the ones
# that few runs reach are not, so that a run maps the same few stretches of
# code each time. A file renamed,
# a function moved or a linker that ignores the script fails here instead
# of only in the benchmark's memory figure.
#   every_run_layout.sh KVTVIEW KVTGEN X86_WAYS (1 where the chart has its
#   AVX2 and AVX-512 ways, else 0)
set -euo pipefail
kvtview=$1 kvtgen=$2 x86_ways=$3

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The start and end address of a section, in hexadecimal.
section() {
  readelf -SW "$1" | awk -v name="$2" '$2 == name { print $4, $6 } $3 == name { print $5, $7 }'
}

# check PROGRAM inside|outside NAME...: each function (a demangled name) starts
# inside the program's .text.every_run, or outside it.
check() {
  local program=$1 where=$2 range start size
  shift 2
  range=$(section "$program" .text.every_run)
  if [ -z "$range" ]; then
    fail "$program has no .text.every_run"
    return
  fi
  read -r start size <<<"$range"
  local lo=$((16#$start)) hi=$((16#$start + 16#$size))
  local symbols
  symbols=$(nm -C --defined-only "$program")
  for name in "$@"; do
    local address
    # A whole name, or the start of one up to its "(", not a clone of it.
    address=$(awk -v n="$name" '{
      s = $0; sub(/^[0-9a-f]+ [A-Za-z] /, "", s)
      if (s == n || (n ~ /[(]$/ && index(s, n) == 1 && s !~ /\[clone/)) { print $1; exit }
    }' <<<"$symbols")
    if [ -z "$address" ]; then
      fail "$name is not in $program; the check looks for the wrong name"
      continue
    fi
    local at=$((16#$address)) found=outside
    if ((at >= lo && at < hi)); then found=inside; fi
    [ "$found" = "$where" ] || fail "$name lies $found the code every run of $program executes"
  done
}

check "$kvtview" inside 'main' 'kvt::run_viewer(' 'kvt::load_file(' 'kvt::resolve_name(' \
  'kvt::RealMachine::RealMachine(' 'kvt::TerminalDisplay::enter()' 'kvt::decide_profile(' \
  'kvt::draw_chart(' 'operator new('
if [ "$x86_ways" = 1 ]; then
  check "$kvtview" inside 'kvt::(anonymous namespace)::chart_avx512(' \
    'kvt::(anonymous namespace)::chart_avx2('
fi
check "$kvtgen" inside 'main' 'kvt::run_maker(' 'kvt::edit_value(' 'kvt::load_file(' \
  'kvt::NewFile::create()' 'kvt::replace_atomically(' 'kvt::remove_replace_leftovers[abi:cxx11]('
check "$kvtview" outside 'kvt::usage_banner[abi:cxx11](' 'kvt::encode_frame[abi:cxx11](' \
  'kvt::encode_sixel[abi:cxx11]('
check "$kvtgen" outside 'kvt::usage_banner[abi:cxx11](' 'kvt::owner_text[abi:cxx11]('

# Every source file the script names is still in the tree: renamed, its
# code would quietly leave the start, and only some are checked above.
root=$(cd "$(dirname "$0")/.." && pwd)
named=$(grep -o ':[A-Za-z0-9_]*[.]cpp[.]o' "$root/cmake/every_run.ld" | sed 's/^://; s/[.]o$//' | sort -u)
[ -n "$named" ] || fail "no file named in cmake/every_run.ld; the check reads it wrong"
for file in $named; do
  if [ -z "$(find "$root/common" "$root/viewer" "$root/maker" -name "$file" -print -quit)" ]; then
    fail "cmake/every_run.ld names $file, which is no longer in common/, viewer/ or maker/"
  fi
done

# _fini, which every run calls at its end, is beside the start of the code.
for program in "$kvtview" "$kvtgen"; do
  read -r fini _ <<<"$(section "$program" .fini)"
  read -r start _ <<<"$(section "$program" .text.every_run)"
  if [ -z "$fini" ] || [ -z "$start" ] || ((16#$fini > 16#$start)); then
    fail ".fini of $program is not before the code every run executes"
  fi
done
exit $failed
