#!/usr/bin/env bash
# Does this machine run 32-bit x86 code, natively? Prints the answer in one
# line and says so in its status:
#   0  it does (and, with --wine, Wine can run 32-bit Windows programs here)
#   1  it does not: the kernel cannot start an i686 program, or only an
#      emulator (qemu-user through binfmt_misc) runs it
#   2  (--wine only) it does, but this Wine has no 32-bit loader (wine32)
#   3  the probe could not be built (no assembler or linker)
#
#   scripts/probe-32bit.sh [--wine] [--quiet]
#   TARNIS_PROBE_RUNNER=<program>   runs the probe through it (qemu-i386-static:
#                                   what a binfmt_misc handler would do)
#
# The probe is a tiny static i686 program, made here from assembly with the
# system's binutils (no 32-bit libraries needed). It prints its code segment
# selector and waits on its standard input. A 32-bit process on an x86_64
# kernel runs in compatibility mode with cs 0x23 (0x33 is the 64-bit one).
# qemu-user shows its guest the same 0x23, so the selector alone proves
# nothing: while the probe waits, the kernel's own view of the process,
# /proc/PID/exe, must be the probe itself and not an emulator that a
# binfmt_misc handler put in between.
set -uo pipefail

wine=0 quiet=0
for arg in "$@"; do
    case $arg in
        --wine) wine=1 ;;
        --quiet) quiet=1 ;;
        *) echo "usage: probe-32bit.sh [--wine] [--quiet]" >&2; exit 3 ;;
    esac
done

say() { ((quiet)) || echo "$*"; }

work=$(mktemp -d)
pid=""
cleanup() {
    exec {hold}>&- 2>/dev/null || true
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/probe.s" <<'EOF'
    .text
    .globl _start
_start:
    movl %cs, %eax              # "cs=0x??\n" with the selector in hex
    movl %eax, %ecx
    shrl $4, %ecx
    andl $15, %ecx
    movb hex(%ecx), %dl
    movb %dl, line+5
    andl $15, %eax
    movb hex(%eax), %dl
    movb %dl, line+6
    movl $4, %eax               # write(1, line, 8)
    movl $1, %ebx
    movl $line, %ecx
    movl $8, %edx
    int $0x80
    movl $3, %eax               # read(0, buf, 1): wait for the end of the input
    movl $0, %ebx
    movl $buf, %ecx
    movl $1, %edx
    int $0x80
    movl $1, %eax               # exit(0)
    xorl %ebx, %ebx
    int $0x80
    .data
hex:  .ascii "0123456789abcdef"
line: .ascii "cs=0x??\n"
    .bss
buf:  .space 4
EOF
if ! as --32 -o "$work/probe.o" "$work/probe.s" 2>"$work/build.log" ||
    ! ld -m elf_i386 -static -o "$work/probe" "$work/probe.o" 2>>"$work/build.log"; then
    say "32-bit probe: could not build the i686 probe (binutils with i386 support): $(head -1 "$work/build.log")"
    exit 3
fi

# The probe reads from a pipe this script holds open, so it waits until the
# pipe is closed, and is looked at meanwhile.
mkfifo "$work/in"
${TARNIS_PROBE_RUNNER:-} "$work/probe" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec {hold}>"$work/in"
for _ in $(seq 100); do
    [[ -s $work/out ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
line=$(head -1 "$work/out" 2>/dev/null || true)
exec {hold}>&-
wait "$pid"
status=$?
pid=""

if [[ $line != cs=0x* ]]; then
    why=$(sed 's/.*: //' "$work/err" | head -1)
    say "32-bit x86 code does not run here: the kernel cannot start an i686 program (${why:-status $status})"
    exit 1
fi
if [[ $exe != "$work/probe" ]]; then
    say "32-bit x86 code does not run natively here: an i686 program is run by ${exe:-an emulator} (binfmt_misc), not by the CPU"
    exit 1
fi
if [[ $line != cs=0x23 || $status -ne 0 ]]; then
    say "32-bit x86 code does not run natively here: the i686 probe saw $line and ended with $status"
    exit 1
fi
if ((wine)); then
    # Debian's wine32:i386 puts Wine's 32-bit loader here; /usr/bin/wine
    # runs it when it is there, and wine64 alone otherwise.
    if [[ ! -x /usr/lib/wine/wine ]]; then
        say "32-bit x86 code runs natively here (cs 0x23), but Wine has no 32-bit loader (/usr/lib/wine/wine, package wine32:i386)"
        exit 2
    fi
    say "32-bit x86 code runs natively here (cs 0x23, no emulator), and Wine runs 32-bit Windows programs (wine32)"
    exit 0
fi
say "32-bit x86 code runs natively here (cs 0x23, no emulator)"
exit 0
