#!/usr/bin/env bash
# Builds the Debian package from the Release build's artefacts with CPack (nothing is rebuilt) and
# inspects it with dpkg-deb: name, version, section, description, the paths and modes of its files
# against the expected list, root ownership, stripped binaries, and a Depends line that names the
# package of every shared library the binaries link.
# Usage: deb_test.sh <build folder> <expected-files.txt> <version>
set -euo pipefail
build=$(cd "$1" && pwd)
expected=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# gzip instead of the package's xz: the same contents in a fraction of the time.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/gravelhorn_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$work/out"; fail "no $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = gravelhorn ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Section)" = sound ] || fail "Section is $(field Section)"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
[[ $(head -1 <<<"$description") == *plug-in* ]] || fail "synopsis: $description"

# Every file under /usr, owned by root, listed in the expected tree with its mode, and nothing more.
dpkg-deb --contents "$deb" >"$work/contents.txt"
patterns=()
modes=()
while read -r mode pattern; do
  case "$mode" in '#'* | '') continue ;; esac
  patterns+=("$pattern")
  modes+=("$mode")
done <"$expected"
declare -A seen
while read -r perms owner _size _date _time path _rest; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$path" in ./usr/*) ;; ./) continue ;; *) fail "$path is outside /usr" ;; esac
  relative=${path#./usr/}
  if [ "${perms:0:1}" = d ]; then
    [ "$perms" = drwxr-xr-x ] || fail "directory $path has mode $perms"
    continue
  fi
  [ "${perms:0:1}" = - ] || fail "$path is not a plain file ($perms)"
  listed=""
  for i in "${!patterns[@]}"; do
    # shellcheck disable=SC2053 # the right-hand side is a pattern on purpose
    if [[ $relative == ${patterns[$i]} ]]; then
      listed=yes
      seen[$i]=1
      want=-rw-r--r--
      [ "${modes[$i]}" = 755 ] && want=-rwxr-xr-x
      [ "$perms" = "$want" ] || fail "$path has mode $perms, expected $want"
    fi
  done
  [ -n "$listed" ] || fail "$path is in the package but not expected"
done <"$work/contents.txt"
for i in "${!patterns[@]}"; do
  [ -n "${seen[$i]:-}" ] || fail "${patterns[$i]} is missing from the package"
done

# Binaries are stripped, and Depends covers the package of every library they need.
dpkg-deb --extract "$deb" "$work/root"
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"
ldconfig -p >"$work/libraries.txt"
binaries=0
while IFS= read -r -d '' file; do
  name=${file#"$work/root"}
  kind=$(file -b "$file")
  [[ $kind == ELF* ]] || continue
  binaries=$((binaries + 1))
  [[ $kind == *", stripped"* ]] || fail "$name is not stripped: $kind"
  dynamic=$(objdump -p "$file")
  # A search path into the build tree would not exist on the machines the package goes to.
  ! grep -E '^ *(RPATH|RUNPATH) ' <<<"$dynamic" >/dev/null || fail "$name has a library search path"
  for library in $(awk '$1 == "NEEDED" { print $2 }' <<<"$dynamic"); do
    path=$(awk -v lib="$library" '$1 == lib && !found { print $NF; found = 1 }' "$work/libraries.txt")
    [ -n "$path" ] || fail "$library (needed by $name) is not on this system"
    # dpkg knows a library by the path its package ships, which may be the link or its target.
    owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true) |
      head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $path"
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (:].*//' | grep -x "$owner" >/dev/null ||
      fail "Depends lacks $owner for $library (needed by $name): $depends"
  done
done < <(find "$work/root" -type f -print0)
[ "$binaries" -eq 5 ] || fail "expected 5 binaries (two plug-ins, two programs, the capture tool's training passes), found $binaries"

# Recommends names the package of every Python module the capture tool says it needs, and the tool's
# table of packages is true on this system.
recommends=$(field Recommends)
modules=$(/usr/bin/python3 - "$work/root/usr/bin/gravelhorn-capture" <<'EOF'
import ast, sys
tree = ast.parse(open(sys.argv[1]).read())
for node in tree.body:
    if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "DEBIAN_PACKAGES":
        for module, package in ast.literal_eval(node.value).items():
            print(module, package)
EOF
)
[ -n "$modules" ] || fail "the capture tool has no table of the packages it needs"
while read -r module package; do
  file=$(/usr/bin/python3 -c "import $module; print($module.__file__)") || fail "cannot import $module here"
  owner=$(dpkg -S "$file" 2>/dev/null | head -1 | cut -d: -f1)
  [ "$owner" = "$package" ] || fail "$module comes from ${owner:-no package}, the capture tool says $package"
  tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/[ (:].*//' | grep -x "$package" >/dev/null ||
    fail "Recommends lacks $package for $module: $recommends"
done <<<"$modules"

echo "package OK: $(basename "$deb"), Depends: $depends, Recommends: $recommends"
