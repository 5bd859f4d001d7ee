#include "gatt_decode.hpp"

#include <cstdio>

namespace zo::demo {
namespace {

// Reads little-endian fields and remembers whether any read ran past the end.
class Reader {
public:
    explicit Reader(const Bytes &bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - at_ : 0; }

    // Fields of one to four bytes.
    std::uint32_t unsignedField(std::size_t width) {
        if (width > 4 || remaining() < width) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(bytes_[at_ + i]) << (8 * i);
        }
        at_ += width;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(unsignedField(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsignedField(2)); }
    std::uint32_t u24() { return unsignedField(3); }
    std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
    void skip(std::size_t width) {
        if (remaining() < width) {
            ok_ = false;
            return;
        }
        at_ += width;
    }

private:
    const Bytes &bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool has(std::uint32_t flags, int bit) {
    return (flags >> bit) & 1U;
}

const char *const kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
const char *const kBodySensorLocation = "00002a38-0000-1000-8000-00805f9b34fb";
const char *const kCyclingPowerMeasurement = "00002a63-0000-1000-8000-00805f9b34fb";
const char *const kIndoorBikeData = "00002ad2-0000-1000-8000-00805f9b34fb";
const char *const kControlPoint = "00002ad9-0000-1000-8000-00805f9b34fb";

std::string format(const char *pattern, double value) {
    char text[48];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string describeIndoorBike(const IndoorBike &bike) {
    std::string out;
    auto add = [&out](const std::string &part) { out += (out.empty() ? "" : " ") + part; };
    if (bike.speedKmh) {
        add(format("%.2f km/h", *bike.speedKmh));
    }
    if (bike.cadenceRpm) {
        add(format("%.1f rpm", *bike.cadenceRpm));
    }
    if (bike.watts) {
        add(std::to_string(*bike.watts) + " W");
    }
    if (bike.heartRate) {
        add(std::to_string(*bike.heartRate) + " bpm");
    }
    if (bike.distanceM) {
        add(std::to_string(*bike.distanceM) + " m");
    }
    return out.empty() ? "no fields" : out;
}

}  // namespace

std::optional<HeartRate> decodeHeartRate(const Bytes &bytes) {
    Reader in(bytes);
    const std::uint8_t flags = in.u8();
    HeartRate out;
    out.bpm = has(flags, 0) ? in.u16() : in.u8();
    if (has(flags, 2)) {
        out.contact = has(flags, 1);
    }
    if (has(flags, 3)) {
        out.energyKj = in.u16();
    }
    if (has(flags, 4)) {
        // Intervals fill the rest of the payload, two bytes each.
        while (in.remaining() >= 2) {
            out.rrSeconds.push_back(in.u16() / 1024.0);
        }
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return out;
}

std::optional<CyclingPower> decodeCyclingPower(const Bytes &bytes) {
    Reader in(bytes);
    in.u16();  // flags: they announce only fields after the power
    CyclingPower out;
    out.watts = in.s16();
    if (!in.ok()) {
        return std::nullopt;
    }
    return out;
}

std::optional<IndoorBike> decodeIndoorBike(const Bytes &bytes) {
    Reader in(bytes);
    const std::uint16_t flags = in.u16();
    IndoorBike out;
    if (!has(flags, 0)) {  // "more data" clear: the instantaneous speed is present
        out.speedKmh = in.u16() * 0.01;
    }
    if (has(flags, 1)) {
        in.skip(2);  // average speed
    }
    if (has(flags, 2)) {
        out.cadenceRpm = in.u16() * 0.5;
    }
    if (has(flags, 3)) {
        in.skip(2);  // average cadence
    }
    if (has(flags, 4)) {
        out.distanceM = static_cast<int>(in.u24());
    }
    if (has(flags, 5)) {
        in.skip(2);  // resistance level
    }
    if (has(flags, 6)) {
        out.watts = in.s16();
    }
    if (has(flags, 7)) {
        in.skip(2);  // average power
    }
    if (has(flags, 8)) {
        in.skip(5);  // total energy, energy per hour, energy per minute
    }
    if (has(flags, 9)) {
        out.heartRate = in.u8();
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> decodeBodySensorLocation(const Bytes &bytes) {
    static const char *const kNames[] = {"other", "chest",    "wrist", "finger",
                                         "hand",  "ear lobe", "foot"};
    if (bytes.empty()) {
        return std::nullopt;
    }
    if (bytes[0] < sizeof kNames / sizeof kNames[0]) {
        return std::string(kNames[bytes[0]]);
    }
    return "unknown (" + std::to_string(bytes[0]) + ")";
}

std::optional<ControlPointResponse> decodeControlPointResponse(const Bytes &bytes) {
    if (bytes.size() < 3 || bytes[0] != 0x80) {
        return std::nullopt;
    }
    return ControlPointResponse{bytes[1], bytes[2]};
}

std::string controlPointRequestName(std::uint8_t opCode) {
    switch (opCode) {
        case 0x00:
            return "request control";
        case 0x01:
            return "reset";
        case 0x05:
            return "set target power";
        case 0x07:
            return "start or resume";
        case 0x08:
            return "stop or pause";
        default:
            return "op code " + std::to_string(opCode);
    }
}

std::string controlPointResultName(std::uint8_t result) {
    switch (result) {
        case 0x01:
            return "success";
        case 0x02:
            return "op code not supported";
        case 0x03:
            return "invalid parameter";
        case 0x04:
            return "operation failed";
        case 0x05:
            return "control not permitted";
        default:
            return "result " + std::to_string(result);
    }
}

std::optional<std::string> describeValue(const std::string &charUuid, const Bytes &bytes) {
    if (charUuid == kHeartRateMeasurement) {
        auto hr = decodeHeartRate(bytes);
        if (!hr) {
            return std::nullopt;
        }
        std::string out = std::to_string(hr->bpm) + " bpm";
        if (hr->contact && !*hr->contact) {
            out += " (no skin contact)";
        }
        return out;
    }
    if (charUuid == kCyclingPowerMeasurement) {
        auto power = decodeCyclingPower(bytes);
        return power ? std::optional<std::string>(std::to_string(power->watts) + " W")
                     : std::nullopt;
    }
    if (charUuid == kIndoorBikeData) {
        auto bike = decodeIndoorBike(bytes);
        return bike ? std::optional<std::string>(describeIndoorBike(*bike)) : std::nullopt;
    }
    if (charUuid == kBodySensorLocation) {
        auto location = decodeBodySensorLocation(bytes);
        return location ? std::optional<std::string>("sensor location " + *location) : std::nullopt;
    }
    if (charUuid == kControlPoint) {
        auto response = decodeControlPointResponse(bytes);
        if (!response) {
            return std::nullopt;
        }
        return controlPointRequestName(response->request) + " answered " +
               controlPointResultName(response->result);
    }
    return std::nullopt;
}

}  // namespace zo::demo
