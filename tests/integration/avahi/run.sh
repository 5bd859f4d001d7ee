#!/usr/bin/env bash
# ZoBonjour against a real mDNS peer. Two network namespaces joined by a veth pair: in one, a
# private system bus, avahi-daemon and the test program; in the other, a python3-zeroconf
# publisher. Needs root; everything it starts is stopped and removed on exit.
#
#   run.sh [--build <dir>]                       browse, check the signals, withdraw, check again;
#                                                then stop the daemon under a browse and restart it;
#                                                then hang it (SIGSTOP) under a browse, a resolve and
#                                                an address lookup, and let it go on (SIGCONT)
#   run.sh [--build <dir>] --measure [--runs N]  time start_browse -> service_found against
#                                                avahi-browse -r, each on a fresh daemon
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../common.sh
. "$here/../common.sh"
root="$(cd "$here/../../.." && pwd)"
build="$root/build"
measure=0
runs=10
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --measure) measure=1; shift ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--build <dir>] [--measure [--runs N]]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "avahi integration test skipped: it needs root (network namespaces, a system bus)"
  exit 0
fi

# Bounded as a whole: on expiry `timeout` sends TERM, and the trap below still cleans up.
if [ -z "${ZO_AVAHI_TIMED:-}" ]; then
  limit=240  # the engine scenario at the end takes about 35 s under ThreadSanitizer
  [ "$measure" -eq 1 ] && limit=$((60 + runs * 40))
  ZO_AVAHI_TIMED=1 exec timeout -k 10 "$limit" bash "$0" --build "$build" \
    $([ "$measure" -eq 1 ] && echo --measure --runs "$runs")
fi

python=/usr/bin/python3  # Debian's, which has python3-zeroconf
packages=()
command -v avahi-daemon >/dev/null || packages+=(avahi-daemon)
command -v avahi-browse >/dev/null || packages+=(avahi-utils)
command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null || packages+=(dbus)
command -v ip >/dev/null || packages+=(iproute2)
[ -x "$python" ] && "$python" -c 'import zeroconf' 2>/dev/null || packages+=(python3-zeroconf)
install_packages ${packages[@]+"${packages[@]}"}

program="$build/tests/integration/avahi/zo_avahi_integration"
if [ ! -x "$program" ]; then
  cmake --build "$build" --target zo_avahi_integration >/dev/null 2>&1 || {
    echo "FAIL: no zo_avahi_integration in $build (was libavahi-client-dev there when it was" \
         "configured?)"
    exit 1
  }
fi

type=_zotest._tcp
ns_daemon="zo-avahi-$$-d"
ns_peer="zo-avahi-$$-p"
daemon_address=10.77.0.1
peer_address=10.77.0.2
work="$(mktemp -d /tmp/zo-avahi.XXXXXX)"
bus="unix:path=$work/system_bus_socket"
dbus_pid=""
avahi_pid=""
publisher_pid=""

cleanup() {
  set +e
  stop "$publisher_pid"
  stop "$avahi_pid"
  stop "$dbus_pid"
  ip netns del "$ns_peer" 2>/dev/null
  ip netns del "$ns_daemon" 2>/dev/null
  [ "${keep_logs:-0}" -eq 1 ] && print_logs "$work" 30
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== network: $ns_daemon ($daemon_address) <-> $ns_peer ($peer_address)"
ip netns add "$ns_daemon"
ip netns add "$ns_peer"
ip link add name zo-veth-d netns "$ns_daemon" type veth peer name zo-veth-p netns "$ns_peer"
ip -n "$ns_daemon" addr add "$daemon_address/24" dev zo-veth-d
ip -n "$ns_peer" addr add "$peer_address/24" dev zo-veth-p
for ns in "$ns_daemon" "$ns_peer"; do
  ip -n "$ns" link set lo up
done
ip -n "$ns_daemon" link set zo-veth-d up
ip -n "$ns_peer" link set zo-veth-p up

write_system_bus_config "$work/bus.conf" "$bus"
cat >"$work/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=yes
allow-interfaces=zo-veth-d
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
disable-publishing=yes
publish-workstation=no
publish-hinfo=no
EOF

echo "== system bus and avahi-daemon in $ns_daemon"
ip netns exec "$ns_daemon" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile \
  >"$work/dbus.log" 2>&1 &
dbus_pid=$!
wait_for 10 "the system bus" test -S "$work/system_bus_socket"

avahi_ready() {
  grep -q "Server startup complete" "$work/avahi.log" &&
    DBUS_SYSTEM_BUS_ADDRESS="$bus" dbus-send --system --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi |
    grep -q "boolean true"
}

# A fresh daemon each time, with an empty cache. Its pid file and socket go to a directory of
# its own (ip netns exec gives it a private mount namespace), so a machine's daemon is left be.
start_avahi() {
  stop "$avahi_pid"
  : >"$work/avahi.log"
  ip netns exec "$ns_daemon" sh -c '
    mkdir -p /run/avahi-daemon && mount -t tmpfs zo-avahi /run/avahi-daemon &&
    exec env DBUS_SYSTEM_BUS_ADDRESS="$1" avahi-daemon -f "$2" \
      --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
    sh "$bus" "$work/avahi-daemon.conf" >>"$work/avahi.log" 2>&1 &
  avahi_pid=$!
  wait_for 15 "avahi-daemon startup" avahi_ready
}
start_avahi

echo "== publisher in $ns_peer"
ip netns exec "$ns_peer" "$python" "$here/publisher.py" "$peer_address" "$type" \
  "$work/withdraw" "$work/gamma" >"$work/publisher.log" 2>&1 &
publisher_pid=$!
wait_for 15 "the publisher's registration" grep -q "registered" "$work/publisher.log"

in_daemon_ns() {
  ip netns exec "$ns_daemon" env DBUS_SYSTEM_BUS_ADDRESS="$bus" "$@"
}

if [ "$measure" -eq 0 ]; then
  status=0
  echo "== zo_avahi_integration: browse, then the publisher withdraws an instance"
  in_daemon_ns "$program" --type "$type" --peer "$peer_address" --signal "$work/withdraw" \
    --deadline 20 || status=1

  echo "== zo_avahi_integration: avahi-daemon stops while browsing, then a new one starts"
  in_daemon_ns "$program" --daemon-loss --type "$type" --peer "$peer_address" \
    --signal "$work/stop-daemon" --resume "$work/daemon-back" --deadline 20 &
  program_pid=$!
  if wait_for 25 "the program's request to stop the daemon" test -e "$work/stop-daemon"; then
    stop "$avahi_pid"
    sleep 1  # the program hears of the loss before the next daemon takes the bus name
    start_avahi
    touch "$work/daemon-back"
  fi
  wait "$program_pid" || status=1

  echo "== zo_avahi_integration: avahi-daemon hangs (SIGSTOP) under a browse, then goes on"
  in_daemon_ns "$program" --hung-daemon --type "$type" --peer "$peer_address" \
    --signal "$work/request" --deadline 40 &
  program_pid=$!
  # The program's numbered requests, in order, each answered with a .done file.
  request=1
  while kill -0 "$program_pid" 2>/dev/null; do
    if [ -e "$work/request.$request" ]; then
      case "$(cat "$work/request.$request")" in
        stop) kill -STOP "$avahi_pid" ;;
        cont) kill -CONT "$avahi_pid" ;;
        gamma) touch "$work/gamma" ;;
      esac
      touch "$work/request.$request.done"
      request=$((request + 1))
    fi
    sleep 0.01
  done
  kill -CONT "$avahi_pid" 2>/dev/null || true
  wait "$program_pid" || status=1

  # The engine plays a scenario of its own, with the library a game loads, on a fresh daemon
  # and a fresh publisher (the one above has withdrawn its instance).
  echo "== the engine against the publisher (tests/engine/project/integration/avahi.gd)"
  stop "$publisher_pid"
  start_avahi
  ip netns exec "$ns_peer" "$python" "$here/publisher.py" "$peer_address" "$type" \
    "$work/engine-withdraw" "$work/engine-gamma" >"$work/engine-publisher.log" 2>&1 &
  publisher_pid=$!
  wait_for 15 "the publisher's registration" grep -q "registered" "$work/engine-publisher.log"
  in_daemon_ns bash "$root/tests/engine/scenario.sh" "$build" avahi "$type" "$peer_address" \
    "$work/engine-withdraw" || status=1
  cat "$work/engine-publisher.log"

  cat "$work/publisher.log"
  if [ "$status" -ne 0 ]; then
    keep_logs=1
    echo "avahi integration test FAILED"
    exit 1
  fi
  echo "avahi integration test passed"
  exit 0
fi

# avahi-browse -r -p: milliseconds from its start to the resolved IPv4 line of "Zo Alpha".
browse_time() {
  in_daemon_ns "$python" - "$type" <<'EOF'
import subprocess, sys, time
start = time.monotonic()
browse = subprocess.Popen(["timeout", "20", "avahi-browse", "-r", "-p", sys.argv[1]],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace")
for line in browse.stdout:
    fields = line.split(";")
    if fields[0] == "=" and fields[2] == "IPv4" and fields[3] == "Zo\\032Alpha":
        print("%.1f" % ((time.monotonic() - start) * 1000))
        break
browse.terminate()
browse.wait()
EOF
  true
}

zo_time() {
  in_daemon_ns "$program" --type "$type" --peer "$peer_address" --measure --deadline 20 |
    sed -n 's/^timing: .* \([0-9.]*\) ms$/\1/p' || true
}

median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "== measuring, $runs runs, each on a fresh daemon (cold) and then again (warm cache)"
: >"$work/zo_cold" >"$work/zo_warm" >"$work/browse_cold" >"$work/browse_warm"
for run in $(seq 1 "$runs"); do
  start_avahi
  zo_cold="$(zo_time)"
  zo_warm="$(zo_time)"
  start_avahi
  browse_cold="$(browse_time)"
  browse_warm="$(browse_time)"
  echo "run $run: ZoBonjour ${zo_cold:-none} / ${zo_warm:-none} ms," \
       "avahi-browse -r ${browse_cold:-none} / ${browse_warm:-none} ms (cold / warm)"
  echo "$zo_cold" >>"$work/zo_cold"
  echo "$zo_warm" >>"$work/zo_warm"
  echo "$browse_cold" >>"$work/browse_cold"
  echo "$browse_warm" >>"$work/browse_warm"
done
echo "median start_browse -> service_found (ZoBonjour): cold $(grep . "$work/zo_cold" | median)" \
     "ms, warm $(grep . "$work/zo_warm" | median) ms"
echo "median start -> resolved line (avahi-browse -r -p): cold" \
     "$(grep . "$work/browse_cold" | median) ms, warm $(grep . "$work/browse_warm" | median) ms"
zo_warm="$(grep . "$work/zo_warm" | median)"
browse_warm="$(grep . "$work/browse_warm" | median)"
awk -v zo="$zo_warm" -v browse="$browse_warm" 'BEGIN {
  if (zo + 0 > 0 && browse + 0 > 0) printf "warm start, ZoBonjour / avahi-browse: %.2f\n", zo / browse }'
