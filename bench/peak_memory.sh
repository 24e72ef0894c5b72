#!/usr/bin/env bash
# Peak memory of the command-line outputs against the decoded picture they
# are made from (width x height x 4 bytes), process to process: --export,
# --carved and --gcode of each picture, at the stored defaults (a fresh
# settings folder) and with the options given. Prints each output's peak
# (/usr/bin/time) and its ratio to the picture.
#
# Usage: bench/peak_memory.sh RELIEFVIEW_BINARY PICTURE... [-- OPTIONS...]
# e.g. bench/peak_memory.sh build/reliefview photo24.jpg -- --width 8
#
# A grainy 24-MP photo, made with ImageMagick (whose stock limits stop short
# of much larger ones):
#   convert -seed 3 -size 600x400 plasma:fractal -colorspace gray -blur 0x8 \
#     -resize 6000x4000! -attenuate 0.4 +noise Gaussian -quality 90 photo24.jpg
set -euo pipefail
program=$(readlink -f "$1")
shift
pictures=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  pictures+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for path in "${pictures[@]}"; do
  read -r width height <<<"$(identify -ping -format '%w %h' "$path")"
  decoded=$((width * height * 4 / 1024))
  for output in export carved gcode; do
    case $output in export) file=b.stl ;; carved) file=c.stl ;; gcode) file=g.nc ;; esac
    config=$(mktemp -d -p "$work")
    XDG_CONFIG_HOME=$config /usr/bin/time -f "%M" -o "$work/peak" \
      "$program" "$path" "--$output" "$work/$file" "$@" >/dev/null
    peak=$(tail -1 "$work/peak")
    printf '%s (%sx%s) %s --%s: peak %s KB, picture %s KB, ratio %s\n' "$(basename "$path")" "$width" "$height" \
      "$*" "$output" "$peak" "$decoded" "$(awk -v p="$peak" -v d="$decoded" 'BEGIN { printf "%.2f", p / d }')"
    rm -f "$work/$file"
  done
done
