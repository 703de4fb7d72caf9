#!/usr/bin/env python3
"""Drives kit_demo under X as a person would (xdotool) and judges its JSON lines and a root-window screenshot.

usage: kit_demo_check.py KIT_DEMO
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().splitlines()[-1].split()[2][:7].upper()


def main():
    demo = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    lines = []
    incoming = queue.Queue()
    threading.Thread(target=lambda: [incoming.put(l) for l in demo.stdout] and incoming.put(""), daemon=True).start()

    def read_until(key, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = incoming.get(timeout=max(0.01, end - time.time()))
            except queue.Empty:
                break
            if not line:
                break
            print(line.strip(), flush=True)
            record = json.loads(line)
            lines.append(record)
            if key in record:
                return record[key]
        raise SystemExit(f"no {key!r} line; got {lines}")

    def xdo(*args):
        subprocess.run(["xdotool", *map(str, args)], check=True)
        time.sleep(0.8)

    try:
        ready = read_until("ready")
        xdo("mousemove", *ready["tab2"], "click", "1")
        xdo("mousemove", *ready["menuButton"], "click", "1")
        item = read_until("menu")
        xdo("mousemove", *item, "click", "1")
        text = read_until("buttonText")
        ready = read_until("geometry")
        xdo("mousemove", *ready["row3"], "click", "--repeat", "2", "--delay", "80", "1")
        read_until("onDoubleClicked")
        with tempfile.TemporaryDirectory() as tmp:
            colours = []
            for i in range(4):
                png = os.path.join(tmp, f"shot{i}.png")
                subprocess.run(["import", "-window", "root", png], check=True)
                colours.append(pixel(png, *ready["light"]))
                if i == 0:
                    underline = pixel(png, *ready["tab2Underline"])
                    shots = os.environ.get("ORV_SCREENSHOT_DIR")
                    if shots:
                        os.makedirs(shots, exist_ok=True)
                        subprocess.run(["cp", png, os.path.join(shots, "kit-demo@1x.png")], check=True)
                time.sleep(0.25)
    finally:
        demo.terminate()
        demo.wait(5)

    signals = [l for l in lines if set(l) & {"sendTabClicked", "sendCheckedActionChange", "onDoubleClicked"}]
    want = [{"sendTabClicked": 0}, {"sendTabClicked": 1}, {"sendCheckedActionChange": 8}, {"onDoubleClicked": "row-3"}]
    faults = []
    if signals != want:
        faults.append(f"signals {signals}, want {want}")
    if text != "2x Speed":
        faults.append(f"button text {text!r}")
    if underline != "#5A80E5":
        faults.append(f"underline {underline}")
    if "#00FF29" not in colours or "#202020" not in colours:
        faults.append(f"light colours {colours}")
    for f in faults:
        print(f)
    print("kit demo:", "ok" if not faults else f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
