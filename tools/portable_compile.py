"""Checks each file of a compile database, side by side, for tools/check-portable.sh.

    portable_compile.py COMPILE_COMMANDS.json LOG

Each file is compiled as its command says, but for syntax and meaning only
(no code is made), its messages written to LOG after a line "FAILED: FILE"
where it failed; and it is preprocessed, and every line of our own code that
is compiled (the preprocessor's line markers tell it from the system's) that
names /proc/self/fd is printed as "FILE:LINE: names /proc/self/fd". The
status is 1 when a file failed or named it.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys


def check(entry, source_dir):
    args = shlex.split(entry["command"])
    out = args.index("-o")
    del args[out:out + 2]
    compile_only = args.index("-c")
    run = lambda flag: subprocess.run(args[:compile_only] + [flag] + args[compile_only + 1:],
                                      cwd=entry["directory"], capture_output=True, text=True,
                                      errors="replace")
    compiled = run("-fsyntax-only")
    found, file, line = [], "", 0
    for text in run("-E").stdout.splitlines():
        marker = re.match(r'# (\d+) "(.*)"', text)
        if marker:
            line, file = int(marker.group(1)), marker.group(2)
            continue
        if file.startswith(source_dir) and '"/proc/self/fd' in text:
            found.append("%s:%d: names /proc/self/fd" % (file[len(source_dir):], line))
        line += 1
    return entry["file"], compiled, found


def main():
    database, log = sys.argv[1], sys.argv[2]
    source_dir = os.getcwd() + "/"
    failed = False
    with open(log, "w") as messages, concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for file, compiled, found in pool.map(lambda e: check(e, source_dir), json.load(open(database))):
            if compiled.returncode != 0:
                messages.write("FAILED: %s\n" % file)
            messages.write(compiled.stderr)
            for f in found:
                print(f)
            failed = failed or compiled.returncode != 0 or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
