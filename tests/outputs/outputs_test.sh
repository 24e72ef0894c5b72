#!/usr/bin/env bash
# The program's files, byte for byte: boards exported as STL, OBJ and 3MF,
# carved boards, G-code for GRBL and LinuxCNC with and without roughing, and
# the first frame as a PNG, for the sample, pictures of the corpus and a 16-bit
# depth map (depth16.png, from make_depth16.py) at several stored settings,
# against the checksums in expected.sha256. Changes to the code's layout must
# leave every one of them as it was.
#
#   outputs_test.sh PROGRAM            check against expected.sha256
#   outputs_test.sh PROGRAM --record   write expected.sha256 anew
#
# The snapshots need a display (the test suite runs under Xvfb).
set -euo pipefail
# A sanitizer build's run preloads its runtime: for the program only.
preload=${LD_PRELOAD:-}
unset LD_PRELOAD
program=$(readlink -f "$1")
reliefview() { LD_PRELOAD=$preload "$program" "$@"; }
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pictures=(
  samples/sample.png
  tests/data/corpus/jpeg/go/video-001.jpeg
  tests/data/corpus/jpeg/image-rs/portrait_2.jpg
  tests/data/corpus/png/pngsuite/basn6a16.png
  tests/data/corpus/png/pillow/exif.png
  tests/data/corpus/tga/pillow/rgb32rle.tga
  tests/data/corpus/png/pngsuite/basn0g16.png
  tests/outputs/depth16.png
)

# name | stored settings | export options | carving options | G-code options
# The G-code's stepovers are ones the cells of every picture here cut within
# a quarter (from 32 pixels over the board, 4.8 mm cells, to 0.6 mm ones):
# the program refuses a stepover its cells would change by more.
settings=(
  "defaults|||--bit ball|--stepover 4"
  "budget-invert-inches|KQPV_MAXPOLYS=5000 KQPV_INVERT=1 KQPV_DPI=72|--inches|--inches --bit vee --diameter 0.25 --tip 0.01|--inches --dialect linuxcnc --rough-bit ball --one-way --pattern columns --stepover 0.16"
  "slab-hidden|KQPV_PLANKVIEW=0 KQRV_DEPTH=0.3 KQPV_MAXPOLYS=60000 KQPV_WIDTH=4|--cells 3000|--bit tapered --diameter 3 --tip 0.5 --cells 3000|--dialect linuxcnc --rough-bit flat --pattern both --stepover 2.8"
  "flat-grbl|KQPV_DPI=50|--max-error 0.05|--bit flat --diameter 2|--bit flat --diameter 2 --rough-bit flat --stepover 4"
  # The heights as the picture gives them, at its pixels; and prepared by
  # every step at once.
  "unprepared|KQPV_SMOOTH=0 KQPV_KEEPTERRACES=1 KQPV_RESOLUTION=0|||--bit ball --stepover 4"
  "prepared|KQPV_AUTOLEVELS=1 KQPV_GAMMA=1.5 KQPV_SMOOTH=0.4 KQPV_KEEPEDGES=1 KQPV_RESOLUTION=0.25 KQPV_INVERT=1||--bit ball|--stepover 4"
)

cd "$work"
for setting in "${settings[@]}"; do
  IFS='|' read -r name stored options carving gcode <<<"$setting"
  config="$work/config-$name"
  mkdir -p "$config/ReliefView"
  {
    echo "[General]"
    for pair in $stored; do echo "$pair"; done
  } >"$config/ReliefView/ReliefView.conf"
  for picture in "${pictures[@]}"; do
    base=$(basename "$picture")
    base=${base%.*}-$name
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$config reliefview --export "$base.stl" $options "$source_dir/$picture" >/dev/null
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$config reliefview --export "$base.obj" $options "$source_dir/$picture" >/dev/null
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$config reliefview --export "$base.3mf" $options "$source_dir/$picture" >/dev/null
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$config reliefview --carved "$base-carved.stl" $carving "$source_dir/$picture" >/dev/null
    # shellcheck disable=SC2086
    XDG_CONFIG_HOME=$config reliefview --gcode "$base.nc" $gcode "$source_dir/$picture" >/dev/null
    XDG_CONFIG_HOME=$config reliefview --snapshot "$base.png" --size 400x300 "$source_dir/$picture" 2>/dev/null
  done
done

if [ "${2:-}" = "--record" ]; then
  sha256sum -- *.stl *.obj *.3mf *.nc *.png >"$here/expected.sha256"
  echo "recorded $(wc -l <"$here/expected.sha256") files"
  exit 0
fi
sha256sum --quiet -c "$here/expected.sha256"
echo "all $(wc -l <"$here/expected.sha256") files as expected"
