"""End to end through libnimbal's public exports (nimbal-probe's "svc" commands) against the fake cloud's scripted
answers: a group created, a role set, the groups replaced by a licence-code sync, a device removed, request ids in
the argument orders the exports declare, a 40-picture label fetched in three pages, a 4G card answer beyond 32 bits,
and account removal signing the owner out. Requests are judged from the fake cloud's JSON-line log; after the run no
secret may be found in clear in the work and cache folders or in what the probe and the SDK wrote.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the account end-to-end tests).
"""

import os
import sys
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_HERE, "..", "account"))
sys.path.insert(0, os.path.join(_HERE, "..", "transport", "link"))
from e2e_account_flows_test import FlowCase, setUpModule, token_of  # noqa: E402,F401

GTOKEN = "gtoken-SECRET-4e5f"
DTOKEN = "dtoken-SECRET-6a7b"
BIND = "bind-SECRET-8c9d"
OLD_PW = "oldpw-SECRET-1a2b"
NEW_PW = "newpw-SECRET-3c4d"


class AccountServicesEndToEnd(FlowCase):
    def svc(self, export, *args, req_id="-"):
        self.probe.send("svc", export, req_id, *args)
        line = self.probe.wait_for(lambda l: l.startswith("svc ret %s " % export) or l.startswith("error "))
        parts = line.split()
        self.assertEqual("svc", parts[0], line)
        return parts[3], int(parts[4])

    def wait_sent(self, method, count):
        deadline = time.monotonic() + 10
        while len(self.sent(method)) < count:
            self.assertLess(time.monotonic(), deadline, "fewer than %d %s recorded" % (count, method))
            time.sleep(0.1)
        return self.sent(method)

    def test_groups_devices_services_and_account_removal(self):
        self.secrets += [GTOKEN, DTOKEN, BIND, OLD_PW, NEW_PW]
        uid, token = "u-svc-1", token_of("svc")
        self.secrets.append(token)
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        self.sign_in(uid, token, "13800000091")

        # A new group: slot 1 gets its id and (printed as "set") its token; the walk shows it.
        self.script("371C", 0, {"GID": "G-SVC", "GToken": GTOKEN})
        req, ret = self.svc("NQ_CreateNewGroup", "", "Home", "front")
        self.assertEqual(0, ret)
        self.assertEqual({"Name": "Home", "ParentGID": "", "GroupDes": "front"}, self.one_body("371C", req))
        self.assertEqual("svc groupcreated %s G-SVC set 0" % req,
                         self.probe.wait_for(lambda l: l.startswith("svc groupcreated ")))
        self.assertEqual(["G-SVC"], [g["gid"] for g in self.query("groups")])

        # A role: the rights go as a JSON value.
        self.script("372C", 0)
        req, ret = self.svc("NQ_UserCreatOrModifyRoleInf", "G-SVC", "R1", "7", '{"D1":3}')
        self.assertEqual(0, ret)
        body = self.one_body("372C", req)
        self.assertEqual(("1", {"D1": 3}, "7"), (body["SetCmd"], body["DeviceRight"], body["GroupRight"]))
        self.assertEqual("common %s 0" % req, self.probe.wait_for(lambda l: l.startswith("common %s " % req)))

        # The licence-code sync replaces the groups with the platform's view.
        self.script("3730", 0, {"DToken": DTOKEN, "Groups": [
            {"GID": "G-A", "Info": {"GToken": "gt-a", "Name": "A"},
             "Devices": [{"DID": "DA1", "CTEI": "CT-1", "Presence": "1"}, {"DID": "DA2", "CTEI": "CT-2"}]}]})
        req, ret = self.svc("NQ_SyncThirdDeviceList", "CT-1,CT-9")
        self.assertEqual(0, ret)
        self.assertEqual([{"CTEI": "CT-1", "Flag": "0"}, {"CTEI": "CT-9", "Flag": "0"}],
                         self.one_body("3730", req)["CTEIs"])
        self.assertEqual("common %s 0" % req, self.probe.wait_for(lambda l: l.startswith("common %s " % req)))
        self.assertEqual([{"gid": "G-A", "devices": 2}], self.query("groups"))
        # Every code known now: nothing is sent.
        req, ret = self.svc("NQ_SyncThirdDeviceList", "CT-1,CT-2")
        self.assertEqual(-110, ret)

        # Removing a device of the group.
        self.script("3726", 0)
        req, ret = self.svc("NQ_RemoveDevice", "G-A", "DA2")
        self.assertEqual(0, ret)
        self.assertEqual({"GID": "G-A", "DID": "DA2"}, self.one_body("3726", req))
        self.assertEqual("common %s 0" % req, self.probe.wait_for(lambda l: l.startswith("common %s " % req)))
        self.assertEqual([{"gid": "G-A", "devices": 1}], self.query("groups"))

        # Request ids where the exports take them: group id or order first, the id last. The ids are far above the
        # SDK's own requests, which draw from the same sequence (the configuration task's and the event check's).
        self.script("4128", 0, {"BindCode": BIND, "LifeTime": 600})
        self.assertEqual(("90017", 0), self.svc("NQ_GetBindCode", "g1", req_id="90017"))
        self.assertEqual({"GID": "g1"}, self.one_body("4128", "90017"))
        self.assertEqual("svc bindcode 90017 set 600 0", self.probe.wait_for(lambda l: l.startswith("svc bindcode ")))
        calls = [("NQ_GetOrderInfo", ("WO-1",), "3912", "90018"),
                 ("NQ_GetLicense", ("C", "A", "WO-1", "SN-1"), "3914", "90019"),
                 ("NQ_ReportProductResult", ("SN-1", "CT-1", "FA", "WO-1", "12", "1"), "3916", "90020"),
                 ("NQ_NoticeProductTest", ("WO-1", "1"), "3918", "90021"),
                 ("NQ_4gDevBindOrDel", ("SIM-1", "1"), "3920", "90022")]
        for export, args, method, seq in calls:
            with self.subTest(export=export):
                self.assertEqual((seq, 0), self.svc(export, *args, req_id=seq))
                self.one_body(method, seq)
        self.assertEqual("WO-1", self.one_body("3916", "90020")["WorkOrderId"])
        self.assertEqual([], self.one_body("3916", "90020")["FailedITems"])
        self.assertEqual(token, self.one_body("3920", "90022")["UserToken"])
        # Nobody answers those: give the ids back, the SDK's own ids reach them later.
        for _, _, _, seq in calls:
            self.probe.send("cancel", seq)
            self.probe.wait_for(lambda l, s=seq: l.startswith("ret NQ_CancelReq %s " % s))

        # A label of 40 pictures: three pages under one request id, one callback.
        page = lambda first, n: {"FaceInfos": [{"DispositionID": "P%d" % i, "AIFileID": "F"}  # noqa: E731
                                               for i in range(first, first + n)]}
        self.script("432C", 0, page(0, 20))
        self.script("432C", 0, page(20, 20))
        self.script("432C", 0, page(40, 0))
        req, ret = self.svc("NQ_GetPicListByLabelId", "D1", "AG1", "L1")
        self.assertEqual(0, ret)
        self.assertEqual("svc faces %s 40 0" % req, self.probe.wait_for(lambda l: l.startswith("svc faces ")))
        pages = [m for m in self.sent("432C") if str(m.get("SEQID")) == req]
        self.assertEqual(["0", "1", "2"], [m["BODY"]["PageNo"] for m in pages])

        # A 4G card whose total is beyond 32 bits.
        self.script("333C", 0, {"Status": 1, "Total": "5000000000", "Remain": "1", "ExpireDate": "2030-01-01"})
        req, ret = self.svc("NQ_UsrGet4GCardPackages", "D1")
        self.assertEqual(0, ret)
        self.assertEqual("svc card %s 0 1 5000000000 1 2030-01-01" % req,
                         self.probe.wait_for(lambda l: l.startswith("svc card ")))

        # A password change carries both passwords; none of them reaches a log or a file.
        self.script("412C", 0)
        req, ret = self.svc("NQ_UserModifyPswdByPswd", NEW_PW, OLD_PW)
        self.assertEqual(0, ret)
        body = self.one_body("412C", req)
        self.assertEqual((OLD_PW, NEW_PW), (body["OldPassword"], body["Password"]))
        self.probe.wait_for(lambda l: l.startswith("common %s " % req))

        # Account removal: refused, the owner stays; accepted, the owner is signed out and the groups are gone.
        self.script("412A", 1)
        req, ret = self.svc("NQ_DeleteUsrAccount")
        self.assertEqual(0, ret)
        self.assertNotIn("BODY", self.sent("412A", req)[0] if self.wait_sent("412A", 1) else {})
        self.assertEqual("common %s 1" % req, self.probe.wait_for(lambda l: l.startswith("common %s " % req)))
        self.assertEqual(uid, self.query("owner")["uid"])
        self.script("412A", 0)
        req, ret = self.svc("NQ_DeleteUsrAccount")
        self.assertEqual(0, ret)
        self.assertEqual("common %s 0" % req, self.probe.wait_for(lambda l: l.startswith("common %s " % req)))
        self.assertEqual("", self.query("owner")["uid"])
        self.assertEqual([], self.query("groups"))
        self.probe.send("token", token)
        self.assertEqual("token differs", self.probe.wait_for(lambda l: l.startswith("token ")))


if __name__ == "__main__":
    unittest.main()
