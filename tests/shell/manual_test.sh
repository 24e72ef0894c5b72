#!/usr/bin/env bash
# The manual page says what --help says: every option --help lists, and no
# other, with the exit statuses, the settings file and examples; and man and
# groff read it without a warning.
#
#   manual_test.sh PROGRAM PAGE
set -euo pipefail
# A sanitizer build's run preloads its runtime into this shell too, whose
# own allocations it would report at exit: the test runs in a shell without.
[ -z "${LD_PRELOAD:-}" ] || exec env -u LD_PRELOAD bash "$0" "$@"
program=$1
page=$2
fail() { echo "manual test: $*" >&2; exit 1; }
[ -f "$page" ] || fail "no manual page at $page"

options_in_help=$("$program" --help 2>/dev/null | sed -nE 's/^  (-[a-z], )?(--[a-z0-9-]+).*/\2/p' | sort -u)
# The page's option entries, as man shows them.
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
options_in_page=$(sed -nE 's/^ {7}(-[a-z], )?(--[a-z0-9-]+).*/\2/p' <<<"$text" | sort -u)
[ -n "$options_in_help" ] || fail "--help lists no options"
if [ "$options_in_help" != "$options_in_page" ]; then
  diff <(echo "$options_in_help") <(echo "$options_in_page") >&2 || true
  fail "the page's options are not --help's (< --help, > the page)"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "no $section section"
done
grep -q "ReliefView/ReliefView.conf" <<<"$text" || fail "the settings file is not named"
for example in --export --carved --gcode --snapshot; do
  grep -qE "^ {7}reliefview .*$example" <<<"$text" || fail "no example of $example"
done
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
echo "manual page: $(wc -l <<<"$options_in_page") options as --help lists them"
