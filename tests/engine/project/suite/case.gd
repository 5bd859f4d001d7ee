# The base of every case file in suite/cases/: its methods named test_* are the tests, run in
# file order, each awaited; a test fails with the first expectation it breaks, or with an engine
# error it did not ask for.
class_name SuiteCase
extends RefCounted

var failures: PackedStringArray = []
var errors_expected: PackedStringArray = []
var log: Object


func expect(condition: bool, what: String) -> bool:
	if not condition:
		failures.append(what)
	return condition


func expect_eq(actual: Variant, expected: Variant, what: String) -> bool:
	# Equal values of different types (1 and 1.0, a String and a StringName) are not equal here.
	var same: bool = typeof(actual) == typeof(expected) and actual == expected
	if not same:
		failures.append("%s: got %s (%s), expected %s (%s)" % [what, var_to_str(actual),
			type_string(typeof(actual)), var_to_str(expected), type_string(typeof(expected))])
	return same


# The engine error lines logged so far in this test that contain `text`; they count as expected,
# and every other line logged so far fails the test.
func take_errors(text: String) -> PackedStringArray:
	var found: PackedStringArray = []
	var rest: PackedStringArray = []
	for line in log.take():
		if text in line:
			found.append(line)
		else:
			rest.append(line)
	errors_expected.append_array(found)
	for line in rest:
		failures.append("unexpected engine output: " + line)
	return found


# Fails the test for every engine error line logged so far.
func expect_no_errors() -> void:
	for line in log.take():
		failures.append("unexpected engine output: " + line)


func tree() -> SceneTree:
	return Engine.get_main_loop() as SceneTree


func frames(count: int) -> void:
	for i in count:
		await tree().process_frame


# Waits up to `limit` frames for `condition` to hold; true when it did.
func wait_until(condition: Callable, limit: int = 300) -> bool:
	for i in limit:
		if condition.call():
			return true
		await tree().process_frame
	return condition.call()
