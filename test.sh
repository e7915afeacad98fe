#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run. Every
# build treats warnings as errors, and after the normal build clang-format and
# clang-tidy check the whole tree.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test

jobs=$(nproc)
for kind in release sanitize; do
  flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  [ "$kind" = sanitize ] && flags=(-DKVT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKVT_SANITIZE=ON)
  echo "== $kind build"
  cmake -S . -B "build/$kind" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "build/$kind"
  ctest --test-dir "build/$kind" --output-on-failure -j "$jobs"
  if [ "$kind" = release ]; then
    tools/check-style.sh build/release
  fi
done

echo "== fuzzing the loader, renderer, name and key parsers for 30 s"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKVT_FUZZ=ON -DKVT_WERROR=ON \
  -DBUILD_TESTING=OFF -DKVT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz --target kvt_fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build/fuzz/tests/fuzz/kvt_fuzz -max_total_time=30 -print_final_stats=0 "$corpus" tests/fuzz/seeds 2>&1 | tail -n 1
