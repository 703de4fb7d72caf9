#!/usr/bin/env python3
"""Every key of the key table is in all three translation files, in some context, each occurrence with exactly the
table's text for that language and none left unfinished."""
import csv
import os
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "tests", "fixtures", "orvelpro", "translation-keys.tsv")
FILES = {"zh_CN": 1, "en": 2, "zh_TW": 3}


def main():
    with open(TABLE, encoding="utf-8") as f:
        rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))[1:]
    faults = []
    for lang, column in FILES.items():
        path = os.path.join(ROOT, "resources", "translations", f"language_{lang}.ts")
        tree = ET.parse(path)
        found = {}
        for message in tree.getroot().iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            if translation is not None and translation.get("type") in ("unfinished", "obsolete", "vanished"):
                faults.append(f"{lang}: {source} is {translation.get('type')}")
            found.setdefault(source, []).append(translation.text if translation is not None else None)
        for row in rows:
            key, text = row[0], row[column]
            if key not in found:
                faults.append(f"{lang}: {key} is missing")
                continue
            for got in found[key]:
                if got != text:
                    faults.append(f"{lang}: {key} is {got!r}, the table says {text!r}")
    for fault in faults:
        print(fault)
    print(f"{len(rows)} keys checked in {len(FILES)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
