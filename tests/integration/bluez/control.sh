#!/usr/bin/env bash
# Drives the BlueZ peer of the integration test; run.sh and the check program both use it.
# $ZO_BLUEZ_BED is the test's work directory (the peer's pid file and log live there) and
# DBUS_SYSTEM_BUS_ADDRESS the private system bus.
#
#   control.sh start     start python-dbusmock's bluez5 template and load bed.py into it
#   control.sh stop      the peer leaves the bus (SIGTERM), as bluetoothd does when stopped
#   control.sh freeze    SIGSTOP: the peer keeps its name but answers nothing
#   control.sh thaw      SIGCONT
#   control.sh kill      SIGKILL, even while frozen
#   control.sh bus-restart   the system bus itself dies (SIGKILL; the peer leaves with it) and
#                        a new one comes up at the same address; start the peer again after
#   control.sh <bed.py command...>   a call on the running peer: see bed.py
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="${ZO_BLUEZ_BED:?ZO_BLUEZ_BED must name the work directory of the test}"
: "${DBUS_SYSTEM_BUS_ADDRESS:?DBUS_SYSTEM_BUS_ADDRESS must name the private system bus}"
python=/usr/bin/python3  # Debian's, which has python3-dbusmock and python3-dbus

peer_pid() { cat "$work/peer.pid" 2>/dev/null || true; }

# A process that exited but was not reaped yet counts as gone.
alive() {
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] && ! awk '{ exit ($3 == "Z") ? 0 : 1 }' "/proc/$1/stat" 2>/dev/null
}

bluez_on_bus() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.bluez 2>/dev/null | grep -q "boolean true"
}
bluez_gone() { ! bluez_on_bus; }
exited() { ! alive "$1"; }

# until_ <seconds> <what> <command...>
until_() {
  local tries=$(($1 * 20)) what="$2"
  shift 2
  until "$@"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "control.sh: $what did not happen within the time" >&2
      exit 1
    fi
    sleep 0.05
  done
}

signal_peer() {
  local pid
  pid="$(peer_pid)"
  if ! alive "$pid"; then
    echo "control.sh: no peer running" >&2
    exit 1
  fi
  kill "-$1" "$pid"
}

case "${1:-}" in
  start)
    if alive "$(peer_pid)"; then
      echo "control.sh: the peer already runs" >&2
      exit 1
    fi
    # Its own session, so that a terminal's signals and the caller's exit leave it alone.
    setsid "$python" -m dbusmock --system --template bluez5 >>"$work/peer.log" 2>&1 </dev/null &
    echo $! >"$work/peer.pid"
    until_ 15 "org.bluez on the bus" bluez_on_bus
    "$python" "$here/bed.py" setup
    ;;
  stop)
    pid="$(peer_pid)"
    if alive "$pid"; then
      kill -CONT "$pid" 2>/dev/null || true
      kill -TERM "$pid"
      until_ 10 "the peer's exit" exited "$pid"
    fi
    until_ 5 "org.bluez leaving the bus" bluez_gone
    rm -f "$work/peer.pid"
    ;;
  kill)
    signal_peer KILL
    until_ 5 "org.bluez leaving the bus" bluez_gone
    rm -f "$work/peer.pid"
    ;;
  bus-restart)
    bus="$(cat "$work/bus.pid")"
    kill -KILL "$bus"
    until_ 5 "the system bus's exit" exited "$bus"
    pid="$(peer_pid)"
    if [ -n "$pid" ]; then
      kill -CONT "$pid" 2>/dev/null || true
      until_ 10 "the peer's exit with its bus" exited "$pid"
      rm -f "$work/peer.pid"
    fi
    rm -f "$work/system_bus_socket"
    setsid dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile \
      >>"$work/dbus.log" 2>&1 </dev/null &
    echo $! >"$work/bus.pid"
    until_ 10 "the new system bus" test -S "$work/system_bus_socket"
    ;;
  freeze) signal_peer STOP ;;
  thaw) signal_peer CONT ;;
  "")
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
  *) exec "$python" "$here/bed.py" "$@" ;;
esac
