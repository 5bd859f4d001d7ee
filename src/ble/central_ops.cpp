// Characteristic operations: a first-in, first-out list of pending operation ids per
// peripheral, kind and characteristic, since the platform answers without request identity.
#include <string>
#include <utility>
#include <vector>

#include "ble/error_text.hpp"
#include "ble/uuid_forms.hpp"
#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"

namespace zo {
namespace {

constexpr char kRead = 'r';
constexpr char kWrite = 'w';
constexpr char kNotify = 'n';

bool has(const std::shared_ptr<bt::Characteristic> &characteristic, std::uint32_t property) {
    return (characteristic->properties() & property) != 0;
}

}  // namespace

std::string ZoBleCentral::opKey(const std::string &id, char kind, const std::string &uuid) {
    std::string key;
    key.reserve(id.size() + uuid.size() + 4);
    key.append(id).append(1, '|').append(1, kind).append(1, '|').append(uuid);
    return key;
}

void ZoBleCentral::pushOp(std::int32_t op, const std::string &key) {
    _ops[key].push_back(op);
}

std::int32_t ZoBleCentral::popOp(const std::string &key) {
    auto found = _ops.find(key);
    if (found == _ops.end() || found->second.empty()) {
        return 0;
    }
    std::vector<std::int32_t> &pending = found->second;
    const std::int32_t op = pending.front();
    pending.erase(pending.begin());
    if (pending.empty()) {
        _ops.erase(found);
    }
    return op;
}

void ZoBleCentral::failOps(const std::string &id, const std::string &reason) {
    const std::string prefix = id + "|";
    // Converted once for all of this peripheral's completions.
    const godot::String device = engineString(id);
    const godot::String error = engineString(reason);
    // Keys sort by their peripheral id first, so this peripheral's keys are one run.
    auto it = _ops.lower_bound(prefix);
    while (it != _ops.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
        std::vector<std::int32_t> pending = std::move(it->second);
        it = _ops.erase(it);
        for (std::int32_t op : pending) {
            completeOp(op, device, false, error);
        }
    }
    // A discovery under way ends with its link, without a report.
    _discovering.erase(id);
}

void ZoBleCentral::completeOp(std::int32_t op, const std::string &device, bool ok,
                              const std::string &error) {
    completeOp(op, engineString(device), ok, engineString(error));
}

void ZoBleCentral::completeOp(std::int32_t op, const godot::String &device, bool ok,
                              const godot::String &error) {
    _emitter->emit("op_completed", device, op, ok, error);
}

std::optional<std::string> ZoBleCentral::resolve(
    const std::string &id, const std::string &uuid, std::shared_ptr<bt::Peripheral> &peripheral,
    std::shared_ptr<bt::Characteristic> &characteristic) {
    auto found = _peripherals.find(id);
    if (found == _peripherals.end() || _connected.count(id) == 0 ||
        found->second->state() != bt::kPeripheralConnected) {
        return std::string("not connected");
    }
    std::optional<std::string> normalized = normalizeUuid(uuid);
    if (!normalized) {
        return std::string("not found");
    }
    std::shared_ptr<bt::Characteristic> match =
        ZoBleCentral::characteristic(*normalized, found->second);
    if (!match) {
        return std::string("not found");
    }
    peripheral = found->second;
    characteristic = std::move(match);
    return std::nullopt;
}

std::shared_ptr<bt::Characteristic> ZoBleCentral::characteristic(
    const std::string &uuid, const std::shared_ptr<bt::Peripheral> &peripheral) {
    for (const std::shared_ptr<bt::Service> &service : peripheral->services()) {
        for (const std::shared_ptr<bt::Characteristic> &candidate : service->characteristics()) {
            if (uuidText(candidate->uuid()) == uuid) {
                return candidate;
            }
        }
    }
    return nullptr;
}

void ZoBleCentral::read(std::string id, std::string characteristic, std::int32_t op) {
    post([this, id = std::move(id), text = std::move(characteristic), op] {
        std::shared_ptr<bt::Peripheral> peripheral;
        std::shared_ptr<bt::Characteristic> ch;
        if (std::optional<std::string> error = resolve(id, text, peripheral, ch)) {
            completeOp(op, id, false, *error);
            return;
        }
        if (!has(ch, bt::kPropertyRead)) {
            completeOp(op, id, false, "not supported");
            return;
        }
        pushOp(op, opKey(id, kRead, uuidText(ch->uuid())));
        peripheral->readValue(ch);
    });
}

void ZoBleCentral::write(std::string id, std::string characteristic, bt::Bytes bytes,
                         bool withResponse, std::int32_t op) {
    post([this, id = std::move(id), text = std::move(characteristic), bytes = std::move(bytes),
          withResponse, op] {
        std::shared_ptr<bt::Peripheral> peripheral;
        std::shared_ptr<bt::Characteristic> ch;
        if (std::optional<std::string> error = resolve(id, text, peripheral, ch)) {
            completeOp(op, id, false, *error);
            return;
        }
        const std::uint32_t needed =
            withResponse ? bt::kPropertyWrite : bt::kPropertyWriteWithoutResponse;
        if (!has(ch, needed)) {
            completeOp(op, id, false, "not supported");
            return;
        }
        if (!withResponse) {
            // The platform never answers these; it either takes the write now or not at all.
            if (!peripheral->canSendWriteWithoutResponse()) {
                completeOp(op, id, false, "busy");
                return;
            }
            peripheral->writeValue(bytes, ch, bt::WriteType::WithoutResponse);
            completeOp(op, id, true, "");
            return;
        }
        pushOp(op, opKey(id, kWrite, uuidText(ch->uuid())));
        peripheral->writeValue(bytes, ch, bt::WriteType::WithResponse);
    });
}

void ZoBleCentral::subscribe(std::string id, std::string characteristic, bool enable,
                             std::int32_t op) {
    post([this, id = std::move(id), text = std::move(characteristic), enable, op] {
        std::shared_ptr<bt::Peripheral> peripheral;
        std::shared_ptr<bt::Characteristic> ch;
        if (std::optional<std::string> error = resolve(id, text, peripheral, ch)) {
            completeOp(op, id, false, *error);
            return;
        }
        if (!has(ch, bt::kPropertyNotify | bt::kPropertyIndicate)) {
            completeOp(op, id, false, "not supported");
            return;
        }
        pushOp(op, opKey(id, kNotify, uuidText(ch->uuid())));
        peripheral->setNotifyValue(enable, ch);
    });
}

void ZoBleCentral::didUpdateValueForCharacteristic(
    const std::shared_ptr<bt::Peripheral> &peripheral,
    const std::shared_ptr<bt::Characteristic> &characteristic, const bt::Error *error) {
    const CachedText &id = peripheralRecord(*peripheral).id;
    const CachedText &uuid = attributeUuidText(characteristic->uuid());
    // Reads and notifications look alike: any value completes the oldest pending read. With
    // nothing pending at all there is no key to build.
    const std::int32_t op = _ops.empty() ? 0 : popOp(opKey(id.text, kRead, uuid.text));
    if (error != nullptr) {
        if (op != 0) {
            completeOp(op, id.text, false, errorText(error));
        } else {
            diag("value " + id.text + " " + uuid.text + ": " + errorText(error));
        }
        return;
    }
    const bt::Bytes *value = characteristic->value();
    _emitter->emit("value_received", id.engine, uuid.engine,
                   value != nullptr ? engineBytes(*value) : godot::PackedByteArray());
    if (op != 0) {
        completeOp(op, id.engine, true, godot::String());
    }
}

void ZoBleCentral::didWriteValueForCharacteristic(
    const std::shared_ptr<bt::Peripheral> &peripheral,
    const std::shared_ptr<bt::Characteristic> &characteristic, const bt::Error *error) {
    const CachedText &id = peripheralRecord(*peripheral).id;
    const std::int32_t op =
        popOp(opKey(id.text, kWrite, attributeUuidText(characteristic->uuid()).text));
    if (op != 0) {
        completeOp(op, id.text, error == nullptr, errorText(error));
    }
}

void ZoBleCentral::didUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<bt::Peripheral> &peripheral,
    const std::shared_ptr<bt::Characteristic> &characteristic, const bt::Error *error) {
    const CachedText &id = peripheralRecord(*peripheral).id;
    const std::int32_t op =
        popOp(opKey(id.text, kNotify, attributeUuidText(characteristic->uuid()).text));
    if (op != 0) {
        completeOp(op, id.text, error == nullptr, errorText(error));
    }
}

void ZoBleCentral::didReportSubscriptionDiagnostic(
    const std::shared_ptr<bt::Peripheral> &peripheral,
    const std::shared_ptr<bt::Characteristic> &characteristic, const std::string &text) {
    diag("subscribe " + peripheralRecord(*peripheral).id.text + " " +
         attributeUuidText(characteristic->uuid()).text + ": " + text);
}

}  // namespace zo
