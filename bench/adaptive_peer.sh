#!/usr/bin/env bash
# The adaptive mesher against a peer, hmm (github.com/fogleman/hmm, the same
# greedy insertion of the worst pixel into a Delaunay triangulation), process
# to process on 16-MP pictures: a smooth relief and a fractal terrain in
# 16-bit grey, and a grainy 8-bit photo enlarged from the test corpus. For
# each: triangles, time and peak memory (/usr/bin/time -v) and the largest
# error, measured alike on both files by rasterising their top surface at
# every pixel centre. The peer runs at our file's largest error, lowered a
# little until its own file is no worse, so the counts compare at the same
# error.
#
# Usage: bench/adaptive_peer.sh PEER_HMM_BINARY [RELIEFVIEW_BINARY]
# Builds and fetches nothing: it needs build/bench/adaptive_stl (the mesher
# alone, writing the top surface as STL in the peer's frame) and skips when
# the peer is missing. With RELIEFVIEW_BINARY the program's own export
# (--max-error, and the extra options in $RELIEFVIEW_ARGS) is timed as well;
# the tests check its files' error at every pixel.
#
# The peer, built under /tmp (it needs glm: apt-get install -y libglm-dev):
#   git clone https://github.com/fogleman/hmm /tmp/hmm && make -C /tmp/hmm
#   bench/adaptive_peer.sh /tmp/hmm/bin/release/hmm
#
# Environment: SIZE (default 4000, the pictures' side), ERROR (default half
# a grey level, 0.5/255), KINDS (default "smooth terrain photo").
set -euo pipefail
cd "$(dirname "$0")/.."

peer=${1:-}
reliefview=${2:-}
if [ -z "$peer" ] || [ ! -x "$peer" ]; then
  echo "adaptive_peer: no peer binary at '${peer}'; skipped (see the top of $0 to build it)"
  exit 0
fi
tool=build/bench/adaptive_stl
if [ ! -x "$tool" ]; then
  echo "adaptive_peer: $tool is not built; skipped (ninja -C build adaptive_stl)"
  exit 0
fi
size=${SIZE:-4000}
error=${ERROR:-$(awk 'BEGIN { printf "%.9g", 0.5 / 255 }')}
kinds=${KINDS:-smooth terrain photo}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"

# Runs the rest of the line under /usr/bin/time -v; sets seconds and kilobytes.
timed() {
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time")
  kilobytes=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
}

# The largest error and triangle count of a file against its picture.
measure() {
  "$tool" check "$1" "$2" 1 >"$work/check" || { cat "$work/check"; return 1; }
  triangles=$(awk '{ print $2 }' "$work/check")
  largest=$(awk '{ print $4 }' "$work/check")
}

printf '%-8s %-6s %12s %10s %10s %12s\n' picture who triangles seconds "peak MB" "largest err"
for kind in $kinds; do
  picture="$work/$kind.png"
  "$tool" make "$kind" "$size" "$size" "$picture"

  timed "$tool" mesh "$picture" "$work/ours.stl" "$error" 1
  ours_seconds=$seconds ours_kb=$kilobytes
  measure "$picture" "$work/ours.stl"
  ours_triangles=$triangles ours_largest=$largest

  peer_error=$ours_largest
  for attempt in 1 2 3 4; do
    timed "$peer" "$picture" "$work/peer.stl" -e "$peer_error" -z 1 -q
    measure "$picture" "$work/peer.stl"
    if awk -v a="$largest" -v b="$ours_largest" 'BEGIN { exit !(a <= b) }'; then break; fi
    peer_error=$(awk -v e="$peer_error" 'BEGIN { printf "%.9g", e * 0.9995 }')
  done
  printf '%-8s %-6s %12d %10.2f %10.1f %12.9f\n' "$kind" ours "$ours_triangles" "$ours_seconds" \
    "$(awk -v k="$ours_kb" 'BEGIN { print k / 1024 }')" "$ours_largest"
  printf '%-8s %-6s %12d %10.2f %10.1f %12.9f  (-e %s)\n' "$kind" peer "$triangles" "$seconds" \
    "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')" "$largest" "$peer_error"
  peer_seconds=$seconds peer_kb=$kilobytes
  awk -v t="$ours_triangles" -v pt="$triangles" -v s="$ours_seconds" -v ps="$seconds" -v m="$ours_kb" \
    -v pm="$kilobytes" 'BEGIN { printf "%-8s ratios: triangles %.3f (goal <= 1.2), time %.3f (goal <= 0.5), memory %.3f (goal <= 1)\n", "", t / pt, s / ps, m / pm }'

  if [ -n "$reliefview" ]; then
    # The whole export, process to process: a relief an inch deep, so the
    # error in millimetres is the heights' times 25.4, on a board with no
    # border and thick enough to keep its floor.
    # shellcheck disable=SC2086
    timed "$reliefview" --export "$work/program.stl" --depth 1 --thickness 1.25 --border 0 \
      --max-error "$(awk -v e="$error" 'BEGIN { printf "%.9g", e * 25.4 }')" ${RELIEFVIEW_ARGS:-} "$picture"
    program_triangles=$(sed -n 's/^[^:]*: \([0-9]*\) triangles.*/\1/p' "$work/out")
    printf '%-8s %-6s %12s %10.2f %10.1f  (the whole solid)\n' "$kind" program "$program_triangles" "$seconds" \
      "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')"
    awk -v s="$seconds" -v ps="$peer_seconds" -v m="$kilobytes" -v pm="$peer_kb" \
      'BEGIN { printf "%-8s program against the peer: time %.3f (goal <= 0.5), memory %.3f (goal <= 1)\n", "", s / ps, m / pm }'
  fi
  rm -f "$work"/*.stl
done
