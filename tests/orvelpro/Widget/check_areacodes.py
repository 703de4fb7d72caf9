#!/usr/bin/python3
"""Judges the compiled-in area-code lists against python3-phonenumbers' table of calling codes: the line format,
the three leading regions, every code a geographic one and every geographic code present, a few known facts, and
no name twice."""
import os
import re
import sys

import phonenumbers

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
LINE = re.compile(r"^[^+]+\+[1-9][0-9]{0,2}$")
FACTS = ["United Kingdom+44", "United States+1", "Canada+1", "Russia+7", "Kazakhstan+7", "Japan+81", "Egypt+20",
         "Macao+853"]


def main():
    table = phonenumbers.COUNTRY_CODE_TO_REGION_CODE
    geographic = {code for code, regions in table.items() if tuple(regions) != ("001",)}
    faults = []
    for name in ("areacode_en.txt", "areacode_cn.txt"):
        raw = open(os.path.join(ROOT, "resources", "File", name), "rb").read()
        if raw.startswith(b"\xef\xbb\xbf"):
            faults.append(f"{name}: byte-order mark")
        if not raw.endswith(b"\r\n"):
            faults.append(f"{name}: the last line has no CR LF")
        lines = raw.decode("utf-8").split("\r\n")[:-1]
        if any("\n" in l or "\r" in l for l in lines):
            faults.append(f"{name}: a line end other than CR LF")
        codes, names = set(), set()
        for number, line in enumerate(lines, 1):
            if not LINE.match(line):
                faults.append(f"{name}:{number}: {line!r} is not Name+code")
                continue
            label, code = line.rsplit("+", 1)
            if int(code) not in geographic:
                faults.append(f"{name}:{number}: +{code} is no geographic calling code")
            if label in names:
                faults.append(f"{name}:{number}: {label} twice")
            names.add(label)
            codes.add(int(code))
        if [l.rsplit("+", 1)[1] for l in lines[:3]] != ["86", "852", "886"]:
            faults.append(f"{name}: the first three codes are {lines[:3]}")
        for code in sorted(geographic - codes):
            faults.append(f"{name}: +{code} ({'/'.join(table[code])}) is missing")
        if name == "areacode_en.txt":
            if lines[:3] != ["China+86", "Hongkong+852", "Taiwan+886"]:
                faults.append(f"{name}: begins {lines[:3]}")
            for fact in FACTS:
                if fact not in lines:
                    faults.append(f"{name}: {fact} is missing")
        print(f"{name}: {len(lines)} lines, {len(codes)} codes")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
