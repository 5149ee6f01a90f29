#!/usr/bin/env bash
# The Linux test rig: a private Xvfb display with openbox (a window manager
# with EWMH) on it, and a private D-Bus session bus.
#
#   rig-linux.sh start   start them; their addresses go to $RIG_DIR/env.sh
#   rig-linux.sh stop    end exactly what "start" started
#   rig-linux.sh run CMD run CMD inside the rig (start, run, stop; keeps CMD's
#                        status), with DISPLAY and DBUS_SESSION_BUS_ADDRESS
#
# State lives under $RIG_DIR (default: build/rig-linux in the work tree).
# Several rigs may run on one machine at once: each ends only the processes
# whose ids it wrote down.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
RIG_DIR="${RIG_DIR:-$root/build/rig-linux}"
mkdir -p "$RIG_DIR"
RIG_DIR="$(cd "$RIG_DIR" && pwd)"
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$' || export LANG=C.UTF-8 LC_ALL=C.UTF-8

# A process that has ended but was not reaped yet (a zombie) still answers
# kill -0: it counts as gone.
running() {
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

end_pid() {  # end_pid FILE: ends the process whose id FILE holds, then forgets it
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && running "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do running "$pid" || break; sleep 0.05; done
    running "$pid" && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$file"
}

stop_rig() {
  end_pid "$RIG_DIR/openbox.pid"
  end_pid "$RIG_DIR/dbus.pid"
  end_pid "$RIG_DIR/xvfb.pid"
  rm -f "$RIG_DIR/display" "$RIG_DIR/dbus.address"
}

start_rig() {
  # A rig left over from an interrupted run is ended first.
  stop_rig
  # Xvfb picks a free display itself and writes its number to fd 3: no race
  # with another rig starting at the same moment.
  rm -f "$RIG_DIR/display.fifo"
  mkfifo "$RIG_DIR/display.fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$RIG_DIR/display.fifo" \
    >"$RIG_DIR/xvfb.log" 2>&1 &
  echo $! >"$RIG_DIR/xvfb.pid"
  local n=""
  read -r -t 20 n <"$RIG_DIR/display.fifo" || true
  rm -f "$RIG_DIR/display.fifo"
  if [ -z "$n" ]; then
    echo "rig-linux: Xvfb did not start (see $RIG_DIR/xvfb.log)" >&2
    return 1
  fi
  echo "$n" >"$RIG_DIR/display"
  export DISPLAY=":$n"

  # The session bus, private to the rig, with no service directories: it
  # starts nothing on demand (the system's session bus would start the
  # installed notification server at the first notice), so a test decides
  # which peers are on the bus.
  cat >"$RIG_DIR/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local out
  out="$(dbus-daemon --config-file="$RIG_DIR/bus.conf" --fork --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$out")"
  sed -n 2p <<<"$out" >"$RIG_DIR/dbus.pid"
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$RIG_DIR/dbus.address"

  # The window manager; ready once it names itself on the root window.
  openbox --sm-disable >"$RIG_DIR/openbox.log" 2>&1 </dev/null &
  echo $! >"$RIG_DIR/openbox.pid"
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "rig-linux: openbox did not start (see $RIG_DIR/openbox.log)" >&2
  return 1
}

env_file() {
  cat <<ENV
export DISPLAY=':$(cat "$RIG_DIR/display")'
export DBUS_SESSION_BUS_ADDRESS='$(cat "$RIG_DIR/dbus.address")'
export LANG='$LANG' LC_ALL='$LC_ALL'
ENV
}

case "${1:-}" in
  start) start_rig; env_file >"$RIG_DIR/env.sh" ;;
  stop) stop_rig ;;
  run)
    shift
    trap stop_rig EXIT
    start_rig
    env_file >"$RIG_DIR/env.sh"
    set +e
    "$@"
    rc=$?
    set -e
    exit $rc
    ;;
  *) echo "usage: $0 start|stop|run CMD..." >&2; exit 2 ;;
esac
