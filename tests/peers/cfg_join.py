#!/usr/bin/env python3
"""Reference join of a product configuration with its configuration-item template.

Reads a platform answer body (a JSON file with the texts "CfgJson" and "CfgTemplate") and prints, as JSON lines,
first {"provider", "providerName"} and then one {"key", "keyName", "value", "valueName"} per template item, in
template order. Prints nothing and exits 1 when the join fails (a text that is no JSON, a provider mismatch, an
"itemList" that is not an array); the provider line is still printed for a mismatch.
"""
import json
import sys


def as_text(value):
    # Every member is read as text: strings unchanged, integers in decimal, booleans as true/false, absent or null
    # as the empty text.
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, str):
        return value
    raise ValueError("not a scalar")


def main():
    body = json.load(open(sys.argv[1], encoding="utf-8"))
    try:
        template = json.loads(body["CfgTemplate"])
        config = json.loads(body["CfgJson"])
    except (ValueError, KeyError, TypeError):
        return 1
    if not isinstance(template, dict) or not isinstance(config, dict):
        return 1
    provider = as_text(config.get("provider"))
    provider_line = {"provider": provider, "providerName": ""}
    if as_text(template.get("provider")) != provider:
        print(json.dumps(provider_line, ensure_ascii=False))
        return 1
    provider_line["providerName"] = as_text(template.get("providerName"))
    print(json.dumps(provider_line, ensure_ascii=False))
    items = template.get("itemList")
    if not isinstance(items, list):
        return 1
    for item in items:
        key = as_text(item.get("key"))
        value = as_text(config.get(key))
        value_name = ""
        if as_text(item.get("valueType")) == "0":
            for entry in item.get("valueArray") or []:
                if as_text(entry.get("value")) == value:
                    value_name = as_text(entry.get("valueName"))
                    break
        print(json.dumps({"key": key, "keyName": as_text(item.get("keyName")), "value": value,
                          "valueName": value_name}, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
