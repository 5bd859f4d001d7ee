// A fast BlueZ peer for the end-to-end benchmark: owns org.bluez on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS) and serves what a central needs of bluetoothd for one adapter and N
// heart-rate straps, each with one notifying characteristic. Then it sends notifications
// round-robin over the subscribed straps at a paced rate: as one datagram on the socket of a
// strap whose characteristic was acquired (AcquireNotify), else as PropertiesChanged of Value.
//
//   zo_bluez_fast_peer <devices>
//
// Standard input takes one command per line: "go <per second> <seconds>" streams for that long
// (sequence numbers start at 0 on every link) and answers "sent <count>" on standard output;
// "path acquire" or "path signal" says whether AcquireNotify hands out sockets from now on (as
// bluetoothd does) or is refused (NotSupported, so that centrals use StartNotify), answered by
// the same line; "quit" ends the peer. "ready" is printed once the name is owned. Each value is 20
// bytes: the link's index (4 bytes), its sequence number on that link (8), and the CLOCK_MONOTONIC
// time of sending in nanoseconds (8), all little-endian.
#include <dbus/dbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr const char *kAdapterPath = "/org/bluez/hci0";
constexpr const char *kAdapter = "org.bluez.Adapter1";
constexpr const char *kDevice = "org.bluez.Device1";
constexpr const char *kService = "org.bluez.GattService1";
constexpr const char *kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";
constexpr const char *kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char *kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";
constexpr const char *kMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Strap {
    std::string address;
    std::string path;
    std::string servicePath;
    std::string charPath;
    bool exported = false;  // InterfacesAdded sent (on the first discovery)
    bool connected = false;
    bool notifying = false;
    int socket = -1;  // the peer's end of the acquired socket
    std::uint64_t sequence = 0;
};

struct Peer {
    DBusConnection *bus = nullptr;
    std::vector<Strap> straps;
    bool discovering = false;
    bool acquire = true;  // AcquireNotify hands out sockets
};

void closeSocket(Strap &strap) {
    if (strap.socket >= 0) {
        close(strap.socket);
        strap.socket = -1;
    }
}

// Sockets whose other end the central closed.
void dropHungUp(Peer &peer) {
    for (Strap &strap : peer.straps) {
        pollfd fd{strap.socket, POLLOUT, 0};
        if (strap.socket >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR)) != 0) {
            closeSocket(strap);
        }
    }
}

// Appending values, with the container nesting libdbus needs.
void appendString(DBusMessageIter *iter, const char *value) {
    dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

void appendBytes(DBusMessageIter *iter, const std::uint8_t *bytes, int size) {
    DBusMessageIter array;
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &bytes, size);
    dbus_message_iter_close_container(iter, &array);
}

// One "name": variant entry of an a{sv}.
template <class Fill>
void entry(DBusMessageIter *dict, const char *name, const char *signature, Fill fill) {
    DBusMessageIter pair;
    DBusMessageIter variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
    appendString(&pair, name);
    dbus_message_iter_open_container(&pair, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(&pair, &variant);
    dbus_message_iter_close_container(dict, &pair);
}

void stringEntry(DBusMessageIter *dict, const char *name, const char *value) {
    entry(dict, name, "s", [&](DBusMessageIter *v) { appendString(v, value); });
}

void pathEntry(DBusMessageIter *dict, const char *name, const char *value) {
    entry(dict, name, "o", [&](DBusMessageIter *v) {
        dbus_message_iter_append_basic(v, DBUS_TYPE_OBJECT_PATH, &value);
    });
}

void boolEntry(DBusMessageIter *dict, const char *name, bool value) {
    const dbus_bool_t flag = value ? TRUE : FALSE;
    entry(dict, name, "b",
          [&](DBusMessageIter *v) { dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &flag); });
}

void stringsEntry(DBusMessageIter *dict, const char *name,
                  const std::vector<const char *> &values) {
    entry(dict, name, "as", [&](DBusMessageIter *v) {
        DBusMessageIter array;
        dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "s", &array);
        for (const char *value : values) {
            appendString(&array, value);
        }
        dbus_message_iter_close_container(v, &array);
    });
}

// a{sv} of one interface's properties.
template <class Fill>
void properties(DBusMessageIter *iter, Fill fill) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
    fill(&dict);
    dbus_message_iter_close_container(iter, &dict);
}

// {interface: a{sv}} entries of an a{sa{sv}}.
template <class Fill>
void interfaceEntry(DBusMessageIter *interfaces, const char *interface, Fill fill) {
    DBusMessageIter pair;
    dbus_message_iter_open_container(interfaces, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
    appendString(&pair, interface);
    properties(&pair, fill);
    dbus_message_iter_close_container(interfaces, &pair);
}

void adapterInterfaces(const Peer &peer, DBusMessageIter *interfaces) {
    interfaceEntry(interfaces, kAdapter, [&](DBusMessageIter *dict) {
        stringEntry(dict, "Address", "00:01:02:03:04:05");
        stringEntry(dict, "Name", "zo-fast-peer");
        stringEntry(dict, "Alias", "zo-fast-peer");
        boolEntry(dict, "Powered", true);
        boolEntry(dict, "Discovering", peer.discovering);
    });
}

// The interfaces of one of a strap's objects: 0 device, 1 service, 2 characteristic.
void strapInterfaces(const Strap &strap, int which, DBusMessageIter *interfaces) {
    if (which == 0) {
        interfaceEntry(interfaces, kDevice, [&](DBusMessageIter *dict) {
            stringEntry(dict, "Address", strap.address.c_str());
            stringEntry(dict, "Name", ("Strap " + strap.address.substr(12)).c_str());
            stringEntry(dict, "Alias", ("Strap " + strap.address.substr(12)).c_str());
            pathEntry(dict, "Adapter", kAdapterPath);
            boolEntry(dict, "Connected", strap.connected);
            boolEntry(dict, "ServicesResolved", strap.connected);
            stringsEntry(dict, "UUIDs", {kHeartRate});
            entry(dict, "RSSI", "n", [](DBusMessageIter *v) {
                const dbus_int16_t rssi = -50;
                dbus_message_iter_append_basic(v, DBUS_TYPE_INT16, &rssi);
            });
        });
    } else if (which == 1) {
        interfaceEntry(interfaces, kService, [&](DBusMessageIter *dict) {
            stringEntry(dict, "UUID", kHeartRate);
            pathEntry(dict, "Device", strap.path.c_str());
            boolEntry(dict, "Primary", true);
        });
    } else {
        interfaceEntry(interfaces, kCharacteristic, [&](DBusMessageIter *dict) {
            stringEntry(dict, "UUID", kMeasurement);
            pathEntry(dict, "Service", strap.servicePath.c_str());
            stringsEntry(dict, "Flags", {"notify"});
            boolEntry(dict, "Notifying", strap.notifying);
            boolEntry(dict, "NotifyAcquired", strap.socket >= 0);
            entry(dict, "Value", "ay", [](DBusMessageIter *v) { appendBytes(v, nullptr, 0); });
        });
    }
}

const std::string &strapPath(const Strap &strap, int which) {
    return which == 0 ? strap.path : which == 1 ? strap.servicePath : strap.charPath;
}

void send(Peer &peer, DBusMessage *message) {
    dbus_connection_send(peer.bus, message, nullptr);
    dbus_message_unref(message);
}

void interfacesAdded(Peer &peer, const Strap &strap, int which) {
    const std::string &path = strapPath(strap, which);
    DBusMessage *signal = dbus_message_new_signal("/", kObjectManager, "InterfacesAdded");
    DBusMessageIter iter;
    DBusMessageIter interfaces;
    dbus_message_iter_init_append(signal, &iter);
    const char *objectPath = path.c_str();
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &objectPath);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sa{sv}}", &interfaces);
    strapInterfaces(strap, which, &interfaces);
    dbus_message_iter_close_container(&iter, &interfaces);
    send(peer, signal);
}

// PropertiesChanged of one boolean, or of Value.
void changedBool(Peer &peer, const std::string &path, const char *interface, const char *name,
                 bool value) {
    DBusMessage *signal = dbus_message_new_signal(path.c_str(), kProperties, "PropertiesChanged");
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal, &iter);
    appendString(&iter, interface);
    properties(&iter, [&](DBusMessageIter *dict) { boolEntry(dict, name, value); });
    DBusMessageIter none;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &none);
    dbus_message_iter_close_container(&iter, &none);
    send(peer, signal);
}

// A new advertisement of an exported strap (its RSSI, invalidated when a discovery ends), or
// that invalidation.
void rssi(Peer &peer, const Strap &strap, bool present) {
    DBusMessage *signal =
        dbus_message_new_signal(strap.path.c_str(), kProperties, "PropertiesChanged");
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal, &iter);
    appendString(&iter, kDevice);
    properties(&iter, [&](DBusMessageIter *dict) {
        if (present) {
            entry(dict, "RSSI", "n", [](DBusMessageIter *v) {
                const dbus_int16_t value = -50;
                dbus_message_iter_append_basic(v, DBUS_TYPE_INT16, &value);
            });
        }
    });
    DBusMessageIter invalidated;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &invalidated);
    if (!present) {
        appendString(&invalidated, "RSSI");
    }
    dbus_message_iter_close_container(&iter, &invalidated);
    send(peer, signal);
}

void notify(Peer &peer, Strap &strap, std::uint32_t link) {
    std::uint8_t value[20];
    const std::uint64_t sequence = strap.sequence++;
    const std::int64_t stamp = monotonicNanos();
    std::memcpy(value, &link, 4);
    std::memcpy(value + 4, &sequence, 8);
    std::memcpy(value + 12, &stamp, 8);
    if (strap.socket >= 0) {
        // Blocking, as the kernel's flow control is all there is; a closed end ends the socket.
        if (::send(strap.socket, value, sizeof value, MSG_NOSIGNAL) < 0) {
            closeSocket(strap);
        }
        return;
    }
    DBusMessage *signal =
        dbus_message_new_signal(strap.charPath.c_str(), kProperties, "PropertiesChanged");
    DBusMessageIter iter;
    dbus_message_iter_init_append(signal, &iter);
    appendString(&iter, kCharacteristic);
    properties(&iter, [&](DBusMessageIter *dict) {
        entry(dict, "Value", "ay", [&](DBusMessageIter *v) { appendBytes(v, value, 20); });
    });
    DBusMessageIter none;
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &none);
    dbus_message_iter_close_container(&iter, &none);
    send(peer, signal);
}

void reply(Peer &peer, DBusMessage *call) {
    send(peer, dbus_message_new_method_return(call));
}

void managedObjects(Peer &peer, DBusMessage *call) {
    DBusMessage *answer = dbus_message_new_method_return(call);
    DBusMessageIter iter;
    DBusMessageIter objects;
    dbus_message_iter_init_append(answer, &iter);
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{oa{sa{sv}}}", &objects);
    auto object = [&](const char *path, auto fill) {
        DBusMessageIter pair;
        DBusMessageIter interfaces;
        dbus_message_iter_open_container(&objects, DBUS_TYPE_DICT_ENTRY, nullptr, &pair);
        dbus_message_iter_append_basic(&pair, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_open_container(&pair, DBUS_TYPE_ARRAY, "{sa{sv}}", &interfaces);
        fill(&interfaces);
        dbus_message_iter_close_container(&pair, &interfaces);
        dbus_message_iter_close_container(&objects, &pair);
    };
    object(kAdapterPath, [&](DBusMessageIter *interfaces) { adapterInterfaces(peer, interfaces); });
    for (const Strap &strap : peer.straps) {
        for (int which = 0; strap.exported && which < 3; ++which) {
            object(strapPath(strap, which).c_str(),
                   [&](DBusMessageIter *interfaces) { strapInterfaces(strap, which, interfaces); });
        }
    }
    dbus_message_iter_close_container(&iter, &objects);
    send(peer, answer);
}

Strap *strapAt(Peer &peer, const char *path, int *which) {
    for (Strap &strap : peer.straps) {
        for (int w = 0; w < 3; ++w) {
            if (strap.exported && strapPath(strap, w) == path) {
                *which = w;
                return &strap;
            }
        }
    }
    return nullptr;
}

DBusHandlerResult handle(DBusConnection *, DBusMessage *message, void *data) {
    Peer &peer = *static_cast<Peer *>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char *path = dbus_message_get_path(message);
    const char *interface = dbus_message_get_interface(message);
    const char *member = dbus_message_get_member(message);
    const std::string iface = interface != nullptr ? interface : "";
    const std::string name = member != nullptr ? member : "";
    int which = -1;
    Strap *strap = path != nullptr ? strapAt(peer, path, &which) : nullptr;

    if (iface == kObjectManager && name == "GetManagedObjects") {
        managedObjects(peer, message);
    } else if (path != nullptr && std::strcmp(path, kAdapterPath) == 0 && iface == kAdapter) {
        if (name == "StartDiscovery") {
            reply(peer, message);
            if (!peer.discovering) {
                peer.discovering = true;
                changedBool(peer, kAdapterPath, kAdapter, "Discovering", true);
            }
            for (Strap &each : peer.straps) {
                if (each.exported) {
                    rssi(peer, each, true);
                    continue;
                }
                each.exported = true;
                for (int w = 0; w < 3; ++w) {
                    interfacesAdded(peer, each, w);
                }
            }
        } else if (name == "StopDiscovery") {
            peer.discovering = false;
            reply(peer, message);
            changedBool(peer, kAdapterPath, kAdapter, "Discovering", false);
            for (const Strap &each : peer.straps) {
                if (each.exported) {
                    rssi(peer, each, false);
                }
            }
        } else {
            reply(peer, message);  // SetDiscoveryFilter and the rest: accepted
        }
    } else if (strap != nullptr && which == 0 && iface == kDevice &&
               (name == "Connect" || name == "Disconnect")) {
        strap->connected = name == "Connect";
        if (!strap->connected) {
            strap->notifying = false;
            closeSocket(*strap);
        }
        changedBool(peer, strap->path, kDevice, "Connected", strap->connected);
        changedBool(peer, strap->path, kDevice, "ServicesResolved", strap->connected);
        reply(peer, message);
    } else if (strap != nullptr && which == 2 && iface == kCharacteristic &&
               (name == "StartNotify" || name == "StopNotify")) {
        strap->notifying = name == "StartNotify";
        changedBool(peer, strap->charPath, kCharacteristic, "Notifying", strap->notifying);
        reply(peer, message);
    } else if (strap != nullptr && which == 2 && iface == kCharacteristic &&
               name == "AcquireNotify") {
        int pair[2];
        if (!peer.acquire || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            send(peer, dbus_message_new_error(message, "org.bluez.Error.NotSupported",
                                              "Operation is not supported"));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        closeSocket(*strap);
        strap->socket = pair[0];
        DBusMessage *answer = dbus_message_new_method_return(message);
        const dbus_uint16_t mtu = 247;
        // libdbus sends a duplicate of the descriptor.
        dbus_message_append_args(answer, DBUS_TYPE_UNIX_FD, &pair[1], DBUS_TYPE_UINT16, &mtu,
                                 DBUS_TYPE_INVALID);
        send(peer, answer);
        close(pair[1]);
    } else if (iface == kProperties && name == "GetAll") {
        DBusMessage *answer = dbus_message_new_method_return(message);
        DBusMessageIter iter;
        dbus_message_iter_init_append(answer, &iter);
        properties(&iter, [](DBusMessageIter *) {});
        send(peer, answer);
    } else {
        send(peer, dbus_message_new_error(message, "org.bluez.Error.NotSupported",
                                          "Operation is not supported"));
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Paced streaming: at each turn, as many notifications as are due by now, round-robin over the
// subscribed straps; the bus is read between turns so calls still get their answers.
std::uint64_t stream(Peer &peer, double perSecond, double seconds) {
    std::vector<std::uint32_t> links;
    dropHungUp(peer);
    for (std::uint32_t i = 0; i < peer.straps.size(); ++i) {
        peer.straps[i].sequence = 0;  // each stream counts from 0 on every link
        if (peer.straps[i].notifying || peer.straps[i].socket >= 0) {
            links.push_back(i);
        }
    }
    if (links.empty()) {
        return 0;
    }
    const std::int64_t start = monotonicNanos();
    const auto total = static_cast<std::uint64_t>(perSecond * seconds);
    std::uint64_t sent = 0;
    while (sent < total) {
        const double elapsed = static_cast<double>(monotonicNanos() - start) / 1e9;
        auto due = static_cast<std::uint64_t>(elapsed * perSecond);
        due = due < total ? due : total;
        for (; sent < due; ++sent) {
            const std::uint32_t link = links[sent % links.size()];
            notify(peer, peer.straps[link], link);
        }
        dbus_connection_read_write(peer.bus, 0);
        while (dbus_connection_dispatch(peer.bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (sent >= due) {
            timespec pause{0, 20000};
            nanosleep(&pause, nullptr);
        }
    }
    dbus_connection_flush(peer.bus);
    return sent;
}

}  // namespace

int main(int argc, char **argv) {
    const int devices = argc == 2 ? std::atoi(argv[1]) : 0;
    if (devices <= 0 || devices > 250) {
        std::fprintf(stderr, "usage: %s <devices, 1 to 250>\n", argv[0]);
        return 2;
    }
    Peer peer;
    for (int i = 0; i < devices; ++i) {
        Strap strap;
        char address[18];
        std::snprintf(address, sizeof address, "C0:FF:EE:00:00:%02X", i + 1);
        strap.address = address;
        strap.path = std::string(kAdapterPath) + "/dev_C0_FF_EE_00_00_" + std::string(address + 15);
        strap.servicePath = strap.path + "/service0010";
        strap.charPath = strap.servicePath + "/char0011";
        peer.straps.push_back(strap);
    }

    DBusError error;
    dbus_error_init(&error);
    peer.bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (peer.bus == nullptr) {
        std::fprintf(stderr, "fast peer: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(peer.bus, FALSE);
    const DBusObjectPathVTable vtable = {nullptr, &handle, nullptr, nullptr, nullptr, nullptr};
    dbus_connection_register_fallback(peer.bus, "/", &vtable, &peer);
    if (dbus_bus_request_name(peer.bus, "org.bluez", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "fast peer: org.bluez is taken%s%s\n", error.message ? ": " : "",
                     error.message ? error.message : "");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int busFd = -1;
    dbus_connection_get_unix_fd(peer.bus, &busFd);
    std::string line;
    for (;;) {
        pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {busFd, POLLIN, 0}};
        poll(ready, 2, 100);
        if ((ready[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = line.find('\n')) != std::string::npos;) {
            const std::string command = line.substr(0, end);
            line.erase(0, end + 1);
            double perSecond = 0;
            double seconds = 0;
            if (std::sscanf(command.c_str(), "go %lf %lf", &perSecond, &seconds) == 2) {
                const std::uint64_t sent = stream(peer, perSecond, seconds);
                std::printf("sent %llu\n", static_cast<unsigned long long>(sent));
                std::fflush(stdout);
            } else if (command == "path acquire" || command == "path signal") {
                peer.acquire = command == "path acquire";
                std::printf("%s\n", command.c_str());
                std::fflush(stdout);
            } else if (command == "quit") {
                dbus_connection_close(peer.bus);
                return 0;
            }
        }
        dbus_connection_read_write(peer.bus, 0);
        while (dbus_connection_dispatch(peer.bus) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        dbus_connection_flush(peer.bus);
    }
    dbus_connection_close(peer.bus);
    return 0;
}
