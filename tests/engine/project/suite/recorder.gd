# Records every signal of the objects it watches, as [signal name, arguments], and whether each
# arrived on the main thread. It holds no reference to what it watches.
extends RefCounted

var events: Array = []
var off_main_thread := 0


func watch(object: Object) -> void:
	for info in ClassDB.class_get_signal_list(object.get_class(), true):
		object.connect(info.name, _on_signal.bind(info.name))


func names() -> Array:
	return events.map(func(e): return e[0])


func _on_signal(...args: Array) -> void:
	if OS.get_thread_caller_id() != OS.get_main_thread_id():
		off_main_thread += 1
	var name: StringName = args.pop_back()
	events.append([String(name), args])
