# What a script can learn of the three classes from the engine's class database: their methods,
# signals and constants exactly as documented, and nothing more.
extends SuiteCase

const S := TYPE_STRING
const I := TYPE_INT
const B := TYPE_BOOL
const NONE := TYPE_NIL

# One table per class. Methods: [name, [[arg, type]...], return type, const]; signals:
# [name, [[arg, type]...]]; constants: [name, value]; all in registration order.
const CLASSES := {
	"ZoBle": {
		"methods": [
			["request_permission", [], NONE, false],
			["get_state", [], I, true],
			["get_state_name", [], S, true],
			["get_authorization", [], S, true],
			["start_scan", [["service_uuids", TYPE_PACKED_STRING_ARRAY]], NONE, false],
			["stop_scan", [], NONE, false],
			["connect_device", [["id", S]], NONE, false],
			["disconnect_device", [["id", S]], NONE, false],
			["discover", [["id", S]], NONE, false],
			["read", [["id", S], ["char_uuid", S]], I, false],
			["write", [["id", S], ["char_uuid", S], ["bytes", TYPE_PACKED_BYTE_ARRAY],
				["with_response", B]], I, false],
			["subscribe", [["id", S], ["char_uuid", S], ["enable", B]], I, false],
		],
		"signals": [
			["adapter_state_changed", [["state", I]]],
			["device_found", [["id", S], ["name", S], ["rssi", I], ["adv", TYPE_DICTIONARY]]],
			["connection_changed", [["id", S], ["connected", B], ["reason", S]]],
			["services_discovered", [["id", S], ["services", TYPE_ARRAY]]],
			["value_received", [["id", S], ["char_uuid", S], ["bytes", TYPE_PACKED_BYTE_ARRAY]]],
			["op_completed", [["id", S], ["op_id", I], ["ok", B], ["error", S]]],
			["diagnostic", [["text", S]]],
		],
		"constants": [
			["STATE_UNKNOWN", -1], ["STATE_OFF", 0], ["STATE_UNAUTHORIZED", 1], ["STATE_READY", 2],
		],
	},
	"ZoBonjour": {
		"methods": [
			["start_browse", [["service_type", S]], NONE, false],
			["stop_browse", [], NONE, false],
		],
		"signals": [
			["service_found", [["name", S], ["host", S], ["port", I], ["txt", TYPE_DICTIONARY]]],
			["service_lost", [["name", S]]],
			["diagnostic", [["text", S]]],
		],
		"constants": [],
	},
	"ZoShare": {
		"methods": [
			["share", [["text", S], ["url", S], ["anchor", TYPE_RECT2], ["image_path", S]], NONE,
				false],
		],
		"signals": [
			["finished", [["completed", B], ["activity", S]]],
		],
		"constants": [],
	},
}

# The workers and the emitter behind the classes are the library's own business.
const HIDDEN := ["ZoBleCentral", "ZoBonjourBrowser", "ZoBonjourInstance", "ZoSharePresenter",
	"Emitter", "ZoEmitter"]


func test_classes_are_concrete_refcounted_extension_classes() -> void:
	for name in CLASSES:
		expect(ClassDB.class_exists(name), name + " is registered")
		expect_eq(ClassDB.get_parent_class(name), &"RefCounted", name + "'s parent")
		expect(ClassDB.can_instantiate(name), name + " can be instantiated")
		expect(ClassDB.is_class_enabled(name), name + " is enabled")
		expect_eq(ClassDB.class_get_api_type(name), ClassDB.API_EXTENSION, name + "'s API")
		var made: Object = ClassDB.instantiate(name)
		expect_eq(made.get_class(), name, name + " instance's class")
	for name in HIDDEN:
		expect(not ClassDB.class_exists(name), name + " is not registered")


# Method ids are handed out as methods are bound, so they show the order the classes were
# registered in (and the order of each class's methods).
func test_classes_register_in_order() -> void:
	var last := -1
	for name in CLASSES:
		for method in ClassDB.class_get_method_list(name, true):
			expect(method.id > last, "%s.%s bound after the previous method" % [name, method.name])
			last = method.id


func test_methods_match_the_tables() -> void:
	for name in CLASSES:
		var listed := ClassDB.class_get_method_list(name, true)
		var expected: Array = CLASSES[name].methods
		expect_eq(listed.map(func(m): return m.name), expected.map(func(m): return m[0]),
			name + "'s methods in order")
		for row in expected:
			var found := listed.filter(func(m): return m.name == row[0])
			if found.is_empty():
				continue
			var method: Dictionary = found[0]
			var what: String = "%s.%s" % [name, row[0]]
			expect_eq(_args(method.args), row[1], what + " arguments")
			expect_eq(method.default_args, [], what + " defaults")
			expect_eq(method["return"].type, row[2], what + " return type")
			expect_eq(method["return"].class_name, &"", what + " return class")
			var flags := METHOD_FLAG_NORMAL | (METHOD_FLAG_CONST if row[3] else 0)
			expect_eq(method.flags, flags, what + " flags")
			expect_eq(ClassDB.class_get_method_argument_count(name, row[0], true), row[1].size(),
				what + " argument count")
			_expect_plain_args(method.args, what)


func test_signals_match_the_tables() -> void:
	for name in CLASSES:
		var listed := ClassDB.class_get_signal_list(name, true)
		var expected: Array = CLASSES[name].signals
		expect_eq(listed.map(func(s): return s.name), expected.map(func(s): return s[0]),
			name + "'s signals in order")
		for row in expected:
			var what: String = "%s signal %s" % [name, row[0]]
			expect(ClassDB.class_has_signal(name, row[0]), what + " exists")
			var signal_info := ClassDB.class_get_signal(name, row[0])
			expect_eq(_args(signal_info.get("args", [])), row[1], what + " arguments")
			_expect_plain_args(signal_info.get("args", []), what)


func test_constants_are_plain_integers() -> void:
	for name in CLASSES:
		var expected: Array = CLASSES[name].constants
		expect_eq(Array(ClassDB.class_get_integer_constant_list(name, true)),
			expected.map(func(c): return c[0]), name + "'s constants in order")
		expect_eq(Array(ClassDB.class_get_enum_list(name, true)), [], name + "'s enums")
		for row in expected:
			var what: String = "%s.%s" % [name, row[0]]
			expect_eq(ClassDB.class_get_integer_constant(name, row[0]), row[1], what)
			expect_eq(ClassDB.class_get_integer_constant_enum(name, row[0], true), &"",
				what + "'s enum")
	expect_eq(ZoBle.STATE_UNKNOWN, -1, "ZoBle.STATE_UNKNOWN from a script")
	expect_eq(ZoBle.STATE_READY, 2, "ZoBle.STATE_READY from a script")


func test_no_properties() -> void:
	for name in CLASSES:
		var listed := ClassDB.class_get_property_list(name, true).filter(
			func(p): return p.usage & PROPERTY_USAGE_CATEGORY == 0)
		expect_eq(listed, [], name + "'s properties")


func _args(args: Array) -> Array:
	return args.map(func(a): return [a.name, a.type])


# Every argument is declared with its bare type: no hint, no class name, the default usage.
func _expect_plain_args(args: Array, what: String) -> void:
	for a in args:
		var plain: bool = a.hint == PROPERTY_HINT_NONE and a.hint_string == "" \
			and a.class_name == &"" and a.usage == PROPERTY_USAGE_DEFAULT
		expect(plain, "%s argument %s is plain: %s" % [what, a.name, a])
