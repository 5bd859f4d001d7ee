// The share sheet on the production thread-backed main queue; CI runs these under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "godot_cpp/variant/rect2.hpp"
#include "script_fixture.hpp"
#include "zo/appkit/sim/desktop.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo {
namespace {

using appkit::sim::Desktop;
using godot::String;

class ThreadsShareScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        desktop.reset();
        testing::ScriptTest::SetUp();
        engine.set_window_size(2560, 1600);
        desktop.setKeyWindow(desktop.addWindow({0, 0, 1280, 800}));
    }
    void TearDown() override {
        drain();
        testing::ScriptTest::TearDown();
        desktop.reset();
    }

    // Waits until the main queue has run everything posted before, and what that posted.
    static void drain() {
        for (int i = 0; i < 3; ++i) {
            dispatch::mainQueue()->sync([] {});
        }
    }

    void share(const host::Object &object) {
        engine.call(
            object, "share",
            {String("t"), String("https://example.com"), godot::Rect2(1, 2, 3, 4), String("")});
    }

    Desktop &desktop = Desktop::shared();
};

TEST_F(ThreadsShareScript, SheetOpensAndReportsAcrossThreads) {
    host::Object object = engine.instantiate("ZoShare");
    auto log = engine.record(object);
    share(object);
    drain();
    auto sheet = desktop.lastSheet();
    ASSERT_TRUE(sheet && sheet->asked);
    ASSERT_TRUE(desktop.choose(sheet->id, "Copy Link"));
    drain();
    engine.flush();
    ASSERT_EQ(log->count("finished"), 1u);
    EXPECT_EQ(String(log->all()[0].args[1]), String("copy"));
}

TEST_F(ThreadsShareScript, DestroyingTheObjectWhileTheMainQueueReportsBusy) {
    for (int round = 0; round < 20; ++round) {
        host::Object object = engine.instantiate("ZoShare");
        int after = 0;
        bool gone = false;
        engine.observe(object, "finished", [&](const host::Args &) { after += gone ? 1 : 0; });
        for (int i = 0; i < 50; ++i) {
            share(object);  // the first opens a sheet, the rest report "busy" from the main queue
        }
        engine.flush();
        object.unref();  // detaches while the main queue may be emitting
        gone = true;
        drain();
        engine.flush();
        EXPECT_EQ(after, 0);
        auto sheet = desktop.lastSheet();
        ASSERT_TRUE(sheet);
        desktop.dismiss(sheet->id);
    }
}

}  // namespace
}  // namespace zo
