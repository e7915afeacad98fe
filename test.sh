#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, a build that takes every
# portable fallback instead of what Linux offers, a short fuzz run, builds
# for a big-endian (s390x) and a 32-bit (armhf) machine whose tests run
# under qemu-user and whose fonts and frames must equal the normal build's,
# and the tools compiled as a system without Linux's own headers and names
# would see them. Every build treats warnings as errors, and after the
# normal build clang-format and clang-tidy check the whole tree. Each build
# is quiet unless it fails, when its whole log is shown; the tests print
# their summary, or everything about the ones that failed. A test that
# cannot run here (its X server, terminal or virtual machine will not
# start) fails (KVT_REQUIRE_EVERY_TOOL), and no test may reach the terminal
# this is typed in. The last two steps both run even when the first fails.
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
# A ctest log's summary: the share passed, the time, the tests not run.
summary() { grep -E '^[0-9]+% tests passed|^Total Test time|^\s+[0-9]+ - .*\((Skipped|Disabled)\)$' "$1" || true; }
for kind in release sanitize portable; do
  flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  [ "$kind" = sanitize ] && flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON)
  # On Linux, every fallback that other systems get; the tests of the
  # console back end go with it (tests/CMakeLists.txt names them).
  [ "$kind" = portable ] &&
    flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVT_PORTABLE_FALLBACKS=ON -DKVT_BENCH=OFF)
  echo "== $kind build: building (log: $logs/$kind-build.log)"
  quietly "$logs/$kind-build.log" build "$kind" "${flags[@]}"
  echo "== $kind build: running the tests"
  # Every process the tests start carries the run's mark; none may outlive it.
  run_mark="$kind-$$-$RANDOM"
  # The release build's tests run in a terminal of their own, as when this
  # script is typed in one, and none of them may touch it.
  in_terminal=()
  [ "$kind" = release ] && in_terminal=(tools/in-own-terminal.py)
  quietly "$logs/$kind-tests.log" env KVT_TEST_RUN="$run_mark" KVT_REQUIRE_EVERY_TOOL=1 \
    "${in_terminal[@]}" ctest --test-dir "build/$kind" --output-on-failure --no-tests=error -j "$jobs"
  summary "$logs/$kind-tests.log"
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

failed=()
# Both other machines side by side: the target's libraries from Debian's
# packages, the two tools and the tests built with Debian's cross compiler,
# the tests run under qemu-user, the fonts and frames compared with the
# release build's (tests/cross/same_as_host_test.sh), the package checked.
echo "== s390x (big-endian) and armhf (32-bit): cross builds, their tests under qemu-user"
cross() { # cross ARCH
  local dir=build/cross/$1
  tools/foreign-libs.sh "$1" "$dir/root" &&
    cmake -S . -B "$dir/build" -G Ninja --toolchain "$PWD/cmake/toolchains/debian-cross.cmake" \
      -DKVT_CROSS_ARCH="$1" -DKVT_CROSS_ROOT="$PWD/$dir/root" -DKVT_HOST_BUILD="$PWD/build/release" \
      -DKVT_WERROR=ON -DKVT_REQUIRE_TEST_LIBS=ON -DKVT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$dir/build" &&
    env KVT_TEST_RUN="cross-$1-$$" KVT_REQUIRE_EVERY_TOOL=1 ctest --test-dir "$dir/build" --output-on-failure --no-tests=error -j "$jobs"
}
archs=(s390x armhf)
pids=()
for arch in "${archs[@]}"; do
  cross "$arch" >"$logs/cross-$arch.log" 2>&1 &
  pids+=($!)
done
for i in "${!archs[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${archs[$i]}:"
    summary "$logs/cross-${archs[$i]}.log"
  else
    cat "$logs/cross-${archs[$i]}.log" >&2
    echo "${0##*/}: the ${archs[$i]} build or its tests failed; the log is $logs/cross-${archs[$i]}.log" >&2
    failed+=("${archs[$i]}")
  fi
  tools/leftover-processes.sh "cross-${archs[$i]}-$$" || failed+=("${archs[$i]} (processes left running)")
done

echo "== other systems: the tools compiled without Linux's own headers and names"
tools/check-portable.sh build/elsewhere || failed+=("the portability check")

if [ ${#failed[@]} -gt 0 ]; then
  echo "${0##*/}: failed: ${failed[*]}" >&2
  exit 1
fi
