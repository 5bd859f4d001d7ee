# Every error and warning the engine prints while the suite runs, so that a case can expect the
# engine's own call error and the runner can fail a case that caused one it did not expect.
extends Logger

var _mutex := Mutex.new()
var _lines: PackedStringArray = []


func _log_error(function: String, file: String, line: int, code: String, rationale: String,
		_editor_notify: bool, error_type: int, _script_backtraces: Array[ScriptBacktrace]) -> void:
	var kind := "ERROR"
	if error_type == ERROR_TYPE_WARNING:
		kind = "WARNING"
	elif error_type == ERROR_TYPE_SCRIPT:
		kind = "SCRIPT ERROR"
	var text := rationale if not rationale.is_empty() else code
	_mutex.lock()
	_lines.append("%s: %s (%s, %s:%d)" % [kind, text, function, file, line])
	_mutex.unlock()


# The lines logged since the last call, which it forgets.
func take() -> PackedStringArray:
	_mutex.lock()
	var lines := _lines
	_lines = []
	_mutex.unlock()
	return lines
