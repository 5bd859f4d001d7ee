# The base of the scenarios the integration tests play against their real peers (run by
# tests/engine/scenario.sh, not by the suite): each extends this, watches its one object,
# overrides play(), and ends with one line, PASS or FAIL, after the signals it saw and the
# failures it found. The peers are real, so waits are bounded in wall-clock time.
extends SceneTree

const LIMIT := 60.0  # seconds: a scenario stopped by a script error never returns

# The suite's expectations and signal recording serve here too.
var _check := SuiteCase.new()
var _recorder := preload("res://suite/recorder.gd").new()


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
	for event in _recorder.events:
		print("  ", event[0], var_to_str(event[1]).replace("\n", " "))
	expect_eq(_recorder.off_main_thread, 0, "signals off the main thread")
	for what in _check.failures:
		print("FAIL: ", what)
	print("FAIL" if failed() else "PASS")
	quit(1 if failed() else 0)


func play(_args: PackedStringArray) -> void:
	pass


func watch(object: Object) -> void:
	_recorder.watch(object)


func expect(condition: bool, what: String) -> bool:
	return _check.expect(condition, what)


func expect_eq(actual: Variant, expected: Variant, what: String) -> bool:
	return _check.expect_eq(actual, expected, what)


func failed() -> bool:
	return not _check.failures.is_empty()


# How many signals arrived so far: where a later find() starts.
func mark() -> int:
	return _recorder.events.size()


# The arguments of the first signal `name` from index `from` on that `match` accepts (any,
# without one); [] when there is none.
func find(name: String, from: int = 0, match: Callable = Callable()) -> Array:
	for event in _recorder.events.slice(from):
		if event[0] == name and (not match.is_valid() or match.call(event[1])):
			return event[1]
	return []


# The arguments of every signal `name` from index `from` on.
func all(name: String, from: int = 0) -> Array:
	return _recorder.events.slice(from).filter(func(e): return e[0] == name).map(func(e): return e[1])


func count(name: String, from: int = 0) -> int:
	return all(name, from).size()


# Waits for such a signal for at most `seconds`; its arguments, or [] (a failure) when none came.
func await_signal(name: String, from: int, match: Callable, what: String,
		seconds: float = 10.0) -> Array:
	var until := Time.get_ticks_msec() + int(seconds * 1000)
	while find(name, from, match).is_empty():
		if Time.get_ticks_msec() >= until:
			expect(false, "no %s within %.0f s" % [what, seconds])
			return []
		await process_frame
	return find(name, from, match)


# Lets the frames of `seconds` pass, signals arriving meanwhile.
func settle(seconds: float) -> void:
	var until := Time.get_ticks_msec() + int(seconds * 1000)
	while Time.get_ticks_msec() < until:
		await process_frame
