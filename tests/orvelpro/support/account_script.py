#!/usr/bin/env python3
"""Turns a compact account (tests/fixtures/orvelpro/*.json) into the fake cloud's scripted answers, so the program
can sign in to it and load the account: the password sign-in (4114), the group ids (3718), each group's name, owner,
members and devices (371A, chosen by the request's GID), each device's Device and Camera items (3772, chosen by its DID), the
member cards of the owners and cards (3732, chosen by "Userid": the nickname as "Name"), the licence look-up (3768,
chosen by "CTEI"), the user ids of other accounts (4126, chosen by "Account"), members added to groups
(3720, collected by the group), the owner's card download and upload (3322, 3320), each device's event days and events (3514 and 3516, chosen by its DID) and sign-out (4118). Every entry answers every request from now on, so the program may sign in again.

    account_script.py ACCOUNT.json                 prints the entries, one JSON object a line
    account_script.py ACCOUNT.json --control PORT  sends them to the fake cloud's control port on 127.0.0.1
    account_script.py ACCOUNT.json --recorder DID --fixture OUT
                                                   writes the fake recorder's channels of recorder DID to OUT
    account_script.py ACCOUNT.json --items DID --fixture OUT
                                                   writes device DID's own configuration items (the Device and
                                                   Camera items the cloud lists) to OUT, for fake_device.py --items

A recorder's channels ("channels": [1, 2, ...]) are bound to sub-devices DIDS1, DIDS2 ... in its Channel item; the
recorder itself (tests/peers/fake_recorder.py with the fixture above) answers for them over the device link.
The token is made afresh for each run unless --token gives it (a fake device checks the one it is sent); the
account's password is not sent anywhere (the fake cloud takes any).
"""

import argparse
import json
import secrets
import socket
import sys


def _text(value):
    return value if isinstance(value, str) else json.dumps(value) if isinstance(value, (dict, list)) else str(value)


def device_entry(did, n, device=None):
    """A group's entry for one device; "presence" of the account's device gives its Presence (1 on-line, 2 off-line)."""
    return {"DID": did, "CTEI": "CT" + did, "jt": "2026-01-%02d" % (n % 28 + 1), "OffLineTime": "0",
            "Presence": int((device or {}).get("presence", 1))}


def group_body(group, account):
    owner = group.get("owner", account["user"]["id"])
    body = {"GIDInfo": {"Name": group.get("name", group["id"]), "Owner": owner},
            "Devices": [device_entry(did, n, account.get("devices", {}).get(did))
                         for n, did in enumerate(group.get("devices", []))]}
    members = [m for m in group.get("members", []) if m != owner]
    if members:
        body["Users"] = [{"UID": m, "RoleID": "3"} for m in members]
    return body


def sub_device_id(did, channel):
    return "%sS%d" % (did, channel)


def device_item(did, device):
    """The Device item (its fields as texts), the Camera item (camera 0 with the account's camera fields) and, for a
    recorder, the Channel item binding each of its channels to a sub-device."""
    item = {"Sign": "1"}
    item.update({key: _text(value) for key, value in device.get("Device", {}).items()})
    camera = {"CamId": 0}
    camera.update(device.get("Camera", {}))
    # "cameras": N lists cameras 1 to N-1 beside camera 0, with its fields.
    cameras = [camera] + [dict(camera, CamId=n) for n in range(1, int(device.get("cameras", 1)))]
    out = {"DID": did, "Device": item, "Camera": {"Sign": "1", "CamList": cameras}}
    channels = device.get("channels", [])
    if channels:
        out["Channel"] = {"Sign": "1", "MaxChans": str(max(channels)),
                          "Channs": [{"ChanID": str(n), "DevID": sub_device_id(did, n)} for n in channels]}
    # "items": further items of the device as they stand (a PresetSetting, say).
    out.update(device.get("items", {}))
    return out


def recorder_channels(did, device):
    """The fake recorder's fixture (tests/peers/fake_recorder.py) for a recorder of the account: the recorder itself
    as channel 0 and one camera on each of its channels, with the members a channel needs to be complete."""
    def members(channel, name):
        ability = {"Sign": "1", "Abilities": [{"AIIoTType": "1012", "AIIoTID": "0", "PropType": "1012",
                                               "PropID": "0", "Desc": {"IRRedAbility": "1"}}]}
        prop = {"Sign": "1", "Props": [{"OpenFlag": "1", "AIIoTType": "1012", "AIIoTID": "0", "PropType": "1012",
                                        "PropID": "0", "Prop": {"CamStatus": "1"}}]}
        out = {"DeviceAbility": ability, "DeviceProp": prop, "Linkage": {"Sign": "1", "Policys": []},
               "TimePolicy": {"Sign": "1", "Policys": []}}
        if channel:
            out["Device"] = {"ChannelNum": str(channel), "DID": sub_device_id(did, channel), "DevName": name,
                             "State": "1", "OfflineTime": "0"}
        return out
    channels = {"0": members(0, "")}
    for n in device.get("channels", []):
        channels[str(n)] = members(n, "%s %d" % (device.get("Device", {}).get("DevName", did), n))
    return {"channels": channels}


def store_event(event):
    """One event as the cloud's event store lists it (its type code's kind is the code over 100)."""
    out = {"AIIoTType": int(event["type"]) // 100, "AIIoTID": 0, "EventID": int(event["type"]),
           "Time": event["time"], "Eid": event["eid"]}
    faces = event.get("faces", [])
    if faces:
        out["Ext"] = {"Faces": [{"FaceFileID": f.get("fileId", ""), "AILabelName": f.get("labelName", "")}
                                for f in faces]}
    return out


def event_bodies(account):
    """The days with events (3514) and the events (3516) of each device, chosen by the request's DID."""
    days, lists = {}, {}
    for did, events in account.get("events", {}).items():
        days[did] = {"Dates": sorted({e["time"][:10] for e in events}, reverse=True)}
        lists[did] = {"RetryFlag": 0, "Events": [store_event(e) for e in events]}
    return ({"by": "DID", "cases": days, "default": {"Dates": []}},
            {"by": "DID", "cases": lists, "default": {"RetryFlag": 0, "Events": []}})


def entries(account, token=None):
    """The script entries of an account, in the order they are set."""
    user = account["user"]
    token = token or "tok-" + secrets.token_hex(16)
    groups = account.get("groups", [])
    devices = account.get("devices", {})
    days, lists = event_bodies(account)
    return [
        {"method": "4114", "code": 0, "count": 0,
         "body": {"UID": user["id"], "UserToken": token, "UserInf": "{}", "FirstLoginFlag": "0",
                  "SuggestbindInf": ""}},
        {"method": "3718", "code": 0, "count": 0, "body": {"GIDs": [g["id"] for g in groups]}},
        {"method": "371A", "code": 0, "count": 0,
         "body": {"by": "GID", "cases": {g["id"]: group_body(g, account) for g in groups}}},
        {"method": "3772", "code": 0, "count": 0,
         "body": {"by": "DID", "cases": {did: device_item(did, d) for did, d in devices.items()},
                  "default": {"Device": {"Sign": "1"}}}},
        {"method": "3732", "code": 0, "count": 0,
         "body": {"by": "Userid", "cases": {c["id"]: {"Name": c.get("nickname", "")}
                                            for c in account.get("owners", []) + account.get("cards", [])},
                  "default": {"Name": ""}}},
        # A licence names its device and the account that holds it ("" for none); an unknown one names nothing.
        {"method": "3768", "code": 0, "count": 0,
         "body": {"by": "CTEI", "cases": {lic: {"DID": l.get("device", ""), "Owner": l.get("owner", ""),
                                                "Presence": 1}
                                          for lic, l in account.get("licences", {}).items()},
                  "default": {"DID": "", "Owner": ""}}},
        # Accounts other users look up (4126, chosen by "Account"): their user ids; an unknown one names none.
        {"method": "4126", "code": 0, "count": 0,
         "body": {"by": "Account", "cases": {name: {"UID": uid} for name, uid in account.get("accounts", {}).items()},
                  "default": {}}},
        # A member added to a group (3720) is kept in that group's record ({"collected": "3720"}).
        {"method": "3720", "collect": {"by": "GID", "field": "UID"}},
        {"method": "3720", "code": 0, "count": 0},
        # The owner's card downloaded (3322) and uploaded (3320).
        {"method": "3322", "code": 0, "count": 0,
         "body": {"Name": user.get("nickname", ""), "Icon": "",
                  "Account": [{"AccountType": 1, "Account": user["account"]}]}},
        {"method": "3320", "code": 0, "count": 0},
        {"method": "3514", "code": 0, "count": 0, "body": days},
        {"method": "3516", "code": 0, "count": 0, "body": lists},
        {"method": "4118", "code": 0, "count": 0},
    ]


def send(port, script):
    """Sets each entry through the control port; raises when the cloud refuses one."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        stream = conn.makefile("rwb")
        for entry in script:
            stream.write((json.dumps({"script": entry}) + "\n").encode("utf-8"))
            stream.flush()
            answer = json.loads(stream.readline().decode("utf-8") or "{}")
            if not answer.get("ok"):
                raise RuntimeError("the fake cloud refused the script of %s: %s" % (entry["method"], answer))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("account", help="a compact account file")
    parser.add_argument("--control", type=int, help="the fake cloud's control port")
    parser.add_argument("--token", help="the user token the sign-in gives")
    parser.add_argument("--recorder", metavar="DID", help="write this recorder's channels to --fixture instead")
    parser.add_argument("--items", metavar="DID", help="write this device's own configuration items to --fixture")
    parser.add_argument("--fixture", metavar="OUT")
    args = parser.parse_args(argv)
    with open(args.account, encoding="utf-8") as f:
        account = json.load(f)
    if args.recorder:
        device = account.get("devices", {}).get(args.recorder)
        if not device or not device.get("channels") or not args.fixture:
            parser.error("--recorder names a device of the account with channels, and --fixture the file to write")
        with open(args.fixture, "w", encoding="utf-8") as f:
            json.dump(recorder_channels(args.recorder, device), f, ensure_ascii=False)
        return 0
    if args.items:
        device = account.get("devices", {}).get(args.items)
        if device is None or not args.fixture:
            parser.error("--items names a device of the account, and --fixture the file to write")
        items = {key: value for key, value in device_item(args.items, device).items() if key != "DID"}
        with open(args.fixture, "w", encoding="utf-8") as f:
            json.dump(items, f, ensure_ascii=False)
        return 0
    script = entries(account, args.token)
    if args.control:
        send(args.control, script)
    else:
        for entry in script:
            print(json.dumps(entry, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
