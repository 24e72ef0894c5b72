#!/usr/bin/env bash
# How faithfully the exported relief follows the original behind a grainy
# 8-bit picture, against a peer, hmm (github.com/fogleman/hmm, which blurs
# with a Gaussian of whole pixels before meshing), process to process.
#
# Two truths in 16-bit grey, hills with raised lettering (strokes 60 grey
# levels high) and rings of sharp steps 60 levels apart, go to both programs
# as 8-bit pictures with Gaussian grain of 3 grey levels. The program runs
# with --smooth 0.1 to 0.8 mm and --keep-edges on a board of 0.1 mm pixels,
# the peer with --blur 1 to 8 pixels, both meshed within half a grey level.
# Each file's top surface, rasterised at every pixel centre, is compared with
# the truth: the RMS error in grey levels (of 255) over the whole picture,
# within three pixels of a step and away from them, and the largest. Then a
# gentle 8-bit ramp (0 to 40 grey levels across 1200 pixels) exported as the
# program does by default: its relief's triangles and RMS error from the true
# ramp.
#
# Usage: bench/prepared_peer.sh PEER_HMM_BINARY [RELIEFVIEW_BINARY]
# Builds and fetches nothing: it needs build/bench/adaptive_stl (the
# pictures and the measures) and the program (build/reliefview unless
# given), and skips when the peer is missing.
#
# The peer, built under /tmp (it needs glm: apt-get install -y libglm-dev):
#   git clone https://github.com/fogleman/hmm /tmp/hmm && make -C /tmp/hmm
#   bench/prepared_peer.sh /tmp/hmm/bin/release/hmm
#
# Environment: WIDTH and HEIGHT (default 1600 x 1200, the truths' size),
# SMOOTH (default "0.1 0.2 0.4 0.8", mm), BLUR (default "1 2 4 8", pixels),
# KINDS (default "hills steps").
set -euo pipefail
cd "$(dirname "$0")/.."

peer=${1:-}
reliefview=${2:-build/reliefview}
if [ -z "$peer" ] || [ ! -x "$peer" ]; then
  echo "prepared_peer: no peer binary at '${peer}'; skipped (see the top of $0 to build it)"
  exit 0
fi
tool=build/bench/adaptive_stl
for binary in "$tool" "$reliefview"; do
  if [ ! -x "$binary" ]; then
    echo "prepared_peer: $binary is not built; skipped (ninja -C build reliefview adaptive_stl)"
    exit 0
  fi
done
width=${WIDTH:-1600}
height=${HEIGHT:-1200}
smooths=${SMOOTH:-0.1 0.2 0.4 0.8}
blurs=${BLUR:-1 2 4 8}
kinds=${KINDS:-hills steps}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's defaults, not whatever settings this machine has stored.
export XDG_CONFIG_HOME="$work/config"

# The board: 254 dpi makes a pixel 0.1 mm, so a smoothing of N tenths of a
# millimetre is the peer's blur of N pixels; a relief 1/4 inch deep on a
# board 1/2 inch thick with no border. The file is in mm: pixel (i, j) at
# x = 0.05 + 0.1 i, y = 0.05 + 0.1 (rows - 1 - j), height 0 at z = 6.35 and
# 1 at the top face, z = 12.7.
board=(--dpi 254 --depth 0.25 --thickness 0.5 --border 0)
ours_frame=(0.05 0.1 6.35 6.35)
peer_frame=(0 1 0 1)
# Half a grey level: in heights (0 to 1) for the peer at -z 1, in mm of the
# relief's depth for the program.
bound=$(awk 'BEGIN { printf "%.9g", 0.5 / 255 }')
bound_mm=$(awk -v b="$bound" 'BEGIN { printf "%.9g", b * 6.35 }')

# Measures a file against a truth; sets relief, rms, near, away, largest.
measure() {
  "$tool" fidelity "$1" "$2" "${@:3}" >"$work/fidelity" || { cat "$work/fidelity"; return 1; }
  read -r _ relief _ rms _ near _ away _ largest _ _ _ _ <"$work/fidelity"
}

# The frame checked first: the clean hills exported unsmoothed must come back
# within the bound at every pixel centre.
"$tool" make hills "$width" "$height" "$work/truth.png"
"$reliefview" --export "$work/ours.stl" "${board[@]}" --smooth 0 --resolution pixels --max-error "$bound_mm" \
  "$work/truth.png" >/dev/null
measure "$work/truth.png" "$work/ours.stl" "${ours_frame[@]}"
echo "frame check: the clean 16-bit hills unsmoothed, RMS $rms and largest $largest grey levels (bound 0.5)"
if awk -v l="$largest" 'BEGIN { exit !(l > 0.5) }'; then
  echo "prepared_peer: the program's file does not line up with its picture; the measures would be wrong"
  exit 1
fi

printf '%-6s %-6s %-14s %10s %10s %10s %10s %10s\n' picture who preparation triangles RMS "@steps" away largest
summary=()
for kind in $kinds; do
  "$tool" make "$kind" "$width" "$height" "$work/truth.png"
  "$tool" grain "$work/truth.png" "$work/picture.png" 3 7
  ours_best=inf ours_best_near=inf peer_best=inf peer_best_near=inf
  for smooth in $smooths; do
    "$reliefview" --export "$work/ours.stl" "${board[@]}" --smooth "$smooth" --keep-edges --resolution pixels \
      --max-error "$bound_mm" "$work/picture.png" >/dev/null
    measure "$work/truth.png" "$work/ours.stl" "${ours_frame[@]}"
    printf '%-6s %-6s %-14s %10d %10.4f %10.4f %10.4f %10.4f\n' "$kind" ours "smooth $smooth" "$relief" "$rms" "$near" "$away" "$largest"
    ours_best=$(awk -v a="$ours_best" -v b="$rms" 'BEGIN { print (b < a ? b : a) }')
    ours_best_near=$(awk -v a="$ours_best_near" -v b="$near" 'BEGIN { print (b < a ? b : a) }')
  done
  for blur in $blurs; do
    "$peer" "$work/picture.png" "$work/peer.stl" -z 1 -e "$bound" --blur "$blur" -q
    measure "$work/truth.png" "$work/peer.stl" "${peer_frame[@]}"
    printf '%-6s %-6s %-14s %10d %10.4f %10.4f %10.4f %10.4f\n' "$kind" peer "blur $blur" "$relief" "$rms" "$near" "$away" "$largest"
    peer_best=$(awk -v a="$peer_best" -v b="$rms" 'BEGIN { print (b < a ? b : a) }')
    peer_best_near=$(awk -v a="$peer_best_near" -v b="$near" 'BEGIN { print (b < a ? b : a) }')
  done
  summary+=("$(awk -v k="$kind" -v o="$ours_best" -v p="$peer_best" -v on="$ours_best_near" -v pn="$peer_best_near" \
    'BEGIN { printf "%-6s best RMS ours %.4f, peer %.4f: ratio %.3f (goal <= 0.6); near steps ours %.4f, peer %.4f: ratio %.3f (goal <= 0.3)", k, o, p, o / p, on, pn, on / pn }')")
  rm -f "$work"/*.stl
done
printf '%s\n' "${summary[@]}"

# The ramp, exported with the program's defaults but for the board.
"$tool" make ramp 1200 400 "$work/truth.png"
"$tool" grain "$work/truth.png" "$work/picture.png" 0 7
"$reliefview" --export "$work/ours.stl" "${board[@]}" "$work/picture.png" >/dev/null
measure "$work/truth.png" "$work/ours.stl" "${ours_frame[@]}"
awk -v t="$relief" -v r="$rms" -v l="$largest" 'BEGIN {
  printf "ramp 0-40 over 1200 px, 8-bit, defaults: %d relief triangles (goal <= 200), RMS %.4f grey levels (goal <= 0.1), largest %.4f\n", t, r, l }'
