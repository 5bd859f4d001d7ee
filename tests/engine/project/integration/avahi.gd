# ZoBonjour through the engine against the publisher of tests/integration/avahi (publisher.py),
# through the avahi-daemon of the namespace this runs in: both instances found with host, port
# and TXT; the one withdrawn lost, the other kept.
# Arguments: the service type, the publisher's IPv4 address and the file that makes it withdraw
# "Zo Beta".
extends "res://integration/scenario.gd"


func play(args: PackedStringArray) -> void:
	if not expect(args.size() == 3, "usage: avahi.gd -- <type> <publisher address> <withdraw file>"):
		return
	var bonjour = ZoBonjour.new()
	watch(bonjour)
	await run(bonjour, args[0], args[1], args[2])
	bonjour.stop_browse()
	expect_eq(count("diagnostic"), 0, "diagnostics")


func run(bonjour, type: String, address: String, withdraw: String) -> void:
	var expected := {
		"Zo Alpha": [address, 4242, {"path": "/zo", "flag": "", "empty": "", "greeting": "héllo ✓",
			"latin": "é"}],  # sent as the one byte 0xE9, which is not UTF-8
		# No address record: the host target stands in, without its final dot.
		"Zo Beta": ["zo-ghost.local", 5353, {"k": "v"}],
	}
	bonjour.start_browse(type)
	for name in expected:
		var found := await await_signal("service_found", 0, func(a): return a[0] == name,
				"service_found(\"%s\")" % name, 15.0)
		if not found.is_empty():
			expect_eq(found.slice(1), expected[name], name + ": host, port and TXT")
	if failed():
		return

	var from := mark()
	FileAccess.open(withdraw, FileAccess.WRITE).store_line("Zo Beta")
	await await_signal("service_lost", from, func(a): return a[0] == "Zo Beta",
			"service_lost(\"Zo Beta\")", 15.0)
	await settle(1.5)
	expect_eq(all("service_lost", from), [["Zo Beta"]], "the instances lost")
	expect_eq(count("service_found"), 2, "instances found")
