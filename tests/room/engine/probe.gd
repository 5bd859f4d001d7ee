extends SceneTree
## Scans the room for a moment and prints what a game sees: the diagnostics and the devices.

var ble = null
var elapsed := 0.0


func _init() -> void:
	ble = ClassDB.instantiate("ZoBle")
	ble.connect("diagnostic", func(text: String) -> void: print("diagnostic: ", text))
	ble.connect("device_found", _on_device_found)
	ble.connect("adapter_state_changed", _on_adapter_state_changed)
	ble.request_permission()


func _on_adapter_state_changed(state: int) -> void:
	if state == 2:  # ZoBle.STATE_READY
		ble.start_scan(PackedStringArray())


func _on_device_found(_id: String, device_name: String, rssi: int, _adv: Dictionary) -> void:
	if not device_name.is_empty():
		print("found: ", device_name, " ", rssi)


func _process(delta: float) -> bool:
	elapsed += delta
	if elapsed > 1.0:
		ble = null
		return true  # quit
	return false
