extends Button
## Shares the ride: a text, a link and a screenshot, the sheet pointing at this button.

signal said(line: String)

const TEXT := "Just rode 24 km up the virtual Alpe in 52 minutes!"
const LINK := "https://example.com/rides/2417?lap=3"
const SCREENSHOT := "user://ride.png"

var checks: Checklist
var sharer = null  # untyped: made by name, so the script parses without the library
var item := {}


func begin(checklist: Checklist) -> void:
	checks = checklist
	item.finished = checks.expect("share sheet finished with \"Copy Link\"")
	if not ClassDB.class_exists("ZoShare"):
		checks.fail(item.finished, "no ZoShare: the addon is not loaded")
		disabled = true
		return
	sharer = ClassDB.instantiate("ZoShare")
	sharer.connect("finished", _on_finished)
	pressed.connect(_on_pressed)


func finish() -> void:
	sharer = null


func _on_pressed() -> void:
	var image_path := ""
	# Headless there is no picture to take; the share goes without one.
	var image: Image = null
	if DisplayServer.get_name() != "headless":
		image = get_viewport().get_texture().get_image()
	if image and not image.is_empty() and image.save_png(SCREENSHOT) == OK:
		# The system's image loader wants a file-system path, not a user:// path.
		image_path = ProjectSettings.globalize_path(SCREENSHOT)
	said.emit("share: sheet opened")
	sharer.share(TEXT, LINK, window_rect(self), image_path)


# The button's rectangle in window pixels, top-left origin: what the sheet points at.
static func window_rect(control: Control) -> Rect2:
	var to_window := control.get_viewport().get_screen_transform()
	return to_window * control.get_global_transform_with_canvas() * Rect2(Vector2.ZERO, control.size)


func _on_finished(completed: bool, activity: String) -> void:
	said.emit("share: finished %s \"%s\"" % [completed, activity])
	# "Copy Link" puts the link on the pasteboard and reports the activity "copy".
	if completed and activity == "copy":
		checks.count(item.finished, "activity \"copy\"")
	else:
		checks.fail(item.finished, "the sheet closed with %s \"%s\"" % [completed, activity])
