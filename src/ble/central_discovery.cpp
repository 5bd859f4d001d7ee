// Service discovery: services first, then the characteristics of each service; one report
// per discovery when the last answer is in.
#include <string>
#include <utility>
#include <vector>

#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/dictionary.hpp>

#include "ble/error_text.hpp"
#include "ble/uuid_forms.hpp"
#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"

namespace zo {
namespace {

// Services requested, their answer awaited; a positive count is the characteristic answers
// still outstanding.
constexpr std::int32_t kServicesRequested = -1;

struct PropertyName {
    std::uint32_t bit;
    const char *name;
};

// In the order scripts see them.
constexpr PropertyName kPropertyNames[] = {
    {bt::kPropertyRead, "read"},
    {bt::kPropertyWrite, "write"},
    {bt::kPropertyWriteWithoutResponse, "write_no_response"},
    {bt::kPropertyNotify, "notify"},
    {bt::kPropertyIndicate, "indicate"},
};

godot::Array propertyNames(std::uint32_t properties) {
    godot::Array names;
    for (const PropertyName &entry : kPropertyNames) {
        if ((properties & entry.bit) != 0) {
            names.push_back(engineString(entry.name));
        }
    }
    return names;
}

}  // namespace

void ZoBleCentral::discover(std::string id) {
    post([this, id = std::move(id)] {
        auto found = _peripherals.find(id);
        if (found == _peripherals.end() || _connected.count(id) == 0) {
            diag("discover " + id + ": not connected");
            // The script's wait always ends with a report.
            _emitter->emit("services_discovered", engineString(id), godot::Array());
            return;
        }
        // A discovery under way answers this request too.
        if (_discovering.count(id) != 0) {
            return;
        }
        _discovering[id] = kServicesRequested;
        found->second->discoverServices();
    });
}

void ZoBleCentral::didDiscoverServices(const std::shared_ptr<bt::Peripheral> &peripheral,
                                       const bt::Error *error) {
    const std::string id = peripheral->identifier().string();
    auto entry = _discovering.find(id);
    if (entry == _discovering.end()) {
        return;
    }
    if (error != nullptr) {
        diag("discover " + id + ": " + errorText(error));
        finishDiscovery(id, peripheral);
        return;
    }
    // A copy: the platform may change its list while we ask.
    const std::vector<std::shared_ptr<bt::Service>> services = peripheral->services();
    if (services.empty()) {
        finishDiscovery(id, peripheral);
        return;
    }
    entry->second = static_cast<std::int32_t>(services.size());
    for (const std::shared_ptr<bt::Service> &service : services) {
        peripheral->discoverCharacteristics(service);
    }
}

void ZoBleCentral::didDiscoverCharacteristicsForService(
    const std::shared_ptr<bt::Peripheral> &peripheral, const std::shared_ptr<bt::Service> &service,
    const bt::Error *error) {
    const std::string id = peripheral->identifier().string();
    auto entry = _discovering.find(id);
    if (entry == _discovering.end()) {
        return;
    }
    if (error != nullptr) {
        // The answer still counts; the report holds what the platform knows.
        diag("discover " + id + " service " + uuidText(service->uuid()) + ": " + errorText(error));
    }
    if (entry->second < 2) {
        finishDiscovery(id, peripheral);
        return;
    }
    --entry->second;
}

void ZoBleCentral::didModifyServices(const std::shared_ptr<bt::Peripheral> &peripheral,
                                     const std::vector<std::shared_ptr<bt::Service>> &invalidated) {
    std::string uuids;
    for (const std::shared_ptr<bt::Service> &service : invalidated) {
        if (!uuids.empty()) {
            uuids += ", ";
        }
        uuids += uuidText(service->uuid());
    }
    diag(peripheral->identifier().string() + " invalidated services: " + uuids +
         " (discover again)");
}

void ZoBleCentral::finishDiscovery(const std::string &id,
                                   const std::shared_ptr<bt::Peripheral> &peripheral) {
    _discovering.erase(id);
    _emitter->emit("services_discovered", engineString(id), serviceTable(peripheral));
}

godot::Array ZoBleCentral::serviceTable(const std::shared_ptr<bt::Peripheral> &peripheral) {
    godot::Array table;
    for (const std::shared_ptr<bt::Service> &service : peripheral->services()) {
        godot::Array characteristics;
        for (const std::shared_ptr<bt::Characteristic> &ch : service->characteristics()) {
            godot::Dictionary entry;
            entry["uuid"] = engineString(uuidText(ch->uuid()));
            entry["props"] = propertyNames(ch->properties());
            characteristics.push_back(entry);
        }
        godot::Dictionary entry;
        entry["uuid"] = engineString(uuidText(service->uuid()));
        entry["characteristics"] = characteristics;
        table.push_back(entry);
    }
    return table;
}

}  // namespace zo
