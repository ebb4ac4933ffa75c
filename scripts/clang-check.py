#!/usr/bin/env python3
"""Compiles every source of a build tree with Clang, syntax only, so that code Clang refuses is
found by ./test.sh even though the tests are built with GCC.

Usage: scripts/clang-check.py <build dir>

The commands come from the tree's compile_commands.json. Through ccache (when installed) a source
that did not change is not parsed again; a clone in another folder shares the cache. Clang's own
warnings are not reported here: only what it refuses to compile fails the check. The precompiled
header of the GCC build is left out, so each source also has to include what it uses.
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys


def clang_command(entry, cxx, cc):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    source = entry["file"]
    compiler = cc if source.endswith(".c") else cxx
    out = [compiler]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg == "-include" :
            skip = True  # the next argument is the precompiled header's text, left out on purpose
            continue
        if arg in ("-c", "-MD", "-MMD", "-Werror", "-Winvalid-pch") or arg.startswith("-fuse-ld="):
            continue
        out.append(arg)
    # Only errors count; a source file stays the last argument.
    out[-1:-1] = ["-fsyntax-only", "-w"]
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-6], file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    cxx, cc = shutil.which("clang++"), shutil.which("clang")
    if not cxx or not cc:
        print("clang check: clang is not installed", file=sys.stderr)
        return 1
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    launcher = []
    env = dict(os.environ)
    if shutil.which("ccache"):
        launcher = ["ccache"]
        env.update(CCACHE_BASEDIR=source_dir, CCACHE_NOHASHDIR="1")

    def run(entry):
        command = launcher + clang_command(entry, cxx, cc)
        done = subprocess.run(command, cwd=entry["directory"], env=env, capture_output=True, text=True)
        return entry["file"], done.returncode, done.stderr

    failures = []
    jobs = len(os.sched_getaffinity(0)) or 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, stderr in pool.map(run, entries):
            if code != 0:
                failures.append((source, stderr))
    for source, stderr in failures[:10]:
        print(f"clang check: {os.path.relpath(source, source_dir)} does not compile with Clang:")
        print("\n".join(stderr.splitlines()[:30]))
    if failures:
        print(f"clang check: {len(failures)} of {len(entries)} sources do not compile with Clang")
        return 1
    print(f"clang check: all {len(entries)} sources compile with Clang")
    return 0


if __name__ == "__main__":
    sys.exit(main())
