#!/usr/bin/env bash
# The benchmarks, inside the rig; $1 is the build directory.
set -euo pipefail
build="${1:?usage: bench.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cmake --build "$build" --target notilka-bench >/dev/null
exec bash "$here/wine-run.sh" "$build/bin/notilka-bench.exe"
