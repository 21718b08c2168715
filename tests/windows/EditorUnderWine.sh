#!/usr/bin/env bash
# The editor of the Windows module, hosted under Wine on the X display: it opens
# in a window of the X server, and Alt+S pressed into it saves the three
# screenshots in the Windows desktop folder of the prefix, decoded here by netpbm.
# usage: EditorUnderWine.sh <wine64> <host.exe> <module>; WINEPREFIX and HOME set, and
# the run's wineserver started on this display (WineServer.sh).
set -euo pipefail
wine64=$1 host=$2 module=$3

fail() { echo "FAIL $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no X display"

desktop="$WINEPREFIX/drive_c/users/$(id -un)/Desktop"
folder="$desktop/PluginScreenshots"
rm -rf "$folder"
errors=$(mktemp)
picture=$(mktemp)
trap 'rm -f "$errors" "$picture"; [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null; true' EXIT

coproc HOST { exec "$wine64" "$host" instance "$module" 2>"$errors"; }

answer() { local line; read -r -t 60 line <&"${HOST[0]}" || fail "no answer (stderr: $(cat "$errors"))"; echo "${line%$'\r'}"; }
ask() { echo "$1" >&"${HOST[1]}"; answer; }

ready=$(answer)
[[ $ready == "ready 1" ]] || fail "host said: $ready"

opened=$(ask "editor 0 open 40 60")
[[ $opened =~ ^ok\ window\ 0x[0-9a-f]+\ bounds\ (-?[0-9]+)\ (-?[0-9]+)\ 490\ 375$ ]] || fail "editor open: $opened"
x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]}

# The window reaches the X server as Wine's own, titled as the host named it.
window=$(xdotool search --sync --onlyvisible --name "^quelvora-host instance 0$" | head -n 1)
[ -n "$window" ] || fail "no X window for the editor"
echo "X window $window: $(xwininfo -id "$window" | grep -E 'Width|Height' | tr -s ' \n' ' ')"

# A click where the editor changes nothing gives it the keyboard focus. Now and
# then (a run in some tens here) Wine, with no window manager, lets the first
# click or the keys after it pass without effect: nothing is saved, and a second
# click and press then work. Up to three times.
pressed=0
while (( pressed < 3 )); do
    xdotool mousemove $((x + 110)) $((y + 360)) click 1
    sleep 1
    xdotool key alt+s
    pressed=$((pressed + 1))
    for _ in $(seq 50); do [ -e "$folder/Quelvora_2.png" ] && break 2; sleep 0.2; done
    echo "Alt+S press $pressed saved nothing in 10 s" >&2
done

# An image may still be being written; it counts once it decodes.
for shot in Quelvora_2.png:980x750 Quelvora_4.png:1960x1500 Quelvora_8.png:3920x3000; do
    name=${shot%%:*} size=${shot#*:}
    for _ in $(seq 150); do pngtopnm "$folder/$name" >"$picture" 2>/dev/null && break; sleep 0.2; done
    pngtopnm "$folder/$name" >"$picture" || fail "$name does not decode"
    decoded=$(pnmfile "$picture")
    [[ $decoded == *"${size/x/ by }"* ]] || fail "$name is $decoded, expected $size"
    # A picture of the editor, not of an empty window: more than one colour.
    colours=$(ppmhist -noheader "$picture" | wc -l)
    [ "$colours" -gt 10 ] || fail "$name holds $colours colours"
    echo "PASS $name $size, $colours colours"
done

[ "$(ls "$folder" | sort | tr '\n' ' ')" == "Quelvora_2.png Quelvora_4.png Quelvora_8.png " ] || fail "the folder holds $(ls "$folder")"

[ "$(ask quit)" == "bye" ] || fail "no goodbye"
wait "$HOST_PID" || fail "the host exited with $?"
HOST_PID=
echo "PASS editor and screenshots under Wine"
