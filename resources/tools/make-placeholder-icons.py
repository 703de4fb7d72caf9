#!/usr/bin/env python3
"""Draws placeholder SVG icons for names the windows ask for before their real drawing exists.

usage: make-placeholder-icons.py STATE NAME [NAME...]   (STATE: Normal, Hover, Checked or Disabled)

Each placeholder is a rounded square in the state's colour with the name's initials, written to
resources/Icon/<STATE>/<NAME>.svg unless a drawing of that name is already there. Add the new files to
resources/orvelpro.qrc. Replace them with real drawings of our own as the windows land.
"""
import os
import sys
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLOURS = {"Normal": "#666666", "Hover": "#5A80E5", "Checked": "#3A60C5", "Disabled": "#BBBBBB"}

TEMPLATE = """<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <!-- placeholder for "{name}" -->
  <rect x="2" y="2" width="28" height="28" rx="7" fill="none" stroke="{colour}" stroke-width="2"/>
  <text x="16" y="20.5" font-family="sans-serif" font-size="11" font-weight="bold" text-anchor="middle"
        fill="{colour}">{initials}</text>
</svg>
"""


def initials(name):
    parts = [p for p in name.split("_") if p]
    return "".join(p[0] for p in parts[:3]).upper() or "?"


def main(argv):
    if len(argv) < 3 or argv[1] not in COLOURS:
        sys.exit(__doc__)
    state = argv[1]
    folder = os.path.join(ROOT, "Icon", state)
    os.makedirs(folder, exist_ok=True)
    for name in argv[2:]:
        path = os.path.join(folder, name + ".svg")
        if os.path.exists(path):
            print(f"kept {path}")
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(TEMPLATE.format(name=escape(name), colour=COLOURS[state], initials=escape(initials(name))))
        print(f"wrote {path}")


if __name__ == "__main__":
    main(sys.argv)
