extends Node
## Lists the web servers that announce themselves on the local network, and notices when they go.
## Add this script to any node of a scene.

const SERVICE_TYPE := "_http._tcp"

# Kept in a member: when the last reference goes, the browse ends.
var bonjour := ZoBonjour.new()
var servers := {}  # instance name -> URL


func _ready() -> void:
	bonjour.service_found.connect(_on_service_found)
	bonjour.service_lost.connect(_on_service_lost)
	bonjour.diagnostic.connect(func(text: String) -> void: print("bonjour: ", text))
	bonjour.start_browse(SERVICE_TYPE)


func _on_service_found(instance: String, host: String, port: int, txt: Dictionary) -> void:
	# host is an IPv4 address, an IPv6 address or a host name; a URL wants IPv6 in brackets.
	var authority := "[%s]" % host if ":" in host else host
	var url := "http://%s:%d%s" % [authority, port, txt.get("path", "/")]
	servers[instance] = url
	print("found '%s' at %s, TXT %s" % [instance, url, txt])


func _on_service_lost(instance: String) -> void:
	print("lost '%s' (was %s)" % [instance, servers.get(instance, "?")])
	servers.erase(instance)
