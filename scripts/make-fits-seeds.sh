#!/usr/bin/env bash
# Makes the seed corpus of the FITS reader fuzz target: small real files written by astropy
# (which writes tile-compressed images through cfitsio's own algorithms) in the forms the
# reader meets: every BITPIX, BZERO-unsigned and BSCALE-scaled integers with BLANK, floats
# with NaN, an empty primary HDU with the image in an extension, a table before the image,
# an RGB cube, Rice, gzip, HCOMPRESS and PLIO tiles, and a gzip-wrapped file. Needs the
# packages of scripts/setup.sh (python3-astropy, gzip).
# Usage: scripts/make-fits-seeds.sh [output-folder]   (default fuzz/corpus/FITSReaderFuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-fuzz/corpus/FITSReaderFuzz}")
mkdir -p "$out"
# The system interpreter, which has the Debian packages' astropy.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$out" <<'PY'
import sys, os
import numpy as np
from astropy.io import fits

out = sys.argv[1]
rng = np.random.default_rng(11)
W, H = 7, 5

def header():
    h = fits.Header()
    h['OBJECT'] = 'M42'
    h['DATE-OBS'] = '2024-01-02T21:30:00'
    h['EXPTIME'] = 120.0
    h['CTYPE1'] = 'RA---TAN'
    h['CRVAL1'] = 83.8221
    return h

def save(name, hdus):
    fits.HDUList(hdus).writeto(os.path.join(out, name), overwrite=True, checksum=True)

save('u8.fits', [fits.PrimaryHDU(rng.integers(0, 256, (H, W), dtype=np.uint8), header())])
save('u16-bzero.fits', [fits.PrimaryHDU(rng.integers(0, 65536, (H, W), dtype=np.uint16), header())])
save('i32.fits', [fits.PrimaryHDU(rng.integers(-100000, 100000, (H, W)).astype(np.int32))])
save('i64.fits', [fits.PrimaryHDU(rng.integers(0, 3, (H, W)).astype(np.int64))])
unit = rng.random((H, W)).astype(np.float32); unit[2, 3] = np.nan
save('f32-unit-nan.fits', [fits.PrimaryHDU(unit)])
physical = rng.normal(1200.0, 300.0, (H, W)); physical[0, 0] = np.inf; physical[1, 1] = np.nan
save('f64-physical.fits', [fits.PrimaryHDU(physical)])
scaled = fits.PrimaryHDU(rng.integers(-100, 100, (H, W)).astype(np.int16))
scaled.header['BSCALE'] = 0.01; scaled.header['BZERO'] = 1.0; scaled.header['BLANK'] = -100
save('i16-scaled-blank.fits', [scaled])
save('sci-extension.fits', [fits.PrimaryHDU(), fits.ImageHDU(rng.integers(0, 30000, (H, W)).astype(np.int16), header(), name='SCI')])
table = fits.BinTableHDU.from_columns([fits.Column(name='FLUX', format='E', array=np.arange(3, dtype=np.float32))])
save('table-then-image.fits', [fits.PrimaryHDU(), table, fits.ImageHDU(rng.integers(0, 255, (H, W), dtype=np.uint8))])
save('rgb-cube.fits', [fits.PrimaryHDU(rng.integers(0, 65536, (3, H, W), dtype=np.uint16), header())])
save('cube-four-planes.fits', [fits.PrimaryHDU(rng.integers(0, 100, (4, 3, 2), dtype=np.uint8))])
ints = rng.integers(0, 30000, (H, W)).astype(np.int16)
for kind in ('RICE_1', 'GZIP_1', 'GZIP_2', 'PLIO_1'):
    save('tiles-%s.fits' % kind.lower(), [fits.PrimaryHDU(), fits.CompImageHDU(ints, header(), compression_type=kind)])
# HCOMPRESS needs tiles of at least 4 x 4 and a less tiny image.
square = rng.integers(0, 30000, (16, 16)).astype(np.int16)
save('tiles-hcompress_1.fits', [fits.PrimaryHDU(), fits.CompImageHDU(square, compression_type='HCOMPRESS_1', tile_shape=(16, 16))])
save('tiles-float-rice.fits', [fits.PrimaryHDU(), fits.CompImageHDU(physical.astype(np.float32), compression_type='RICE_1')])
PY
gzip -n -c "$out/u16-bzero.fits" > "$out/u16-bzero.fits.gz"
ls -l "$out"
