"""Fake UPnP Internet gateway, for tests inside a network namespace they made themselves.

Written from the UPnP IGD protocol alone: an SSDP responder (UDP 1900, group 239.255.255.250) that answers every
M-SEARCH with the LOCATION of its description, and an HTTP server with the root description and the
WANIPConnection:1 control URL, which takes GetStatusInfo, GetExternalIPAddress, AddPortMapping,
GetSpecificPortMappingEntry and DeletePortMapping. With --refuse (or while the file "refuse" exists in the --switches folder) every
AddPortMapping is refused with UPnP error 718; while "silent" exists there, M-SEARCH goes unanswered. Every request is logged as a JSON line; the mapping table is written to --table after each change. Stops by
itself at its deadline.

    python3 fake_igd.py --host 10.99.0.2 --ext-ip 203.0.113.7 --log igd.jsonl --table map.json --ready ready
"""

import argparse
import http.server
import json
import os
import re
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib.peer import JsonLineLog, check_bind_host  # noqa: E402

SSDP_GROUP = "239.255.255.250"
SSDP_PORT = 1900
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"

DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>fake igd</friendlyName><UDN>uuid:fake-igd-0001</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><UDN>uuid:fake-igd-0002</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><UDN>uuid:fake-igd-0003</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
"""


def soap_reply(action, values):
    body = "".join("<%s>%s</%s>" % (k, v, k) for k, v in values)
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body></s:Envelope>' % (action, SERVICE, body, action))


def soap_fault(code, text):
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault>'
            '<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
            '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
            '<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>'
            % (code, text))


def arg(body, name):
    m = re.search(r"<%s>(.*?)</%s>" % (name, name), body, re.S)
    return m.group(1) if m else ""


class Gateway:
    def __init__(self, host, ext_ip, refuse, log, table_path, switch_dir):
        self.host = host
        self.ext_ip = ext_ip
        self._refuse = refuse
        self.switch_dir = switch_dir
        self.log = log
        self.table_path = table_path
        self.lock = threading.Lock()
        self.mappings = {}  # (ext port, proto) -> {client, port, lease, desc}

    def switch(self, name):
        return bool(self.switch_dir) and os.path.exists(os.path.join(self.switch_dir, name))

    @property
    def refuse(self):
        return self._refuse or self.switch("refuse")

    def save(self):
        if self.table_path:
            rows = [{"ext": k[0], "proto": k[1], **v} for k, v in sorted(self.mappings.items())]
            tmp = self.table_path + ".tmp"
            with open(tmp, "w") as f:
                json.dump(rows, f)
            os.replace(tmp, self.table_path)

    def control(self, action, body):
        self.log.write({"action": action, "body": body[:400]})
        with self.lock:
            if action == "GetStatusInfo":
                return 200, soap_reply(action, [("NewConnectionStatus", "Connected"),
                                                ("NewLastConnectionError", "ERROR_NONE"), ("NewUptime", "100")])
            if action == "GetExternalIPAddress":
                return 200, soap_reply(action, [("NewExternalIPAddress", self.ext_ip)])
            if action == "AddPortMapping":
                if self.refuse:
                    return 500, soap_fault(718, "ConflictInMappingEntry")
                key = (int(arg(body, "NewExternalPort") or 0), arg(body, "NewProtocol"))
                self.mappings[key] = {"client": arg(body, "NewInternalClient"),
                                      "port": int(arg(body, "NewInternalPort") or 0),
                                      "lease": int(arg(body, "NewLeaseDuration") or 0),
                                      "desc": arg(body, "NewPortMappingDescription")}
                self.save()
                return 200, soap_reply(action, [])
            if action == "GetSpecificPortMappingEntry":
                key = (int(arg(body, "NewExternalPort") or 0), arg(body, "NewProtocol"))
                m = self.mappings.get(key)
                if m is None:
                    return 500, soap_fault(714, "NoSuchEntryInArray")
                return 200, soap_reply(action, [("NewInternalPort", m["port"]), ("NewInternalClient", m["client"]),
                                                ("NewEnabled", "1"), ("NewPortMappingDescription", m["desc"]),
                                                ("NewLeaseDuration", m["lease"])])
            if action == "DeletePortMapping":
                key = (int(arg(body, "NewExternalPort") or 0), arg(body, "NewProtocol"))
                if self.mappings.pop(key, None) is None:
                    return 500, soap_fault(714, "NoSuchEntryInArray")
                self.save()
                return 200, soap_reply(action, [])
        return 500, soap_fault(401, "Invalid Action")


def make_handler(gw):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def send(self, code, text, ctype="text/xml"):
            data = text.encode()
            self.send_response(code)
            self.send_header("Content-Type", ctype + '; charset="utf-8"')
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            gw.log.write({"get": self.path})
            if self.path == "/rootDesc.xml":
                self.send(200, DESCRIPTION)
            else:
                self.send(404, "")

        def do_POST(self):
            n = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(n).decode(errors="replace")
            action = (self.headers.get("SOAPAction") or "").strip('"').split("#")[-1]
            code, text = gw.control(action, body)
            self.send(code, text)

    return Handler


def ssdp_loop(gw, http_port, stop):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", SSDP_PORT))
    mreq = struct.pack("4s4s", socket.inet_aton(SSDP_GROUP), socket.inet_aton(gw.host))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    s.settimeout(0.2)
    while not stop.is_set():
        try:
            data, addr = s.recvfrom(2048)
        except socket.timeout:
            continue
        text = data.decode(errors="replace")
        if not text.startswith("M-SEARCH") or gw.switch("silent"):
            continue
        st = re.search(r"(?im)^ST:\s*(.+?)\s*$", text)
        st = st.group(1) if st else "upnp:rootdevice"
        gw.log.write({"msearch": st, "from": addr[0]})
        reply = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: %s\r\nUSN: uuid:fake-igd-0001::%s\r\n"
                 "EXT:\r\nSERVER: fake/1 UPnP/1.1 igd/1\r\nLOCATION: http://%s:%d/rootDesc.xml\r\n\r\n"
                 % (st, st, gw.host, http_port))
        s.sendto(reply.encode(), addr)
    s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="10.99.0.2")
    ap.add_argument("--ext-ip", default="203.0.113.7")
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--log")
    ap.add_argument("--table")
    ap.add_argument("--ready")
    ap.add_argument("--switches", help="folder whose files 'refuse' and 'silent' switch those behaviours on")
    ap.add_argument("--deadline", type=float, default=60.0)
    a = ap.parse_args()
    # Only inside the namespace the test made: its own veth address.
    check_bind_host(a.host, allow_non_loopback=True)
    gw = Gateway(a.host, a.ext_ip, a.refuse, JsonLineLog(a.log), a.table, a.switches)
    gw.save()
    server = http.server.ThreadingHTTPServer((a.host, 0), make_handler(gw))
    stop = threading.Event()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ssdp = threading.Thread(target=ssdp_loop, args=(gw, server.server_address[1], stop), daemon=True)
    ssdp.start()
    if a.ready:
        with open(a.ready, "w") as f:
            f.write(str(server.server_address[1]))
    deadline = time.time() + a.deadline
    while time.time() < deadline:
        time.sleep(0.1)
    stop.set()
    server.shutdown()
    ssdp.join()


if __name__ == "__main__":
    main()
