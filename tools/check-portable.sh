#!/usr/bin/env bash
# Compiles the tools as a system without Linux's own headers and names
# would see them: a simulation of macOS and FreeBSD, run on Linux. The
# Linux-only headers are hidden (each stops the compile with #error) and the
# names another C library lacks are poisoned once every system header the
# tree includes has been read, so glibc's own headers keep working while any
# use in our code is an error, as it would be there. The configure sees the
# same, so cmake/platform.cmake must find each feature missing and choose
# its fallback. A string naming /proc/self/fd in the code that is compiled
# counts too: other systems have no such folder. So does #ifdef of a
# poisoned name: the code chooses with the KVT_HAVE_* macros instead.
#   tools/check-portable.sh BUILD_DIR
# Before it, the check shows that it catches a planted use of each name and
# header; afterwards it names every file that uses one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
sim=$build/simulated-system
rm -rf "$sim"
mkdir -p "$sim/include/linux" "$sim/include/sys/platform" "$sim/include/acl" "$sim/include/attr" "$sim/planted"
sim=$(cd "$sim" && pwd) checker=$PWD/tools/portable_compile.py

# sys/xattr.h: Linux's attribute calls (macOS's differ, FreeBSD has none);
# acl/libacl.h and attr/libattr.h: Linux's libacl and libattr.
hidden_headers=(linux/fb.h linux/kd.h linux/vt.h sys/sysmacros.h sys/platform/x86.h sys/xattr.h
  acl/libacl.h attr/libattr.h)
poisoned=(O_PATH O_TMPFILE AT_EMPTY_PATH getrandom st_mtim st_ctim pipe2 _Fork SIGSTKFLT SIGPWR SIGRTMIN SIGRTMAX
  TIOCGDEV GIO_UNIMAP)
for h in "${hidden_headers[@]}"; do
  printf '#error "<%s> is Linux'"'"'s own: other systems do not have it"\n' "$h" >"$sim/include/$h"
done

# The product's sources: everything but the tests, the benchmarks and builds.
mapfile -t sources < <(find . \( -path ./tests -o -path ./bench -o -path ./.git -o -path "./build*" \) -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
{
  echo "// Every C and system header the tools include, then what other systems lack."
  echo "#pragma once"
  sed -n 's/^#include <\([^>]*\.h\)>.*/\1/p' "${sources[@]}" | sort -u |
    grep -vxF -f <(printf '%s\n' "${hidden_headers[@]}") | sed 's/.*/#include <&>/'
  printf '#undef %s\n' "${poisoned[@]}"
  echo "#pragma GCC poison ${poisoned[*]}"
} >"$sim/prelude.h"
flags="-isystem $sim/include -include $sim/prelude.h"

# Each file of a compile database checked (tools/portable_compile.py): the
# compiler's messages into LOG, and where our own code that is compiled
# names /proc/self/fd.
compile_all() { python3 "$checker" "$@"; } # compile_all COMPILE_COMMANDS.json LOG

# 1. The check catches each name and header, planted in a file of its own.
plant() { # plant NAME CODE: compiling CODE must fail, naming NAME
  local f=$sim/planted/${1//\//_}.cpp
  printf '#include <fcntl.h>\n#include <signal.h>\n#include <sys/ioctl.h>\n#include <sys/stat.h>\n%s\n' "$2" >"$f"
  if g++ -std=c++20 $flags -fsyntax-only "$f" >"$f.log" 2>&1 || ! grep -qF "$1" "$f.log"; then
    echo "check-portable.sh: a planted use of $1 was not caught:" >&2
    cat "$f.log" >&2
    return 1
  fi
}
planted=0
pids=()
for n in O_PATH O_TMPFILE AT_EMPTY_PATH SIGSTKFLT SIGPWR SIGRTMIN SIGRTMAX TIOCGDEV GIO_UNIMAP; do
  plant "$n" "int f() { return $n; }" &
  pids+=($!)
done
plant getrandom "#include <sys/random.h>
long f(char* b) { return getrandom(b, 1, 0); }" &
pids+=($!)
plant pipe2 "#include <unistd.h>
int f(int* p) { return pipe2(p, 0); }" &
pids+=($!)
plant st_mtim "long f(const struct stat& s) { return s.st_mtim.tv_nsec; }" &
pids+=($!)
for h in "${hidden_headers[@]}"; do
  plant "$h" "#include <$h>" &
  pids+=($!)
done
printf '#include <fcntl.h>\nint f(int fd) { return open(fd == 3 ? "/proc/self/fd/3" : "", O_RDONLY); }\n' \
  >"$sim/planted/proc.cpp"
printf '[{"directory": "%s", "command": "g++ -std=c++20 %s -o proc.o -c %s", "file": "%s"}]\n' \
  "$sim/planted" "$flags" "$sim/planted/proc.cpp" "$sim/planted/proc.cpp" >"$sim/planted/compile_commands.json"
(cd "$sim" && compile_all planted/compile_commands.json planted/proc.log || true) |
  grep -qx 'planted/proc.cpp:2: names /proc/self/fd' || {
  echo "check-portable.sh: a planted /proc/self/fd was not caught" >&2
  planted=1
}
for p in "${pids[@]}"; do wait "$p" || planted=1; done
[ $planted -eq 0 ] || exit 1
echo "catches a planted use of each of: ${poisoned[*]} /proc/self/fd ${hidden_headers[*]}"

# 2. The configure finds every feature missing, as it would there. It
# starts afresh: the results a run before cached (of checks that have
# changed since, or seen with another prelude) would not be asked again.
rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_FLAGS="$flags" -DBUILD_TESTING=OFF -DKVT_BENCH=OFF \
  -DKVT_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$sim/configure.log" 2>&1 || {
  cat "$sim/configure.log" >&2
  exit 1
}
found=$(grep -E '^#define KVT_HAVE_[A-Z0-9_]+ 1$' "$build/generated/platform_config.h" || true)
if [ -n "$found" ]; then
  echo "check-portable.sh: the configure found, in the simulation, what it should not have:"$'\n'"$found" >&2
  exit 1
fi

# 3. Every file compiles, and none names /proc/self/fd.
status=0
proc=$(compile_all "$build/compile_commands.json" "$sim/build.log") || status=1
total=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$build/compile_commands.json")
failed=$(grep -c '^FAILED: ' "$sim/build.log" || true)
if [ $status -ne 0 ] || [ -n "$proc" ]; then
  [ "$failed" -eq 0 ] || echo "Not portable: $failed of $total files do not compile as other systems would see them:" >&2
  # The uses themselves, a hidden header told by the file that includes it;
  # the errors that follow from them are left to the log.
  awk -v src="$PWD/" -v sim="$sim/include/" '
    /^In file included from / { from = $5; sub(/[:,]$/, "", from) }
    / error: (attempt to use poisoned|#error)/ {
      where = $1
      match($0, /"[^"]*"?/)
      name = substr($0, RSTART + 1, RLENGTH - 1); sub(/"$/, "", name)
      if (index(where, sim) == 1) {
        where = from ":"
        what = "includes " substr(name, 1, index(name, ">"))
      } else {
        what = "uses " name
      }
      sub(src, "", where)
      print where " " what
    }' "$sim/build.log" | sort -u | sort -t: -k1,1 -k2,2n -k3,3n | sed 's/^/  /' >&2
  if [ -n "$proc" ]; then
    echo "Not portable: code that other systems compile names /proc/self/fd, which they do not have" \
      "(it belongs behind the KVT_HAVE_* of the feature that needs it):" >&2
    sed 's/^/  /' <<<"$proc" >&2
  fi
  echo "(the compiler's messages: $sim/build.log)" >&2
  exit 1
fi
echo "all $total files compile as on a system without Linux's own headers and names"
