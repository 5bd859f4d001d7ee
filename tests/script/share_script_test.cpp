#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "godot_cpp/variant/rect2.hpp"
#include "script_fixture.hpp"
#include "zo/appkit/pasteboard.hpp"
#include "zo/appkit/sim/desktop.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo {
namespace {

using appkit::Rect;
using appkit::RectEdge;
using appkit::sim::Desktop;
using godot::String;
using Entries = std::vector<std::pair<std::string, std::string>>;

const char *const kText = appkit::kPasteboardTypeString;

std::vector<std::string> describe(const std::vector<appkit::SharingItem> &items) {
    std::vector<std::string> out;
    for (const auto &item : items) {
        out.push_back(Desktop::describe(item));
    }
    return out;
}

// A game on a 2560 x 1600 pixel window whose content view is 1280 x 800 points.
class ShareScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        dispatch::manual::reset();
        desktop.reset();
        testing::ScriptTest::SetUp();
        engine.set_window_size(2560, 1600);
        freshDesktop();
    }
    // Only the game's window, key, and nothing else on the desktop.
    void freshDesktop() {
        desktop.reset();
        game = desktop.addWindow({0, 0, 1280, 800});
        desktop.setKeyWindow(game);
    }
    void TearDown() override {
        settle();
        testing::ScriptTest::TearDown();
        desktop.reset();
        dispatch::manual::reset();
    }

    void settle() {
        dispatch::manual::runUntilIdle();
        engine.flush();
    }

    host::Object make() {
        host::Object share = engine.instantiate("ZoShare");
        EXPECT_TRUE(share.is_valid());
        return share;
    }

    void share(const host::Object &object, const char *text = "score 42",
               const char *url = "https://example.com/s", godot::Rect2 anchor = {100, 200, 50, 20},
               const std::string &image = "") {
        auto result = engine.call(
            object, "share",
            {String::utf8(text), String::utf8(url), anchor, String::utf8(image.c_str())});
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(result.value.get_type(), godot::Variant::NIL);
    }

    // The "finished" signals delivered so far, as (completed, activity).
    static std::vector<std::pair<bool, std::string>> outcomes(host::SignalLog &log) {
        std::vector<std::pair<bool, std::string>> out;
        for (const auto &signal : log.take()) {
            EXPECT_EQ(signal.name, "finished");
            EXPECT_EQ(signal.args[0].get_type(), godot::Variant::BOOL);
            EXPECT_EQ(signal.args[1].get_type(), godot::Variant::STRING);
            out.emplace_back(bool(signal.args[0]), String(signal.args[1]).utf8().get_data());
        }
        return out;
    }

    appkit::sim::SheetId openSheet() {
        auto sheet = desktop.lastSheet();
        EXPECT_TRUE(sheet && sheet->open && sheet->asked);
        return sheet ? sheet->id : 0;
    }

    Desktop &desktop = Desktop::shared();
    appkit::sim::WindowId game = 0;
};

using Outcomes = std::vector<std::pair<bool, std::string>>;

TEST_F(ShareScript, RegistersZoShareAfterZoBleWithOneMethodAndOneSignal) {
    const auto &classes = engine.classes();
    ASSERT_GE(classes.size(), 2u);
    EXPECT_EQ(String(classes.front()->name), String("ZoBle"));
    const godot::ClassRecord *cls = classes.back().get();
    EXPECT_EQ(String(cls->name), String("ZoShare"));
    EXPECT_EQ(String(cls->parent), String("RefCounted"));
    EXPECT_FALSE(cls->is_virtual);
    EXPECT_FALSE(cls->is_abstract);

    ASSERT_EQ(cls->methods.size(), 1u);
    const auto &method = *cls->methods[0];
    EXPECT_EQ(String(method.name), String("share"));
    std::vector<std::string> names;
    for (const auto &n : method.argument_names) {
        names.push_back(String(n).utf8().get_data());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"text", "url", "anchor", "image_path"}));
    EXPECT_EQ(method.argument_types,
              (std::vector<godot::Variant::Type>{godot::Variant::STRING, godot::Variant::STRING,
                                                 godot::Variant::RECT2, godot::Variant::STRING}));
    EXPECT_TRUE(method.default_arguments.empty());
    EXPECT_FALSE(method.has_return);
    EXPECT_FALSE(method.is_const);

    ASSERT_EQ(cls->signals.size(), 1u);
    const godot::MethodInfo &finished = cls->signals[0];
    EXPECT_EQ(String(finished.name), String("finished"));
    ASSERT_EQ(finished.arguments.size(), 2u);
    EXPECT_EQ(String(finished.arguments[0].name), String("completed"));
    EXPECT_EQ(finished.arguments[0].type, godot::Variant::BOOL);
    EXPECT_EQ(String(finished.arguments[1].name), String("activity"));
    EXPECT_EQ(finished.arguments[1].type, godot::Variant::STRING);
    EXPECT_TRUE(cls->constants.empty());

    EXPECT_EQ(engine.call(make(), "share", {String("a"), String("b")}).error.error,
              godot::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
}

TEST_F(ShareScript, TwoSharesInOneFrameGiveTheSheetThenBusyAndTheFirstReportsLater) {
    host::Object object = make();
    auto log = engine.record(object);
    share(object, "first", "https://example.com/first");
    share(object, "second", "https://example.com/second");
    EXPECT_TRUE(desktop.sheets().empty()) << "the sheet opens later, on the main queue";
    engine.flush();
    EXPECT_TRUE(log->all().empty());

    settle();
    ASSERT_EQ(desktop.sheets().size(), 1u);
    EXPECT_EQ(describe(desktop.lastSheet()->items),
              (std::vector<std::string>{"text:first", "url:https://example.com/first"}));
    EXPECT_EQ(outcomes(*log), (Outcomes{{false, "busy"}}));

    // The refused share left the open sheet's link alone.
    ASSERT_TRUE(desktop.choose(openSheet(), "Copy Link"));
    settle();
    EXPECT_EQ(outcomes(*log), (Outcomes{{true, "copy"}}));
    EXPECT_EQ(desktop.pasteboard(), (Entries{{kText, "https://example.com/first"}}));
}

TEST_F(ShareScript, NoUsableWindowGivesNoWindowAndNoSheet) {
    struct Case {
        const char *what;
        void (*arrange)(Desktop &, appkit::sim::WindowId game);
    } cases[] = {
        {"no window at all", [](Desktop &d, appkit::sim::WindowId g) { d.removeWindow(g); }},
        {"only window has no content view",
         [](Desktop &d, appkit::sim::WindowId g) {
             d.removeWindow(g);
             d.addWindowWithoutContentView();
         }},
        {"key window has no content view, even with a usable main window",
         [](Desktop &d, appkit::sim::WindowId g) {
             d.setMainWindow(g);
             d.setKeyWindow(d.addWindowWithoutContentView());
         }},
        {"main window has no content view, even with a usable first window",
         [](Desktop &d, appkit::sim::WindowId) {
             d.setKeyWindow(std::nullopt);
             d.setMainWindow(d.addWindowWithoutContentView());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        freshDesktop();
        c.arrange(desktop, game);
        host::Object object = make();
        auto log = engine.record(object);
        share(object);
        settle();
        EXPECT_EQ(outcomes(*log), (Outcomes{{false, "no_window"}}));
        EXPECT_TRUE(desktop.sheets().empty());
        // Not busy afterwards: with a window back, the next share opens a sheet.
        desktop.setKeyWindow(desktop.addWindow({0, 0, 100, 100}));
        share(object);
        settle();
        EXPECT_EQ(desktop.openSheetCount(), 1u);
        EXPECT_TRUE(log->all().empty());
    }
}

TEST_F(ShareScript, SheetGoesToTheKeyWindowElseTheMainElseTheFirst) {
    desktop.setKeyWindow(std::nullopt);
    const auto first = desktop.addWindow({0, 0, 10, 10});
    const auto main = desktop.addWindow({0, 0, 20, 20});
    const auto key = desktop.addWindow({0, 0, 30, 30});
    desktop.removeWindow(game);
    struct Case {
        std::optional<appkit::sim::WindowId> key, main;
        appkit::sim::WindowId expected;
    } cases[] = {{key, main, key}, {std::nullopt, main, main}, {std::nullopt, std::nullopt, first}};
    host::Object object = make();
    auto log = engine.record(object);
    for (const auto &c : cases) {
        desktop.setKeyWindow(c.key);
        desktop.setMainWindow(c.main);
        share(object);
        settle();
        auto sheet = desktop.lastSheet();
        ASSERT_TRUE(sheet && sheet->open);
        EXPECT_EQ(sheet->window, c.expected);
        ASSERT_TRUE(desktop.dismiss(sheet->id));
        settle();
        EXPECT_EQ(outcomes(*log), (Outcomes{{false, ""}}));
    }
}

TEST_F(ShareScript, EachOutcomeIsReportedOnceAndFreesTheObjectForTheNextSheet) {
    struct Case {
        const char *answer;  // a service title, or nullptr to dismiss
        std::pair<bool, std::string> outcome;
        bool copies;
    } cases[] = {
        {nullptr, {false, ""}, false},         {"Mail", {true, "Mail"}, false},
        {"AirDrop", {true, "AirDrop"}, false}, {"Copy Link", {true, "copy"}, true},
        {"QR Code", {true, "qr"}, false},
    };
    const Entries before{{"public.png", "pixels"}, {kText, "what the player copied"}};
    host::Object object = make();
    auto log = engine.record(object);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "dismissed");
        desktop.setPasteboard(before);
        const auto changes = desktop.pasteboardChangeCount();
        share(object, "", "https://example.com/a?b=c#d");
        settle();
        const auto sheet = openSheet();
        ASSERT_TRUE(c.answer ? desktop.choose(sheet, c.answer) : desktop.dismiss(sheet));
        settle();
        EXPECT_EQ(outcomes(*log), (Outcomes{c.outcome}));
        if (c.copies) {
            EXPECT_EQ(desktop.pasteboard(), (Entries{{kText, "https://example.com/a?b=c#d"}}));
        } else {
            EXPECT_EQ(desktop.pasteboard(), before);
            EXPECT_EQ(desktop.pasteboardChangeCount(), changes);
        }
        // Nothing more arrives later.
        settle();
        EXPECT_TRUE(log->all().empty());
    }
    EXPECT_EQ(desktop.sheets().size(), std::size(cases));
    ASSERT_EQ(desktop.performed().size(), 2u) << "the system performs what it offered";
    EXPECT_EQ(desktop.performed()[0].title, "Mail");
}

TEST_F(ShareScript, SystemServiceIsReportedAtTheMomentOfTheChoice) {
    host::Object object = make();
    auto log = engine.record(object);
    share(object);
    settle();
    ASSERT_TRUE(desktop.choose(openSheet(), "Messages"));
    // Run the picker's report alone: the outcome is already on its way before the system's
    // service has done its work.
    ASSERT_EQ(dispatch::manual::pending(), 1u);
    dispatch::manual::runUntilIdle();
    engine.flush();
    EXPECT_EQ(outcomes(*log), (Outcomes{{true, "Messages"}}));
    ASSERT_EQ(desktop.performed().size(), 1u);
}

TEST_F(ShareScript, OwnServicesFollowTheSystemsAlsoWithoutAUrl) {
    desktop.setSystemServices({"Mail", "Notes"});
    host::Object object = make();
    auto log = engine.record(object);
    share(object, "", "");
    settle();
    auto sheet = desktop.lastSheet();
    ASSERT_TRUE(sheet && sheet->asked);
    EXPECT_TRUE(sheet->items.empty()) << "an empty share still opens the sheet";
    std::vector<std::string> offered;
    for (const auto &service : sheet->offered) {
        offered.push_back(service.title);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"Mail", "Notes", "Copy Link", "QR Code"}));
    EXPECT_FALSE(sheet->offered[2].system);
    EXPECT_EQ(sheet->offered[2].image, "symbol:link");
    EXPECT_EQ(sheet->offered[2].alternateImage, "");
    EXPECT_EQ(sheet->offered[3].image, "symbol:qrcode");
    EXPECT_EQ(sheet->offered[3].alternateImage, "");

    desktop.setPasteboard({{kText, "old"}});
    ASSERT_TRUE(desktop.choose(sheet->id, "Copy Link"));
    settle();
    EXPECT_EQ(outcomes(*log), (Outcomes{{true, "copy"}}));
    EXPECT_EQ(desktop.pasteboard(), (Entries{{kText, ""}}));
}

class ShareItems : public ShareScript {
protected:
    void SetUp() override {
        ShareScript::SetUp();
        dir = std::filesystem::temp_directory_path() / "zo_share_items";
        std::filesystem::create_directories(dir);
        png = (dir / "shot.png").string();
        std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        notImage = (dir / "notes.png").string();
        std::ofstream(notImage) << "not an image";
    }
    void TearDown() override {
        ShareScript::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string png, notImage;
};

TEST_F(ShareItems, TextLinkAndImageInOrderEachWhenUsable) {
    struct Case {
        const char *text;
        const char *url;
        std::string image;
        std::vector<std::string> items;
    } cases[] = {
        {"score 42",
         "https://example.com/s",
         png,
         {"text:score 42", "url:https://example.com/s", "image:" + png}},
        {"", "not a url", "", {"text:not a url"}},
        {"hi", "hello", notImage, {"text:hi", "url:hello"}},
        {"", "", "/no/such/file.png", {}},
        {"h\xc3\xa9llo \xf0\x9f\x9a\xb4", "", "", {"text:h\xc3\xa9llo \xf0\x9f\x9a\xb4"}},
    };
    host::Object object = make();
    auto log = engine.record(object);
    for (const auto &c : cases) {
        share(object, c.text, c.url, {100, 200, 50, 20}, c.image);
        settle();
        auto sheet = desktop.lastSheet();
        ASSERT_TRUE(sheet && sheet->open);
        EXPECT_EQ(describe(sheet->items), c.items) << c.url;
        ASSERT_TRUE(desktop.dismiss(sheet->id));
        settle();
    }
    EXPECT_EQ(log->count("finished"), std::size(cases));
}

TEST_F(ShareScript, SheetPointsAtTheAnchorScaledIntoTheView) {
    struct Case {
        int windowWidth, windowHeight;
        bool flipped;
        godot::Rect2 anchor;
        Rect rect;
        RectEdge edge;
    } cases[] = {
        {2560, 1600, false, {100, 200, 50, 20}, {50, 690, 25, 10}, RectEdge::MinY},
        {2560, 1600, false, {100, 1500, 50, 40}, {50, 30, 25, 20}, RectEdge::MaxY},
        {2560, 1600, true, {100, 1500, 50, 40}, {50, 750, 25, 20}, RectEdge::MinY},
        {2560, 1600, false, {2540, 0, 40, 1}, {1270, 799, 11, 1}, RectEdge::MinY},
        {0, 0, false, {100, 200, 50, 20}, {640, 400, 1, 1}, RectEdge::MaxY},
    };
    host::Object object = make();
    for (const auto &c : cases) {
        desktop.removeWindow(game);
        game = desktop.addWindow({0, 0, 1280, 800}, c.flipped);
        desktop.setKeyWindow(game);
        engine.set_window_size(c.windowWidth, c.windowHeight);
        share(object, "t", "u", c.anchor);
        settle();
        auto sheet = desktop.lastSheet();
        ASSERT_TRUE(sheet && sheet->open);
        EXPECT_EQ(sheet->rect, c.rect);
        EXPECT_EQ(sheet->edge, c.edge);
        EXPECT_EQ(sheet->window, game);
        desktop.dismiss(sheet->id);
        settle();
    }
}

TEST_F(ShareScript, ObjectsHaveTheirOwnSheets) {
    host::Object a = make();
    host::Object b = make();
    auto logA = engine.record(a);
    auto logB = engine.record(b);
    share(a, "a");
    share(b, "b");
    settle();
    EXPECT_EQ(desktop.openSheetCount(), 2u);
    EXPECT_TRUE(logA->all().empty());
    EXPECT_TRUE(logB->all().empty());
    const auto sheets = desktop.sheets();
    ASSERT_TRUE(desktop.choose(sheets[1].id, "QR Code"));
    ASSERT_TRUE(desktop.dismiss(sheets[0].id));
    settle();
    EXPECT_EQ(outcomes(*logA), (Outcomes{{false, ""}}));
    EXPECT_EQ(outcomes(*logB), (Outcomes{{true, "qr"}}));
}

TEST_F(ShareScript, DestroyingTheObjectWithItsSheetOpenDeliversNothing) {
    struct Case {
        const char *answer;  // nullptr: dismissed
        bool copies;
    } cases[] = {{nullptr, false}, {"Mail", false}, {"QR Code", false}, {"Copy Link", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "dismissed");
        desktop.setPasteboard({{kText, "old"}});
        host::Object object = make();
        auto log = engine.record(object);
        share(object, "t", "https://example.com/x");
        settle();
        const auto sheet = openSheet();
        object.unref();
        EXPECT_TRUE(desktop.lastSheet()->open) << "the sheet stays on screen";
        ASSERT_TRUE(c.answer ? desktop.choose(sheet, c.answer) : desktop.dismiss(sheet));
        settle();
        EXPECT_TRUE(log->all().empty());
        EXPECT_EQ(desktop.pasteboard(),
                  (Entries{{kText, c.copies ? "https://example.com/x" : "old"}}))
            << "Copy Link still copies";
    }
}

// The presenter holds AppKit objects (the picker, the services), so it goes on the main queue,
// never on the thread that frees the object.
TEST_F(ShareScript, TheObjectLetsItsPresenterGoOnTheMainQueue) {
    host::Object object = make();
    share(object);
    settle();
    const auto sheet = openSheet();
    ASSERT_TRUE(desktop.hasDelegate(sheet));
    object.unref();
    EXPECT_TRUE(desktop.hasDelegate(sheet)) << "released on the freeing thread";
    EXPECT_EQ(dispatch::manual::runUntilIdle(), 1u);
    EXPECT_FALSE(desktop.hasDelegate(sheet));
    EXPECT_TRUE(desktop.lastSheet()->open) << "the sheet stays on screen";
}

TEST_F(ShareScript, AShareStillQueuedWhenTheObjectGoesShowsItsSheetAndReportsNothing) {
    host::Object object = make();
    auto log = engine.record(object);
    share(object);
    share(object);  // would be "busy"
    object.unref();
    settle();
    ASSERT_EQ(desktop.sheets().size(), 1u);
    // The presenter went with its last task, so nobody added services to the system's.
    EXPECT_EQ(desktop.lastSheet()->offered.size(), 4u);
    ASSERT_TRUE(desktop.choose(openSheet(), "Mail"));
    settle();
    EXPECT_TRUE(log->all().empty());
    EXPECT_EQ(dispatch::manual::pending(), 0u);
}

}  // namespace
}  // namespace zo
