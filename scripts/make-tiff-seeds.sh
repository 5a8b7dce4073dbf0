#!/usr/bin/env bash
# Makes the seed corpus of the TIFF reader fuzz target: small real files written by
# ImageMagick, tiffcp and exiftool in the layouts the reader meets (gray and RGB, 8 and 16
# bits, chunky, planar and tiled, every common compression, both byte orders, one strip and
# many, with texts, resolution and an IPTC block). Needs the tools of scripts/setup.sh.
# Usage: scripts/make-tiff-seeds.sh [output-folder]   (default fuzz/corpus/TIFFReaderFuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-fuzz/corpus/TIFFReaderFuzz}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two small sources: a gradient (compresses) and noise (does not).
convert -size 9x7 gradient:navy-orange -depth 16 "$work/rgb16.tif"
convert -size 9x7 xc: +noise Random -colorspace Gray -depth 8 "$work/gray8.tif"
convert "$work/rgb16.tif" -depth 8 "$work/rgb8.tif"
convert "$work/gray8.tif" -depth 16 "$work/gray16.tif"

seed() {  # seed NAME SOURCE TIFFCP-OPTIONS...
  local name=$1 source=$2
  shift 2
  tiffcp "$@" "$work/$source.tif" "$out/$name.tif"
}
seed gray8-none-le gray8 -c none -L
seed gray16-lzw-be gray16 -c lzw:2 -B -r 2
seed rgb8-packbits rgb8 -c packbits -r 1
seed rgb8-deflate-be rgb8 -c zip -B
seed rgb16-lzw-chunky rgb16 -c lzw:2 -r 3
seed rgb16-none-be-strips rgb16 -c none -B -r 2
seed rgb16-tiled rgb16 -c none -t -w 16 -l 16
convert "$work/rgb8.tif" -interlace plane -compress LZW "$out/rgb8-planar-lzw.tif"
convert "$work/rgb16.tif" -interlace plane -compress Zip -define tiff:endian=msb "$out/rgb16-planar-deflate-be.tif"
convert "$work/rgb8.tif" -compress JPEG "$out/rgb8-jpeg.tif"

# Texts, resolution in centimetres and an IPTC block (exiftool stores it as LONG words).
convert "$work/rgb16.tif" -units PixelsPerCentimeter -density 118x47 \
  -set comment "M42 in Orion" "$out/rgb16-metadata.tif"
tiffcp -B "$out/rgb16-metadata.tif" "$out/rgb16-metadata-be.tif"
for file in "$out/rgb16-metadata.tif" "$out/rgb16-metadata-be.tif"; do
  exiftool -q -overwrite_original -IPTC:Keywords=sky -IPTC:Keywords=moon -IPTC:ObjectName=M42 \
    -IPTC:Caption-Abstract="Orion nebula" -Copyright="(c) A. Astronomer" "$file"
done
ls -l "$out"
