#!/usr/bin/env bash
# Shows what the add-in registers, inside the rig. Run through `make demo`.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/wine-run.sh" "$build/bin/notilka-host.exe" "$(winepath -w "$here/../dist/NotilkaWin32.dll" 2>/dev/null || echo "Z:$here/../dist/NotilkaWin32.dll")"
