#!/usr/bin/env python3
"""Checks that the 1C script examples of the reference behave as the reference
says, through the emulated 1C client.

- Every ```bsl block of docs/reference.LANG.md appears, up to white space, in
  one of the example files docs/examples/LANG/*.bsl.
- Every example file has its translation into the runner's script language,
  tests/docs/LANG/NAME.nts. Its lines "#> ..." give what notilka-host must
  print, in order: the result of each call ("-> true") with the reasons and
  notices a call gives the host ("reason CODE SOURCE: text"), property values
  ("NAME = value"), the state of the 1C main window ("main window: ...") and
  every external event ("event NOTILKA MESSAGE "data""). A line "#~ ..." is a
  regular expression that the printed line must match whole, for a text whose
  wording is not the example's point. In both kinds, @VERSION@ stands for the
  text of the file VERSION. Nothing else of these kinds may come in between,
  and the run must end with no bad line.
- The runs take place in a fresh folder holding the example's files: order.bmp
  and notilka.ico, a picture and an icon that cannot be read; order-125.bmp, a
  picture that can, and order-125, the same picture without an extension.
- The Russian and the English example of each name say the same: the same
  files, the same code once names, texts and comments are set aside (numbers,
  booleans, the count of texts and the punctuation stay), and runner scripts
  with the same steps and the same kinds of printed lines.
- LICENSE is the MIT licence, and its copyright line is the one the version
  resource (resources/version.rc.in) carries as LegalCopyright; CHANGELOG.md
  has a heading for the version in VERSION.

- On Linux (--linux ADDIN) the same scripts run through the Linux
  notilka-host on the Linux add-in. The lines of what the Linux add-in carries
  out are compared as they are; the parts it does not carry out yet
  (LINUX_CARRIES_OUT) are held to what it says instead: each of their
  methods gives false and the reason that it does not work on this system
  yet, their runner lines (click-icon, balloon-click, click-alert, ...) are
  left out of the run with the events they would bring, and a "main window"
  line is compared only while nothing before it was left out or refused.
  When a part lands on Linux, switching it on in LINUX_CARRIES_OUT makes its
  lines count as on Windows; until then a method of it that works makes the
  replay fail, so the switch is not forgotten. The user actions that the
  Linux host does not play yet (LINUX_HOST_PLAYS) are left out likewise,
  with the events they would bring. The Linux host plays the desktop's
  panel and notification server on the bus itself, so that the icon and a
  balloon are shown as on Windows with a shell.

    check_docs.py WINE_RUN NOTILKA_HOST ROOT LANG
    check_docs.py --linux ADDIN NOTILKA_HOST ROOT LANG"""
import difflib
import os
import re
import struct
import subprocess
import sys
import tempfile

PREFIX = re.compile(r"^\[\s*\d+ ms\]\s*")
KEPT = re.compile(r"^(-> |reason |event |main window: |\S+ = )")
FENCE = re.compile(r"^```bsl\n(.*?)^```", re.MULTILINE | re.DOTALL)


def small_bitmap(width=48, height=48):
    """A 24-bit Windows bitmap file: a blue square with a white frame."""
    row = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            edge = x < 3 or y < 3 or x >= width - 3 or y >= height - 3
            line += b"\xff\xff\xff" if edge else b"\xc0\x60\x10"
        pixels += line + b"\0" * (row - len(line))
    info = (struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0))
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


FIXTURES = {
    "order.bmp": b"BM this is not a bitmap",
    "notilka.ico": b"not an icon either",
    "order-125.bmp": small_bitmap(),
    # The name in capitals names another file where names keep their letter
    # case (Linux); under Wine both names find one of the two.
    "ORDER-125.BMP": small_bitmap(),
    "order-125": small_bitmap(),
}
BOOLEANS = {"истина": "T", "true": "T", "ложь": "F", "false": "F",
            "неопределено": "U", "undefined": "U"}
RUNNER_COMMANDS = {
    "wait", "get", "set", "click-icon", "doubleclick-icon", "rightclick-icon", "hover-icon",
    "menu-pick", "menu-screenshot", "balloon-timeout", "balloon-click", "click-alert",
    "main-window", "screenshot", "move-cursor", "click",
}


# What the Linux add-in carries out so far, part by part: switch a part on
# when it lands there, and its lines are compared as on Windows.
LINUX_CARRIES_OUT = {
    "timers": True,
    "tray": True,
    "balloons": True,
    "alerts": True,
    "main window": True,
}
# The parts whose user actions (the runner's click-icon, balloon-click, ...)
# the Linux host plays so far. A part whose methods work but whose actions
# are not played yet has those lines left out, with the events they bring.
LINUX_HOST_PLAYS = {
    "tray": True,
    "balloons": True,
    "alerts": True,
}
# Each part's methods (English and Russian names), the runner lines that act
# on what it shows, and the events it raises. A balloon's event is named by
# the balloon's title: any message that is not one of the add-in's own.
PART_METHODS = {
    "tray": [("SetHint", "Хинт"), ("SetTrayIcon", "Иконка")],
    "balloons": [("ShowBalloon", "Баллун")],
    "alerts": [("CreateDesktopAlert", "Оповещение"),
               ("RepaintDesktopAlert", "ОбновитьОповещение")],
    "main window": [("HideFromTaskPanel", "УбратьИзПанелиЗадач")],
}
PART_COMMANDS = {
    "tray": {"click-icon", "doubleclick-icon", "rightclick-icon", "hover-icon", "menu-pick",
             "menu-screenshot"},
    "balloons": {"balloon-timeout", "balloon-click"},
    "alerts": {"click-alert", "screenshot", "move-cursor", "click"},
}
PART_EVENTS = {
    "tray": {"TRAY_ICON_CLICK", "TRAY_ICON_DBLCLICK", "EXT_MESSAGE1_CLICK", "EXT_MESSAGE2_CLICK"},
    "alerts": {"DESKTOP_ALERT_CLICK"},
}
ADDIN_MESSAGES = {"MAIN_TIMER_EVENT", "BACK_TIMER_EVENT"}.union(*PART_EVENTS.values())
NOT_YET = {"ru": "Метод {} ({}) пока не работает в этой системе",
           "en": "The method {} ({}) does not work on this system yet"}


def linux_script(script, lang, carried=None, played=None):
    """The script as the Linux add-in can play it today, and the lines it
    must print: see the module's note."""
    carried = LINUX_CARRIES_OUT if carried is None else carried
    played = LINUX_HOST_PLAYS if played is None else played
    off = {part for part, on in carried.items() if not on}
    unplayed = off | {part for part, on in played.items() if not on}
    off_methods = {name.casefold(): names for part in off for names in PART_METHODS.get(part, [])
                   for name in names}
    off_commands = set().union(*(PART_COMMANDS.get(part, set()) for part in unplayed))
    off_events = set().union(*(PART_EVENTS.get(part, set()) for part in unplayed))
    lines, expected = [], []
    refused = None       # the names of a method refused for now, until the next step
    altered = False      # a step before this one was left out or refused
    skip_window = False  # the main-window step before was left out
    for line in script.splitlines():
        if line.startswith("#> ") or line.startswith("#~ "):
            text = line[3:]
            if refused and re.match(r"(-> |reason )", text):
                continue
            event = re.match(r"event NOTILKA (\S+) ", text)
            if event and (event.group(1) in off_events or
                          ("balloons" in unplayed and event.group(1) not in ADDIN_MESSAGES)):
                continue
            if text.startswith("main window: ") and skip_window:
                continue
            expected.append(line)
            continue
        if not line.strip() or line.startswith("#"):
            continue
        verb = line.split()[0]
        refused, skip_window = None, False
        if verb in off_commands:
            altered = True
            continue
        if verb == "main-window" and altered:
            skip_window = True
            continue
        lines.append(line)
        if verb.casefold() in off_methods:
            refused = off_methods[verb.casefold()]
            altered = True
            expected.append("#> -> false")
            expected.append("#> reason 1006 NOTILKA: " + NOT_YET[lang].format(*refused))
    return "\n".join(lines + expected) + "\n"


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


def expected_lines(script, version):
    """The lines a run must print, each as (kind, text): "#>" exact, "#~" a
    regular expression."""
    return [(line[1], line[3:].rstrip("\n").replace("@VERSION@", version))
            for line in script.splitlines(keepends=True)
            if line.startswith("#> ") or line.startswith("#~ ")]


def matches(expected, got):
    kind, text = expected
    return got == text if kind == ">" else re.fullmatch(text, got) is not None


def printed_lines(stdout):
    kept = []
    for line in stdout.splitlines():
        line = PREFIX.sub("", line).strip()
        if KEPT.match(line):
            kept.append(line)
    return kept


# The client each language's examples run in: an English client gets its
# reasons in English.
CLIENT = {"ru": ["--language", "ru", "--locale", "ru_RU"],
          "en": ["--language", "en", "--locale", "en_US"]}


def run_script(wine_run, host, path, version, lang, linux_addin=None):
    with open(path, encoding="utf-8") as f:
        script = f.read()
    if linux_addin:
        script = linux_script(script, lang)
        command = [host, "--dll", linux_addin, *CLIENT[lang], "-"]
    else:
        command = ["bash", wine_run, host, *CLIENT[lang], "-"]
    expected = expected_lines(script, version)
    if not expected:
        return [f"{path}: no expected line (#> ...)"]
    with tempfile.TemporaryDirectory() as folder:
        for name, data in FIXTURES.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        done = subprocess.run(command, input=script.encode("utf-8"), cwd=folder,
                              capture_output=True, timeout=300)
    stdout = done.stdout.decode("utf-8", "replace")
    stderr = done.stderr.decode("utf-8", "replace")
    got = printed_lines(stdout)
    failures = []
    if len(got) != len(expected) or not all(map(matches, expected, got)):
        # A pattern that matched shows as the line it matched.
        shown = [got[i] if i < len(got) and matches(e, got[i]) else
                 (e[1] if e[0] == ">" else "~ " + e[1]) for i, e in enumerate(expected)]
        diff = "\n".join(difflib.unified_diff(shown, got, "expected", "printed", lineterm=""))
        played = f"--- the script as played on Linux:\n{script}" if linux_addin else ""
        failures.append(f"{path}: the run printed other lines\n{diff}\n--- the whole run:\n{stdout}"
                        f"{played}")
    if done.returncode != 0 or stderr.strip():
        failures.append(f"{path}: exit code {done.returncode}\n{stderr}")
    return failures


def code_skeleton(text):
    """What a BSL text's code says once names, texts and comments are set
    aside: numbers, booleans (either language), one mark per text, and the
    punctuation."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            i += 1
            while i < n:
                if text[i] == '"':
                    if text.startswith('""', i):
                        i += 2
                        continue
                    i += 1
                    break
                i += 1
            out.append("text")
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif c.isspace():
            i += 1
        elif c.isdigit():
            j = i
            while j < n and (text[j].isdigit() or text[j] == "."):
                j += 1
            out.append(text[i:j])
            i = j
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j].lower()
            if word in BOOLEANS:
                out.append(BOOLEANS[word])
            i = j
        else:
            out.append(c)
            i += 1
    return out


def script_steps(script):
    """A runner script's steps and the kinds of lines it expects: runner
    commands by name, method calls as "call", printed lines by their kind (an
    event by its message when the message is one of the add-in's own)."""
    steps = []
    for line in script.splitlines():
        if line.startswith("#> ") or line.startswith("#~ "):
            text = line[3:]
            m = re.match(r"event NOTILKA ([A-Z0-9_]+) ", text)
            if m:
                steps.append("event " + m.group(1))
            elif re.match(r"event ", text):
                steps.append("event")
            elif re.match(r"(-> |reason \d+|main window: )", text):
                steps.append(re.match(r"(-> \S+|reason \d+|main window: .*)", text).group(1))
            else:
                steps.append("property " + re.sub(r"^\S+ = ", "", text))
        elif line.strip() and not line.startswith("#"):
            verb = line.split()[0]
            steps.append(verb if verb in RUNNER_COMMANDS else "call")
    return steps


def check_translations(root):
    failures = []
    names = {}
    for lang in ("ru", "en"):
        folder = os.path.join(root, "docs", "examples", lang)
        names[lang] = {n for n in os.listdir(folder) if n.endswith(".bsl")}
    for name in sorted(names["ru"] ^ names["en"]):
        failures.append(f"docs/examples: {name} is in one language only")
    for name in sorted(names["ru"] & names["en"]):
        texts = {}
        for lang in ("ru", "en"):
            with open(os.path.join(root, "docs", "examples", lang, name), encoding="utf-8") as f:
                texts[lang] = code_skeleton(f.read())
        if texts["ru"] != texts["en"]:
            diff = "\n".join(difflib.unified_diff(texts["ru"], texts["en"], "ru", "en",
                                                  lineterm="", n=2))
            failures.append(f"docs/examples/*/{name}: the Russian and English code differ\n{diff}")
        steps = {}
        for lang in ("ru", "en"):
            path = os.path.join(root, "tests", "docs", lang, name[:-len(".bsl")] + ".nts")
            if os.path.isfile(path):
                with open(path, encoding="utf-8") as f:
                    steps[lang] = script_steps(f.read())
        if len(steps) == 2 and steps["ru"] != steps["en"]:
            diff = "\n".join(difflib.unified_diff(steps["ru"], steps["en"], "ru", "en",
                                                  lineterm="", n=2))
            failures.append(f"tests/docs/*/{name[:-4]}.nts: the Russian and English runs differ\n{diff}")
    return failures


def check_licence(root, version):
    failures = []
    try:
        with open(os.path.join(root, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        with open(os.path.join(root, "resources", "version.rc.in"), encoding="utf-8") as f:
            resource = f.read()
        with open(os.path.join(root, "CHANGELOG.md"), encoding="utf-8") as f:
            changelog = f.read()
    except OSError as e:
        return [f"{e.filename}: cannot be read"]
    if not licence.startswith("MIT License") or "Permission is hereby granted" not in licence:
        failures.append("LICENSE: not the MIT licence")
    line = re.search(r"^Copyright .*$", licence, re.MULTILINE)
    value = re.search(r'VALUE "LegalCopyright", "([^"]*)"', resource)
    if not line or not value or value.group(1) != line.group(0):
        failures.append(f"the version resource's LegalCopyright "
                        f"({value.group(1) if value else 'missing'}) is not LICENSE's copyright line "
                        f"({line.group(0) if line else 'missing'})")
    if not re.search(rf"^## \[?{re.escape(version)}\]?", changelog, re.MULTILINE):
        failures.append(f"CHANGELOG.md: no heading for version {version}")
    return failures


def main():
    args = sys.argv[1:]
    linux_addin = None
    if args[0] == "--linux":
        linux_addin = os.path.abspath(args[1])
        args = [None] + args[2:]
    wine_run = os.path.abspath(args[0]) if args[0] else None
    host, root = (os.path.abspath(a) for a in args[1:3])
    lang = args[3]
    with open(os.path.join(root, "VERSION"), encoding="ascii") as f:
        version = f.read().strip()
    examples, failures = check_snippets(root, lang)
    failures.extend(check_translations(root))
    failures.extend(check_licence(root, version))
    scripts_dir = os.path.join(root, "tests", "docs", lang)
    failures.extend(run_scripts(examples, scripts_dir, wine_run, host, version, lang,
                                linux_addin))
    for f in failures:
        print("FAIL:", f)
    print(f"{len(examples)} examples, {len(failures)} failures")
    return 1 if failures else 0


def run_scripts(examples, scripts_dir, wine_run, host, version, lang, linux_addin):
    failures = []
    for name in examples:
        script = os.path.join(scripts_dir, name[:-len(".bsl")] + ".nts")
        if not os.path.isfile(script):
            failures.append(f"{script}: missing, the translation of docs/examples/{lang}/{name}")
            continue
        print(f"run {script}", flush=True)
        failures.extend(run_script(wine_run, host, script, version, lang, linux_addin))
    return failures


if __name__ == "__main__":
    sys.exit(main())
