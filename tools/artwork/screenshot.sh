#!/usr/bin/env bash
# Takes a picture of the running Standalone window under a virtual X display.
# Usage: tools/artwork/screenshot.sh <GRAVELHORN Standalone executable> <output.png>
# Needs xvfb-run, xwd and netpbm (xwdtopnm, pnmtopng).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <standalone executable> <output.png>" >&2
  exit 2
fi
app=$(realpath "$1")
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

HOME="$work" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" >/dev/null 2>&1 &
  pid=$!
  # Wait for the window, then give the editor a few timer ticks to settle.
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
  sleep 4
  xwd -silent -id "$id" > "$2/window.xwd"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$app" "$work"
xwdtopnm "$work/window.xwd" 2>/dev/null | pnmtopng > "$out"
echo "wrote $out"
