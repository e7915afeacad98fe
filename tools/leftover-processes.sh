#!/usr/bin/env bash
# tools/leftover-processes.sh ID: fails if anything a test run started is
# still running after it. The run is ctest with KVT_TEST_RUN=ID in its
# environment, which every process it starts inherits (screen, Xvfb, tmux,
# QEMU, the tools), daemons included. Each one found is named and ended by
# its pid, so that none outlives the check either.
set -uo pipefail
id=$1
marked() {
  # Some processes' environments cannot be read (gone, or not ours to read).
  { grep -lsxzF "KVT_TEST_RUN=$id" /proc/[0-9]*/environ || true; } |
    sed 's|^/proc/||; s|/environ$||' | { grep -vx "$$" || true; }
}
# A process that is ending as the run ends is given a few seconds.
deadline=$((SECONDS + 5))
while left=$(marked) && [ -n "$left" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
[ -z "$left" ] && exit 0
echo "tools/leftover-processes.sh: the tests left these running:" >&2
for pid in $left; do
  echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  kill -KILL "$pid" 2>/dev/null
done
exit 1
