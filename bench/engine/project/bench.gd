# The engine benchmark: what a game pays on the main thread per event, from the deferred call
# that delivers it to the return of the script's handler, beside the floor of the same payload
# emitted by a GDScript object's own signal and by a godot-cpp object with its arguments built.
#
# Each event's time is the gap between two consecutive handler returns in one flush of deferred
# calls, or, for the first event of a flush, from the frame's mark (the tree's process_frame and
# physics_frame signals, emitted just before the engine flushes) to its handler's return. One
# handler per signature serves every source, so every figure pays the same handler.
#
# Usage (bench/engine/run.sh does this): godot --headless --path <project> -s res://bench.gd --
#   <source> <kind> <rate> <seconds> [<out.json>]
#   source: ours | gdscript | cpp; kind: device_found | value_received | op_completed |
#   service_found | idle; rate: events per second (sources we pace), 0 for the room's own pace.
extends SceneTree

const FPS := 60
const KINDS := ["device_found", "value_received", "op_completed", "service_found"]

var _floor := ZoBenchFloor.new()
var _script_source := ScriptSource.new()
var _ble: Object = null
var _bonjour: Object = null

var _source := ""
var _kind := ""
var _rate := 0.0
var _seconds := 0.0
var _out := ""

var _payload := []
var _payload_seen := false
var _prev := 0
var _mark := 0
var _recording := false
var _samples := PackedInt64Array()
var _flush_costs := PackedInt64Array()
var _frame_gaps := PackedInt64Array()
var _last_frame := 0
var _started := 0
var _emitted := 0
var _allocations_start := 0
var _frames := 0
var _warmup_frames := 0


# A pure-script plugin: its own signals, with the library's signatures.
class ScriptSource:
	extends RefCounted
	signal device_found(id: String, name: String, rssi: int, adv: Dictionary)
	signal value_received(id: String, char_uuid: String, bytes: PackedByteArray)
	signal op_completed(id: String, op_id: int, ok: bool, error: String)
	signal service_found(name: String, host: String, port: int, txt: Dictionary)


func _initialize() -> void:
	var args := OS.get_cmdline_user_args()
	_source = args[0]
	_kind = args[1]
	_rate = float(args[2])
	_seconds = float(args[3])
	_out = args[4] if args.size() > 4 else ""
	Engine.max_fps = FPS
	_payload = _default_payload(_kind)
	for source in [_floor, _script_source]:
		_connect_handlers(source)
	if _source == "ours":
		_start_ours()
	process_frame.connect(_on_frame_mark)
	physics_frame.connect(_on_flush_mark)


func _start_ours() -> void:
	if _kind in ["device_found", "value_received", "op_completed"]:
		_ble = ClassDB.instantiate("ZoBle")
		_connect_handlers(_ble)
		_ble.adapter_state_changed.connect(_on_adapter_state)
		_ble.connection_changed.connect(_on_connection)
		_ble.services_discovered.connect(_on_services)
	elif _kind == "service_found":
		_bonjour = ClassDB.instantiate("ZoBonjour")
		_connect_handlers(_bonjour)
		_bonjour.start_browse("_bench._tcp")


func _connect_handlers(source: Object) -> void:
	for kind in KINDS:
		if source.has_signal(kind):
			source.connect(kind, Callable(self, "_on_" + kind))


# What the room's sensors need before they notify: a scan, a connection, a discovery and a
# subscription to every notifying characteristic.
func _on_adapter_state(state: int) -> void:
	if state == 2 and _kind in ["device_found", "value_received"]:
		_ble.start_scan(PackedStringArray(["1818"]) if _kind == "device_found" else PackedStringArray())


func _on_connection(id: String, connected: bool, _reason: String) -> void:
	if connected:
		_ble.discover(id)


func _on_services(id: String, services: Array) -> void:
	for service in services:
		for characteristic in service["characteristics"]:
			if "notify" in characteristic["properties"]:
				_ble.subscribe(id, characteristic["uuid"], true)


var _connecting := {}


func _connect_once(id: String) -> void:
	if _kind == "value_received" and not _connecting.has(id):
		_connecting[id] = true
		_ble.connect_device(id)


# The handlers: the same for every source. Each notes its return time; its own cost (the clock
# and the note) is inside every figure alike.
func _on_device_found(id: String, _name: String, _rssi: int, adv: Dictionary) -> void:
	var t := ZoBenchFloor.now_ns()
	if _recording:
		_samples.append(t - _prev)
		_prev = t
	elif not _payload_seen:
		_seen([id, _name, _rssi, adv])
	if not _recording and adv.get("connectable", false):
		_connect_once(id)


func _on_value_received(id: String, char_uuid: String, bytes: PackedByteArray) -> void:
	var t := ZoBenchFloor.now_ns()
	if _recording:
		_samples.append(t - _prev)
		_prev = t
	elif not _payload_seen and bytes.size() > 0:
		_seen([id, char_uuid, bytes])


func _on_op_completed(id: String, op_id: int, ok: bool, error: String) -> void:
	var t := ZoBenchFloor.now_ns()
	if _recording:
		_samples.append(t - _prev)
		_prev = t
	elif not _payload_seen:
		_seen([id, op_id, ok, error])


func _on_service_found(name: String, host: String, port: int, txt: Dictionary) -> void:
	var t := ZoBenchFloor.now_ns()
	if _recording:
		_samples.append(t - _prev)
		_prev = t
	elif not _payload_seen:
		_seen([name, host, port, txt])


func _seen(payload: Array) -> void:
	if _source == "ours":
		_payload = payload
		_payload_seen = true


# Just before the engine flushes deferred calls: the mark the next event is timed from.
func _on_flush_mark() -> void:
	if _recording and _prev != _mark:
		_flush_costs.append(_prev - _mark)
	_mark = ZoBenchFloor.now_ns()
	_prev = _mark


func _on_frame_mark() -> void:
	_on_flush_mark()
	var now := _mark
	_frames += 1
	if _recording:
		_frame_gaps.append(now - _last_frame)
	_last_frame = now
	if not _recording:
		# Ours start once the room's events flow (their payload seen); the floors after a second.
		var ready := _payload_seen if _source == "ours" and _kind != "op_completed" else _frames > FPS
		if _kind == "idle":
			ready = _frames > FPS
		if ready:
			_warmup_frames += 1
		if _warmup_frames > FPS:
			if _kind != "idle":
				_floor.set_payload(_kind, _payload)
			_recording = true
			_started = now
			_allocations_start = ZoBenchFloor.heap_allocations()
			_frames = 0
			_emitted = 0
		elif _source == "ours" and _kind == "op_completed":
			_ble.read("00000000-0000-0000-0000-000000000000", "2A37")
		return
	var elapsed := float(now - _started) / 1e9
	if elapsed >= _seconds:
		_finish(now)
		return
	if _rate > 0.0:
		var due := int(_rate * elapsed) + 1 - _emitted
		if due > 0:
			_emit(due)
			_emitted += due
		if _source == "ours":
			# Asking is the script's own cost: the flush is timed from here.
			_mark = ZoBenchFloor.now_ns()
			_prev = _mark


# Emits `count` events of the kind now (or, for ours, asks for them: they arrive in this
# frame's flush).
func _emit(count: int) -> void:
	var p := _payload
	match _source:
		"cpp":
			_prev = ZoBenchFloor.now_ns()
			_floor.emit_prebuilt(_kind, count)
		"gdscript":
			_prev = ZoBenchFloor.now_ns()
			var s: Signal = _script_source[_kind]
			match p.size():
				3:
					for i in count:
						s.emit(p[0], p[1], p[2])
				4:
					for i in count:
						s.emit(p[0], p[1], p[2], p[3])
		"ours":
			if _kind == "op_completed":
				for i in count:
					_ble.read("00000000-0000-0000-0000-000000000000", "2A37")


func _finish(now: int) -> void:
	_recording = false
	var allocations := ZoBenchFloor.heap_allocations() - _allocations_start
	var elapsed := float(now - _started) / 1e9
	var sorted := _samples.duplicate()
	sorted.sort()
	var flushes := _flush_costs.duplicate()
	flushes.sort()
	var gaps := _frame_gaps.duplicate()
	gaps.sort()
	var busy := 0
	for s in _samples:
		busy += s
	var result := {
		"source": _source,
		"kind": _kind,
		"rate": _rate,
		"seconds": elapsed,
		"frames": _frames,
		"events": sorted.size(),
		"p50_ns": _quantile(sorted, 0.5),
		"p99_ns": _quantile(sorted, 0.99),
		"max_ns": _quantile(sorted, 1.0),
		"allocations": allocations,
		"busy_ns_per_frame": float(busy) / max(_frames, 1),
		"longest_flush_ns": _quantile(flushes, 1.0),
		"longest_frame_ns": _quantile(gaps, 1.0),
		"p99_frame_ns": _quantile(gaps, 0.99),
	}
	var text := JSON.stringify(result)
	print("ZO_BENCH ", text)
	if _out != "":
		var file := FileAccess.open(_out, FileAccess.WRITE)
		file.store_line(text)
	_ble = null
	_bonjour = null
	quit(0 if sorted.size() > 0 or _kind == "idle" else 1)


static func _quantile(sorted: PackedInt64Array, q: float) -> int:
	if sorted.is_empty():
		return 0
	return sorted[min(int(q * sorted.size()), sorted.size() - 1)]


# Payloads shaped as the library's, for sources that do not capture one from the library.
static func _default_payload(kind: String) -> Array:
	var id := "A3C47D10-2E9B-4B6A-8F15-7D0E6C3B9A21"
	match kind:
		"device_found":
			var adv := {
				"service_uuids": ["1818", "1826"],
				"service_data": {"1826": PackedByteArray([1, 0, 32])},
				"manufacturer_data": PackedByteArray(range(20)),
				"connectable": true,
			}
			return [id, "Smart Trainer X1", -49, adv]
		"value_received":
			return [id, "2A63", PackedByteArray(range(20))]
		"op_completed":
			return ["00000000-0000-0000-0000-000000000000", 2, false, "not connected"]
		"service_found":
			return ["Garage Lobby", "garage-pc.local.", 7350, {"players": "2", "course": "alpe"}]
	return []
