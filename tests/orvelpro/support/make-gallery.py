#!/usr/bin/env python3
"""Writes build/screenshots/index.html: one section per test folder under build/screenshots/ (for example
Widget/tst_buttons), each state in one row with its scales side by side, each picture captioned with its state.

usage: make-gallery.py [SCREENSHOT_FOLDER]   (default: build/screenshots beside this checkout)
"""
import html
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
NAME = re.compile(r"^(?P<state>.+)@(?P<scale>[0-9.]+)x\.png$")


def sections(folder):
    found = {}
    for dirpath, _, files in os.walk(folder):
        for f in sorted(files):
            m = NAME.match(f)
            if not m:
                continue
            test = os.path.relpath(dirpath, folder)
            found.setdefault(test, {}).setdefault(m["state"], {})[m["scale"]] = os.path.join(test, f)
    return found


def page(found):
    out = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>Control kit</title><style>",
           "body{font-family:sans-serif;background:#F2F2F2;margin:20px}h2{margin-top:32px}",
           "figure{display:inline-block;margin:6px 12px;vertical-align:top}",
           "img{background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}",
           "figcaption{font-size:12px;color:#666}</style></head><body><h1>Control kit</h1>"]
    for test in sorted(found):
        out.append(f"<h2>{html.escape(test)}</h2>")
        for state in sorted(found[test]):
            out.append("<div>")
            for scale in sorted(found[test][state], key=float):
                path = found[test][state][scale]
                caption = html.escape(f"{state} @{scale}x")
                out.append(f"<figure><img src='{html.escape(path)}' alt='{caption}'>"
                           f"<figcaption>{caption}</figcaption></figure>")
            out.append("</div>")
    out.append("</body></html>")
    return "\n".join(out)


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join(ROOT, "build", "screenshots")
    found = sections(folder)
    path = os.path.join(folder, "index.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(page(found))
    print(f"wrote {path}: {sum(len(s) for s in found.values())} states in {len(found)} sections")


if __name__ == "__main__":
    main(sys.argv)
