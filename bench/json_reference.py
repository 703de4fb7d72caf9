#!/usr/bin/python3
"""python3's json on the feature documents that bench_feature_json writes (BENCH_FEATURE_DUMP=DIR):
json.loads and json.dumps(sort_keys=True, separators=(",", ":")) of each, timed with timeit, in microseconds per
document.

    BENCH_FEATURE_DUMP=/tmp/f build/bench/bench_feature_json && python3 bench/json_reference.py /tmp/f
"""
import json
import os
import sys
import timeit


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(folder, name), encoding="ascii") as f:
            text = f.read()
        doc = json.loads(text)
        for what, fn in (("loads", lambda: json.loads(text)),
                         ("dumps", lambda: json.dumps(doc, sort_keys=True, separators=(",", ":")))):
            runs, total = timeit.Timer(fn).autorange()
            best = min(timeit.repeat(fn, number=runs, repeat=5)) / runs
            print("%-8s %-6s %8.2f us" % (name[:-5], what, best * 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
