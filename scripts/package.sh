#!/usr/bin/env bash
# Writes the add-in package that 1C:Enterprise loads from a configuration
# template (ПодключитьВнешнююКомпоненту): a ZIP with MANIFEST.XML, the two
# Windows DLLs and the Linux x86_64 shared object, each named with the
# version from the file VERSION, because the client caches an add-in under
# its file name.
#
#   package.sh [OUT.zip [DLL32 DLL64 SO64]]
#
# Defaults: dist/Notilka.zip from dist/NotilkaWin32.dll, dist/NotilkaWin64.dll
# and dist/libNotilkaLin64.so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${1:-$root/dist/Notilka.zip}"
dll32="${2:-$root/dist/NotilkaWin32.dll}"
dll64="${3:-$root/dist/NotilkaWin64.dll}"
so64="${4:-$root/dist/libNotilkaLin64.so}"

version="$(tr -d ' \t\r\n' <"$root/VERSION")"
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package: VERSION must hold major.minor.patch, not '$version'" >&2
  exit 1
fi
for f in "$dll32" "$dll64" "$so64"; do
  [ -f "$f" ] || { echo "package: $f is missing; build all three add-ins first" >&2; exit 1; }
done

mkdir -p "$(dirname "$out")"
python3 - "$out" "$version" "$dll32" "$dll64" "$so64" <<'PY'
import os
import sys
import zipfile

out, version, dll32, dll64, so64 = sys.argv[1:6]
# The version resource's OriginalFilename holds the DLLs' names; the shared
# object carries the same suffix.
suffix = version.replace(".", "_")
name32 = f"NotilkaWin32_{suffix}.dll"
name64 = f"NotilkaWin64_{suffix}.dll"
namelin = f"libNotilkaLin64_{suffix}.so"
manifest = f"""<?xml version="1.0" encoding="UTF-8"?>
<bundle xmlns="http://v8.1c.ru/8.2/addin/bundle" name="Notilka">
  <component os="Windows" path="{name32}" type="native" arch="i386"/>
  <component os="Windows" path="{name64}" type="native" arch="x86_64"/>
  <component os="Linux" path="{namelin}" type="native" arch="x86_64"/>
</bundle>
"""
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr("MANIFEST.XML", manifest.encode("utf-8"))
    z.write(dll32, name32)
    z.write(dll64, name64)
    z.write(so64, namelin)
os.replace(tmp, out)
print(f"package: {out} ({name32}, {name64}, {namelin})")
PY
