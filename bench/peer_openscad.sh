#!/usr/bin/env bash
# The command-line export against a peer, process to process: OpenSCAD
# turning a 316 x 316 grey PNG into a closed solid with surface() and -o
# (ASCII STL), and this program exporting the same picture at its finest
# (one cell per pixel, about half OpenSCAD's facets) and a 448 x 448 grey
# picture at about OpenSCAD's facet count. Prints each time (the best of a
# few runs), the facet counts and the ratio.
#
# Run by hand, as root: OpenSCAD is installed with apt-get when missing (it
# is large, so the set-up script leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v openscad >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends openscad >/dev/null
fi
[ -x build/reliefview ] || bash scripts/build.sh build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" # the defaults, not the user's settings

# A uniform grey PNG of the given side, written with Python's standard library.
grey_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
side, path = int(sys.argv[1]), sys.argv[2]
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\0" + bytes([128]) * side for _ in range(side))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(path, "wb").write(png)
PY
}

# Seconds of the fastest of $1 runs of the rest of the line.
best_of() {
  local runs=$1 best=0 start took
  shift
  for ((k = 0; k < runs; k++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    took=$(($(date +%s%N) - start))
    if ((best == 0 || took < best)); then best=$took; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

stl_facets() { # binary or ASCII
  if head -c 5 "$1" | grep -q '^solid'; then grep -c 'facet normal' "$1"; else
    python3 -c 'import struct,sys; print(struct.unpack("<I", open(sys.argv[1],"rb").read()[80:84])[0])' "$1"; fi
}

grey_png 316 "$work/grey.png"
grey_png 448 "$work/grey448.png"
echo "surface(file = \"$work/grey.png\");" >"$work/grey.scad"

peer=$(best_of 3 openscad -o "$work/peer.stl" "$work/grey.scad")
peer_facets=$(stl_facets "$work/peer.stl")
ours=$(best_of 10 env -u DISPLAY -u WAYLAND_DISPLAY build/reliefview --export "$work/ours.stl" --cells 99856 "$work/grey.png")
our_facets=$(stl_facets "$work/ours.stl")
ours448=$(best_of 10 env -u DISPLAY -u WAYLAND_DISPLAY build/reliefview --export "$work/ours448.stl" --cells 200704 "$work/grey448.png")
our448_facets=$(stl_facets "$work/ours448.stl")

faster() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
printf 'openscad   316x316 grey: %8s s  %7d facets\n' "$peer" "$peer_facets"
printf 'reliefview 316x316 grey: %8s s  %7d facets  %sx faster\n' "$ours" "$our_facets" "$(faster "$peer" "$ours")"
printf 'reliefview 448x448 grey: %8s s  %7d facets  %sx faster\n' "$ours448" "$our448_facets" "$(faster "$peer" "$ours448")"
