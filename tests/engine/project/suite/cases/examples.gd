extends SuiteCase
# The example scripts the addon ships, as a game uses them: each parses on its own and runs in a
# scene for a while without a script error.

const EXAMPLES := "res://addons/zo_ble/examples"


func test_each_example_parses_on_its_own() -> void:
	for file in ["ble_example.gd", "bonjour_example.gd", "share_example.gd"]:
		var output: Array = []
		var status := OS.execute(OS.get_executable_path(), ["--headless", "--path",
			ProjectSettings.globalize_path("res://"), "--check-only", "--script",
			EXAMPLES.path_join(file)], output, true)
		var text: String = "\n".join(output)
		expect_eq(status, 0, file + " --check-only exit status")
		for line in text.split("\n"):
			if line.begins_with("ERROR:") or line.begins_with("SCRIPT ERROR:"):
				expect(line.contains("compiled without fontconfig"), file + ": " + line)


func test_examples_run_in_a_scene() -> void:
	var nodes: Array[Node] = [_instance(Node.new(), "ble_example.gd"),
		_instance(Node.new(), "bonjour_example.gd")]
	var button := _instance(Button.new(), "share_example.gd") as Button
	nodes.append(button)
	await frames(30)
	for node in nodes:
		expect(node.get("ble") != null or node.get("bonjour") != null or node.get("sharer") != null,
			node.get_script().resource_path + " made its object")
	# Pressed, the share button reaches the library; on a platform without a share sheet the
	# answer disables it.
	button.pressed.emit()
	expect(await wait_until(func(): return button.disabled), "share button disabled by the answer")
	await frames(5)
	for node in nodes:
		node.queue_free()
	await frames(2)


func _instance(node: Node, file: String) -> Node:
	node.set_script(load(EXAMPLES.path_join(file)))
	tree().root.add_child(node)
	return node
