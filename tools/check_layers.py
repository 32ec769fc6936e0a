#!/usr/bin/env python3
"""Keeps the folders in their layers: a folder may include only the folders below it.

Prints every include that breaks the table, with its file, line and the rule, and exits 1
when there is one. tests/, bench/ and tools/ may include anything.
"""
import pathlib
import re
import sys

LOW = ["platform", "resources"]
# What each folder of the product may include besides itself.
ALLOWED = {
    "platform": [],
    "resources": [],
    "base": LOW,
    "library": ["base"] + LOW,
    "pictures": ["base", "library"] + LOW,
}
UPPER = ["script", "objects", "windows", "shell"]
for folder in UPPER:
    ALLOWED[folder] = UPPER + ["pictures", "library", "base"] + LOW

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    top = pathlib.Path(__file__).resolve().parent.parent
    faults = 0
    for folder, allowed in ALLOWED.items():
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue  # a header beside the file (generated moc output)
                target = match.group(1).split("/", 1)[0]
                if target == folder or target in allowed:
                    continue
                rule = ", ".join(allowed) if allowed else "nothing of ours"
                print(f"{path.relative_to(top)}:{number}: includes {match.group(1)}; "
                      f"{folder}/ may include only {rule}")
                faults += 1
    if faults:
        print(f"{faults} include(s) break the layers")
        return 1
    print("layers: every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
