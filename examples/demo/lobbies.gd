extends Node
## The LAN side: other players' lobbies, found with their address and lost when they close.

signal lobbies_changed(lobbies: Dictionary)
signal said(line: String)

const LOBBY_TYPE := "_ridelobby._tcp"

var checks: Checklist
var bonjour = null  # untyped: made by name, so the script parses without the library
var lobbies := {}  # name -> "host:port"
var item := {}


func begin(checklist: Checklist) -> void:
	checks = checklist
	item.ipv4 = checks.expect("lobby found at an IPv4 address")
	item.ipv6 = checks.expect("IPv6-only lobby found at its routable address")
	item.lost = checks.expect("lobbies lost when they close", 2)
	if not ClassDB.class_exists("ZoBonjour"):
		checks.fail(item.ipv4, "no ZoBonjour: the addon is not loaded")
		return
	bonjour = ClassDB.instantiate("ZoBonjour")
	bonjour.connect("service_found", _on_service_found)
	bonjour.connect("service_lost", _on_service_lost)
	bonjour.connect("diagnostic", func(text: String) -> void: said.emit("bonjour: " + text))
	bonjour.start_browse(LOBBY_TYPE)


func finish() -> void:
	bonjour = null


func _on_service_found(instance: String, host: String, port: int, txt: Dictionary) -> void:
	var ipv6 := ":" in host
	var where := ("[%s]:%d" if ipv6 else "%s:%d") % [host, port]
	said.emit("bonjour: found \"%s\" at %s  txt %s" % [instance, where, txt])
	lobbies[instance] = where
	lobbies_changed.emit(lobbies)
	# A lobby a game can join: an address, not a link-local one and not just a host name.
	if not ipv6 and host.is_valid_ip_address():
		checks.count(item.ipv4, "%s at %s" % [instance, where])
	elif ipv6 and not host.begins_with("fe80:"):
		checks.count(item.ipv6, "%s at %s" % [instance, where])
	else:
		checks.fail(item.ipv6, "%s was reported at %s" % [instance, where])


func _on_service_lost(instance: String) -> void:
	said.emit("bonjour: lost \"%s\"" % instance)
	if not lobbies.erase(instance):
		checks.fail(item.lost, instance + " was lost without having been found")
		return
	lobbies_changed.emit(lobbies)
	checks.count(item.lost)
