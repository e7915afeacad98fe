#!/bin/sh
# Run in the console guest (tests/qemu/fat_files_qemu_test.cpp) on a mounted
# vfat or exfat image: kvtgen rewrites a font, kvtconv makes an output and
# writes over it, as root and as another user than the mount's owner, then
# each is killed with SIGKILL at random moments, and
# the file must be the old one or the new one, whole; what the kills left
# beside the font, the next kvtgen removes. A line "FAIL ..." for each thing
# that went wrong, and at the end "done FS: ..." with what the kills left.
#   sh fat-check.sh FS MKFS KILLS     (an image of FS made by MKFS, on /mnt/FS)
fs=$1
mkfs=$2
kills=$3
fail() { echo "FAIL $fs: $*"; }
dd if=/dev/zero of="/tmp/$fs.img" bs=1M count=8 2>/dev/null
"$mkfs" "/tmp/$fs.img" >/dev/null 2>&1 || fail "$mkfs"
mkdir -p "/mnt/$fs"
mount -t "$fs" -o loop "/tmp/$fs.img" "/mnt/$fs" || fail "cannot mount it"
grep -q " /mnt/$fs $fs " /proc/mounts || { fail "not mounted"; exit 1; }
cd "/mnt/$fs" || exit 1
random_us() { echo $(($(od -An -N2 -tu2 /dev/urandom) % 40000)); }
printf '\113\126\124\000\010\010\137\040\000\000\000\000\000\000\000\000' >/tmp/hdr
head -c 760 /dev/urandom >/tmp/raw
head -c 760 /dev/urandom >/tmp/raw2
cat /tmp/hdr /tmp/raw >/tmp/new
printf '\r\r\r\r' >/tmp/keys
kvtconv --width 8 --height 8 /tmp/raw /tmp/want.kvt || fail "kvtconv on tmpfs"
kvtconv --width 8 --height 8 /tmp/raw2 /tmp/old.kvt || fail "kvtconv on tmpfs"

# kvtgen rewrites a font, and says nothing.
cp /tmp/raw font.fnt
kvtgen font </tmp/keys >/dev/null 2>/tmp/err || fail "kvtgen: $(cat /tmp/err)"
cmp -s font.fnt /tmp/new || fail "kvtgen wrote something else"
[ -s /tmp/err ] && fail "kvtgen said: $(cat /tmp/err)"
# kvtconv makes a new output, then writes over it, and says nothing.
rm -f out.kvt
kvtconv --width 8 --height 8 /tmp/raw out.kvt 2>/tmp/err || fail "kvtconv, new: $(cat /tmp/err)"
cmp -s out.kvt /tmp/want.kvt || fail "kvtconv wrote something else"
cp /tmp/old.kvt out.kvt
kvtconv --width 8 --height 8 /tmp/raw out.kvt 2>/tmp/err || fail "kvtconv, over: $(cat /tmp/err)"
cmp -s out.kvt /tmp/want.kvt || fail "kvtconv wrote something else over it"
[ -s /tmp/err ] && fail "kvtconv said: $(cat /tmp/err)"

# Where the mount lets everyone write (umask=000, as a stick shared on a
# desktop may be mounted), another user than its owner rewrites a font and
# writes over an output: the kernel refuses that user's chmod (EPERM), which
# is no failure, and nothing is said.
shared="/mnt/$fs-everyone"
dd if=/dev/zero of="/tmp/$fs-everyone.img" bs=1M count=8 2>/dev/null
"$mkfs" "/tmp/$fs-everyone.img" >/dev/null 2>&1 || fail "$mkfs for everyone"
mkdir -p "$shared"
mount -t "$fs" -o loop,umask=000 "/tmp/$fs-everyone.img" "$shared" || fail "cannot mount it for everyone"
cp /tmp/raw "$shared/font.fnt"
cp /tmp/old.kvt "$shared/out.kvt"
console_guest run /dev/tty2 1000 "cd $shared && kvtgen font </tmp/keys >/dev/null 2>/tmp/err-user &&
  kvtconv --width 8 --height 8 /tmp/raw out.kvt 2>>/tmp/err-user" ||
  fail "as another user: $(cat /tmp/err-user)"
cmp -s "$shared/font.fnt" /tmp/new || fail "kvtgen as another user wrote something else"
cmp -s "$shared/out.kvt" /tmp/want.kvt || fail "kvtconv as another user wrote something else"
[ -s /tmp/err-user ] && fail "as another user, they said: $(cat /tmp/err-user)"
umount "$shared"

# Killed at random moments: the old font or the new one, whole.
old=0 new=0 left=0 i=0
while [ $i -lt "$kills" ]; do
  cp /tmp/raw font.fnt
  kvtgen font </tmp/keys >/dev/null 2>&1 &
  pid=$!
  usleep "$(random_us)"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  if cmp -s font.fnt /tmp/raw; then
    old=$((old + 1))
  elif cmp -s font.fnt /tmp/new; then
    new=$((new + 1))
  else
    fail "kvtgen killed after $i runs left a part"
  fi
  [ -n "$(ls -a | grep 'kvtgen-')" ] && left=$((left + 1))
  i=$((i + 1))
done
kvtgen font </tmp/keys >/dev/null 2>/tmp/err || fail "kvtgen after the kills: $(cat /tmp/err)"
[ -n "$(ls -a | grep 'kvtgen-')" ] && fail "the next kvtgen left: $(ls -a | grep 'kvtgen-')"
cold=0 cnew=0 i=0
while [ $i -lt "$kills" ]; do
  cp /tmp/old.kvt out.kvt
  kvtconv --width 8 --height 8 /tmp/raw out.kvt 2>/dev/null &
  pid=$!
  usleep "$(random_us)"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  if cmp -s out.kvt /tmp/old.kvt; then
    cold=$((cold + 1))
  elif cmp -s out.kvt /tmp/want.kvt; then
    cnew=$((cnew + 1))
  else
    fail "kvtconv killed after $i runs left a part"
  fi
  i=$((i + 1))
done
echo "done $fs: kvtgen old $old new $new (leftovers seen after $left), kvtconv old $cold new $cnew"
