# Run by tests/engine/run.sh in the editor, enabled for that one run: opens the editor's help page
# of each class, as a user would, and checks in the rendered page that the class and each of its
# methods, signals and constants (as the engine registered them) have a description. Prints a
# line per class (or per problem found) and "editor help: N passed, M failed", then quits with
# the number failed.
@tool
extends EditorPlugin

const CLASSES := ["ZoBle", "ZoBonjour", "ZoShare"]
# What the help page says where the documentation has no text.
const NO_DESCRIPTION := "There is currently no description"
const SECTIONS := ["Description", "Methods", "Signals", "Constants", "Method Descriptions"]


func _enter_tree() -> void:
	_check.call_deferred()


func _check() -> void:
	var tree := get_tree()
	var files := EditorInterface.get_resource_filesystem()
	for i in 600:
		if not files.is_scanning():
			break
		await tree.process_frame
	var passed := 0
	var failed := 0
	for name in CLASSES:
		var page := await _page(name)
		var problems := _problems(name, page)
		if problems.is_empty():
			passed += 1
			print("ok   help ", name)
		else:
			failed += 1
			for what in problems:
				print("FAIL help %s: %s" % [name, what])
	print("editor help: %d passed, %d failed" % [passed, failed])
	tree.quit(failed)


# The text of the class's help page, once the editor has rendered it.
func _page(name: String) -> String:
	var script_editor := EditorInterface.get_script_editor()
	script_editor.goto_help("class_name:" + name)
	var text := ""
	for i in 300:
		await get_tree().process_frame
		for help in script_editor.find_children(name, "EditorHelp", true, false):
			for label in help.find_children("*", "RichTextLabel", true, false):
				text = (label as RichTextLabel).get_parsed_text()
		if "Inherits:" in text:
			return text
	return text


func _problems(name: String, page: String) -> PackedStringArray:
	var problems: PackedStringArray = []
	if not page.begins_with("Class:") or not (name in page.get_slice("\n", 0)):
		problems.append("no help page for %s: %s" % [name, page.left(200)])
		return problems
	var lines := page.split("\n")
	var inherits := -1
	for i in lines.size():
		if lines[i].begins_with("Inherits:"):
			inherits = i
			break
	if not _described(lines, inherits):
		problems.append("the class has no brief description")
	if not _described(lines, lines.find("Description")):
		problems.append("the class has no description")
	var members := []
	for method in ClassDB.class_get_method_list(name, true):
		members.append(["method", method.name, "Method Descriptions", "^● \\S+ %s\\(" % method.name])
	for signal_info in ClassDB.class_get_signal_list(name, true):
		members.append(["signal", signal_info.name, "Signals", "^● %s\\(" % signal_info.name])
	for constant in ClassDB.class_get_integer_constant_list(name, true):
		members.append(["constant", constant, "Constants", "^● %s(?![A-Z0-9_])" % constant])
	for member in members:
		var header := _find(lines, member[2], member[3])
		if header < 0:
			problems.append("%s %s is not on the page" % [member[0], member[1]])
		elif not _described(lines, header):
			problems.append("%s %s has no description" % [member[0], member[1]])
	return problems


# The index of the first line under the section title that matches the pattern, or -1.
func _find(lines: PackedStringArray, section: String, pattern: String) -> int:
	var start := lines.find(section)
	if start < 0:
		return -1
	var regex := RegEx.create_from_string(pattern)
	for i in range(start + 1, lines.size()):
		if lines[i] in SECTIONS:
			return -1
		if regex.search(lines[i].strip_edges()) != null:
			return i
	return -1


# Whether the lines after a header, up to the next header or section, hold a description.
func _described(lines: PackedStringArray, header: int) -> bool:
	if header < 0:
		return false
	var text := ""
	for i in range(header + 1, lines.size()):
		var line := lines[i].strip_edges()
		if line.begins_with("● ") or line in SECTIONS:
			break
		text += line
	return not text.is_empty() and not (NO_DESCRIPTION in text)
