#!/usr/bin/env python3
"""Every source file compiles on its own.

The lean build compiles several .cpp files as one (a unity batch), so a file
that uses a header only an earlier file of its batch includes still builds
there and fails in the usual build (QV_LEAN=0). This checks each file of every
unity batch alone, with its batch's own flags and precompiled header, syntax
only. Usage: own_files.py BUILD_DIR [JOBS]
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def checks(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    for e in entries:
        unity = e["file"]
        if "/Unity/unity_" not in unity:
            continue
        with open(unity) as f:
            sources = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
        # One file alone in its batch is already compiled on its own.
        if len(sources) < 2:
            continue
        args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        out = args.index("-o")
        del args[out:out + 2]
        for source in sources[1:]:  # the first file of a batch sees nothing of the others
            yield e["directory"], [source if a == unity else a for a in args] + ["-fsyntax-only"], source


def main():
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else len(os.sched_getaffinity(0))
    todo = list(checks(build))

    def run(job):
        directory, args, source = job
        r = subprocess.run(args, cwd=directory, capture_output=True, text=True)
        return source, r.returncode, r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, err in pool.map(run, todo):
            if code:
                failed += 1
                sys.stderr.write(f"[own-files] {source} does not compile on its own:\n{err}\n")
    print(f"[own-files] {len(todo) - failed} of {len(todo)} files compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
