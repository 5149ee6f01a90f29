#!/usr/bin/env bash
# The soak runs (tests/soak), inside the rig: leaks of GDI and USER handles
# and of memory over long runs. $1 is the build directory. Each run prints
# its figures in a line starting with "soak".
set -euo pipefail
build="${1:?usage: soak.sh BUILD_DIR}"
cd "$build"
ctest -L soak --output-on-failure -V
