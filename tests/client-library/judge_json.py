#!/usr/bin/python3
"""Judges device-feature JSON documents by python3's own json module.

  judge_json.py FILE|DIR ...              judge each document (a folder: every *.json in it)
  judge_json.py --probe PROBE --table T --out DIR
                                          run `PROBE json <document> <args>` for every row of the table, write the
                                          output and the expected text under DIR, compare them with cmp, then judge

A document passes when it ends with exactly one line feed, python's canonical dump of it gives back the same bytes
(compact, keys sorted, non-ASCII escaped; the indented form for a document that starts with "{" and a line feed), and
every scalar in it is a string, except the null that stands for an empty map or camera list and anything under
"OutPut", which is passed through as it came.
"""
import json
import os
import subprocess
import sys


def scalars_are_strings(value, path):
    if isinstance(value, dict):
        for key, member in value.items():
            if key == "OutPut":
                continue
            if key == "CamList" and member is None:
                continue
            problem = scalars_are_strings(member, path + "." + key)
            if problem:
                return problem
        return None
    if isinstance(value, list):
        for i, element in enumerate(value):
            problem = scalars_are_strings(element, "%s[%d]" % (path, i))
            if problem:
                return problem
        return None
    if isinstance(value, str):
        return None
    return "%s is %r, not a string" % (path, value)


def judge_text(text):
    """None when the text passes, else what is wrong."""
    if not text.endswith("\n") or text.endswith("\n\n"):
        return "does not end with exactly one line feed"
    try:
        doc = json.loads(text)
    except ValueError as e:
        return "not JSON: %s" % e
    if text.startswith("{\n"):
        canonical = json.dumps(doc, indent="\t", separators=(",", " : "), sort_keys=True) + "\n"
    else:
        canonical = json.dumps(doc, separators=(",", ":"), sort_keys=True) + "\n"
    if canonical != text:
        return "not canonical:\n  got      %r\n  python's %r" % (text, canonical)
    if doc is None:
        return None  # an empty map
    return scalars_are_strings(doc, "$")


def judge_files(paths):
    failures = 0
    count = 0
    for path in paths:
        files = [os.path.join(path, f) for f in sorted(os.listdir(path)) if f.endswith(".json")] \
            if os.path.isdir(path) else [path]
        for name in files:
            count += 1
            with open(name, "rb") as f:
                raw = f.read()
            try:
                text = raw.decode("ascii")
            except UnicodeDecodeError:
                print("%s: holds bytes outside ASCII" % name)
                failures += 1
                continue
            problem = judge_text(text)
            if problem:
                print("%s: %s" % (name, problem))
                failures += 1
    if count == 0:
        print("no documents to judge")
        return 0
    print("%d documents judged, %d failed" % (count, failures))
    return 1 if failures else 0


def run_probe(probe, table, out):
    os.makedirs(out, exist_ok=True)
    with open(table, encoding="utf-8") as f:
        rows = json.load(f)
    failures = 0
    for row in rows:
        got_path = os.path.join(out, row["name"] + ".json")
        want_path = os.path.join(out, row["name"] + ".expected")
        with open(got_path, "wb") as got:
            rc = subprocess.run([probe, "json", row["document"]] + row["args"], stdout=got).returncode
        with open(want_path, "wb") as want:
            want.write(row["text"].encode("ascii"))
        if rc != 0:
            print("%s: the probe exited with %d" % (row["name"], rc))
            failures += 1
            continue
        if subprocess.run(["cmp", want_path, got_path]).returncode != 0:
            failures += 1
            continue
        last = subprocess.run(["tail", "-c1", got_path], stdout=subprocess.PIPE).stdout
        if last != b"\n":
            print("%s: last byte %r" % (row["name"], last))
            failures += 1
    if failures:
        print("%d of %d probe documents differ" % (failures, len(rows)))
        return 1
    return judge_files([out])


def main(argv):
    if len(argv) >= 1 and argv[0] == "--probe":
        if len(argv) != 6 or argv[2] != "--table" or argv[4] != "--out":
            print(__doc__)
            return 2
        return run_probe(argv[1], argv[3], argv[5])
    if not argv:
        print(__doc__)
        return 2
    return judge_files(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
