#!/usr/bin/env bash
# Whole runs of both tools on the sample font against a minimal program that
# reads the same file and prints a line, all in this run: the time ratios
# and the peak resident memory of each.
#   bench/whole_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# The runs are of a viewer with no terminal: started from one, the viewer
# would ask it and show it the picture. Without a controlling terminal
# /dev/tty cannot be opened, as in a pipeline run by cron or CI.
if [ -z "${KVT_BENCH_DETACHED:-}" ] && (: </dev/tty) 2>/dev/null; then
  KVT_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi
cd "$(dirname "$0")/.."
tools/install-deps.sh bench
build=${1:-build/release}
runs=${2:-300}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kvtview kvtgen minimal_reader sample_fonts kvt_bench >/dev/null
# The terminal benchmarks come with the tests' harnesses (Xvfb, xterm, ptys).
terminal_bench=""
if cmake --build "$build" --target kvt_terminal_bench >/dev/null 2>&1; then
  terminal_bench=$(cd "$build" && pwd)/bench/kvt_terminal_bench
fi
bin=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$bin/examples/ascii-8x8.fnt" raw.fnt
cp raw.fnt sample.fnt
printf '\r\r\r\r' | "$bin/maker/kvtgen" sample >/dev/null

now() { date +%s%N; }
# Time of $runs runs of a command line, in nanoseconds.
time_runs() {
  local start end
  start=$(now)
  for ((i = 0; i < runs; i++)); do eval "$1"; done
  end=$(now)
  echo $((end - start))
}
# Peak resident memory of one program run, in KiB: peak_kib INPUT PROGRAM ARGS...
peak_kib() {
  local input=$1
  shift
  /usr/bin/time -f '%M' -o peak.txt "$@" <"$input" >/dev/null
  cat peak.txt
}

viewer="'$bin/viewer/kvtview' sample.fnt </dev/null >/dev/null"
maker="cp raw.fnt m.fnt && printf '\r\r\r\r' | '$bin/maker/kvtgen' m >/dev/null"
floor="'$bin/bench/minimal_reader' sample.fnt >/dev/null"
floor_maker="cp raw.fnt m.fnt && printf '\r\r\r\r' | '$bin/bench/minimal_reader' m.fnt >/dev/null"

t_floor=$(time_runs "$floor")
t_viewer=$(time_runs "$viewer")
t_floor_maker=$(time_runs "$floor_maker")
t_maker=$(time_runs "$maker")
# The maker flushes its new file to disk before renaming it over the old
# one; on a memory file system that costs nothing, which shows the maker's
# own share apart from the disk's.
shm=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d -p /dev/shm)
  cp raw.fnt "$shm/raw.fnt"
  pushd "$shm" >/dev/null
  t_floor_maker_shm=$(time_runs "$floor_maker")
  t_maker_shm=$(time_runs "$maker")
  popd >/dev/null
  rm -rf "$shm"
fi
# A lower-case name typed as it is on disk is found without reading its
# folder, however many files the folder holds.
crowd=$(mktemp -d -p "$work")
for ((i = 0; i < 10000; i++)); do : >"$crowd/font$i.kvt"; done
cp sample.fnt "$crowd/sample.kvt"
pushd "$crowd" >/dev/null
t_floor_crowd=$(time_runs "'$bin/bench/minimal_reader' sample.kvt >/dev/null")
t_viewer_crowd=$(time_runs "'$bin/viewer/kvtview' sample.kvt </dev/null >/dev/null")
popd >/dev/null
printf '\r\r\r\r' > enters
m_floor=$(peak_kib /dev/null "$bin/bench/minimal_reader" sample.fnt)
m_viewer=$(peak_kib /dev/null "$bin/viewer/kvtview" sample.fnt)
cp raw.fnt m.fnt
m_maker=$(peak_kib enters "$bin/maker/kvtgen" m)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "whole runs ($runs each, mean per run):"
printf '  minimal program  %8.1f us\n' "$(awk -v t="$t_floor" -v n="$runs" 'BEGIN { print t / n / 1000 }')"
printf '  kvtview          %8.1f us   %s x the minimal program\n' \
  "$(awk -v t="$t_viewer" -v n="$runs" 'BEGIN { print t / n / 1000 }')" "$(ratio "$t_viewer" "$t_floor")"
printf '  kvtgen           %8.1f us   %s x the minimal program (both with cp and a pipe; flushed to disk)\n' \
  "$(awk -v t="$t_maker" -v n="$runs" 'BEGIN { print t / n / 1000 }')" "$(ratio "$t_maker" "$t_floor_maker")"
printf '  kvtview, 10,000 files beside the font  %8.1f us   %s x the minimal program there\n' \
  "$(awk -v t="$t_viewer_crowd" -v n="$runs" 'BEGIN { print t / n / 1000 }')" "$(ratio "$t_viewer_crowd" "$t_floor_crowd")"
if [ -n "$shm" ]; then
  printf '  kvtgen on tmpfs  %8.1f us   %s x the minimal program (the same, with nothing to flush)\n' \
    "$(awk -v t="$t_maker_shm" -v n="$runs" 'BEGIN { print t / n / 1000 }')" "$(ratio "$t_maker_shm" "$t_floor_maker_shm")"
fi
echo "peak resident memory:"
echo "  minimal program  ${m_floor} KiB"
echo "  kvtview          ${m_viewer} KiB   (+$((m_viewer - m_floor)) KiB)"
echo "  kvtgen           ${m_maker} KiB   (+$((m_maker - m_floor)) KiB)"
echo
"$bin/bench/kvt_bench" --benchmark_min_time=0.2
if [ -n "$terminal_bench" ]; then
  echo
  "$terminal_bench"
fi
