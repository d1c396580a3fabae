#!/usr/bin/env python3
"""Seeds of the zip and appledouble targets, from the extraction tests' own
archives: every archive up to 64 KiB into OUTPUT/zip/, and the "._" entries
found in them into OUTPUT/appledouble/.

    zip_seeds.py FIXTURE_SCRIPT OUTPUT
"""
import os
import subprocess
import sys
import tempfile
import zipfile

script, out = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(out, "zip"), exist_ok=True)
os.makedirs(os.path.join(out, "appledouble"), exist_ok=True)
with tempfile.TemporaryDirectory() as made:
    subprocess.run([sys.executable, script, made], check=True, stdout=subprocess.DEVNULL)
    for name in sorted(os.listdir(made)):
        path = os.path.join(made, name)
        if not name.endswith(".zip") or os.path.getsize(path) > 65536:
            continue
        with open(path, "rb") as f:
            data = f.read()
        with open(os.path.join(out, "zip", name), "wb") as f:
            f.write(data)
        try:
            with zipfile.ZipFile(path) as archive:
                for i, entry in enumerate(archive.infolist()):
                    if os.path.basename(entry.filename).startswith("._"):
                        with open(os.path.join(out, "appledouble", "%s_%d" % (name[:-4], i)), "wb") as f:
                            f.write(archive.read(entry))
        except (zipfile.BadZipFile, NotImplementedError, ValueError):
            pass
