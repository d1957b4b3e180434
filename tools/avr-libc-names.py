#!/usr/bin/env python3
"""Lists the names that avr-libc's headers declare for every device, which the arrays and
functions of panelpush's C files must not take: the macros, functions, variables and types
of the C headers and of avr/ and util/, but neither the registers of one device (avr/io*.h
past avr/io.h itself) nor the deprecated compat/ headers. Names with a leading '_' or a '__' are left out, since
panelpush never makes one.

    tools/avr-libc-names.py [INCLUDE_DIR] > panelpush/avr_libc_names.inc

INCLUDE_DIR is avr-libc's include folder (Debian's avr-libc: /usr/lib/avr/include). The
output is the body of a sorted C++ table, one quoted name a line. Needs avr-gcc (gcc-avr),
which reads every header for the functions and variables that it declares.
"""
import os
import re
import subprocess
import sys
import tempfile

DEVICE = "atmega1284p"
LEFT_OUT = re.compile(r"^(avr/io.+\.h|compat/.*)$")
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.DOTALL)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.MULTILINE)
TYPEDEF = re.compile(r"\btypedef\b[^;{]*?(?:\{[^{}]*\}[^;]*?)?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;", re.DOTALL)
STRUCT_TAG = re.compile(r"\b(?:struct|union|enum)\s+([A-Za-z_]\w*)")
# -aux-info: one declaration a line, "... NAME (ARGUMENTS);" for functions.
DECLARED_FUNCTION = re.compile(r"\*/\s*.*?\b([A-Za-z_]\w*)\s*\(")
DECLARED_VARIABLE = re.compile(r"^\s*extern\b[^(;{}\"]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;", re.MULTILINE)


def headers(root):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.relpath(os.path.join(folder, name), root)
            if path.endswith(".h") and not LEFT_OUT.match(path):
                yield path


def declared_by_compiler(root, header):
    """The functions that avr-gcc finds declared in header, or none when it does not compile alone."""
    with tempfile.TemporaryDirectory() as work:
        unit = os.path.join(work, "unit.c")
        info = os.path.join(work, "unit.info")
        with open(unit, "w") as file:
            file.write(f"#define F_CPU 16000000UL\n#define BAUD 9600\n#include <{header}>\n")
        run = subprocess.run(["avr-gcc", f"-mmcu={DEVICE}", "-Os", "-isystem", root, "-fsyntax-only",
                              "-aux-info", info, unit], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if run.returncode != 0 or not os.path.exists(info):
            return set()
        with open(info) as file:
            return {match.group(1) for match in DECLARED_FUNCTION.finditer(file.read())}


def declared_in_text(text):
    text = COMMENT.sub(" ", text)
    names = set(DEFINE.findall(text)) | set(TYPEDEF.findall(text)) | set(STRUCT_TAG.findall(text))
    return names | set(DECLARED_VARIABLE.findall(text))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/avr/include"
    names = set()
    for header in headers(root):
        with open(os.path.join(root, header), errors="replace") as file:
            names |= declared_in_text(file.read())
        names |= declared_by_compiler(root, header)
    kept = sorted(name for name in names if not name.startswith("_") and "__" not in name)
    print("// The names that avr-libc's headers declare for every device, made by")
    print("// tools/avr-libc-names.py from Debian's avr-libc: a sorted table's body.")
    for name in kept:
        print(f'"{name}",')


if __name__ == "__main__":
    main()
