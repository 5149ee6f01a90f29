#!/usr/bin/env python3
"""Checks the add-in package that 1C:Enterprise loads from a configuration
template: MANIFEST.XML is well-formed XML whose root is the `bundle` element
of the add-in bundle namespace, with one native Windows component for i386 and
one for x86_64; each names a file of the archive that carries the version in
its name, is a DLL of that architecture, and whose version resource holds the
version of the file VERSION and that name as the original file name.

    package_checks.py VERSION_FILE PACKAGE.zip
    package_checks.py VERSION_FILE PACKAGE.zip --make PACKAGE_SH DLL32 DLL64

With --make the package is first written by PACKAGE_SH from the two DLLs, and
the archive's DLLs must be byte for byte those two. When one of the DLLs is
not built yet the check is skipped (exit code 77), unless the environment
variable NOTILKA_REQUIRE_BOTH_ARCHITECTURES is 1 (as under `make test`): then
it fails."""
import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

NAMESPACE = "http://v8.1c.ru/8.2/addin/bundle"
MACHINES = {"i386": 0x014C, "x86_64": 0x8664}
RT_VERSION = 16
SKIP = 77


class PeError(Exception):
    pass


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


def check(zip_path, version, expected_dlls):
    failures = []
    numbers = tuple(int(p) for p in version.split(".")) + (0,)
    suffix = "_" + version.replace(".", "_") + ".dll"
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
        arches = sorted(c.get("arch") or "" for c in components)
        if arches != sorted(MACHINES):
            failures.append(f"components for {arches}, expected one each for {sorted(MACHINES)}")
        listed = {"MANIFEST.XML"}
        for c in components:
            arch, path = c.get("arch"), c.get("path") or ""
            what = f"component {arch} ({path})"
            if c.get("os") != "Windows" or c.get("type") != "native":
                failures.append(f"{what}: os={c.get('os')} type={c.get('type')}, "
                                "expected Windows and native")
            if not path.endswith(suffix):
                failures.append(f"{what}: the file name does not carry the version ({suffix})")
            if path not in names:
                failures.append(f"{what}: not in the archive {names}")
                continue
            listed.add(path)
            data = z.read(path)
            if arch in expected_dlls and data != expected_dlls[arch]:
                failures.append(f"{what}: not the built DLL")
            try:
                machine, blob = pe_machine_and_version_resource(data)
                if machine != MACHINES.get(arch):
                    failures.append(f"{what}: machine {machine:#x}, expected "
                                    f"{MACHINES.get(arch, 0):#x}")
                if blob is None:
                    failures.append(f"{what}: no version resource")
                    continue
                file_version, product_version, strings = version_info(blob)
                for field, got in (("file version", file_version),
                                   ("product version", product_version)):
                    if got != numbers:
                        failures.append(f"{what}: {field} {got}, expected {numbers}")
                for key in ("FileVersion", "ProductVersion"):
                    if strings.get(key) != version:
                        failures.append(f"{what}: {key} is {strings.get(key)!r}, expected "
                                        f"{version!r}")
                if strings.get("OriginalFilename") != path:
                    failures.append(f"{what}: OriginalFilename is "
                                    f"{strings.get('OriginalFilename')!r}, not its name in the package")
            except (PeError, struct.error, ValueError, UnicodeDecodeError) as e:
                failures.append(f"{what}: unreadable PE image: {e}")
        extra = sorted(set(names) - listed)
        if extra:
            failures.append(f"files the manifest does not name: {extra}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("version_file")
    parser.add_argument("package")
    parser.add_argument("--make", nargs=3, metavar=("PACKAGE_SH", "DLL32", "DLL64"))
    args = parser.parse_args()
    with open(args.version_file, encoding="ascii") as f:
        version = f.read().strip()

    expected = {}
    if args.make:
        script, dll32, dll64 = args.make
        missing = [p for p in (dll32, dll64) if not os.path.isfile(p)]
        if missing:
            # `make test` builds both architectures first: there, a missing
            # DLL is a failure, not a reason to skip.
            if os.environ.get("NOTILKA_REQUIRE_BOTH_ARCHITECTURES") == "1":
                print(f"FAIL: not built: {missing}")
                return 1
            print(f"SKIP: not built yet: {missing}")
            return SKIP
        if os.path.exists(args.package):
            os.remove(args.package)
        subprocess.run(["bash", script, args.package, dll32, dll64], check=True)
        for arch, path in (("i386", dll32), ("x86_64", dll64)):
            with open(path, "rb") as f:
                expected[arch] = f.read()

    failures = check(args.package, version, expected)
    for f in failures:
        print("FAIL:", f)
    with zipfile.ZipFile(args.package) as z:
        print(z.read("MANIFEST.XML").decode("utf-8") if "MANIFEST.XML" in z.namelist() else "")
        print(f"files: {z.namelist()}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
