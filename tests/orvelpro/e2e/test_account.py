"""The account end to end with the real libraries and the fake cloud answering for account_basic.json: a sign-in
typed as a person would, the account's camera devices reaching the device model (the lamp left out), no password
left anywhere; a second start on the same folders signs in with the stored token; an unreachable cloud keeps the
sign-in window and quits cleanly.

Runs inside orvtest-run.sh --x11 --real-stack (isolated folders, a virtual X server)."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import orvstack as ov  # noqa: E402

ACCOUNT = os.path.join(ov.SOURCE, "tests", "fixtures", "orvelpro", "account_basic.json")
CAMERAS = ["C1", "C2", "R1"]  # L1 has no stream and is no recorder


def methods(cloud):
    return [r.get("method") for r in ov.read_jsonl(cloud.log) if "message" in r]


def found_in(secret, *folders):
    """The files under the folders that hold the text (grep -rF)."""
    run = subprocess.run(["grep", "-rlF", secret, *folders], capture_output=True, text=True)
    return run.stdout.split()


class AccountTest(unittest.TestCase):
    def setUp(self):
        ov.clear_folders()
        self.cloud = ov.start_fake_cloud()
        self.account = ov.script_account(self.cloud, ACCOUNT)
        ov.point_at_cloud(self.cloud)

    def tearDown(self):
        for program in ov.Program.started_programs:
            if program.alive():
                program.kill()
        ov.Program.started_programs.clear()
        self.cloud.stop()

    def test_typed_sign_in_then_the_stored_token(self):
        user = self.account["user"]
        program = ov.Program()
        window = ov.find_window("Vistel Pro", 30)
        self.assertIsNotNone(window, program.stderr()[-3000:])
        ov.shot(window, "sign-in")
        ov.sign_in_by_typing(window, user["account"], user["password"])
        self.assertTrue(ov.wait_for(lambda: ov.devices_added(CAMERAS), 30), ov.day_log()[-3000:])
        main = ov.find_window("Vistel Pro", 10)
        if main:
            ov.shot(main, "main")
        log = ov.day_log()
        self.assertIn('登录账号 "%s"' % user["account"], log)
        self.assertIn("登录成功: %s" % user["account"], log)
        self.assertIn('非相机类设备 "L1"', log)
        self.assertNotIn('添加设备 "L1"', log)
        self.assertEqual(1, log.count('添加设备 "C1"'), "C1 is in two groups and listed once")
        sign_ins = [r["message"]["BODY"] for r in ov.read_jsonl(self.cloud.log) if r.get("method") == "4114"]
        self.assertEqual([{"AccountType": "1", "Account": user["account"]}],
                         [{k: b.get(k) for k in ("AccountType", "Account")} for b in sign_ins])
        seen = methods(self.cloud)
        self.assertIn("4116", seen[seen.index("4114"):], "a token authentication after the sign-in")
        self.assertEqual(0, program.stop())
        self.assertEqual([], found_in(user["password"], ov.day_folder(), os.environ["XDG_CONFIG_HOME"],
                                      os.environ["XDG_DATA_HOME"]), "the password is kept nowhere in the clear")

        # The same folders again: the stored token signs in without typing.
        before = methods(self.cloud)
        starts = ov.day_log().count("程序启动完成")
        program = ov.Program()

        def second_run():
            log = ov.day_log()
            if log.count("程序启动完成") <= starts:
                return ""
            return log[log.rfind("] login"):]
        # The model is built from the stored account at once: the four devices read, the lamp left out.
        self.assertTrue(ov.wait_for(lambda: "getDeviceList: 4" in second_run(), 30), ov.day_log()[-3000:])
        self.assertIn("] main", second_run(), "the second start goes from login to the main window")
        self.assertIn('非相机类设备 "L1"', second_run())
        self.assertTrue(ov.wait_for(lambda: "4116" in methods(self.cloud)[len(before):], 15))
        self.assertNotIn("4114", methods(self.cloud)[len(before):], "no password sign-in the second time")
        self.assertEqual(0, program.stop())

    def test_unreachable_cloud_keeps_the_sign_in_window(self):
        ov.write_deployment(SignHost="localhost:1", TestSignHost="localhost:1",
                            CaFile=os.path.join(ov.make_certs(), "ca.pem"))
        program = ov.Program()
        window = ov.find_window("Vistel Pro", 30)
        self.assertIsNotNone(window, program.stderr()[-3000:])
        user = self.account["user"]
        ov.sign_in_by_typing(window, user["account"], user["password"])
        self.assertTrue(ov.wait_for(lambda: program.alive() and ov.find_window("Vistel Pro", 1), 15))
        ov.shot(window, "unreachable")
        self.assertNotIn("登录成功", ov.day_log())
        self.assertEqual(0, program.stop())


if __name__ == "__main__":
    unittest.main()
