#include "zo/bluetooth/sim/room.hpp"

#include <algorithm>
#include <cmath>

namespace zo::bt::sim::room {
namespace {

Uuid u(const char *text) {
    return *Uuid::fromString(text);
}

void putU16(Bytes &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putS16(Bytes &out, int value) {
    putU16(out,
           static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767))));
}

std::uint16_t scaled(double value, double unit) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value / unit), 0L, 65535L));
}

PeripheralSpec base(const Identifier &identifier, const std::string &name,
                    std::vector<Uuid> advertised, std::int32_t rssi) {
    PeripheralSpec spec;
    spec.identifier = identifier;
    spec.name = name;
    spec.advertisement.localName = name;
    spec.advertisement.serviceUuids = std::move(advertised);
    spec.advertisement.isConnectable = true;
    spec.rssi = rssi;
    return spec;
}

ServiceSpec cyclingPower() {
    return {u("1818"),
            {{u("2A63"), kPropertyNotify, cyclingPowerMeasurement(0)},
             {u("2A65"), kPropertyRead, Bytes{0x00, 0x00, 0x00, 0x00}}}};
}

}  // namespace

PeripheralSpec heartRateStrap(const Identifier &identifier, const std::string &name) {
    auto spec = base(identifier, name, {u("180D")}, -58);
    spec.services = {{u("180D"),
                      {{u("2A37"), kPropertyNotify, heartRateMeasurement(60)},
                       {u("2A38"), kPropertyRead, Bytes{0x01}}}}};  // chest
    return spec;
}

PeripheralSpec powerMeter(const Identifier &identifier, const std::string &name) {
    auto spec = base(identifier, name, {u("1818")}, -64);
    spec.services = {cyclingPower()};
    return spec;
}

PeripheralSpec cadenceSensor(const Identifier &identifier, const std::string &name) {
    auto spec = base(identifier, name, {u("1816")}, -70);
    spec.services = {{u("1816"),
                      {{u("2A5B"), kPropertyNotify, crankMeasurement(0, 0)},
                       {u("2A5C"), kPropertyRead, Bytes{0x02, 0x00}}}}};  // crank data
    return spec;
}

PeripheralSpec smartTrainer(const Identifier &identifier, const std::string &name) {
    auto spec = base(identifier, name, {u("1818")}, -49);
    spec.advertisement.overflowServiceUuids = std::vector<Uuid>{u("1826")};
    spec.services = {
        {u("1826"),
         {{u("2ACC"), kPropertyRead, Bytes{0x86, 0x50, 0x00, 0x00, 0x0C, 0xE0, 0x00, 0x00}},
          {u("2AD2"), kPropertyNotify, indoorBikeData(0, 0, 0)},
          {u("2AD9"), kPropertyWrite | kPropertyIndicate, std::nullopt}}},
        cyclingPower(),
    };
    return spec;
}

Bytes heartRateMeasurement(int bpm) {
    bpm = std::clamp(bpm, 0, 65535);
    if (bpm <= 255) {
        return Bytes{0x00, static_cast<std::uint8_t>(bpm)};
    }
    Bytes out{0x01};
    putU16(out, static_cast<std::uint16_t>(bpm));
    return out;
}

Bytes cyclingPowerMeasurement(int watts) {
    Bytes out;
    putU16(out, 0);  // flags: nothing beyond the instantaneous power
    putS16(out, watts);
    return out;
}

Bytes crankMeasurement(std::uint16_t revolutions, std::uint16_t eventTime) {
    Bytes out{0x02};  // crank revolution data present
    putU16(out, revolutions);
    putU16(out, eventTime);
    return out;
}

Bytes indoorBikeData(double speedKmh, double cadenceRpm, int watts) {
    Bytes out;
    putU16(out, 0x0044);  // speed (always, bit 0 clear), cadence (bit 2), power (bit 6)
    putU16(out, scaled(speedKmh, 0.01));
    putU16(out, scaled(cadenceRpm, 0.5));
    putS16(out, watts);
    return out;
}

}  // namespace zo::bt::sim::room
