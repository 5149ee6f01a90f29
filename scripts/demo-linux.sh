#!/usr/bin/env bash
# make demo-linux: the Linux add-in on a real desktop, with PNG screenshots
# in dist/demo/linux-*.png. Runs inside the Linux rig (scripts/rig-linux.sh
# run), given the build folder; once at 100 % and once at 150 % (Xft.dpi 144
# in the root's X resources), the 150 % shots named with "-150".
#
# Each scale has two passes, each with an Xfce panel (xfce4-panel, its
# configuration from xfconfd, which this script starts on the bus: the rig's
# bus starts nothing on demand) whose status tray plugin hosts both kinds of
# icon:
#   1. on the rig's bus, where the panel owns the StatusNotifierWatcher name:
#      the add-in's item in the panel with its hint and the panel's menu of
#      the item (our dbusmenu), a balloon shown by dunst, a desktop alert
#      (demo/demo-linux.nts), and the stack demo's three alerts;
#   2. on a bus of its own whose policy lets nobody own the watcher's name, so
#      that the add-in docks its icon window in the panel's XEmbed tray: our
#      own popup menu, opened with a right click on it
#      (demo/demo-linux-xembed.nts).
# Menus and hints are opened with real input (xdotool); the screenshots of
# the panel and of dunst are taken from the root window (ImageMagick), each
# cut to its subject with a margin. Every process started here is ended here.
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(100 150)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$root/dist/demo"
state="$build/demo-linux"
host="$build/bin/notilka-host"
addin="$root/dist/libNotilkaLin64.so"
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
mkdir -p "$out" "$state"
rm -f "$out"/linux-*.png

for tool in "$host" "$build/bin/stack-demo" "$addin" "$xfconfd" /usr/bin/xfce4-panel \
  /usr/bin/dunst /usr/bin/xdotool /usr/bin/import /usr/bin/convert /usr/bin/display; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "demo-linux: $tool is missing (make deps)" >&2; exit 1; }
done

# ---- The processes this script starts, ended at its exit, newest first ------
pids=()
running() {  # a zombie counts as gone
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]
}
end_pid() {
  local pid="$1"
  running "$pid" || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do running "$pid" || break; sleep 0.05; done
  if running "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
}
# Ends the processes started since the mark (an index into pids).
end_since() {
  local mark="$1" i
  for ((i = ${#pids[@]} - 1; i >= mark; i--)); do end_pid "${pids[i]}"; done
  pids=("${pids[@]:0:mark}")
}
trap 'end_since 0' EXIT

# The screen as it was at a failure goes to $state/failed.png.
fail() {
  echo "demo-linux: $*" >&2
  [ -z "${DISPLAY:-}" ] || import -window root "$state/failed.png" 2>/dev/null || true
  exit 1
}

# until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
until_ok() {
  local limit="$1" i
  shift
  for ((i = 0; i < limit * 10; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

bus_has() {  # bus_has NAME: NAME has an owner on the session bus
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# ---- Windows on the screen ---------------------------------------------------
# geometry ID: "X Y W H" of a window, in root coordinates.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {if (w) print x, y, w, h}'
}
# visible CLASS: the geometries of the viewable windows of an instance name.
visible() {
  local id
  for id in $(xdotool search --onlyvisible --classname "$1" 2>/dev/null); do geometry "$id"; done
}
# The panel's rectangle.
panel_rect() { visible '^xfce4-panel$' | awk '$3 > 100 {print; exit}'; }
# The status tray plugin's window inside the panel, at least WIDTH wide
# (default 16: holding an icon; an empty tray is one pixel wide). The item's
# icon is its middle: it holds no other item.
tray_rect() {
  local p
  p="$(panel_rect)"
  [ -n "$p" ] || return 1
  visible '^wrapper-2.0$' | awk -v p="$p" -v w="${1:-16}" 'BEGIN {split(p, q, " ")}
    $3 >= w && $1 >= q[1] && $2 >= q[2] && $1 + $3 <= q[1] + q[3] && $2 + $4 <= q[2] + q[4] \
    {print; exit}'
}
# A popup of the panel's plugin (its tooltip or its menu): a window of the
# plugin's process above the panel.
panel_popup() {
  local p
  p="$(panel_rect)"
  [ -n "$p" ] || return 1
  visible '^wrapper-2.0$' | awk -v p="$p" 'BEGIN {split(p, q, " ")}
    $3 > 20 && $4 > 10 && $2 + $4 <= q[2] {print; exit}'
}
have() { [ -n "$("$@")" ]; }
no_popup() { ! have panel_popup; }
middle() { awk '{printf "%d %d\n", $1 + $3 / 2, $2 + $4 / 2}' <<<"$1"; }

# cut NAME RECT...: the screen's part covering the rectangles, with a
# margin, as dist/demo/NAME.
cut() {
  local name="$1" screen
  shift
  screen="$(xdotool getdisplaygeometry)"
  import -window root "$state/screen.png"
  local box
  box="$(printf '%s\n' "$@" | awk -v m="$margin" -v s="$screen" 'BEGIN {split(s, d, " ")}
    NF == 4 {l = (n++ && l < $1) ? l : $1; t = (n > 1 && t < $2) ? t : $2;
             r = (n > 1 && r > $1 + $3) ? r : $1 + $3; b = (n > 1 && b > $2 + $4) ? b : $2 + $4}
    END {l -= m; t -= m; r += m; b += m;
         if (l < 0) l = 0; if (t < 0) t = 0; if (r > d[1]) r = d[1]; if (b > d[2]) b = d[2];
         printf "%dx%d+%d+%d\n", r - l, b - t, l, t}')"
  /usr/bin/convert "$state/screen.png" -crop "$box" +repage "$out/$name"
  rm -f "$state/screen.png"
  echo "  $name"
}

away() { xdotool mousemove 600 300; }

# ---- The desktop: Xfce's panel, its configuration, dunst --------------------
# The panel's own configuration in a private XDG_CONFIG_HOME, so that it asks
# no first-run question: one panel along the bottom, an expanding separator
# and the status tray at its right end.
write_panel_config() {
  local dir="$state/config/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$dir" "$state/config-dirs" "$state/data" "$state/cache"
  cat >"$dir/xfce4-panel.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=10;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="$panel_size"/>
      <property name="icon-size" type="uint" value="0"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="single-row" type="bool" value="true"/>
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
XML
}

# start_panel: xfconfd and the panel on the current session bus.
start_panel() {
  write_panel_config
  export XDG_CONFIG_HOME="$state/config" XDG_CONFIG_DIRS="$state/config-dirs" \
    XDG_DATA_HOME="$state/data" XDG_CACHE_HOME="$state/cache"
  "$xfconfd" >"$state/xfconfd.log" 2>&1 &
  pids+=($!)
  until_ok 10 bus_has org.xfce.Xfconf || fail "xfconfd did not start (see $state/xfconfd.log)"
  xfce4-panel >"$state/panel.log" 2>&1 </dev/null &
  local panel=$!
  pids+=("$panel")
  until_ok 20 have tray_rect 1 || fail "the panel's tray did not show (see $state/panel.log)"
  # The plugin's own process, ended before the panel.
  local child
  for child in $(awk -v p="$panel" '$4 == p {print $1}' /proc/[0-9]*/stat 2>/dev/null); do
    pids+=("$child")
  done
  unset XDG_CONFIG_HOME XDG_CONFIG_DIRS XDG_DATA_HOME XDG_CACHE_HOME
}

# dunst's own configuration beside the panel's: the balloon shows its title
# in bold over its text, nothing else (no "(A)" for the click's action, no
# age); everything else as dunst's built-in defaults.
write_dunst_config() {
  mkdir -p "$state/config/dunst"
  cat >"$state/config/dunst/dunstrc" <<'RC'
[global]
    format = "<b>%s</b>\n%b"
    show_indicators = no
    show_age_threshold = -1
RC
}

start_dunst() {
  write_dunst_config
  XDG_CONFIG_HOME="$state/config" XDG_CONFIG_DIRS="$state/config-dirs" dunst \
    >"$state/dunst.log" 2>&1 </dev/null &
  pids+=($!)
  until_ok 10 bus_has org.freedesktop.Notifications ||
    fail "dunst did not start (see $state/dunst.log)"
}

# A bus of the XEmbed pass: as the rig's, but nobody may own the watcher's
# name (a D-Bus policy's deny own), so that no status tray takes items.
start_bus_without_watcher() {
  # The rig's own configuration (scripts/rig-linux.sh), and one rule more.
  cat >"$state/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>$RIG_DIR/bus.conf</include>
  <policy context="default">
    <deny own="org.kde.StatusNotifierWatcher"/>
  </policy>
</busconfig>
CONF
  local started
  started="$(dbus-daemon --config-file="$state/bus.conf" --fork --print-address=1 --print-pid=1)"
  pids+=("$(sed -n 2p <<<"$started")")
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$started")"
}

# ---- The host and its script --------------------------------------------------
# play SCRIPT: notilka-host plays SCRIPT's lines as they come from a pipe;
# at a line "#> NAME" this script waits until the host has played every line
# before (it sends a wait line of its own and watches for the host to start
# it), then takes the shot NAME.
play() {
  local script="$1" log="$state/$(basename "$1" .nts).log" fifo="$state/host.fifo" line marks=0 mark
  rm -f "$fifo"
  mkfifo "$fifo"
  (cd "$out" && exec "$host" --dll "$addin" - <"$fifo" >"$log" 2>&1) &
  local player=$!
  pids+=("$player")
  exec 7>"$fifo"
  while IFS= read -r line; do
    case "$line" in
      '#> '*)
        mark=$((++marks))
        printf 'wait %d\n' "$mark" >&7
        until_ok 30 grep -q "> wait $mark\$" "$log" || fail "the host stopped (see $log)"
        shot "${line#'#> '}"
        ;;
      '#'* | '') ;;
      *) printf '%s\n' "$line" >&7 ;;
    esac
  done <"$script"
  exec 7>&-
  local rc=0
  wait "$player" || rc=$?
  rm -f "$fifo"
  [ "$rc" -eq 0 ] || fail "notilka-host ended with $rc (see $log)"
  grep -q -- '-> false' "$log" && fail "a line of $script failed (see $log)"
  return 0
}

shot() {
  local icon popup
  case "$1" in
    tray-hint | tray-menu)
      until_ok 10 have tray_rect || fail "the item is not in the panel's tray"
      icon="$(tray_rect)"
      away
      until_ok 5 no_popup || true
      # shellcheck disable=SC2046
      xdotool mousemove $(middle "$icon")
      [ "$1" = tray-menu ] && xdotool click 3
      until_ok 10 have panel_popup || fail "no $1 from the panel"
      sleep 0.6
      popup="$(panel_popup)"
      cut "linux-$1$suffix.png" "$icon" "$popup"
      [ "$1" = tray-menu ] && xdotool key Escape
      away
      ;;
    balloon)
      until_ok 10 have visible '^Dunst$' || fail "dunst shows no balloon"
      sleep 0.5
      cut "linux-balloon$suffix.png" "$(visible '^Dunst$' | head -1)"
      ;;
    xembed-menu)
      until_ok 10 have visible '^notilka$' || fail "the icon did not dock in the XEmbed tray"
      icon="$(visible '^notilka$' | head -1)"
      # shellcheck disable=SC2046
      xdotool mousemove $(middle "$icon") click 3
      until_ok 10 have visible '^notilka-menu$' || fail "our popup menu did not open"
      sleep 0.4
      cut "linux-xembed-menu$suffix.png" "$icon" "$(visible '^notilka-menu$' | head -1)"
      xdotool key Escape
      away
      ;;
    *) fail "no shot named $1" ;;
  esac
}

# ---- The passes ---------------------------------------------------------------
# A plain desktop behind the shots.
/usr/bin/convert -size 8x8 'xc:#d8dee6' "$state/desktop.png"
display -window root "$state/desktop.png" 2>/dev/null || true
rig_bus="$DBUS_SESSION_BUS_ADDRESS"

for scale in "${scales[@]}"; do
  dpi=$((96 * scale / 100))
  panel_size=$((32 * scale / 100))
  margin=$((12 * scale / 100))
  suffix=""
  [ "$scale" = 100 ] || suffix="-$scale"
  echo "demo-linux at $scale % (Xft.dpi $dpi):"
  # The scale as the desktop's programs and the add-in read it.
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%d\n' "$dpi")"

  export DBUS_SESSION_BUS_ADDRESS="$rig_bus"
  mark=${#pids[@]}
  start_panel
  bus_has org.kde.StatusNotifierWatcher || fail "the panel's tray owns no StatusNotifierWatcher"
  start_dunst
  away
  play "$root/demo/demo-linux.nts"
  # The script names its shot linux-alert.png at every scale: each scale's
  # waits aside until every pass has written its own.
  mv "$out/linux-alert.png" "$state/linux-alert$suffix.png" || fail "no linux-alert.png"
  echo "  linux-alert$suffix.png"
  # The sign as drawn for the scale, as the Windows stack demo takes it.
  picture="$root/resources/INF.bmp"
  [ "$scale" = 100 ] || picture="$root/resources/INF$dpi.bmp"
  "$build/bin/stack-demo" "$picture" "$out/linux-alert-stack$suffix.png" ||
    fail "the stack demo failed"
  echo "  linux-alert-stack$suffix.png"
  end_since "$mark"

  start_bus_without_watcher
  mark=${#pids[@]}
  start_panel
  bus_has org.kde.StatusNotifierWatcher && fail "a watcher owns its name on the XEmbed pass's bus"
  play "$root/demo/demo-linux-xembed.nts"
  end_since $((mark - 1))
done
for scale in "${scales[@]}"; do
  suffix=""
  [ "$scale" = 100 ] || suffix="-$scale"
  mv "$state/linux-alert$suffix.png" "$out/"
done
echo "screenshots in dist/demo/:"
ls -1 "$out"/linux-*.png
