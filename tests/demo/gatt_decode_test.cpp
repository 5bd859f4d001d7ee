#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gatt_decode.hpp"

namespace zo::demo {
namespace {

std::string uuid(const char *short16) {
    return std::string("0000") + short16 + "-0000-1000-8000-00805f9b34fb";
}

TEST(GattDecode, HeartRateFields) {
    // 8-bit value, contact supported but lost, energy 0x0123 kJ, two RR intervals of 1 s and
    // 0.5 s.
    auto hr = decodeHeartRate({0x1C, 72, 0x23, 0x01, 0x00, 0x04, 0x00, 0x02});
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->bpm, 72);
    EXPECT_EQ(hr->contact, std::optional<bool>(false));
    EXPECT_EQ(hr->energyKj, std::optional<int>(0x0123));
    EXPECT_EQ(hr->rrSeconds, (std::vector<double>{1.0, 0.5}));

    // 16-bit value, no contact support: contact unknown.
    hr = decodeHeartRate({0x01, 0x2C, 0x01});
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->bpm, 300);
    EXPECT_FALSE(hr->contact);
}

TEST(GattDecode, IndoorBikeFieldsFollowTheirFlags) {
    // Speed 31.50 km/h, cadence 88.0 rpm, power 212 W: what a trainer usually sends.
    auto bike = decodeIndoorBike({0x44, 0x00, 0x4E, 0x0C, 0xB0, 0x00, 0xD4, 0x00});
    ASSERT_TRUE(bike);
    EXPECT_DOUBLE_EQ(*bike->speedKmh, 31.5);
    EXPECT_DOUBLE_EQ(*bike->cadenceRpm, 88.0);
    EXPECT_EQ(bike->watts, 212);
    EXPECT_FALSE(bike->heartRate);

    // "More data" set (no speed), average speed, average cadence, distance 0x010203 m,
    // resistance and average power before the power, then expended energy and heart rate:
    // the power and the heart rate are found behind every skipped field.
    auto full = decodeIndoorBike({0xFF, 0x03,                    // flags
                                  0x11, 0x11,                    // average speed
                                  0xB0, 0x00,                    // cadence 88
                                  0x22, 0x22,                    // average cadence
                                  0x03, 0x02, 0x01,              // distance
                                  0x05, 0x00,                    // resistance
                                  0x38, 0xFF,                    // power -200 W
                                  0x33, 0x33,                    // average power
                                  0x01, 0x00, 0x02, 0x00, 0x03,  // energy
                                  0x8C});                        // heart rate 140
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->speedKmh);
    EXPECT_DOUBLE_EQ(*full->cadenceRpm, 88.0);
    EXPECT_EQ(full->distanceM, 0x010203);
    EXPECT_EQ(full->watts, -200);
    EXPECT_EQ(full->heartRate, 140);
}

TEST(GattDecode, PayloadsShorterThanTheirFlagsAreRefused) {
    EXPECT_FALSE(decodeHeartRate({}));
    EXPECT_FALSE(decodeHeartRate({0x01, 0x48}));        // 16-bit value cut short
    EXPECT_FALSE(decodeHeartRate({0x08, 0x48, 0x01}));  // energy cut short
    EXPECT_FALSE(decodeIndoorBike({0x44}));             // flags cut short
    EXPECT_FALSE(decodeIndoorBike({0x44, 0x00, 0x4E, 0x0C, 0xB0, 0x00, 0xD4}));  // power cut
    EXPECT_FALSE(decodeCyclingPower({0x00, 0x00, 0x10}));
    EXPECT_FALSE(decodeBodySensorLocation({}));
    EXPECT_FALSE(decodeControlPointResponse({0x80, 0x00}));
    EXPECT_FALSE(decodeControlPointResponse({0x00, 0x00, 0x01}));  // a request, not a response
}

TEST(GattDecode, DescribesEachKnownCharacteristic) {
    struct Case {
        const char *characteristic;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"2a37", {0x00, 72}, "72 bpm"},
        {"2a37", {0x04, 72}, "72 bpm (no skin contact)"},
        {"2a63", {0x00, 0x00, 0xF0, 0x00}, "240 W"},
        {"2ad2", {0x44, 0x00, 0x4E, 0x0C, 0xB0, 0x00, 0xD4, 0x00}, "31.50 km/h 88.0 rpm 212 W"},
        {"2ad2", {0x01, 0x00}, "no fields"},
        {"2a38", {0x01}, "sensor location chest"},
        {"2a38", {0x09}, "sensor location unknown (9)"},
        {"2ad9", {0x80, 0x00, 0x01}, "request control answered success"},
        {"2ad9", {0x80, 0x05, 0x05}, "set target power answered control not permitted"},
        {"2a37", {0x01}, std::nullopt},  // malformed
        {"2a19", {0x5A}, std::nullopt},  // battery level: not one the demo knows
    };
    for (const Case &c : cases) {
        EXPECT_EQ(describeValue(uuid(c.characteristic), c.bytes), c.text) << c.characteristic;
    }
    // The central reports lower-case long forms; any other spelling is not recognised.
    EXPECT_FALSE(describeValue("2A37", {0x00, 72}));
}

}  // namespace
}  // namespace zo::demo
