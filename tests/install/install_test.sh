#!/usr/bin/env bash
# Installs the build given as the first argument into a fresh prefix, as
# `cmake --install BUILD --prefix P` does for a user, and checks what a Linux
# desktop needs from it with the desktop's own validators: the program, its
# menu entry (opening JPEG, PNG and TGA files), its icon and its AppStream
# description; and its manual page and shell completion where man and bash
# look for them.
set -euo pipefail
# A sanitizer build's test run preloads the sanitizer's runtime for every
# program; CMake and the validators would end on their own leak reports.
unset LD_PRELOAD
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
trap 'echo "install test: failed at line $LINENO" >&2' ERR
id=org.reliefview.ReliefView

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
desktop=$prefix/share/applications/$id.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/$id.svg
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -x "$prefix/bin/reliefview" ] || fail "no program in bin/"
manual=$prefix/share/man/man1/reliefview.1
completion=$prefix/share/bash-completion/completions/reliefview
for file in "$desktop" "$icon" "$metainfo" "$manual" "$completion"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
xmllint --noout "$icon"
MANPATH=$prefix/share/man man -w reliefview >/dev/null || fail "man does not find the page"
bash -c "source '$completion' && complete -p reliefview" >/dev/null || fail "the completion does not load"

# The entry opens the pictures the program reads, one file at a time, with
# the program and the icon that were installed.
grep -qx 'MimeType=image/jpeg;image/png;image/x-tga;' "$desktop" || fail "MimeType is not JPEG, PNG and TGA"
grep -qx 'Exec=reliefview %f' "$desktop" || fail "Exec does not run reliefview with %f"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo names another entry"

# The installed program runs: without a display it says so and fails.
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/reliefview" 2>&1) || status=$?
[ $status -eq 1 ] || fail "the installed program ended with $status: $message"
[[ $message == "reliefview: cannot start: "* ]] || fail "the installed program said: $message"
echo "installed and valid: bin/reliefview, $id.desktop, $id.svg, $id.metainfo.xml, reliefview.1, its completion"
