# When and where signals arrive: never inside the call that caused them, always on the main
# thread; and the operation ids a script gets back.
extends SuiteCase

const Recorder := preload("res://suite/recorder.gd")
const ID := "5A0D3C1E-2B4F-4A6D-8E9F-0A1B2C3D4E5F"


# Every method that leads to a signal on this machine, with arguments.
func _emitting_calls() -> Array:
	return [
		["ZoBle", "request_permission", []],
		["ZoBle", "start_scan", [PackedStringArray(["180D"])]],
		["ZoBle", "connect_device", [ID]],
		["ZoBle", "discover", [ID]],
		["ZoBle", "read", [ID, "2A37"]],
		["ZoBle", "write", [ID, "2A39", PackedByteArray([1]), true]],
		["ZoBle", "subscribe", [ID, "2A37", true]],
		["ZoBonjour", "start_browse", ["_zo._tcp"]],
		["ZoShare", "share", ["text", "https://example.com", Rect2(0, 0, 10, 10), ""]],
	]


func test_no_signal_inside_the_call_and_every_signal_on_the_main_thread() -> void:
	for row in _emitting_calls():
		var what := "%s.%s" % [row[0], row[1]]
		var object: Object = ClassDB.instantiate(row[0])
		var recorder := Recorder.new()
		recorder.watch(object)
		object.callv(row[1], row[2])
		expect_eq(recorder.events, [], what + ": signals inside the call")
		expect(await wait_until(func(): return not recorder.events.is_empty()), what + " emits")
		await frames(2)
		expect_eq(recorder.off_main_thread, 0, what + ": signals off the main thread")


# A script may call from a thread of its own; the signals still come on the main thread.
func test_threads_calls_from_another_thread_signal_on_the_main_thread() -> void:
	var ble := ZoBle.new()
	var bonjour := ZoBonjour.new()
	var recorder := Recorder.new()
	recorder.watch(ble)
	recorder.watch(bonjour)
	var thread := Thread.new()
	thread.start(func():
		bonjour.start_browse("_zo._tcp")
		return [ble.read(ID, "2A37"), ble.subscribe(ID, "2A37", false)])
	var ops: Array = thread.wait_to_finish()
	expect_eq(ops, [2, 3], "operation ids from the thread")
	expect(await wait_until(func(): return recorder.events.size() >= 3), "three signals arrive")
	await frames(2)
	expect_eq(recorder.events.size(), 3, "signals")
	expect_eq(recorder.off_main_thread, 0, "signals off the main thread")


func test_operation_ids_start_at_2_per_object_across_read_write_and_subscribe() -> void:
	var first := ZoBle.new()
	var second := ZoBle.new()
	var first_log := Recorder.new()
	var second_log := Recorder.new()
	first_log.watch(first)
	second_log.watch(second)
	var ids: Array = [
		first.read(ID, "2A37"),
		first.write(ID, "2A39", PackedByteArray(), false),
		second.subscribe(ID, "2A37", true),
		first.subscribe(ID, "2A37", false),
		second.read(ID, "180D"),
		first.read(ID, "2A38"),
	]
	expect_eq(ids, [2, 3, 2, 4, 3, 5], "operation ids")
	expect(await wait_until(func(): return first_log.events.size() >= 4 \
		and second_log.events.size() >= 2), "every operation completes")
	await frames(2)
	# Each object reports each of its own ids once, in the order of its calls.
	for row in [[first_log, [2, 3, 4, 5]], [second_log, [2, 3]]]:
		var expected := (row[1] as Array).map(
			func(op): return ["op_completed", [ID, op, false, "not connected"]])
		expect_eq(row[0].events, expected, "op_completed of one object")
