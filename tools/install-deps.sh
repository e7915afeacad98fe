#!/usr/bin/env bash
# Makes sure the Debian packages a step needs are there: installs them with
# apt-get when run as root, otherwise names them and stops.
#   tools/install-deps.sh build     compiler, CMake and its build tools, zlib, libpng, libacl
#                                   and libattr (what a rewrite keeps beyond the mode)
#   tools/install-deps.sh package   also what `cpack -G DEB` runs (dpkg-shlibdeps, file)
#   tools/install-deps.sh test      also GoogleTest, Google Benchmark, zlib, clang's fuzzer, tmux,
#                                   clang-format and clang-tidy, the man page and package
#                                   checkers, a console font, strace (signals at chosen
#                                   calls), xfsprogs (a file system shut down), and the
#                                   X server, xterm, kitty, mlterm and image decoders the
#                                   pixel tests use, st, foot in cage with xdotool to resize
#                                   its output, the terminal emulators and GNU screen
#                                   the cell tests use, and QEMU with busybox and console
#                                   fonts for a real Linux console, the font tools and X
#                                   fonts the converter is checked with, and the cross
#                                   compilers for s390x and armhf with those architectures
#                                   known to dpkg and apt (whose libraries
#                                   tools/foreign-libs.sh downloads)
#   tools/install-deps.sh bench     the build packages, Google Benchmark and time
set -euo pipefail

# make as well as ninja: a plain `cmake -S . -B build` picks Makefiles.
packages=(cmake ninja-build make g++ zlib1g-dev libpng-dev)
# A rewritten font keeps its access control list (libacl) and the extended
# attributes the system's list says to copy (libattr).
packages+=(libacl1-dev libattr1-dev)
architectures=()
case "${1:-build}" in
  build) ;;
  package) packages+=(dpkg-dev file) ;;
  test)
    packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev tmux clang-format clang-tidy)
    # zlib1g-dev, already a build package, is also the inflater that reads
    # the kitty images back.
    # The documentation and package checks: both man page linters, the
    # package tools and lintian, and the console font the README recipe reads.
    packages+=(mandoc groff-base dpkg-dev file lintian console-setup-linux)
    # The maker's safety checks: signals at chosen system calls, and a file
    # system shut down right after the maker ends.
    packages+=(strace xfsprogs)
    # What a rewrite keeps, read back with the system's own tools: getfacl
    # and setfacl (acl), getfattr and setfattr (attr); exFAT images made for
    # the console guest, whose busybox makes only FAT (exfatprogs); and FAT
    # through FUSE, which refuses modes as a user's stick may (fusefat).
    packages+=(acl attr exfatprogs fusefat)
    # The terminal image checks: an X server, xterm, a screenshot and two
    # independent sixel decoders.
    packages+=(xvfb xterm x11-apps imagemagick libsixel-bin)
    # Two more terminals that draw the viewer's pixels under Xvfb: kitty
    # (on Mesa's software renderer) and mlterm.
    packages+=(kitty mlterm)
    # st, which acts on queries it does not know: the probe's screen.
    packages+=(stterm)
    # foot (its window's size as its image limit) in cage, which will not
    # start without Xwayland, on Xvfb; xdotool grows cage's output from
    # outside; DejaVu is foot's and st's font.
    packages+=(foot cage xwayland xdotool fonts-dejavu-core)
    # The cell checks: two terminal emulators to replay frames through
    # (pyte, and libvterm found with pkg-config) and GNU screen.
    packages+=(python3-pyte libvterm-dev pkg-config screen)
    # A real Linux console: Debian's kernel in QEMU with a busybox
    # initramfs, console fonts and the tools that load them.
    packages+=(qemu-system-x86 busybox-static kbd fonts-spleen xz-utils cpio)
    # The renderer's portable path, on an emulated processor without AVX2.
    packages+=(qemu-user)
    # The converter checked against font tools no one here wrote: bdf2psf,
    # bdftopcf (xfonts-utils) and pcf2bdf, on the X fonts Debian ships.
    packages+=(bdf2psf xfonts-utils pcf2bdf xfonts-base xfonts-terminus)
    # The cross check: both tools and the tests built for a big-endian and a
    # 32-bit machine and run under qemu-user, with those machines' Debian
    # libraries, which apt must know to download them.
    packages+=(g++-s390x-linux-gnu g++-arm-linux-gnueabihf)
    architectures+=(s390x armhf)
    ;;
  bench) packages+=(libbenchmark-dev time) ;;
  *)
    echo "usage: tools/install-deps.sh [build|package|test|bench]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_architectures=()
for a in "${architectures[@]}"; do
  grep -qx "$a" <(dpkg --print-foreign-architectures) || missing_architectures+=("$a")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_architectures[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  fi
  if [ ${#missing_architectures[@]} -gt 0 ]; then
    echo "Architectures dpkg does not know: ${missing_architectures[*]}" >&2
    echo "Add them with:$(printf ' sudo dpkg --add-architecture %s &&' "${missing_architectures[@]}") sudo apt-get update" >&2
  fi
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (another checkout, unattended upgrades) may hold the lock: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for a in "${missing_architectures[@]}"; do
  echo "Adding the architecture $a to dpkg ..." >&2
  dpkg --add-architecture "$a"
done
install=(true)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]} ..." >&2
  install=("${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}")
fi
if ! { "${apt[@]}" update -qq && "${install[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "tools/install-deps.sh: apt-get could not install ${missing[*]:-the lists of ${missing_architectures[*]}}" >&2
  exit 1
fi
