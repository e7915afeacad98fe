#!/usr/bin/env bash
# A plain configure, with CMake's default generator and no options, builds
# RelWithDebInfo, works where GoogleTest and Google Benchmark are missing
# and leaves the tests and benchmarks out; asked to require them, as test.sh
# does, the same configure fails and names what is missing. With GoogleTest
# there but libvterm or pkg-config missing, only the tests that need
# libvterm are left out, again with a note, or the required configure
# fails. The libraries are installed here, so Find modules that find
# nothing, the way CMake's own report a missing package, stand in for them,
# and pkg-config looks in an empty folder.
#   configure_without_test_libs_test.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1
unset CMAKE_GENERATOR CMAKE_BUILD_TYPE
mkdir "$work/missing"
for lib in GTest benchmark PkgConfig; do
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

# GoogleTest there, libvterm missing: in pkg-config's view, or pkg-config itself.
mkdir "$work/no-pkg-config" "$work/no-pc-files"
cp "$work/missing/FindPkgConfig.cmake" "$work/no-pkg-config/"
without_vterm() { # without_vterm NAME CMAKE_ARGS...: configures into $work/NAME, its log beside
  local name=$1
  shift
  PKG_CONFIG_LIBDIR=$work/no-pc-files cmake -S "$src" -B "$work/$name" "$@" >"$work/$name.log" 2>&1
}
without_vterm vterm-plain &
plain_vterm=$!
without_vterm pkg-config-plain -DCMAKE_MODULE_PATH="$work/no-pkg-config" &
plain_pkg_config=$!
without_vterm vterm-strict -DKVT_REQUIRE_TEST_LIBS=ON &
strict_vterm=$!
without_vterm pkg-config-strict -DKVT_REQUIRE_TEST_LIBS=ON -DCMAKE_MODULE_PATH="$work/no-pkg-config" &
strict_pkg_config=$!
for name in vterm-plain pkg-config-plain; do
  pid=plain_vterm
  [ $name = pkg-config-plain ] && pid=plain_pkg_config
  if wait "${!pid}"; then
    grep -q "libvterm not found (or no pkg-config): building without the tests that replay" "$work/$name.log" ||
      bad "$name: no note about the tests left out"
    objects=$(cat "$work/$name"/tests/CMakeFiles/kvt_tests.dir/build.make)
    grep -q 'files_test.cpp.o' <<<"$objects" || bad "$name: the tests that need no libvterm are left out too"
    ! grep -q 'emulated_terminals' <<<"$objects" || bad "$name: the tests that replay through libvterm are built"
    ! grep -rq 'emulated_terminals' "$work/$name"/tests/CMakeFiles/kvt_test_support.dir/build.make ||
      bad "$name: the libvterm replay is built into the test support"
  else
    bad "$name: the configure failed:"$'\n'"$(cat "$work/$name.log")"
  fi
done
if wait $strict_vterm; then
  bad "KVT_REQUIRE_TEST_LIBS=ON configured without libvterm"
else
  grep -q "Package 'vterm'.* not found" "$work/vterm-strict.log" ||
    bad "the failed configure does not name vterm:"$'\n'"$(cat "$work/vterm-strict.log")"
fi
if wait $strict_pkg_config; then
  bad "KVT_REQUIRE_TEST_LIBS=ON configured without pkg-config"
else
  grep -q "Could NOT find PkgConfig" "$work/pkg-config-strict.log" ||
    bad "the failed configure does not name pkg-config:"$'\n'"$(cat "$work/pkg-config-strict.log")"
fi

finish "configure: fine without the test libraries, fails when they are required"
