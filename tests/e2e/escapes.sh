#!/usr/bin/env bash
# Every escape sequence sent to a terminal is named in one place, platform/sequences/, so that a
# terminal that needs another form of one is served there: no other file of src/ or tools/ holds
# an escape byte (a \x1b, \033, \e or \u001b in a literal, or 0x1b as a byte written out). The
# decoders of the terminal's input and of key names read the escape byte and write none; they
# name it themselves.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?VEK_SOURCE must name the source tree}"
report=$(python3 - "$VEK_SOURCE" <<'PY'
import pathlib, re, sys

root = pathlib.Path(sys.argv[1])
writer = {"src/platform/sequences/sequences.h", "src/platform/sequences/sequences.cpp"}
# What the terminal sends: keys and the answers to the queries, read and never written.
input_side = {"src/platform/terminal/terminal_input.cpp", "src/platform/pc/key_codes.cpp",
              "src/platform/pc/keys.cpp"}
literal = re.compile(r'\\x0*1[bB](?![0-9a-fA-F])|\\0?33(?![0-7])|\\e|\\u001[bB]|\\U0000001[bB]')
byte = re.compile(r"\b0x0*1[bB]\b")
problems = []
checked = 0
for folder in ("src", "tools"):
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".cpp", ".h", ".c"):
            continue
        name = path.relative_to(root).as_posix()
        checked += 1
        if name in writer or name in input_side:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            code = line.split("//", 1)[0]
            if literal.search(code) or byte.search(code):
                problems.append(f"{name}:{number}: {line.strip()}")
if checked < 60:
    problems.append(f"only {checked} files found under src/ and tools/")
print("\n".join(problems))
PY
)
expect_eq "escape bytes outside platform/sequences/" "" "$report"
finish
