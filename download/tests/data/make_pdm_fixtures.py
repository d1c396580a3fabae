#!/usr/bin/env python3
"""Writes the zip assets of the package-manager tests into the given folder."""
import os
import random
import sys
import zipfile

SEGMENT = 0x200000
out = sys.argv[1]
rnd = random.Random(22)


def blob(size):
    return rnd.randbytes(size)


def text(size):
    line = b"the quick brown fox jumps over the lazy dog\n"
    return (line * (size // len(line) + 1))[:size]


def entry(archive, name, data, mode=0o644, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.compress_type = method
    info.create_system = 3
    info.external_attr = (0o100000 | mode) << 16
    archive.writestr(info, data)


def folder(archive, name, mode=0o755):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.create_system = 3
    info.external_attr = ((0o040000 | mode) << 16) | 0x10
    archive.writestr(info, b"")


def link(archive, name, target):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    archive.writestr(info, target.encode())


def nine(path):
    with zipfile.ZipFile(path, "w") as z:
        folder(z, "docs/", 0o750)
        entry(z, "a.bin", blob(1536 * 1024))
        entry(z, "b.txt", text(300 * 1024), method=zipfile.ZIP_DEFLATED)
        entry(z, "docs/c.bin", blob(2560 * 1024), mode=0o600)
        entry(z, "d/e.bin", blob(10))
        entry(z, "f.bin", blob(700 * 1024), method=zipfile.ZIP_DEFLATED)
        entry(z, "docs/g.txt", text(4096), mode=0o755)
        entry(z, "h.bin", blob(1024 * 1024))
        entry(z, "empty.txt", b"")


def exact(path):
    # Stored data, then a comment that brings the archive to exactly three segments.
    target = 3 * SEGMENT
    filler = target - 4000
    for _ in range(2):
        with zipfile.ZipFile(path, "w") as z:
            entry(z, "one.bin", blob(SEGMENT))
            entry(z, "two.bin", blob(filler - SEGMENT))
        filler += target - 1000 - os.path.getsize(path)
    with zipfile.ZipFile(path, "a") as z:
        z.comment = b"x" * (target - os.path.getsize(path))
    assert os.path.getsize(path) == target, os.path.getsize(path)


def small(path):
    with zipfile.ZipFile(path, "w") as z:
        entry(z, "only.txt", text(5000), method=zipfile.ZIP_DEFLATED)
        entry(z, "two.bin", blob(3000))


def evil(path):
    with zipfile.ZipFile(path, "w") as z:
        entry(z, "ok.txt", b"fine\n")
        entry(z, "../evil", b"escaped\n")


def links(path):
    # Either link alone stays inside; together d/a leads out. Entry numbers
    # 0 and 1 go to different extraction threads.
    with zipfile.ZipFile(path, "w") as z:
        link(z, "d/a", "z/..")
        link(z, "d/z", "..")
        entry(z, "d/file.txt", b"inside\n")
        entry(z, "other.txt", b"other\n")


def reordered(path, order):
    # Entries in file order a, b, d/, d/c, e; the central directory lists them
    # in the order given.
    with zipfile.ZipFile(path, "w") as z:
        entry(z, "a.txt", text(3000))
        entry(z, "b.bin", blob(2560 * 1024))
        folder(z, "d/")
        entry(z, "d/c.txt", text(70 * 1024))
        entry(z, "e.bin", blob(300 * 1024), method=zipfile.ZIP_DEFLATED)
        z.filelist = order(z.filelist)


def shuffle(entries):
    entries = list(entries)
    random.Random(7).shuffle(entries)
    if [i.filename for i in entries] == ["a.txt", "b.bin", "d/", "d/c.txt", "e.bin"]:
        entries.reverse()
    return entries


def bomb(path):
    # A small archive whose one entry inflates to 32 MiB of zeros.
    with zipfile.ZipFile(path, "w") as z:
        entry(z, "ok.txt", b"fine\n")
        entry(z, "zeros.bin", bytes(32 << 20), method=zipfile.ZIP_DEFLATED)


os.makedirs(out, exist_ok=True)
nine(os.path.join(out, "nine.zip"))
exact(os.path.join(out, "exact.zip"))
small(os.path.join(out, "small.zip"))
evil(os.path.join(out, "evil.zip"))
links(os.path.join(out, "links.zip"))
reordered(os.path.join(out, "reversed.zip"), lambda entries: list(reversed(entries)))
reordered(os.path.join(out, "shuffled.zip"), shuffle)
bomb(os.path.join(out, "bomb.zip"))
