#!/usr/bin/env bash
# Puts another Debian architecture's libraries into a folder of the build:
# its C and C++ runtime (and libatomic, which some processors need), and
# those the build and the tests link (zlib, GoogleTest, libvterm, libpng),
# taken from that architecture's Debian packages. They are downloaded with apt-get (kept beside the folder and
# fetched again only when Debian has newer ones) and unpacked, never
# installed. The folder is also a small dpkg database of the runtime
# packages, so that dpkg-shlibdeps finds the packages a cross-built Debian
# package depends on. cmake/toolchains/debian-cross.cmake builds against it
# and runs the programs in it under qemu-user.
#   tools/foreign-libs.sh ARCH ROOT
# The architecture must be known to dpkg and apt: tools/install-deps.sh
# test adds s390x, armhf, arm64, i386, ppc64el and riscv64.
set -euo pipefail
arch=$1
root=$(realpath -m "$2")
# A|B: the name A where the release has it, B where it has not
# (libpng16-16t64 is Debian 13's name for libpng16-16).
wanted=(libc6 libgcc-s1 libatomic1 libstdc++6 zlib1g zlib1g-dev libgtest-dev libgmock-dev libvterm0 libvterm-dev
  "libpng16-16t64|libpng16-16" libpng-dev)

if ! grep -qx "$arch" <(dpkg --print-foreign-architectures); then
  echo "foreign-libs.sh: dpkg does not know the architecture $arch;" \
    "run tools/install-deps.sh test as root (it runs dpkg --add-architecture $arch and apt-get update)" >&2
  exit 1
fi
apt=(apt-get)
cache=(apt-cache)
# Root's apt hands downloads to the _apt user, who may not write here.
[ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)
if ! apt-cache show --no-all-versions "libc6:$arch" >/dev/null 2>&1; then
  # The machine's release has no packages for this architecture (Debian
  # 12 has none for riscv64): Debian 13's, from the machine's own Debian
  # mirror, through lists of their own kept beside the folder (read again
  # once a day), the machine's apt left as it is.
  mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE) $(LABEL)' 'Created-By: Packages' |
    awk '$3 == "Debian" && $2 !~ /-/ { print $1; exit }')
  [ -n "$mirror" ] || { echo "foreign-libs.sh: apt has no Debian mirror to take $arch's packages from" >&2; exit 1; }
  lists=$root.apt
  mkdir -p "$lists/lists/partial" "$lists/cache"
  echo "deb [arch=$arch] $mirror trixie main" >"$lists/sources.list"
  private=(-o Dir::Etc::SourceList="$lists/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$lists/lists" -o Dir::Cache="$lists/cache" -o Debug::NoLocking=1)
  apt+=("${private[@]}")
  cache+=("${private[@]}")
  if [ -z "$(find "$lists/lists" -maxdepth 1 -name '*_Packages*' -mtime -1)" ]; then
    "${apt[@]}" update -qq >"$lists/update.log" 2>&1 || {
      cat "$lists/update.log" >&2
      echo "foreign-libs.sh: apt could not read Debian 13's $arch lists from $mirror" >&2
      exit 1
    }
  fi
fi
# One look-up for all (each builds apt's cache anew where it keeps none):
# every name, then the first of each A|B the release has, and the file
# names apt-get download gives today's packages.
mapfile -t names < <(printf '%s\n' "${wanted[@]}" | tr '|' '\n')
known=$("${cache[@]}" show --no-all-versions "${names[@]/%/:$arch}" 2>/dev/null |
  awk -v arch="$arch" '/^Package:/ { p = $2 } /^Version:/ { v = $2; gsub(/:/, "%3a", v); print p, p "_" v "_" arch ".deb" }' || true)
packages=()
files=()
for w in "${wanted[@]}"; do
  IFS='|' read -ra alternatives <<<"$w"
  for n in "${alternatives[@]}"; do
    f=$(awk -v n="$n" '$1 == n { print $2; exit }' <<<"$known")
    if [ -n "$f" ]; then
      packages+=("$n")
      files+=("$f")
      break
    fi
  done
done
if [ ${#files[@]} -ne ${#wanted[@]} ]; then
  echo "foreign-libs.sh: apt knows ${#files[@]} of the ${#wanted[@]} $arch packages ${wanted[*]};" \
    "run apt-get update as root" >&2
  exit 1
fi
stamp=$(printf '%s\n' "${files[@]}")
[ -f "$root/.debs" ] && [ "$(cat "$root/.debs")" = "$stamp" ] && exit 0

debs=$root.debs
mkdir -p "$debs"
missing=()
for i in "${!packages[@]}"; do
  [ -f "$debs/${files[$i]}" ] && continue
  rm -f "$debs/${packages[$i]}_"*.deb
  missing+=("${packages[$i]}:$arch")
done
# All at once; apt keeps those it could fetch when some fail.
[ ${#missing[@]} -eq 0 ] || (cd "$debs" && "${apt[@]}" download "${missing[@]}" >"$debs/download.log" 2>&1) || true
for i in "${!packages[@]}"; do
  p=${packages[$i]}
  [ -f "$debs/${files[$i]}" ] && continue
  # A mirror may list a version it does not hold yet (seen with Debian 13's
  # security updates for other architectures): the newest it does hold.
  for v in $("${cache[@]}" madison "$p:$arch" | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | tail -n +2); do
    if (cd "$debs" && "${apt[@]}" download "$p:$arch=$v" >/dev/null 2>&1); then
      files[$i]=${p}_${v//:/%3a}_$arch.deb
      continue 2
    fi
  done
  cat "$debs/download.log" >&2
  echo "foreign-libs.sh: no version of $p:$arch that apt knows could be downloaded" >&2
  exit 1
done
stamp=$(printf '%s\n' "${files[@]}")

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
