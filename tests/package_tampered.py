#!/usr/bin/env python3
"""The package check against packages that lack or garble one part: each
altered package written from a good one must fail with the failure named in
the table, and the good one must pass.

    package_tampered.py VERSION_FILE PACKAGE.zip

PACKAGE.zip is a good package (as package_checks.py --make writes it)."""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_checks  # noqa: E402

SKIP = 77


def rewrite(good, manifest=None, drop=(), replace=None, rename=None):
    """A copy of the package with its manifest text changed, members dropped,
    a member's bytes replaced ({name: bytes}) or renamed ({old: new})."""
    replace, rename = replace or {}, rename or {}
    out = io.BytesIO()
    with zipfile.ZipFile(good) as src, zipfile.ZipFile(out, "w") as dst:
        for name in src.namelist():
            if name in drop:
                continue
            data = src.read(name)
            if name == "MANIFEST.XML" and manifest:
                data = manifest(data.decode("utf-8")).encode("utf-8")
            dst.writestr(rename.get(name, name), replace.get(name, data))
    out.seek(0)
    return out


def main():
    version_file, good = sys.argv[1:3]
    if not os.path.isfile(good):
        print(f"SKIP: no package at {good}")
        return SKIP
    with open(version_file, encoding="ascii") as f:
        version = f.read().strip()
    suffix = version.replace(".", "_")
    so = f"libNotilkaLin64_{suffix}.so"
    dll32, dll64 = f"NotilkaWin32_{suffix}.dll", f"NotilkaWin64_{suffix}.dll"
    with zipfile.ZipFile(good) as z:
        so_bytes, dll64_bytes = z.read(so), z.read(dll64)
    linux_line = f'  <component os="Linux" path="{so}" type="native" arch="x86_64"/>\n'

    cases = [
        # (what, altered package, a text the failures must hold)
        ("the Linux component left out of the manifest and the archive",
         rewrite(good, manifest=lambda m: m.replace(linux_line, ""), drop={so}),
         "expected one each for"),
        ("the Linux file missing from the archive",
         rewrite(good, drop={so}), "not in the archive"),
        ("the Linux component named for Windows",
         rewrite(good, manifest=lambda m: m.replace('os="Linux"', 'os="Windows"')),
         "expected one each for"),
        ("the Linux component's type not native",
         rewrite(good, manifest=lambda m: m.replace(f'path="{so}" type="native"',
                                                    f'path="{so}" type="plugin"')),
         "expected native"),
        ("the Linux file without the version in its name",
         rewrite(good, manifest=lambda m: m.replace(so, "libNotilkaLin64.so"),
                 rename={so: "libNotilkaLin64.so"}), "does not carry the version"),
        ("a Windows DLL in the Linux component's place",
         rewrite(good, replace={so: dll64_bytes}), "no ELF magic"),
        ("a shared object that does not export GetClassObject",
         rewrite(good, replace={so: so_bytes.replace(b"GetClassObject", b"GetClassObjecX")}),
         "does not export ['GetClassObject']"),
        ("a shared object of another version",
         rewrite(good, replace={so: so_bytes.replace(version.encode("utf-16-le"),
                                                     "9.9.9".encode("utf-16-le"))}),
         "holds no UTF-16 text"),
        ("the 64-bit DLL missing",
         rewrite(good, drop={dll64}), "not in the archive"),
        ("the 32-bit DLL in the 64-bit place",
         rewrite(good, replace={dll64: zipfile.ZipFile(good).read(dll32)}), "machine 0x14c"),
    ]
    failures = []
    if package_checks.check(good, version, {}):
        failures.append(f"the good package fails: {package_checks.check(good, version, {})}")
    for what, package, wanted in cases:
        got = package_checks.check(package, version, {})
        if not any(wanted in line for line in got):
            failures.append(f"{what}: expected a failure with {wanted!r}, got {got}")
        else:
            print(f"ok: {what}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
