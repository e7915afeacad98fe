#!/usr/bin/env bash
# Puts another Debian architecture's libraries into a folder of the build:
# its C and C++ runtime, and those the build and the tests link (zlib,
# GoogleTest, libvterm, libpng), taken from that architecture's Debian
# packages. They are downloaded with apt-get (kept beside the folder and
# fetched again only when Debian has newer ones) and unpacked, never
# installed. The folder is also a small dpkg database of the runtime
# packages, so that dpkg-shlibdeps finds the packages a cross-built Debian
# package depends on. cmake/toolchains/debian-cross.cmake builds against it
# and runs the programs in it under qemu-user.
#   tools/foreign-libs.sh ARCH ROOT
# The architecture must be known to dpkg and apt: tools/install-deps.sh
# test adds s390x and armhf.
set -euo pipefail
arch=$1
root=$(realpath -m "$2")
packages=(libc6 libgcc-s1 libstdc++6 zlib1g zlib1g-dev libgtest-dev libgmock-dev libvterm0 libvterm-dev
  libpng16-16 libpng-dev)

if ! grep -qx "$arch" <(dpkg --print-foreign-architectures); then
  echo "foreign-libs.sh: dpkg does not know the architecture $arch;" \
    "run tools/install-deps.sh test as root (it runs dpkg --add-architecture $arch and apt-get update)" >&2
  exit 1
fi
# The file names apt-get download gives today's packages.
files=($(apt-cache show --no-all-versions "${packages[@]/%/:$arch}" 2>/dev/null |
  awk -v arch="$arch" '/^Package:/ { p = $2 } /^Version:/ { v = $2; gsub(/:/, "%3a", v); print p "_" v "_" arch ".deb" }'))
if [ ${#files[@]} -ne ${#packages[@]} ]; then
  echo "foreign-libs.sh: apt knows ${#files[@]} of the ${#packages[@]} $arch packages ${packages[*]};" \
    "run apt-get update as root" >&2
  exit 1
fi
stamp=$(printf '%s\n' "${files[@]}")
[ -f "$root/.debs" ] && [ "$(cat "$root/.debs")" = "$stamp" ] && exit 0

debs=$root.debs
mkdir -p "$debs"
missing=()
for f in "${files[@]}"; do [ -f "$debs/$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  # Root's apt hands downloads to the _apt user, who may not write here.
  sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  (cd "$debs" && rm -f ./*.deb && apt-get "${sandbox[@]}" download "${packages[@]/%/:$arch}")
fi

rm -rf "$root"
mkdir -p "$root/usr/lib" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
for f in "${files[@]}"; do
  deb=$debs/$f
  dpkg-deb -x "$deb" "$root"
  # A merged /usr: one library folder, which the programs' run paths name.
  if [ -d "$root/lib" ] && [ ! -L "$root/lib" ]; then
    cp -a "$root/lib/." "$root/usr/lib/"
    rm -rf "$root/lib"
  fi
  # A library package is recorded as installed here, its files where they lie.
  rm -rf "${control:?}"/*
  dpkg-deb -e "$deb" "$control"
  [ -f "$control/shlibs" ] || [ -f "$control/symbols" ] || continue
  name=$(dpkg-deb -f "$deb" Package)
  for part in shlibs symbols; do
    [ -f "$control/$part" ] && cp "$control/$part" "$root/var/lib/dpkg/info/$name.$part"
  done
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\./|/|' -e 's|/$||' -e 's|^/lib/|/usr/lib/|' |
    sed "s|^|$root|" >"$root/var/lib/dpkg/info/$name.list"
  sed '/^Package:/a Status: install ok installed' "$control/control" >>"$root/var/lib/dpkg/status"
  echo >>"$root/var/lib/dpkg/status"
done
ln -s usr/lib "$root/lib"
# Links that stay inside the folder: the packages' absolute links point into
# the machine's own /lib and /usr.
while IFS= read -r link; do
  target=$(readlink "$link")
  case $target in
    /lib/*) ln -sfnr "$root/usr$target" "$link" ;;
    /*) ln -sfnr "$root$target" "$link" ;;
  esac
done < <(find "$root" -type l)
echo "$stamp" >"$root/.debs"
