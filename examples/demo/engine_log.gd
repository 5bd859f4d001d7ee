extends Logger
## The errors the engine reports while the demo runs (and its warnings, where asked): a clean
## run has none. The engine may report from any thread.

var with_warnings := true
var _mutex := Mutex.new()
var _first := ""


func _log_error(function: String, file: String, line: int, code: String, rationale: String,
		_editor_notify: bool, error_type: int, _script_backtraces: Array[ScriptBacktrace]) -> void:
	if error_type == ERROR_TYPE_WARNING and not with_warnings:
		return
	_mutex.lock()
	if _first.is_empty():
		_first = "%s (%s, %s:%d)" % [rationale if not rationale.is_empty() else code, function, file, line]
	_mutex.unlock()


## The first one reported, empty when there was none.
func first() -> String:
	_mutex.lock()
	var text := _first
	_mutex.unlock()
	return text
