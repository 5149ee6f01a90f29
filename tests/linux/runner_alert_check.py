#!/usr/bin/env python3
"""The Linux notilka-host's alert and pointer lines against the add-in:
click-alert clicks the middle of the message wherever the picture and the
display scale put it, click and move-cursor reach the screen as the user's
pointer, screenshot writes a PNG of the alerts shown (the whole screen when
none is), and their bad lines say what is wrong.

usage: runner_alert_check.py NOTILKA_HOST ADDIN
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HOST, ADDIN = sys.argv[1], sys.argv[2]
STAMP = re.compile(r"^\[\s*\d+ ms\] ")
failures = 0


def fail(what):
    global failures
    failures += 1
    print("FAIL " + what, flush=True)


def bitmap(path, width, height):
    """A 24-bit bottom-up BMP of one colour."""
    row = (width * 3 + 3) & ~3
    pixels = (b"\x20\x80\xc0" * width).ljust(row, b"\0") * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def run(script, folder):
    path = os.path.join(folder, "alerts.nts")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    p = subprocess.run([HOST, "--dll", ADDIN, path], capture_output=True, text=True, timeout=90)
    out = [STAMP.sub("", line) for line in p.stdout.splitlines()]
    return out, p.stderr.splitlines(), p.returncode


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def root_resources():
    p = subprocess.run(["xprop", "-root", "-notype", "RESOURCE_MANAGER"], capture_output=True,
                       text=True)
    return p.stdout


def set_dpi(dpi):
    value = f"Xft.dpi:\t{dpi}\n"
    subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    value], check=True)


def screen_size():
    p = subprocess.run(["xdpyinfo"], capture_output=True, text=True)
    m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", p.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def mouse():
    p = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True)
    m = re.match(r"x:(\d+) y:(\d+)", p.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


with tempfile.TemporaryDirectory() as folder:
    big = os.path.join(folder, "big.bmp")
    bitmap(big, 150, 90)
    shot = os.path.join(folder, "alert.png")
    whole = os.path.join(folder, "whole.png")
    # The built-in picture, then one that moves the message well right of
    # where it lies with the built-in one, each at 96 and 144 DPI; the hint
    # is the click's data.
    saved = root_resources()
    try:
        for dpi in (96, 144):
            set_dpi(dpi)
            for picture in ("", big):
                label = f"{dpi} DPI, {'a 150 x 90 picture' if picture else 'the built-in picture'}"
                script = (f'screenshot "{whole}"\n'
                          f'CreateDesktopAlert "Заголовок" "Текст сообщения" "{picture}" 10 true'
                          f' "данные {dpi}"\n'
                          f'wait 300\n'
                          f'screenshot "{shot}"\n'
                          f'click-alert\n'
                          f'move-cursor 200 150\n')
                out, err, rc = run(script, folder)
                events = [line for line in out if line.startswith("event ")]
                if events != [f'event NOTILKA DESKTOP_ALERT_CLICK "данные {dpi}"'] or rc != 0:
                    fail(f"click-alert, {label}: exit code {rc}\n  " + "\n  ".join(out + err))
                size = png_size(shot) if os.path.exists(shot) else None
                # The alert with a margin of 12 on each side; it is wider
                # than the built-in alert at 96 DPI (350 x 108) with either
                # picture at 144 DPI or with the large one.
                if not size or size[0] < 350 + 24 or size[1] < 108 + 24 or \
                        (size == (374, 132)) != (dpi == 96 and not picture):
                    fail(f"screenshot of the alert, {label}: {size}")
                if png_size(whole) != screen_size():
                    fail(f"screenshot without an alert, {label}: {png_size(whole)},"
                         f" not the screen's {screen_size()}")
                if mouse() != (200, 150):
                    fail(f"move-cursor 200 150 left the pointer at {mouse()}")
                for f in (shot, whole):
                    if os.path.exists(f):
                        os.remove(f)
    finally:
        m = re.search(r'= "(.*)"\s*$', saved, re.S)
        value = m.group(1).encode().decode("unicode_escape") if m else ""
        subprocess.run(["xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                        "RESOURCE_MANAGER", value])

    # The bad lines say what is wrong, give no event and make the exit code 1.
    script = ('click-alert\n'
              'CreateDesktopAlert "Заголовок" "Текст" "" 10 true "x"\n'
              'wait 300\n'
              'click-alert 1\n'
              'click 5\n'
              'move-cursor "a" 1\n'
              'screenshot\n'
              f'screenshot "{folder}/no/such/folder/x.png"\n'
              'menu-screenshot\n')
    out, err, rc = run(script, folder)
    for want in ["line 1: no desktop alert is shown", "line 4: click-alert takes no argument",
                 "line 5: click takes X and Y", "line 6: move-cursor takes X and Y",
                 "line 7: screenshot takes a file",
                 f"line 8: cannot write {folder}/no/such/folder/x.png",
                 "line 9: menu-screenshot takes a file"]:
        if want not in err:
            fail(f"bad lines: stderr lacks {want!r}:\n  " + "\n  ".join(err))
    if rc != 1 or any(line.startswith("event ") for line in out):
        fail(f"bad lines: exit code {rc}\n  " + "\n  ".join(out))

print("runner alert checks: " + ("all passed" if not failures else f"{failures} failed"))
sys.exit(1 if failures else 0)
