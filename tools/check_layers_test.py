#!/usr/bin/env python3
"""Tests of check_layers.py on small trees written here, and on the repository itself."""
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent


class Tree:
    """A temporary source tree: files by path, each with its text."""

    def __init__(self, files):
        self.folder = tempfile.TemporaryDirectory()
        self.top = pathlib.Path(self.folder.name)
        for name, text in files.items():
            path = self.top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")

    def check(self):
        out = io.StringIO()
        faults = check_layers.check(self.top, out)
        return faults, out.getvalue()

    def close(self):
        self.folder.cleanup()


class CheckLayersTest(unittest.TestCase):
    def run_tree(self, files):
        tree = Tree(files)
        try:
            return tree.check()
        finally:
            tree.close()

    def test_upward_includes_are_refused_in_either_form_and_every_suffix(self):
        for suffix in check_layers.SUFFIXES:
            for line in ('#include "shell/RT_Main.h"', "#include <shell/RT_Main.h>",
                         "  #  include <commands/PageCommands.h>"):
                with self.subTest(suffix=suffix, line=line):
                    faults, out = self.run_tree({f"script/Thing{suffix}": line + "\n"})
                    self.assertEqual(faults, 1, out)
                    self.assertIn(f"script/Thing{suffix}:1: includes", out)
                    self.assertIn("script/ may include only pictures, library, base, platform, resources", out)

    def test_downward_own_floor_beside_and_system_includes_pass(self):
        faults, out = self.run_tree({
            "shell/RT_Main.cpp": '#include "commands/PageCommands.h"\n#include <script/Vars.h>\n'
                                 '#include "shell/RT_Main.h"\n#include "moc_RT_Main.cpp"\n'
                                 "#include <QtWidgets/QWidget>\n#include <vector>\n",
            "commands/PageCommands.cpp": "#include <windows/Find.h>\n#include <objects/VelText.h>\n",
            "base/Global.inl": '#include "platform/NativePath.h"\n#include "resources/x.h"\n',
            "tests/shell/Any.cpp": '#include "shell/RT_Main.h"\n',
        })
        self.assertEqual(faults, 0, out)

    def test_folders_of_one_floor_do_not_include_each_other(self):
        faults, out = self.run_tree({"platform/A.h": '#include "resources/B.h"\n'})
        self.assertEqual(faults, 1, out)
        self.assertIn("platform/ may include only nothing of ours", out)

    def test_find_circle(self):
        cases = [
            ({"a": {"b"}, "b": {"c"}, "c": set()}, None),
            ({"a": {"b"}, "b": {"c"}, "c": {"a"}}, ["a", "b", "c", "a"]),
            ({"a": {"b", "c"}, "b": {"c"}, "c": {"b"}}, ["b", "c", "b"]),
            ({"a": {"a"}}, ["a", "a"]),
        ]
        for graph, circle in cases:
            with self.subTest(graph=graph):
                self.assertEqual(check_layers.find_circle(graph), circle)

    def test_repository_keeps_its_floors_and_its_include_graph_has_no_circle(self):
        graph = {}
        for source, _, target, folder in check_layers.includes(REPOSITORY):
            owner = source.split("/", 1)[0]
            if owner != folder:
                graph.setdefault(owner, set()).add(folder)
        self.assertIn("shell", graph)
        self.assertIsNone(check_layers.find_circle(graph))
        out = io.StringIO()
        self.assertEqual(check_layers.check(REPOSITORY, out), 0, out.getvalue())

if __name__ == "__main__":
    unittest.main()
