#!/usr/bin/env bash
# Prints the time split (read, filter, write) and the peak memory of zelor-cli for the bundled
# sample and for a generated 4000 x 3000 RGB 16-bit star field, and compares reading plus
# writing that TIFF (zelor-cli convert) with tiffcp copying it, uncompressed and with LZW.
# Usage: scripts/cli-bench.sh [repetitions]   (ZELOR_BUILD_DIR: build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions="${1:-3}"
build="${ZELOR_BUILD_DIR:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zelor-cli >/dev/null
cli="$build/cli/zelor-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A sky background with noise, a few thousand stars and a gradient, like a real frame.
/usr/bin/python3 - "$work/field.tif" <<'PY'
import sys
import numpy as np
import tifffile
rng = np.random.default_rng(1)
h, w = 3000, 4000
y, x = np.mgrid[0:h, 0:w].astype(np.float32)
sky = 1500 + 400 * (x / w) + 300 * (y / h)
img = np.repeat(sky[:, :, None], 3, axis=2) + rng.normal(0, 250, (h, w, 3)).astype(np.float32)
for _ in range(4000):
    cx, cy = rng.uniform(8, w - 8), rng.uniform(8, h - 8)
    s, peak = rng.uniform(0.7, 2.5), rng.uniform(2000, 90000)
    x0, y0 = int(cx) - 7, int(cy) - 7
    gy, gx = np.mgrid[y0:y0 + 15, x0:x0 + 15]
    star = peak * np.exp(-((gx - cx) ** 2 + (gy - cy) ** 2) / (2 * s * s))
    img[y0:y0 + 15, x0:x0 + 15, :] += star[:, :, None] * np.array([1.0, 0.9, 0.8])
tifffile.imwrite(sys.argv[1], np.clip(img, 0, 65535).astype(np.uint16), photometric="rgb")
PY

# The run with the least total time of the repetitions, from the --verbose split lines.
run_split() {  # label, input, extra options...
  local label="$1" input="$2"; shift 2
  local lines=""
  for _ in $(seq "$repetitions"); do
    lines+="$("$cli" --verbose denoise "$input" -o "$work/out.tif" --overwrite "$@" 2>&1 >/dev/null |
      sed -n 's/.*: read \([0-9.]*\) s, filter \([0-9.]*\) s, write \([0-9.]*\) s.*/\1 \2 \3/p')"$'\n'
  done
  local peak
  peak="$("$cli" --verbose denoise "$input" -o "$work/out.tif" --overwrite "$@" 2>&1 >/dev/null | sed -n 's/^peak memory //p')"
  echo "$lines" | awk -v label="$label" -v peak="$peak" 'NF == 3 {
      t = $1 + $2 + $3; if (!n || t < bt) { bt = t; r = $1; f = $2; w = $3 }; n++ }
    END { printf "%-44s read %6.3f s  filter %6.3f s  write %6.3f s  peak %s\n", label, r, f, w, peak }'
}
echo "zelor-cli denoise, default parameters, best of $repetitions:"
run_split "hubble_deep_field.jpg (1000 x 872 RGB 8-bit)" samples/hubble_deep_field.jpg
run_split "4000 x 3000 RGB 16-bit TIFF" "$work/field.tif"
run_split "4000 x 3000 RGB 16-bit TIFF, --lzw output" "$work/field.tif" --lzw
run_split "4000 x 3000 RGB 16-bit TIFF, image masks" "$work/field.tif" --image-masks

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'; }
best_of() { local b="" t; for _ in $(seq "$repetitions"); do t=$(seconds "$@"); b=$(awk -v b="$b" -v t="$t" 'BEGIN { print (b == "" || t < b) ? t : b }'); done; echo "$b"; }
echo
echo "Read + write of the 4000 x 3000 TIFF against tiffcp, best of $repetitions (whole process):"
for compression in none lzw; do
  if [ "$compression" = lzw ]; then opt=--lzw; else opt=--no-lzw; fi
  ours=$(best_of "$cli" convert "$work/field.tif" -o "$work/conv.tif" --overwrite $opt)
  theirs=$(best_of tiffcp -c "$compression" "$work/field.tif" "$work/copy.tif")
  printf "  %-5s zelor-cli convert %6.3f s   tiffcp %6.3f s   ratio %.2f (goal <= 1.30)\n" \
    "$compression" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
done
