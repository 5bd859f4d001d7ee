extends Node
## The Bluetooth side of the ride: a look around with an unfiltered scan, then a scan for the
## strap, the trainer and the power meter; each is connected, discovered and subscribed. The
## strap's body sensor location is read and the trainer is asked for control through its
## control point, which answers by indication. Decoded values go to the UI through `reading`.

signal reading(what: String, value: float)
signal said(line: String)

const STATE_READY := 2  # ZoBle.STATE_READY
const SURVEY_SECONDS := 0.5
const THINNING_WINDOW := 0.25  # the library reports a device at most once per window
const QUEUE_SLACK := 0.1
const IN_FLIGHT := 0.15

# UUIDs as the signals give them: 36 characters, lower case.
const HEART_RATE := "00002a37-0000-1000-8000-00805f9b34fb"
const BODY_SENSOR_LOCATION := "00002a38-0000-1000-8000-00805f9b34fb"
const CYCLING_POWER := "00002a63-0000-1000-8000-00805f9b34fb"
const INDOOR_BIKE_DATA := "00002ad2-0000-1000-8000-00805f9b34fb"
const CONTROL_POINT := "00002ad9-0000-1000-8000-00805f9b34fb"
const HEART_RATE_SERVICE := "0000180d-0000-1000-8000-00805f9b34fb"
const CYCLING_POWER_SERVICE := "00001818-0000-1000-8000-00805f9b34fb"
const FITNESS_MACHINE_SERVICE := "00001826-0000-1000-8000-00805f9b34fb"
const REQUEST_CONTROL := 0x00
const LOCATIONS := ["other", "chest", "wrist", "finger", "hand", "ear lobe", "foot"]

# The trainer advertises cycling power too, so fitness machine is asked first.
const KINDS := [
	{"kind": "trainer", "service": FITNESS_MACHINE_SERVICE, "measurement": INDOOR_BIKE_DATA,
		"label": "trainer speed, cadence and power received"},
	{"kind": "strap", "service": HEART_RATE_SERVICE, "measurement": HEART_RATE,
		"label": "heart rate received"},
	{"kind": "power meter", "service": CYCLING_POWER_SERVICE, "measurement": CYCLING_POWER,
		"label": "power meter power received"},
]

var checks: Checklist
var ble = null  # untyped: made by name, so the script parses without the library
var phase := "starting"
var survey_start := 0.0
var survey_end := 0.0
var survey_judged := false
var unnamed_reports := {}  # id -> reports during the unfiltered scan
var sensors := {}  # id -> {"name", "kind", "connected"}
var values := {}  # kind -> count of decoded measurements
var ops := {}  # op id -> {"what", "item", "control_point"}
var found_names := PackedStringArray()
var item := {}


func begin(checklist: Checklist) -> void:
	checks = checklist
	item.adapter = checks.expect("Bluetooth adapter ready")
	item.thinning = checks.expect("unfiltered scan thinned to one report per device per 0.25 s")
	item.found = checks.expect("sensors found by the filtered scan", 3)
	item.connected = checks.expect("sensors connected", 3)
	item.discovered = checks.expect("service tables discovered", 3)
	item.subscribed = checks.expect("measurements subscribed", 3)
	for k in KINDS:
		item[k.kind] = checks.expect(k.label)
	item.read = checks.expect("strap's body sensor location read")
	item.write = checks.expect("control of the trainer requested (write)")
	item.control = checks.expect("trainer granted control (indication)")
	item.disconnected = checks.expect("sensors disconnected by the script", 3)
	if not ClassDB.class_exists("ZoBle"):
		checks.fail(item.adapter, "no ZoBle: the addon is not loaded")
		return
	ble = ClassDB.instantiate("ZoBle")
	ble.connect("adapter_state_changed", _on_adapter_state_changed)
	ble.connect("device_found", _on_device_found)
	ble.connect("connection_changed", _on_connection_changed)
	ble.connect("services_discovered", _on_services_discovered)
	ble.connect("value_received", _on_value_received)
	ble.connect("op_completed", _on_op_completed)
	ble.connect("diagnostic", func(text: String) -> void: said.emit("ble: " + text))
	ble.request_permission()


func _process(_delta: float) -> void:
	if ble == null:
		return
	var now := seconds()
	if phase == "survey" and now - survey_start >= SURVEY_SECONDS:
		var services := PackedStringArray()
		for k in KINDS:
			services.append(k.service)
		ble.start_scan(services)
		survey_end = now
		phase = "sensors"
	if not survey_judged and survey_end > 0 and now - survey_end >= IN_FLIGHT:
		_judge_survey()


## The story ends: the script lets go of its sensors.
func wrap_up() -> void:
	if ble == null:
		return
	if phase == "sensors" and sensors.size() < 3:
		ble.stop_scan()
	phase = "wrapping up"
	for id in sensors:
		if sensors[id].connected:
			ble.disconnect_device(id)


func finish() -> void:
	ble = null  # the central shuts down; nothing more arrives from it


static func seconds() -> float:
	return Time.get_ticks_msec() / 1000.0


func _on_adapter_state_changed(state: int) -> void:
	said.emit("ble: adapter " + ble.get_state_name())
	if state != STATE_READY:
		return
	checks.count(item.adapter)
	if phase == "starting":
		# First a look at everything around, unfiltered.
		ble.start_scan(PackedStringArray())
		phase = "survey"
		survey_start = seconds()


func _on_device_found(id: String, device_name: String, rssi: int, adv: Dictionary) -> void:
	if device_name.is_empty():
		unnamed_reports[id] = unnamed_reports.get(id, 0) + 1
		return
	if phase != "sensors" or sensors.has(id):
		return
	var services: Array = adv["service_uuids"]
	for k in KINDS:
		if k.service in services:
			sensors[id] = {"name": device_name, "kind": k.kind, "connected": false}
			found_names.append(device_name)
			checks.count(item.found, ", ".join(found_names))
			said.emit("ble: found %s (%d dBm)" % [device_name, rssi])
			ble.connect_device(id)
			break
	if sensors.size() == 3:
		ble.stop_scan()  # everything the game needs is there


func _on_connection_changed(id: String, connected: bool, reason: String) -> void:
	if not sensors.has(id):
		return
	var sensor: Dictionary = sensors[id]
	said.emit("ble: %s %s" % [sensor.name, "connected" if connected else "disconnected (%s)" % reason])
	if connected:
		sensor.connected = true
		checks.count(item.connected)
		ble.discover(id)
		return
	var was_connected: bool = sensor.connected
	sensor.connected = false
	if phase == "wrapping up" and reason == "local":
		checks.count(item.disconnected, "reason \"local\"")
	else:
		checks.fail(item.disconnected if was_connected else item.connected,
			"%s lost its link: %s" % [sensor.name, reason])


func _on_services_discovered(id: String, services: Array) -> void:
	if not sensors.has(id):
		return
	var kind: String = sensors[id].kind
	var measurement: String = _kind(kind).measurement
	if not _offers(services, measurement, ["notify", "indicate"]):
		checks.fail(item.discovered, "%s has no %s to subscribe to" % [sensors[id].name, measurement])
		return
	checks.count(item.discovered)
	_op(ble.subscribe(id, measurement, true), "subscribe", item.subscribed)
	if kind == "strap":
		_op(ble.read(id, BODY_SENSOR_LOCATION), "read", item.read)
	if kind == "trainer":
		# The control point answers by indication, so indications go on before the request.
		_op(ble.subscribe(id, CONTROL_POINT, true), "subscribe control point", item.write, true)


func _on_value_received(id: String, char_uuid: String, bytes: PackedByteArray) -> void:
	if not sensors.has(id):
		return
	var kind: String = sensors[id].kind
	match char_uuid:
		BODY_SENSOR_LOCATION:
			var where: int = bytes[0] if bytes.size() > 0 else -1
			if where >= 0 and where < LOCATIONS.size():
				checks.count(item.read, "worn on the " + LOCATIONS[where])
			else:
				checks.fail(item.read, "no readable location: " + bytes.hex_encode())
			return
		CONTROL_POINT:
			# Response op code, the request answered, its result (1: success).
			if bytes.size() >= 3 and bytes[0] == 0x80 and bytes[1] == REQUEST_CONTROL and bytes[2] == 1:
				checks.count(item.control, "request control answered success")
			else:
				checks.fail(item.control, "the trainer answered " + bytes.hex_encode())
			return
	if char_uuid != _kind(kind).measurement:
		return
	var text := ""
	match char_uuid:
		HEART_RATE:
			var bpm := heart_rate(bytes)
			text = "%d bpm" % bpm
			if bpm >= 0:
				reading.emit("heart_rate", bpm)
		CYCLING_POWER:
			var watts := cycling_power(bytes)
			text = "%d W" % watts
			if watts >= 0:
				reading.emit("power", watts)
		INDOOR_BIKE_DATA:
			var data := indoor_bike(bytes)
			if not data.is_empty():
				text = "%.2f km/h %.1f rpm %d W" % [data.speed, data.cadence, data.power]
				reading.emit("speed", data.speed)
				reading.emit("cadence", data.cadence)
				reading.emit("trainer_power", data.power)
	if text.is_empty() or text.begins_with("-1"):
		checks.fail(item[kind], "a measurement that does not decode: " + bytes.hex_encode())
		return
	values[kind] = values.get(kind, 0) + 1
	checks.count(item[kind], "%d value%s, last %s" % [values[kind], "" if values[kind] == 1 else "s", text])


func _on_op_completed(id: String, op_id: int, ok: bool, error: String) -> void:
	if not ops.has(op_id):
		return
	var done: Dictionary = ops[op_id]
	ops.erase(op_id)
	if not ok:
		checks.fail(done.item, "%s %s failed: %s" % [sensors[id].name, done.what, error])
		return
	if done.control_point:
		_op(ble.write(id, CONTROL_POINT, PackedByteArray([REQUEST_CONTROL]), true),
			"write control point", item.write)
	elif done.item != item.read:  # a read is judged by the value it brought
		checks.count(done.item)


func _op(op_id: int, what: String, checklist_item: int, control_point := false) -> void:
	ops[op_id] = {"what": what, "item": checklist_item, "control_point": control_point}


func _judge_survey() -> void:
	survey_judged = true
	var window := survey_end - survey_start + QUEUE_SLACK
	var most := int(floor(window / THINNING_WINDOW)) + 1
	var total := 0
	var highest := 0
	for id in unnamed_reports:
		total += unnamed_reports[id]
		highest = max(highest, unnamed_reports[id])
	var note := "%d unnamed devices, %d reports in %.2f s, at most %d each" % [
		unnamed_reports.size(), total, survey_end - survey_start, highest]
	if unnamed_reports.is_empty():
		checks.fail(item.thinning, "no unnamed device was reported")
	elif highest > most:
		checks.fail(item.thinning, "%s (more than %d)" % [note, most])
	else:
		checks.count(item.thinning, note)


static func _kind(kind: String) -> Dictionary:
	for k in KINDS:
		if k.kind == kind:
			return k
	return {}


static func _offers(services: Array, uuid: String, props: Array) -> bool:
	for service: Dictionary in services:
		for characteristic: Dictionary in service["characteristics"]:
			if characteristic["uuid"] == uuid:
				for p in props:
					if p in characteristic["props"]:
						return true
	return false


# Heart Rate Measurement: flags, then the rate as UINT8, or UINT16 when bit 0 is set.
static func heart_rate(b: PackedByteArray) -> int:
	if b.size() < 2:
		return -1
	if (b[0] & 0x01) == 0:
		return b[1]
	return b.decode_u16(1) if b.size() >= 3 else -1


# Cycling Power Measurement: 16 bits of flags, then the instantaneous power (SINT16).
static func cycling_power(b: PackedByteArray) -> int:
	return b.decode_s16(2) if b.size() >= 4 else -1


# Indoor Bike Data: 16 bits of flags, then the fields they announce. Bit 0 clear: the
# instantaneous speed (0.01 km/h) is there; bit 1: average speed; bit 2: cadence (0.5 rpm);
# bit 3: average cadence; bit 4: distance (24 bits); bit 5: resistance; bit 6: power.
static func indoor_bike(b: PackedByteArray) -> Dictionary:
	if b.size() < 2:
		return {}
	var flags := b.decode_u16(0)
	var at := 2
	var out := {"speed": 0.0, "cadence": 0.0, "power": 0}
	var fields := [[0, 2], [1, 2], [2, 2], [3, 2], [4, 3], [5, 2], [6, 2]]
	for field in fields:
		var bit: int = field[0]
		var present := (flags & (1 << bit)) == 0 if bit == 0 else (flags & (1 << bit)) != 0
		if not present:
			continue
		if at + field[1] > b.size():
			return {}
		match bit:
			0: out.speed = b.decode_u16(at) / 100.0
			2: out.cadence = b.decode_u16(at) / 2.0
			6: out.power = b.decode_s16(at)
		at += field[1]
	return out
