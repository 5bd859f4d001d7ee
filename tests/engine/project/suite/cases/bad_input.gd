extends SuiteCase
# What a script that passes the wrong thing sees: the engine's own call error for a wrong count
# or a type the engine cannot convert, the documented signal for texts and arrays of any size
# or form, and for every operation id its one op_completed.

const Recorder := preload("res://suite/recorder.gd")
const MEGABYTE := 1 << 20


func record(object: Object) -> Recorder:
	var recorder := Recorder.new()
	recorder.watch(object)
	return recorder


# Every signal recorded, as [name, arguments...], in the order they arrived.
func all(recorder: Recorder) -> Array:
	return recorder.events.map(func(e): return [e[0]] + e[1])


func named(recorder: Recorder, name: String) -> Array:
	return all(recorder).filter(func(s): return s[0] == name)


# Waits until every id in `ops` has completed; fails unless each completed exactly once.
func expect_each_op_completes_once(seen: Recorder, ops: Array) -> void:
	var done := func(): return ops.all(func(op): return named(seen, "op_completed").any(
		func(s): return s[2] == op))
	expect(await wait_until(done), "every operation completes")
	await frames(3)
	var ids: Array = named(seen, "op_completed").map(func(s): return s[2])
	for op in ops:
		expect_eq(ids.count(op), 1, "op_completed for op %d" % op)
	expect_eq(ids.size(), ops.size(), "op_completed count")


func test_wrong_counts_and_types_get_the_engines_call_error() -> void:
	var ble := ZoBle.new()
	var seen := record(ble)
	var bonjour := ZoBonjour.new()
	var share := ZoShare.new()
	var bytes := PackedByteArray([1])
	var expected := "Method expected %d argument(s), but called with %d"
	var convert := "Cannot convert argument %d from %s to %s"
	var cases := [
		[ble, "read", [], expected % [2, 0]],
		[ble, "read", ["id", "2A37", "extra"], expected % [2, 3]],
		[ble, "get_state", [1], expected % [0, 1]],
		[ble, "stop_scan", [null], expected % [0, 1]],
		[ble, "write", ["id", "2A37", bytes], expected % [4, 3]],
		[ble, "read", [null, "2A37"], convert % [1, "Nil", "String"]],
		[ble, "subscribe", ["id", 0x2A37, true], convert % [2, "int", "String"]],
		[ble, "write", ["id", "2A37", "01ff", true], convert % [3, "String", "PackedByteArray"]],
		[ble, "write", ["id", "2A37", {}, true], convert % [3, "Dictionary", "PackedByteArray"]],
		[ble, "write", ["id", "2A37", PackedInt32Array([1]), true],
			convert % [3, "PackedInt32Array", "PackedByteArray"]],
		[ble, "write", ["id", "2A37", bytes, "yes"], convert % [4, "String", "bool"]],
		[ble, "write", ["id", "2A37", bytes, null], convert % [4, "Nil", "bool"]],
		[ble, "start_scan", ["180D"], convert % [1, "String", "PackedStringArray"]],
		[ble, "start_scan", [null], convert % [1, "Nil", "PackedStringArray"]],
		[ble, "connect_device", [Vector2()], convert % [1, "Vector2", "String"]],
		[bonjour, "start_browse", [], expected % [1, 0]],
		[bonjour, "start_browse", [42], convert % [1, "int", "String"]],
		[share, "share", ["text", "url"], expected % [4, 2]],
		[share, "share", ["text", "url", "anchor", ""], convert % [3, "String", "Rect2"]],
		[share, "share", [null, "url", Rect2(), ""], convert % [1, "Nil", "String"]],
	]
	for c in cases:
		var label := "%s%s" % [c[1], var_to_str(c[2])]
		expect_eq(c[0].callv(c[1], c[2]), null, label + " returns nothing")
		var lines := take_errors("'%s::%s'" % [c[0].get_class(), c[1]])
		expect(lines.size() == 1 and c[3] in lines[0], "%s: the call error '%s', got %s" % [
			label, c[3], lines])
	# The bindings run a method whose argument did not convert with that argument's empty value,
	# so an operation may have started without the script seeing its id: it still completes
	# once, and ids stay in sequence.
	var op: int = ble.read("", "2A37")
	var ops := range(2, op + 1)
	await expect_each_op_completes_once(seen, ops)


func test_conversions_the_engine_allows_reach_the_library() -> void:
	var ble := ZoBle.new()
	var seen := record(ble)
	var ops := [
		ble.callv("read", [&"name", NodePath("2A37")]),
		ble.callv("write", ["id", "2A37", [1, 2, 300], 1]),
		ble.callv("subscribe", ["id", "2A37", 0.5]),
	]
	for op in ops:
		expect_eq(typeof(op), TYPE_INT, "an operation id")
	expect_eq(ops, [2, 3, 4], "operation ids")
	await expect_each_op_completes_once(seen, ops)
	expect_eq(named(seen, "op_completed")[0].slice(1), ["name", 2, false, "not connected"],
		"a StringName id arrives as its text")
	ble.callv("start_scan", [["180D", 5, "zz"]])
	var diagnostics := func(): return named(seen, "diagnostic").map(func(s): return s[1])
	expect(await wait_until(func(): return diagnostics.call().size() >= 2), "scan diagnostics")
	expect_eq(diagnostics.call(), ["scan: ignoring malformed uuid '5'",
		"scan: ignoring malformed uuid 'zz'"], "an Array of texts and numbers read as texts")
	var share := ZoShare.new()
	var finished: Array = []
	share.finished.connect(func(completed, activity): finished.append([completed, activity]))
	share.callv("share", ["text", "url", Rect2i(1, 2, 3, 4), ""])
	expect(await wait_until(func(): return finished.size() == 1), "a Rect2i anchor is accepted")


func test_empty_null_and_huge_values() -> void:
	var ble := ZoBle.new()
	var seen := record(ble)
	var huge_id := "A".repeat(MEGABYTE)
	var huge_bytes := PackedByteArray()
	huge_bytes.resize(10 * MEGABYTE)
	huge_bytes.fill(0xA5)
	var ops := [
		ble.read("", ""),
		ble.write(huge_id, "2A37", huge_bytes, true),
		ble.write("", "", PackedByteArray(), false),
		ble.subscribe(huge_id, huge_id, false),
		ble.read(String.chr(0), "\u0000"),
	]
	expect_eq(ops, [2, 3, 4, 5, 6], "operation ids")
	ble.connect_device(huge_id)
	ble.discover("")
	ble.disconnect_device("")
	await expect_each_op_completes_once(seen, ops)
	for s in named(seen, "op_completed"):
		expect_eq([s[3], s[4]], [false, "not connected"], "op %d outcome" % s[2])
	var completed := named(seen, "op_completed")
	expect_eq(completed[1][1].length(), MEGABYTE, "the 1 MB id comes back whole")
	expect(completed[1][1] == huge_id, "the 1 MB id comes back unchanged")
	expect(await wait_until(func(): return not named(seen, "connection_changed").is_empty()),
		"the connection attempt is answered")
	expect_eq(named(seen, "connection_changed")[0][1] == huge_id, true, "with the 1 MB id")
	expect(await wait_until(func(): return not named(seen, "services_discovered").is_empty()),
		"discover of no device reports")
	expect_eq(named(seen, "services_discovered")[0].slice(1), ["", []], "an empty report")

	# A scan list of many entries, one of them 1 MB long: each malformed one is named once.
	var uuids := PackedStringArray()
	for i in 1000:
		uuids.append("no%d" % i)
	uuids.append(huge_id)
	ble.start_scan(uuids)
	ble.start_scan(PackedStringArray())
	var scan := func(): return named(seen, "diagnostic").filter(
		func(s): return s[1].begins_with("scan: "))
	expect(await wait_until(func(): return scan.call().size() >= 1001), "scan diagnostics")
	await frames(3)
	expect_eq(scan.call().size(), 1001, "one diagnostic per malformed entry")
	expect_eq(scan.call()[1000][1].length(), MEGABYTE + "scan: ignoring malformed uuid ''".length(),
		"the 1 MB entry is named whole")


func test_malformed_uuids_are_named_and_wellformed_ones_are_not() -> void:
	var cases := {
		"": true, "xyz": true, "180": true, "1800D": true, "0x180D": true, "180D-": true,
		"１８０Ｄ": true, "180D\n": true, "{0000180d-0000-1000-8000-00805f9b34fb}": true,
		"0000180d00001000800000805f9b34fb": true, "0000180d-0000-1000-8000-00805f9b34fg": true,
		"0000180d-0000-1000-8000-00805f9b34fb0": true,
		"180d": false, " 180D\t": false, "0000180D": false, "2A37": false,
		"0000180D-0000-1000-8000-00805F9B34FB": false,
	}
	var ble := ZoBle.new()
	var seen := record(ble)
	ble.start_scan(PackedStringArray(cases.keys()))
	var malformed: Array = cases.keys().filter(func(k): return cases[k])
	var diagnostics := func(): return named(seen, "diagnostic").map(func(s): return s[1])
	expect(await wait_until(func(): return diagnostics.call().size() >= malformed.size()),
		"diagnostics")
	await frames(3)
	expect_eq(diagnostics.call(), malformed.map(
		func(k): return "scan: ignoring malformed uuid '%s'" % k), "the malformed entries, in order")


func test_service_types_of_any_form_get_a_diagnostic() -> void:
	for type in ["", "http", "_http", "_http._tcp.", "_http._tcp.local.", "._tcp", "_a._b._c",
			"_x\u0000._tcp", "_%s._tcp" % "x".repeat(MEGABYTE)]:
		var bonjour := ZoBonjour.new()
		var recorder := record(bonjour)
		bonjour.start_browse(type)
		var label := "start_browse(%s)" % var_to_str(type.left(20))
		expect(await wait_until(func(): return not recorder.events.is_empty()),
			label + " is answered")
		await frames(3)
		var seen := all(recorder)
		expect_eq(seen.size(), 1, label + ": one signal")
		expect(seen[0][0] == "diagnostic" and seen[0][1].begins_with("browse"),
			label + ": a browse diagnostic, got " + var_to_str(seen[0]).left(200))


func test_share_with_empty_huge_and_odd_values() -> void:
	var share := ZoShare.new()
	var finished: Array = []
	share.finished.connect(func(completed, activity): finished.append([completed, activity]))
	var huge := "x".repeat(MEGABYTE)
	var calls := [["", "", Rect2(), ""], [huge, huge, Rect2(1e30, -1e30, 1e30, 1e30), huge],
		["\u0000", "not a url", Rect2(NAN, INF, -5, -INF), "/no/such/image.png"]]
	for c in calls:
		share.callv("share", c)
	expect(await wait_until(func(): return finished.size() >= calls.size()), "every share answers")
	await frames(3)
	expect_eq(finished, [[false, "unsupported"], [false, "unsupported"], [false, "unsupported"]],
		"one answer per share")
