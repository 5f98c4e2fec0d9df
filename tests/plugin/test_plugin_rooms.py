"""The include check between the plug-in's rooms: it passes the real tree and catches each fault it is
for in a small tree of its own."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "checks" / "plugin-rooms.py"


def run_check(plugin):
    return subprocess.run([sys.executable, str(CHECK), str(plugin)], capture_output=True, text=True)


class PluginRooms(unittest.TestCase):
    def make_tree(self, files):
        """A plugin/ folder holding files {path: [included plugin/ paths]}."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        plugin = Path(folder.name) / "plugin"
        for path, includes in files.items():
            target = plugin / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text("".join(f'#include "plugin/{i}"\n' for i in includes) + "int x;\n")
        return plugin

    # A sound tree: every arrow goes down, and the processor's .cpp creates the editor.
    SOUND = {
        "PluginProcessor.h": ["audio/Chain.h", "models/Loader.h", "state/Layout.h"],
        "PluginProcessor.cpp": ["PluginProcessor.h", "PluginEditor.h"],
        "PluginEditor.h": ["PluginProcessor.h", "state/Layout.h"],
        "audio/Chain.h": [],
        "models/Loader.h": ["audio/Chain.h"],
        "state/Layout.h": ["models/Loader.h"],
    }

    def test_theRealTreePasses(self):
        result = run_check(ROOT / "plugin")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_aSoundTreeWithTheEditorFactoryPasses(self):
        result = run_check(self.make_tree(self.SOUND))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_faultsAreFoundAndNamed(self):
        cases = [
            # (what changes in the sound tree, a text the fault line must hold)
            ({"audio/Chain.h": ["models/Loader.h"]}, "circle: audio -> models (plugin/audio/Chain.h:1"),
            ({"audio/Chain.h": ["state/Layout.h"]}, "circle: audio -> state"),
            ({"state/Layout.h": ["PluginProcessor.h"]},
             "plugin/state/Layout.h:1: the state room includes the processor"),
            ({"models/Loader.h": ["audio/Chain.h", "PluginProcessor.h"]},
             "plugin/models/Loader.h:2: the models room includes the processor"),
            ({"PluginProcessor.h": ["PluginEditor.h"]},
             "plugin/PluginProcessor.h:1: the processor includes the editor outside PluginProcessor.cpp"),
            ({"editor/Knob.h": ["PluginProcessor.h"], "audio/Chain.h": ["editor/Knob.h"]}, "circle:"),
            ({"audio/Chain.h": ["audio/Gone.h"]},
             "plugin/audio/Chain.h:1: includes plugin/audio/Gone.h, which is not there"),
        ]
        for change, expected in cases:
            with self.subTest(change=change):
                result = run_check(self.make_tree({**self.SOUND, **change}))
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    unittest.main()
