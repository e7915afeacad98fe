#!/usr/bin/env bash
# A plain configure, with CMake's default generator and no options, builds
# RelWithDebInfo, works where GoogleTest and Google Benchmark are missing
# and leaves the tests and benchmarks out; asked to require them, as test.sh
# does, the same configure fails and names what is missing. The libraries
# are installed here, so Find modules that find nothing, the way CMake's own
# report a missing package, stand in for them.
#   configure_without_test_libs_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset CMAKE_GENERATOR CMAKE_BUILD_TYPE
mkdir "$work/missing"
for lib in GTest benchmark; do
  printf '%s\n' 'include(FindPackageHandleStandardArgs)' \
    "find_package_handle_standard_args($lib REQUIRED_VARS ${lib}_NOT_INSTALLED)" >"$work/missing/Find$lib.cmake"
done
hide=(-DCMAKE_MODULE_PATH="$work/missing")

if cmake -S "$src" -B "$work/plain" "${hide[@]}" >"$work/plain.log" 2>&1; then
  grep -q "GoogleTest not found: building without the tests" "$work/plain.log" || bad "no note about the tests left out"
  grep -q "Google Benchmark not found: building without the benchmarks" "$work/plain.log" ||
    bad "no note about the benchmarks left out"
  # Optimised with debugging information unless told otherwise.
  grep -rqF -- '-O2 -g -DNDEBUG' "$work/plain/viewer/CMakeFiles/kvtview.dir/flags.make" ||
    bad "the plain configure does not build RelWithDebInfo"
  targets=$(cmake --build "$work/plain" --target help 2>&1)
  grep -q kvtview <<<"$targets" || bad "the plain configure has no kvtview target"
  ! grep -Eq 'kvt_tests|kvt_bench' <<<"$targets" || bad "tests or benchmarks configured without their libraries"
else
  bad "configure without the test libraries failed:"$'\n'"$(cat "$work/plain.log")"
fi

for lib in GTest benchmark; do
  rm -f "$work/only"/*
  mkdir -p "$work/only" && cp "$work/missing/Find$lib.cmake" "$work/only/"
  if cmake -S "$src" -B "$work/strict-$lib" -DCMAKE_MODULE_PATH="$work/only" -DKVT_REQUIRE_TEST_LIBS=ON \
    >"$work/strict.log" 2>&1; then
    bad "KVT_REQUIRE_TEST_LIBS=ON configured without $lib"
  else
    grep -q "Could NOT find $lib" "$work/strict.log" ||
      bad "the failed configure does not name $lib:"$'\n'"$(cat "$work/strict.log")"
  fi
done

[ $fail -eq 0 ] && echo "configure: fine without the test libraries, fails when they are required"
exit $fail
