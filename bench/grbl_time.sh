#!/usr/bin/env bash
# The G-code's time estimate against GRBL 1.1h's own planner, process to
# process.
#
# The program writes finishing, roughing and detail files, in millimetres and in
# inches, for a few pictures; each goes through the peer, which runs the file
# through GRBL's own serial receive, parser, planner and stepper code and
# counts the stepper interrupt's clock (dwells and GRBL's own delays
# included) with a sender that keeps GRBL's buffer full. For each file: the
# program's estimate as printed, GRBL's time, and their ratio.
#
# Usage: bench/grbl_time.sh GRBLTIME_BINARY [RELIEFVIEW_BINARY]
# Builds and fetches nothing: it needs the program (build/reliefview unless
# given), and skips when the peer is missing.
#
# The peer, grbltime: GRBL 1.1h (github.com/gnea/grbl, build 20190830)
# compiled for the PC with grbl-sim's stand-ins for the AVR
# (github.com/grbl/grbl-sim), and a small harness around them: a main that
# reads the settings file given with -p and the G-code file through GRBL's
# receive interrupt, lets simulated time pass (in stepper interrupt clock
# cycles) only while the parser waits, and ends with a line
# "TIME grbl_s=SECONDS ...", after "ERROR error:N at line L" for any line
# GRBL refuses. Both are GPL: build it beside the project, never into it.
#
# Environment: MAX_RATE (default 3000,3000,1000 mm/min), ACCEL (default
# 200,200,100 mm/s²) and JUNCTION (default 0.01 mm), the machine both are
# given; PICTURES (default two of tests/data and the sample); WIDTH (default
# 4, the board's inches).
set -euo pipefail
cd "$(dirname "$0")/.."

peer=${1:-}
reliefview=${2:-build/reliefview}
if [ -z "$peer" ] || [ ! -x "$peer" ]; then
  echo "grbl_time: no peer binary at '${peer}'; skipped (see the top of $0 to build it)"
  exit 0
fi
if [ ! -x "$reliefview" ]; then
  echo "grbl_time: $reliefview is not built; skipped (ninja -C build reliefview)"
  exit 0
fi
reliefview=$(readlink -f "$reliefview")
peer=$(readlink -f "$peer")
max_rate=${MAX_RATE:-3000,3000,1000}
accel=${ACCEL:-200,200,100}
junction=${JUNCTION:-0.01}
pictures=${PICTURES:-samples/sample.png tests/data/corpus/jpeg/pillow/hopper.jpg tests/data/sample_frame.png}
width=${WIDTH:-4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's defaults, not whatever settings this machine has stored.
export XDG_CONFIG_HOME="$work/config"

# GRBL's settings for the same machine: 800 steps/mm on every axis, the
# limits given, no soft or hard limits nor homing, the report in mm.
IFS=, read -r rate_x rate_y rate_z <<<"$max_rate"
IFS=, read -r accel_x accel_y accel_z <<<"$accel"
cat >"$work/settings.nc" <<EOF
\$100=800
\$101=800
\$102=800
\$110=$rate_x
\$111=$rate_y
\$112=$rate_z
\$120=$accel_x
\$121=$accel_y
\$122=$accel_z
\$11=$junction
\$20=0
\$21=0
\$22=0
\$13=0
EOF

# "1 h 05 min", "4 min 10 s", "12 s" in seconds.
seconds_of() {
  awk '{ t = 0; for (i = 1; i < NF; i += 2) t += $i * ($(i + 1) == "h" ? 3600 : $(i + 1) == "min" ? 60 : 1); print t }' <<<"$1"
}

echo "machine: --max-rate $max_rate --accel $accel --junction-deviation $junction"
printf '%-36s %-14s %12s %12s %7s\n' file estimate "estimate s" "GRBL s" ratio
for picture in $pictures; do
  name=$(basename "${picture%.*}")
  for unit in mm in; do
    units=()
    [ "$unit" = in ] && units=(--inches)
    file="$work/$name-$unit.nc"
    "$reliefview" --gcode "$file" "${units[@]}" --width "$width" --rough-bit flat --detail-bit ball --max-rate "$max_rate" \
      --accel "$accel" --junction-deviation "$junction" "$picture" >"$work/said.txt"
    # "FILE: roughing, about 10 min 31 s" and the finishing's line.
    while IFS= read -r line; do
      written=${line%%: *}
      estimate=${line##*, about }
      kind=$(sed -E 's/.*: ([a-z]+), about.*/\1/' <<<"$line")
      run=$("$peer" -p "$work/settings.nc" "$written")
      refused=$(grep -c '^ERROR' <<<"$run" || true)
      grbl=$(sed -n 's/^TIME grbl_s=\([0-9.]*\).*/\1/p' <<<"$run")
      estimated=$(seconds_of "$estimate")
      awk -v f="$name $unit $kind" -v e="$estimate" -v s="$estimated" -v g="$grbl" -v r="$refused" \
        'BEGIN { printf "%-36s %-14s %12.0f %12.1f %7.4f%s\n", f, e, s, g, s / g, (r > 0 ? "  (" r " lines refused)" : "") }'
    done <"$work/said.txt"
  done
done
