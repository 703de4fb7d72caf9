"""End to end through libnimbal's public exports (nimbal-probe in its command mode) against the fake cloud's scripted
answers: the login bodies and refusals, the suggest-bind road with bind and merge, a user change without sign-out,
the registration and credential requests, and the domain request. The requests are judged from the fake cloud's
JSON-line log, the files with jq and sha256sum, and after every test no secret it used may be found in clear in the
work and cache folders or in what the probe and the SDK wrote.

Environment: PROBE, FAKE_CLOUD, MAKE_CERTS, CERTS, WORK (as the sign-in end-to-end test).
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
sys.path.insert(0, os.path.join(_HERE, "..", "transport", "link"))
from e2e_link_test import Cloud  # noqa: E402
from e2e_signin_test import Probe, jq, md5n  # noqa: E402

PASSWORD = "pw-flow-SECRET-77"
VERIFY_CODE = "vc-SECRET-654321"
ACCESS = "access-SECRET-9a8b7c"
MERGE_TOKEN = "merge-SECRET-5d4c3b"
LOGIN_KEYS = ["CompanyID", "AppID", "AccountType", "Account", "Password", "Language", "PushToken", "PushPlatform"]
SDK_VERSION_TEXT = "51642368"


def setUpModule():
    subprocess.run(["bash", os.environ["MAKE_CERTS"], os.environ["CERTS"]], check=True, stdout=subprocess.DEVNULL)


def token_of(name):
    """A 32-character user token (the link keeps at most 32), distinct per name."""
    return ("tok-%s-SECRET-" % name).ljust(32, "x")[:32]


class FlowCase(unittest.TestCase):
    def setUp(self):
        self.base = os.path.join(os.environ["WORK"], "flows", self.id().split(".")[-1])
        shutil.rmtree(self.base, ignore_errors=True)
        self.w = os.path.join(self.base, "W")
        self.c = os.path.join(self.base, "C")
        os.makedirs(self.w)
        os.makedirs(self.c)
        self.captured = os.path.join(self.base, "probe.log")
        self.cloud = Cloud(self.base)
        self.probe = None
        self.secrets = [PASSWORD, VERIFY_CODE, ACCESS, MERGE_TOKEN]

    def tearDown(self):
        if self.probe is not None:
            self.probe.stop()
        self.cloud.close()
        # No secret of the run in clear in the folders or in anything the probe and the SDK wrote.
        for secret in self.secrets:
            found = subprocess.run(["grep", "-rF", secret, self.w, self.c, self.captured], capture_output=True)
            self.assertEqual(1, found.returncode, "%s found: %r" % (secret, found.stdout[:300]))

    # ---- helpers ----

    def start(self, *args):
        self.probe = Probe(self.w, self.c, self.cloud.info["https_port"], self.captured, "--commands",
                           "--seconds", "150", *args)
        return self.probe

    def stop_probe(self):
        seen = self.probe.stop()
        self.probe = None
        return seen

    def script(self, method, code=0, body=None, **extra):
        entry = dict({"method": method, "code": code}, **extra)
        if body is not None:
            entry["body"] = body
        reply = self.cloud.command(script=entry)
        self.assertTrue(reply["ok"], reply)

    def call(self, export, *args, req_id="-"):
        """Calls a request export through the probe; (request id, result)."""
        self.probe.send("call", export, req_id, *args)
        line = self.probe.wait_for(lambda l: l.startswith("ret %s " % export) or l.startswith("error "))
        parts = line.split()
        self.assertEqual("ret", parts[0], line)
        return parts[2], int(parts[3])

    def query(self, what):
        self.probe.send(what)
        line = self.probe.wait_for(lambda l: l.startswith(what + " "))
        return json.loads(line[len(what) + 1:])

    def sent(self, method, seqid=None):
        """The recorded requests of a METHOD (of that SEQID), in arrival order."""
        out = []
        for record in self.cloud.records():
            message = record.get("message")
            if record.get("method") == method and isinstance(message, dict):
                if seqid is None or str(message.get("SEQID")) == str(seqid):
                    out.append(message)
        return out

    def one_body(self, method, seqid):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            found = self.sent(method, seqid)
            if found:
                self.assertEqual(1, len(found), found)
                return found[0].get("BODY")
            time.sleep(0.1)
        raise AssertionError("no %s with SEQID %s recorded" % (method, seqid))

    def requests_sent(self):
        """The recorded platform requests other than the token authentication and the acknowledgements."""
        return [r["message"] for r in self.cloud.records() if isinstance(r.get("message"), dict) and
                r.get("method") not in ("4116", "4121", "4123", "4125")]

    def tokens(self):
        return self.cloud.command(stats=True)["stats"]["tokens"]

    def wait_token(self, token):
        deadline = time.monotonic() + 15
        while token not in self.tokens():
            self.assertLess(time.monotonic(), deadline, "no token authentication with the new token")
            time.sleep(0.1)

    def login_answer(self, uid, token, suggest=""):
        return {"UID": uid, "UserToken": token, "UserInf": "{}", "FirstLoginFlag": "0", "SuggestbindInf": suggest}

    def sign_in(self, uid, token, account):
        """Signs in by mobile with a scripted answer; waits for the login callback and the token authentication."""
        self.script("4114", 0, self.login_answer(uid, token))
        req_id, ret = self.call("NQ_LoginByMobile", account, PASSWORD)
        self.assertEqual(0, ret)
        self.probe.wait_for(lambda l: l.startswith("login %s 0 " % req_id))
        self.wait_token(token)

    def write_groups(self, uid, gids):
        folder = os.path.join(self.w, "config", md5n(uid))
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "groupcfg.db")
        with open(path, "w", encoding="utf-8") as handle:
            json.dump({"grplist": [{"grpid": g} for g in gids]}, handle, separators=(",", ":"))
        return path

    def sha256(self, path):
        return subprocess.run(["sha256sum", path], check=True, capture_output=True, text=True).stdout.split()[0]

    def link_down(self):
        self.cloud.command(link="stop")
        self.probe.wait_for(lambda l: l == "0 0")


class LoginEndToEnd(FlowCase):
    def test_login_bodies_refusals_common_answer_and_link_down(self):
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        rows = [
            # export, arguments, AccountType, keys of the BODY in order
            ("NQ_LoginByEmail", ("a@b.c", PASSWORD), "1", LOGIN_KEYS),
            ("NQ_LoginByMobileVerifyCode", ("13800000001", VERIFY_CODE), "2",
             ["CompanyID", "AppID", "AccountType", "Account", "VerifyCode", "Language", "PushToken", "PushPlatform"]),
            ("NQ_LoginByEmailVerifyCode", ("c@d.e", VERIFY_CODE), "1",
             ["CompanyID", "AppID", "AccountType", "Account", "VerifyCode", "Language", "PushToken", "PushPlatform"]),
            ("NQ_LoginByThirdParty", ("21", "", ACCESS), "21",
             ["CompanyID", "AppID", "AccountType", "AccessToken", "Language", "PushToken", "PushPlatform"]),
            ("NQ_LoginByThirdParty", ("21", "open-7", ACCESS), "21",
             ["CompanyID", "AppID", "AccountType", "OpenID", "AccessToken", "Language", "PushToken", "PushPlatform"]),
            ("NQ_LoginByMspPlat", ("9", "msp-account", "open-8", ACCESS), "9",
             ["CompanyID", "AppID", "AccountType", "Account", "OpenID", "AccessToken", "Language", "PushToken",
              "PushPlatform"]),
            ("NQ_LoginByMobile", ("13800000002", PASSWORD), "2", LOGIN_KEYS),
        ]
        for code, (export, args, account_type, keys) in enumerate(rows, start=4001):
            with self.subTest(export=export, args=args[:2]):
                # Every row is refused, each with its own code: the callback gets it with null texts, and the
                # account the export stored is cleared again.
                self.script("4114", code)
                req_id, ret = self.call(export, *args)
                self.assertEqual(0, ret)
                body = self.one_body("4114", req_id)
                self.assertEqual(keys, list(body))
                self.assertEqual({str}, {type(v) for v in body.values()})
                self.assertEqual(account_type, body["AccountType"])
                if "Account" in keys:
                    self.assertEqual(args[0] if export != "NQ_LoginByMspPlat" else args[1], body["Account"])
                self.assertEqual("login %s %d null 0 null" % (req_id, code),
                                 self.probe.wait_for(lambda l, r=req_id: l.startswith("login %s " % r)))
                owner = self.query("owner")
                self.assertEqual({"uid": "", "mobile": "", "email": "", "thirdid": ""},
                                 {k: owner[k] for k in ("uid", "mobile", "email", "thirdid")})

        # Without a login callback the common answer callback gets (id, code).
        self.probe.send("nologincb")
        self.probe.wait_for(lambda l: l == "ok nologincb")
        uid, token = "u-flow-common", token_of("common")
        self.secrets.append(token)
        self.script("4114", 0, self.login_answer(uid, token))
        req_id, ret = self.call("NQ_LoginByEmailVerifyCode", "f@g.h", VERIFY_CODE)
        self.assertEqual(0, ret)
        self.assertEqual("common %s 0" % req_id, self.probe.wait_for(lambda l: l.startswith("common ")))
        self.probe.wait_for(lambda l: l == "4 0")
        self.assertEqual(uid, self.query("owner")["uid"])

        # Link down: -1, nothing sent, the owner untouched.
        owner = self.query("owner")
        before = len(self.sent("4114"))
        self.link_down()
        req_id, ret = self.call("NQ_LoginByMobile", "13800000003", PASSWORD)
        self.assertEqual(-1, ret)
        self.assertEqual(owner, self.query("owner"))
        self.assertEqual(before, len(self.sent("4114")))


class SuggestBindEndToEnd(FlowCase):
    def test_suggest_bind_then_bind_and_merge(self):
        pending, merged = "u-flow-pending", "u-flow-merged"
        pending_token, merged_token = token_of("pending"), token_of("merged")
        self.secrets += [pending_token, merged_token]
        self.write_groups(pending, ["G-PENDING"])
        self.write_groups(merged, ["G-MERGED"])
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")

        # The login asks for a bind: the owner stays as it was, the link authenticates the new token.
        self.script("4114", 0, self.login_answer(pending, pending_token, '{"Suggestlevel":2}'))
        req_id, ret = self.call("NQ_LoginByMobile", "13800000010", PASSWORD)
        self.assertEqual(0, ret)
        self.assertEqual('login %s 0 {} 0 {"Suggestlevel":2}' % req_id,
                         self.probe.wait_for(lambda l: l.startswith("login ")))
        self.wait_token(pending_token)
        self.probe.wait_for(lambda l: l == "4 0")
        self.assertEqual("", self.query("owner")["uid"])
        self.assertEqual([], self.query("groups"))

        # A bind answer without BODY: only the bound mobile reaches the owner.
        self.script("4164", 0)
        req_id, ret = self.call("NQ_BindAccountEx", "2", "13900000011", "", "0", "1")
        self.assertEqual(0, ret)
        body = self.one_body("4164", req_id)
        self.assertEqual(["AccountType", "Account", "AppID", "FirstLoginFlag"], list(body))
        self.assertEqual("bind %s 0 0 null" % req_id, self.probe.wait_for(lambda l: l.startswith("bind ")))
        owner = self.query("owner")
        self.assertEqual(("", "13900000011"), (owner["uid"], owner["mobile"]))

        # MergeFlag 0: the pending user becomes the owner and its group file is loaded.
        self.script("4164", 0, {"MergeFlag": "0"})
        req_id, ret = self.call("NQ_BindAccountEx", "2", "13900000012", VERIFY_CODE, "3", "1")
        self.assertEqual(0, ret)
        body = self.one_body("4164", req_id)
        self.assertEqual(["AccountType", "Account", "AppID", "VerifyPlatform", "VerifyCode", "FirstLoginFlag"],
                         list(body))
        self.assertEqual(("2", "3", VERIFY_CODE), (body["AccountType"], body["VerifyPlatform"], body["VerifyCode"]))
        self.probe.wait_for(lambda l: l.startswith("bind %s 0 0 " % req_id))
        self.assertEqual(pending, self.query("owner")["uid"])
        self.assertEqual(["G-PENDING"], [g["gid"] for g in self.query("groups")])

        # MergeFlag 1 with a token: agreeing sends 4148 {MergeToken}; its answer makes the merged account the owner
        # and loads its files.
        self.script("4164", 0, {"MergeFlag": "1", "MergeToken": MERGE_TOKEN})
        req_id, ret = self.call("NQ_BindAccountEx", "1", "m@n.o", "", "0", "0")
        self.assertEqual(0, ret)
        self.assertEqual("bind %s 0 1 set" % req_id, self.probe.wait_for(lambda l: l.startswith("bind ")))
        self.script("4148", 0, {"UID": merged, "UserToken": merged_token})
        req_id, ret = self.call("NQ_UserAgreeMergeAccout", MERGE_TOKEN)
        self.assertEqual(0, ret)
        self.assertEqual({"MergeToken": MERGE_TOKEN}, self.one_body("4148", req_id))
        self.assertEqual("common %s 0" % req_id, self.probe.wait_for(lambda l: l.startswith("common ")))
        self.assertEqual(merged, self.query("owner")["uid"])
        self.assertEqual(["G-MERGED"], [g["gid"] for g in self.query("groups")])
        self.wait_token(merged_token)


class UserChangeEndToEnd(FlowCase):
    def test_second_user_sees_only_its_groups_and_the_first_users_file_stays(self):
        user_a, user_b = "u-flow-a", "u-flow-b"
        token_a, token_b = token_of("usera"), token_of("userb")
        self.secrets += [token_a, token_b]
        file_a = self.write_groups(user_a, ["GA-1", "GA-2"])
        file_b = self.write_groups(user_b, ["GB-1"])
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        self.sign_in(user_a, token_a, "13800000021")
        self.assertEqual(["GA-1", "GA-2"], sorted(g["gid"] for g in self.query("groups")))
        # A's own session may save A's file (its sync marks); once its save passes have run (one every half second),
        # nothing of B's session may change it.
        time.sleep(1.5)
        digest_a = self.sha256(file_a)
        self.sign_in(user_b, token_b, "13800000022")
        self.assertEqual(["GB-1"], [g["gid"] for g in self.query("groups")])
        self.probe.send("stop")
        self.probe.wait_for(lambda l: l == "stopped")
        self.stop_probe()
        self.assertEqual(digest_a, self.sha256(file_a))
        self.assertEqual('["GA-1","GA-2"]', jq("[.grplist[].grpid]", file_a))
        self.assertEqual("1", jq(".grplist|length", file_b))
        self.assertEqual('"GB-1"', jq(".grplist[0].grpid", file_b))


class TokenSignInEndToEnd(FlowCase):
    def test_qr_sign_in_loads_the_users_groups_and_a_production_token_drops_them(self):
        user, qr_token, line_token = "u-flow-qr", token_of("qr"), token_of("line")
        self.secrets += [qr_token, line_token]
        self.write_groups(user, ["GQ-1"])
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        self.probe.send("set", "NQ_SetUserLoginInfByQrcode", qr_token, user)
        self.assertEqual("ret NQ_SetUserLoginInfByQrcode 0 0", self.probe.wait_for(lambda l: l.startswith("ret ")))
        self.wait_token(qr_token)
        self.assertEqual(user, self.query("owner")["uid"])
        self.assertEqual(["GQ-1"], [g["gid"] for g in self.query("groups")])
        # The production line's token names no user: the user's data is dropped and the token becomes the owner's
        # (the link is held suspended for the production line, so it does not authenticate it).
        self.probe.send("set", "NQ_SetLocalProduceUsrToken", line_token)
        self.assertEqual("ret NQ_SetLocalProduceUsrToken 0 0", self.probe.wait_for(lambda l: l.startswith("ret ")))
        self.probe.send("token", line_token)
        self.assertEqual("token same", self.probe.wait_for(lambda l: l.startswith("token ")))
        self.assertEqual("", self.query("owner")["uid"])
        self.assertEqual([], self.query("groups"))


class RegistrationEndToEnd(FlowCase):
    def test_request_bodies_cancel_and_failed_sends(self):
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        self.probe.send("set", "NQ_SetAppVersion", "7.1.0")
        self.probe.wait_for(lambda l: l.startswith("ret NQ_SetAppVersion "))
        head = ["CompanyID", "AppID", "AccountType", "Account"]
        rows = [
            # export, arguments, METHOD, keys in order, members checked
            ("NQ_RegistByMobile", ("13800000031", PASSWORD, VERIFY_CODE, "0"), "4112", head + ["Password"],
             {"AccountType": "2"}),
            ("NQ_RegistByMobile", ("13800000032", PASSWORD, VERIFY_CODE, "2"), "4112",
             head + ["Password", "VerifyCode", "VerifyPlatform"], {"VerifyPlatform": "2"}),
            ("NQ_RegistByEmail", ("r@s.t", PASSWORD, VERIFY_CODE, "3"), "4112",
             head + ["Password", "VerifyPlatform", "VerifyCode"], {"AccountType": "1"}),
            ("NQ_GetSupportAccoutTypList", ("",), "4154", ["CompanyID", "AppID", "ConfType"], {"ConfType": "3"}),
            ("NQ_GetSupportAccoutTypList", ("CN",), "4154", ["CompanyID", "AppID", "ConfType", "CountryCode"],
             {"CountryCode": "CN"}),
            ("NQ_GetVerifyCodeByMobile", ("13800000033", "1", "2", "5"), "411A",
             head + ["BusiType", "Language", "VerifyPlatform", "SdkVersion", "AppVersion"],
             {"AccountType": "2", "SdkVersion": SDK_VERSION_TEXT, "AppVersion": "7.1.0", "Language": "5"}),
            ("NQ_GetVerifyCodeByEmail", ("v@w.x", "1", "5"), "411A", head + ["BusiType", "Language"],
             {"AccountType": "1"}),
            ("NQ_RestPasswordByMobile", ("13800000034", PASSWORD, VERIFY_CODE, "2"), "411C",
             head + ["Password", "VerifyCode", "VerifyPlatform"], {"AccountType": "2"}),
            ("NQ_RestPasswordByEmail", ("y@z.a", PASSWORD, VERIFY_CODE), "411C", head + ["Password", "VerifyCode"],
             {"AccountType": "1"}),
            ("NQ_GetAccountInfoByMobile", ("13800000035",), "4126", head, {"AccountType": "2"}),
        ]
        for export, args, method, keys, members in rows:
            with self.subTest(export=export, args=args[:1] + args[3:]):
                req_id, ret = self.call(export, *args)
                self.assertEqual(0, ret)
                body = self.one_body(method, req_id)
                self.assertEqual(keys, list(body))
                self.assertEqual({str}, {type(v) for v in body.values()})
                for key, value in members.items():
                    self.assertEqual(value, body[key], key)
        # The e-mail lookup takes the address first and the request id second.
        req_id, ret = self.call("NQ_GetAccountInfoByEmail", "a@b.c", req_id="17")
        self.assertEqual(("17", 0), (req_id, ret))
        self.assertEqual("a@b.c", self.one_body("4126", "17")["Account"])
        self.assertEqual("17", self.sent("4126", "17")[0]["SEQID"])

        # A types answer after NQ_CancelReq still reaches its callback, with -1 and two empty lists.
        self.script("4154", 0, {"RegistTypes": [{"AccountType": "1"}], "LoginTypes": [{"AccountType": "2"}]},
                    hold=True)
        req_id, ret = self.call("NQ_GetSupportAccoutTypList", "")
        self.assertEqual(0, ret)
        self.one_body("4154", req_id)
        self.probe.send("cancel", req_id)
        self.probe.wait_for(lambda l: l.startswith("ret NQ_CancelReq "))
        self.assertEqual(1, self.cloud.command(release="4154")["released"])
        self.assertEqual("types %s -1 - -" % req_id, self.probe.wait_for(lambda l: l.startswith("types ")))

        # The requests of a signed-in user give -1 before the sign-in, and send nothing.
        signed_in_only = [
            ("NQ_CheckVerifyCodeValidity", (VERIFY_CODE, "2", "13800000036")),
            ("NQ_UserModifyPassword", (VERIFY_CODE, PASSWORD)),
            ("NQ_BindMobile", ("13800000037", VERIFY_CODE, "2")),
            ("NQ_BindEmail", ("b@c.d", VERIFY_CODE)),
            ("NQ_BindAccountEx", ("2", "13800000038", VERIFY_CODE, "2", "0")),
            ("NQ_UserAgreeMergeAccout", (MERGE_TOKEN,)),
        ]
        before = self.requests_sent()
        for export, args in signed_in_only:
            with self.subTest(export=export):
                self.assertEqual(-1, self.call(export, *args)[1])

        # With the link down every export gives -1 (the e-mail verify code too) and nothing is sent.
        self.link_down()
        for export, args, _method, _keys, _members in rows + [("NQ_GetAccountInfoByEmail", ("e@f.g",), "", [], {})]:
            with self.subTest(export=export, link="down"):
                self.assertEqual(-1, self.call(export, *args)[1])
        time.sleep(1)
        self.assertEqual(before, self.requests_sent())


class OlderFilesEndToEnd(FlowCase):
    def test_clear_token_of_an_older_owner_file_signs_in_and_is_written_protected(self):
        uid, token = "u-flow-older", token_of("older")
        self.secrets.append(token)
        core = os.path.join(self.w, "config", "00000000")
        os.makedirs(core, mode=0o700)
        owner = os.path.join(core, "ownercfg.db")
        with open(owner, "w", encoding="utf-8") as handle:
            json.dump({"usertoken": token, "socare": "0", "userid": uid}, handle, separators=(",", ":"))
        self.start()
        self.wait_token(token)
        self.probe.wait_for(lambda l: l == "4 0")
        self.probe.send("set", "NQ_SetLocalLanguage", "6")
        self.probe.wait_for(lambda l: l.startswith("ret NQ_SetLocalLanguage "))
        self.probe.send("stop")
        self.probe.wait_for(lambda l: l == "stopped")
        self.stop_probe()
        self.assertEqual('"%s"' % uid, jq(".userid", owner))
        self.assertTrue(json.loads(jq(".usertoken", owner)).startswith("qp1:"))
        # The local client's Device item holds the SDK version and the language, every number as text.
        device = os.path.join(core, "devcfg.db")
        self.assertEqual('["%s","6"]' % SDK_VERSION_TEXT, jq("[.SdkVersion,.Language]", device))
        self.assertEqual("0", jq("[..|numbers]|length", device))
        self.assertEqual("600", "%o" % (os.stat(device).st_mode & 0o777))


def probe_has_cfg_task(pid):
    for comm in glob.glob("/proc/%d/task/*/comm" % pid):
        try:
            with open(comm, encoding="utf-8") as handle:
                if handle.read().strip() == "cfg_task":
                    return True
        except OSError:
            pass
    return False


class DomainEndToEnd(FlowCase):
    DOMAINS = {"SrvDomain": "srv.example", "WebDomain": "web.example", "LogDomain": "log.example",
               "AlexaDomain": "alexa.example"}

    def start_with_task(self):
        self.start()
        self.probe.wait_for(lambda l: l == "2 0")
        # The domain request is sent by the configuration task: without its thread this item can't pass.
        self.assertTrue(probe_has_cfg_task(self.probe.proc.pid), "the SDK runs no cfg_task thread")

    def test_domain_request_answer_refusal_and_resend(self):
        self.script("4174", 0, self.DOMAINS)
        self.start_with_task()
        deadline = time.monotonic() + 15
        while not self.sent("4174"):
            self.assertLess(time.monotonic(), deadline, "no domain request")
            time.sleep(0.1)
        request = self.sent("4174")[0]
        self.assertEqual(["AppID", "Companyid", "CountryID"], list(request["BODY"]))
        deadline = time.monotonic() + 10
        while self.query("domains") != list(self.DOMAINS.values()):
            self.assertLess(time.monotonic(), deadline, "domains not filled")
            time.sleep(0.2)
        self.probe.send("stop")
        self.probe.wait_for(lambda l: l == "stopped")
        self.stop_probe()
        self.assertEqual(json.dumps(self.DOMAINS, separators=(",", ":")),
                         jq(".", os.path.join(self.w, "config", "00000000", "domain.db")))

        # Another code keeps the old domains and asks nothing again in this run.
        self.script("4174", 1)
        self.start_with_task()
        deadline = time.monotonic() + 15
        while len(self.sent("4174")) < 2:
            self.assertLess(time.monotonic(), deadline, "no domain request in the second run")
            time.sleep(0.1)
        time.sleep(3)
        self.assertEqual(list(self.DOMAINS.values()), self.query("domains"))
        self.assertEqual(2, len(self.sent("4174")))
        self.stop_probe()

        # No answer: sent again after 15 s; the late answer to the first SEQID is dropped.
        self.script("4174", 0, {"SrvDomain": "late.example"}, hold=True)
        self.script("4174", 0, {"SrvDomain": "fresh.example"})
        self.start_with_task()
        deadline = time.monotonic() + 40
        while len(self.sent("4174")) < 4:
            self.assertLess(time.monotonic(), deadline, "the domain request was not sent again")
            time.sleep(0.2)
        first, second = self.sent("4174")[2:4]
        self.assertNotEqual(first["SEQID"], second["SEQID"])
        self.assertEqual(1, self.cloud.command(release="4174")["released"])
        time.sleep(2)
        self.assertEqual("fresh.example", self.query("domains")[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
