#!/usr/bin/env python3
"""Keeps Qt Multimedia's compile flags with the media device alone.

Reads the build's compile_commands.json and prints every source outside platform/ that is
compiled with Qt Multimedia's include folders or definition (the shared precompiled header
included), so a change to them does not rebuild everything. Exits 1 when there is one.
"""
import json
import pathlib
import sys


def main():
    if len(sys.argv) != 2:
        print("usage: check_media_flags.py BUILD/compile_commands.json")
        return 2
    top = pathlib.Path(__file__).resolve().parent.parent
    entries = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    faults = 0
    for entry in entries:
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        if "QtMultimedia" not in command and "QT_MULTIMEDIA_LIB" not in command:
            continue
        path = pathlib.Path(entry["file"]).resolve()
        try:
            relative = path.relative_to(top).as_posix()
        except ValueError:
            relative = path.as_posix()
        # The generated moc collections of the targets that link it hold nothing of it.
        if relative.startswith("platform/") or relative.endswith("_autogen/mocs_compilation.cpp"):
            continue
        print(f"{relative}: compiled with Qt Multimedia's flags")
        faults += 1
    if faults:
        print(f"{faults} source(s) outside platform/ carry Qt Multimedia's flags")
        return 1
    print("media flags: only platform/ is compiled with Qt Multimedia")
    return 0


if __name__ == "__main__":
    sys.exit(main())
