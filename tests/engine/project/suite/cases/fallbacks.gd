# On a machine without a Bluetooth stack, a DNS-SD daemon or a share sheet (run.sh hides the
# system bus), each service gives the documented answers, exactly as a script sees them.
extends SuiteCase

const Recorder := preload("res://suite/recorder.gd")
const ID := "5A0D3C1E-2B4F-4A6D-8E9F-0A1B2C3D4E5F"


# [class, calls, the signals they bring, in order]. A call that brings nothing is followed by one
# that does, on the same serial worker, so that a stray signal would show before it. ["_wait", n]
# waits for the first n signals.
func _scenarios() -> Array:
	var off := ["adapter_state_changed", [ZoBle.STATE_OFF]]
	var not_connected := func(op): return ["op_completed", [ID, op, false, "not connected"]]
	var no_daemon := "browse: mDNSResponder not running"
	if OS.get_environment("ZO_SUITE_DNSSD") == "zo_dnssd_none":
		no_daemon = "browse _zo._tcp: mDNSResponder not running"
	return [
		["ZoBle", [["request_permission"]], [off]],
		["ZoBle", [["start_scan", PackedStringArray()]], [off]],
		["ZoBle", [["connect_device", ID]],
			[off, ["connection_changed", [ID, false, "unsupported"]]]],
		# Once the adapter has reported, each request_permission and start_scan reports it again.
		["ZoBle", [["request_permission"], ["_wait", 1], ["start_scan", PackedStringArray(["180D"])],
			["stop_scan"], ["request_permission"]], [off, off, off]],
		["ZoBle", [["read", ID, "2A37"], ["write", ID, "2A39", PackedByteArray([1]), false],
			["subscribe", ID, "2A37", true]],
			[not_connected.call(2), not_connected.call(3), not_connected.call(4)]],
		["ZoBle", [["disconnect_device", ID], ["read", ID, "2A37"]], [not_connected.call(2)]],
		["ZoBle", [["discover", ID]],
			[["diagnostic", ["discover %s: not connected" % ID]], ["services_discovered", [ID, []]]]],
		["ZoBonjour", [["start_browse", "_zo._tcp"]], [["diagnostic", [no_daemon]]]],
		["ZoBonjour", [["stop_browse"], ["start_browse", "_zo._tcp"]], [["diagnostic", [no_daemon]]]],
		["ZoShare", [["share", "My best lap", "https://example.com/lap/42", Rect2(0, 0, 10, 10), ""],
			["share", "", "", Rect2(), "/nonexistent.png"]],
			[["finished", [false, "unsupported"]], ["finished", [false, "unsupported"]]]],
	]


func test_each_service_says_it_is_missing() -> void:
	for row in _scenarios():
		var object: Object = ClassDB.instantiate(row[0])
		var recorder := Recorder.new()
		recorder.watch(object)
		var what: String = "%s %s" % [row[0], row[1].map(func(c): return c[0])]
		for call in row[1]:
			if call[0] == "_wait":
				await wait_until(func(): return recorder.events.size() >= call[1])
			else:
				object.callv(call[0], call.slice(1))
		var expected: Array = row[2]
		expect(await wait_until(func(): return recorder.events.size() >= expected.size()),
			what + ": the signals arrive")
		await frames(3)
		expect_eq(recorder.events, expected, what)


func test_ble_queries_before_and_after_the_adapter_reports() -> void:
	var ble := ZoBle.new()
	expect_eq(ble.get_state(), ZoBle.STATE_UNKNOWN, "state of a new object")
	expect_eq(ble.get_state_name(), "not_started", "state name of a new object")
	expect_eq(ble.get_authorization(), "allowed", "authorization")
	var recorder := Recorder.new()
	recorder.watch(ble)
	ble.request_permission()
	expect(await wait_until(func(): return not recorder.events.is_empty()), "the state arrives")
	expect_eq(ble.get_state(), ZoBle.STATE_OFF, "state")
	expect_eq(ble.get_state_name(), "unsupported", "state name")
	expect_eq(ble.get_authorization(), "allowed", "authorization")
