#!/usr/bin/env python3
"""notilka-host on Linux against the probe add-in: the script language, the
output lines of the Windows runner, the event modes and the exit codes.

usage: runner_check.py NOTILKA_HOST PROBE_ADDIN
"""
import re
import subprocess
import sys

HOST, PROBE = sys.argv[1], sys.argv[2]
STAMP = re.compile(r"^\[\s*\d+ ms\] ")

SCRIPT = '''\
# a comment
Echo "Привет ""мир"""
get Name
set Имя "Новое"
get name
SetDepth 3
Raise 2
wait 100
main-window
click-icon
Frobnicate 1
Three 1 2 3 4
'''

CASES = [
    # (options, script, expected stdout without time stamps, expected stderr, exit code)
    ([], SCRIPT, [
        '> Echo "Привет ""мир"""',
        '  -> true',
        '> get Name',
        '             Name = "probe"',
        '> set Имя "Новое"',
        '             -> true',
        '> get name',
        '             name = "Новое"',
        '> SetDepth 3',
        '  -> true',
        '> Raise 2',
        '  -> true',
        '> wait 100',
        'event PROBE Raise "0"',
        'event PROBE Raise "1"',
        '> main-window',
        '             main window: visible, on the taskbar',
        '> click-icon',
        '> Frobnicate 1',
        '> Three 1 2 3 4',
    ], [
        'line 10: the tray icon is not in the notification area',
        'line 11: unknown method or command Frobnicate (see notilka-host without a script)',
        'line 12: Three takes at most 3 arguments',
    ], 1),
    # A busy script: the handlers run after the last line; the queue of
    # depth 1 kept one event.
    (["--busy-script"], "Raise 2\nwait 50\n", [
        '> Raise 2', '  -> true', '> wait 50', 'event PROBE Raise "0"',
        'events lost (the queue was full): 1',
    ], [], 0),
    # Synchronous handlers run inside ExternalEvent, before the call returns.
    (["--sync-events"], "Raise 2\n", [
        '> Raise 2', 'event PROBE Raise "0"', 'event PROBE Raise "1"', '  -> true',
    ], [], 0),
    # A breach of the client's rules is reported and fails the run.
    ([], "StaticText\n", ['> StaticText', '  -> true'],
     ['host: rule broken: the host freed a text of the add-in at'], 1),
    # The client's language, as the options give it to the object.
    (["--language", "en", "--locale", "en_US"], "get SetUp\n", [
        '> get SetUp',
        '             SetUp = "setMemManager Init SetLocale(en_US) '
        'SetUserInterfaceLanguageCode(en) RegisterExtensionAs "',
    ], [], 0),
    (["--language", ""], "get SetUp\n", [
        '> get SetUp',
        '             SetUp = "setMemManager Init SetLocale(ru_RU) '
        'SetUserInterfaceLanguageCode() RegisterExtensionAs "',
    ], [], 0),
    # A script from standard input.
    (["-"], "Three 1 2 3\n", ['> Three 1 2 3', '  -> true'], [], 0),
]


def run(options, script):
    args = [HOST, "--dll", PROBE] + [o for o in options if o != "-"]
    if "-" in options:
        p = subprocess.run(args + ["-"], input=script, capture_output=True, text=True,
                           timeout=60)
    else:
        path = "runner_check.nts"
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        p = subprocess.run(args + [path], capture_output=True, text=True, timeout=60)
    out = [STAMP.sub("", line) for line in p.stdout.splitlines()]
    return out, p.stderr.splitlines(), p.returncode


failures = 0
for options, script, want_out, want_err, want_rc in CASES:
    out, err, rc = run(options, script)
    if out and out[0].startswith("add-in: "):
        out = out[1:]
    problems = []
    if out != want_out:
        problems.append("stdout:\n  " + "\n  ".join(out))
    for line in want_err:
        if not any(e.startswith(line) for e in err):
            problems.append("stderr lacks: " + line)
    if rc != want_rc:
        problems.append(f"exit code {rc}, not {want_rc}")
    if problems:
        failures += 1
        print(f"FAIL {options} {script!r}\n" + "\n".join(problems) + "\nstderr:\n  " +
              "\n  ".join(err))

# Without a script: what the add-in registers, in both languages.
p = subprocess.run([HOST, "--dll", PROBE], capture_output=True, text=True, timeout=60)
listing = p.stdout
for part in ["classes: 2", "class Probe", "extension: Probe", "methods: 13",
             "Echo / Эхо (1) -> value", "Three / Три (3) -> value", "properties: 3",
             "Name / Имя readable writable"]:
    if part not in listing:
        failures += 1
        print("FAIL listing lacks: " + part + "\n" + listing + p.stderr)
# The probe's "Old" object has no fourth table: listing it is a breach.
if p.returncode != 1 or "no UserLanguageBase table" not in p.stderr:
    failures += 1
    print(f"FAIL listing: exit code {p.returncode}, stderr:\n{p.stderr}")

print("runner checks: " + ("all passed" if not failures else f"{failures} failed"))
sys.exit(1 if failures else 0)
