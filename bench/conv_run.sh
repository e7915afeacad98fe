#!/usr/bin/env bash
# kvtconv's whole runs on a console font against the minimal program that
# reads the same file and prints a line (bench/minimal_reader), and then
# the conversions in one process against reading and unpacking the font
# (build/release/bench/kvt_conv_bench).
#   bench/conv_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh bench
build=${1:-build/release}
runs=${2:-300}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kvtconv minimal_reader kvt_conv_bench >/dev/null
bin=$(cd "$build" && pwd)
font=/usr/share/consolefonts/Lat15-Fixed16.psf.gz

now() { date +%s%N; }
# Mean time of one run of a command line, in microseconds, over $runs runs.
mean_us() {
  local start end
  start=$(now)
  for ((i = 0; i < runs; i++)); do eval "$1"; done
  end=$(now)
  echo $(((end - start) / runs / 1000))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

report() { # report FOLDER WHAT
  local dir=$1 what=$2 floor conv_kvt conv_psf
  pushd "$dir" >/dev/null
  floor=$(mean_us "'$bin/bench/minimal_reader' '$font' >/dev/null")
  conv_kvt=$(mean_us "'$bin/converter/kvtconv' '$font' out.kvt 2>/dev/null")
  conv_psf=$(mean_us "'$bin/converter/kvtconv' out.kvt out.psf")
  popd >/dev/null
  echo "$what: minimal reader $floor us; to KVT $conv_kvt us ($(ratio "$conv_kvt" "$floor")x); KVT to PSF2 $conv_psf us ($(ratio "$conv_psf" "$floor")x)"
}

work=$(mktemp -d -p "$bin")
trap 'rm -rf "$work"' EXIT
# On disk, flushing the new file and then its folder costs what the disk takes.
report "$work" "on disk ($bin)"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d -p /dev/shm)
  report "$shm" "on tmpfs"
  rm -rf "$shm"
fi
"$bin/bench/kvt_conv_bench" --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|BigO|RMS'
