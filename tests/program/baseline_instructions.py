#!/usr/bin/env python3
"""The programs run on any x86-64: outside the software real's lanes for AVX2 and AVX-512, which
run only where the processor has them, no function holds an instruction of those sets (one in
VEX or EVEX encoding, or of the mask registers, or of the bit-manipulation sets they bring). So
a compiler option that reached other files, or an inline function of a lanes' file that the
linker took for the whole program, shows here.

Usage: baseline_instructions.py BUILD_DIR (skipped, status 77, for programs of another processor)
"""
import os
import re
import subprocess
import sys

SKIPPED = 77
PROGRAMS = ["quor-render", "quor"]
# The lanes' own code: the kernel and the vector layer, compiled once per instruction set.
LANES = ("softlanekernel::", "vectorlanes::")
BIT_MANIPULATION = {"popcnt", "lzcnt", "tzcnt", "andn", "bextr", "blsi", "blsmsk", "blsr",
                    "bzhi", "mulx", "pdep", "pext", "rorx", "sarx", "shlx", "shrx"}
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)")


def beyondbaseline(mnemonic):
    return (mnemonic.startswith("v") or mnemonic.startswith("k")
            or mnemonic in BIT_MANIPULATION)


def functions(program):
    """Each function of program with the instructions beyond the baseline it holds, and whether
    the program has the lanes' dispatcher."""
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", program],
                             check=True, capture_output=True, text=True).stdout
    found = {}
    name = None
    dispatcher = False
    for line in listing.splitlines():
        header = FUNCTION.match(line)
        if header:
            name = header.group(1)
            dispatcher = dispatcher or name.startswith("softlanerow(")
            continue
        instruction = INSTRUCTION.match(line)
        if instruction and name and beyondbaseline(instruction.group(1)):
            found.setdefault(name, set()).add(instruction.group(1))
    return found, dispatcher


def main():
    build = sys.argv[1]
    programs = [os.path.join(build, p) for p in PROGRAMS if os.path.exists(os.path.join(build, p))]
    if not programs:
        print("no programs built in " + build)
        return SKIPPED
    header = subprocess.run(["objdump", "-f", programs[0]], capture_output=True, text=True)
    if "x86-64" not in header.stdout:
        print("not x86-64 programs: nothing to check")
        return SKIPPED
    failed = False
    for program in programs:
        found, dispatcher = functions(program)
        outside = {f: i for f, i in found.items() if not any(mark in f for mark in LANES)}
        for function, instructions in sorted(outside.items()):
            print("%s: %s holds %s" % (program, function, " ".join(sorted(instructions))))
            failed = True
        lanes = len(found) - len(outside)
        # Where the lanes are linked in, the check must see their instructions, or it would see
        # nothing at all.
        if dispatcher and lanes == 0:
            print("%s: no function of the lanes with their instructions" % program)
            failed = True
        elif not outside:
            print("%s: %d functions beyond the baseline, all of the lanes" % (program, lanes))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
