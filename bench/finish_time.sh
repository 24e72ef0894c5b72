#!/usr/bin/env bash
# The finishing's machine time at the finish it reaches, against an earlier
# build of the program and against a plain raster at the stepover.
#
# For each picture the earlier build and this one write the finishing with
# the same options; a plain raster is this build with a finish so loose
# that no line is added. Each file's time is the program's estimate (GRBL
# 1.1's planner, see grbl_time.sh for how it compares), and
# build/bench/finish_check replays each file to say how far above what the
# bit can reach it leaves the board (99th percentile and most, against the
# stepover's flat-floor scallop plus a hundredth of a millimetre).
#
# Usage: bench/finish_time.sh EARLIER_RELIEFVIEW [RELIEFVIEW]
# Environment: PICTURES (default: the corpus's photos), OPTIONS (default:
# none: the program's own defaults for the board and the bit).
set -euo pipefail
cd "$(dirname "$0")/.."

earlier=${1:-}
reliefview=${2:-build/reliefview}
check=build/bench/finish_check
if [ -z "$earlier" ] || [ ! -x "$earlier" ]; then
  echo "finish_time: no earlier build at '${earlier}'; skipped"
  exit 0
fi
for binary in "$reliefview" "$check"; do
  if [ ! -x "$binary" ]; then
    echo "finish_time: $binary is not built; skipped (ninja -C build reliefview finish_check)"
    exit 0
  fi
done
corpus=tests/data/corpus/jpeg
pictures=${PICTURES:-$corpus/pillow/junk_jpeg_header.jpg $corpus/image-rs/progressive-3.jpg \
$corpus/pillow/hopper_bad_exif.jpg $corpus/pillow/truncated_exif_dpi.jpg}
read -r -a options <<<"${OPTIONS:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's defaults, not whatever settings this machine has stored.
export XDG_CONFIG_HOME="$work/config"

# "1 h 05 min", "4 min 10 s", "12 s" in seconds.
seconds_of() {
  awk '{ t = 0; for (i = 1; i < NF; i += 2) t += $i * ($(i + 1) == "h" ? 3600 : $(i + 1) == "min" ? 60 : 1); print t }' <<<"$1"
}

# One file: its time in seconds, and the replay's figures.
measure() {
  local said file=$1
  shift
  said=$("$@" --gcode "$file" "${options[@]}" "$picture")
  local seconds
  seconds=$(seconds_of "${said##*, about }")
  local figures
  figures=$("$check" "${options[@]}" "$picture" -- "$file" |
    sed -n 's/^above the reach: 50% within [0-9.]*, 99% within \([0-9.]*\), at most \([0-9.]*\) .*; \([0-9.]*\)% within allowed/\1 \2 \3/p')
  echo "$seconds $figures"
}

echo "options: ${options[*]:-(defaults)}"
printf '%-26s %-9s %10s %8s %8s %8s %7s\n' picture build seconds ratio p99 most within
for picture in $pictures; do
  name=$(basename "${picture%.*}")
  read -r old_s old_p99 old_most old_within <<<"$(measure "$work/earlier.nc" "$earlier")"
  read -r new_s new_p99 new_most new_within <<<"$(measure "$work/new.nc" "$reliefview")"
  read -r plain_s plain_p99 plain_most plain_within <<<"$(measure "$work/plain.nc" "$reliefview" --finish 1000)"
  for row in "earlier $old_s $old_p99 $old_most $old_within" "this $new_s $new_p99 $new_most $new_within" \
    "plain $plain_s $plain_p99 $plain_most $plain_within"; do
    read -r build s p99 most within <<<"$row"
    awk -v n="$name" -v b="$build" -v s="$s" -v o="$old_s" -v p="$p99" -v m="$most" -v w="$within" \
      'BEGIN { printf "%-26s %-9s %10.0f %8.3f %8.4f %8.4f %6.2f%%\n", n, b, s, s / o, p, m, w }'
  done
done
