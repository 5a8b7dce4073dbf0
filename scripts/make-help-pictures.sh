#!/usr/bin/env bash
# Makes the before/after pictures of the help document from the bundled sample with the
# program itself (zelor-cli from the release build): one crop of the sample, filtered with
# the settings each section of help/en.html describes. Every picture is shown with the same
# brightness stretch (levels 0..40%) and enlarged 2x without interpolation, so the noise and
# the stars are visible; the filtering is done on the unstretched crop.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=build/release/cli/zelor-cli
[ -x "$cli" ] || { echo "build zelor-cli first (scripts/test.sh or cmake --build build/release)" >&2; exit 1; }
out=help/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert samples/hubble_deep_field.jpg -crop 200x160+624+390 +repage -depth 16 "$work/crop.tif"

picture() {  # name, then zelor-cli denoise options (none: the unfiltered crop)
  local name=$1; shift
  local source="$work/crop.tif"
  if [ "${1:-}" != "--none" ]; then
    "$cli" --quiet denoise "$work/crop.tif" -o "$work/$name.tif" --overwrite "$@" >/dev/null
    source="$work/$name.tif"
  fi
  convert "$source" -level 0,40% -filter point -resize 200% -depth 8 "$out/$name.png"
}

picture original --none
picture defaults
picture radius-3 --radius 3
picture order-0.5 --order 0.5
picture order-3 --order 3
picture iterations-3 --iterations 3
picture no-edges-protection --no-dark --no-bright
picture low-thresholds --dark-threshold 0.1 --bright-threshold 0.1
picture uniform-mask-0.4 --uniform-mask 0.4
picture image-masks --image-masks
echo "pictures written to $out"
