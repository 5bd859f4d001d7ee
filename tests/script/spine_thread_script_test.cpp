// Real threads (the production queues), run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <string>

#include "script_fixture.hpp"

namespace zo {
namespace {

using godot::String;

class ThreadsSpineScript : public testing::ScriptTest {};

TEST_F(ThreadsSpineScript, DroppingTheLastReferenceInsideAHandlerWhileTheWorkerEmits) {
    host::Object ble = engine.instantiate("ZoBle");
    int received = 0;
    int after_drop = 0;
    bool dropped = false;
    engine.observe(ble, "op_completed", [&](const host::Args &) {
        if (dropped) {
            ++after_drop;
            return;
        }
        ++received;
        ble.unref();  // the script lets go of its last reference here
        dropped = true;
    });
    for (int i = 0; i < 2000; ++i) {
        engine.call(ble, "read", {String("AAAAAAAA-0000-0000-0000-000000000000"), String("2a37")});
    }
    // Flush until the first signal has dropped the object; the destructor runs inside the
    // flush, shuts the central down while it may still be emitting, and must not deadlock.
    while (!dropped) {
        engine.flush();
    }
    engine.flush();
    engine.flush();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(after_drop, 0);
    EXPECT_EQ(engine.pending(), 0u);
}

}  // namespace
}  // namespace zo
