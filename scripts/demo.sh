#!/usr/bin/env bash
# make demo: prints what the add-in registers, then shows the tray icon with
# its hint, its menu, a balloon, a desktop alert and a stack of three alerts
# in the rig's virtual desktop, and writes PNG screenshots to dist/demo/.
# Runs inside the rig (scripts/rig.sh run), given the build folder and, for a
# rig started at another display scale, the scale in percent (make demo150):
# the screenshots then carry it in their names.
set -euo pipefail
build="$1"
scale="${2:-100}"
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
cd "$out"
rm -f ./*.bmp
if [ "$scale" = 100 ]; then
  bash "$run" "$build/bin/notilka-host.exe" --dll "$dll"
  echo
fi
bash "$run" "$build/bin/notilka-host.exe" --dll "$dll" "$(winepath -w "$root/demo/demo.nts")"
if [ "$scale" = 100 ]; then
  bash "$run" "$build/bin/stack-demo.exe" "$(winepath -w "$root/resources/INF.bmp")" alert-stack.bmp
else
  # The sign as drawn for 144 DPI.
  bash "$run" "$build/bin/stack-demo.exe" "$(winepath -w "$root/resources/INF144.bmp")" \
    alert-stack.bmp
  for f in ./*.bmp; do mv "$f" "${f%.bmp}-$scale.bmp"; done
fi
# Each screenshot is already of its subject alone: the alerts, the menu, or
# the icon with its hint or balloon (see the runner's screenshot commands).
for f in ./*.bmp; do
  /usr/bin/convert "$f" "${f%.bmp}.png"
  rm -f "$f"
done
echo "screenshots in dist/demo/:"
ls -1 "$out"
