# An object's signals end with the object: released with results on their way, or inside its own
# handler, it emits nothing more; many objects made and released leave nothing behind.
extends SuiteCase

const Recorder := preload("res://suite/recorder.gd")
const ID := "5A0D3C1E-2B4F-4A6D-8E9F-0A1B2C3D4E5F"

# The signal that each class's calls below surely bring.
const ANSWER := {"ZoBle": "op_completed", "ZoBonjour": "diagnostic", "ZoShare": "finished"}

var _held: Object


# [class, calls that each bring at least one signal on this machine]
func _busy_objects() -> Array:
	return [
		["ZoBle", [["request_permission"], ["connect_device", ID], ["discover", ID],
			["read", ID, "2A37"], ["write", ID, "2A39", PackedByteArray([1]), true],
			["subscribe", ID, "2A37", true]]],
		["ZoBonjour", [["start_browse", "_zo._tcp"], ["start_browse", "_other._udp"]]],
		["ZoShare", [["share", "a", "https://example.com", Rect2(0, 0, 1, 1), ""],
			["share", "b", "", Rect2(), ""]]],
	]


func _use(object: Object, calls: Array) -> void:
	for call in calls:
		object.callv(call[0], call.slice(1))


func test_released_with_results_pending_emits_nothing_more() -> void:
	for row in _busy_objects():
		var object: Object = ClassDB.instantiate(row[0])
		var recorder := Recorder.new()
		recorder.watch(object)
		var gone: WeakRef = weakref(object)
		_use(object, row[1])
		object = null
		expect(gone.get_ref() == null, row[0] + " is freed with its last reference")
		await frames(10)
		expect_eq(recorder.events, [], row[0] + ": signals after release")


func test_released_inside_its_own_handler_emits_nothing_after() -> void:
	for row in _busy_objects():
		_held = ClassDB.instantiate(row[0])
		var gone: WeakRef = weakref(_held)
		var recorder := Recorder.new()
		recorder.watch(_held)
		# Connected after the recorder, so the first signal is recorded before the release.
		for info in ClassDB.class_get_signal_list(row[0], true):
			_held.connect(info.name, func(...args): _held = null, CONNECT_ONE_SHOT)
		_use(_held, row[1])
		expect(await wait_until(func(): return gone.get_ref() == null), row[0] + " is freed")
		await frames(10)
		expect_eq(recorder.events.size(), 1, "%s: signals, %s" % [row[0], recorder.events])


# Each round keeps a hundred objects alive until each has had its first answer, then lets them go.
func test_a_thousand_objects_of_each_class_made_used_and_released() -> void:
	for row in _busy_objects():
		var answered := [0]
		var refs: Array[WeakRef] = []
		for round in 10:
			var objects := []
			for i in 100:
				var object: Object = ClassDB.instantiate(row[0])
				object.connect(ANSWER[row[0]], func(...args): answered[0] += 1, CONNECT_ONE_SHOT)
				_use(object, row[1])
				objects.append(object)
				refs.append(weakref(object))
			var goal := (round + 1) * 100
			expect(await wait_until(func(): return answered[0] >= goal, 3000), "%s round %d answered"
				% [row[0], round])
			objects.clear()
		expect_eq(refs.filter(func(r): return r.get_ref() != null).size(), 0, row[0] + " left")
		await frames(5)
		expect_eq(answered[0], 1000, row[0] + ": each object answered")
