#!/usr/bin/env python3
"""Builds the zip archives the extraction tests read, into the folder given.

Every archive is made here at test time; each source file is also written
under src/ so the tests can compare. offsets.txt lists, per archive, the
central-directory offset and each entry's local-header offset as Python's
own zip reader finds them.
"""
import os
import random
import struct
import subprocess
import sys
import zipfile

out = sys.argv[1]
src = os.path.join(out, "src")
os.makedirs(src, exist_ok=True)

FILE, DIR, LINK = 0o100000, 0o040000, 0o120000


def info(name, mode, kind=FILE, method=zipfile.ZIP_DEFLATED, dos=0):
    zi = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    zi.create_system = 3
    zi.external_attr = ((kind | mode) << 16) | dos
    zi.compress_type = method
    return zi


def keep(name, data):
    path = os.path.join(src, name)
    with open(path, "wb") as f:
        f.write(data)
    return data


def noise(size, seed):
    # Compressible but not trivial: words, every fifth piece random bytes.
    r = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"omega", b"\n", b" ", b"0123"]
    parts = r.choices(words, k=size // 3 + 1)
    for i in range(0, len(parts), 5):
        parts[i] = r.randbytes(4)
    return b"".join(parts)[:size]


def write(name, entries):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w") as z:
        for zi, data in entries:
            z.writestr(zi, data)
    return path


# Links before what they point to, modes, folders.
write("links.zip", [
    (info("app/link", 0o777, LINK, zipfile.ZIP_STORED), b"real.txt"),
    (info("app/sub/", 0o755, DIR), b""),
    (info("app/real.txt", 0o644), keep("real.txt", b"hello")),
    (info("app/sub/data.bin", 0o600), keep("data.bin", noise(300000, 7))),
    (info("app/sub/uplink", 0o777, LINK, zipfile.ZIP_STORED), b"../real.txt"),
    # No mode at all, only the MS-DOS archive and folder bits.
    (info("app/zero", 0, kind=0, dos=0x20), b"no permissions"),
    (info("app/zdir/", 0, kind=0, dos=0x10), b""),
    (info("app/exec.sh", 0o755), b"#!/bin/sh\n"),
])

write("flat.zip", [
    (info("a/", 0o700, DIR), b""),
    (info("a/one.txt", 0o644), b"one"),
    (info("a/b/", 0o555, DIR), b""),
    (info("a/b/two.txt", 0o644), b"two"),
    (info("a/b/ln", 0o777, LINK, zipfile.ZIP_STORED), b"two.txt"),
    (info("c/three.txt", 0o644), b"three"),
])

# Names and links that would leave the destination.
write("slip.zip", [(info("ok.txt", 0o644), b"fine"), (info("../evil", 0o644), b"evil")])
write("abs.zip", [(info("/abs_written_by_test", 0o644), b"evil")])
write("linkslip.zip", [(info("esc", 0o777, LINK, zipfile.ZIP_STORED), b"../../outside")])
write("abslink.zip", [(info("abs", 0o777, LINK, zipfile.ZIP_STORED), b"/etc/passwd")])
write("deep.zip", [(info("x/sub/f", 0o644), b"through a link")])


# Link chains: each link looks harmless as text; followed through the
# archive's other links, some lead outside (or loop, or end absolute).
def link(name, target):
    return (info(name, 0o777, LINK, zipfile.ZIP_STORED), target.encode())


write("chain_pair.zip", [(info("d/x.txt", 0o644), b"x"), link("d/e", ".."), link("d/f", "e/..")])
write("chain_pair_reversed.zip", [link("d/f", "e/.."), link("d/e", ".."), (info("d/x.txt", 0o644), b"x")])
write("chain_az.zip", [(info("d/x.txt", 0o644), b"x"), link("d/a", "z/.."), link("d/z", "..")])
deep = "/".join("c%d" % i for i in range(1, 13))
chain = [(info(deep + "/f.txt", 0o644), b"deep"), link(deep + "/l1", "..")]
chain += [link(deep + "/l%d" % k, "l%d/.." % (k - 1)) for k in range(2, 12)]
chain.append(link(deep + "/l12", "l11/" + "../" * 13 + "etc/passwd"))
write("chain12.zip", chain)
write("chain_loop.zip", [(info("d/x.txt", 0o644), b"x"), link("d/x", "y"), link("d/y", "x"), link("d/s", "s"),
                         link("d/t", "x/z"), link("d/ok", "x.txt")])
write("chain_absolute.zip", [(info("d/x.txt", 0o644), b"x"), link("d/g", "h/x"), link("d/h", "/etc")])
# The system stops reading a target at a NUL: "..\0/x" is "..".
write("chain_nul.zip", [(info("d/x.txt", 0o644), b"x"), link("d/n", "..\0/x"), link("d/m", "x.txt\0/..")])
# A framework: links that stay inside, also through other links.
write("framework.zip", [
    link("Lumen.framework/Lumen", "Versions/Current/Lumen"),
    link("Lumen.framework/Resources", "Versions/Current/Resources"),
    link("Lumen.framework/Versions/Current", "A"),
    (info("Lumen.framework/Versions/A/Lumen", 0o755), b"library"),
    (info("Lumen.framework/Versions/A/Resources/Info.plist", 0o644), b"<plist/>"),
    link("Lumen.framework/Versions/A/Headers", "../Current/Resources/../Lumen"),
    link("Lumen.framework/Versions/B", "Current/../A"),
    link("Lumen.framework/Versions/Later", "Current/Missing/.."),
])
# Stored set-user-ID and set-group-ID bits.
write("setid.zip", [(info("su", 0o4755), b"#!/bin/sh\n"), (info("sg", 0o2755), b"#!/bin/sh\n"),
                    (info("plain", 0o751), b"x")])

def patch(name, old, new):
    path = os.path.join(out, name)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


# A NUL inside a stored name (local and central header alike).
write("nul.zip", [(info("nulXname", 0o644), b"x")])
patch("nul.zip", b"nulXname", b"nul\0name")
# Stored data changed after the CRC was taken.
write("crc.zip", [(info("c.txt", 0o644, method=zipfile.ZIP_STORED), b"hello world")])
patch("crc.zip", b"hello world", b"hello World")


# LZMA2 entries: a property byte, a raw LZMA2 stream, the decoded size as
# decimal text in the local extra field.
def lzma2(data):
    raw = subprocess.run(["xz", "--format=raw", "--lzma2=dict=1MiB", "-c"], input=data,
                         stdout=subprocess.PIPE, check=True).stdout
    return bytes([16]) + raw  # 16: a 1 MiB dictionary


payload = keep("payload.bin", noise(300000, 3))
stream = lzma2(payload)


def lzma_zip(name, data, extra):
    zi = info("payload.bin", 0o644, method=zipfile.ZIP_STORED)
    zi.extra = extra
    write(name, [(zi, data)])


lzma_zip("lzma_ok.zip", stream, str(len(payload)).encode())
lzma_zip("lzma_zero.zip", stream, b"0")
lzma_zip("lzma_negative.zip", stream, b"-5")
lzma_zip("lzma_noextra.zip", stream, b"")
lzma_zip("lzma_truncated.zip", stream[: len(stream) // 2], str(len(payload)).encode())
lzma_zip("lzma_small.zip", stream, b"1000")


# AppleDouble metadata beside the files it describes.
def apple_double(attrs, finder=b"TEXTttxt" + bytes(24)):
    entries = []
    names = [n.encode() + b"\0" for n, _ in attrs]
    entry_len = [(11 + len(n) + 3) & ~3 for n in names]
    data_start = 120 + sum(entry_len)
    offsets, pos = [], data_start
    for _, v in attrs:
        offsets.append(pos)
        pos += len(v)
    total = pos
    attr_header = b"ATTR" + struct.pack(">IIII", 0, total, data_start, total - data_start) + bytes(12)
    attr_header += struct.pack(">HH", 0, len(attrs))
    for (n, v), name, off, ln in zip(attrs, names, offsets, entry_len):
        e = struct.pack(">IIHB", off, len(v), 0, len(name)) + name
        entries.append(e + bytes(ln - len(e)))
    body = finder + bytes(2) + attr_header + b"".join(entries) + b"".join(v for _, v in attrs)
    header = struct.pack(">II", 0x00051607, 0x00020000) + b"Mac OS X        " + struct.pack(">H", 2)
    header += struct.pack(">III", 9, 50, len(body)) + struct.pack(">III", 2, 50 + len(body), 0)
    return header + body


write("appledouble.zip", [
    (info("docs/", 0o755, DIR), b""),
    (info("docs/readme.txt", 0o644), b"read me"),
    (info("__MACOSX/", 0o755, DIR), b""),
    (info("__MACOSX/docs/", 0o755, DIR), b""),
    (info("docs/ln", 0o777, LINK, zipfile.ZIP_STORED), b"readme.txt"),
    (info("__MACOSX/docs/._ln", 0o644), apple_double([("com.example.tag", b"link")])),
    (info("__MACOSX/docs/._readme.txt", 0o644),
     apple_double([("com.example.tag", b"blue"), ("com.apple.system.Security", b"acl")])),
    (info("__MACOSX/docs/._missing.txt", 0o644), apple_double([("com.example.note", b"made")])),
    (info("__MACOSX/docs/notes", 0o644), b"stray"),
])
# AppleDouble entries that describe no path strictly inside the destination.
write("appledouble_escape.zip", [
    (info("f.txt", 0o644), b"x"),
    (info("sub/", 0o755, DIR), b""),
    (info("__MACOSX/._..", 0o644), apple_double([("com.example.tag", b"parent")])),
    (info("__MACOSX/._.", 0o644), apple_double([("com.example.tag", b"self")])),
    (info("__MACOSX/sub/._..", 0o644), apple_double([("com.example.tag", b"self")])),
    (info("__MACOSX/./._f.txt", 0o644), apple_double([("com.example.tag", b"dot")])),
    (info("__MACOSX/sub//._f.txt", 0o644), apple_double([("com.example.tag", b"empty")])),
    (info("__MACOSX/._f.txt", 0o644), apple_double([("com.example.tag", b"kept")])),
])
write("appledouble_bad.zip", [
    (info("f.txt", 0o644), b"x"),
    (info("__MACOSX/._f.txt", 0o644), b"not apple double"),
])

# A tree for extraction from several threads.
tree = [(info("tree/", 0o755, DIR), b"")]
for i in range(40):
    folder = "tree/d%d/" % (i % 5)
    tree.append((info(folder + "f%02d.txt" % i, 0o640 + (i % 2) * 0o100), noise(1000 + i * 3000, i)))
tree.append((info("tree/d0/", 0o750, DIR), b""))
tree.append((info("tree/latest", 0o777, LINK, zipfile.ZIP_STORED), b"d1/f01.txt"))
tree.append((info("tree/d2/back", 0o777, LINK, zipfile.ZIP_STORED), b"../d3"))
write("tree.zip", tree)


# The same tree with ZIP64 end records and, when asked, every local-header
# offset moved into a ZIP64 extra field (minizip 1.1 itself reads only the
# end records: the offsets are for the central-directory reader).
def to_zip64(data, move_offsets):
    eocd = data.rfind(b"PK\x05\x06")
    count, cd_size, cd_off = struct.unpack("<HII", data[eocd + 10:eocd + 20])
    cd = data[cd_off:cd_off + cd_size]
    new_cd, pos = b"", 0
    while pos < len(cd):
        fixed = bytearray(cd[pos:pos + 46])
        nlen, xlen, clen = struct.unpack("<HHH", fixed[28:34])
        name = cd[pos + 46:pos + 46 + nlen]
        extra = cd[pos + 46 + nlen:pos + 46 + nlen + xlen]
        comment = cd[pos + 46 + nlen + xlen:pos + 46 + nlen + xlen + clen]
        if move_offsets:
            local = struct.unpack("<I", fixed[42:46])[0]
            fixed[42:46] = struct.pack("<I", 0xFFFFFFFF)
            extra = struct.pack("<HHQ", 1, 8, local) + extra
            fixed[30:32] = struct.pack("<H", len(extra))
        new_cd += bytes(fixed) + name + extra + comment
        pos += 46 + nlen + xlen + clen
    body = data[:cd_off] + new_cd
    z64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count, count, len(new_cd), cd_off)
    loc = struct.pack("<IIQI", 0x07064b50, 0, len(body), 1)
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + z64 + loc + end


# An archive whose one entry inflates to 32 MiB of zeros.
write("bomb.zip", [(info("ok.txt", 0o644), b"fine\n"), (info("zeros.bin", 0o644), bytes(32 << 20))])


def shared(name, count, data):
    # count central entries "f0000"... that all name the one stored local entry.
    crc = zipfile.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0x5821, crc, len(data), len(data), 5, 0)
    body = local + b"f0000" + data
    cd = b""
    for i in range(count):
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, (3 << 8) | 20, 20, 0, 0, 0, 0x5821, crc, len(data),
                          len(data), 5, 0, 0, 0, 0, (FILE | 0o644) << 16, 0) + b"f%04d" % i
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count, count, len(cd), len(body), 0)
    with open(os.path.join(out, name), "wb") as f:
        f.write(body + cd + end)


shared("shared.zip", 1000, random.Random(9).randbytes(256 * 1024))


with open(os.path.join(out, "tree.zip"), "rb") as f:
    tree_bytes = f.read()
with open(os.path.join(out, "tree64.zip"), "wb") as f:
    f.write(to_zip64(tree_bytes, False))
with open(os.path.join(out, "offsets64.zip"), "wb") as f:
    f.write(to_zip64(tree_bytes, True))

with open(os.path.join(out, "offsets.txt"), "w") as f:
    for name in sorted(os.listdir(out)):
        if not name.endswith(".zip"):
            continue
        try:
            z = zipfile.ZipFile(os.path.join(out, name))
        except zipfile.BadZipFile:
            continue  # LZMA2 entries carry an extra field Python does not read
        with z:
            f.write("%s %d %s\n" % (name, z.start_dir, " ".join(str(i.header_offset) for i in z.infolist())))
