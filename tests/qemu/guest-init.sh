#!/bin/sh
# The guest's first process: the console driver loaded, the framebuffer's
# cursor still, and a shell on the serial port for the test to drive.
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in drm drm_kms_helper ttm drm_ttm_helper drm_vram_helper bochs; do
  insmod /lib/modules/$m.ko
done
# Loop devices and the file systems of USB sticks, for the fonts on FAT.
for m in loop fat vfat exfat nls_cp437 nls_utf8 nls_ascii nls_iso8859-1; do
  [ -f /lib/modules/$m.ko ] && insmod /lib/modules/$m.ko
done
while [ ! -e /dev/fb0 ] || [ ! -e /sys/class/graphics/fbcon/cursor_blink ]; do sleep 0.05; done
echo 0 >/sys/class/graphics/fbcon/cursor_blink
chmod 1777 /tmp
stty -echo -onlcr
echo "guest ready"
# The shell the test drives is a child, not this process: busybox's
# interactive shell ends at times when a child of its own ends while it
# waits for a line (its line editor takes that for Ctrl+D), so the test's
# background jobs are left to this one, which only waits, and adopts them.
sh
