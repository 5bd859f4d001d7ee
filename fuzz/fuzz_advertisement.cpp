// Advertisements of any shape reach a scanning ZoBle: names of any bytes, UUID lists of every
// width, repeated service-data keys, any manufacturer bytes and flags, any RSSI, at any pace.
// Each "device_found" carries what the advertisement said in the documented form, and an
// unfiltered scan reports exactly what the 0.25 s thinning lets through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ble/uuid_forms.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "host_target.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/system/fake.hpp"

namespace {

using namespace zo;
using fuzz::engine;

const char *const kIds[] = {"A0000000-0000-4000-8000-00000000AAA1",
                            "b0000000-0000-4000-8000-00000000bbb2",
                            "00000000-0000-0000-0000-000000000000"};

// The canonical text of a UUID's 128 bits, worked out here from its bytes.
std::string canonicalText(const bt::Uuid &uuid) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += kDigits[uuid.bytes()[i] >> 4];
        out += kDigits[uuid.bytes()[i] & 0x0F];
    }
    return out;
}

bt::Uuid anyUuid(FuzzedDataProvider &in) {
    static const std::size_t kDigits[] = {4, 8, 32};
    const std::size_t digits = kDigits[in.ConsumeIntegralInRange(0, 2)];
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) {
        text += "0123456789abcdefABCDEF"[in.ConsumeIntegralInRange(0, 21)];
        if (digits == 32 && (i == 7 || i == 11 || i == 15 || i == 19)) {
            text += '-';
        }
    }
    return *bt::Uuid::fromString(text);
}

std::vector<bt::Uuid> uuidList(FuzzedDataProvider &in) {
    std::vector<bt::Uuid> out(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (bt::Uuid &uuid : out) {
        uuid = anyUuid(in);
    }
    return out;
}

bt::Bytes bytes(FuzzedDataProvider &in, std::size_t most) {
    return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, most));
}

std::optional<std::string> anyName(FuzzedDataProvider &in) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        return std::nullopt;
    }
    // Radio text reaches the central as platform strings, which are UTF-8.
    return fuzz::withoutReplacement(platformString(engineString(in.ConsumeRandomLengthString(40))));
}

bt::AdvertisementData advertisement(FuzzedDataProvider &in) {
    bt::AdvertisementData data;
    data.localName = anyName(in);
    if (in.ConsumeBool()) {
        data.serviceUuids = uuidList(in);
    }
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        data.overflowServiceUuids = uuidList(in);
    }
    if (in.ConsumeBool()) {
        data.serviceData.emplace();
        for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4); n > 0; --n) {
            // A repeated key now and then: the later entry is the one a dictionary keeps.
            bt::Uuid key = !data.serviceData->empty() && in.ConsumeBool()
                               ? data.serviceData->front().first
                               : anyUuid(in);
            data.serviceData->emplace_back(key, bytes(in, 40));
        }
    }
    if (in.ConsumeBool()) {
        data.manufacturerData = bytes(in, 64);
    }
    if (in.ConsumeBool()) {
        data.isConnectable = in.ConsumeBool();
    }
    return data;
}

godot::PackedByteArray packed(const bt::Bytes &b) {
    return engineBytes(b);
}

void checkAdvertisement(const godot::Dictionary &adv, const bt::AdvertisementData &data) {
    const godot::Array keys = adv.keys();
    ZO_FUZZ_CHECK(keys.size() == 4);
    const char *const kKeys[] = {"service_uuids", "service_data", "manufacturer_data",
                                 "connectable"};
    for (int64_t i = 0; i < 4; ++i) {
        ZO_FUZZ_CHECK(fuzz::utf8(keys[i]) == kKeys[i]);
    }
    godot::Array uuids = adv["service_uuids"];
    std::vector<std::string> want;
    for (const auto *list : {&data.serviceUuids, &data.overflowServiceUuids}) {
        if (*list) {
            for (const bt::Uuid &uuid : **list) {
                want.push_back(canonicalText(uuid));
            }
        }
    }
    ZO_FUZZ_CHECK(static_cast<std::size_t>(uuids.size()) == want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ZO_FUZZ_CHECK(uuids[static_cast<int64_t>(i)].get_type() == godot::Variant::STRING);
        ZO_FUZZ_CHECK(fuzz::utf8(uuids[static_cast<int64_t>(i)]) == want[i]);
    }
    godot::Dictionary serviceData = adv["service_data"];
    std::map<std::string, bt::Bytes> wantData;
    if (data.serviceData) {
        for (const auto &[uuid, value] : *data.serviceData) {
            wantData[canonicalText(uuid)] = value;
        }
    }
    ZO_FUZZ_CHECK(static_cast<std::size_t>(serviceData.size()) == wantData.size());
    for (const auto &[key, value] : wantData) {
        const godot::String k = engineString(key);
        ZO_FUZZ_CHECK(serviceData.has(k));
        ZO_FUZZ_CHECK(serviceData[k].get_type() == godot::Variant::PACKED_BYTE_ARRAY);
        ZO_FUZZ_CHECK(godot::PackedByteArray(serviceData[k]) == packed(value));
    }
    ZO_FUZZ_CHECK(adv["manufacturer_data"].get_type() == godot::Variant::PACKED_BYTE_ARRAY);
    ZO_FUZZ_CHECK(godot::PackedByteArray(adv["manufacturer_data"]) ==
                  packed(data.manufacturerData.value_or(bt::Bytes{})));
    ZO_FUZZ_CHECK(adv["connectable"].get_type() == godot::Variant::BOOL);
    ZO_FUZZ_CHECK(bool(adv["connectable"]) == data.isConnectable.value_or(false));
}

class Run {
public:
    Run() {
        dispatch::manual::reset();
        radio.reset();
        sys::fake::reset();
        sys::fake::setInfoValue("NSBluetoothAlwaysUsageDescription", "Finds sensors.");
        ble = engine().instantiate("ZoBle");
        log = engine().record(ble);
    }
    ~Run() {
        ble.unref();
        dispatch::manual::runUntilIdle();
        engine().flush();
        dispatch::manual::reset();
        radio.reset();
        sys::fake::reset();
    }

    void scan(FuzzedDataProvider &in) {
        godot::PackedStringArray filter;
        std::vector<std::string> malformed;
        for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3); n > 0; --n) {
            const std::string item =
                in.ConsumeBool() ? canonicalText(anyUuid(in)) : in.ConsumeRandomLengthString(40);
            const godot::String text =
                godot::String::utf8(item.data(), static_cast<int64_t>(item.size()));
            filter.push_back(text);
            const std::string platform = platformString(text);
            if (normalizeUuid(platform)) {
                filtered = true;
            } else {
                malformed.push_back("scan: ignoring malformed uuid '" + platform + "'");
            }
        }
        ZO_FUZZ_CHECK(engine().call(ble, "start_scan", {filter}).ok());
        std::vector<std::string> diagnostics;
        for (const host::Signal &signal : settle(false)) {
            if (signal.name == "diagnostic") {
                diagnostics.push_back(fuzz::utf8(signal.args[0]));
            }
        }
        ZO_FUZZ_CHECK(diagnostics == malformed);
    }

    void step(FuzzedDataProvider &in) {
        const auto which = in.ConsumeIntegralInRange<std::size_t>(0, 2);
        const bt::Identifier id = *bt::Identifier::parse(kIds[which]);
        switch (in.ConsumeIntegralInRange(0, 5)) {
            case 0:
                names[which] = anyName(in);
                radio.setName(id, names[which]);
                break;
            case 1:
            case 2:
                dispatch::manual::advance(in.ConsumeIntegralInRange(0, 40) * 0.01);
                break;
            default:
                advertise(in, which, id);
        }
    }

    void add(FuzzedDataProvider &in) {
        for (std::size_t i = 0; i < 3; ++i) {
            bt::sim::PeripheralSpec spec;
            spec.identifier = *bt::Identifier::parse(kIds[i]);
            spec.name = anyName(in);
            names[i] = spec.name;
            radio.addPeripheral(spec);
        }
    }

private:
    // Script text may hold U+FFFD of its own; only radio text is held to having none.
    std::vector<host::Signal> settle(bool radioText = true) {
        dispatch::manual::runUntilIdle();
        engine().flush();
        std::vector<host::Signal> signals = log->take();
        if (radioText) {
            fuzz::checkTexts(signals);
        }
        return signals;
    }

    void advertise(FuzzedDataProvider &in, std::size_t which, const bt::Identifier &id) {
        const bt::AdvertisementData data = advertisement(in);
        const auto rssi = in.ConsumeIntegral<std::int32_t>();
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            names[which] = anyName(in);
            radio.setName(id, names[which]);
        }
        const int reached = radio.advertise(id, data, rssi);
        const std::string name = data.localName && !data.localName->empty()
                                     ? *data.localName
                                     : names[which].value_or("");
        const std::string key = id.string();

        // The thinning, as documented, on the same clock.
        bool reported = reached == 1;
        const double now = dispatch::manual::now();
        if (reported && !filtered && last.count(key) != 0 && now - last[key] < 0.25 &&
            lastName.count(key) != 0 && lastName[key] == name) {
            reported = false;
        } else if (reported) {
            last[key] = now;
            lastName[key] = name;
        }

        const std::vector<host::Signal> signals = settle();
        ZO_FUZZ_CHECK(signals.size() == (reported ? 1u : 0u));
        for (const host::Signal &signal : signals) {
            ZO_FUZZ_CHECK(signal.name == "device_found" && signal.args.size() == 4);
            ZO_FUZZ_CHECK(fuzz::utf8(signal.args[0]) == key);
            ZO_FUZZ_CHECK(godot::String(signal.args[1]) == engineString(name));
            ZO_FUZZ_CHECK(std::int64_t(signal.args[2]) == rssi);
            checkAdvertisement(signal.args[3], data);
        }
    }

    bt::sim::Radio &radio = bt::sim::Radio::shared();
    host::Object ble;
    std::shared_ptr<host::SignalLog> log;
    std::optional<std::string> names[3];
    std::map<std::string, double> last;
    std::map<std::string, std::string> lastName;
    bool filtered = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Run run;
    run.add(in);
    run.scan(in);
    for (int steps = 0; steps < 48 && in.remaining_bytes() > 0; ++steps) {
        run.step(in);
    }
    return 0;
}
