#!/usr/bin/env python3
"""Installed-products lookup benchmark.

Times one status lookup through the built QVDAX.dylib (open a read-only
session, the install status with its folder check, the install folder,
close) against a database seeded with 1,001 products, beside the same
question asked through Python's sqlite3 (a read-only open, one SELECT,
close) in the same run. Prints a Markdown table of microseconds per round.

    bench/installed/run.py [build-folder] [--rounds N]

The build folder defaults to build (a Release build with LF_BUILD_BENCH=ON).
"""
import ctypes
import os
import sqlite3
import statistics
import sys
import tempfile
import time

PRODUCTS = 1001


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = [a for a in sys.argv[1:]]
    rounds = 2000
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = max(1, int(args[i + 1]))
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else os.path.join(here, "..", "..", "build"))
    library = os.path.join(build, "installed", "QVBox", "QVDAX.dylib")
    if not os.path.exists(library):
        sys.exit(f"no {library}: build it first (LF_BUILD_BENCH=ON)")

    scratch = tempfile.mkdtemp(prefix="lf-installed-bench-")
    root = os.path.join(scratch, "root")
    os.makedirs(root)
    os.environ["TRV_ROOT"] = root
    os.environ.setdefault("TRV_CONSOLE_HOME", os.path.join(scratch, "home"))
    dax = ctypes.CDLL(library)
    vp = ctypes.c_void_p
    dax.daxDbCreateSession.argtypes = [ctypes.POINTER(vp), ctypes.c_uint32]
    dax.daxDbCloseSession.argtypes = [vp]
    dax.daxDbGetProductInstallStatus.argtypes = [vp, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                                                 ctypes.POINTER(ctypes.c_uint32)]
    dax.daxDbGetProductInstallDir.argtypes = [vp, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                                              ctypes.POINTER(ctypes.c_char_p)]
    dax.daxDbBeginTransaction.argtypes = [vp, ctypes.c_char_p]
    dax.daxDbEndTransaction.argtypes = [vp, ctypes.c_char_p]

    # The library makes the file and its schema; the rows come in one transaction.
    session = vp()
    assert dax.daxDbCreateSession(ctypes.byref(session), 1) == 0, "writable session"
    assert dax.daxDbBeginTransaction(session, b"seed") == 0 and dax.daxDbEndTransaction(session, b"seed") == 0
    dax.daxDbCloseSession(session)
    db = os.path.join(root, "Library", "Application Support", "Tarvo", "tally", "qvdax.db")
    apps = os.path.join(root, "Applications")
    with sqlite3.connect(db) as c:
        for n in range(PRODUCTS):
            code, folder = f"PRD{n:04d}", os.path.join(apps, f"Product {n}")
            os.makedirs(folder)
            c.execute("INSERT INTO product_installation_info VALUES (?, '1.0', '64Bit', 1)", (code,))
            c.execute("INSERT INTO product_installation_meta_info VALUES (?, '1.0', '64Bit', 'InstallDir', ?)",
                      (code, folder))
    codes = [f"PRD{(n * 37) % PRODUCTS:04d}".encode() for n in range(rounds)]

    def ours():
        s = vp()
        status = ctypes.c_uint32()
        folder = ctypes.c_char_p()
        start = time.perf_counter()
        for code in codes:
            if dax.daxDbCreateSession(ctypes.byref(s), 0) != 0:
                raise SystemExit("read-only session failed")
            ok = dax.daxDbGetProductInstallStatus(s, code, b"1.0", 1, ctypes.byref(status)) == 0 and status.value == 1
            ok = ok and dax.daxDbGetProductInstallDir(s, code, b"1.0", 1, ctypes.byref(folder)) == 0
            dax.daxDbCloseSession(s)
            if not ok:
                raise SystemExit(f"lookup of {code.decode()} failed")
        return (time.perf_counter() - start) / rounds * 1e6

    uri = "file:" + db + "?mode=ro"

    def peer():
        start = time.perf_counter()
        for code in codes:
            c = sqlite3.connect(uri, uri=True)
            row = c.execute("SELECT Status FROM product_installation_info WHERE KorrCode == ? AND "
                            "ProductVersion == ? AND ProcessorFamily == ?", (code.decode(), "1.0", "64Bit")).fetchone()
            c.close()
            if not row or row[0] != 1:
                raise SystemExit("peer lookup failed")
        return (time.perf_counter() - start) / rounds * 1e6

    runs = {"ours": [], "peer": []}
    for _ in range(int(os.environ.get("LF_BENCH_REPEAT", "5"))):
        runs["ours"].append(ours())
        runs["peer"].append(peer())
    o, p = statistics.median(runs["ours"]), statistics.median(runs["peer"])
    print(f"| work ({PRODUCTS} products, {rounds} rounds, median of 5) | µs per round | vs peer |")
    print("|---|---|---|")
    print(f"| QVDAX.dylib: read-only session + status + install folder + close | {o:.1f} | {o / p:.2f} |")
    print(f"| Python sqlite3: read-only open + one SELECT + close | {p:.1f} | |")
    print(f"\nours / peer: {o / p:.2f} (goal at most 1.0: {'met' if o <= p else 'missed'})")
    os.system(f"rm -rf '{scratch}'")


if __name__ == "__main__":
    main()
