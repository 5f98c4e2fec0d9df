#!/usr/bin/env bash
# The main job, given the Release build folder: installs the built plug-ins into the user's plug-in
# folders (~/.vst3, ~/.lv2; older copies are replaced) and renders the demo DI clip through the
# default stage with the command-line tool into <build>/demo/.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

find_artefact() { # find_artefact <folder> <find args...>
  local folder=$1
  shift
  [ -d "$folder" ] || return 0
  find "$folder" "$@" -print -quit
}

artefacts="$build/plugin/GRAVELHORN_artefacts"
vst3=$(find_artefact "$artefacts" -type d -name GRAVELHORN.vst3)
lv2=$(find_artefact "$artefacts" -type d -name GRAVELHORN.lv2)
[ -n "$vst3" ] || { echo "main job: GRAVELHORN.vst3 not built in $build" >&2; exit 1; }
[ -n "$lv2" ] || { echo "main job: GRAVELHORN.lv2 not built in $build" >&2; exit 1; }

install_bundle() { # install_bundle <bundle> <plug-in folder>
  local bundle=$1 folder=$2
  local target
  target="$folder/$(basename "$bundle")"
  mkdir -p "$folder"
  # Copy beside the target first so that a failed copy never leaves a half-installed bundle.
  rm -rf "$target.installing"
  cp -R "$bundle" "$target.installing"
  rm -rf "$target"
  mv "$target.installing" "$target"
  echo "main job: installed $target"
}
install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"

tool="$build/tools/gravelhorn/gravelhorn"
[ -x "$tool" ] || tool=$(find_artefact "$build/tools/gravelhorn" -type f -name gravelhorn -perm -u+x)
[ -n "$tool" ] || { echo "main job: gravelhorn tool not built in $build" >&2; exit 1; }

clip="$root/demo/gravelhorn-demo-di.wav"
out="$build/demo"
mkdir -p "$out"
"$tool" render "$clip" "$out/gravelhorn-demo-rendered.wav"
echo "main job: rendered the demo through the default stage: $out/gravelhorn-demo-rendered.wav"
