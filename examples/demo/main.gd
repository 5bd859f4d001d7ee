extends Control
## The ride: sensors, lobbies and a share, on whatever the addon offers (the virtual room here).
## Headless, the story runs its course, prints the checklist and quits with 0 only when every
## line is met; with a display it keeps showing the live values.
## `-- --screenshot=<file.png>` saves the window after a few seconds and quits.

const SHARE_AT := 1.0  # seconds since the engine started
const STORY_SECONDS := 6.5  # the virtual room's lobbies close at 6 s
const GRACE := 1.5  # how long the last signals may take after the story ends
const SCREENSHOT_AT := 4.5

var checks := Checklist.new()
var engine_log := preload("res://engine_log.gd").new()
var clean := -1
var headless := DisplayServer.get_name() == "headless"
var screenshot := ""
var shared := false
var wrapped_at := -1.0
var ended := false

@onready var sensors := $Sensors
@onready var lobbies := $Lobbies
@onready var share_button := $Layout/Right/Share
@onready var heart_rate := $Layout/Left/HeartRate/Value
@onready var heart_rate_bar := $Layout/Left/HeartRate/Bar
@onready var power := $Layout/Left/Power/Value
@onready var power_bar := $Layout/Left/Power/Bar
@onready var cadence := $Layout/Left/Cadence/Value
@onready var cadence_bar := $Layout/Left/Cadence/Bar
@onready var speed := $Layout/Left/Speed
@onready var lobby_list := $Layout/Right/Lobbies
@onready var checklist := $Layout/Right/Checklist


func _ready() -> void:
	for arg in OS.get_cmdline_user_args():
		if arg.begins_with("--screenshot="):
			screenshot = arg.trim_prefix("--screenshot=")
	for part in [sensors, lobbies, share_button]:
		part.said.connect(_say)
	sensors.reading.connect(_on_reading)
	lobbies.lobbies_changed.connect(_on_lobbies_changed)
	sensors.begin(checks)
	lobbies.begin(checks)
	share_button.begin(checks)
	# With a display the engine warns about what the driver cannot do (V-Sync under Xvfb).
	engine_log.with_warnings = headless
	OS.add_logger(engine_log)
	clean = checks.expect("no engine errors", 0)


func _process(_delta: float) -> void:
	var now := Time.get_ticks_msec() / 1000.0
	if not shared and now >= SHARE_AT:
		shared = true
		share_button.pressed.emit()  # the player presses Share
	if not engine_log.first().is_empty():
		checks.fail(clean, engine_log.first())
	_show_checklist()
	if not screenshot.is_empty() and now >= SCREENSHOT_AT:
		var image := get_viewport().get_texture().get_image()
		var saved := image.save_png(screenshot) if image else FAILED
		print("screenshot: ", screenshot if saved == OK else "could not be saved")
		_end(saved == OK)
		return
	if not headless:
		return
	if wrapped_at < 0 and now >= STORY_SECONDS:
		wrapped_at = now
		sensors.wrap_up()
	if wrapped_at >= 0 and (checks.complete() or now >= wrapped_at + GRACE):
		_summary(now)


func _summary(now: float) -> void:
	print("Summary after %.2f s:" % now)
	for line in checks.lines():
		print(line)
	var passed := checks.complete()
	print("Every expected signal arrived." if passed else "Some expected signals did not arrive.")
	_end(passed)


func _end(passed: bool) -> void:
	if ended:
		return
	ended = true
	for part in [sensors, lobbies, share_button]:
		part.finish()
	OS.remove_logger(engine_log)
	get_tree().quit(0 if passed else 1)


# The engine's default font has no check marks: the UI says OK instead.
func _show_checklist() -> void:
	var shown := PackedStringArray()
	for line in checks.lines():
		var met := line.begins_with("  ✓ ")
		shown.append(("[color=#7fd17f]OK[/color]  " if met else "[color=#d9a35f]..[/color]  ") + line.substr(4))
	var text := "\n".join(shown)
	if checklist.text != text:
		checklist.text = text


func _say(line: String) -> void:
	print("%6.2f %s" % [Time.get_ticks_msec() / 1000.0, line])


func _on_reading(what: String, value: float) -> void:
	match what:
		"heart_rate":
			heart_rate.text = "%d bpm" % value
			heart_rate_bar.value = value
		"power":
			power.text = "%d W" % value
			power_bar.value = value
		"cadence":
			cadence.text = "%d rpm" % value
			cadence_bar.value = value
		"speed":
			speed.text = "trainer: %.1f km/h" % value


func _on_lobbies_changed(found: Dictionary) -> void:
	lobby_list.clear()
	for lobby_name in found:
		lobby_list.add_item("%s   %s" % [lobby_name, found[lobby_name]])
