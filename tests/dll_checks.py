#!/usr/bin/env python3
"""Checks a built add-in: the PE format of the toolchain's architecture,
exactly the three undecorated exports, imports only from Windows system DLLs
(no MinGW runtime) and none of the ANSI calls that draw or show a text, the
two pictures, and the version resource holding the version of the file
VERSION and, as the original file name, the name the package gives the DLL.

    dll_checks.py DLL OBJDUMP WINDRES VERSION_FILE"""
import re
import subprocess
import os
import sys

# The rig runs in a Russian locale; binutils would answer in Russian.
ENV = dict(os.environ, LC_ALL="C", LANG="C")

EXPECTED_EXPORTS = {"GetClassNames", "GetClassObject", "DestroyObject"}
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll",
    "advapi32.dll", "comctl32.dll", "ole32.dll", "msimg32.dll",
}

# Calls that would draw or show a text through the ANSI code page: a letter
# outside it would come out as "?". Every text the user sees goes through the
# wide calls. (The ANSI calls of the main-window lookup, on class names and
# a title of code page 1251, stay.)
ANSI_TEXT_CALLS = {
    "DrawTextA", "DrawTextExA", "TextOutA", "ExtTextOutA", "SetWindowTextA",
    "Shell_NotifyIconA", "AppendMenuA", "InsertMenuA", "InsertMenuItemA", "ModifyMenuA",
}


def imported_functions(objdump_text):
    """(dll, function) for each import by name, from objdump -p's import tables."""
    found, dll = set(), None
    for line in objdump_text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        # "\t<vma>\t <hint>  <name>" under the table's "vma:  Hint/Ord Member-Name" row.
        m = re.match(r"\t[0-9a-fA-F]+\t\s*\d+\s+(\S+)\s*$", line)
        if m and dll:
            found.add((dll, m.group(1)))
    return found


def main():
    dll, objdump, windres, version_file = sys.argv[1:5]
    with open(version_file, encoding="ascii") as f:
        version = f.read().strip()
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True,
                         env=ENV).stdout
    failures = []

    # The toolchain's triple names the architecture the DLL must be built for.
    triple = os.path.basename(objdump)
    expected_format = "pei-x86-64" if triple.startswith("x86_64") else "pei-i386"
    m = re.search(r"file format (\S+)", out)
    if not m or m.group(1) != expected_format:
        failures.append(f"file format {m.group(1) if m else '?'}, expected {expected_format}")

    exports = set()
    in_table = False
    for line in out.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            m = re.match(r"\s+\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.add(m.group(1))
            elif line.strip() == "" or not line.startswith("\t"):
                in_table = False
    if exports != EXPECTED_EXPORTS:
        failures.append(f"exports are {sorted(exports)}, expected {sorted(EXPECTED_EXPORTS)}")

    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", out)}
    foreign = sorted(i for i in imports if i not in SYSTEM_DLLS)
    if foreign:
        failures.append(f"imports from non-system DLLs: {foreign}")

    functions = imported_functions(out)
    if not functions:
        failures.append("no imported function found in objdump's import tables")
    ansi = sorted(f"{dll}!{name}" for dll, name in functions if name in ANSI_TEXT_CALLS)
    if ansi:
        failures.append(f"imports ANSI calls that draw or show texts: {ansi}")

    # Resources, read back with windres: each must carry language 1049
    # (primary 25, sub-language 1).
    rc = subprocess.run([windres, "-i", dll, "-O", "rc"], check=True, capture_output=True,
                        text=True, env=ENV).stdout
    language, found = None, {}
    for line in rc.splitlines():
        m = re.match(r"LANGUAGE (\d+), (\d+)", line)
        if m:
            language = (int(m.group(1)), int(m.group(2)))
        m = re.match(r'"(\w+)" (\d+) /\*', line)
        if m:
            found[(m.group(1), int(m.group(2)))] = language
    for name, kind in (("C1", 14), ("INF", 2)):
        if found.get((name, kind)) != (25, 1):
            failures.append(f"resource {name} (type {kind}) missing or not language 1049: {found}")

    # The version resource: both numeric versions major.minor.patch.0, and the
    # version strings the text of VERSION.
    numbers = ", ".join(version.split(".") + ["0"])
    for field in ("FILEVERSION", "PRODUCTVERSION"):
        m = re.search(rf"^ {field} (.+)$", rc, re.MULTILINE)
        if not m or m.group(1).strip() != numbers:
            failures.append(f"{field} is {m.group(1).strip() if m else 'missing'}, "
                            f"expected {numbers}")
    for key in ("FileVersion", "ProductVersion"):
        m = re.search(rf'VALUE "{key}", "([^"]*)"', rc)
        if not m or m.group(1) != version:
            failures.append(f"{key} is {m.group(1) if m else 'missing'}, expected {version}")

    # The original file name is the name the package gives the DLL.
    bits = 64 if triple.startswith("x86_64") else 32
    packaged = f"NotilkaWin{bits}_{version.replace('.', '_')}.dll"
    m = re.search(r'VALUE "OriginalFilename", "([^"]*)"', rc)
    if not m or m.group(1) != packaged:
        failures.append(f"OriginalFilename is {m.group(1) if m else 'missing'}, expected {packaged}")

    for f in failures:
        print("FAIL:", f)
    print(f"exports: {sorted(exports)}")
    print(f"imports: {sorted(imports)}")
    print(f"ANSI calls imported: {sorted(n for _, n in functions if n.endswith('A'))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
