#include <utility>
#include <vector>

#include "ble/uuid_forms.hpp"
#include "ble/zo_ble_central.hpp"
#include "core/text.hpp"

namespace zo {

ZoBleCentral::PeripheralRecord &ZoBleCentral::peripheralRecord(const bt::Peripheral &peripheral) {
    const bt::Identifier &identifier = peripheral.identifier();
    return _records.findOrInsert(identifier.bytes(), [&] {
        PeripheralRecord record;
        record.id.text = identifier.string();
        record.id.engine = engineString(record.id.text);
        return record;
    });
}

const CachedText &ZoBleCentral::attributeUuidText(const bt::Uuid &uuid) {
    return _uuidTexts.get(uuid.bytes(), [&] { return uuidText(uuid); });
}

std::shared_ptr<bt::Peripheral> ZoBleCentral::peripheralFor(const std::string &id) {
    auto known = _peripherals.find(id);
    if (known != _peripherals.end()) {
        return known->second;
    }
    std::optional<bt::Identifier> identifier = bt::Identifier::parse(id);
    if (!identifier || !_central) {
        return nullptr;
    }
    // Stored under the caller's text, so a later lookup of the same text is exact.
    std::vector<std::shared_ptr<bt::Peripheral>> retrieved =
        _central->retrievePeripheralsWithIdentifiers({*identifier});
    if (!retrieved.empty() && retrieved.front()) {
        _peripherals[id] = retrieved.front();
        return retrieved.front();
    }
    // A peripheral that another program connected is found through the services it offers.
    std::vector<bt::Uuid> services;
    for (const char *text : kKnownServices) {
        if (std::optional<bt::Uuid> uuid = bt::Uuid::fromString(text)) {
            services.push_back(*uuid);
        }
    }
    for (const auto &peripheral : _central->retrieveConnectedPeripheralsWithServices(services)) {
        if (peripheral && peripheral->identifier() == *identifier) {
            _peripherals[id] = peripheral;
            return peripheral;
        }
    }
    return nullptr;
}

}  // namespace zo
