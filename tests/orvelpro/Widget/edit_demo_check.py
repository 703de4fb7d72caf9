#!/usr/bin/env python3
"""Drives edit_demo under X as a person would (xdotool) and judges its JSON lines; a root-window shot after each
step goes to the screenshot folder.

usage: edit_demo_check.py EDIT_DEMO
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time


def main():
    demo = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, text=True)
    lines = []
    incoming = queue.Queue()
    threading.Thread(target=lambda: [incoming.put(l) for l in demo.stdout] and incoming.put(""), daemon=True).start()
    shots = os.environ.get("ORV_SCREENSHOT_DIR")
    step = [0]

    def read_until(key, value=None, timeout=10):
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
            if key in record and (value is None or record[key] == value):
                return record[key]
        raise SystemExit(f"no {key!r} line{'' if value is None else ' with ' + repr(value)}; got {lines}")

    def shot(name):
        step[0] += 1
        if shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(shots, f"{step[0]:02d}-{name}@1x.png")],
                           check=True)

    def xdo(*args):
        subprocess.run(["xdotool", *map(str, args)], check=True)
        time.sleep(0.5)

    faults = []
    try:
        ready = read_until("ready")
        xdo("mousemove", *ready["account"], "click", "1")
        xdo("type", "--delay", "30", "13800000000")
        read_until("getAccount", "44-13800000000")
        if lines[-1].get("areaCode") != "+44":
            faults.append(f"typed number shows {lines[-1]}")
        button = lines[-1]["at"]
        shot("account-typed")

        xdo("mousemove", *button, "click", "1")
        read_until("areaPopup")
        xdo("type", "--delay", "60", "886")
        read_until("areaRow", "Taiwan+886")
        row = lines[-1]["at"]
        shot("area-search")
        xdo("mousemove", *row, "click", "1")
        read_until("areaCode", "+886")
        if lines[-1].get("getAccount") != "886-13800000000":
            faults.append(f"account {lines[-1]}")
        shot("area-chosen")

        xdo("mousemove", *ready["search"], "click", "1")
        xdo("type", "cam")
        xdo("key", "Return")
        if read_until("sendAccept") != "cam":
            faults.append("sendAccept text")
        shot("search-accepted")

        xdo("mousemove", *ready["date"], "click", "1")
        day20 = read_until("datePopup")["day20"]
        shot("date-popup")
        xdo("mousemove", *day20, "click", "1")
        read_until("sendSelectDate")
        read_until("datePopup", "hidden")
        shot("date-chosen")

        xdo("mousemove", *ready["time"], "click", "1")
        read_until("timePopup", "shown")
        shot("time-popup")
        xdo("key", "Escape")
        read_until("timePopup", "hidden")
        shot("time-closed")

        xdo("mousemove", *ready["sliderLeft"])
        xdo("mousemove", *ready["sliderMiddle"])
        read_until("hoverLabel", "00:00:00")
        xdo("click", "1")
        read_until("sendValueAction")
        shot("slider-pressed")
    finally:
        demo.terminate()
        demo.wait(5)

    signals = [l for l in lines if set(l) & {"sendAccept", "sendCurrentDateChange", "sendSelectDate",
                                             "sendValueChange", "sendValueAction"}]
    want = [{"sendAccept": "cam"}, {"sendCurrentDateChange": "2024-03-20"}, {"sendSelectDate": "2024-03-20"},
            {"sendValueChange": 15}, {"sendValueAction": 15}]
    if signals != want:
        faults.append(f"signals {signals}, want {want}")
    times = [l["sendCurTimeChange"] for l in lines if "sendCurTimeChange" in l]
    if times != ["08:45:00"]:
        faults.append(f"time signals {times}")
    for f in faults:
        print(f)
    print("edit demo:", "ok" if not faults else f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
