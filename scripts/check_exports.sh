#!/usr/bin/env bash
# The shared library must export exactly one defined symbol: the engine's entry
# (zo_ble_library_init, or the entry given: the virtual room's library has its own).
# Usage: scripts/check_exports.sh <library> [entry]
set -euo pipefail
lib="$1"
entry=${2:-zo_ble_library_init}
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Z]$/ {print $3}' | sort -u)
echo "exported: ${symbols:-<none>}"
[ "$symbols" = "$entry" ] || { echo "expected exactly $entry" >&2; exit 1; }
