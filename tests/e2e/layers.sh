#!/usr/bin/env bash
# The floors of src/: a folder includes only its own headers and those of the folders its CMake
# target links (directly or through them), so no folder reaches up or sideways, and the folders
# of the program above platform/, like the pure picture encoders of platform/picture/, include no
# POSIX header.
source "$(dirname "$0")/lib.bash"
: "${VEK_SOURCE:?VEK_SOURCE must name the source tree}"
report=$(python3 - "$VEK_SOURCE" <<'PY'
import pathlib, re, sys

root = pathlib.Path(sys.argv[1])
cmake = (root / "CMakeLists.txt").read_text()
# vek_folder_library(TARGET FOLDER LINKS...) and the boundary, an interface target of one header.
folders, links = {}, {}
for name, folder, deps in re.findall(r"vek_folder_library\((\w+) ([\w/]+)([^)]*)\)", cmake):
    folders[name] = folder.removeprefix("src/") + "/"
    links[name] = deps.split()
folders["vek_machine"] = "platform/machine.h"
links["vek_machine"] = []
if len(folders) < 8 or "vek_picture" not in folders:
    print("the folder libraries were not found in CMakeLists.txt")
    sys.exit()

def below(name, seen=None):
    seen = set() if seen is None else seen
    for dep in links.get(name, []):
        if dep not in seen:
            seen.add(dep)
            below(dep, seen)
    return seen

def owner(header):
    # The longest folder prefix wins: platform/pc/ before platform/.
    best = None
    for name, prefix in folders.items():
        if header == prefix or (prefix.endswith("/") and header.startswith(prefix)):
            if best is None or len(prefix) > len(folders[best]):
                best = name
    return best

posix = {"unistd.h", "fcntl.h", "termios.h", "signal.h", "poll.h", "dlfcn.h", "spawn.h"}
program = {"vek_failures", "vek_values", "vek_display", "vek_files", "vek_console",
           "vek_commands", "vek_runtime"}
# The folders that must include no POSIX header: the program's and the pictures'.
pure = program | {"vek_picture", "vek_sequences"}
problems = []
checked = 0
for name, prefix in folders.items():
    files = [root / "src" / prefix] if name == "vek_machine" else \
        sorted((root / "src" / prefix).glob("*.[hc]*"))
    allowed = below(name) | {name}
    for path in files:
        checked += 1
        text = path.read_text()
        for header in re.findall(r'#include "([^"]+)"', text):
            target = owner(header)
            if target is None:
                problems.append(f"{path.relative_to(root)}: {header} belongs to no folder")
            elif target not in allowed:
                problems.append(f"{path.relative_to(root)} ({name}) includes {header} ({target})")
        if name in pure:
            for header in re.findall(r"#include <([^>]+)>", text):
                if header in posix or header.startswith("sys/"):
                    problems.append(f"{path.relative_to(root)}: POSIX header <{header}>")
if checked < 30:
    problems.append(f"only {checked} files found under src/")
print("\n".join(problems))
PY
)
expect_eq "includes that break the floors" "" "$report"
finish
