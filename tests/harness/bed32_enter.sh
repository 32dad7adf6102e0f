#!/bin/sh
# Runs a command in the emulated 32-bit bed (a Debian chroot with 32-bit Wine,
# made by scripts/bootstrap.sh where the kernel runs no 32-bit code). Called
# inside a private user and mount namespace by the build's wine-bin wrappers
# (cmake/wine-bed32.in), so that nothing here changes the machine: a
# binfmt_misc instance of this namespace alone hands i386 ELF files to the
# bed's qemu-i386 (flag F: the emulator is opened now, outside the chroot),
# the machine's /proc, /dev, /sys, /tmp, /etc/hosts and the given folders appear at
# the same paths inside the bed, and the command runs there in the caller's
# folder.
#   bed32_enter.sh BED FOLDERS COMMAND [ARGS...]   (FOLDERS colon-separated)
set -e
bed=$1 folders=$2
shift 2
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf '%s' ":quillon-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$bed/usr/bin/qemu-i386:F" \
  >/proc/sys/fs/binfmt_misc/register
for d in /proc /dev /sys; do mount --rbind "$d" "$bed$d"; done
# The machine's own names ("localhost" of the test servers' addresses).
for f in /etc/hosts /etc/resolv.conf; do
  [ -f "$f" ] || continue
  [ -e "$bed$f" ] || : >"$bed$f"
  mount --bind "$f" "$bed$f"
done
# Recursive binds: a plain bind of a folder with a mount inside (the build's
# small disk of the full-disk tests) is refused in a user namespace.
mount --rbind /tmp "$bed/tmp"
IFS=:
for d in $folders; do
  [ -d "$d" ] || continue
  mkdir -p "$bed$d"
  mount --rbind "$d" "$bed$d"
done
unset IFS
# qemu writes a core file for the emulator's own crash at a process's end
# (seen when a session ends); the tested programs' results do not change.
ulimit -c 0
# Without a UTF-8 locale Wine cannot create a file whose name is not ASCII.
# A UTF-8 locale the caller gives stays: Wine takes the Windows language
# from its name (the language tests start the installer under de_DE.UTF-8).
case ${LC_ALL:-} in
  *.UTF-8 | *.utf8) ;;
  *) LC_ALL=C.UTF-8 ;;
esac
export LANG=C.UTF-8 LC_ALL PATH=/usr/sbin:/usr/bin:/sbin:/bin WINEARCH=win32
exec chroot "$bed" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "$@"
