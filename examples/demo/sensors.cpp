#include "sensors.hpp"

#include <cmath>
#include <string>

#include "zo/bluetooth/sim/room.hpp"

namespace zo::demo {
namespace {

namespace room = bt::sim::room;

bt::Identifier id(const char *text) {
    return *bt::Identifier::parse(text);
}
bt::Uuid uuid(const char *text) {
    return *bt::Uuid::fromString(text);
}
bt::sim::Radio &radio() {
    return bt::sim::Radio::shared();
}

const bt::Identifier kStrap = id("5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05");
const bt::Identifier kTrainer = id("A3C47D10-2E9B-4B6A-8F15-7D0E6C3B9A21");
const bt::Identifier kPowerMeter = id("0F6B2E83-C4D5-4A79-B1E0-93A8F7C6D542");

// Phones and earbuds nearby: no name, only their makers' data, advertising fast.
struct Bystander {
    const char *identifier;
    bt::Bytes manufacturerData;
    std::int32_t rssi;
};
const Bystander kBystanders[] = {
    {"C1D2E3F4-0A1B-4C2D-8E3F-405162738495", {0x4C, 0x00, 0x10, 0x05, 0x0B, 0x1C, 0x8A, 0x2F}, -71},
    {"2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901", {0x4C, 0x00, 0x12, 0x02, 0x00, 0x03}, -83},
    {"7E8F9A0B-1C2D-4E3F-A051-627384950617", {0x06, 0x00, 0x01, 0x09, 0x20, 0x02}, -77},
    {"D4E5F607-1829-4A3B-8C4D-5E6F708192A3", {0x75, 0x00, 0x42, 0x04, 0x01, 0x80}, -88},
    {"90A1B2C3-D4E5-46F7-8091-A2B3C4D5E6F7", {0xE0, 0x00, 0x00, 0x13, 0x7F}, -92},
};

constexpr double kNamedInterval = 0.1;       // a sensor waiting for a central
constexpr double kBystanderInterval = 0.05;  // much faster than the central reports

// Effort that drifts like a steady ride with surges; every value changes from one second to
// the next.
double effort(double now) {
    return std::sin(now / 4.0) + 0.3 * std::sin(now * 1.7);
}

bt::Bytes heartRate(double now) {
    return room::heartRateMeasurement(
        static_cast<int>(std::lround(128 + 9 * effort(now) + 2 * std::sin(now * 3.1))));
}

bt::Bytes indoorBike(double now) {
    const double watts = 205 + 30 * effort(now);
    const double cadence = 86 + 5 * std::sin(now / 3.0 + 1);
    return room::indoorBikeData(29.5 + watts * 0.012, cadence,
                                static_cast<int>(std::lround(watts)));
}

bt::Bytes crankPower(double now) {
    return room::cyclingPowerMeasurement(
        static_cast<int>(std::lround(240 + 35 * effort(now + 0.7) + 8 * std::sin(now * 5.3))));
}

}  // namespace

void Sensors::install() {
    radio().reset();
    const bt::sim::PeripheralSpec specs[] = {
        room::heartRateStrap(kStrap, "Pulse Strap 4D"),
        room::smartTrainer(kTrainer, "Smart Trainer X1"),
        room::powerMeter(kPowerMeter, "Crank Power P5"),
    };
    for (bt::sim::PeripheralSpec spec : specs) {
        spec.answerDelay = 0.02;  // a link and each GATT exchange take a few connection events
        broadcasters_.push_back({spec.identifier, kNamedInterval, 0, true});
        radio().addPeripheral(std::move(spec));
    }
    for (const Bystander &bystander : kBystanders) {
        bt::sim::PeripheralSpec spec;
        spec.identifier = id(bystander.identifier);
        spec.advertisement.manufacturerData = bystander.manufacturerData;
        spec.advertisement.isConnectable = false;
        spec.rssi = bystander.rssi;
        broadcasters_.push_back({spec.identifier, kBystanderInterval, 0, false});
        radio().addPeripheral(std::move(spec));
    }
    measurements_ = {
        {kStrap, uuid("2A37"), 1.0, 0, false, &heartRate},
        {kTrainer, uuid("2AD2"), 1.0, 0, false, &indoorBike},
        {kPowerMeter, uuid("2A63"), 0.5, 0, false, &crankPower},
    };
}

void Sensors::tick(double now) {
    for (Broadcaster &b : broadcasters_) {
        if (now < b.next) {
            continue;
        }
        b.next = now + b.interval;
        const int heard = radio().advertise(b.identifier);
        if (!b.named && heard > 0) {
            unnamedHeard_.fetch_add(1);
        }
    }
    for (Measurement &m : measurements_) {
        // A sensor sends its first value as soon as a central subscribes, then keeps its pace.
        const bool subscribed = radio().isNotifying(m.identifier, m.characteristic);
        if (subscribed && (!m.subscribed || now >= m.next)) {
            radio().notify(m.identifier, m.characteristic, m.value(now));
            m.next = now + m.interval;
        }
        m.subscribed = subscribed;
    }
    answerControlPoint();
}

int Sensors::unnamedDevices() const {
    return static_cast<int>(sizeof kBystanders / sizeof kBystanders[0]);
}

// The trainer indicates the outcome of each request written to its control point; it grants
// control to whoever asks.
void Sensors::answerControlPoint() {
    const bt::Uuid controlPoint = uuid("2AD9");
    std::optional<bt::Bytes> request = radio().value(kTrainer, controlPoint);
    // Its own indicated response (op code 0x80) stays as the value until the next request.
    if (!request || request->empty() || (*request)[0] == 0x80) {
        return;
    }
    radio().setValue(kTrainer, controlPoint, std::nullopt);
    if (radio().isNotifying(kTrainer, controlPoint)) {
        radio().notify(kTrainer, controlPoint, bt::Bytes{0x80, (*request)[0], 0x01});
    }
}

}  // namespace zo::demo
