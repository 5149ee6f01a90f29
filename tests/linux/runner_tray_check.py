#!/usr/bin/env python3
"""The Linux notilka-host's tray lines against the add-in, on both paths of
the icon. With --no-panel and trayer running, no watcher takes items: the
add-in docks its icon in the XEmbed tray, and the runner's clicks, double
clicks, menu picks and menu-screenshot are real input on the docked window.
The cases are the one table of tray events (tests/TrayEvents.h) that the
Windows and the Linux tray tests drive, so that this path gives the same
events with the same texts. With the host's own watcher the icon is the
item, and menu-screenshot opens our popup through ContextMenu.

usage: runner_tray_check.py NOTILKA_HOST ADDIN TRAY_EVENTS_H
"""
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HOST, ADDIN, TABLE = sys.argv[1], sys.argv[2], sys.argv[3]
STAMP = re.compile(r"^\[\s*\d+ ms\] ")
failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL " + what, flush=True)


def table_cases(path):
    """kTrayEventCases as tuples of Python values (None for nullptr)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("kTrayEventCases[] = {"):]
    body = body[body.index("{") + 1:body.index("};")]
    body = re.sub(r"//[^\n]*", "", body)
    token = re.compile(r'u?"(?:[^"\\]|\\.)*"|nullptr|[A-Za-z_][\w:]*|-?\d+')
    cases = []
    for entry in re.findall(r"\{([^{}]*)\}", body):
        values = []
        for t in token.findall(entry):
            if t == "nullptr":
                values.append(None)
            elif t.endswith('"'):
                values.append(t[t.index('"') + 1:-1])
            elif re.fullmatch(r"-?\d+", t):
                values.append(int(t))
            else:
                values.append(t.split("::")[-1])
        cases.append(tuple(values))
    return cases


def png(path):
    """(width, height, rows of RGB byte strings) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or kind not in (2, 6):
                return None
        elif name == b"IDAT":
            idat += chunk
        at += 12 + length
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, line = line[0], bytearray(line[1:])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line) if step == 3 else bytes(
            v for k, v in enumerate(line) if k % 4 != 3))
        previous = line
    return width, height, rows


# The popup's face colour: a shot of the menu is mostly of it.
FACE = b"\xf2\xf2\xf2"


def face_share(image):
    width, height, rows = image
    face = sum(row[i:i + 3] == FACE for row in rows for i in range(0, len(row), 3))
    return face / float(width * height)


def screen_size():
    p = subprocess.run(["xdpyinfo"], capture_output=True, text=True)
    m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", p.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def run(options, script, folder):
    path = os.path.join(folder, "tray.nts")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    p = subprocess.run([HOST, "--dll", ADDIN] + options + [path], capture_output=True, text=True,
                       timeout=180)
    out = [STAMP.sub("", line) for line in p.stdout.splitlines()]
    return out, p.stderr.splitlines(), p.returncode


def quote(text):
    return '"' + text.replace('"', '""') + '"'


class Trayer:
    """trayer at the top right, ended by its process id."""

    def __enter__(self):
        self.p = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
             "120", "--heighttype", "pixel", "--height", "32", "--SetDockType", "true",
             "--expand", "false"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # trayer takes the tray's selection as its panel window comes up;
        # the add-in docks when it announces itself, the runner waits for it.
        end = time.time() + 10
        while time.time() < end:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                  text=True).stdout
            if '("panel" "trayer")' in tree:
                break
            time.sleep(0.1)
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


cases = table_cases(TABLE)
if len(cases) < 5:
    fail(f"the table of tray events read as {len(cases)} cases")
WINDOW_LINES = {"Shown": "main window: visible", "Hidden": "main window: hidden"}

with tempfile.TemporaryDirectory() as folder:
    with Trayer():
        # The table on the docked icon. A script file carries UTF-8 only:
        # a case with a lone surrogate is the bus driver's alone.
        script, want = [], []
        for (name, action, entry, hint, balloon_title, balloon_text, message, data,
             window) in cases:
            if any(t is not None and "\\x" in t for t in (hint, message, data)):
                continue
            if hint is not None:
                script.append(f"SetHint {quote(hint)}")
            if action == "Click":
                # The click is told after the double-click time.
                script += ["click-icon", "wait 1200"]
            elif action == "DoubleClick":
                script += ["doubleclick-icon", "wait 600"]
            elif action == "MenuEntry":
                script += [f"menu-pick {entry}", "wait 300"]
            elif action == "BalloonClick":
                script += [f"ShowBalloon {quote(balloon_text)} {quote(balloon_title)} 1 0",
                           "wait 300", "balloon-click", "wait 200"]
            if message is not None:
                want.append(f"event NOTILKA {message} {quote(data)}")
            if window in WINDOW_LINES:
                script.append("main-window")
                want.append(WINDOW_LINES[window])
        shot = os.path.join(folder, "menu-docked.bmp")
        script += [f"menu-screenshot {quote(shot)}", "rightclick-icon",
                   f"screenshot {quote(os.path.join(folder, 'after-docked.png'))}"]
        out, err, rc = run(["--no-panel"], "\n".join(script) + "\n", folder)
        seen = []
        for line in out:
            if line.startswith("event "):
                seen.append(line)
            elif "main window: " in line:
                seen.append(line.strip()[:len("main window: ") + 7].rstrip(","))
        if seen != want or rc != 0 or err:
            fail("the table on the docked icon:\n  want " + "\n       ".join(want) +
                 "\n  seen " + "\n       ".join(seen) + f"\n  exit code {rc}, stderr:\n  " +
                 "\n  ".join(err) + "\n  output:\n  " + "\n  ".join(out))

        # The bad lines on the docked icon.
        out, err, rc = run(["--no-panel"], "menu-pick 9\nmenu-pick\nmenu-screenshot\n", folder)
        for want_err in ["line 1: the menu has no entry 9",
                         "line 2: menu-pick takes the number of an entry, from 0",
                         "line 3: menu-screenshot takes a file"]:
            if want_err not in err:
                fail(f"bad lines on the docked icon: stderr lacks {want_err!r}:\n  " +
                     "\n  ".join(err))
        if rc != 1 or any(line.startswith("event ") for line in out):
            fail(f"bad lines on the docked icon: exit code {rc}\n  " + "\n  ".join(out))

    # The item, with the host's own watcher: the menu through ContextMenu.
    item_shot = os.path.join(folder, "menu-item.bmp")
    out, err, rc = run([], f"menu-screenshot {quote(item_shot)}\n"
                           f"screenshot {quote(os.path.join(folder, 'after-item.png'))}\n"
                           f"menu-screenshot {quote(folder + '/no/such/folder/m.bmp')}\n"
                           f"screenshot {quote(os.path.join(folder, 'after-bad.png'))}\n",
                       folder)
    if err != [f"line 3: cannot write {folder}/no/such/folder/m.bmp"] or rc != 1:
        fail(f"menu-screenshot of the item: exit code {rc}, stderr:\n  " + "\n  ".join(err))

    # Each shot holds the menu alone with its margin; the menu is closed
    # after it (the screenshot then is of the whole screen).
    whole = screen_size()
    for label, menu_shot, after in [("docked", shot, "after-docked.png"),
                                    ("item", item_shot, "after-item.png"),
                                    ("item, not written", None, "after-bad.png")]:
        if menu_shot is not None:
            image = png(menu_shot) if os.path.exists(menu_shot) else None
            if image is None:
                fail(f"menu-screenshot, {label}: no image in {menu_shot}")
            else:
                width, height, _ = image
                share = face_share(image)
                # The popup with five entries and a margin of 12 on each side,
                # far smaller than the screen.
                if not (80 + 24 <= width < 600 and 5 * 22 + 24 <= height < 400 and share > 0.5):
                    fail(f"menu-screenshot, {label}: {width}x{height}, menu face {share:.2f}")
        path = os.path.join(folder, after)
        image = png(path) if os.path.exists(path) else None
        if image is None or (image[0], image[1]) != whole:
            fail(f"the menu still open after menu-screenshot, {label}: the next shot is "
                 f"{image[:2] if image else None}, not the screen {whole}")

    # Neither a watcher nor a tray: the icon waits, and its lines say so.
    absent = os.path.join(folder, "m.bmp")
    out, err, rc = run(["--no-panel"], f"click-icon\nmenu-screenshot {quote(absent)}\n", folder)
    for want_err in ["line 1: the tray icon is not in the notification area",
                     "line 2: the tray icon is not in the notification area"]:
        if want_err not in err:
            fail(f"no tray: stderr lacks {want_err!r}:\n  " + "\n  ".join(err))
    if rc != 1 or os.path.exists(absent):
        fail(f"no tray: exit code {rc}")

print("runner tray checks: " + ("all passed" if not failures else f"{failures} failed"))
sys.exit(1 if failures else 0)
