"""End to end: liborvel.so's media classes over the real libnimbal.so (orvel-probe) against the fake cloud on
loopback. A conversion of memory-card record files that are not there ends failed, file by file, with no MP4 left
behind; an event picture the cloud refuses ends the download failed once.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK, ORV_SDK_MEDIA_MISSING (the NQ_ functions these classes
call, or whose report setters they install, that libnimbal does not export yet; the test is skipped, naming them,
until there are none).
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_orvel_probe as probe  # noqa: E402
from e2e_orvel_probe import PW, TOKEN, UID  # noqa: E402


class OrvelMediaEndToEnd(probe.OrvelProbeEndToEnd):
    # The sign-in and list tests run in their own script.
    test_sign_in_lists_the_account_devices_and_signs_out = None
    test_mobile_accounts_take_the_area_code_rule = None
    test_the_start_line_reaches_the_log_monitor_only = None
    test_a_time_album_day_is_deleted_on_the_platform = None

    def sign_in_steps(self):
        self.script("4114", 0, {"UID": UID, "UserToken": TOKEN, "UserInf": "{}", "FirstLoginFlag": "0",
                                "SuggestbindInf": ""})
        return ["monitors", "start", "status=10000,2", "login=a@b.c," + PW, "status=10000,4"]

    def test_converting_missing_record_files_fails_and_leaves_no_mp4(self):
        out = os.path.join(self.base, "mp4")
        os.makedirs(out)
        missing = [os.path.join(self.base, "card", name) for name in ("00_00_00.ps", "00_10_00.ps")]
        lines = self.run_probe("monitors", "start", "transcode=%s,20000,%s" % (out, ",".join(missing)), "stop")
        self.assertEqual(1, len([l for l in lines if l.get("delivery") == "trans-failed"]), lines)
        self.assertEqual([], [l for l in lines if l.get("delivery") in ("trans-file", "trans-finished")])
        step = [l for l in lines if l.get("step") == "transcode"][0]
        self.assertTrue(step["started"] and step["ended"] and step["isTransFailed"], step)
        self.assertFalse(step["isTransFinished"])
        self.assertEqual({"step": "transcode-stopped", "isTransCoding": False},
                         [l for l in lines if l.get("step") == "transcode-stopped"][0])
        self.assertEqual([], os.listdir(out))

    def test_a_picture_the_cloud_refuses_fails_once(self):
        # An alarm picture is found by its time: the cloud is asked for the file at that time (361C) first, and
        # its refusal ends the download with one failure, before any signed request (3618) is asked for.
        self.script("361C", 5)
        folder = os.path.join(self.base, "pictures")
        os.makedirs(folder)
        lines = self.run_probe(*self.sign_in_steps(), "picture=alarm,D1,F0001,2024-05-01 10:00:00,%s,20000" % folder,
                               "sleep=500", "stop")
        self.assertEqual(["picture-failed"], [l["delivery"] for l in lines if "delivery" in l and
                                              l["delivery"].startswith("picture-")], lines)
        self.assertEqual([], os.listdir(folder))

        def asked(method, key):
            return subprocess.run(["jq", "-c", 'select(.method=="%s")|.message.BODY.%s' % (method, key),
                                   os.path.join(self.base, "cloud.log")], check=True, capture_output=True,
                                  text=True).stdout.splitlines()
        self.assertEqual(['"2024-05-01 10:00:00"'], asked("361C", "Date")[:1])
        self.assertEqual([], asked("3618", "FileID"))

if __name__ == "__main__":
    missing = os.environ.get("ORV_SDK_MEDIA_MISSING", "").replace(";", " ").split()
    if missing and os.environ.get("ORV_E2E_EVEN_IF_MISSING") != "1":
        print("skipped: libnimbal does not export " + " ".join(missing))
        sys.exit(77)
    if shutil.which("jq") is None:
        print("skipped: jq is not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
