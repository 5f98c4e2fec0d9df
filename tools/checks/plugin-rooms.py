#!/usr/bin/python3
"""Checks the include arrows between the plug-in's rooms.

A room is a folder of plugin/ (audio, models, state, editor, framework); the processor's files,
directly in plugin/, are a room of their own, and any other file directly in plugin/ counts with the
editor. Arrows go one way, editor -> processor -> the other rooms, so the check fails when

- the rooms' `#include "plugin/..."` lines close a circle, or
- a room other than the editor includes the processor's header.

One arrow is allowed to go back: the processor's .cpp includes the editor's header, because the
framework asks the processor to create its editor (createEditor). It is left out of the circle search.

Usage: plugin-rooms.py [--list] <plugin folder>
Prints one line per fault and exits 1, or exits 0; --list also prints every arrow between rooms with
the includes behind it.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"plugin/([^"]+)"')
PROCESSOR_FILES = {"PluginProcessor.h", "PluginProcessor.cpp"}
PROCESSOR_HEADER = "PluginProcessor.h"
# The createEditor arrow: from this file of the processor to the editor's room.
EDITOR_FACTORY = "PluginProcessor.cpp"


def room_of(relative: Path) -> str:
    if len(relative.parts) > 1:
        return relative.parts[0]
    return "processor" if relative.name in PROCESSOR_FILES else "editor"


def read_arrows(plugin: Path):
    """Returns {(from room, to room): [(file, line number, included path)]} and the faults found."""
    arrows = defaultdict(list)
    faults = []
    sources = sorted(p for p in plugin.rglob("*") if p.suffix in (".h", ".hpp", ".cpp") and p.is_file())
    for source in sources:
        relative = source.relative_to(plugin)
        here = room_of(relative)
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = Path(match.group(1))
            there = room_of(included)
            where = (f"plugin/{relative.as_posix()}", number, f"plugin/{included.as_posix()}")
            if not (plugin / included).is_file():
                faults.append(f"{where[0]}:{number}: includes {where[2]}, which is not there")
                continue
            if there == here:
                continue
            if included.as_posix() == PROCESSOR_HEADER and here != "editor":
                faults.append(f"{where[0]}:{number}: the {here} room includes the processor "
                              "(only the editor may)")
            arrows[(here, there)].append(where)
    return arrows, faults


def find_circle(edges):
    """A list of rooms [a, b, ..., a] closing a circle, or None."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    state = {}
    path = []

    def visit(room):
        state[room] = "open"
        path.append(room)
        for nxt in sorted(graph[room]):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[room] = "done"
        return None

    for room in sorted(graph):
        if room not in state:
            found = visit(room)
            if found:
                return found
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description="Checks the include arrows between the plug-in's rooms.")
    parser.add_argument("plugin", type=Path, help="the plugin/ folder")
    parser.add_argument("--list", action="store_true", help="print every arrow between rooms")
    args = parser.parse_args()
    if not args.plugin.is_dir():
        print(f"{args.plugin}: not a folder", file=sys.stderr)
        return 2

    arrows, faults = read_arrows(args.plugin)
    counted = {}
    for (a, b), includes in arrows.items():
        if (a, b) == ("processor", "editor"):
            others = [i for i in includes if Path(i[0]).name != EDITOR_FACTORY]
            for file, number, included in others:
                faults.append(f"{file}:{number}: the processor includes the editor outside {EDITOR_FACTORY}")
            if not others:
                continue
        counted[(a, b)] = includes

    circle = find_circle(counted)
    if circle:
        steps = []
        for a, b in zip(circle, circle[1:]):
            file, number, included = counted[(a, b)][0]
            steps.append(f"{a} -> {b} ({file}:{number} includes {included})")
        faults.append("the rooms include each other in a circle: " + ", ".join(steps))

    if args.list:
        for (a, b) in sorted(arrows):
            files = sorted({f for f, _, _ in arrows[(a, b)]})
            print(f"{a} -> {b}: {', '.join(files)}")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
