#!/usr/bin/env bash
# Lets this x86-64 kernel, which refuses 32-bit Linux programs, start i386 ELF
# programs (the 32-bit wine loader) through qemu's user-mode emulation: mounts
# binfmt_misc if needed and registers qemu-i386 for i386 ELF with the F flag
# (the kernel opens the emulator at registration).  Because the kernel keeps
# that file open, a qemu upgrade needs the entry removed and registered again;
# the stamp records which emulator file the entry holds.  Needs root unless
# the entry is already in place.  Fails with one line naming the step.
set -euo pipefail

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-i386
stamp=/run/varnelo-qemu-i386.binfmt
[ -d /run ] && [ -w /run ] || stamp=${TMPDIR:-/tmp}/varnelo-qemu-i386.binfmt
# i386 ELF executables and shared objects (e_type 2 or 3), machine 3.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

fail() { echo "i386 emulation: $*"; exit 1; }

qemu=$(command -v qemu-i386-static || command -v qemu-i386 || true)
[ -n "$qemu" ] || fail "qemu-i386 not found (scripts/setup.sh installs qemu-user-static)"
qemu=$(readlink -f "$qemu")
identity="$qemu $(stat -L -c '%d:%i:%s:%Y' "$qemu")"

if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || fail "binfmt_misc is not mounted at $binfmt and cannot be mounted (needs root and a kernel with binfmt_misc)"
fi
if ! grep -qx enabled "$binfmt/status"; then
  echo 1 2>/dev/null >"$binfmt/status" || fail "binfmt_misc is disabled and cannot be enabled"
fi

registered_here() {
  [ -f "$entry" ] && grep -qx enabled "$entry" && grep -qx "interpreter $qemu" "$entry" &&
    grep -q '^flags: .*F' "$entry" && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$identity" ]
}
registered_here && exit 0

if [ -f "$entry" ]; then
  echo -1 2>/dev/null >"$entry" || fail "cannot remove the stale qemu-i386 entry of binfmt_misc (needs root)"
fi
printf ':qemu-i386:M::%s:%s:%s:F' "$magic" "$mask" "$qemu" 2>/dev/null >"$binfmt/register" ||
  fail "cannot register $qemu for i386 programs with binfmt_misc (needs root)"
echo "$identity" >"$stamp"
echo "i386 emulation: registered $qemu for i386 programs"
