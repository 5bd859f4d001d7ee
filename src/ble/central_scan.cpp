#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ble/uuid_forms.hpp"
#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"

namespace zo {
namespace {

// An unfiltered scan reports one peripheral at most once per window unless its name changes.
constexpr double kReportWindowSeconds = 0.25;

godot::Array serviceUuidTexts(const bt::AdvertisementData &data) {
    godot::Array texts;
    for (const auto *list : {&data.serviceUuids, &data.overflowServiceUuids}) {
        if (*list) {
            for (const bt::Uuid &uuid : **list) {
                texts.push_back(engineString(uuidText(uuid)));
            }
        }
    }
    return texts;
}

godot::Dictionary advertisementDictionary(const bt::AdvertisementData &data) {
    godot::Dictionary serviceData;
    if (data.serviceData) {
        for (const auto &[uuid, bytes] : *data.serviceData) {
            serviceData[engineString(uuidText(uuid))] = engineBytes(bytes);
        }
    }
    godot::Dictionary adv;
    adv["service_uuids"] = serviceUuidTexts(data);
    adv["service_data"] = serviceData;
    adv["manufacturer_data"] =
        data.manufacturerData ? engineBytes(*data.manufacturerData) : godot::PackedByteArray();
    adv["connectable"] = data.isConnectable.value_or(false);
    return adv;
}

}  // namespace

void ZoBleCentral::startScan(std::vector<std::string> services) {
    post([this, services = std::move(services)] {
        ensureCentral();
        std::vector<bt::Uuid> filter;
        for (const std::string &text : services) {
            std::optional<std::string> normalized = normalizeUuid(text);
            if (!normalized) {
                diag("scan: ignoring malformed uuid '" + text + "'");
                continue;
            }
            if (std::optional<bt::Uuid> uuid = filterUuid(*normalized)) {
                filter.push_back(*uuid);
            }
        }
        _scanWanted = true;
        _scanDuplicates = filter.empty();
        _scanServices = filter.empty() ? std::nullopt : std::make_optional(std::move(filter));
        _lastReported.clear();
        emitState();
        if (state() == bt::kStatePoweredOn) {
            applyScan();
        }
    });
}

void ZoBleCentral::applyScan() {
    if (!_central) {
        return;
    }
    bt::ScanOptions options;
    options.allowDuplicates = _scanDuplicates;
    _central->scanForPeripherals(_scanServices, options);
}

void ZoBleCentral::stopScan() {
    post([this] {
        _scanWanted = false;
        if (_central && state() == bt::kStatePoweredOn && _central->isScanning()) {
            _central->stopScan();
        }
    });
}

void ZoBleCentral::didDiscoverPeripheral(bt::CentralManager & /*central*/,
                                         const std::shared_ptr<bt::Peripheral> &peripheral,
                                         const bt::AdvertisementData &advertisementData,
                                         std::int32_t rssi) {
    if (!peripheral) {
        return;
    }
    // The hot path of a crowded room: until the thinning decision nothing is built but the
    // id that the platform hands over.
    const std::string id = peripheral->identifier().string();
    std::shared_ptr<bt::Peripheral> &stored = _peripherals[id];
    if (stored != peripheral) {
        stored = peripheral;
    }

    const std::string none;
    std::optional<std::string> platformName;
    bool advertised = advertisementData.localName && !advertisementData.localName->empty();
    if (!advertised) {
        platformName = peripheral->name();
    }
    const std::string &name =
        advertised ? *advertisementData.localName : (platformName ? *platformName : none);

    const double now = dispatch::uptime();
    auto last = _lastReported.find(id);
    if (_scanDuplicates && last != _lastReported.end() &&
        now - last->second < kReportWindowSeconds) {
        auto lastName = _lastName.find(id);
        if (lastName != _lastName.end() && lastName->second == name) {
            return;
        }
    }
    if (last != _lastReported.end()) {
        last->second = now;
    } else {
        _lastReported.emplace(id, now);
    }
    _lastName[id] = name;

    _emitter->emit("device_found", engineString(id), engineString(name), rssi,
                   advertisementDictionary(advertisementData));
}

}  // namespace zo
