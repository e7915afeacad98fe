#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are there: installs them
# with apt-get when run as root, otherwise names them and stops.
#   tools/install-deps.sh build   compiler and CMake
#   tools/install-deps.sh test    also GoogleTest, Google Benchmark, clang's fuzzer, tmux,
#                                 and QEMU with busybox and console fonts for a real Linux console
set -euo pipefail

packages=(cmake ninja-build g++)
if [ "${1:-build}" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev tmux
    qemu-system-x86 busybox-static kbd console-setup-linux fonts-spleen xz-utils cpio)
fi
if [ "${1:-build}" = bench ]; then
  packages+=(libbenchmark-dev time)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
