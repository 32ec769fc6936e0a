#!/usr/bin/env python3
"""Keeps the folders in their floors: a folder may include only the folders below it.

Prints every include that breaks the table, with its file, line and the rule, and every
circle in the folders' include graph, and exits 1 when there is one. Both quoted and
angle-bracket includes of our folders count, in every C++ source and header. tests/, bench/
and tools/ may include anything. An optional argument names the tree to check (the
repository by default).
"""
import pathlib
import re
import sys

# Bottom to top; the folders of one floor include nothing of each other.
FLOORS = [
    ["platform", "resources"],
    ["base"],
    ["library"],
    ["pictures"],
    ["script"],
    ["objects"],
    ["windows"],
    ["commands"],
    ["shell"],
]
# What each folder of the product may include besides itself.
ALLOWED = {}
for level, floor in enumerate(FLOORS):
    below = [folder for lower in reversed(FLOORS[:level]) for folder in lower]
    for folder in floor:
        ALLOWED[folder] = below

SUFFIXES = (".h", ".hpp", ".inl", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def includes(top):
    """Yields (file, line number, included path, included folder) for each include of ours."""
    for folder in ALLOWED:
        for path in sorted((top / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1) or match.group(2)
                if "/" not in target:
                    continue  # a header beside the file (generated moc output) or a system one
                first = target.split("/", 1)[0]
                if first in ALLOWED:
                    yield path.relative_to(top).as_posix(), number, target, first


def find_circle(graph):
    """Returns one circle of the graph (a list of folders, the first repeated last) or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for following in sorted(graph.get(node, ())):
            if state.get(following) == "open":
                return trail[trail.index(following):] + [following]
            if following not in state:
                circle = visit(following, trail)
                if circle:
                    return circle
        trail.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            circle = visit(node, [])
            if circle:
                return circle
    return None


def check(top, out=sys.stdout):
    """Checks the tree at top; returns the number of faults printed."""
    graph = {}
    faults = 0
    for source, number, target, folder in includes(top):
        owner = source.split("/", 1)[0]
        if folder == owner:
            continue
        graph.setdefault(owner, set()).add(folder)
        if folder in ALLOWED[owner]:
            continue
        allowed = ALLOWED[owner]
        rule = ", ".join(allowed) if allowed else "nothing of ours"
        print(f"{source}:{number}: includes {target}; {owner}/ may include only {rule}", file=out)
        faults += 1
    circle = find_circle(graph)
    if circle:
        print("the folders include each other in a circle: " + " -> ".join(circle), file=out)
        faults += 1
    return faults


def main(argv):
    top = pathlib.Path(argv[1]).resolve() if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    faults = check(top)
    if faults:
        print(f"{faults} fault(s) break the floors")
        return 1
    print("layers: every include keeps to its floor")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
