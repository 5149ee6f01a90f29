#!/usr/bin/env bash
# Runs a Windows executable inside the test rig (see rig.sh). CTest calls this
# as the cross-compiling emulator.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RIG_DIR="${RIG_DIR:-$here/../build/rig}"
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  if [ -f "$RIG_DIR/env.sh" ]; then
    # shellcheck disable=SC1091
    . "$RIG_DIR/env.sh"
  else
    echo "wine-run: the rig is not started (scripts/rig.sh start)" >&2
    exit 2
  fi
fi
# RIG_LOCALE runs this one program in another locale, and so under another
# ANSI code page (en_US.UTF-8: 1252), in the same rig. Wine reads the code
# page from the locale's name, whether or not the system has that locale.
if [ -n "${RIG_LOCALE:-}" ]; then
  export LANG="$RIG_LOCALE" LC_ALL="$RIG_LOCALE"
fi
exec wine "$@"
