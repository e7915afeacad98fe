#!/usr/bin/env bash
# For another Debian architecture, kvtgen and kvtview alone, built with
# Debian's cross compiler against that machine's libraries
# (tools/foreign-libs.sh) with warnings as errors, and run under qemu-user
# side by side with a build of this machine's own
# (tests/cross/same_as_host_test.sh): the same fonts and frames, byte for
# byte. No tests are built: what it costs is two programs and a few dozen
# runs, where a whole cross build and its ctest take many times that.
#   tools/cross-frames.sh ARCH HOST_BUILD DIR
# HOST_BUILD is a build of this machine's with the tests; DIR is where the
# libraries and the build go.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1 host=$(realpath "$2") dir=$(realpath -m "$3")
tools/foreign-libs.sh "$arch" "$dir/root"
cmake -S . -B "$dir/build" -G Ninja --toolchain "$PWD/cmake/toolchains/debian-cross.cmake" \
  -DKVT_CROSS_ARCH="$arch" -DKVT_CROSS_ROOT="$dir/root" -DKVT_WERROR=ON -DBUILD_TESTING=OFF \
  -DKVT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir/build" --target kvtgen kvtview sample_fonts
qemu=$(sed -n 's/^KVT_CROSS_QEMU:[A-Z]*=//p' "$dir/build/CMakeCache.txt")
# Each program as the machine starts it: in the emulator, with the
# architecture's dynamic loader and libraries.
for tool in maker/kvtgen viewer/kvtview; do
  start=$dir/build/${tool#*/}-emulated
  printf '#!/bin/sh\nexec "%s" -L "%s" "%s" "$@"\n' "$qemu" "$dir/root" "$dir/build/$tool" >"$start"
  chmod +x "$start"
done
tests/cross/same_as_host_test.sh "$host" "$dir/build/kvtgen-emulated" "$dir/build/kvtview-emulated" \
  "$dir/build/examples"
