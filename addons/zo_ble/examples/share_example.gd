extends Button
## A share button: shares a text, a link and a screenshot of the game, with the sheet pointing at
## the button. Add this script to a Button. Where the library is not loaded, the button is
## disabled.

const TEXT := "I just rode 20 km in My Game!"
const LINK := "https://example.com/my-game"
const SCREENSHOT := "user://share_screenshot.png"

# Kept in a member: an object freed while its sheet is open reports nothing. Made by name in
# _ready(): a script that names ZoShare does not parse where the library is not loaded.
var sharer = null


func _ready() -> void:
	if not ClassDB.class_exists("ZoShare"):
		disabled = true
		return
	sharer = ClassDB.instantiate("ZoShare")
	sharer.connect("finished", _on_finished)
	pressed.connect(_on_pressed)


func _on_pressed() -> void:
	var image_path := ""
	# A game run headless draws nothing, so it has no screenshot to take.
	if DisplayServer.get_name() != "headless":
		var image := get_viewport().get_texture().get_image()
		if image and image.save_png(SCREENSHOT) == OK:
			# The system's image loader wants a file-system path, not a user:// path.
			image_path = ProjectSettings.globalize_path(SCREENSHOT)
	sharer.share(TEXT, LINK, window_rect(self), image_path)


# A control's rectangle in window pixels, top-left origin: what the sheet points at.
static func window_rect(control: Control) -> Rect2:
	var to_window := control.get_viewport().get_screen_transform()
	return to_window * control.get_global_transform_with_canvas() * Rect2(Vector2.ZERO, control.size)


func _on_finished(completed: bool, activity: String) -> void:
	match activity:
		"no_window":
			print("no window to show the share sheet in")
		"busy":
			print("a share sheet is already open")
		"unsupported":
			print("this platform has no share sheet")
			disabled = true
		"":
			print("share sheet closed without sharing")
		"copy":
			print("link copied to the clipboard")
		"qr":
			print("show a QR code for ", LINK)
		_:
			print("shared with ", activity)
	print("completed: ", completed)
