#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/emitter.hpp"
#include "core/text.hpp"
#include "emitter_probe.hpp"
#include "zo/host/engine.hpp"

namespace zo {
namespace {

using godot::String;

class EmitterTest : public ::testing::Test {
protected:
    testing::ProbeClass probe_class;
    host::Engine engine;
    host::Object probe{memnew(testing::EmitterProbe)};
    std::shared_ptr<host::SignalLog> log = engine.record(probe);
    std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>(probe->get_instance_id());

    void TearDown() override {
        for (const std::string &error : engine.take_errors()) {
            ADD_FAILURE() << error;
        }
    }
};

TEST_F(EmitterTest, DeliversOnlyAtFlushInPostingOrder) {
    emitter->emit("number", std::int32_t{1});
    emitter->emit("text", engineString("two"));
    emitter->emit("number", std::int32_t{3});
    EXPECT_TRUE(log->all().empty()) << "an emission must never arrive at once";
    EXPECT_EQ(engine.flush(), 3u);
    auto signals = log->take();
    ASSERT_EQ(signals.size(), 3u);
    EXPECT_EQ(signals[0].name, "number");
    EXPECT_EQ(signals[1].name, "text");
    EXPECT_EQ(String(signals[1].args[0]), String("two"));
    EXPECT_EQ(int64_t(signals[2].args[0]), 3);
}

TEST_F(EmitterTest, EmissionFromAHandlerArrivesAfterItReturns) {
    bool inside = false;
    engine.observe(probe, "number", [&](const host::Args &args) {
        if (int64_t(args[0]) == 1) {
            inside = true;
            emitter->emit("text", engineString("later"));
            EXPECT_EQ(log->count("text"), 0u);
            inside = false;
        }
    });
    emitter->emit("number", std::int32_t{1});
    engine.flush();
    EXPECT_FALSE(inside);
    EXPECT_EQ(log->count("text"), 1u);
}

TEST_F(EmitterTest, NothingAfterDetachOrForAFreedObject) {
    emitter->emit("number", std::int32_t{1});
    emitter->detach();
    emitter->emit("number", std::int32_t{2});
    engine.flush();
    ASSERT_EQ(log->count("number"), 1u);

    auto other = std::make_shared<Emitter>(probe->get_instance_id());
    probe.unref();  // the engine frees the object; the id no longer resolves
    other->emit("number", std::int32_t{3});
    EXPECT_EQ(engine.pending(), 0u);
    EXPECT_EQ(log->count("number"), 1u);
}

TEST_F(EmitterTest, ArgumentConventions) {
    const std::string accented = "Z\xC3\xBCrich \xE2\x9D\xA4";
    emitter->emit("op", engineString(std::optional<std::string>()), std::int32_t{-7}, false,
                  engineString(accented));
    emitter->emit("text", engineString(static_cast<const char *>(nullptr)));
    emitter->emit("bytes", engineString("id"), engineString("u"),
                  engineBytes(std::vector<std::uint8_t>{0, 255, 7}));
    engine.flush();
    auto signals = log->take();
    ASSERT_EQ(signals.size(), 3u);
    const auto &op = signals[0].args;
    EXPECT_EQ(op[0].get_type(), godot::Variant::STRING);
    EXPECT_TRUE(String(op[0]).is_empty());
    EXPECT_EQ(op[1].get_type(), godot::Variant::INT);
    EXPECT_EQ(int64_t(op[1]), -7);
    EXPECT_EQ(op[2].get_type(), godot::Variant::BOOL);
    EXPECT_EQ(platformString(String(op[3])), accented);
    EXPECT_TRUE(String(signals[1].args[0]).is_empty());
    godot::PackedByteArray bytes = signals[2].args[2];
    ASSERT_EQ(bytes.size(), 3);
    EXPECT_EQ(bytes[1], 255);
}

TEST_F(EmitterTest, PostsEmitSignalWithTheNameAsStringName) {
    emitter->emit("number", std::int32_t{1});
    auto calls = engine.pending_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].object_id, probe->get_instance_id());
    EXPECT_EQ(calls[0].method, "emit_signal");
    ASSERT_EQ(calls[0].args.size(), 2u);
    EXPECT_EQ(calls[0].args[0].get_type(), godot::Variant::STRING_NAME);
    EXPECT_EQ(String(calls[0].args[0]), String("number"));
}

}  // namespace
}  // namespace zo
