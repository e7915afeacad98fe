#!/usr/bin/env bash
# Checks which parts each program links: the maker draws no picture, so it
# must carry neither the frame encoder nor the palette, neither tool may
# carry the tests' scripted machine, and neither asks the processor at start. Each name is first found where it must
# be, so a renamed function or a stripped binary fails here instead of
# passing unseen.
#   linked_symbols.sh KVTVIEW KVTGEN KVT_TESTS KVTCONV
set -euo pipefail
kvtview=$1 kvtgen=$2 tests=$3 kvtconv=$4

# grep reads all of nm's output (no -q), so nm never dies of a closed pipe.
defined() { nm -C --defined-only "$1" | grep -E -c -- "$2" >/dev/null; }

failed=0
check() {  # check WHERE-IT-MUST-BE NAME-REGEX PROGRAMS-WITHOUT-IT...
  local home=$1 name=$2
  shift 2
  if ! defined "$home" "$name"; then
    echo "FAIL: $name is not in $home; the check looks for the wrong name" >&2
    failed=1
  fi
  for p in "$@"; do
    if defined "$p" "$name"; then
      echo "FAIL: $p links $name" >&2
      failed=1
    fi
  done
}

check "$kvtview" 'kvt::encode_frame\b' "$kvtgen"
check "$kvtview" 'kvt::choose_pattern\b' "$kvtgen"
check "$kvtview" 'kvt::vga_palette\b' "$kvtgen"
check "$kvtview" 'kvt::TerminalDisplay::' "$kvtgen"
check "$tests" 'kvt::ScriptedMachine::' "$kvtview" "$kvtgen" "$kvtconv"
# The converter shares the font format with the two tools, and neither's run.
check "$kvtview" 'kvt::run_viewer\b' "$kvtgen" "$kvtconv"
check "$kvtgen" 'kvt::run_maker\b' "$kvtview" "$kvtconv"
check "$kvtconv" 'kvt::conv::run_converter\b' "$kvtview" "$kvtgen"
# Nothing runs before main that the run may not need: libgcc's processor
# check (CPUID, which traps to the host on a virtual machine) costs more
# than the drawing it would choose for.
for p in "$kvtview" "$kvtgen" "$kvtconv"; do
  if defined "$p" '__cpu_indicator_init'; then
    echo "FAIL: $p runs libgcc's processor check at start" >&2
    failed=1
  fi
done
exit $failed
