#!/usr/bin/env bash
# Installs the cross toolchain, Wine, Xvfb and the GoogleTest sources when any
# of them is missing, and what the Linux build and its rig need: the native
# compiler, the development headers of the system libraries the Linux side
# links, openbox (a window manager with EWMH), a private D-Bus, and the real
# desktop peers the Linux tests drive. Safe to run
# again; does nothing when all are present.
set -euo pipefail

need=()
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v Xvfb >/dev/null 2>&1 || need+=(xvfb)
command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
command -v xwininfo >/dev/null 2>&1 || need+=(x11-utils)
command -v python3 >/dev/null 2>&1 || need+=(python3)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine wine32:i386)
dpkg -s wine64 >/dev/null 2>&1 || need+=(wine64)
# The Linux side, built natively, and its rig (scripts/rig-linux.sh).
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
command -v openbox >/dev/null 2>&1 || need+=(openbox)
command -v dbus-daemon >/dev/null 2>&1 || need+=(dbus)
command -v dbus-launch >/dev/null 2>&1 || need+=(dbus-x11)
command -v xprop >/dev/null 2>&1 || need+=(x11-utils)
# Real peers of the Linux desktop for the tests: a notification server, a
# StatusNotifierItem watcher, an XEmbed tray and a compositor.
command -v dunst >/dev/null 2>&1 || need+=(dunst)
command -v status-notifier-watcher >/dev/null 2>&1 || need+=(haskell-status-notifier-item-utils)
command -v trayer >/dev/null 2>&1 || need+=(trayer)
command -v xcompmgr >/dev/null 2>&1 || need+=(xcompmgr)
# The Linux demo (make demo-linux, which runs this with NOTILKA_DEMO=1; the
# tests need none of it): Xfce's panel and its configuration daemon, and
# ImageMagick for the screenshots of the desktop.
if [ "${NOTILKA_DEMO:-0}" = 1 ]; then
  command -v xfce4-panel >/dev/null 2>&1 || need+=(xfce4-panel)
  [ -x /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd ] || need+=(xfconf)
  [ -x /usr/bin/import ] && [ -x /usr/bin/convert ] || need+=(imagemagick)
fi
for p in libxcb1-dev libxcb-shape0-dev libxcb-res0-dev libdbus-1-dev libcairo2-dev libpango1.0-dev \
  libgdk-pixbuf-2.0-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
# The rig's locale (code page 1251), and the one of the text tests' second run
# (code page 1252): Wine takes the code page from the locale's name alone,
# but names files in the locale's character set, which is UTF-8 only for a
# locale the system has.
locales=()
for l in ru_RU en_US; do
  locale -a 2>/dev/null | grep -qi "^$l.utf8\$" || locales+=("$l")
done
[ ${#locales[@]} -eq 0 ] || command -v locale-gen >/dev/null 2>&1 || need+=(locales)

if [ ${#need[@]} -eq 0 ] && [ ${#locales[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages (${need[*]:-none}) or locales (${locales[*]:-none});" \
    "run as root to install them" >&2
  exit 1
fi

if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ${#locales[@]} -gt 0 ]; then
  for l in "${locales[@]}"; do
    sed -i "s/^# *$l.UTF-8 UTF-8/$l.UTF-8 UTF-8/" /etc/locale.gen
    grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" >> /etc/locale.gen
  done
  locale-gen >/dev/null
fi
