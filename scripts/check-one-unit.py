#!/usr/bin/env python3
"""Checks that all sources of each named target compile together as one unit.

The build compiles sources a few at a time (a unity build), so a name that two files both define at file level
only clashes once they fall into one batch, which adding or renaming any file can bring about. Compiling every
source of a target in one unit, syntax only and with the build's own flags, finds such a clash in the change that
brings it.

Usage: check-one-unit.py BUILD_DIR TARGET...  (a build folder configured as a unity build, with compile commands)
"""

import json
import re
import shlex
import subprocess
import sys
from pathlib import Path
from typing import Optional


def batch_commands(build_dir: Path, target: str) -> list[tuple[Path, list[str], Path]]:
    """Each unity batch of the target in order: its file, its compile command and the folder it runs in."""
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    batch = re.compile(r"/" + re.escape(target) + r"\.dir/Unity/unity_(\d+)_cxx\.cxx$")
    found = []
    for entry in entries:
        match = batch.search(entry["file"])
        if match:
            command = entry.get("arguments") or shlex.split(entry["command"])
            found.append((int(match.group(1)), Path(entry["file"]), command, Path(entry["directory"])))
    found.sort(key=lambda item: item[0])
    return [(file, command, directory) for _, file, command, directory in found]


def syntax_only(command: list[str], source: Path) -> list[str]:
    """The batch's compile command, checking one other source and writing nothing."""
    result = []
    skip = False
    for argument in command:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-c"):
            skip = True
            continue
        result.append(argument)
    return result + ["-fsyntax-only", str(source)]


def start(build_dir: Path, target: str) -> Optional[subprocess.Popen]:
    batches = batch_commands(build_dir, target)
    if not batches:
        print(f"{target}: no unity batches in {build_dir}/compile_commands.json", file=sys.stderr)
        return None
    included = []
    for file, _, _ in batches:
        included += [line for line in file.read_text().splitlines() if line.startswith("#include")]
    one_unit = build_dir / f"{target}-one-unit.cxx"
    one_unit.write_text("/* every source of the target in one unit */\n" + "\n".join(included) + "\n")
    _, command, directory = batches[0]
    print(f"{target}: {len(included)} sources in one unit")
    return subprocess.Popen(syntax_only(command, one_unit), cwd=directory, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = Path(sys.argv[1]).resolve()
    # The targets compile side by side; each one's messages are printed whole once it is done.
    checks = {target: start(build_dir, target) for target in sys.argv[2:]}
    failed = []
    for target, check in checks.items():
        if check is None:
            failed.append(target)
            continue
        output, _ = check.communicate()
        sys.stdout.write(output)
        if check.returncode != 0:
            failed.append(target)
    for target in failed:
        print(f"{target}: its sources do not compile as one unit: rename the file-level names that clash",
              file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
