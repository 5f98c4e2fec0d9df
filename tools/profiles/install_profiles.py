"""Installs trained model files into resources/ and refreshes the engine fixture.

    python3 install_profiles.py <folder with the twenty .nam files>
"""

import os
import shutil
import sys

import circuits
import make_engine_fixture
from shared import model

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def main():
    if len(sys.argv) != 2:
        print("usage: install_profiles.py <folder>", file=sys.stderr)
        sys.exit(2)
    src = sys.argv[1]
    for name in circuits.NAMES:
        path = os.path.join(src, f"{name}.nam")
        doc = model.read_model_file(path)  # refuses anything but the built-in shape
        if len(doc["weights"]) != model.NUM_WEIGHTS:
            print(f"{path}: {len(doc['weights'])} weights, expected {model.NUM_WEIGHTS}", file=sys.stderr)
            sys.exit(1)
        shutil.copyfile(path, os.path.join(ROOT, "resources", f"{name}.nam"))
    make_engine_fixture.main()


if __name__ == "__main__":
    main()
