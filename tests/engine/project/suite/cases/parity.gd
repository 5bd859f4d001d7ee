extends SuiteCase
# The engine's side of the table the stand-in of the bindings is held to (suite/parity.txt).

const TABLE := "res://suite/parity.txt"


# The table's rows of one kind, each [what, input, expected].
func rows(kind: String) -> Array:
	var found: Array = []
	for line in FileAccess.get_file_as_string(TABLE).split("\n"):
		var fields := line.split(" | ")
		if fields.size() == 4 and fields[0] == kind:
			found.append([fields[1], fields[2], fields[3]])
	expect(not found.is_empty(), "rows of kind " + kind)
	return found


func text_of(code_points: String) -> String:
	var text := ""
	if code_points != "-":
		for hex in code_points.split(" "):
			text += String.chr(hex.hex_to_int())
	return text


func code_points_of(text: String) -> String:
	var hexes: PackedStringArray = []
	for i in text.length():
		hexes.append("%x" % text.unicode_at(i))
	return " ".join(hexes) if not hexes.is_empty() else "-"


func test_decode() -> void:
	for row in rows("decode"):
		var decoded: String = row[1].hex_decode().get_string_from_utf8()
		expect_eq(code_points_of(decoded), row[2], row[0])


func test_encode() -> void:
	for row in rows("encode"):
		expect_eq(text_of(row[1]).to_utf8_buffer().hex_encode(), row[2], row[0])


func test_echo_through_the_library() -> void:
	const BEFORE := "scan: ignoring malformed uuid '"
	for row in rows("echo"):
		var ble := ZoBle.new()
		var seen: Array = []
		ble.diagnostic.connect(func(text): seen.append(text))
		ble.start_scan(PackedStringArray([text_of(row[1])]))
		expect(await wait_until(func(): return not seen.is_empty()), row[0] + ": a diagnostic")
		var text: String = seen[0] if not seen.is_empty() else ""
		expect(text.begins_with(BEFORE) and text.ends_with("'"), row[0] + ": " + text)
		expect_eq(code_points_of(text.substr(BEFORE.length(), text.length() - BEFORE.length() - 1)),
			row[2], row[0])


func argument(token: String) -> Variant:
	var value := token.substr(2)
	match token.left(2):
		"s:":
			return value
		"a:":
			return PackedStringArray(value.split(",", false))
		"b:":
			return value == "true"
		"y:":
			return value.hex_decode()
		"r:":
			return Rect2()
	expect(false, "argument token " + token)
	return null


func test_payload_types() -> void:
	for row in rows("payload"):
		var tokens: PackedStringArray = row[1].split(" ")
		var object: Object = ClassDB.instantiate(tokens[0])
		var seen := {}
		for info in object.get_signal_list():
			var name: String = info.name
			if not ClassDB.class_has_signal(tokens[0], name):
				continue
			object.connect(name, func(a = null, b = null, c = null, d = null):
				var types := [a, b, c, d].slice(0, info.args.size()).map(
					func(v): return type_string(typeof(v)))
				seen["%s(%s)" % [name, ",".join(types)]] = true)
		var arguments := Array(tokens.slice(2)).map(argument)
		object.callv(tokens[1], arguments)
		var expected := Array(row[2].split(" "))
		expect(await wait_until(func(): return seen.size() >= expected.size()), row[0])
		await frames(3)
		var got := seen.keys()
		got.sort()
		expected.sort()
		expect_eq(got, expected, row[0])


func test_deferred_order() -> void:
	for row in rows("deferred"):
		var box := [ZoBle.new()]
		var seen: PackedStringArray = []
		var frames_seen := {}
		var children := {}
		var release := {}
		var first: PackedStringArray = []
		var release_at_once := false
		for token in row[1].split(" "):
			if token == "!":
				release_at_once = true
				continue
			var name: String = token.trim_suffix("!")
			release[name] = token.ends_with("!")
			var chain: PackedStringArray = name.split(">")
			for i in chain.size() - 1:
				children[chain[i]] = chain[i + 1]
			first.append(chain[0])
		var ble: ZoBle = box[0]
		ble.diagnostic.connect(func(text: String):
			seen.append(text)
			frames_seen[Engine.get_process_frames()] = true
			if children.has(text):
				box[0].call_deferred("emit_signal", "diagnostic", children[text])
			if release.get(text, false):
				box.clear())
		for name in first:
			ble.call_deferred("emit_signal", "diagnostic", name)
		ble = null
		if release_at_once:
			box.clear()
		await frames(5)
		box.clear()  # the handler holds the box: a cycle until it is empty
		expect_eq(" ".join(seen) if not seen.is_empty() else "-", row[2], row[0])
		expect(frames_seen.size() <= 1, row[0] + ": all in one flush")
