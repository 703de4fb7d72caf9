"""The object store's GET side, as a handler the store's server calls once per GET request.

handle_get(conn, request, store) answers one request on conn (a socket-like object with sendall) and returns True
when the connection may carry another request (keep-alive), False when it must be closed.

  request: {"method", "path", "version", "headers": {lowercase name: value}, "raw_headers": [(name, value)]}
  store:   objects  {path without the leading '/': bytes}
           rules    {path: rule} (read for each request); a rule is a dict of switches:
             "redirect": "<Location>"      302 with that Location (no body)
             "forbidden": true             403 with a body holding "errCode"
             "nolength": true              200 without Content-Length (body "errCode" text unless "body" given),
                                           then the connection is closed
             "lowercase": true             header names in lower case
             "stall_after": n              send the header and n body bytes, then stall until the peer goes away
             "close_after": n              send the header and n body bytes, then close
           log      a JsonLineLog: every request is logged with its request line and headers

Ranges: "Range: bytes=a-b" gives 206 with Content-Length b - a + 1 (b is cut to the object's end) and
Content-Range; without Range the whole object with 200. An unknown path gives 404.
"""

import re
import time

_RANGE = re.compile(r"^bytes=(\d+)-(\d*)$")


def _head(status, reason, headers, lowercase):
    lines = ["HTTP/1.1 %d %s" % (status, reason)]
    for name, value in headers:
        lines.append("%s: %s" % (name.lower() if lowercase else name, value))
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def handle_get(conn, request, store):
    path = request["path"].lstrip("/")
    query = ""
    if "?" in path:
        path, query = path.split("?", 1)
    store["log"].write({"event": "get", "line": "%s %s %s" % (request["method"], request["path"], request["version"]),
                        "path": path, "query": query, "headers": request["raw_headers"]})
    rules = store.get("rules_fn", lambda: {})()
    rule = rules.get(path, {})
    lower = bool(rule.get("lowercase"))
    keep = request["headers"].get("connection", "").lower() != "close"
    if "redirect" in rule:
        conn.sendall(_head(302, "Found", [("Location", rule["redirect"]), ("Content-Length", "0")], lower))
        return keep
    if rule.get("forbidden"):
        body = b'<?xml version="1.0"?><Error><errCode>AccessDenied</errCode></Error>'
        conn.sendall(_head(403, "Forbidden", [("Content-Length", str(len(body)))], lower) + body)
        return keep
    data = store["objects"].get(path)
    if data is None:
        body = b"not found"
        conn.sendall(_head(404, "Not Found", [("Content-Length", str(len(body)))], lower) + body)
        return keep
    if rule.get("nolength"):
        body = rule.get("body", '{"errCode":"NoSuchKey"}').encode()
        conn.sendall(_head(200, "OK", [("Connection", "close")], lower) + body)
        return False
    status, reason, start, end = 200, "OK", 0, len(data) - 1
    rng = request["headers"].get("range")
    if rng:
        m = _RANGE.match(rng.strip())
        if not m or int(m.group(1)) >= len(data):
            conn.sendall(_head(416, "Range Not Satisfiable", [("Content-Length", "0")], lower))
            return keep
        start = int(m.group(1))
        end = min(int(m.group(2)) if m.group(2) else len(data) - 1, len(data) - 1)
        status, reason = 206, "Partial Content"
    body = data[start:end + 1]
    headers = [("Content-Length", str(len(body))), ("Content-Type", "application/octet-stream")]
    if status == 206:
        headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))))
    head = _head(status, reason, headers, lower)
    cut = rule.get("stall_after", rule.get("close_after"))
    if cut is not None:
        conn.sendall(head + body[:int(cut)])
        if "stall_after" in rule:
            store["log"].write({"event": "stall", "path": path})
            deadline = time.time() + float(rule.get("stall_s", 30))
            while time.time() < deadline and not store.get("stopping", False):
                time.sleep(0.05)
        return False
    conn.sendall(head + body)
    return keep
