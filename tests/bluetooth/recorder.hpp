#pragma once

// A central-side delegate for the radio's tests: it writes every callback as one short line,
// and lets a test act from inside a callback as a real central would.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zo/bluetooth/central_manager.hpp"
#include "zo/bluetooth/gatt.hpp"

namespace zo::bt::testing {

inline Uuid uuid(const char *text) {
    return *Uuid::fromString(text);
}
inline Identifier identifier(const char *text) {
    return *Identifier::parse(text);
}

// The last four digits of a peripheral's identifier.
inline std::string tag(const Peripheral &p) {
    return p.identifier().string().substr(32);
}

inline std::string errorTag(const Error *error) {
    if (error == nullptr) {
        return "ok";
    }
    return (error->kind == ErrorDomain::Att ? "att" : "cb") + std::to_string(error->code);
}

inline std::string hex(const Bytes *bytes) {
    if (bytes == nullptr) {
        return "none";
    }
    std::string out;
    for (auto b : *bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out.empty() ? "empty" : out;
}

class Recorder : public CentralManagerDelegate, public PeripheralDelegate {
public:
    std::vector<std::string> events;
    // Called after each event is written, from inside the callback.
    std::function<void(const std::string &)> react;
    std::shared_ptr<Peripheral> lastPeripheral;
    AdvertisementData lastAdvertisement;

    void centralManagerDidUpdateState(CentralManager &central) override {
        add("state " + std::to_string(central.state()));
    }
    void didDiscoverPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &p,
                               const AdvertisementData &data, std::int32_t rssi) override {
        lastPeripheral = p;
        lastAdvertisement = data;
        add("found " + tag(*p) + " " + data.localName.value_or("-") + " " + std::to_string(rssi));
    }
    void didConnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &p) override {
        lastPeripheral = p;
        add("connected " + tag(*p) + " state " + std::to_string(p->state()));
    }
    void didFailToConnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &p,
                                    const Error *error) override {
        add("failed " + tag(*p) + " " + errorTag(error));
    }
    void didDisconnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &p,
                                 const Error *error) override {
        add("disconnected " + tag(*p) + " " + errorTag(error) + " state " +
            std::to_string(p->state()));
    }
    void centralManagerDidReportDiagnostic(CentralManager &, const std::string &text) override {
        add("diagnostic " + text);
    }
    void didDiscoverServices(const std::shared_ptr<Peripheral> &p, const Error *error) override {
        std::string list;
        for (const auto &s : p->services()) {
            list += " " + s->uuid().string();
        }
        add("services " + errorTag(error) + list);
    }
    void didDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral> &,
                                              const std::shared_ptr<Service> &service,
                                              const Error *error) override {
        std::string list;
        for (const auto &c : service->characteristics()) {
            list += " " + c->uuid().string();
        }
        add("characteristics " + service->uuid().string() + " " + errorTag(error) + list);
    }
    void didModifyServices(const std::shared_ptr<Peripheral> &,
                           const std::vector<std::shared_ptr<Service>> &invalidated) override {
        std::string list;
        for (const auto &s : invalidated) {
            list += " " + s->uuid().string();
        }
        add("modified" + list);
    }
    void didUpdateValueForCharacteristic(const std::shared_ptr<Peripheral> &,
                                         const std::shared_ptr<Characteristic> &c,
                                         const Error *error) override {
        add("value " + c->uuid().string() + " " + errorTag(error) + " " + hex(c->value()));
    }
    void didWriteValueForCharacteristic(const std::shared_ptr<Peripheral> &,
                                        const std::shared_ptr<Characteristic> &c,
                                        const Error *error) override {
        add("wrote " + c->uuid().string() + " " + errorTag(error));
    }
    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral> &,
                                                     const std::shared_ptr<Characteristic> &c,
                                                     const Error *error) override {
        add("notifying " + c->uuid().string() + " " + errorTag(error));
    }
    void didReportSubscriptionDiagnostic(const std::shared_ptr<Peripheral> &,
                                         const std::shared_ptr<Characteristic> &c,
                                         const std::string &text) override {
        add("subscription " + c->uuid().string() + ": " + text);
    }

    std::vector<std::string> take() {
        auto taken = std::move(events);
        events.clear();
        return taken;
    }

private:
    void add(const std::string &event) {
        events.push_back(event);
        if (react) {
            react(event);
        }
    }
};

// The discovered characteristic with this UUID, or null.
inline std::shared_ptr<Characteristic> findCharacteristic(const Peripheral &p, const Uuid &u) {
    for (const auto &s : p.services()) {
        for (const auto &c : s->characteristics()) {
            if (c->uuid() == u) {
                return c;
            }
        }
    }
    return nullptr;
}

}  // namespace zo::bt::testing
