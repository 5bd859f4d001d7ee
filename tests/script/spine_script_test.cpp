#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "script_fixture.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo {
namespace {

using godot::String;
using godot::Variant;
using host::Args;

class SpineScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        dispatch::manual::reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        dispatch::manual::runUntilIdle();
        testing::ScriptTest::TearDown();
        dispatch::manual::reset();
    }
    void settle() {
        dispatch::manual::runUntilIdle();
        engine.flush();
    }
};

std::vector<std::string> names(const std::vector<godot::StringName> &list) {
    std::vector<std::string> out;
    for (const auto &n : list)
        out.push_back(String(n).utf8().get_data());
    return out;
}

TEST_F(SpineScript, RegistersZoBleWithItsMethodsSignalsAndConstantsInOrder) {
    const godot::ClassRecord *ble = engine.find_class("ZoBle");
    ASSERT_NE(ble, nullptr);
    EXPECT_EQ(String(ble->parent), String("RefCounted"));
    EXPECT_FALSE(ble->is_virtual);
    EXPECT_FALSE(ble->is_abstract);

    struct Method {
        std::string name;
        std::vector<std::string> args;
        std::vector<Variant::Type> types;
        Variant::Type result;  // NIL: returns nothing
        bool is_const;
    };
    const std::vector<Method> expected = {
        {"request_permission", {}, {}, Variant::NIL, false},
        {"get_state", {}, {}, Variant::INT, true},
        {"get_state_name", {}, {}, Variant::STRING, true},
        {"get_authorization", {}, {}, Variant::STRING, true},
        {"start_scan", {"service_uuids"}, {Variant::PACKED_STRING_ARRAY}, Variant::NIL, false},
        {"stop_scan", {}, {}, Variant::NIL, false},
        {"connect_device", {"id"}, {Variant::STRING}, Variant::NIL, false},
        {"disconnect_device", {"id"}, {Variant::STRING}, Variant::NIL, false},
        {"discover", {"id"}, {Variant::STRING}, Variant::NIL, false},
        {"read", {"id", "char_uuid"}, {Variant::STRING, Variant::STRING}, Variant::INT, false},
        {"write",
         {"id", "char_uuid", "bytes", "with_response"},
         {Variant::STRING, Variant::STRING, Variant::PACKED_BYTE_ARRAY, Variant::BOOL},
         Variant::INT,
         false},
        {"subscribe",
         {"id", "char_uuid", "enable"},
         {Variant::STRING, Variant::STRING, Variant::BOOL},
         Variant::INT,
         false},
    };
    ASSERT_EQ(ble->methods.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &m = *ble->methods[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(String(m.name), String(expected[i].name.c_str()));
        EXPECT_EQ(names(m.argument_names), expected[i].args);
        EXPECT_EQ(m.argument_types, expected[i].types);
        EXPECT_TRUE(m.default_arguments.empty());
        EXPECT_EQ(m.has_return, expected[i].result != Variant::NIL);
        if (m.has_return) {
            EXPECT_EQ(m.return_type, expected[i].result);
        }
        EXPECT_EQ(m.is_const, expected[i].is_const);
    }

    struct SignalShape {
        std::string name;
        std::vector<std::pair<std::string, Variant::Type>> args;
    };
    const std::vector<SignalShape> signals = {
        {"adapter_state_changed", {{"state", Variant::INT}}},
        {"device_found",
         {{"id", Variant::STRING},
          {"name", Variant::STRING},
          {"rssi", Variant::INT},
          {"adv", Variant::DICTIONARY}}},
        {"connection_changed",
         {{"id", Variant::STRING}, {"connected", Variant::BOOL}, {"reason", Variant::STRING}}},
        {"services_discovered", {{"id", Variant::STRING}, {"services", Variant::ARRAY}}},
        {"value_received",
         {{"id", Variant::STRING},
          {"char_uuid", Variant::STRING},
          {"bytes", Variant::PACKED_BYTE_ARRAY}}},
        {"op_completed",
         {{"id", Variant::STRING},
          {"op_id", Variant::INT},
          {"ok", Variant::BOOL},
          {"error", Variant::STRING}}},
        {"diagnostic", {{"text", Variant::STRING}}},
    };
    ASSERT_EQ(ble->signals.size(), signals.size());
    for (size_t i = 0; i < signals.size(); ++i) {
        const godot::MethodInfo &s = ble->signals[i];
        SCOPED_TRACE(signals[i].name);
        EXPECT_EQ(String(s.name), String(signals[i].name.c_str()));
        ASSERT_EQ(s.arguments.size(), signals[i].args.size());
        for (size_t a = 0; a < s.arguments.size(); ++a) {
            EXPECT_EQ(String(s.arguments[a].name), String(signals[i].args[a].first.c_str()));
            EXPECT_EQ(s.arguments[a].type, signals[i].args[a].second);
            EXPECT_EQ(s.arguments[a].hint, godot::PROPERTY_HINT_NONE);
            EXPECT_EQ(s.arguments[a].usage, godot::PROPERTY_USAGE_DEFAULT);
        }
    }

    const std::vector<std::pair<std::string, int64_t>> constants = {
        {"STATE_UNKNOWN", -1}, {"STATE_OFF", 0}, {"STATE_UNAUTHORIZED", 1}, {"STATE_READY", 2}};
    ASSERT_EQ(ble->constants.size(), constants.size());
    for (size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(String(ble->constants[i].name), String(constants[i].first.c_str()));
        EXPECT_EQ(ble->constants[i].value, constants[i].second);
        EXPECT_TRUE(String(ble->constants[i].enum_name).is_empty());
        EXPECT_FALSE(ble->constants[i].is_bitfield);
    }
}

TEST_F(SpineScript, EntryAsksForTheSceneLevelAndTheEditorAddsNothing) {
    EXPECT_EQ(engine.minimum_level(), GDEXTENSION_INITIALIZATION_SCENE);
    const size_t scene = engine.classes().size();
    engine.unload();
    EXPECT_EQ(engine.classes().size(), 0u) << "classes go when the scene level ends";
    host::LoadOptions editor;
    editor.editor = true;
    ASSERT_TRUE(engine.load(&zo_ble_library_init, editor));
    EXPECT_EQ(engine.classes().size(), scene);
    EXPECT_TRUE(engine.take_errors().empty()) << "a class registered twice";
}

TEST_F(SpineScript, EntryRefusesAnOlderEngineOrOneWithoutTheInterface) {
    engine.unload();
    host::LoadOptions old_engine;
    old_engine.minor = 6;
    EXPECT_FALSE(engine.load(&zo_ble_library_init, old_engine));
    host::LoadOptions no_interface;
    no_interface.interface_available = false;
    EXPECT_FALSE(engine.load(&zo_ble_library_init, no_interface));
    EXPECT_EQ(engine.take_errors().size(), 2u);
    EXPECT_EQ(engine.find_class("ZoBle"), nullptr);
}

TEST_F(SpineScript, NewObjectAnswersItsQueriesAtOnce) {
    host::Object ble = engine.instantiate("ZoBle");
    ASSERT_TRUE(ble.is_valid());
    EXPECT_EQ(int64_t(engine.call(ble, "get_state").value), -1);
    EXPECT_EQ(String(engine.call(ble, "get_state_name").value), String("not_started"));
    String authorization = engine.call(ble, "get_authorization").value;
    EXPECT_FALSE(authorization.is_empty());
    settle();
}

TEST_F(SpineScript, OperationIdsStartAtTwoAndAreSharedByTheThreeKinds) {
    host::Object ble = engine.instantiate("ZoBle");
    auto log = engine.record(ble);
    const String id("00000000-0000-0000-0000-000000000000");
    godot::PackedByteArray huge;
    huge.resize(1 << 20);
    std::vector<int64_t> ids = {
        int64_t(engine.call(ble, "read", {id, String("2a37")}).value),
        int64_t(engine.call(ble, "write", {id, String("2a39"), huge, true}).value),
        int64_t(engine.call(ble, "subscribe", {String(""), String(""), false}).value),
    };
    EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 4}));
    EXPECT_TRUE(log->all().empty()) << "results arrive later, as signals";
    settle();
    auto completed = log->named("op_completed");
    ASSERT_EQ(completed.size(), 3u);
    for (size_t i = 0; i < completed.size(); ++i) {
        EXPECT_EQ(int64_t(completed[i].args[1]), ids[i]);
        EXPECT_FALSE(bool(completed[i].args[2]));
        EXPECT_FALSE(String(completed[i].args[3]).is_empty());
    }
}

TEST_F(SpineScript, MissingOrWrongArgumentsAreRefusedLikeTheEngineDoes) {
    host::Object ble = engine.instantiate("ZoBle");
    EXPECT_EQ(engine.call(ble, "read", {String("id")}).error.error,
              godot::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
    EXPECT_EQ(engine.call(ble, "start_scan").error.error,
              godot::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
    EXPECT_EQ(engine.call(ble, "stop_scan", {1}).error.error,
              godot::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
    EXPECT_EQ(engine.call(ble, "connect_device", {42}).error.error,
              godot::CallError::CALL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(engine.call(ble, "no_such_method").error.error,
              godot::CallError::CALL_ERROR_INVALID_METHOD);
    // A refused call allocates no operation id.
    EXPECT_EQ(int64_t(engine.call(ble, "read", {String("x"), String("y")}).value), 2);
    settle();
}

TEST_F(SpineScript, BadTextsAndEmptyArraysPassThrough) {
    host::Object ble = engine.instantiate("ZoBle");
    auto log = engine.record(ble);
    godot::PackedStringArray filters;
    EXPECT_TRUE(engine.call(ble, "start_scan", {filters}).ok());
    filters.push_back(String(""));
    filters.push_back(String::utf8("\xF0\x9F\x9A\xB4 not a uuid"));
    EXPECT_TRUE(engine.call(ble, "start_scan", {filters}).ok());
    EXPECT_TRUE(engine.call(ble, "connect_device", {String("")}).ok());
    EXPECT_TRUE(engine.call(ble, "disconnect_device", {String("")}).ok());
    EXPECT_TRUE(engine.call(ble, "discover", {String("")}).ok());
    EXPECT_TRUE(
        engine.call(ble, "write", {String(""), String(""), godot::PackedByteArray(), false}).ok());
    settle();
}

TEST_F(SpineScript, DestroyingTheObjectWithWorkQueuedEmitsNothingAfterwards) {
    host::Object ble = engine.instantiate("ZoBle");
    auto log = engine.record(ble);
    for (int i = 0; i < 5; ++i) {
        engine.call(ble, "read", {String("id"), String("2a37")});
    }
    ble.unref();  // the destructor runs the queued work to the end, detached
    EXPECT_EQ(dispatch::manual::pending(), 0u);
    engine.flush();
    EXPECT_TRUE(log->all().empty());
}

}  // namespace
}  // namespace zo
