#!/usr/bin/python3
# resource-delver-cli --inflate against containers that Python's own zlib, gzip, zipfile,
# lzma (xz and LZMA-alone), bz2, tarfile, zstandard and lz4 modules make: a table of containers (kinds, nested outermost
# first, the PNGs inside, where the file is cut), and for each the PNGs expected, byte for
# byte, with where each lies ("found in" and offset), worked out here from the bytes the
# modules give: the raw carve of the file, and the same carve of each stream's decompressed
# bytes, down to three streams deep; with --whole-images too, by the chunk-walking carve.
#
# Usage: inflate_test.py [EMULATOR...] CLI
import bz2
import hashlib
import io
import lzma
import os
import random
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib
import gzip

try:
    import zstandard
except ImportError:  # python3-zstandard
    zstandard = None
try:
    import lz4.frame
except ImportError:  # python3-lz4
    lz4 = None

command = sys.argv[1:]
if not command:
    sys.exit("usage: inflate_test.py [EMULATOR...] CLI")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, seed):
    """A whole RGB image of random pixels: its IDAT is a zlib stream, which is not opened."""
    r = random.Random(seed)
    rows = b"".join(b"\0" + r.randbytes(width * 3) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


IMAGES = [png(4, 3, 1), png(20, 10, 2), png(64, 64, 3), png(1, 1, 4)]


def carve(data):
    """The default carve: from each 0x89 "PNG" through three bytes past "END" 0xAE."""
    found, at = [], 0
    while True:
        start = data.find(b"\x89PNG", at)
        if start < 0:
            return found
        end = data.find(b"END\xae", start + 4)
        if end < 0 or end + 7 > len(data):
            return found
        found.append((start, data[start:end + 7]))
        at = end + 4


def walk(data, start):
    """Where the chunk chain from the signature at `start` ends (past IEND's CRC), or -1."""
    at, first = start + 8, True
    while at + 12 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        if not all(65 <= c <= 90 or 97 <= c <= 122 for c in kind) or at + 12 + length > len(data):
            return -1
        if first:
            if kind != b"IHDR" or length != 13:
                return -1
            width, height, depth, colour = struct.unpack(">IIBB", data[at + 8:at + 18])
            legal = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
            if not (0 < width < 2**31 and 0 < height < 2**31 and depth in legal.get(colour, ())):
                return -1
        first = False
        at += 12 + length
        if kind == b"IEND":
            return at
    return -1


def carve_whole(data):
    """The whole-image carve: from each signature, a chain that reaches IEND is an image and
    the search goes on after it; any other start is passed over by one byte."""
    found, at = [], 0
    while True:
        start = data.find(b"\x89PNG\r\n\x1a\n", at)
        if start < 0:
            return found
        end = walk(data, start)
        if end < 0:
            at = start + 1
        else:
            found.append((start, data[start:end]))
            at = end


class Stream:
    """A compressed stream: its kind, what it holds, the name of a zip entry, and the level
    of zlib, gzip and zip (0 stores the bytes as they are)."""

    def __init__(self, kind, inner, name="entry.png", level=9):
        self.kind, self.inner, self.name, self.level = kind, inner, name, level

    def plain(self):
        return b"".join(part.bytes() if isinstance(part, Stream) else part for part in self.inner)

    def bytes(self):
        data = self.plain()
        if self.kind == "zlib":
            return zlib.compress(data, self.level)
        if self.kind == "gzip":
            return gzip.compress(data, self.level, mtime=0)
        if self.kind == "zstd":
            return zstandard.ZstdCompressor(level=3).compress(data)
        if self.kind == "xz":
            return lzma.compress(data)
        if self.kind == "lz4":
            return lz4.frame.compress(data)
        if self.kind == "bzip2":
            return bz2.compress(data, self.level)
        if self.kind == "lzma":
            return lzma.compress(data, format=lzma.FORMAT_ALONE)
        if self.kind == "zip":
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=self.level) as archive:
                archive.writestr(self.name, data)
            return out.getvalue()
        raise ValueError(self.kind)

    def label(self, offset):
        name = "zip entry " + self.name if self.kind == "zip" else self.kind
        return "%s at 0x%X" % (name, offset)


def decompressed(stream, data):
    """What the modules give from `data`, the stream's compressed bytes, perhaps cut short."""
    if stream.kind in ("zlib", "gzip", "zip"):
        if stream.kind == "zip":
            names, extra = struct.unpack("<HH", data[26:30])
            data = data[30 + names + extra:]
        bits = {"zlib": 15, "gzip": 31, "zip": -15}[stream.kind]
        return zlib.decompressobj(bits).decompress(data)
    if stream.kind == "xz":
        return lzma.LZMADecompressor().decompress(data)
    if stream.kind == "zstd":
        return zstandard.ZstdDecompressor().decompressobj().decompress(data)
    if stream.kind == "lz4":
        return lz4.frame.LZ4FrameDecompressor().decompress(data)
    if stream.kind == "bzip2":
        return cut_decompress(bz2.BZ2Decompressor(), data)
    if stream.kind == "lzma":
        return lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(data)
    raise ValueError(stream.kind)


def cut_decompress(decompressor, data):
    """What a decompressor gives from `data`, also where it is cut short: each block that is
    whole before the cut."""
    out = b""
    for at in range(0, len(data), 4096):
        out += decompressor.decompress(data[at:at + 4096])
    return out


def expected_inside(parts, data, outer, depth, carve, extent=None):
    """The images of the streams among `parts` (laid out as in `data`), and of theirs, each
    with the extent of the file's bytes its outermost stream takes."""
    found, at = [], 0
    for part in parts:
        length = len(part.bytes()) if isinstance(part, Stream) else len(part)
        if isinstance(part, Stream) and at < len(data) and depth <= 3:
            where = part.label(at) + (" > " + outer if outer else "")
            plain = decompressed(part, data[at:at + length])
            span = extent or (at, min(at + length, len(data)))
            found += [(where, offset, image, span) for offset, image in carve(plain)]
            found += expected_inside(part.inner, plain, where, depth + 1, carve, span)
        at += length
    return found


def found_once(raw, inside):
    """An image from a stream that the file holds as it is, among the bytes the stream takes
    (a compressor stored it), is the file's: its "found in" names the stream as well."""
    also = [[] for _ in raw]
    rest = []
    for where, offset, image, (first, end) in inside:
        for i, (at, kept) in enumerate(raw):
            if kept == image and first <= at and at + len(kept) <= end and where not in also[i]:
                also[i].append(where)
                break
        else:
            rest.append((where, offset, image))
    return [(where_file(a), at, kept) for a, (at, kept) in zip(also, raw)] + rest


def where_file(also):
    return ", also ".join(["file"] + sorted(also))


def noise(seed, count):
    """Random bytes with no PNG marker and no header of a stream that opens."""
    r = random.Random(seed)
    return bytes(r.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(count))


def case(parts, cut=None):
    """The container's bytes, and the images expected by each carve."""
    data = b"".join(p.bytes() if isinstance(p, Stream) else p for p in parts)
    if cut is not None:
        data = data[:cut(data)]
    expected = {}
    for mode, rule in (("default", carve), ("whole", carve_whole)):
        expected[mode] = found_once(rule(data), expected_inside(parts, data, "", 1, rule))
    return data, expected


A, B, C, D = IMAGES
kinds = ["zlib", "gzip", "zip", "xz", "bzip2", "lzma"] + (["zstd"] if zstandard else []) + (["lz4"] if lz4 else [])
cases = {}
# One stream of each kind, with text around the images and around the stream.
for kind in kinds:
    cases[kind] = case([noise(1, 77), Stream(kind, [noise(2, 100), A, noise(3, 50), B, C])])
# Nested: a zip entry in a gzip, three deep, and a fourth stream that is not opened.
cases["zip-in-gzip"] = case([Stream("gzip", [noise(4, 10), Stream("zip", [A, D], "textures/ui/button.png"), B])])
cases["three-deep"] = case([noise(5, 3), Stream("xz", [C, Stream("gzip", [noise(6, 9), Stream("zlib", [A, B])])])])
cases["four-deep"] = case([Stream("zlib", [A, Stream("zlib", [B, Stream("zlib", [C, Stream("zlib", [D])])])])])
# Several streams side by side.
cases["side-by-side"] = case([Stream(k, [D, A]) for k in kinds] + [noise(7, 5)])
# A stream cut by the end of the file: the images whole before the cut, nothing else.
for kind in ["zlib", "gzip", "zip", "xz", "lzma"]:
    cases["cut-" + kind] = case([noise(8, 20), Stream(kind, [A, B, C, noise(9, 4000), D])],
                                cut=lambda data: len(data) * 2 // 3)
# bzip2 at its lowest level, blocks of 100,000 bytes: cut inside the second block.
cases["cut-bzip2"] = case([noise(16, 20), Stream("bzip2", [A, B, C, noise(17, 150000), D], level=1)],
                          cut=lambda data: len(data) * 3 // 4)
cases["bzip2-in-zip"] = case([Stream("zip", [Stream("bzip2", [A, noise(18, 9), B], level=9)], "pics.bz2")])
cases["lzma-in-bzip2"] = case([Stream("bzip2", [C, Stream("lzma", [A, D])], level=1)])
# A stream that ends inside an image: that image is dropped.
cases["ends-inside-png"] = case([Stream("zlib", [A, B[: len(B) // 2]])])
# Images stored as they are: each is the file's, and names its stream too.
cases["stored-zip"] = case([Stream("zip", [A], "icons/a.png", 0), noise(13, 40),
                            Stream("zip", [B], "icons/b.png", 0), Stream("zip", [C], "c.png")])
cases["stored-gzip"] = case([noise(14, 9), Stream("gzip", [A, noise(15, 30), D], level=0)])
cases["stored-zip-in-gzip"] = case([Stream("gzip", [Stream("zip", [B], "b.png", 0)], level=0)])
# An image whose IDAT starts with a zlib header, followed by a zlib stream of its own.
cases["idat-not-opened"] = case([A, noise(10, 8), Stream("zlib", [B])])

failures = []
with tempfile.TemporaryDirectory() as work:
    for name, (data, expected) in sorted(cases.items()):
        path = os.path.join(work, name + ".bin")
        with open(path, "wb") as f:
            f.write(data)
        for whole in ([], ["--whole-images"]):
            want = sorted((where, offset, hashlib.sha256(image).hexdigest())
                          for where, offset, image in expected["whole" if whole else "default"])
            out = os.path.join(work, name + ("-whole" if whole else "") + ".out")
            os.mkdir(out)
            listing = subprocess.run(command + ["--inflate", "--list"] + whole + [path],
                                     capture_output=True, text=True)
            written = subprocess.run(command + ["--inflate", "-q", "-o", out] + whole + [path],
                                     capture_output=True, text=True)
            if listing.returncode != 0 or written.returncode != 0:
                failures.append("%s%s: exit %d/%d: %s%s" % (name, whole, listing.returncode,
                                written.returncode, listing.stderr, written.stderr))
                continue
            rows = [line.split("\t") for line in listing.stdout.splitlines()[1:]]
            got = []
            for row in rows:
                number, file, offset, where = row[0], row[1], row[2], row[-1]
                if where.startswith("file, also "):
                    where = where_file(where[len("file, also "):].split(", also "))
                with open(os.path.join(out, file), "rb") as f:
                    got.append((where, int(offset), hashlib.sha256(f.read()).hexdigest()))
            got.sort()
            if len(os.listdir(out)) != len(rows):
                failures.append("%s%s: %d files for %d rows" % (name, whole, len(os.listdir(out)), len(rows)))
            if got != want:
                failures.append("%s%s:\n  expected %s\n  found    %s" % (
                    name, whole, [(w, o) for w, o, _ in want], [(w, o) for w, o, _ in got]))
    print("%d containers (%s), each with and without --whole-images" % (len(cases), ", ".join(kinds)))

    # Tar archives of the images, bzip2'd at its highest and lowest levels and as LZMA-alone:
    # each image byte for byte, its "found in" naming its member.
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for i, image in enumerate(IMAGES):
            info = tarfile.TarInfo("icons/%d.png" % i)
            info.size, info.mtime = len(image), 0
            archive.addfile(info, io.BytesIO(image))
    tar = tar.getvalue()
    members = tarfile.open(fileobj=io.BytesIO(tar)).getmembers()
    for name, packed, kind in (("tar-bz2-9", bz2.compress(tar, 9), "bzip2"),
                               ("tar-bz2-1", bz2.compress(tar, 1), "bzip2"),
                               ("tar-lzma", lzma.compress(tar, format=lzma.FORMAT_ALONE), "lzma")):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(packed)
        want = sorted(("tar member %s at 0x%X > %s at 0x0" % (m.name, m.offset, kind), m.offset_data,
                       hashlib.sha256(image).hexdigest()) for m, image in zip(members, IMAGES))
        out = os.path.join(work, name + ".out")
        os.mkdir(out)
        listing = subprocess.run(command + ["--inflate", "--list", path], capture_output=True, text=True)
        written = subprocess.run(command + ["--inflate", "-q", "-o", out, path], capture_output=True, text=True)
        rows = [line.split("\t") for line in listing.stdout.splitlines()[1:]]
        got = []
        for row in rows:
            with open(os.path.join(out, row[1]), "rb") as f:
                got.append((row[-1], int(row[2]), hashlib.sha256(f.read()).hexdigest()))
        if listing.returncode != 0 or written.returncode != 0 or sorted(got) != want:
            failures.append("%s: exit %d/%d\n  expected %s\n  found    %s%s" % (
                name, listing.returncode, written.returncode, [(w, o) for w, o, _ in want],
                [(w, o) for w, o, _ in sorted(got)], listing.stderr + written.stderr))

    # The limit: one line on stderr and in the report (after the window's own images), and the
    # scan of the file goes on (the image after the stream is still found).
    path = os.path.join(work, "limit.bin")
    with open(path, "wb") as f:
        f.write(Stream("zlib", [noise(11, 5000), A]).bytes() + noise(12, 30) + B)
    report = os.path.join(work, "limit.tsv")
    out = os.path.join(work, "limit.out")
    os.mkdir(out)
    limited = subprocess.run(command + ["--inflate", "--inflate-limit", "1000", "-q", "-o", out,
                                        "--report", report, path], capture_output=True, text=True)
    line = "Looking inside compressed data stopped: 1000 decompressed bytes, the limit, were reached."
    with open(report) as f:
        reported = f.read().splitlines()
    if (limited.returncode != 0 or limited.stderr.splitlines() != ["resource-delver-cli: " + line] or
            reported[2:] != ["# " + line] or not reported[1].endswith("\tfile") or
            os.listdir(out) != ["000001.png"]):
        failures.append("limit: exit %d, stderr %r, report %r, files %r" % (
            limited.returncode, limited.stderr, reported, os.listdir(out)))
    usage = subprocess.run(command + ["--inflate-limit", "10", path], capture_output=True, text=True)
    if usage.returncode != 2:
        failures.append("--inflate-limit without --inflate: exit %d" % usage.returncode)

if failures:
    print("FAIL:\n" + "\n".join(failures))
    sys.exit(1)
