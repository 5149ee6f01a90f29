#!/usr/bin/env python3
"""libNotilkaLin64.so as a file: exactly the three exports, no glibc symbol
version newer than GLIBC_2.28, only system libraries and the allowed desktop
ones needed (no libstdc++, no libgcc_s); and its process effects in child
hosts: KillMe ends the host with exit code 4, and a load and unload, or a
load and the process's exit, end normally; and a session of notilka-host on
it, with the runner's lines, also on a desktop that has its own panel and
notification server.

usage: addin_checks.py ADDIN NOTILKA_CHILD NOTILKA_HOST NOTICE_SERVER
"""
import os
import re
import subprocess
import sys
import tempfile
import time

ADDIN, CHILD, HOST, NOTICE_SERVER = sys.argv[1:5]
EXPORTS = {"GetClassNames", "GetClassObject", "DestroyObject"}
GLIBC_BASELINE = (2, 28)
# Libraries every Linux desktop has: the C library's, the bus's, the X
# protocol's, and the drawing libraries under every toolkit (cairo, pango and
# the GLib objects they hand out).
SYSTEM_LIBRARIES = {"libc.so.6", "libpthread.so.0", "libdl.so.2", "libm.so.6", "libdbus-1.so.3",
                    "ld-linux-x86-64.so.2", "libxcb.so.1", "libcairo.so.2",
                    "libpango-1.0.so.0", "libpangocairo-1.0.so.0", "libgobject-2.0.so.0",
                    "libglib-2.0.so.0", "libxcb-shape.so.0"}
# The desktop's own picture library, linked dynamically so that the
# client's process shares one copy.
DESKTOP_LIBRARIES = {"libgdk_pixbuf-2.0.so.0"}

failures = []


def run(*command):
    # The tools' own wording, which a translation would change.
    env = dict(os.environ, LC_ALL="C")
    return subprocess.run(command, capture_output=True, text=True, check=True, env=env).stdout


def exports(nm_output):
    names = {}
    for line in nm_output.splitlines():
        parts = line.split()
        if len(parts) == 3:
            names[parts[2]] = parts[1]
    return names


def versions_needed(objdump_output):
    """(library prefix, version tuple, symbol) of every versioned reference."""
    out = []
    for line in objdump_output.splitlines():
        m = re.search(r"\s\(?([A-Z_]+)_([0-9][0-9.]*)\)?\s+(\S+)$", line)
        if m:
            out.append((m.group(1), tuple(int(x) for x in m.group(2).split(".")), m.group(3)))
    return out


def needed(readelf_output):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf_output)


names = exports(run("nm", "-D", "--defined-only", ADDIN))
if set(names) != EXPORTS:
    failures.append(f"exports: {sorted(names)}, not {sorted(EXPORTS)}")
for name, kind in names.items():
    if kind != "T":
        failures.append(f"export {name} is of kind {kind}, not a function (T)")

for prefix, version, symbol in versions_needed(run("objdump", "-T", ADDIN)):
    if prefix == "GLIBC" and version > GLIBC_BASELINE:
        failures.append(f"{symbol} needs GLIBC_{'.'.join(map(str, version))}")
    if prefix != "GLIBC":
        failures.append(f"{symbol} needs {prefix}_{'.'.join(map(str, version))}")

libraries = needed(run("readelf", "-d", ADDIN))
if "libc.so.6" not in libraries:
    failures.append(f"NEEDED lacks libc.so.6: {libraries}")
for library in libraries:
    if library not in SYSTEM_LIBRARIES | DESKTOP_LIBRARIES:
        failures.append(f"needs {library}, which is neither the C library's nor an allowed "
                        "desktop library")

if re.search(r"\bUNIQUE\b", run("readelf", "-sW", "--dyn-syms", ADDIN)):
    failures.append("the dynamic symbols hold unique ones: dlclose would never unmap it")

# The unload ends the process with 4 when the main window is gone or was
# never found, but not for a client whose windows the add-in cannot see at
# all (no X display).
NO_DISPLAY = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
CHILD_CASES = [
    # (mode, exit code, environment)
    ("hide-from-task-panel", 0, None),
    ("killme", 4, None),
    ("alive-unload", 0, None),
    ("alive-exit", 0, None),
    ("no-window-unload", 4, None),
    ("destroyed-unload", 4, None),
    ("others-destroyed-unload", 4, None),
    ("splash-only-unload", 4, None),
    ("unload-busy", 0, None),
    ("busy-exit", 0, None),
    ("no-window-unload", 0, NO_DISPLAY),
    ("killme", 4, NO_DISPLAY),
    ("alert-exit", 0, None),    # an alert fading in at the process's end
    ("alert-unload", 0, None),  # ... and at the unload, which leaves no window of it
]
# Without an X display an alert cannot be shown: the call is false and the
# script is told why, in its language (a failure: code 1006, ADDIN_E_FAIL).
p = subprocess.run([CHILD, "alert-no-display", ADDIN], capture_output=True, text=True, timeout=60,
                   env=NO_DISPLAY)
NO_DESKTOP_LINES = [
    "1006 NOTILKA Нет рабочего стола, на котором можно показать оповещение: оповещение не показано",
    "1006 NOTILKA There is no desktop to show the alert on: the alert is not shown",
]
if p.returncode != 0 or p.stdout.splitlines() != NO_DESKTOP_LINES:
    failures.append(f"child alert-no-display: exit code {p.returncode}\n{p.stdout}{p.stderr}")

for mode, want, env in CHILD_CASES:
    p = subprocess.run([CHILD, mode, ADDIN], capture_output=True, text=True, timeout=60, env=env)
    if p.returncode != want:
        where = " without a display" if env is not None else ""
        failures.append(f"child {mode}{where}: exit code {p.returncode}, not {want}\n{p.stderr}")

# The README's session (demo/session.nts) on Linux: the hint, the timer's
# events, the balloon and its click come as on Windows. The rig's bus has
# no notification server of its own: the host plays one, as it plays the
# panel.
SESSION = os.path.join(os.path.dirname(__file__), "..", "..", "demo", "session.nts")
SESSION_LINES = [
    '> Хинт "Учёт: 3 новых документа"',
    '  -> true',
    '> get ПоказыватьМеню',
    '             ПоказыватьМеню = true',
    '> set ПоказыватьДополнительныеПунктыМеню false',
    '             -> true',
    '> SetMainTimer 300',
    '  -> true',
    '> wait 1000',
    'TIMER EVENTS',
    '> KillMainTimer',
    '  -> true',
    '> Баллун "Документ проведён" "Информация:" 1 5',
    '  -> true',
    '> balloon-click',
    'event NOTILKA Информация: "Документ проведён"',
    '> Frobnicate 1',
]
SESSION_ERRORS = [
    'line 9: unknown method or command Frobnicate (see notilka-host without a script)',
]
STAMP = re.compile(r"^\[\s*(\d+) ms\] ")
TIMER_EVENT = 'event NOTILKA MAIN_TIMER_EVENT "300"'
p = subprocess.run([HOST, "--dll", ADDIN, SESSION], capture_output=True, text=True, timeout=60)
lines, ticks = [], []
for line in p.stdout.splitlines():
    if line.startswith("add-in:"):
        continue
    stamp = STAMP.match(line)
    text = STAMP.sub("", line)
    if text == TIMER_EVENT:
        ticks.append(int(stamp.group(1)))
        if lines[-1:] != ["TIMER EVENTS"]:
            lines.append("TIMER EVENTS")
        continue
    lines.append(text)
# 300 ms apart within the second's wait: three, give or take one on a slow
# machine.
ticks_ok = 2 <= len(ticks) <= 4 and all(b - a >= 250 for a, b in zip(ticks, ticks[1:]))
errors = p.stderr.splitlines()
if lines != SESSION_LINES or not ticks_ok or errors != SESSION_ERRORS or p.returncode != 1:
    failures.append(f"session: exit code {p.returncode}, ticks at {ticks}\n" + "\n".join(lines) +
                    "\n" + p.stderr)



# A desktop with a panel and a notification server of its own (the real
# status-notifier-watcher, the tests' server as a program of its own): the
# host leaves their names to them. The click still reaches the item, found
# by its name; the balloon goes to the desktop's server, where the host
# cannot click it.
def name_owned(name):
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                          "string:" + name], capture_output=True, text=True).stdout
    return "boolean true" in out


OWN_DESKTOP = ('click-icon\nwait 800\nБаллун "Текст" "Заголовок" 1 5\nwait 300\n'
               'balloon-click\n')
with tempfile.NamedTemporaryFile(prefix="notices-") as record:
    others = [subprocess.Popen(["status-notifier-watcher"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL),
              subprocess.Popen([NOTICE_SERVER, record.name])]
    try:
        for _ in range(250):
            if name_owned("org.kde.StatusNotifierWatcher") and \
                    name_owned("org.freedesktop.Notifications"):
                break
            time.sleep(0.02)
        p = subprocess.run([HOST, "--dll", ADDIN, "-"], input=OWN_DESKTOP, capture_output=True,
                           text=True, timeout=60)
        lines = [STAMP.sub("", line) for line in p.stdout.splitlines()
                 if STAMP.sub("", line).startswith("event ")]
        with open(record.name, encoding="utf-8") as f:
            shown = f.read()
        if (lines != ['event NOTILKA TRAY_ICON_CLICK "1C: Предприятие"'] or
                "Заголовок" not in shown or
                "line 5: balloon-click needs the host's notification server" not in p.stderr):
            failures.append(f"own desktop: exit code {p.returncode}\n{p.stdout}{p.stderr}"
                            f"the server's record:\n{shown}")
    finally:
        for other in others:
            other.terminate()
            other.wait(timeout=10)

for failure in failures:
    print("FAIL " + failure)
print("add-in checks: " + ("all passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
