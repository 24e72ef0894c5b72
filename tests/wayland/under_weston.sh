#!/usr/bin/env bash
# Runs a command as a client of a headless Wayland compositor (weston's
# headless backend) with no X display: Qt must choose Wayland itself, and the
# window tests check that it did (RELIEFVIEW_TEST_PLATFORM).
#
#   under_weston.sh COMMAND [ARGUMENTS...]
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
socket=reliefview-test
weston_log=$runtime/weston.log
# A sanitizer build's run preloads its runtime: for the tests, not weston.
env -u LD_PRELOAD XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket=$socket --width=1280 --height=1024 \
  --idle-time=0 --no-config >"$weston_log" 2>&1 &
weston=$!
trap 'kill $weston 2>/dev/null; wait $weston 2>/dev/null; rm -rf "$runtime"' EXIT
# The compositor is ready once its socket is there: each wait ends as soon as
# something appears in the folder (a minute on a busy machine at the most,
# looking again each second that weston still runs).
for _ in $(seq 60); do
  [ -S "$runtime/$socket" ] && break
  kill -0 $weston 2>/dev/null || { cat "$weston_log" >&2; exit 1; }
  inotifywait -qq -t 1 -e create -e moved_to "$runtime" || true
done
[ -S "$runtime/$socket" ] || { echo "weston did not start" >&2; cat "$weston_log" >&2; exit 1; }
env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket \
  RELIEFVIEW_TEST_PLATFORM=wayland "$@"
