#!/usr/bin/env python3
"""Writes the seed files of IPTCDecodeFuzz, ParametersFileFuzz and SwapFileFuzz.

Run from anywhere: python3 fuzz/corpus/make_record_seeds.py
The IPTC block of a real file is taken from a TIFF tagged by exiftool when it is installed.
"""
import os
import struct
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


# ---- IPTC blocks -------------------------------------------------------------------------
def dataset(number, data, record=2):
    return bytes([0x1C, record, number]) + struct.pack(">H", len(data)) + data


version = dataset(0, b"\x00\x04")
put("IPTCDecodeFuzz", "keywords.iptc",
    version + dataset(25, b"sky") + dataset(25, b"moon") + dataset(25, b"star") + bytes(7))
put("IPTCDecodeFuzz", "object-name.iptc", version + dataset(5, b"M") + bytes(3))
put("IPTCDecodeFuzz", "many-items.iptc",
    dataset(5, b"M31") + dataset(120, b"line one\rline two") + dataset(116, b"(c) 2024")
    + dataset(55, b"20240102") + dataset(80, b"Ann") + dataset(80, b"Bo") + dataset(90, b"\x1b%G", 1)
    + dataset(200, b"unknown") + version + bytes(2))
put("IPTCDecodeFuzz", "cut.iptc", dataset(5, b"M31") + b"\x1c\x02\x78\x00\x09Androm")

try:
    with tempfile.TemporaryDirectory() as tmp:
        tiff = os.path.join(tmp, "t.tif")
        # 1 x 1 gray, uncompressed.
        entries = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                   (273, 4, 110), (278, 3, 1), (279, 4, 1)]
        ifd = struct.pack("<H", len(entries)) + b"".join(
            struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in entries) + bytes(4)
        with open(tiff, "wb") as f:
            f.write(b"II*\x00" + struct.pack("<I", 8) + ifd + b"\x80")
        subprocess.run(["exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=sky",
                        "-IPTC:Keywords=deep space", "-IPTC:Caption-Abstract=Andromeda",
                        "-IPTC:CopyrightNotice=(c) 2024", "-IPTC:DateCreated=20240102", tiff],
                       check=True, stdin=subprocess.DEVNULL)
        block = subprocess.run(["exiftool", "-b", "-IPTC", tiff], check=True, capture_output=True,
                               stdin=subprocess.DEVNULL).stdout
        put("IPTCDecodeFuzz", "exiftool.iptc", block)
except (OSError, subprocess.CalledProcessError):
    print("exiftool not available: exiftool.iptc not written")

# ---- Parameters files --------------------------------------------------------------------
def parameters(values, version=109):
    header = b"Kestrova ZELOR Parameters File.\x00".ljust(256, b"\x00") + struct.pack("<II", 0x5A5A9876, version)
    (radius, order, cutoff, iterations, dark, dark_t, dark_a, bright, bright_t, bright_a,
     uniform, masks, shadows, highlights, midtones) = values
    body = struct.pack("<fffi", radius, order, cutoff, iterations) + struct.pack("<B3x", dark)
    body += struct.pack("<ff", dark_t, dark_a) + struct.pack("<B3x", bright)
    body += struct.pack("<fff", bright_t, bright_a, uniform) + struct.pack("<B3x", masks)
    body += struct.pack("<fff", shadows, highlights, midtones)
    return header + body


defaults = (1.5, 1.0, 0.001, 1, 1, 0.25, 0.5, 1, 0.25, 0.5, 0.8, 0, 0.0, 0.75, 0.5)
put("ParametersFileFuzz", "default.ZELOR-p", parameters(defaults))
put("ParametersFileFuzz", "tuned.ZELOR-p",
    parameters((2.75, 0.5, 0.002, 4, 0, 0.125, 0.375, 1, 0.625, 0.875, 0.3, 1, 0.2, 0.5, 0.7)))
put("ParametersFileFuzz", "version108.ZELOR-p", parameters(defaults, 108))
put("ParametersFileFuzz", "short.ZELOR-p", parameters(defaults)[:300])

# ---- Swap files --------------------------------------------------------------------------
def swap(width, height, planes):
    data = struct.pack("<iii", width, height, len(planes))
    for plane in planes:
        data += struct.pack("<%dH" % (width * height), *plane)
    return data


put("SwapFileFuzz", "gray-3x2.swp", swap(3, 2, [[1, 2, 3, 4, 5, 6]]))
put("SwapFileFuzz", "rgb-4x3.swp", swap(4, 3, [[c * 1000 + i for i in range(12)] for c in range(3)]))
put("SwapFileFuzz", "empty.swp", swap(0, 0, []))
put("SwapFileFuzz", "one-sample-short.swp", swap(3, 2, [[1, 2, 3, 4, 5, 6]])[:-2])
