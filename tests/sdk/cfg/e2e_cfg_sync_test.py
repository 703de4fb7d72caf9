"""End to end: the item sync of one device through the platform, over the real link against the fake cloud's
scripted answers by METHOD ("3772" change items, "3762" items, "3392" service items), driven by cfg-sync-probe.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the link's end-to-end test).
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "account"))
from e2e_signin_test import Cloud, Probe  # noqa: E402

TOKEN = "cfg-e2e-token-0123456789abcdef"


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


class ItemSyncThroughTheFakeCloud(unittest.TestCase):
    def setUp(self):
        self.base = os.environ["WORK"]
        shutil.rmtree(self.base, ignore_errors=True)
        for folder in ("W", "C"):
            os.makedirs(os.path.join(self.base, folder))
        self.cloud = Cloud(self.base)

    def tearDown(self):
        self.cloud.close()

    def script(self, **entry):
        reply = self.cloud.command(script=entry)
        self.assertTrue(reply.get("ok"), reply)

    def requests(self, method):
        return [r["message"] for r in self.cloud.records() if r.get("method") == method and "message" in r]

    def wait_requests(self, method, count, within_s=20):
        deadline = time.monotonic() + within_s
        while time.monotonic() < deadline:
            found = self.requests(method)
            if len(found) >= count:
                return found
            time.sleep(0.1)
        self.fail("%d %s requests wanted, %d seen" % (count, method, len(self.requests(method))))

    def test_low_power_device_syncs_the_changed_items_and_the_service_items(self):
        self.script(method="3772", code=0, body={"ConfType": "3"})
        self.script(method="3762", code=0, body={"Device": {"Sign": "4", "AwakeAbility": "1", "DevName": "porch"}})
        self.script(method="3762", code=0, body={"Camera": {"Sign": "2", "CamList": [{"CamId": "0"}]}})
        self.script(method="3392", code=0, body={"AppSetting": {"Sign": "5"}})
        probe = Probe(os.path.join(self.base, "W"), os.path.join(self.base, "C"), self.cloud.info["https_port"],
                      os.path.join(self.base, "probe.log"), "--token", TOKEN, "--device", "Low1", "--awake", "1",
                      "--appid", "A1")
        probe.wait_for(lambda l: l == "signed in")
        probe.wait_for(lambda l: l == "change Low1 0", within_s=30)
        # The service items asked for again after the answer that held only AppSetting: the rest stays wanted.
        self.wait_requests("3392", 2)
        time.sleep(1.5)  # a few more steps: nothing more may be asked for
        seen = probe.stop()

        changes = self.requests("3772")
        self.assertEqual(1, len(changes), "exactly one change-items request")
        body = changes[0]["BODY"]
        self.assertEqual(["DID", "Items"], list(body))
        self.assertEqual("Low1", body["DID"])
        self.assertEqual([str(1 << i) for i in range(20)], [i["ConfType"] for i in body["Items"]])
        self.assertEqual({"ConfType", "Sign"}, {k for i in body["Items"] for k in i})

        items = self.requests("3762")
        self.assertEqual(["1", "2"], [r["BODY"]["ConfType"] for r in items], "exactly the two changed items")
        self.assertEqual({"Low1"}, {r["BODY"]["DID"] for r in items})
        self.assertEqual(2, len({r["SEQID"] for r in items}))

        services = self.requests("3392")
        self.assertEqual(2, len(services), "asked once, then again for what the answer left out")
        self.assertEqual(["CompanyID", "APPID", "DID", "Language", "Items"], list(services[0]["BODY"]))
        self.assertEqual("A1", services[0]["BODY"]["APPID"])
        self.assertEqual(["1", "2", "8"], [i["ConfType"] for i in services[0]["BODY"]["Items"]])
        self.assertEqual(["1", "2"], [i["ConfType"] for i in services[1]["BODY"]["Items"]])

        changed = [l.split()[2] for l in seen if l.startswith("change Low1 ")]
        item_changes = [c for c in changed if c != str(0x20000)]
        self.assertEqual(["1", "2", "0"], item_changes, seen)
        self.assertEqual(1, changed.count(str(0x20000)), "the service item AppSetting reported once")
        self.assertFalse([l for l in seen if l.startswith(("unmatched", "not sent"))], seen)


if __name__ == "__main__":
    unittest.main(verbosity=2)
