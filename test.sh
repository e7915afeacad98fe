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
# Beside the cross builds, in the background: the whole tree built with the
# newest clang; kvtgen and kvtview built for arm64, i386, ppc64el and
# riscv64, whose fonts and frames under qemu-user must be the normal
# build's too; and, through zig, for macOS on x86_64 and arm64 (linked, not
# run) and static against musl (fonts and frames compared again).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
. tools/quietly.sh

jobs=$(nproc)
# The newest clang there is (tools/install-deps.sh test installs the newest
# the release offers, with its fuzzer runtime): the fuzz targets and the
# clang build use it.
clang_cxx=$(compgen -c clang++- | grep -xE 'clang\+\+-[0-9]+' | sort -t- -k2,2n | tail -n 1 || true)
[ -n "$clang_cxx" ] || { echo "${0##*/}: no clang++-N: run tools/install-deps.sh test as root" >&2; exit 1; }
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
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER="$clang_cxx" -DKVT_FUZZ=ON -DKVT_WERROR=ON \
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
# Side by side with them: the tree with clang, fonts and frames for four
# more machines, and zig's builds; each waited for after them.
echo "== beside them: the tree with $clang_cxx; arm64, i386, ppc64el and riscv64 fonts and frames; macOS and musl through zig"
clang_build() {
  cmake -S . -B build/clang -G Ninja -DCMAKE_CXX_COMPILER="$clang_cxx" -DKVT_WERROR=ON \
    -DKVT_REQUIRE_TEST_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build/clang
}
beside=(clang-build)
beside_pids=()
clang_build >"$logs/clang-build.log" 2>&1 &
beside_pids+=($!)
for arch in arm64 i386 ppc64el riscv64; do
  tools/cross-frames.sh "$arch" build/release "build/cross/$arch" >"$logs/frames-$arch.log" 2>&1 &
  beside+=("frames-$arch")
  beside_pids+=($!)
done
tools/zig-builds.sh build/release build/zig-builds >"$logs/zig-builds.log" 2>&1 &
beside+=(zig-builds)
beside_pids+=($!)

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

for i in "${!beside[@]}"; do
  log=$logs/${beside[$i]}.log
  if wait "${beside_pids[$i]}"; then
    case ${beside[$i]} in
      clang-build) echo "$clang_cxx: the whole tree builds with warnings as errors" ;;
      frames-*) echo "${beside[$i]#frames-}: $(tail -n 1 "$log")" ;;
      *) tail -n 2 "$log" ;;
    esac
  else
    cat "$log" >&2
    echo "${0##*/}: ${beside[$i]} failed; the log is $log" >&2
    failed+=("${beside[$i]}")
  fi
done

echo "== other systems: the tools compiled without Linux's own headers and names"
tools/check-portable.sh build/elsewhere || failed+=("the portability check")

if [ ${#failed[@]} -gt 0 ]; then
  echo "${0##*/}: failed: ${failed[*]}" >&2
  exit 1
fi
