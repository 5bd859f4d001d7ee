# The base of the scenarios the integration tests play against their real peers (run by
# tests/engine/scenario.sh, not by the suite): each extends this, overrides play(), and ends with
# one line, PASS or FAIL, after the failures it found. The peers are real, so waits are bounded
# in wall-clock time.
extends SceneTree

# Every signal of the recorded objects, in arrival order: [object, name, args].
var seen: Array = []
var _check := SuiteCase.new()

const LIMIT := 60.0  # seconds: a scenario stopped by a script error never returns


func _init() -> void:
	Engine.max_fps = 200  # headless frames would otherwise spin
	_start.call_deferred()


func _start() -> void:
	create_timer(LIMIT).timeout.connect(func():
		expect(false, "the scenario did not end within %.0f s" % LIMIT)
		_end())
	await play(OS.get_cmdline_user_args())
	await process_frame
	_end()


func _end() -> void:
	for what in _check.failures:
		print("FAIL: ", what)
	print("FAIL" if failed() else "PASS")
	quit(1 if failed() else 0)


func play(_args: PackedStringArray) -> void:
	pass


# The suite's expectations serve here too.
func expect(condition: bool, what: String) -> bool:
	return _check.expect(condition, what)


func expect_eq(actual: Variant, expected: Variant, what: String) -> bool:
	return _check.expect_eq(actual, expected, what)


func failed() -> bool:
	return not _check.failures.is_empty()


func record(object: Object) -> void:
	for info in ClassDB.class_get_signal_list(object.get_class(), true):
		var name: String = info.name
		object.connect(name, func(...args):
			seen.append([object, name, args])
			print("  ", name, var_to_str(args).replace("\n", " ")))


# The first signal `name` of `object` from index `from` on whose arguments `match` accepts
# (any, without one); [] when there is none.
func find(object: Object, name: String, from: int = 0, match: Callable = Callable()) -> Array:
	for i in range(from, seen.size()):
		var entry: Array = seen[i]
		if entry[0] == object and entry[1] == name and (not match.is_valid() or match.call(entry[2])):
			return entry[2]
	return []


func count(object: Object, name: String, from: int = 0) -> int:
	return seen.slice(from).filter(func(e): return e[0] == object and e[1] == name).size()


# Waits for such a signal for at most `seconds`; its arguments, or [] (a failure) when none came.
func await_signal(object: Object, name: String, from: int, match: Callable, what: String,
		seconds: float = 10.0) -> Array:
	var until := Time.get_ticks_msec() + int(seconds * 1000)
	while find(object, name, from, match).is_empty():
		if Time.get_ticks_msec() >= until:
			expect(false, "no %s within %.0f s" % [what, seconds])
			return []
		await process_frame
	return find(object, name, from, match)


# Lets the frames of `seconds` pass, signals arriving meanwhile.
func settle(seconds: float) -> void:
	var until := Time.get_ticks_msec() + int(seconds * 1000)
	while Time.get_ticks_msec() < until:
		await process_frame
