#!/usr/bin/env python3
"""The system browser of the sign-in runs (TRV_TOOL_OPEN): records the address
it is given, follows it as a browser would, trusting only the test CA
(TRV_CA_BUNDLE), to the first address below the web origin "/o/", reads the
one-time code there and posts it back to the local identity service. The
address goes to the file LF_BROWSER_RECORD names; the code is never written
anywhere. Exit code 0 once the service took the code, 1 otherwise."""
import os
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


def main():
    if len(sys.argv) != 2:
        return 1
    start = sys.argv[1]
    record = os.environ.get("LF_BROWSER_RECORD")
    if record:
        fd = os.open(record, os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "a") as out:
            out.write(start + "\n")
    context = ssl.create_default_context(cafile=os.environ["TRV_CA_BUNDLE"])
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect())
    origin = urllib.parse.urlsplit(start)
    if origin.scheme != "https":
        return 1
    address = start
    for _ in range(10):
        parts = urllib.parse.urlsplit(address)
        if (parts.scheme, parts.netloc) != (origin.scheme, origin.netloc):
            return 1
        try:
            answer = opener.open(address, timeout=10)
            status, location = answer.status, None
        except urllib.error.HTTPError as error:
            status, location = error.code, error.headers.get("Location")
        except (urllib.error.URLError, OSError):
            return 1
        if parts.path.startswith("/o/"):
            break
        if status not in (301, 302, 303, 307) or not location:
            return 1
        address = urllib.parse.urljoin(address, location)
    else:
        return 1
    code = urllib.parse.parse_qs(parts.query).get("code", [""])[0]
    session = urllib.parse.parse_qs(origin.query).get("session", [""])[0]
    if status != 200 or not code or not session:
        return 1
    form = urllib.parse.urlencode({"session": session, "code": code}).encode()
    back = urllib.parse.urlunsplit((origin.scheme, origin.netloc, "/signin/session", "", ""))
    try:
        return 0 if opener.open(back, data=form, timeout=10).status == 200 else 1
    except (urllib.error.URLError, OSError):
        return 1


if __name__ == "__main__":
    sys.exit(main())
