#!/usr/bin/env bash
# What a user or a distribution gets from this build:
#  - `cmake --install` puts exactly the tools (stripped), the man pages, the
#    docs and the license in place;
#  - `cpack -G DEB` makes a package with the same files under /usr, the
#    copyright file and changelog where Debian keeps them, root-owned, with a
#    dependency on the package of every shared library the tools link;
#  - dpkg installs it and removes it without a trace (into a scratch root,
#    so the check needs no root and leaves the machine alone);
#  - lintian finds no error in it (its warnings go to the log).
# A cross build's package is for the target: ARCH is the target's Debian
# architecture, and TARGET_ROOT the folder of its libraries and their dpkg
# records (tools/foreign-libs.sh), where the dependencies are looked up.
#   install_and_package_test.sh SOURCE_DIR BUILD_DIR [ARCH TARGET_ROOT]
. "$(dirname "${BASH_SOURCE[0]}")/prologue.sh"
src=$1 build=$2 arch=${3:-$(dpkg --print-architecture)} target_root=${4:-}
export PATH=$PATH:/usr/sbin:/sbin # dpkg wants ldconfig in PATH

# Programs with neither debugging information nor a symbol table.
check_stripped() {
  local sections
  sections=$(readelf -S --wide "$1") || { bad "$1 is not an ELF file"; return; }
  ! grep -Eq '\.debug_|\.symtab' <<<"$sections" || bad "${1#"$work"/} is not stripped"
}
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
tools="usr/bin/kvtconv
usr/bin/kvtgen
usr/bin/kvtview"
man_pages="usr/share/man/man1/kvtconv.1.gz
usr/share/man/man1/kvtgen.1.gz
usr/share/man/man1/kvtview.1.gz
usr/share/man/man5/kvt.5.gz"
# The pages the README links, installed where its links point (the file
# format's page beside the README, where it was before the others).
docs=$(grep -o '](docs/[a-z-]*\.md)' "$src/README.md" | sed 's|^](|usr/share/doc/kvt/|; s|)$||' |
  sed 's|/docs/font-format\.md$|/font-format.md|' | LC_ALL=C sort -u)
grep -q '/docs/' <<<"$docs" || bad "the README links no page in docs/"

# 1. cmake --install, as the README says, into a staging folder.
if DESTDIR=$work/install cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  want=$(LC_ALL=C sort <<<"$tools
$man_pages
$docs
usr/share/doc/kvt/LICENSE
usr/share/doc/kvt/README.md")
  got=$(files_under "$work/install")
  [ "$got" = "$want" ] || bad "cmake --install put:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
  for t in $tools; do
    [ -x "$work/install/$t" ] && check_stripped "$work/install/$t"
  done
  for page in kvtgen.1 kvtview.1 kvtconv.1 kvt.5; do
    zcat "$work/install/usr/share/man/man${page##*.}/$page.gz" | cmp -s - "$src/docs/$page" ||
      bad "the installed $page.gz is not docs/$page"
  done
  cmp -s "$work/install/usr/share/doc/kvt/LICENSE" "$src/LICENSE" || bad "the installed LICENSE differs"
else
  bad "cmake --install failed:"$'\n'"$(cat "$work/install.log")"
fi

# An install of the Debug configuration keeps the symbols, as a Debug build's does.
if DESTDIR=$work/debug cmake --install "$build" --prefix /usr --config Debug >"$work/debug.log" 2>&1; then
  for t in $tools; do
    sections=$(readelf -S --wide "$work/debug/$t") || { bad "$t is not an ELF file"; continue; }
    grep -q '\.symtab' <<<"$sections" || bad "a Debug install stripped $t"
  done
else
  bad "cmake --install --config Debug failed:"$'\n'"$(cat "$work/debug.log")"
fi

# Without --prefix, as the README's plain install runs, under /usr/local.
if DESTDIR=$work/default cmake --install "$build" >"$work/default.log" 2>&1; then
  want=$(sed 's|^usr/|usr/local/|' <<<"$tools
$man_pages" | LC_ALL=C sort)
  got=$(files_under "$work/default" | grep -E '/(bin|man[15])/' || true)
  [ "$got" = "$want" ] || bad "cmake --install with no prefix put:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
else
  bad "cmake --install with no prefix failed:"$'\n'"$(cat "$work/default.log")"
fi

# 2. The Debian package.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  bad "cpack -G DEB failed:"$'\n'"$(cat "$work/cpack.log")"
  exit 1
fi
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || { bad "cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }
name=$(field Package) version=$(field Version)
[ "$name" = kvt ] || bad "package name $name"
# The name the README gives, for the machine the programs are built for.
[ "${deb##*/}" = "kvt_1.0_$arch.deb" ] || bad "file name ${deb##*/}, not for $arch"
[ "${deb##*/}" = "${name}_${version}_$(field Architecture).deb" ] || bad "fields of ${deb##*/}"

contents=$(dpkg-deb -c "$deb")
want=$(LC_ALL=C sort <<<"$tools
$man_pages
$docs
usr/share/doc/kvt/README.md
usr/share/doc/kvt/changelog.gz
usr/share/doc/kvt/copyright")
got=$(awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' <<<"$contents" | LC_ALL=C sort)
[ "$got" = "$want" ] || bad "the package holds:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
! awk '{ print $2 }' <<<"$contents" | grep -vqx root/root || bad "files not owned by root:"$'\n'"$contents"

dpkg-deb -x "$deb" "$work/unpacked"
for t in $tools; do check_stripped "$work/unpacked/$t"; done
copyright=$work/unpacked/usr/share/doc/$name/copyright
grep -q '^License: Expat$' "$copyright" || bad "copyright has no Expat license paragraph"
# The license text is LICENSE's, line for line, in the copyright file's form.
diff <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//') \
  <(sed -n '/^Copyright (c)/,$p' "$src/LICENSE" | tail -n +3) >/dev/null ||
  bad "the copyright file's license text is not LICENSE's"
first=$(zcat "$work/unpacked/usr/share/doc/$name/changelog.gz" | head -n 1)
[[ $first == "$name ($version) "* ]] || bad "the changelog starts with '$first', not version $version"

# Every shared library the tools link comes from a package the package
# depends on, each package named once.
depends=$(field Depends)
twice=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d | tr '\n' ' ')
[ -z "$twice" ] || bad "Depends names ${twice% } more than once: '$depends'"
for t in $tools; do
  for lib in $(readelf -d "$work/unpacked/$t" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [ -n "$target_root" ]; then
      path=$(find "$target_root/usr/lib" -maxdepth 2 -name "$lib" -print -quit)
      owner=$(DPKG_ADMINDIR=$target_root/var/lib/dpkg dpkg -S "$path" 2>/dev/null | cut -d: -f1 | head -n 1) || true
    else
      # awk reads to the end: leaving early would kill ldconfig with SIGPIPE,
      # which pipefail turns into a silent failure of the whole check.
      path=$(ldconfig -p | awk -v lib="$lib" '!p && $1 == lib && /x86-64|x32|64/ { p = $NF } END { print p }')
      [ -n "$path" ] || path=$(ldconfig -p | awk -v lib="$lib" '!p && $1 == lib { p = $NF } END { print p }')
      owner=$( (dpkg -S "$path" || dpkg -S "$(readlink -f "$path")") 2>/dev/null | head -n 1 | cut -d: -f1) || true
    fi
    [ -n "$owner" ] || { bad "no package owns $lib ($path), which $t links"; continue; }
    grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || bad "$t links $lib from $owner, but Depends is '$depends'"
  done
done

# The C library the package asks for is one that has every version of it
# the tools need: a version with no symbol of its own (packed relocations'
# GLIBC_ABI_DT_RELR) is one that dpkg-shlibdeps does not see.
symbols=${target_root:-}/var/lib/dpkg/info/libc6:$arch.symbols
[ -f "$symbols" ] || symbols=${target_root:-}/var/lib/dpkg/info/libc6.symbols
if [ -f "$symbols" ]; then
  have=$(tr ',' '\n' <<<"$depends" | sed -n 's/^ *libc6 (>= \([^)]*\)).*/\1/p' | sort -V | tail -n 1)
  for t in $tools; do
    for v in $(readelf -V "$work/unpacked/$t" | sed -n 's/.*Name: \(GLIBC[A-Z0-9_.]*\).*/\1/p' | sort -u); do
      need=$(awk -v v="$v" '$1 == v "@" v { print $2; exit }' "$symbols")
      [ -n "$need" ] || continue
      dpkg --compare-versions "${have:-0}" ge "$need" ||
        bad "$t needs $v of the C library (libc6 $need), but Depends is '$depends'"
    done
  done
fi

# 3. dpkg -i then dpkg -r, in a scratch root: everything appears, then nothing is left.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --force-not-root --log=/dev/null)
[ "$arch" = "$(dpkg --print-architecture)" ] || "${dpkg_root[@]}" --add-architecture "$arch"
# The scratch root has no libc6 to depend on.
if "${dpkg_root[@]}" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
  installed=$(files_under "$root" | grep -v '^var/lib/dpkg/')
  [ "$installed" = "$want" ] || bad "dpkg -i installed:"$'\n'"$installed"
  "${dpkg_root[@]}" -r "$name" >>"$work/dpkg.log" 2>&1 || bad "dpkg -r failed: $(cat "$work/dpkg.log")"
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
    -not -path './var/lib/dpkg/*')
  [ -z "$left" ] || bad "dpkg -r left behind:"$'\n'"$left"
  ! grep -q "^Package: $name$" "$root/var/lib/dpkg/status" || bad "dpkg still lists $name after dpkg -r"
  ! ls "$root/var/lib/dpkg/info/$name".* >/dev/null 2>&1 || bad "dpkg -r left $name's control files"
else
  bad "dpkg -i failed:"$'\n'"$(cat "$work/dpkg.log")"
fi

# 4. lintian: errors fail the check; warnings and notes are shown.
echo "lintian on ${deb##*/}:"
if lint=$(lintian --display-info --fail-on error "$deb" 2>&1); then
  echo "${lint:-(nothing to say)}"
else
  bad "lintian failed or reports errors:"$'\n'"$lint"
fi

finish "install and package: $name $version checked"
