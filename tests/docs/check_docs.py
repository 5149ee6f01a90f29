#!/usr/bin/env python3
"""Checks that the 1C script examples of the reference behave as the reference
says, through the emulated 1C client.

- Every ```bsl block of docs/reference.LANG.md appears, up to white space, in
  one of the example files docs/examples/LANG/*.bsl.
- Every example file has its translation into the runner's script language,
  tests/docs/LANG/NAME.nts. Its lines "#> ..." give what notilka-host must
  print, in order: the result of each call ("-> true") with the reasons a
  failed call gives the host ("reason CODE SOURCE: text"), property values
  ("NAME = value"), the state of the 1C main window ("main window: ...") and
  every external event ("event NOTILKA MESSAGE "data""). Nothing else of these
  kinds may come in between, and the run must end with no bad line.
- The runs take place in a fresh folder holding the example's files: order.bmp
  and notilka.ico, a picture and an icon that cannot be read.

    check_docs.py WINE_RUN NOTILKA_HOST ROOT LANG"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

PREFIX = re.compile(r"^\[\s*\d+ ms\]\s*")
KEPT = re.compile(r"^(-> |reason |event |main window: |\S+ = )")
FENCE = re.compile(r"^```bsl\n(.*?)^```", re.MULTILINE | re.DOTALL)
FIXTURES = {"order.bmp": b"BM this is not a bitmap", "notilka.ico": b"not an icon either"}


def normalized(text):
    return " ".join(text.split())


def check_snippets(root, lang):
    failures = []
    reference = os.path.join(root, "docs", f"reference.{lang}.md")
    examples_dir = os.path.join(root, "docs", "examples", lang)
    examples = {}
    for name in sorted(os.listdir(examples_dir)):
        if name.endswith(".bsl"):
            with open(os.path.join(examples_dir, name), encoding="utf-8") as f:
                examples[name] = normalized(f.read())
    with open(reference, encoding="utf-8") as f:
        blocks = FENCE.findall(f.read())
    if not blocks:
        failures.append(f"{reference}: no bsl block")
    for block in blocks:
        if not any(normalized(block) in text for text in examples.values()):
            first = block.strip().splitlines()[0] if block.strip() else "(empty)"
            failures.append(f"{reference}: the block starting {first!r} is in no example file")
    return examples, failures


def expected_lines(script):
    return [line[3:].rstrip("\n") for line in script.splitlines(keepends=True)
            if line.startswith("#> ")]


def printed_lines(stdout):
    kept = []
    for line in stdout.splitlines():
        line = PREFIX.sub("", line).strip()
        if KEPT.match(line):
            kept.append(line)
    return kept


def run_script(wine_run, host, path):
    with open(path, encoding="utf-8") as f:
        script = f.read()
    expected = expected_lines(script)
    if not expected:
        return [f"{path}: no expected line (#> ...)"]
    with tempfile.TemporaryDirectory() as folder:
        for name, data in FIXTURES.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        with open(path, "rb") as stdin:
            done = subprocess.run(["bash", wine_run, host, "-"], stdin=stdin, cwd=folder,
                                  capture_output=True, timeout=300)
    stdout = done.stdout.decode("utf-8", "replace")
    stderr = done.stderr.decode("utf-8", "replace")
    got = printed_lines(stdout)
    failures = []
    if got != expected:
        diff = "\n".join(difflib.unified_diff(expected, got, "expected", "printed", lineterm=""))
        failures.append(f"{path}: the run printed other lines\n{diff}\n--- the whole run:\n{stdout}")
    if done.returncode != 0 or stderr.strip():
        failures.append(f"{path}: exit code {done.returncode}\n{stderr}")
    return failures


def main():
    wine_run, host, root = (os.path.abspath(a) for a in sys.argv[1:4])
    lang = sys.argv[4]
    examples, failures = check_snippets(root, lang)
    scripts_dir = os.path.join(root, "tests", "docs", lang)
    for name in examples:
        script = os.path.join(scripts_dir, name[:-len(".bsl")] + ".nts")
        if not os.path.isfile(script):
            failures.append(f"{script}: missing, the translation of docs/examples/{lang}/{name}")
            continue
        print(f"run {script}", flush=True)
        failures.extend(run_script(wine_run, host, script))
    for f in failures:
        print("FAIL:", f)
    print(f"{len(examples)} examples, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
