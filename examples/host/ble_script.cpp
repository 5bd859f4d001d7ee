#include "ble_script.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "gatt_decode.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "script_text.hpp"

namespace zo::demo {
namespace {

using godot::Array;
using godot::Dictionary;
using godot::String;

constexpr int kStateReady = 2;  // ZoBle.STATE_READY
constexpr double kThinningWindow = 0.25;
// How much later than the script the central may start and end the unfiltered scan.
constexpr double kQueueSlack = 0.1;
// Reports of the unfiltered scan still on their way when the filtered one starts.
constexpr double kInFlight = 0.15;

const char *const kStateNames[] = {"off", "unauthorized", "ready"};

std::string stateName(int64_t state) {
    return state >= 0 && state <= 2 ? kStateNames[state]
                                    : "unknown (" + std::to_string(state) + ")";
}

bool contains(const Array &texts, const std::string &wanted) {
    for (int64_t i = 0; i < texts.size(); ++i) {
        if (utf8(texts[i]) == wanted) {
            return true;
        }
    }
    return false;
}

std::string longUuid(const char *short16) {
    std::string text = short16;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "0000" + text + "-0000-1000-8000-00805f9b34fb";
}

std::string uuidList(const Array &uuids) {
    std::string out;
    for (int64_t i = 0; i < uuids.size(); ++i) {
        out += (i > 0 ? " " : "") + shortUuid(utf8(uuids[i]));
    }
    return out;
}

// "180d [2a37 notify, 2a38 read]"
std::string serviceTable(const Array &services) {
    std::string out;
    for (int64_t s = 0; s < services.size(); ++s) {
        Dictionary service = services[s];
        Array characteristics = service["characteristics"];
        out += (s > 0 ? ", " : "") + shortUuid(utf8(service["uuid"])) + " [";
        for (int64_t c = 0; c < characteristics.size(); ++c) {
            Dictionary characteristic = characteristics[c];
            Array props = characteristic["props"];
            out += (c > 0 ? ", " : "") + shortUuid(utf8(characteristic["uuid"]));
            for (int64_t p = 0; p < props.size(); ++p) {
                out += " " + utf8(props[p]);
            }
        }
        out += "]";
    }
    return out.empty() ? "no services" : out;
}

// Whether the table has the characteristic with one of the properties.
bool offers(const Array &services, const std::string &uuid, const std::vector<std::string> &any) {
    for (int64_t s = 0; s < services.size(); ++s) {
        Array characteristics = Dictionary(services[s])["characteristics"];
        for (int64_t c = 0; c < characteristics.size(); ++c) {
            Dictionary characteristic = characteristics[c];
            if (utf8(characteristic["uuid"]) != uuid) {
                continue;
            }
            Array props = characteristic["props"];
            for (const std::string &prop : any) {
                if (contains(props, prop)) {
                    return true;
                }
            }
        }
    }
    return false;
}

godot::PackedByteArray bytes(std::initializer_list<std::uint8_t> values) {
    godot::PackedByteArray out;
    for (std::uint8_t v : values) {
        out.push_back(v);
    }
    return out;
}

}  // namespace

BleScript::BleScript(host::Engine &engine, Output &out, Checklist &checks)
    : ScriptPart(engine, out, checks),
      kinds_{{"heart-rate strap", "180d", "2A37"},
             {"smart trainer", "1826", "2AD2"},
             {"power meter", "1818", "2A63"}} {
    adapter_ = checks_.expect("Bluetooth adapter ready");
    thinning_ = checks_.expect("unfiltered scan thinned to one report per device per 0.25 s");
    found_ = checks_.expect("sensors found by the filtered scan", 3);
    connected_ = checks_.expect("sensors connected", 3);
    discovered_ = checks_.expect("service tables discovered", 3);
    subscribed_ = checks_.expect("measurements subscribed", 3);
    info(Kind::HeartRate).values = checks_.expect("heart rate received");
    info(Kind::Trainer).values = checks_.expect("trainer speed, cadence and power received");
    info(Kind::PowerMeter).values = checks_.expect("power meter power received");
    read_ = checks_.expect("strap's body sensor location read");
    write_ = checks_.expect("control of the trainer requested (write)");
    control_ = checks_.expect("trainer granted control (indication)");
    disconnected_ = checks_.expect("sensors disconnected by the script", 3);
}

void BleScript::start(double /*now*/) {
    ble_ = make("ZoBle", adapter_);
    if (!ble_.is_valid()) {
        return;
    }
    engine_.observe(ble_, "adapter_state_changed", [this](const host::Args &a) { onAdapter(a); });
    engine_.observe(ble_, "device_found", [this](const host::Args &a) { onFound(a); });
    engine_.observe(ble_, "connection_changed", [this](const host::Args &a) { onConnection(a); });
    engine_.observe(ble_, "services_discovered", [this](const host::Args &a) { onServices(a); });
    engine_.observe(ble_, "value_received", [this](const host::Args &a) { onValue(a); });
    engine_.observe(ble_, "op_completed", [this](const host::Args &a) { onOp(a); });
    engine_.observe(ble_, "diagnostic", [this](const host::Args &a) { onDiagnostic(a); });
    call(ble_, "request_permission", {}, adapter_);
}

void BleScript::frame(double now) {
    if (phase_ == Phase::Survey && now - surveyStart_ >= kSurveySeconds) {
        godot::PackedStringArray services;
        for (const KindInfo &kind : kinds_) {
            services.push_back(String(kind.service));
        }
        call(ble_, "start_scan", {services}, found_);
        surveyEnd_ = now;
        phase_ = Phase::Sensors;
    }
    if (!surveyJudged_ && surveyEnd_ > 0 && now - surveyEnd_ >= kInFlight) {
        judgeSurvey();
    }
}

void BleScript::wrapUp(double /*now*/) {
    if (!ble_.is_valid()) {
        return;
    }
    if (phase_ == Phase::Sensors && sensors_.size() < 3) {
        call(ble_, "stop_scan", {}, found_);
    }
    phase_ = Phase::WrappingUp;
    for (const auto &[id, sensor] : sensors_) {
        if (sensor.connected) {
            call(ble_, "disconnect_device", {String::utf8(id.c_str())}, disconnected_);
        }
    }
}

void BleScript::finish() {
    ble_.unref();  // the central shuts down before this returns
}

void BleScript::onAdapter(const host::Args &args) {
    const int64_t state = args[0];
    out_.signal("ble", "adapter_state_changed", stateName(state));
    if (state != kStateReady) {
        return;
    }
    checks_.count(adapter_);
    if (phase_ == Phase::Starting) {
        // First a look at everything around, unfiltered.
        call(ble_, "start_scan", {godot::PackedStringArray()}, thinning_);
        phase_ = Phase::Survey;
        surveyStart_ = out_.elapsed();
    }
}

void BleScript::onFound(const host::Args &args) {
    const std::string id = utf8(args[0]);
    const std::string name = utf8(args[1]);
    const int64_t rssi = args[2];
    Dictionary adv = args[3];
    Array services = adv["service_uuids"];
    const std::vector<std::uint8_t> maker = bytesOf(adv["manufacturer_data"]);
    names_[id] = name;

    std::string text =
        (name.empty() ? "(unnamed) " + shortId(id) : name) + "  " + std::to_string(rssi) + " dBm";
    if (services.size() > 0) {
        text += "  services " + uuidList(services);
    }
    if (!maker.empty()) {
        text += "  maker data " + hex(maker, 8);
    }
    text += bool(adv["connectable"]) ? "  connectable" : "";
    out_.signal("ble", "device_found", text);

    if (name.empty()) {
        ++unnamedReports_[id];
    }
    if (phase_ != Phase::Sensors || sensors_.count(id) > 0) {
        return;
    }
    // The trainer advertises cycling power too, so fitness machine is asked first.
    for (Kind kind : {Kind::Trainer, Kind::HeartRate, Kind::PowerMeter}) {
        if (contains(services, longUuid(info(kind).service))) {
            sensors_[id] = Sensor{name, kind, false};
            foundNames_ += (foundNames_.empty() ? "" : ", ") + who(id);
            checks_.count(found_, foundNames_);
            call(ble_, "connect_device", {String::utf8(id.c_str())}, connected_);
            break;
        }
    }
    if (sensors_.size() == 3) {
        call(ble_, "stop_scan", {}, found_);  // everything the game needs is there
    }
}

void BleScript::onConnection(const host::Args &args) {
    const std::string id = utf8(args[0]);
    const bool connected = args[1];
    const std::string reason = utf8(args[2]);
    out_.signal("ble", "connection_changed",
                who(id) + (connected ? " connected" : " disconnected (" + reason + ")"));
    auto sensor = sensors_.find(id);
    if (sensor == sensors_.end()) {
        return;
    }
    if (connected) {
        sensor->second.connected = true;
        checks_.count(connected_);
        call(ble_, "discover", {String::utf8(id.c_str())}, discovered_);
        return;
    }
    const bool wasConnected = sensor->second.connected;
    sensor->second.connected = false;
    if (phase_ == Phase::WrappingUp && reason == "local") {
        checks_.count(disconnected_, "reason \"local\"");
    } else {
        checks_.fail(wasConnected ? disconnected_ : connected_,
                     who(id) + " lost its link: " + reason);
    }
}

void BleScript::onServices(const host::Args &args) {
    const std::string id = utf8(args[0]);
    Array services = args[1];
    out_.signal("ble", "services_discovered", who(id) + ": " + serviceTable(services));
    auto sensor = sensors_.find(id);
    if (sensor == sensors_.end()) {
        return;
    }
    const Kind kind = sensor->second.kind;
    const String device = String::utf8(id.c_str());
    const char *measurement = info(kind).measurement;
    if (!offers(services, longUuid(measurement), {"notify", "indicate"})) {
        checks_.fail(discovered_, who(id) + " has no " + measurement + " to subscribe to");
        return;
    }
    checks_.count(discovered_);
    op("subscribe", {device, String(measurement), true},
       {id, std::string("subscribe ") + measurement, subscribed_, false});
    if (kind == Kind::HeartRate) {
        op("read", {device, String("2A38")}, {id, "read 2A38", read_, false});
    }
    if (kind == Kind::Trainer) {
        // The control point answers by indication, so indications go on before the request.
        op("subscribe", {device, String("2AD9"), true}, {id, "subscribe 2AD9", write_, true});
    }
}

void BleScript::onValue(const host::Args &args) {
    const std::string id = utf8(args[0]);
    const std::string uuid = utf8(args[1]);
    const std::vector<std::uint8_t> value = bytesOf(args[2]);
    std::optional<std::string> decoded = describeValue(uuid, value);
    out_.signal(
        "ble", "value_received",
        who(id) + " " + shortUuid(uuid) + ": " + (decoded ? *decoded : "undecoded " + hex(value)));
    lastRead_[id + "|" + uuid] = value;
    auto sensor = sensors_.find(id);
    if (sensor == sensors_.end()) {
        return;
    }
    KindInfo &kind = info(sensor->second.kind);
    if (uuid == longUuid(kind.measurement)) {
        if (decoded) {
            ++kind.count;
            checks_.count(kind.values, std::to_string(kind.count) +
                                           (kind.count == 1 ? " value, " : " values, last ") +
                                           *decoded);
        } else {
            checks_.fail(kind.values, "a measurement that does not decode: " + hex(value));
        }
    } else if (uuid == longUuid("2AD9")) {
        auto response = decodeControlPointResponse(value);
        if (response && response->request == kRequestControl && response->result == 1) {
            checks_.count(control_, *decoded);
        } else {
            checks_.fail(control_, "the trainer answered " + (decoded ? *decoded : hex(value)));
        }
    }
}

void BleScript::onOp(const host::Args &args) {
    const std::string id = utf8(args[0]);
    const int64_t opId = args[1];
    const bool ok = args[2];
    const std::string error = utf8(args[3]);
    auto found = ops_.find(opId);
    const std::string what = found != ops_.end() ? found->second.what : "an unknown operation";
    out_.signal("ble", "op_completed",
                who(id) + " #" + std::to_string(opId) + " " + what +
                    (ok ? ": ok" : ": failed (" + error + ")"));
    if (found == ops_.end()) {
        return;
    }
    const Op done = found->second;
    ops_.erase(found);
    if (!ok) {
        checks_.fail(done.item, who(id) + " " + done.what + " failed: " + error);
        return;
    }
    if (done.controlPoint) {
        op("write", {String::utf8(id.c_str()), String("2AD9"), bytes({kRequestControl}), true},
           {id, "write 2AD9 (request control)", write_, false});
    } else if (done.item == read_) {
        auto value = lastRead_.find(id + "|" + longUuid("2A38"));
        std::optional<std::string> location;
        if (value != lastRead_.end()) {
            location = decodeBodySensorLocation(value->second);
        }
        if (location) {
            checks_.count(read_, "worn on the " + *location);
        } else {
            checks_.fail(read_, "the read completed without a readable value");
        }
    } else {
        checks_.count(done.item);
    }
}

void BleScript::onDiagnostic(const host::Args &args) {
    out_.signal("ble", "diagnostic", utf8(args[0]));
}

void BleScript::judgeSurvey() {
    surveyJudged_ = true;
    const double window = surveyEnd_ - surveyStart_ + kQueueSlack;
    const int most = static_cast<int>(std::floor(window / kThinningWindow)) + 1;
    int total = 0;
    int highest = 0;
    for (const auto &[id, reports] : unnamedReports_) {
        total += reports;
        highest = std::max(highest, reports);
    }
    char note[160];
    std::snprintf(note, sizeof note, "%zu unnamed devices, %d reports in %.2f s, at most %d each",
                  unnamedReports_.size(), total, surveyEnd_ - surveyStart_, highest);
    if (unnamedReports_.empty()) {
        checks_.fail(thinning_, "no unnamed device was reported");
    } else if (highest > most) {
        checks_.fail(thinning_, std::string(note) + " (more than " + std::to_string(most) + ")");
    } else {
        checks_.count(thinning_, note);
    }
}

int64_t BleScript::op(const std::string &method, const host::Args &args, const Op &what) {
    const int64_t id = call(ble_, method, args, what.item);
    ops_[id] = what;
    return id;
}

std::string BleScript::who(const std::string &id) const {
    auto name = names_.find(id);
    if (name == names_.end() || name->second.empty()) {
        return shortId(id);
    }
    return name->second;
}

}  // namespace zo::demo
