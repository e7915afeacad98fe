#!/usr/bin/env bash
# The project used from another one (add_subdirectory), as a parent that
# tests and packages its own things would: the parent builds and installs
# kvtgen, kvtview and kvtconv with their man pages and nothing else of ours, none of
# our tests is added to its tests, no CPack configuration is written for it
# and our install strips nothing of the parent's.
#   subproject_test.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1
unset CMAKE_GENERATOR CMAKE_BUILD_TYPE
mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
include(GNUInstallDirs)
include(CTest)
add_subdirectory([[$src]] kvt)
add_test(NAME parent_test COMMAND true)
CMAKE
if ! cmake -S "$work/parent" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1; then
  bad "the parent's configure failed:"$'\n'"$(cat "$work/configure.log")"
  exit 1
fi
tests=$(ctest --test-dir "$work/build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ "$tests" = parent_test ] || bad "the parent's tests are:"$'\n'"$tests"
[ ! -e "$work/build/CPackConfig.cmake" ] && [ ! -e "$work/build/kvt/CPackConfig.cmake" ] ||
  bad "a CPack configuration was written: $(ls "$work/build"/CPack* "$work/build/kvt"/CPack* 2>/dev/null)"
! grep -rqF "set(CMAKE_INSTALL_DO_STRIP" "$work/build/kvt" --include=cmake_install.cmake ||
  bad "the install would decide for the parent whether to strip"

# What the parent's default build makes of ours: the tools and their libraries.
if cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1; then
  made=$(cd "$work/build/kvt" && find . -type f -perm -u+x -newer "$work/configure.log" | sed 's|^\./||' | LC_ALL=C sort)
  want="converter/kvtconv
maker/kvtgen
viewer/kvtview"
  [ "$made" = "$want" ] || bad "the parent's build made these programs of ours:"$'\n'"$made"
else
  bad "the parent's build failed:"$'\n'"$(cat "$work/build.log")"
fi
if DESTDIR=$work/install cmake --install "$work/build" --prefix /usr >"$work/install.log" 2>&1; then
  got=$(cd "$work/install" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  want="usr/bin/kvtconv
usr/bin/kvtgen
usr/bin/kvtview
usr/share/man/man1/kvtconv.1.gz
usr/share/man/man1/kvtgen.1.gz
usr/share/man/man1/kvtview.1.gz
usr/share/man/man5/kvt.5.gz"
  [ "$got" = "$want" ] || bad "the parent's install put:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
else
  bad "the parent's install failed:"$'\n'"$(cat "$work/install.log")"
fi

finish "subproject: the parent gets the three tools and their man pages, nothing else"
