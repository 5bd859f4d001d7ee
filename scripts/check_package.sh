#!/usr/bin/env bash
# Checks an addon folder (addons/zo_ble, or the virtual room's addons/zo_ble_room) against the
# .gdextension file named after it, for one platform and architecture
# (the engine's feature tags, e.g. linux x86_64; macos universal):
# - the folder has the .gdextension, the class reference and the example scripts;
# - at least one library entry applies to the platform and architecture, and each library it
#   names is in the folder;
# - bin/ holds nothing else;
# - each Linux library in bin/ exports exactly the .gdextension's entry symbol;
# - each macOS framework bundle is one the exporter can sign: the library at its top, named as
#   the bundle, Resources/Info.plist naming that library, and no symbolic link inside.
# Usage: scripts/check_package.sh <addons/<name> folder> <platform> <arch>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
addon=$1
platform=$2
arch=$3
failures=0
fail() {
  echo "check_package: $*" >&2
  failures=$((failures + 1))
}

name=$(basename "$addon")
gdext=$addon/$name.gdextension
[ -f "$gdext" ] || { echo "check_package: no $gdext" >&2; exit 1; }
for kind in doc_classes/ZoBle.xml doc_classes/ZoBonjour.xml doc_classes/ZoShare.xml \
  examples/ble_example.gd examples/bonjour_example.gd examples/share_example.gd; do
  [ -f "$addon/$kind" ] || fail "missing $kind"
done

entry=$(sed -nE 's/^entry_symbol *= *"([^"]*)".*/\1/p' "$gdext")
[ -n "$entry" ] || fail "$name.gdextension names no entry_symbol"

# Whether an entry's feature tags all hold on this platform and architecture.
known_arches=" x86_64 x86_32 arm64 arm32 rv64 universal "
applies() {
  local first=1 tag
  IFS=. read -r -a tags <<<"$1"
  for tag in "${tags[@]}"; do
    if [ $first -eq 1 ]; then
      [ "$tag" = "$platform" ] || return 1
      first=0
    elif [[ "$known_arches" == *" $tag "* ]]; then
      [ "$tag" = "$arch" ] || return 1
    fi
  done
  return 0
}

expected=()
while IFS='=' read -r tag path; do
  tag=$(echo "$tag" | tr -d ' ')
  path=$(echo "$path" | sed -E 's/^ *"//; s/" *$//')
  applies "$tag" || continue
  relative=${path#res://addons/$name/}
  [ "$relative" != "$path" ] || { fail "$tag names $path, outside res://addons/$name/"; continue; }
  [ -e "$addon/$relative" ] || fail "$tag names $relative, which is not in the package"
  expected+=("$relative")
done < <(sed -n '/^\[libraries\]/,/^\[/p' "$gdext" | grep -E '^[a-z0-9_.]+ *= *"' || true)
[ ${#expected[@]} -gt 0 ] || fail "$name.gdextension has no library entry for $platform.$arch"
# Several entries may name one library (macOS: debug and release).
[ ${#expected[@]} -eq 0 ] || mapfile -t expected < <(printf '%s\n' "${expected[@]}" | sort -u)

# Nothing in bin/ that no entry accounts for.
while read -r item; do
  printf '%s\n' "${expected[@]}" | grep -qxF "bin/$item" || fail "bin/$item is named by no entry"
done < <(ls -A "$addon/bin")

for library in "${expected[@]}"; do
  file=$addon/$library
  if [ -f "$file" ] && [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    symbols=$(bash "$here/check_exports.sh" "$file" "$entry" 2>&1) || fail "$library: $symbols"
    nm -D --defined-only "$file" | awk '{print $3}' | grep -qxF "$entry" ||
      fail "$library does not export $entry"
  fi
done

# A framework bundle: what the engine opens and the exporter signs.
plist_string() {
  sed -n "/<key>$2<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}" "$1"
}
for library in "${expected[@]}"; do
  case "$library" in *.framework) ;; *) continue ;; esac
  bundle=$addon/$library
  executable=$(basename "$library" .framework)
  [ -d "$bundle" ] || { fail "$library is not a bundle folder"; continue; }
  [ -f "$bundle/$executable" ] || fail "$library has no library $executable at its top"
  plist=$bundle/Resources/Info.plist
  if [ -f "$plist" ]; then
    [ "$(plist_string "$plist" CFBundleExecutable)" = "$executable" ] ||
      fail "$library: Info.plist does not name $executable as CFBundleExecutable"
    [ -n "$(plist_string "$plist" CFBundleIdentifier)" ] || fail "$library: Info.plist has no CFBundleIdentifier"
    [ "$(plist_string "$plist" CFBundlePackageType)" = FMWK ] || fail "$library: Info.plist is not a framework's"
  else
    fail "$library has no Resources/Info.plist"
  fi
  links=$(find "$bundle" -type l)
  [ -z "$links" ] || fail "$library holds symbolic links, which a zip or a copy may lose: $links"
done

if [ "$failures" -ne 0 ]; then
  echo "check_package: $failures problem(s) in $addon" >&2
  exit 1
fi
echo "check_package: $addon is a complete $platform.$arch package: ${expected[*]}"
