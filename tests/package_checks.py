#!/usr/bin/env python3
"""Checks the add-in package that 1C:Enterprise loads from a configuration
template: MANIFEST.XML is well-formed XML whose root is the `bundle` element
of the add-in bundle namespace, with exactly three native components: Windows
i386, Windows x86_64 and Linux x86_64. Each names a file of the archive that
carries the version in its name (NotilkaWin32_1_0_0.dll,
libNotilkaLin64_1_0_0.so). A Windows file is a DLL of its architecture whose
version resource holds the version of the file VERSION and that name as the
original file name; the Linux file is an x86_64 ELF shared object that
exports the three entry points of the add-in and holds the version as the
UTF-16 text its property Version gives.

    package_checks.py VERSION_FILE PACKAGE.zip
    package_checks.py VERSION_FILE PACKAGE.zip --make PACKAGE_SH DLL32 DLL64 SO64

With --make the package is first written by PACKAGE_SH from the three
add-ins, and the archive's files must be byte for byte those three. When one
of them is not built yet the check is skipped (exit code 77), unless the
environment variable NOTILKA_REQUIRE_ALL_ADDINS is 1 (as under `make test`):
then it fails. A package without one of the three always fails."""
import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

NAMESPACE = "http://v8.1c.ru/8.2/addin/bundle"
# Each component the manifest must list, by (os, arch): the machine of its
# file (COFF for Windows, ELF e_machine for Linux) and its file's extension.
COMPONENTS = {
    ("Windows", "i386"): (0x014C, ".dll"),
    ("Windows", "x86_64"): (0x8664, ".dll"),
    ("Linux", "x86_64"): (62, ".so"),
}
RT_VERSION = 16
SKIP = 77
ADDIN_EXPORTS = {"GetClassNames", "GetClassObject", "DestroyObject"}


class PeError(Exception):
    pass


class ElfError(Exception):
    pass


def elf_shared_object(data):
    """(e_machine, names of the defined global functions in .dynsym) of a
    64-bit little-endian ELF shared object."""
    if data[:4] != b"\x7fELF":
        raise ElfError("no ELF magic")
    if data[4] != 2 or data[5] != 1:
        raise ElfError(f"class {data[4]}, data {data[5]}: not 64-bit little-endian")
    e_type, machine = struct.unpack_from("<HH", data, 16)
    if e_type != 3:
        raise ElfError(f"type {e_type}, not a shared object (3)")
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = []
    for i in range(shnum):
        _, sh_type, _, _, offset, size, link, _, _, entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + i * shentsize)
        sections.append((sh_type, offset, size, link, entsize))
    SHT_DYNSYM, STB_GLOBAL, STT_FUNC = 11, 1, 2
    names = set()
    for sh_type, offset, size, link, entsize in sections:
        if sh_type != SHT_DYNSYM or not entsize:
            continue
        strings_at = sections[link][1]
        for at in range(offset, offset + size, entsize):
            name, info, _, shndx, _, _ = struct.unpack_from("<IBBHQQ", data, at)
            if shndx and info >> 4 == STB_GLOBAL and info & 0xF == STT_FUNC:
                end = data.index(b"\0", strings_at + name)
                names.add(data[strings_at + name:end].decode("ascii"))
    return machine, names


def pe_machine_and_version_resource(data):
    """The COFF machine of a PE image and the bytes of its first RT_VERSION
    resource (None when it has none)."""
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if directories < optional:
        raise PeError(f"unknown optional header magic {magic:#x}")
    resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        _, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        spans.append((vaddr, max(vsize, raw_size), raw_ptr))

    def offset(rva):
        for vaddr, size, raw in spans:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise PeError(f"RVA {rva:#x} outside every section")

    if not resource_rva:
        return machine, None
    base = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            yield name, target

    def first_leaf(target):
        while target & 0x80000000:
            children = list(entries(base + (target & 0x7FFFFFFF)))
            if not children:
                return None
            target = children[0][1]
        rva, size = struct.unpack_from("<II", data, base + target)
        return data[offset(rva):offset(rva) + size]

    for name, target in entries(base):
        if not name & 0x80000000 and name == RT_VERSION:
            return machine, first_leaf(target)
    return machine, None


def align4(n):
    return (n + 3) & ~3


def version_info(blob):
    """(file version, product version, {string name: value}) of a
    VS_VERSIONINFO block."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        end = at + 6
        while blob[end:end + 2] != b"\0\0":
            end += 2
        key = blob[at + 6:end].decode("utf-16-le")
        value_at = align4(end + 2)
        value = blob[value_at:value_at + (2 * value_length if kind == 1 else value_length)]
        children, child = [], align4(value_at + len(value))
        while child < at + length:
            sub = node(child)
            if sub["length"] == 0:
                break
            children.append(sub)
            child = align4(child + sub["length"])
        return {"length": length, "key": key, "value": value, "children": children}

    root = node(0)
    if root["key"] != "VS_VERSION_INFO" or len(root["value"]) < 52:
        raise PeError(f"not a version resource: {root['key']!r}")
    fixed = struct.unpack_from("<13I", root["value"])
    if fixed[0] != 0xFEEF04BD:
        raise PeError("VS_FIXEDFILEINFO signature missing")
    file_version = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
    product_version = (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
    strings = {}
    for info in root["children"]:
        if info["key"] != "StringFileInfo":
            continue
        for table in info["children"]:
            for item in table["children"]:
                strings[item["key"]] = item["value"].decode("utf-16-le").rstrip("\0")
    return file_version, product_version, strings


def check_pe(what, data, path, version, machine_wanted):
    failures = []
    numbers = tuple(int(p) for p in version.split(".")) + (0,)
    try:
        machine, blob = pe_machine_and_version_resource(data)
        if machine != machine_wanted:
            failures.append(f"{what}: machine {machine:#x}, expected {machine_wanted:#x}")
        if blob is None:
            return failures + [f"{what}: no version resource"]
        file_version, product_version, strings = version_info(blob)
        for field, got in (("file version", file_version), ("product version", product_version)):
            if got != numbers:
                failures.append(f"{what}: {field} {got}, expected {numbers}")
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                failures.append(f"{what}: {key} is {strings.get(key)!r}, expected {version!r}")
        if strings.get("OriginalFilename") != path:
            failures.append(f"{what}: OriginalFilename is "
                            f"{strings.get('OriginalFilename')!r}, not its name in the package")
    except (PeError, struct.error, ValueError, UnicodeDecodeError) as e:
        failures.append(f"{what}: unreadable PE image: {e}")
    return failures


def check_elf(what, data, version, machine_wanted):
    failures = []
    try:
        machine, functions = elf_shared_object(data)
        if machine != machine_wanted:
            failures.append(f"{what}: ELF machine {machine}, expected {machine_wanted}")
        missing = sorted(ADDIN_EXPORTS - functions)
        if missing:
            failures.append(f"{what}: does not export {missing}")
    except (ElfError, struct.error, ValueError, IndexError, UnicodeDecodeError) as e:
        failures.append(f"{what}: unreadable ELF shared object: {e}")
    if version.encode("utf-16-le") not in data:
        failures.append(f"{what}: holds no UTF-16 text {version!r} for its property Version")
    return failures


def check(zip_path, version, expected_files):
    """expected_files: {(os, arch): bytes} that the archive's files must equal."""
    failures = []
    stem = "_" + version.replace(".", "_")
    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        if "MANIFEST.XML" not in names:
            return [f"no MANIFEST.XML in {names}"]
        try:
            root = ET.fromstring(z.read("MANIFEST.XML"))
        except ET.ParseError as e:
            return [f"MANIFEST.XML is not well-formed: {e}"]
        if root.tag != f"{{{NAMESPACE}}}bundle":
            failures.append(f"root element is {root.tag}, expected bundle in {NAMESPACE}")
        components = root.findall(f"{{{NAMESPACE}}}component")
        if len(components) != len(list(root)):
            failures.append(f"elements other than component under bundle: {[c.tag for c in root]}")
        listed_keys = sorted((c.get("os") or "", c.get("arch") or "") for c in components)
        if listed_keys != sorted(COMPONENTS):
            failures.append(f"components for {listed_keys}, expected one each for "
                            f"{sorted(COMPONENTS)}")
        listed = {"MANIFEST.XML"}
        for c in components:
            key = (c.get("os") or "", c.get("arch") or "")
            path = c.get("path") or ""
            what = f"component {key[0]} {key[1]} ({path})"
            if key not in COMPONENTS:
                failures.append(f"{what}: no such component is expected")
                continue
            machine_wanted, extension = COMPONENTS[key]
            if c.get("type") != "native":
                failures.append(f"{what}: type={c.get('type')}, expected native")
            if not path.endswith(stem + extension):
                failures.append(f"{what}: the file name does not carry the version "
                                f"({stem + extension})")
            if path not in names:
                failures.append(f"{what}: not in the archive {names}")
                continue
            listed.add(path)
            data = z.read(path)
            if key in expected_files and data != expected_files[key]:
                failures.append(f"{what}: not the built add-in")
            if key[0] == "Windows":
                failures.extend(check_pe(what, data, path, version, machine_wanted))
            else:
                failures.extend(check_elf(what, data, version, machine_wanted))
        extra = sorted(set(names) - listed)
        if extra:
            failures.append(f"files the manifest does not name: {extra}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("version_file")
    parser.add_argument("package")
    parser.add_argument("--make", nargs=4, metavar=("PACKAGE_SH", "DLL32", "DLL64", "SO64"))
    args = parser.parse_args()
    with open(args.version_file, encoding="ascii") as f:
        version = f.read().strip()

    expected = {}
    if args.make:
        script, dll32, dll64, so64 = args.make
        built = {("Windows", "i386"): dll32, ("Windows", "x86_64"): dll64,
                 ("Linux", "x86_64"): so64}
        if os.path.exists(args.package):
            os.remove(args.package)
        missing = [p for p in built.values() if not os.path.isfile(p)]
        if missing:
            # `make test` builds all three add-ins first: there, a missing
            # one is a failure, not a reason to skip.
            if os.environ.get("NOTILKA_REQUIRE_ALL_ADDINS") == "1":
                print(f"FAIL: not built: {missing}")
                return 1
            print(f"SKIP: not built yet: {missing}")
            return SKIP
        subprocess.run(["bash", script, args.package, dll32, dll64, so64], check=True)
        for key, path in built.items():
            with open(path, "rb") as f:
                expected[key] = f.read()

    failures = check(args.package, version, expected)
    for f in failures:
        print("FAIL:", f)
    with zipfile.ZipFile(args.package) as z:
        print(z.read("MANIFEST.XML").decode("utf-8") if "MANIFEST.XML" in z.namelist() else "")
        print(f"files: {z.namelist()}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
