#!/usr/bin/env bash
# The Linux rig ends exactly what it started: two rigs at once get displays
# and buses of their own, and stopping one leaves the other running.
#
# usage: rig_check.sh RIG_SCRIPT WORK_DIR
set -uo pipefail
rig="$1"; work="$2"
rm -rf "$work"; mkdir -p "$work"
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }
# Running, and not a zombie waiting to be reaped.
running() { kill -0 "$1" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
alive() { local f; for f in "$1"/xvfb.pid "$1"/openbox.pid "$1"/dbus.pid; do
  [ -f "$f" ] && running "$(cat "$f")" || return 1; done; }

RIG_DIR="$work/a" bash "$rig" start || { echo "FAIL: rig a did not start"; exit 1; }
pids_a="$(cat "$work"/a/*.pid)"
RIG_DIR="$work/b" bash "$rig" start || { echo "FAIL: rig b did not start"; RIG_DIR="$work/a" bash "$rig" stop; exit 1; }
check 'alive "$work/a" && alive "$work/b"' "both rigs run"
check '[ "$(cat "$work/a/display")" != "$(cat "$work/b/display")" ]' "the rigs share a display"
check '[ "$(cat "$work/a/dbus.address")" != "$(cat "$work/b/dbus.address")" ]' "the rigs share a bus"
check '(source "$work/b/env.sh" && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id")' \
  "rig b has no window manager"
check '(source "$work/b/env.sh" && dbus-send --session --print-reply --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null)' "rig b's bus does not answer"

RIG_DIR="$work/a" bash "$rig" stop
for pid in $pids_a; do
  check '! running "$pid"' "rig a's process $pid outlived its stop"
done
check 'alive "$work/b"' "stopping rig a ended rig b's processes"
check '(source "$work/b/env.sh" && xprop -root >/dev/null)' "rig b's display went with rig a"
pids_b="$(cat "$work"/b/*.pid)"
RIG_DIR="$work/b" bash "$rig" stop
for pid in $pids_b; do
  check '! running "$pid"' "rig b's process $pid outlived its stop"
done

# run keeps the command's status and ends the rig after it.
RIG_DIR="$work/c" bash "$rig" run bash -c 'test -n "$DISPLAY" && test -n "$DBUS_SESSION_BUS_ADDRESS" && exit 7'
check '[ $? -eq 7 ]' "run did not keep the command's status"
check '[ ! -f "$work/c/xvfb.pid" ]' "run left its rig behind"

[ $fail -eq 0 ] && echo "rig checks: all passed"
exit $fail
