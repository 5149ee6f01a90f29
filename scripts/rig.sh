#!/usr/bin/env bash
# The Wine test rig: a private Xvfb display and a private Wine prefix whose
# default desktop is a 1024x768 virtual desktop (so a real taskbar with a
# notification area exists), with the ANSI code page 1251 and without Wine's
# crash debugger.
#
#   rig.sh start   start Xvfb and wineserver, create the prefix on first use
#   rig.sh stop    end everything that "start" started
#   rig.sh run CMD run CMD inside the rig (start, run, stop; keeps CMD's status)
#
# State lives under $RIG_DIR (default: build/rig in the work tree).
# RIG_LOGPIXELS=N sets the prefix's DPI at start (for a rig of its own: the
# tests expect 96).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
RIG_DIR="${RIG_DIR:-$root/build/rig}"
mkdir -p "$RIG_DIR"
RIG_DIR="$(cd "$RIG_DIR" && pwd)"
export WINEPREFIX="$RIG_DIR/prefix"
export WINEARCH="${WINEARCH:-win64}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No crash debugger: a program that crashes ends at once with a failing
# status, instead of waiting in "winedbg --auto" until the test's timeout.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d};winedbg.exe=d"
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8

pick_display() {
  local n
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
      echo "$n"; return 0
    fi
  done
  return 1
}

stop_rig() {
  if [ -f "$RIG_DIR/display" ]; then
    export DISPLAY=":$(cat "$RIG_DIR/display")"
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [ -f "$RIG_DIR/xvfb.pid" ]; then
    local pid; pid="$(cat "$RIG_DIR/xvfb.pid")"
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$RIG_DIR/xvfb.pid"
  fi
  if [ -f "$RIG_DIR/display" ]; then
    local n; n="$(cat "$RIG_DIR/display")"
    rm -f "/tmp/.X${n}-lock" "/tmp/.X11-unix/X${n}" "$RIG_DIR/display"
  fi
}

start_rig() {
  # A rig left over from an interrupted run is ended first.
  stop_rig
  local n; n="$(pick_display)"
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$RIG_DIR/xvfb.log" 2>&1 &
  echo $! >"$RIG_DIR/xvfb.pid"
  echo "$n" >"$RIG_DIR/display"
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done

  if [ ! -f "$WINEPREFIX/.rig-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >"$RIG_DIR/wineboot.log" 2>&1 || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.rig-ready"
  fi
  # Keep one wineserver for the whole run so that every test shares the
  # desktop and its notification area.
  wineserver -p
  # The desktop's shell, as on Windows: a taskbar that stays along the bottom
  # edge for the whole run, with the start button, a button per application
  # window and the notification area. Wine reports the work area of a virtual
  # desktop without the taskbar it finds shown there (SPI_GETWORKAREA, the
  # monitor's rcWork), so alerts stand above it. Without the shell the
  # taskbar shows only while an icon is shown, and the work area is the
  # whole screen. (SPI_SETWORKAREA cannot stand in: Wine keeps the work area
  # it sets in the calling process alone.)
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops\Default' /v EnableShell /t REG_DWORD /d 1 /f \
    </dev/null >/dev/null 2>&1 || true
  # A rig of its own may run at another display scale (the 150 % demo): the
  # DPI of aware processes, the taskbar's included, from the first process on.
  if [ -n "${RIG_LOGPIXELS:-}" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$RIG_LOGPIXELS" /f \
      </dev/null >/dev/null 2>&1 || true
  fi
  # Start Wine's own services now, detached from our output: processes that
  # Wine starts on first use inherit the pipes of whoever ran first, and a
  # test runner would then wait for those pipes to close forever.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The virtual desktop with its taskbar, kept for the whole run; left to
  # itself Wine would end it with the last program and start it anew with
  # the next one, losing the notification area in between.
  setsid wine explorer.exe /desktop=Default,1024x768 </dev/null >/dev/null 2>&1 &
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q 'Wine desktop' && break
    sleep 0.1
  done
  # ... and its taskbar, a window of explorer as wide as the screen along its
  # bottom edge, shown before any program asks for the work area.
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null |
      grep -Eq '"explorer\.exe"\)  1024x[0-9]+\+0\+[1-9][0-9]*  ' && break
    sleep 0.1
  done
}

env_file() {
  cat <<ENV
export WINEPREFIX='$WINEPREFIX'
export WINEARCH='$WINEARCH'
export WINEDEBUG='$WINEDEBUG'
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
export DISPLAY=':$(cat "$RIG_DIR/display")'
ENV
}

case "${1:-}" in
  start) start_rig; env_file >"$RIG_DIR/env.sh" ;;
  stop) stop_rig ;;
  run)
    shift
    start_rig; env_file >"$RIG_DIR/env.sh"
    trap stop_rig EXIT
    set +e
    "$@"
    rc=$?
    set -e
    exit $rc
    ;;
  *) echo "usage: $0 start|stop|run CMD..." >&2; exit 2 ;;
esac
