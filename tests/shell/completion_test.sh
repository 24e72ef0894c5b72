#!/usr/bin/env bash
# Bash completion: every option --help lists, the fixed values of those that
# have them, and for file options only the files of their kind (and folders).
#
#   completion_test.sh PROGRAM COMPLETION_SCRIPT
set -euo pipefail
# A sanitizer build's run preloads its runtime into this shell too, whose
# own allocations it would report at exit: the test runs in a shell without.
[ -z "${LD_PRELOAD:-}" ] || exec env -u LD_PRELOAD bash "$0" "$@"
program=$(readlink -f "$1")
source "$2"
fail() { echo "completion test: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch photo.jpg scan.JPEG logo.png old.tga notes.txt board.stl job.nc
mkdir pictures

# What completing the last word of the line offers, sorted, one a line.
offered() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$(($# ))
  COMPREPLY=()
  _reliefview
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local line=$1 want=$2 got
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  got=$(offered "${words[@]}" | paste -sd' ')
  [ "$got" = "$want" ] || fail "'reliefview $line' offers '$got', not '$want'"
}

# Every option of --help, and only those.
options=$("$program" --help 2>/dev/null | sed -nE 's/^  (-[a-z], )?(--[a-z0-9-]+).*/\2/p' | sort | paste -sd' ')
expect "--" "$options"
expect "--keep-" "--keep-edges --keep-floor --keep-terraces"

# Fixed values, files by kind, and nothing after a number's option.
expect "--bit " "ball flat tapered vee"
expect "--bit t" "tapered"
expect "--detail-bit " "ball flat tapered vee"
expect "--rough-bit " "ball flat"
expect "--dialect " "grbl linuxcnc"
expect "--pattern c" "columns"
expect "--format " "3mf obj stl"
expect "--levels " "auto"
expect "--resolution " "pixels"
expect "--export b.stl " "logo.png old.tga photo.jpg pictures scan.JPEG"
expect "--export " "board.stl pictures"
expect "--gcode " "job.nc pictures"
expect "--snapshot " "logo.png pictures"
expect "--output-dir " "pictures"
expect "--diameter " ""
expect "p" "photo.jpg pictures"
echo "completion: $(wc -w <<<"$options") options, their values and files"
