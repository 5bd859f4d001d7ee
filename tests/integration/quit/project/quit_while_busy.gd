# Starts a browse and the BLE adapter's use, lets both reach their daemons for a while, frees
# them as a game's scene does when it ends, then quits. Prints the wall-clock time of the quit
# so that the caller can time the rest of the process.
extends SceneTree

var _bonjour: ZoBonjour
var _ble: ZoBle


func _init() -> void:
	_run.call_deferred()


func _run() -> void:
	_bonjour = ZoBonjour.new()
	_ble = ZoBle.new()
	_bonjour.start_browse("_zotest._tcp")
	_ble.request_permission()
	for i in 30:
		await process_frame
	_bonjour = null
	_ble = null
	print("quit at %.6f" % Time.get_unix_time_from_system())
	quit()
