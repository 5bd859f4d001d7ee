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

// The "adv" dictionary; `uuidText` gives an attribute UUID's text in the engine's form.
template <typename Keys, typename UuidText>
godot::Dictionary advertisementDictionary(const bt::AdvertisementData &data, const Keys &keys,
                                          UuidText uuidText) {
    godot::Array serviceUuids;
    std::size_t count = 0;
    for (const auto *list : {&data.serviceUuids, &data.overflowServiceUuids}) {
        count += *list ? (*list)->size() : 0;
    }
    // Sized once, then filled in place.
    serviceUuids.resize(static_cast<std::int64_t>(count));
    std::int64_t at = 0;
    for (const auto *list : {&data.serviceUuids, &data.overflowServiceUuids}) {
        if (*list) {
            for (const bt::Uuid &uuid : **list) {
                serviceUuids[at++] = uuidText(uuid);
            }
        }
    }
    godot::Dictionary serviceData;
    if (data.serviceData) {
        for (const auto &[uuid, bytes] : *data.serviceData) {
            serviceData[uuidText(uuid)] = engineBytes(bytes);
        }
    }
    godot::Dictionary adv;
    adv[keys.serviceUuids] = serviceUuids;
    adv[keys.serviceData] = serviceData;
    adv[keys.manufacturerData] =
        data.manufacturerData ? engineBytes(*data.manufacturerData) : godot::PackedByteArray();
    adv[keys.connectable] = data.isConnectable.value_or(false);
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
        ++_scanNumber;  // empties every peripheral's `_lastReported` entry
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
    // The hot path of a crowded room: until the thinning decision nothing is built, and the
    // id text is made once per peripheral.
    PeripheralRecord &record = peripheralRecord(*peripheral);
    if (record.stored != peripheral.get() || record.storedGeneration != _peripheralsGeneration) {
        _peripherals[record.id.text] = peripheral;
        record.stored = peripheral.get();
        record.storedGeneration = _peripheralsGeneration;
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
    const bool reportedThisScan = record.reportedInScan == _scanNumber;
    if (_scanDuplicates && reportedThisScan && now - record.lastReported < kReportWindowSeconds &&
        record.lastName == name) {
        return;
    }
    record.lastReported = now;
    record.reportedInScan = _scanNumber;
    record.lastName = name;

    _emitter->emit("device_found", record.id.engine, engineString(name), rssi,
                   advertisementDictionary(advertisementData, _advKeys,
                                           [this](const bt::Uuid &uuid) -> const godot::String & {
                                               return attributeUuidText(uuid).engine;
                                           }));
}

}  // namespace zo
