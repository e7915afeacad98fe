#!/usr/bin/env bash
# Writes the uncompressed kernel (an ELF file that QEMU boots through its
# PVH entry) held in a compressed bzImage such as /boot/vmlinuz-*.
#   tools/extract-vmlinux.sh VMLINUZ OUT
# The payload's offset is not recorded anywhere handy, so this tries each
# place where a compressed stream's magic appears until one unpacks to ELF.
set -euo pipefail
in=$1
out=$2

try() {  # try OFFSET DECOMPRESSOR...
  local offset=$1
  shift
  tail -c +$((offset + 1)) "$in" | "$@" >"$out.part" 2>/dev/null || true
  if [ "$(head -c 4 "$out.part" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
    mv "$out.part" "$out"
    exit 0
  fi
}

offsets() {  # offsets MAGIC_HEX: byte offsets where the magic occurs
  LC_ALL=C grep -obUaP "$1" "$in" | cut -d: -f1 || true
}

for o in $(offsets '\xfd\x37\x7a\x58\x5a\x00'); do try "$o" xz -dc --single-stream; done
for o in $(offsets '\x1f\x8b\x08'); do try "$o" gzip -dc; done
if command -v zstd >/dev/null; then
  for o in $(offsets '\x28\xb5\x2f\xfd'); do try "$o" zstd -dc; done
fi
rm -f "$out.part"
echo "extract-vmlinux: no kernel found in $in" >&2
exit 1
