#!/usr/bin/env python3
"""The sign-in runs' system browser against trv-services over TLS: it follows
the installer's browser leg, posts the code back, and the waiting page's
session then ends at the redirect with that code; an address off the server
or a second start of a service on the same identity file behave as the runs
need. Usage: browser_script_test.py <trv-services> <browser.py>"""
import json
import os
import ssl
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

services, browser = sys.argv[1], sys.argv[2]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def start(folder, identity, *extra):
    os.makedirs(folder + "/tls", exist_ok=True)
    server = subprocess.Popen([services, "--port=0", "--tls=" + folder + "/tls", "--identity=" + identity,
                               "--random-user", *extra], stdout=subprocess.PIPE, text=True)
    first = server.stdout.readline()
    port = first.split()[0].split("=")[1]
    ca = first.strip().split(" ca=")[1]
    return server, port, ca


def get(url, ca):
    context = ssl.create_default_context(cafile=ca)
    with urllib.request.urlopen(url, context=context, timeout=10) as answer:
        return answer.status, answer.read().decode()


def lines(identity, kind):
    return [l.split("=", 1)[1].strip() for l in open(identity) if l.startswith(kind + "=")]


with tempfile.TemporaryDirectory(prefix="lf-browser-%d-" % os.getpid()) as folder:
    identity = folder + "/identity"
    server, port, ca = start(folder, identity)
    try:
        origin = "https://127.0.0.1:%s" % port
        redirect = origin + "/o/done"
        query = urllib.parse.urlencode({"client_id": "ZQ_QV_ESD_WEB", "redirect_uri": redirect,
                                        "scope": "allow_ac_dt_exchange,openid", "locale": "en_US"})
        _, body = get(origin + "/ims/delegation/browser/v1/urls?" + query, ca)
        addresses = json.loads(body)
        session = urllib.parse.parse_qs(urllib.parse.urlsplit(addresses["internal_url"]).query)["session"][0]
        record = folder + "/opened"
        env = dict(os.environ, TRV_CA_BUNDLE=ca, LF_BROWSER_RECORD=record)
        check(subprocess.run([browser, addresses["external_url"]], env=env).returncode == 0, "browser failed")
        check(open(record).read() == addresses["external_url"] + "\n", "the opened address was not recorded")
        _, state = get(origin + "/signin/session?session=" + session, ca)
        state = json.loads(state)
        code = lines(identity, "code")[-1]
        check(state.get("location") == redirect + "?code=" + code, "session state: %s" % state)
        check(code not in open(record).read(), "the browser wrote the code down")
        # Nowhere else: a browser for another server fails, and one without trust in the CA.
        off = subprocess.run([browser, "https://127.0.0.1:1/signin/browser?session=" + session], env=env)
        check(off.returncode != 0, "a dead address passed")
        untrusted = subprocess.run([browser, addresses["external_url"]],
                                   env=dict(env, TRV_CA_BUNDLE="/etc/ssl/certs/ca-certificates.crt"),
                                   stderr=subprocess.DEVNULL)
        check(untrusted.returncode != 0, "the browser trusted more than the test CA")
        check(os.stat(identity).st_mode & 0o777 == 0o600, "the identity file is not owner-only")
    finally:
        server.terminate()
        server.wait()
    # A new server on the same file keeps the user and accepts its device token.
    user = lines(identity, "user_id")
    token = lines(identity, "device_token")[0]
    server, port, ca = start(folder, identity, "--record-json=" + folder + "/record")
    try:
        check(lines(identity, "user_id") == user and len(user) == 1 and len(user[0]) >= 32, "the user changed")
        form = urllib.parse.urlencode({"grant_type": "device", "client_id": "c", "device_id": "d",
                                       "device_token": token}).encode()
        context = ssl.create_default_context(cafile=ca)
        with urllib.request.urlopen("https://127.0.0.1:%s/ozm/token/v4" % port, data=form, context=context,
                                    timeout=10) as answer:
            body = json.loads(answer.read())
        check(body.get("userId") == user[0], "the earlier device token was refused: %s" % body)
        check(body["access_token"] in lines(identity, "access_token"), "the new access token was not appended")
        check(os.stat(folder + "/record").st_mode & 0o777 == 0o600, "the record is not owner-only")
        recorded = [json.loads(l) for l in open(folder + "/record")]
        check(any(r["body"] == form.decode() for r in recorded), "the record lacks the request's body")
    finally:
        server.terminate()
        server.wait()

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
