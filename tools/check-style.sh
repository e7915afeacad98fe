#!/usr/bin/env bash
# Checks the habits the code keeps: every C++ file formatted as .clang-format
# says, and clang-tidy (.clang-tidy) finding nothing in any file a build
# compiles. Fails, naming the files and findings, on the first that does not
# hold.
#   tools/check-style.sh BUILD_DIR   a build configured with
#                                    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check-style.sh BUILD_DIR}
folders=(common viewer maker converter examples tests bench)

echo "== clang-format"
mapfile -t sources < <(find "${folders[@]}" -name '*.cpp' -o -name '*.h' | sort)
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "check-style: the files above differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi

echo "== the header a brace list in a range-for needs"
# for (x : {a, b}) deduces a std::initializer_list, whose header libstdc++
# 14 and libc++ no longer bring in with others: each such file includes it.
unincluded=$(perl -0ne 'print "$ARGV\n" if /\bfor\s*\([^;{}()]*(?:\([^()]*\)[^;{}()]*)*:\s*\{/ &&
  !/^#include <initializer_list>/m' "${sources[@]}")
if [ -n "$unincluded" ]; then
  echo "$unincluded" >&2
  echo "check-style: the files above have a range-for over a brace list without #include <initializer_list>" >&2
  exit 1
fi

echo "== clang-tidy over the files of $build"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-style: no $build/compile_commands.json; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# run-clang-tidy always colours; keep the findings, drop the command lines
# and the counts of warnings it suppressed in system headers.
only_ours="^$PWD/($(IFS='|'; echo "${folders[*]}"))/"
# A g++ build's commands may hold warning options only g++ knows (the
# top CMakeLists.txt turns two off for g++ 12); clang-tidy has no use for
# them, so it is told to let them be.
if ! run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$only_ours" >"$log" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -Ev '^clang-tidy-[0-9]+ |^[0-9]+ warnings? generated\.$' >&2
  echo "check-style: clang-tidy found the problems above (.clang-tidy names the checks)" >&2
  exit 1
fi
echo "clean: ${#sources[@]} files formatted, $(grep -c '^clang-tidy' "$log") files tidy"
