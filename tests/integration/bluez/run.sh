#!/usr/bin/env bash
# ZoBle against a BlueZ peer: a private system bus, python-dbusmock's bluez5 template extended
# by bed.py (adapter, devices, GATT tables, bluetoothd's behaviour where the template differs),
# and the check program, which loads the library as the engine would and acts as a script.
# Needs root (as the CI runs it); everything it starts is stopped and removed on exit.
#
#   run.sh [--build <dir>]                 the check program's three phases: no BlueZ on the
#                                          bus; the peer; the peer behind a policy that denies it
#   run.sh [--build <dir>] -- <command...> bring the bus and the peer up, run the command with
#                                          DBUS_SYSTEM_BUS_ADDRESS and ZO_BLUEZ_BED set (e.g.
#                                          `-- bash` to try things by hand with control.sh),
#                                          then tear everything down
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../common.sh
. "$here/../common.sh"
root="$(cd "$here/../../.." && pwd)"
build="$root/build"
command=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --) shift; command=("$@"); break ;;
    *) echo "usage: $0 [--build <dir>] [-- <command...>]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "bluez integration test skipped: it needs root (a system bus of its own)"
  exit 0
fi

# Bounded as a whole unless a command runs by hand: on expiry `timeout` sends TERM, and the
# trap below still cleans up.
if [ -z "${ZO_BLUEZ_TIMED:-}" ] && [ ${#command[@]} -eq 0 ]; then
  ZO_BLUEZ_TIMED=1 exec timeout -k 10 240 bash "$0" --build "$build"
fi

python=/usr/bin/python3  # Debian's, which has python3-dbusmock and python3-dbus
packages=()
command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null || packages+=(dbus)
[ -x "$python" ] && "$python" -c 'import dbusmock, dbus, gi' 2>/dev/null ||
  packages+=(python3-dbusmock python3-dbus python3-gi)
install_packages ${packages[@]+"${packages[@]}"}

if [ ${#command[@]} -eq 0 ]; then
  backend="$(sed -n 's/^ZO_BLUETOOTH_BACKEND:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)"
  if [[ "$backend" != *bluez* ]]; then
    echo "bluez integration test skipped: the build in $build has no BlueZ backend" \
         "(Bluetooth backend: ${backend:-none})"
    exit 0
  fi
  program="$build/tests/integration/bluez/zo_bluez_integration"
  if [ ! -x "$program" ]; then
    cmake --build "$build" --target zo_bluez_integration >/dev/null 2>&1 || {
      echo "FAIL: no zo_bluez_integration in $build"
      exit 1
    }
  fi
fi

work="$(mktemp -d /tmp/zo-bluez.XXXXXX)"
export ZO_BLUEZ_BED="$work"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
control="$here/control.sh"
dbus_pid=""

cleanup() {
  set +e
  # The peer may have been started by the check program through control.sh: its pid is on file.
  if [ -s "$work/peer.pid" ]; then
    peer="$(cat "$work/peer.pid")"
    kill -KILL "$peer" 2>/dev/null
  fi
  # control.sh may have replaced the bus: the one running is on file.
  [ -s "$work/bus.pid" ] && dbus_pid="$(cat "$work/bus.pid")"
  stop "$dbus_pid"
  [ "${keep_logs:-0}" -eq 1 ] && print_logs "$work" 40
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# start_bus [<policy rule>...]: a fresh private system bus at the same address.
start_bus() {
  [ -s "$work/bus.pid" ] && dbus_pid="$(cat "$work/bus.pid")"
  stop "$dbus_pid"
  rm -f "$work/system_bus_socket"
  write_system_bus_config "$work/bus.conf" "$DBUS_SYSTEM_BUS_ADDRESS" "$@"
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >>"$work/dbus.log" 2>&1 &
  dbus_pid=$!
  echo "$dbus_pid" >"$work/bus.pid"
  wait_for 10 "the system bus" test -S "$work/system_bus_socket"
}

echo "== private system bus"
start_bus

if [ ${#command[@]} -gt 0 ]; then
  echo "== BlueZ peer (bed.py on python-dbusmock's bluez5); control with $control"
  "$control" start
  status=0
  "${command[@]}" || status=$?
  exit "$status"
fi

status=0
echo "== zo_bluez_integration, no BlueZ on the bus"
"$program" --phase absent --control "$control" || status=1

echo "== zo_bluez_integration against the BlueZ peer"
"$control" start
"$program" --phase peer --control "$control" || status=1
"$control" stop 2>/dev/null || true

# As a distribution's policy denies BlueZ to users outside its group: the peer runs, but this
# program may not ask it anything (the test bed's own control interfaces stay open).
echo "== zo_bluez_integration, the bus's policy denies BlueZ"
start_bus \
  '<deny send_destination="org.bluez" send_interface="org.freedesktop.DBus.ObjectManager"/>' \
  '<deny send_destination="org.bluez" send_interface="org.freedesktop.DBus.Properties"/>' \
  '<deny send_destination="org.bluez" send_interface="org.bluez.Adapter1"/>' \
  '<deny send_destination="org.bluez" send_interface="org.bluez.Device1"/>'
"$control" start
"$program" --phase denied --control "$control" || status=1
"$control" stop 2>/dev/null || true

# The engine plays a scenario of its own against a fresh peer, with the library a game loads.
echo "== the engine against the BlueZ peer (tests/engine/project/integration/bluez.gd)"
start_bus
"$control" start
bash "$root/tests/engine/scenario.sh" "$build" bluez "$control" || status=1
"$control" stop 2>/dev/null || true

if [ "$status" -ne 0 ]; then
  keep_logs=1
  echo "bluez integration test FAILED"
  exit 1
fi
echo "bluez integration test passed"
