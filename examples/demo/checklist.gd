class_name Checklist
extends RefCounted
## What the story expects to see, each line met when enough arrived and nothing went wrong.

var _entries: Array[Dictionary] = []


func expect(label: String, wanted := 1) -> int:
	_entries.append({"label": label, "wanted": wanted, "got": 0, "note": "", "failure": ""})
	return _entries.size() - 1


func count(item: int, note := "") -> void:
	_entries[item]["got"] += 1
	if not note.is_empty():
		_entries[item]["note"] = note


func fail(item: int, why: String) -> void:
	if _entries[item]["failure"].is_empty():
		_entries[item]["failure"] = why


func met(item: int) -> bool:
	var e := _entries[item]
	return e["failure"].is_empty() and e["got"] >= e["wanted"]


func complete() -> bool:
	for item in _entries.size():
		if not met(item):
			return false
	return true


func lines() -> PackedStringArray:
	var out := PackedStringArray()
	for item in _entries.size():
		var e := _entries[item]
		var line: String = ("  ✓ " if met(item) else "  ✗ ") + e["label"]
		if e["wanted"] > 1 or (not met(item) and e["got"] < e["wanted"]):
			line += " (%d of %d)" % [e["got"], e["wanted"]]
		if not e["note"].is_empty():
			line += ": " + e["note"]
		if not e["failure"].is_empty():
			line += " — " + e["failure"]
		out.append(line)
	return out
