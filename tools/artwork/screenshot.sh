#!/usr/bin/env bash
# Takes a picture of the running Standalone window under a virtual X display.
# Usage: tools/artwork/screenshot.sh <GRAVELHORN Standalone executable> <output.png> [scale %] [mode] [state]
#   scale %  editor size in percent of 1000 x 960 (70 .. 200, default 100)
#   mode     window (default): the window alone
#            menu: also turn the TAME knob with the scroll wheel (its value readout shows) and open
#            pedal B's profile list, then take the window with the list beside it
#            about: open the about card
#            cabinet-menu: open the cabinet's menu, then take the window with the menu beside it
#            preset-menu: open the preset bar's menu and its first group, then take the window with
#            the menu beside it
#   state    a saved state (as the Standalone's "Save state" or `gravelhorn render --save-state`
#            writes it) that the Standalone starts with
# Needs xvfb-run, xdotool, xwd and netpbm (xwdtopnm, pnmcrop, pnmtopng).
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 5 ]; then
  echo "usage: $0 <standalone executable> <output.png> [scale %] [window|menu|about|cabinet-menu|preset-menu] [state file]" >&2
  exit 2
fi
app=$(realpath "$1")
out=$2
percent=${3:-100}
mode=${4:-window}
state=${5:-}
if [ -n "$state" ] && [ ! -f "$state" ]; then
  echo "$state: file not found" >&2
  exit 2
fi
if ! [[ "$percent" =~ ^[0-9]+$ ]] || [ "$percent" -lt 70 ] || [ "$percent" -gt 200 ]; then
  echo "scale must be a whole percentage from 70 to 200" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Standalone's own settings: audio input not muted, so its "input is muted" banner stays away.
mkdir -p "$work/.config"
# A sound device that takes and gives silence, so that the Standalone plays (and its plug-in is
# prepared, as in a host) on a machine without a sound card.
cat > "$work/.asoundrc" <<'ALSA'
pcm.!default {
  type null
  hint.description "Silence, for screenshots"
}
ALSA

# A state to start with goes where the Standalone keeps the one it restores: in its settings, in the
# framework's own base64 (the byte count, a dot, then six bits a character from the lowest bit up).
filter_state=""
if [ -n "$state" ]; then
  encoded=$(/usr/bin/python3 - "$state" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
print(f"{len(data)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))
PY
)
  filter_state="  <VALUE name=\"filterState\" val=\"$encoded\"/>"
fi
cat > "$work/.config/GRAVELHORN.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
$filter_state
</PROPERTIES>
XML

width=$((1000 * percent / 100))
height=$((960 * percent / 100))
screen="$((width + 200))x$((height + 260))x24"

HOME="$work" xvfb-run -a -s "-screen 0 $screen" bash -c '
  app=$1 work=$2 width=$3 height=$4 mode=$5
  "$app" >/dev/null 2>&1 &
  pid=$!
  id=""
  for _ in $(seq 1 180); do
    id=$(xwininfo -root -tree 2>/dev/null | awk "/\"GRAVELHORN\": /{print \$1; exit}")
    if [ -n "$id" ]; then break; fi
    sleep 0.5
  done
  if [ -z "$id" ]; then
    echo "the window did not appear" >&2
    kill "$pid"
    exit 1
  fi
  sleep 2
  xdotool windowmove "$id" 0 0
  # The window adds its title bar above the editor.
  bar=$(( $(xwininfo -id "$id" | awk "/Height:/{print \$2}") - $(xwininfo -id "$id" | awk "/Width:/{print \$2}") * 96 / 100 ))
  xdotool windowsize "$id" "$width" $((height + bar))
  # The pointer off the window, where it shows no tooltip.
  xdotool mousemove $((width + 100)) $((height + bar + 100))
  sleep 3
  s100() { echo $(( $1 * width / 1000 )); }
  # The stage lies under the preset bar: 40 design units down.
  stage() { echo $(( ($1 + 40) * width / 1000 )); }
  if [ "$mode" = about ]; then
    xdotool mousemove "$(s100 160)" $(( $(stage 166) + bar )) click 1
    sleep 0.5
  fi
  if [ "$mode" = menu ]; then
    # Scroll the TAME knob up a little: its readout shows under it.
    xdotool mousemove "$(s100 408)" $(( $(stage 238) + bar ))
    sleep 0.5
    xdotool click 4 click 4 click 4
    sleep 0.3
    # Open pedal B profile list, then let it draw.
    xdotool mousemove "$(s100 734)" $(( $(stage 565) + bar )) click 1
    sleep 0.5
    xwd -silent -root > "$work/window.xwd"
  elif [ "$mode" = cabinet-menu ]; then
    xdotool mousemove "$(s100 500)" $(( $(stage 853) + bar )) click 1
    sleep 0.5
    xwd -silent -root > "$work/window.xwd"
  elif [ "$mode" = preset-menu ]; then
    xdotool mousemove "$(s100 400)" $(( $(s100 20) + bar )) click 1
    sleep 0.7
    # Down to the first group, whose sub-menu opens beside it.
    xdotool key Down key Down key Right
    sleep 0.7
    xwd -silent -root > "$work/window.xwd"
  else
    xwd -silent -id "$id" > "$work/window.xwd"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$app" "$work" "$width" "$height" "$mode"
# The whole screen, taken for the list, leaves black desktop to the right of and below the window.
if [ "$mode" = menu ] || [ "$mode" = cabinet-menu ] || [ "$mode" = preset-menu ]; then
  xwdtopnm "$work/window.xwd" 2>/dev/null | pnmcrop -black -right -bottom 2>/dev/null | pnmtopng > "$out"
else
  xwdtopnm "$work/window.xwd" 2>/dev/null | pnmtopng > "$out"
fi
echo "wrote $out"
