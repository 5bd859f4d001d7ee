extends SuiteCase


func test_classes_are_registered() -> void:
	for name in ["ZoBle", "ZoBonjour", "ZoShare"]:
		expect(ClassDB.class_exists(name), name + " is registered")
		expect_eq(ClassDB.get_parent_class(name), &"RefCounted", name + "'s parent")


func test_no_signal_inside_the_call() -> void:
	var bonjour := ZoBonjour.new()
	var seen: Array = []
	bonjour.diagnostic.connect(func(text): seen.append(text))
	bonjour.start_browse("_zo._tcp")
	expect_eq(seen.size(), 0, "signals inside start_browse")
	expect(await wait_until(func(): return not seen.is_empty()), "a diagnostic arrives")

