#!/usr/bin/env bash
# The shared library must export exactly one defined symbol: the engine's entry.
set -euo pipefail
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Z]$/ {print $3}' | sort -u)
echo "exported: ${symbols:-<none>}"
[ "$symbols" = "zo_ble_library_init" ] || { echo "expected exactly zo_ble_library_init" >&2; exit 1; }
