#!/usr/bin/env python3
"""docs/check_loader_program.py: the BASIC program that loads the loader and a
block through it stands in the README, the manual page and the page alike.

The README's copy is the one Fuse runs (signal_tests/fuse_test.py); the
manual page (morvane.1) and the page (web/index.html) must hold the same
lines, taken out of their markup. Exit status 0 when they do.
"""
import html
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read(name):
    with open(os.path.join(ROOT, name)) as f:
        return f.read()


def readme_program():
    blocks = read("README.md").split("```")[1::2]
    found = [[line.strip() for line in b.splitlines() if line.strip()] for b in blocks]
    return [p for p in found if p and p[0].startswith("10 CLEAR")]


def manual_program():
    """The lines between .nf and .fi that start with line 10, roff escapes out."""
    found = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", read("morvane.1"), re.S | re.M):
        lines = [line.replace("\\-", "-") for line in block.splitlines()]
        if lines and lines[0].startswith("10 CLEAR"):
            found.append(lines)
    return found


def page_program():
    found = re.findall(r'<pre id="loader-program">(.*?)</pre>', read("web/index.html"), re.S)
    return [html.unescape(block).splitlines() for block in found]


def main():
    copies = {"README.md": readme_program(), "morvane.1": manual_program(),
              "web/index.html": page_program()}
    problems = [f"{name}: {len(found)} copies of the program, not one"
                for name, found in copies.items() if len(found) != 1]
    if not problems:
        readme = copies["README.md"][0]
        problems = [f"{name}: its program differs from the README's"
                    for name, found in copies.items() if found[0] != readme]
        print(f"{len(readme)} lines, the same in {', '.join(copies)}")
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
