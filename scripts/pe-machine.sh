#!/usr/bin/env bash
# pe-machine.sh FILE: prints the machine a Windows image (.exe, .dll, .sys)
# is built for, i386 or x86-64; exit status 1 for anything else.
# Read from the COFF header: e_lfanew at offset 60, the machine field 4 bytes
# after the "PE\0\0" signature it points at.
f=${1:?usage: pe-machine.sh FILE}
offset=$(od -An -tu4 -j60 -N4 "$f" 2>/dev/null | tr -d ' ')
[ -n "$offset" ] || exit 1
[ "$(od -An -c -j"$offset" -N2 "$f" 2>/dev/null | tr -d ' ')" = PE ] || exit 1
case $(od -An -tx1 -j$((offset + 4)) -N2 "$f" 2>/dev/null | tr -d ' ') in
4c01) echo i386 ;;
6486) echo x86-64 ;;
*) exit 1 ;;
esac
