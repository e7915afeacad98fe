#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run. Every
# build treats warnings as errors, and after the normal build clang-format and
# clang-tidy check the whole tree. Each build is quiet unless it fails, when
# its whole log is shown; the tests print their summary, or everything about
# the ones that failed.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
. tools/quietly.sh

jobs=$(nproc)
logs=build/logs
build() { # build KIND CMAKE_ARGS...
  local dir=build/$1
  shift
  # Every test library must be there: a missing one fails here, loudly.
  # Joined with &&: quietly runs this where set -e does not act.
  cmake -S . -B "$dir" -G Ninja -DKVT_REQUIRE_TEST_LIBS=ON "$@" &&
    cmake --build "$dir"
}
for kind in release sanitize; do
  flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  [ "$kind" = sanitize ] && flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON)
  echo "== $kind build: building (log: $logs/$kind-build.log)"
  quietly "$logs/$kind-build.log" build "$kind" "${flags[@]}"
  echo "== $kind build: running the tests"
  # Every process the tests start carries the run's mark; none may outlive it.
  run_mark="$kind-$$-$RANDOM"
  quietly "$logs/$kind-tests.log" env KVT_TEST_RUN="$run_mark" \
    ctest --test-dir "build/$kind" --output-on-failure --no-tests=error -j "$jobs"
  grep -E '^[0-9]+% tests passed|^Total Test time|\((Skipped|Disabled)\)' "$logs/$kind-tests.log" || true
  tools/leftover-processes.sh "$run_mark"
  if [ "$kind" = release ]; then
    echo "== style: clang-format and clang-tidy over the tree"
    tools/check-style.sh build/release
  fi
done

echo "== fuzzing every parser of outside bytes, ${fuzz_seconds:=20} s each, side by side"
fuzz_build() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKVT_FUZZ=ON -DKVT_WERROR=ON \
    -DBUILD_TESTING=OFF -DKVT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build/fuzz --target kvt_fuzz
}
quietly "$logs/fuzz-build.log" fuzz_build
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT
fuzz_one() { # fuzz_one TARGET: runs build/fuzz/tests/fuzz/kvt_fuzz_TARGET from seeds/TARGET
  mkdir -p "$corpora/$1"
  build/fuzz/tests/fuzz/kvt_fuzz_"$1" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
    "$corpora/$1" "tests/fuzz/seeds/$1"
}
pids=()
targets=()
for exe in build/fuzz/tests/fuzz/kvt_fuzz_*; do
  t=${exe##*/kvt_fuzz_}
  targets+=("$t")
  quietly "$logs/fuzz-$t.log" fuzz_one "$t" &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(tail -n 1 "$logs/fuzz-${targets[$i]}.log")"
  else
    failed=1
  fi
done
[ "$failed" -eq 0 ]
