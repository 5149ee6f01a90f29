#!/usr/bin/env python3
"""The Linux child host's modes against the probe add-in, each in a process
of its own: the ground of the process effects of load and unload.

usage: child_check.py NOTILKA_CHILD PROBE PROBE_UNIQUE
"""
import subprocess
import sys

CHILD, PROBE, UNIQUE = sys.argv[1:4]
CASES = [
    # (mode, add-in, exit code)
    ("alive-unload", PROBE, 0),
    ("alive-exit", PROBE, 0),
    ("destroyed-unload", PROBE, 0),
    ("no-window-unload", PROBE, 0),
    ("others-destroyed-unload", PROBE, 0),
    ("splash-only-unload", PROBE, 0),
    ("hide-from-task-panel", PROBE, 16),  # the probe has no such method
    ("unload-busy", PROBE, 0),    # the probe has no timers: the calls find no method
    ("killme", PROBE, 13),        # the probe has no such method: the call returns
    ("alive-unload", UNIQUE, 14),  # stays mapped after dlclose: a breach
    ("alive-unload", "/nonexistent.so", 11),
    ("no-such-mode", PROBE, 20),
]
failures = 0
for mode, addin, want in CASES:
    p = subprocess.run([CHILD, mode, addin], capture_output=True, text=True, timeout=60)
    if p.returncode != want:
        failures += 1
        print(f"FAIL {mode} {addin}: exit code {p.returncode}, not {want}\n{p.stderr}")
print("child checks: " + ("all passed" if not failures else f"{failures} failed"))
sys.exit(1 if failures else 0)
