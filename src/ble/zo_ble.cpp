#include "ble/zo_ble.hpp"

#include <string>
#include <utility>
#include <vector>

#include "ble/adapter_state.hpp"
#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"
#include "godot_cpp/core/object.hpp"
#include "zo/bluetooth/central_manager.hpp"

namespace zo {

using godot::MethodInfo;
using godot::PropertyInfo;
using godot::Variant;

void ZoBle::_bind_methods() {
    // Methods.
    godot::ClassDB::bind_method(godot::D_METHOD("request_permission"), &ZoBle::request_permission);
    godot::ClassDB::bind_method(godot::D_METHOD("get_state"), &ZoBle::get_state);
    godot::ClassDB::bind_method(godot::D_METHOD("get_state_name"), &ZoBle::get_state_name);
    godot::ClassDB::bind_method(godot::D_METHOD("get_authorization"), &ZoBle::get_authorization);
    godot::ClassDB::bind_method(godot::D_METHOD("start_scan", "service_uuids"), &ZoBle::start_scan);
    godot::ClassDB::bind_method(godot::D_METHOD("stop_scan"), &ZoBle::stop_scan);
    godot::ClassDB::bind_method(godot::D_METHOD("connect_device", "id"), &ZoBle::connect_device);
    godot::ClassDB::bind_method(godot::D_METHOD("disconnect_device", "id"),
                                &ZoBle::disconnect_device);
    godot::ClassDB::bind_method(godot::D_METHOD("discover", "id"), &ZoBle::discover);
    godot::ClassDB::bind_method(godot::D_METHOD("read", "id", "char_uuid"), &ZoBle::read);
    godot::ClassDB::bind_method(
        godot::D_METHOD("write", "id", "char_uuid", "bytes", "with_response"), &ZoBle::write);
    godot::ClassDB::bind_method(godot::D_METHOD("subscribe", "id", "char_uuid", "enable"),
                                &ZoBle::subscribe);

    // Signals.
    ADD_SIGNAL(MethodInfo("adapter_state_changed", PropertyInfo(Variant::INT, "state")));
    ADD_SIGNAL(MethodInfo("device_found", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "name"), PropertyInfo(Variant::INT, "rssi"),
                          PropertyInfo(Variant::DICTIONARY, "adv")));
    ADD_SIGNAL(MethodInfo("connection_changed", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::BOOL, "connected"),
                          PropertyInfo(Variant::STRING, "reason")));
    ADD_SIGNAL(MethodInfo("services_discovered", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::ARRAY, "services")));
    ADD_SIGNAL(MethodInfo("value_received", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "char_uuid"),
                          PropertyInfo(Variant::PACKED_BYTE_ARRAY, "bytes")));
    ADD_SIGNAL(MethodInfo("op_completed", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::INT, "op_id"), PropertyInfo(Variant::BOOL, "ok"),
                          PropertyInfo(Variant::STRING, "error")));
    ADD_SIGNAL(MethodInfo("diagnostic", PropertyInfo(Variant::STRING, "text")));

    // Constants.
    BIND_CONSTANT(STATE_UNKNOWN);
    BIND_CONSTANT(STATE_OFF);
    BIND_CONSTANT(STATE_UNAUTHORIZED);
    BIND_CONSTANT(STATE_READY);
}

ZoBle::ZoBle() {
    emitter = std::make_shared<Emitter>(get_instance_id());
    central = ZoBleCentral::initWithEmitter(emitter);
}

ZoBle::~ZoBle() {
    // Detach first, so that nothing the central reports while shutting down reaches a script.
    emitter->detach();
    central->shutdown();
    central.reset();
    emitter.reset();
}

void ZoBle::request_permission() {
    central->requestPermission();
}

int64_t ZoBle::get_state() const {
    return publicState(central->cbState());
}

godot::String ZoBle::get_state_name() const {
    return godot::String(stateName(central->cbState()));
}

godot::String ZoBle::get_authorization() const {
    return godot::String(authorizationName(bt::CentralManager::authorization()));
}

void ZoBle::start_scan(const godot::PackedStringArray &service_uuids) {
    std::vector<std::string> services;
    services.reserve(static_cast<size_t>(service_uuids.size()));
    for (int64_t i = 0; i < service_uuids.size(); ++i) {
        services.push_back(platformString(service_uuids[i]));
    }
    central->startScan(std::move(services));
}

void ZoBle::stop_scan() {
    central->stopScan();
}

void ZoBle::connect_device(const godot::String &id) {
    central->connect(platformString(id));
}

void ZoBle::disconnect_device(const godot::String &id) {
    central->disconnect(platformString(id));
}

void ZoBle::discover(const godot::String &id) {
    central->discover(platformString(id));
}

int64_t ZoBle::read(const godot::String &id, const godot::String &char_uuid) {
    std::int32_t op = nextOp();
    central->read(platformString(id), platformString(char_uuid), op);
    return op;
}

int64_t ZoBle::write(const godot::String &id, const godot::String &char_uuid,
                     const godot::PackedByteArray &bytes, bool with_response) {
    std::int32_t op = nextOp();
    central->write(platformString(id), platformString(char_uuid), platformBytes(bytes),
                   with_response, op);
    return op;
}

int64_t ZoBle::subscribe(const godot::String &id, const godot::String &char_uuid, bool enable) {
    std::int32_t op = nextOp();
    central->subscribe(platformString(id), platformString(char_uuid), enable, op);
    return op;
}

}  // namespace zo
