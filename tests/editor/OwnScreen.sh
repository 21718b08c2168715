#!/usr/bin/env bash
# Runs a test on an X screen of its own. JUCE's call-out box closes itself within
# 200 ms whenever its process is not the one with the focus, and on a screen that
# parallel test processes share, any of their windows may take it.
# Xvfb picks a free display itself (-displayfd), so parallel starts never collide.
set -u

dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT

if ! read -r number < "$dir/display" || [ -z "$number" ]; then
    echo "OwnScreen.sh: Xvfb did not start" >&2
    exit 1
fi

DISPLAY=":$number" "$@"
