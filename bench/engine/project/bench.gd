# The engine benchmark: what a game pays on the main thread per event, from the deferred call
# that delivers it to the return of the script's handler, beside the floors of the same payload:
# a GDScript object's own signal ("gdscript"), a godot-cpp object emitting arguments already
# built ("cpp"), and a script's own call_deferred of emit_signal ("deferred": the engine's
# mechanism the library delivers through), also posted from a script thread ("thread", as the
# library posts from its own thread), and so with each event's values made anew on that thread
# ("fresh", as the library makes them).
#
# Each event's time is the gap between two consecutive handler returns, or, for the first event
# of a batch, from the mark just before it (the tree's process_frame and physics_frame signals,
# emitted just before the engine flushes deferred calls) to its handler's return. One handler
# per signature serves every source, so every figure pays the same handler.
#
# All sources run in one process, so that they see the same machine: frames are dealt to them in
# rounds, each source once per round in a shuffled order, and the owner of a frame has it as if it
# ran alone at the rate (its batch per frame is rate / 60). Events that arrive in a frame another
# source owns are counted as strays. The shuffle matters where the room is the source: its events
# keep their own period (a service every second, every 10 ms), and a fixed turn would lock onto
# it, giving one source every event or none.
#
# Usage (bench/engine/run.sh does this): godot --headless --path <project> -s res://bench.gd --
#   <kind> <rate> <events per source> <out.json> [room <devices> [scanning]]
#   kind: device_found | value_received | op_completed | service_found
#   room: the room addon is installed and plays res://zo_ble_room.json at the rate; <devices>:
#   how many sensors to connect (value_received); scanning: the scan goes on meanwhile.
extends SceneTree

const FPS := 60
const KINDS := ["device_found", "value_received", "op_completed", "service_found"]
const NOBODY := "stray"
const UNKNOWN_ID := "00000000-0000-0000-0000-000000000000"

var _floor := ZoBenchFloor.new()
var _script_source := ScriptSource.new()
var _ble: Object = null
var _bonjour: Object = null
var _room := false
var _devices := 0
var _keep_scanning := false
var _connecting := {}
var _scan_started := false

var _kind := ""
var _rate := 0.0
var _wanted := 0
var _out := ""
var _payload := []
var _sources := ["gdscript", "cpp", "deferred", "thread", "fresh"]

# The "thread" source: a script thread that posts the deferred emissions when woken, as the
# library's own queue posts from its thread.
var _poster := Thread.new()
var _wake := Semaphore.new()
var _lock := Mutex.new()
var _to_post := 0
var _fresh := false  # the woken posts make each event's values anew
var _stopping := false

var _prev := 0
var _samples := PackedInt64Array()  # the current owner's, taken out of _stats while it owns
var _owner := NOBODY
var _stats := {}
var _frames := 0
var _recording := false
var _recording_since := 0
var _round := []  # the sources still to be dealt a frame in this round


# A pure-script plugin: its own signals, with the library's signatures.
class ScriptSource:
	extends RefCounted
	signal device_found(id: String, name: String, rssi: int, adv: Dictionary)
	signal value_received(id: String, char_uuid: String, bytes: PackedByteArray)
	signal op_completed(id: String, op_id: int, ok: bool, error: String)
	signal service_found(name: String, host: String, port: int, txt: Dictionary)


func _initialize() -> void:
	var args := OS.get_cmdline_user_args()
	_kind = args[0]
	_rate = float(args[1])
	_wanted = int(args[2])
	_out = args[3] if args.size() > 3 else ""
	_room = args.size() > 4 and args[4] == "room"
	_devices = int(args[5]) if args.size() > 5 else 0
	_keep_scanning = args.size() > 6 and args[6] == "scanning"
	Engine.max_fps = FPS
	seed(27)  # every run deals its frames alike
	_payload = _default_payload(_kind)
	_connect_handlers(_floor)
	_connect_handlers(_script_source)
	if _room:
		_start_room()
	elif _kind == "op_completed" and ClassDB.class_exists("ZoBle"):
		# The shipped library on a machine without Bluetooth: a read of an unknown peripheral
		# completes with an error, from the library's own queue, as any completion does.
		_ble = ClassDB.instantiate("ZoBle")
		_connect_handlers(_ble)
		_sources.append("ours")
	for source in _sources + [NOBODY]:
		_stats[source] = {"samples": PackedInt64Array(), "events": 0, "allocations": 0,
			"frames": 0, "busy": PackedInt64Array()}
	_poster.start(_post_when_woken)
	process_frame.connect(_on_frame_mark)
	physics_frame.connect(_on_physics_mark)


# The room plays at its own pace: events of the library arrive in every frame, so only the
# floors that emit in the frame's mark (before the flush) share the process with it.
func _start_room() -> void:
	_sources = ["gdscript", "cpp", "ours"]
	if _kind == "service_found":
		_bonjour = ClassDB.instantiate("ZoBonjour")
		_connect_handlers(_bonjour)
		_bonjour.start_browse("_bench._tcp")
		return
	_ble = ClassDB.instantiate("ZoBle")
	_connect_handlers(_ble)
	_ble.adapter_state_changed.connect(_on_adapter_state)
	_ble.connection_changed.connect(_on_connection)
	_ble.services_discovered.connect(_on_services)
	_ble.request_permission()


# What the room's sensors need before they notify: a scan, a connection, a discovery and a
# subscription to each notifying characteristic. An unfiltered scan reports each device's
# advertisements thinned (a few a second); it starts once per power-on, because starting a scan
# reports the adapter's state again, and a scan started on every report would restart in every
# frame. For advertisements that restart is the source: a scan for a service reports each device
# once per start, so restarted in every frame it reports each device once per frame.
func _on_adapter_state(state: int) -> void:
	if state != 2:
		_scan_started = false
	elif _kind == "device_found":
		_ble.start_scan(PackedStringArray(["1818"]))
	elif not _scan_started:
		_scan_started = true
		_ble.start_scan(PackedStringArray())


func _on_connection(id: String, connected: bool, _reason: String) -> void:
	if connected:
		_ble.discover(id)


func _on_services(id: String, services: Array) -> void:
	for service in services:
		for characteristic in service["characteristics"]:
			if "notify" in characteristic["props"]:
				_ble.subscribe(id, characteristic["uuid"], true)


func _found_during_warm_up(id: String, adv: Dictionary) -> void:
	if _kind != "value_received" or _connecting.has(id) or not adv.get("connectable", false):
		return
	if _connecting.size() < _devices:
		_connecting[id] = true
		_ble.connect_device(id)
	if _connecting.size() == _devices and not _keep_scanning:
		_ble.stop_scan()


func _connect_handlers(source: Object) -> void:
	for kind in KINDS:
		if source.has_signal(kind):
			source.connect(kind, Callable(self, "_on_" + kind))


# The handlers: the same for every source. Each notes its return time; its own cost (the clock
# and the note) is inside every figure alike, and measured apart (handler_body_ns).
func _on_device_found(id: String, name: String, rssi: int, adv: Dictionary) -> void:
	var t := ZoBenchFloor.now_ns()
	_samples.append(t - _prev)
	_prev = t
	if not _recording:
		_found_during_warm_up(id, adv)
		_capture("device_found", [id, name, rssi, adv])


func _on_value_received(id: String, char_uuid: String, bytes: PackedByteArray) -> void:
	var t := ZoBenchFloor.now_ns()
	_samples.append(t - _prev)
	_prev = t
	if not _recording:
		_capture("value_received", [id, char_uuid, bytes])


func _on_op_completed(id: String, op_id: int, ok: bool, error: String) -> void:
	var t := ZoBenchFloor.now_ns()
	_samples.append(t - _prev)
	_prev = t
	if not _recording:
		_capture("op_completed", [id, op_id, ok, error])


func _on_service_found(name: String, host: String, port: int, txt: Dictionary) -> void:
	var t := ZoBenchFloor.now_ns()
	_samples.append(t - _prev)
	_prev = t
	if not _recording:
		_capture("service_found", [name, host, port, txt])


var _captured := false


# The library's own payload of the kind, for the floors to emit.
func _capture(kind: String, payload: Array) -> void:
	if kind == _kind and not _captured and (_ble != null or _bonjour != null):
		_payload = payload
		_captured = true


# Makes `source` the one whose events the handlers note.
func _own(source: String) -> void:
	_stats[_owner]["samples"] = _samples
	_owner = source
	_samples = _stats[source]["samples"]
	# The only reference, so that appending does not copy.
	_stats[source]["samples"] = PackedInt64Array()


func _on_physics_mark() -> void:
	_prev = ZoBenchFloor.now_ns()


var _window_owner := NOBODY
var _window_start_samples := 0
var _window_allocations := 0


# Closes the previous frame's window (its flush belongs to its owner), then deals this frame.
func _on_frame_mark() -> void:
	var now := ZoBenchFloor.now_ns()
	_close_window(now)
	_frames += 1
	if not _recording:
		# A second of warm-up: the library's first completions, the scripts compiled.
		if _ble != null:
			_ble.read(UNKNOWN_ID, "2A37")
		var flowing := _captured or not _room
		if _frames > FPS and flowing:
			_floor.set_payload(_kind, _payload)
			_recording = true
			_recording_since = ZoBenchFloor.now_ns()
			_frames = 0
			_stats[NOBODY]["samples"] = PackedInt64Array()
			_samples = PackedInt64Array()
		_prev = ZoBenchFloor.now_ns()
		return
	if _done():
		_finish()
		return
	if _round.is_empty():
		_round = _sources.duplicate()
		_round.shuffle()
	var source: String = _round.pop_back()
	var owned: int = _stats[source]["frames"]
	_stats[source]["frames"] += 1
	var due := int(_rate * (owned + 1) / FPS) - int(_rate * owned / FPS)
	due = min(due, _wanted - _stats[source]["events"])
	_stats[source]["events"] += max(due, 0)
	_own(source)
	_window_owner = source
	_window_start_samples = _samples.size()
	_window_allocations = ZoBenchFloor.heap_allocations()
	_prev = ZoBenchFloor.now_ns()
	if due > 0:
		_emit(source, due)
	if source in ["deferred", "thread", "fresh", "ours"]:
		# Posting or asking is the script's own cost: the flush is timed from here.
		_prev = ZoBenchFloor.now_ns()
	else:
		_close_window(_prev)
		_own(NOBODY)
		_prev = ZoBenchFloor.now_ns()


func _close_window(now: int) -> void:
	if _window_owner == NOBODY:
		return
	var stats: Dictionary = _stats[_window_owner]
	stats["allocations"] += ZoBenchFloor.heap_allocations() - _window_allocations
	# The frame's delivery time: its events' own times, wherever in the frame they arrived.
	var busy := 0
	for i in range(_window_start_samples, _samples.size()):
		busy += _samples[i]
	if busy > 0:
		stats["busy"].append(busy)
	_window_owner = NOBODY
	_own(NOBODY)


func _done() -> bool:
	for source in _sources:
		if _stats[source]["events"] < _wanted:
			return false
	return true


# Emits `count` events of the kind now, or, for the library and a script's deferred emission,
# posts them: they arrive in this frame's flush.
func _emit(source: String, count: int) -> void:
	var p := _payload
	var s: Signal = _script_source[_kind]
	match source:
		"cpp":
			_floor.emit_prebuilt(_kind, count)
		"gdscript":
			if p.size() == 3:
				for i in count:
					s.emit(p[0], p[1], p[2])
			else:
				for i in count:
					s.emit(p[0], p[1], p[2], p[3])
		"deferred":
			_post_deferred(count)
		"thread", "fresh":
			_lock.lock()
			_to_post += count
			_fresh = source == "fresh"
			_lock.unlock()
			_wake.post()
		"ours":
			if not _room:
				for i in count:
					_ble.read(UNKNOWN_ID, "2A37")


func _post_when_woken() -> void:
	while true:
		_wake.wait()
		_lock.lock()
		var count := _to_post
		_to_post = 0
		var stopping := _stopping
		var fresh := _fresh
		_lock.unlock()
		if stopping:
			return
		if fresh:
			_post_fresh(count)
		else:
			_post_deferred(count)


# As the library makes them: every event's texts, bytes and containers new, made on this
# thread, freed by the main thread after delivery.
func _post_fresh(count: int) -> void:
	var p := _payload
	for i in count:
		var q := []
		for value in p:
			if value is String:
				q.append(value.to_utf8_buffer().get_string_from_utf8())
			elif value is Dictionary or value is Array:
				q.append(value.duplicate(true))
			elif value is PackedByteArray:
				q.append(value.duplicate())
			else:
				q.append(value)
		if q.size() == 3:
			_script_source.call_deferred("emit_signal", _kind, q[0], q[1], q[2])
		else:
			_script_source.call_deferred("emit_signal", _kind, q[0], q[1], q[2], q[3])


func _post_deferred(count: int) -> void:
	var p := _payload
	if p.size() == 3:
		for i in count:
			_script_source.call_deferred("emit_signal", _kind, p[0], p[1], p[2])
	else:
		for i in count:
			_script_source.call_deferred("emit_signal", _kind, p[0], p[1], p[2], p[3])


func _finish() -> void:
	_own(NOBODY)
	_lock.lock()
	_stopping = true
	_lock.unlock()
	_wake.post()
	_poster.wait_to_finish()
	var result := {"kind": _kind, "rate": _rate, "handler_body_ns": _handler_body_ns(),
		"strays": _samples.size(), "room": _room, "sources": {},
		"recorded_ns": ZoBenchFloor.now_ns() - _recording_since}
	for source in _sources:
		var stats: Dictionary = _stats[source]
		var sorted: PackedInt64Array = stats["samples"].duplicate()
		sorted.sort()
		var busy: PackedInt64Array = stats["busy"].duplicate()
		var total := 0
		for b in busy:
			total += b
		busy.sort()
		result["sources"][source] = {
			"events": sorted.size(),
			"frames": stats["frames"],
			"p50_ns": _quantile(sorted, 0.5),
			"p99_ns": _quantile(sorted, 0.99),
			"max_ns": _quantile(sorted, 1.0),
			"allocations_per_event": float(stats["allocations"]) / max(sorted.size(), 1),
			"busy_ns_per_frame": float(total) / max(stats["frames"], 1),
			"longest_frame_delivery_ns": _quantile(busy, 1.0),
		}
	var text := JSON.stringify(result)
	print("ZO_BENCH ", text)
	if _out != "":
		FileAccess.open(_out, FileAccess.WRITE).store_line(text)
	_ble = null
	_bonjour = null
	var heard := true
	for source in _sources:
		heard = heard and result["sources"][source]["events"] > 0
	quit(0 if heard else 1)


# What the handlers' own timing costs (the clock and the note): the same body run back to back.
func _handler_body_ns() -> int:
	var gaps := PackedInt64Array()
	var prev := ZoBenchFloor.now_ns()
	for i in 10000:
		var t := ZoBenchFloor.now_ns()
		gaps.append(t - prev)
		prev = t
	gaps.sort()
	return _quantile(gaps, 0.5)


static func _quantile(sorted: PackedInt64Array, q: float) -> int:
	if sorted.is_empty():
		return 0
	return sorted[min(int(q * sorted.size()), sorted.size() - 1)]


# Payloads shaped as the library's, for the kinds the shipped library cannot produce here.
static func _default_payload(kind: String) -> Array:
	var id := "A3C47D10-2E9B-4B6A-8F15-7D0E6C3B9A21"
	match kind:
		"device_found":
			var adv := {
				"local_name": "Smart Trainer X1",
				"service_uuids": ["1818", "1826"],
				"service_data": {"1826": PackedByteArray([1, 0, 32])},
				"manufacturer_data": PackedByteArray(range(20)),
				"connectable": true,
			}
			return [id, "Smart Trainer X1", -49, adv]
		"value_received":
			return [id, "2A63", PackedByteArray(range(20))]
		"op_completed":
			return [UNKNOWN_ID, 2, false, "not connected"]
		"service_found":
			return ["Garage Lobby", "garage-pc.local.", 7350, {"players": "2", "course": "alpe"}]
	return []
