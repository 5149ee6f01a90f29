#!/usr/bin/env python3
"""Checks that a crash under the rig fails at once: notilka-crash writes
through a null pointer, and must end within seconds with a failing status.
With Wine's crash debugger on, it would wait in "winedbg --auto" instead,
until the test's timeout, and a crash could even pass as a success.

    crash_check.py WINE_RUN CRASH_EXE"""
import subprocess
import sys
import time

MARK = "notilka-crash: writing through a null pointer"
LIMIT_S = 20  # a crash ends in well under a second; the machine is shared


def main():
    wine_run, exe = sys.argv[1:3]
    start = time.monotonic()
    try:
        done = subprocess.run(["bash", wine_run, exe], capture_output=True, text=True,
                              errors="replace", timeout=LIMIT_S, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout
        print(f"FAIL: the crashed program had not ended after {LIMIT_S} s "
              f"(a crash debugger holds it?)\n{out or ''}")
        return 1
    elapsed = time.monotonic() - start
    print(done.stdout, end="")
    print(done.stderr, end="")
    failures = []
    if MARK not in done.stdout:
        failures.append("the program did not start (its first line is missing)")
    if done.returncode == 0:
        failures.append("the crash ended with status 0")
    print(f"status {done.returncode} after {elapsed:.1f} s")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
