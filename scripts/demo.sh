#!/usr/bin/env bash
# make demo: prints what the add-in registers, then shows the tray icon with
# its hint, its menu, a balloon, a desktop alert and a stack of three alerts
# in the rig's virtual desktop, and writes PNG screenshots to dist/demo/.
# Runs inside the rig (scripts/rig.sh run), given the build folder.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
run="$here/wine-run.sh"
out="$root/dist/demo"
mkdir -p "$out"

# Real ImageMagick for the PNGs (a stand-in named convert may shadow it).
if [ ! -x /usr/bin/convert ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq imagemagick >/dev/null
  else
    echo "demo: /usr/bin/convert is missing; install imagemagick" >&2
  fi
fi

dll="$(winepath -w "$root/dist/NotilkaWin32.dll" 2>/dev/null)"
bash "$run" "$build/bin/notilka-host.exe" --dll "$dll"
echo
cd "$out"
rm -f ./*.bmp
bash "$run" "$build/bin/notilka-host.exe" --dll "$dll" "$(winepath -w "$root/demo/demo.nts")"
bash "$run" "$build/bin/stack-demo.exe" "$(winepath -w "$root/resources/INF.bmp")" alert-stack.bmp
# The notification area and the alerts live in the bottom-right corner.
for f in ./*.bmp; do
  /usr/bin/convert "$f" -crop 640x420+384+348 +repage "${f%.bmp}.png"
  rm -f "$f"
done
echo "screenshots in dist/demo/:"
ls -1 "$out"
