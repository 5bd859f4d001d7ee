#include <gtest/gtest.h>

#include <string>

#include "zo/room/description.hpp"
#include "zo/room/json.hpp"

namespace zo::room {
namespace {

bt::Uuid uuid(const char *text) {
    return *bt::Uuid::fromString(text);
}

TEST(RoomDescription, DefaultRoomIsTheDemoRoom) {
    const ParsedRoom parsed = parseRoom(defaultRoomText());
    ASSERT_TRUE(parsed.room) << parsed.error;
    const Description &room = *parsed.room;
    ASSERT_EQ(room.peripherals.size(), 8u);
    EXPECT_EQ(room.peripherals[0].name, "Pulse Strap 4D");
    EXPECT_EQ(room.peripherals[1].overflow, std::vector<bt::Uuid>{uuid("1826")});
    const Characteristic &controlPoint = room.peripherals[1].services[0].characteristics[2];
    EXPECT_EQ(controlPoint.uuid, uuid("2AD9"));
    EXPECT_TRUE(controlPoint.controlPoint);
    EXPECT_EQ(controlPoint.properties, unsigned(bt::kPropertyWrite | bt::kPropertyIndicate));
    EXPECT_FALSE(room.peripherals[3].name);
    EXPECT_FALSE(room.peripherals[3].connectable);
    EXPECT_EQ(room.peripherals[7].manufacturerData, (bt::Bytes{0xE0, 0x00, 0x00, 0x13, 0x7F}));
    ASSERT_EQ(room.services.size(), 2u);
    EXPECT_EQ(room.services[1].addresses[1], "fd7a:115c:a1e0::17");
    EXPECT_EQ(room.services[0].leave, 6.0);
    EXPECT_EQ(room.share.choice, "Copy Link");
}

TEST(RoomDescription, EveryPartOfAFileIsRead) {
    const ParsedRoom parsed = parseRoom(R"({
      "peripherals": [{
        "id": "5e1a0c22-7b4d-4f1e-9a63-2c8d1b7e4f05", "name": "Strap \u00e9\ud83d\ude00",
        "rssi": -40, "services": ["180D"], "connectable": true, "advertise_every": 0.001,
        "answer_delay": 0, "link_drops": [3, 7.5],
        "gatt": [{"service": "180F", "characteristics": [
          {"uuid": "2A19", "properties": ["read", "notify"], "value": "64", "every": 0.001,
           "generator": {"kind": "battery", "min": 10, "max": 100, "period": 30}}]}]
      }],
      "adapter": [{"at": 4, "state": "powered_off"}, {"at": 9, "state": "powered_on"}],
      "services": [{"type": "_game._udp", "name": "Den", "host": "den.local",
                    "addresses": ["10.0.0.2"], "port": 9000, "txt": ["v=1"],
                    "appear": 2, "leave": 8, "repeat": {"count": 40, "every": 0.00005}}],
      "share": {"choice": null, "after": 1}
    })");
    ASSERT_TRUE(parsed.room) << parsed.error;
    const Description &room = *parsed.room;
    const Peripheral &p = room.peripherals.at(0);
    EXPECT_EQ(p.id.string(), "5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05");
    EXPECT_EQ(p.name, "Strap \xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(p.rssi, -40);
    EXPECT_EQ(p.advertiseEvery, 0.001);  // the fastest pace
    EXPECT_EQ(p.linkDrops, (std::vector<double>{3, 7.5}));
    const Characteristic &battery = p.services.at(0).characteristics.at(0);
    EXPECT_EQ(battery.value, bt::Bytes{0x64});
    ASSERT_TRUE(battery.generator);
    EXPECT_EQ(battery.generator->kind, Generator::Kind::Battery);
    EXPECT_EQ(battery.every, 0.001);
    ASSERT_EQ(room.adapter.size(), 2u);
    EXPECT_EQ(room.adapter[0].state, bt::kStatePoweredOff);
    EXPECT_EQ(room.services.at(0).host, "den.local.");  // made fully qualified
    EXPECT_EQ(room.services.at(0).appear, 2);
    ASSERT_TRUE(room.services.at(0).repeat);
    EXPECT_EQ(room.services.at(0).repeat->count, 40u);
    EXPECT_EQ(room.services.at(0).repeat->every, 0.00005);
    EXPECT_FALSE(room.share.choice);  // null: the user dismisses the sheet
    // Nothing at all is an empty room, not the default one.
    ASSERT_TRUE(parseRoom("{}").room);
    EXPECT_TRUE(parseRoom("\xEF\xBB\xBF{}").room);  // a byte order mark
    EXPECT_TRUE(parseRoom("{}").room->peripherals.empty());
}

// Each refusal names the line and the key, so the author can find it.
TEST(RoomDescription, MalformedFilesAreRefusedWithTheLineAndKey) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"", "line 1: unexpected end of the file"},
        {"{\n\"peripherals\": [\n{\"id\": 1}\n]}", "line 3: peripherals[0].id: expected a text"},
        {"{\"peripherals\": [,]}", "line 1: unexpected character ','"},
        {"{\n  \"peripherals\": []\n  \"share\": {}\n}", "line 3: expected ',' or '}'"},
        {"{\"a\": 1, \"a\": 2}", "line 1: the key \"a\" appears twice"},
        {"{\"text\": \"no end\n\"}", "line 1: a text runs past the end of its line"},
        {"{\"x\": \"\\q\"}", "unknown escape \\ followed by 'q'"},
        // Bytes that cannot be shown are named, never copied into the message.
        {"\x01{}", "line 1: unexpected character byte 0x01"},
        {"{\"x\": \"a\tb\"}", "a control character (byte 0x09) in a text"},
        {"{\"x\": \"\\\xC3\"}", "unknown escape \\ followed by byte 0xC3"},
        {"{\"x\": \"\\ud83d\"}", "unpaired surrogate"},
        {"{\"x\": 1e999}", "'1e999' is not a number"},
        {"{} {}", "unexpected text after the document"},
        {"[]", "line 1: expected an object"},
        {"{\"peripheral\": []}", "line 1: peripheral: unknown key"},
        {"{\"peripherals\": {}}", "peripherals: expected a list"},
        {"{\"peripherals\": [{}]}", "peripherals[0].id: missing"},
        {"{\"peripherals\": [{\"id\": \"strap\"}]}", "peripherals[0].id: \"strap\" is not an id"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"rssi\": 99}]}",
         "peripherals[0].rssi: expected a number from -127 to 20"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\",\n"
         "\"services\": [\"180D\", \"heart\"]}]}",
         "line 2: peripherals[0].services[1]: \"heart\" is not a UUID"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\","
         " \"manufacturer_data\": \"4C0\"}]}",
         "peripherals[0].manufacturer_data: expected bytes in hexadecimal"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\"},"
         " {\"id\": \"5e1a0c22-7b4d-4f1e-9a63-2c8d1b7e4f05\"}]}",
         "peripherals[1].id: the same id as peripherals[0]"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"180D\", \"characteristics\": [{\"uuid\": \"2A37\", "
         "\"properties\": [\"notifies\"]}]}]}]}",
         "peripherals[0].gatt[0].characteristics[0].properties[0]: \"notifies\" is not one of"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"180D\", \"characteristics\": [{\"uuid\": \"2A37\", "
         "\"properties\": [\"read\"], \"generator\": {\"kind\": \"heart_rate\"}}]}]}]}",
         "characteristics[0].generator: the characteristic neither notifies nor indicates"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"180D\", \"characteristics\": [{\"uuid\": \"2A37\", "
         "\"properties\": [\"notify\"], \"generator\": {\"kind\": \"speed\"}}]}]}]}",
         "generator.kind: \"speed\" is not one of \"heart_rate\""},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"180D\", \"characteristics\": [{\"uuid\": \"2A37\", "
         "\"properties\": [\"notify\"], \"generator\": {\"kind\": \"heart_rate\","
         " \"min\": 150, \"max\": 90}}]}]}]}",
         "generator: a maximum below its minimum"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"1826\", \"characteristics\": [{\"uuid\": \"2AD9\", "
         "\"properties\": [\"write\"], \"control_point\": true}]}]}]}",
         "control_point: a control point answers by indication"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\","
         " \"advertise_every\": 0.0009}]}",
         "peripherals[0].advertise_every: expected a number from 0.001 to 1000000000"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\", \"gatt\": ["
         "{\"service\": \"1818\", \"characteristics\": [{\"uuid\": \"2A63\", "
         "\"properties\": [\"notify\"], \"every\": 0.0005}]}]}]}",
         "characteristics[0].every: expected a number from 0.001 to 1000000000"},
        {"{\"peripherals\": [{\"id\": \"5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05\","
         " \"link_drops\": [-1]}]}",
         "peripherals[0].link_drops[0]: expected a time in seconds"},
        {"{\"adapter\": [{\"at\": 1, \"state\": \"off\"}]}",
         "adapter[0].state: \"off\" is not one of \"powered_on\""},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\"}]}", "services[0].host: missing"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"port\": 80.5}]}",
         "services[0].port: expected a whole number"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"port\": 70000}]}",
         "services[0].port: expected a number from 0 to 65535"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"appear\": 5, \"leave\": 2}]}",
         "services[0].leave: before \"appear\""},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": 3}]}",
         "services[0].repeat: expected an object"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": {\"count\": 5}}]}",
         "services[0].repeat.every: missing"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": {\"count\": 2.5, \"every\": 1}}]}",
         "services[0].repeat.count: expected a whole number"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": {\"count\": 0, \"every\": 1}}]}",
         "services[0].repeat.count: expected a number from 1 to 100000000"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": {\"count\": 2, \"every\": 0}}]}",
         "services[0].repeat.every: expected a number from 0.000001"},
        {"{\"services\": [{\"type\": \"_g._tcp\", \"name\": \"n\", \"host\": \"h\","
         " \"repeat\": {\"count\": 2, \"every\": 1, \"each\": 1}}]}",
         "services[0].repeat.each: unknown key"},
        {"{\"share\": {\"choice\": 3}}", "share.choice: expected a text"},
    };
    for (const Case &c : cases) {
        const ParsedRoom parsed = parseRoom(c.text);
        EXPECT_FALSE(parsed.room) << c.text;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << c.text << "\n  gave: " << parsed.error << "\n  wanted: " << c.error;
    }
}

TEST(RoomDescription, DeepNestingIsRefusedNotFollowed) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const JsonResult result = parseJson(deep);
    EXPECT_FALSE(result.value);
    EXPECT_NE(result.error.message.find("nested deeper than 64"), std::string::npos);
}

}  // namespace
}  // namespace zo::room
