# ZoBle through the engine against the BlueZ peer of tests/integration/bluez (bed.py): scan for
# the heart-rate strap, connect, discover, subscribe, a notification, a read, disconnect.
# Arguments: the peer's control script (control.sh).
extends "res://integration/scenario.gd"

const STATE_READY := 2
const STRAP := "AA:BB:CC:00:00:01"  # its address on the peer; scripts see an id of their own
const STRAP_NAME := "Zo HR Strap"
const HEART_RATE := "0000180d-0000-1000-8000-00805f9b34fb"
const MEASUREMENT := "00002a37-0000-1000-8000-00805f9b34fb"
const LOCATION := "00002a38-0000-1000-8000-00805f9b34fb"
const BATTERY := "0000180f-0000-1000-8000-00805f9b34fb"
const LEVEL := "00002a19-0000-1000-8000-00805f9b34fb"

var control := ""


func play(args: PackedStringArray) -> void:
	if not expect(args.size() == 1, "usage: bluez.gd -- <control.sh>"):
		return
	control = args[0]
	var ble = ZoBle.new()
	watch(ble)
	await run(ble)
	ble.stop_scan()


func run(ble) -> void:
	var from := mark()
	ble.request_permission()
	if (await await_signal("adapter_state_changed", from,
			func(a): return a[0] == STATE_READY, "adapter_state_changed(STATE_READY)")).is_empty():
		return

	from = mark()
	ble.start_scan(PackedStringArray(["180D"]))
	var found := await await_signal("device_found", from,
			func(a): return a[1] == STRAP_NAME, "device_found(\"%s\")" % STRAP_NAME)
	ble.stop_scan()
	if found.is_empty():
		return
	var id: String = found[0]
	expect_eq(found[2], -52, "the strap's rssi")
	expect_eq(found[3].get("service_uuids"), [HEART_RATE, BATTERY], "the strap's service uuids")
	expect_eq(found[3].get("manufacturer_data"), PackedByteArray([0x57, 0x01, 1, 2, 3]),
			"the strap's manufacturer data")

	from = mark()
	ble.connect_device(id)
	var link := await await_signal("connection_changed", from, func(a): return a[0] == id,
			"connection_changed(strap)")
	if link.is_empty() or not expect_eq(link.slice(1), [true, ""], "the link comes up"):
		return

	from = mark()
	ble.discover(id)
	var discovered := await await_signal("services_discovered", from,
			func(a): return a[0] == id, "services_discovered(strap)")
	if discovered.is_empty():
		return
	expect_eq(discovered[1], [
		{"uuid": HEART_RATE, "characteristics": [
			{"uuid": MEASUREMENT, "props": ["notify"]},
			{"uuid": LOCATION, "props": ["read"]}]},
		{"uuid": BATTERY, "characteristics": [
			{"uuid": LEVEL, "props": ["read", "notify"]}]},
	], "the strap's service table")

	if not await operation(id, ble.subscribe(id, "2A37", true), "subscribe(2A37)"):
		return
	from = mark()
	var output: Array = []
	expect_eq(OS.execute("/bin/bash", [control, "notify", STRAP, "2a37", "0648"], output, true), 0,
			"control.sh notify: " + "".join(output))
	var value := await await_signal("value_received", from, func(a): return a[1] == MEASUREMENT,
			"value_received(2a37)")
	if not value.is_empty():
		expect_eq(value, [id, MEASUREMENT, PackedByteArray([0x06, 0x48])], "the notification")

	from = mark()
	if await operation(id, ble.read(id, "2a38"), "read(2a38)"):
		var read := find("value_received", from, func(a): return a[1] == LOCATION)
		expect_eq(read, [id, LOCATION, PackedByteArray([0x01])], "the value read")

	from = mark()
	ble.disconnect_device(id)
	var end := await await_signal("connection_changed", from, func(a): return a[0] == id,
			"connection_changed(strap, false)")
	if not end.is_empty():
		expect_eq(end.slice(1), [false, "local"], "the link's end")
	await settle(0.5)
	expect_eq(count("connection_changed", from), 1, "link reports after disconnecting")
	# The subscription says which way its notifications came: the socket BlueZ hands out; its
	# closing with the link is the link's end.
	expect_eq(all("diagnostic"), [["subscribe %s %s: notifications through AcquireNotify" % [id,
			MEASUREMENT]]], "diagnostics")


# Waits for the operation's one op_completed; true when it succeeded.
func operation(id: String, op: int, what: String) -> bool:
	var done := await await_signal("op_completed", 0, func(a): return a[1] == op, what)
	return not done.is_empty() and expect_eq(done, [id, op, true, ""], what)
