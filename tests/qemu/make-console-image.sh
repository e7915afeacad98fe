#!/usr/bin/env bash
# Builds what the Linux console tests boot: Debian's kernel, uncompressed,
# and an initramfs of busybox, kbd's setfont, the viewer, the guest helper, a few console
# fonts and the bochs display driver's modules; and for the tests of fonts
# on FAT sticks, the maker, the converter, mkfs.exfat and the modules of
# loop devices, vfat and exfat. Everything comes from the
# Debian packages the install script names; the kernel package is
# downloaded (not installed) and kept in OUT.
#   make-console-image.sh OUT KVTVIEW GUEST_HELPER KVTGEN KVTCONV
set -euo pipefail
out=$1
kvtview=$(realpath "$2")
helper=$(realpath "$3")
kvtgen=$(realpath "$4")
kvtconv=$(realpath "$5")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"

# The kernel the metapackage names today, fetched once.
kpkg=$(apt-cache depends linux-image-amd64 | sed -n 's/.*Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)
[ -n "$kpkg" ] || { echo "make-console-image: apt names no kernel" >&2; exit 1; }
if [ ! -f "kernel/$kpkg.done" ]; then
  rm -rf kernel
  mkdir -p kernel
  (cd kernel && apt-get download "$kpkg" >/dev/null 2>&1 && dpkg-deb -x ./*.deb root && rm -f ./*.deb)
  "$here/../../tools/extract-vmlinux.sh" kernel/root/boot/vmlinuz-* kernel/vmlinux
  touch "kernel/$kpkg.done"
fi
# Debian 13's kernel package has its modules under /usr, Debian 12's not.
modules=kernel/root/lib/modules
[ -d "$modules" ] || modules=kernel/root/usr/lib/modules
kver=$(ls "$modules")

rm -rf root
mkdir -p root/bin root/lib/modules root/fonts root/proc root/sys root/dev root/tmp root/etc
cp /bin/busybox root/bin/busybox
for applet in $(root/bin/busybox --list); do
  [ "$applet" = busybox ] || ln -sf busybox "root/bin/$applet"
done
cp "$helper" root/bin/console_guest
cp "$kvtview" root/bin/kvtview
cp "$kvtgen" root/bin/kvtgen
cp "$kvtconv" root/bin/kvtconv
# exfatprogs' mkfs (busybox makes FAT, as mkdosfs, but not exFAT).
mkfs_exfat=$(command -v mkfs.exfat || echo /usr/sbin/mkfs.exfat)
cp "$mkfs_exfat" root/bin/mkfs.exfat
# kbd's setfont loads fonts of any width (busybox's only 8 pixels wide).
cp "$(command -v setfont)" root/bin/setfont
# Their shared libraries, where the dynamic loader expects them.
for lib in $(ldd "$kvtview" root/bin/setfont "$kvtgen" "$kvtconv" root/bin/mkfs.exfat | grep -v ':$' | grep -o '/[^ ]*' | sort -u); do
  mkdir -p "root$(dirname "$lib")"
  cp -L "$lib" "root$lib"
done
for m in drm drm_kms_helper ttm drm_ttm_helper drm_vram_helper bochs \
  loop fat vfat exfat nls_cp437 nls_utf8 nls_ascii nls_iso8859-1; do
  f=$(find "$modules/$kver" -name "$m.ko*" | head -n 1)
  # The file systems' character sets are modules of some kernels only.
  [ -n "$f" ] || case $m in nls_*) continue ;; esac
  case $f in
    *.xz) xz -dc "$f" >"root/lib/modules/$m.ko" ;;
    *.zst) zstd -dcq "$f" >"root/lib/modules/$m.ko" ;;
    *) cp "$f" "root/lib/modules/$m.ko" ;;
  esac
done
for font in spleen-8x16.psfu spleen-5x8.psfu; do
  gzip -dc "/usr/share/consolefonts/$font.gz" >"root/fonts/$font"
done
echo 'root:x:0:0::/:/bin/sh' >root/etc/passwd
echo 'user:x:1000:1000::/tmp:/bin/sh' >>root/etc/passwd
cp "$here/guest-init.sh" root/init
chmod +x root/init
(cd root && find . | cpio -o -H newc --quiet | gzip -1) >initramfs.cpio.gz.part
mv initramfs.cpio.gz.part initramfs.cpio.gz
cp kernel/vmlinux vmlinux
