#!/usr/bin/env python3
"""The rooms' include graph: each room (a folder of common/, or a tool's
folder) includes only rooms below it, so there is no cycle, and two rooms of
the same height know nothing of each other (the terminal and the console
back ends: the choice between them is made above both).

Usage: include_graph.py SOURCE_DIR. Prints each include that breaks the
order and fails; a room without a height fails too, to be given one here.
"""
import os
import re
import sys

# The height of each room: an include goes only to a lower one.
HEIGHTS = {
    "common": 0,  # the core, which touches no system
    "common/system": 0,
    "common/signals": 1,
    "common/files": 2,
    "common/input": 2,
    "common/display": 3,
    "common/display/console": 4,
    "common/display/terminal": 4,
    "common/real_machine": 5,
    "converter": 5,
    "viewer": 6,
    "maker": 6,
}
TOP = ["common", "converter", "maker", "viewer"]
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def room_of(rel):
    parts = rel.split("/")[:-1]
    if parts[0] != "common":
        return parts[0]
    return "/".join(parts)


def main(source):
    faults = []
    for top in TOP:
        for folder, _, files in os.walk(os.path.join(source, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, source)
                room = room_of(rel)
                if room not in HEIGHTS:
                    faults.append(f"{rel}: the room {room} has no height in {sys.argv[0]}")
                    continue
                with open(path, errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        # Includes name the room from common/, or a file
                        # beside the one that includes it.
                        for base in (os.path.join(source, "common"), folder):
                            target = os.path.normpath(os.path.join(base, m.group(1)))
                            if os.path.isfile(target):
                                break
                        else:
                            continue  # generated, or of another project
                        other = room_of(os.path.relpath(target, source))
                        if other == room:
                            continue
                        if other not in HEIGHTS:
                            faults.append(f"{rel}:{number}: the room {other} has no height")
                        elif HEIGHTS[other] >= HEIGHTS[room]:
                            faults.append(f"{rel}:{number}: {room} includes {m.group(1)} of "
                                          f"{other}, which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
