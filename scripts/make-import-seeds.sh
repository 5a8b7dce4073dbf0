#!/usr/bin/env bash
# Makes the seed corpora of the bitmap and JPEG import fuzz targets from real tools
# (ImageMagick's convert, cjpeg from libjpeg-turbo-progs) plus a few hand-made bitmaps that no
# tool writes (top-down rows, a coloured palette). Small files, so that the fuzzer stays fast.
# Usage: scripts/make-import-seeds.sh   (rewrites fuzz/corpus/BitmapFuzz and JPEGFuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
bmp=fuzz/corpus/BitmapFuzz
jpg=fuzz/corpus/JPEGFuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$bmp" "$jpg"
rm -f "$bmp"/* "$jpg"/*

# Source pixmaps: odd sizes so that rows need padding and chroma blocks are partial.
python3 - "$work" <<'PY'
import random, struct, sys
work = sys.argv[1]
random.seed(4)
def pnm(name, magic, w, h, ch):
    data = bytes(random.randrange(256) for _ in range(w * h * ch))
    open(f"{work}/{name}", "wb").write(b"%s %d %d 255\n" % (magic, w, h) + data)
pnm("rgb.ppm", b"P6", 13, 7, 3)
pnm("gray.pgm", b"P5", 13, 7, 1)
pnm("tiny.ppm", b"P6", 3, 2, 3)
PY

# Bitmaps written by ImageMagick.
convert "$work/rgb.ppm" -type TrueColor BMP3:"$bmp/rgb24-info-header.bmp"
convert "$work/rgb.ppm" -type TrueColor BMP:"$bmp/rgb24-v5-header.bmp"
convert "$work/gray.pgm" +dither -type Palette -compress None BMP3:"$bmp/gray8-info-header.bmp"
convert "$work/gray.pgm" +dither -type Palette -compress RLE BMP3:"$bmp/gray8-rle.bmp"
convert "$work/tiny.ppm" BMP2:"$bmp/core-header.bmp"
convert "$work/gray.pgm" -monochrome -compress None BMP3:"$bmp/mono1.bmp"
convert "$work/tiny.ppm" -alpha set -type TrueColorAlpha BMP:"$bmp/rgba32-bitfields.bmp"

# Hand-made bitmaps: top-down rows, and an 8-bit file with a coloured 16-entry palette.
python3 - "$bmp" <<'PY'
import struct, sys
out = sys.argv[1]
def bmp(name, w, h, bits, top_down, palette):
    row = (w * bits + 31) // 32 * 4
    off = 14 + 40 + 4 * len(palette)
    pixels = bytearray()
    for y in range(h):
        line = bytes((x * 31 + y * 17 + c) & 0xFF for x in range(w) for c in range(bits // 8))
        pixels += line + b"\xEE" * (row - len(line))
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette) if bits == 8 else 0, 0)
    open(f"{out}/{name}", "wb").write(head + info + b"".join(palette) + pixels)
bmp("rgb24-top-down.bmp", 5, 3, 24, True, [])
bmp("gray8-coloured-palette-top-down.bmp", 7, 2, 8, True,
    [bytes((255 - 16 * i, 8 * i, 40 * i & 0xFF, 0)) for i in range(16)])
PY

# JPEG files written by cjpeg in each coding mode, and by ImageMagick.
cjpeg -outfile "$jpg/gray-baseline.jpg" "$work/gray.pgm"
cjpeg -progressive -outfile "$jpg/gray-progressive.jpg" "$work/gray.pgm"
cjpeg -outfile "$jpg/rgb-420.jpg" "$work/rgb.ppm"
cjpeg -sample 1x1 -optimize -outfile "$jpg/rgb-444-optimized.jpg" "$work/rgb.ppm"
cjpeg -progressive -sample 2x1 -outfile "$jpg/rgb-422-progressive.jpg" "$work/rgb.ppm"
cjpeg -arithmetic -outfile "$jpg/rgb-arithmetic.jpg" "$work/rgb.ppm"
cjpeg -restart 1 -quality 30 -outfile "$jpg/rgb-restart.jpg" "$work/rgb.ppm"
cjpeg -rgb -outfile "$jpg/rgb-no-transform.jpg" "$work/tiny.ppm"
convert "$work/tiny.ppm" -colorspace CMYK "$jpg/cmyk.jpg"

ls -l "$bmp" "$jpg"
