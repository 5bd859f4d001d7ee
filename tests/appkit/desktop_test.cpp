#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zo/appkit/application.hpp"
#include "zo/appkit/pasteboard.hpp"
#include "zo/appkit/sharing.hpp"
#include "zo/appkit/sim/desktop.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo::appkit {
namespace {

using sim::Desktop;

std::vector<std::string> titles(const std::vector<std::shared_ptr<SharingService>> &services) {
    std::vector<std::string> out;
    for (const auto &s : services) {
        out.push_back(s->title());
    }
    return out;
}

// Records what the picker tells it, in order, and appends `extra` to the proposed services.
class RecordingDelegate final : public SharingServicePickerDelegate {
public:
    std::vector<std::shared_ptr<SharingService>> sharingServicesForItems(
        SharingServicePicker &, const std::vector<SharingItem> &items,
        const std::vector<std::shared_ptr<SharingService>> &proposed) override {
        std::string line = "asked";
        for (const auto &item : items) {
            line += " " + Desktop::describe(item);
        }
        events.push_back(line);
        proposedTitles = titles(proposed);
        auto out = proposed;
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    }
    void didChooseSharingService(SharingServicePicker &,
                                 const std::shared_ptr<SharingService> &service) override {
        events.push_back("chose " + (service ? service->title() : std::string("none")));
    }

    std::vector<std::shared_ptr<SharingService>> extra;
    std::vector<std::string> events;
    std::vector<std::string> proposedTitles;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::manual::reset();
        Desktop::shared().reset();
    }
    void TearDown() override {
        Desktop::shared().reset();
        dispatch::manual::reset();
    }

    // A picker for one text and one link, shown in a fresh window's content view.
    std::shared_ptr<SharingServicePicker> showPicker(
        const std::shared_ptr<SharingServicePickerDelegate> &delegate) {
        window = desktop.addWindow({0, 0, 1280, 800});
        desktop.setKeyWindow(window);
        auto view = Application::sharedApplication().keyWindow()->contentView();
        auto picker =
            SharingServicePicker::initWithItems({std::string("hi"), *Url::URLWithString("x:y")});
        picker->setDelegate(delegate);
        picker->showRelativeToRect({1, 2, 3, 4}, view, RectEdge::MaxY);
        return picker;
    }

    Desktop &desktop = Desktop::shared();
    sim::WindowId window = 0;
};

TEST_F(DesktopTest, ApplicationWindowsKeyMainAndList) {
    auto &app = Application::sharedApplication();
    EXPECT_EQ(app.keyWindow(), nullptr);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.windows().empty());

    const auto plain = desktop.addWindowWithoutContentView();
    const auto game = desktop.addWindow({0, 0, 640, 480}, true);
    ASSERT_EQ(app.windows().size(), 2u);
    EXPECT_EQ(app.windows()[0]->contentView(), nullptr);
    auto view = app.windows()[1]->contentView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bounds(), (Rect{0, 0, 640, 480}));
    EXPECT_TRUE(view->isFlipped());
    EXPECT_EQ(app.keyWindow(), nullptr);  // being listed does not make a window key

    desktop.setKeyWindow(game);
    desktop.setMainWindow(plain);
    EXPECT_EQ(app.keyWindow(), app.windows()[1]);
    EXPECT_EQ(app.mainWindow(), app.windows()[0]);

    desktop.removeWindow(game);
    EXPECT_EQ(app.keyWindow(), nullptr);
    ASSERT_EQ(app.windows().size(), 1u);
}

TEST_F(DesktopTest, SheetRecordsItsShowingAndAsksTheDelegateLaterOnTheMainQueue) {
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->extra.push_back(SharingService::initWithTitle(
        "Mine", Image::imageWithSystemSymbolName("link", std::nullopt), nullptr, [] {}));
    showPicker(delegate);

    auto sheet = desktop.lastSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->open);
    EXPECT_FALSE(sheet->asked);
    EXPECT_TRUE(delegate->events.empty());  // never from inside the request
    EXPECT_EQ(sheet->rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(sheet->edge, RectEdge::MaxY);
    EXPECT_EQ(sheet->window, window);
    ASSERT_EQ(sheet->items.size(), 2u);
    EXPECT_EQ(Desktop::describe(sheet->items[1]), "url:x:y");

    dispatch::manual::runUntilIdle();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"asked text:hi url:x:y"}));
    EXPECT_EQ(delegate->proposedTitles,
              (std::vector<std::string>{"AirDrop", "Mail", "Messages", "Notes"}));
    sheet = desktop.lastSheet();
    EXPECT_TRUE(sheet->asked);
    ASSERT_EQ(sheet->offered.size(), 5u);
    EXPECT_TRUE(sheet->offered[0].system);
    EXPECT_EQ(sheet->offered[4].title, "Mine");
    EXPECT_FALSE(sheet->offered[4].system);
    EXPECT_EQ(sheet->offered[4].image, "symbol:link");
    EXPECT_EQ(sheet->offered[4].alternateImage, "");
}

TEST_F(DesktopTest, AnswersReportThenPerform) {
    struct Case {
        const char *answer;  // a title, or nullptr to dismiss
        std::vector<std::string> events;
        bool systemPerformed;
    } cases[] = {
        {"Mail", {"chose Mail"}, true},
        {"Mine", {"chose Mine", "handler"}, false},
        {nullptr, {"chose none"}, false},
    };
    for (const auto &c : cases) {
        SetUp();
        desktop.setSystemServices({"Mail"});
        auto delegate = std::make_shared<RecordingDelegate>();
        auto *events = &delegate->events;
        delegate->extra.push_back(SharingService::initWithTitle(
            "Mine", nullptr, nullptr, [events] { events->push_back("handler"); }));
        showPicker(delegate);
        dispatch::manual::runUntilIdle();
        delegate->events.clear();

        const auto id = desktop.lastSheet()->id;
        EXPECT_TRUE(c.answer ? desktop.choose(id, c.answer) : desktop.dismiss(id));
        EXPECT_FALSE(desktop.lastSheet()->open);
        EXPECT_EQ(desktop.openSheetCount(), 0u);
        EXPECT_TRUE(delegate->events.empty());
        dispatch::manual::runUntilIdle();
        EXPECT_EQ(delegate->events, c.events) << (c.answer ? c.answer : "dismiss");
        ASSERT_EQ(desktop.performed().size(), c.systemPerformed ? 1u : 0u);
        if (c.systemPerformed) {
            EXPECT_EQ(desktop.performed()[0].title, "Mail");
            EXPECT_EQ(desktop.performed()[0].items.size(), 2u);
        }
        // A closed sheet takes no second answer.
        EXPECT_FALSE(desktop.choose(id, "Mail"));
        EXPECT_FALSE(desktop.dismiss(id));
    }
}

TEST_F(DesktopTest, ChoiceNeedsAnAskedSheetAndAnOfferedTitle) {
    auto delegate = std::make_shared<RecordingDelegate>();
    showPicker(delegate);
    const auto id = desktop.lastSheet()->id;
    EXPECT_FALSE(desktop.choose(id, "Mail"));  // services not asked for yet
    dispatch::manual::runUntilIdle();
    EXPECT_FALSE(desktop.choose(id, "Fax"));
    EXPECT_FALSE(desktop.choose(id + 100, "Mail"));
    EXPECT_TRUE(desktop.lastSheet()->open);
    EXPECT_TRUE(desktop.choose(id, "Mail"));
}

TEST_F(DesktopTest, DelegateIsWeakAndThePickerStaysOnScreenWithoutItsOwner) {
    auto delegate = std::make_shared<RecordingDelegate>();
    int handled = 0;
    delegate->extra.push_back(
        SharingService::initWithTitle("Mine", nullptr, nullptr, [&handled] { ++handled; }));
    showPicker(delegate);  // the picker handle is dropped at once
    dispatch::manual::runUntilIdle();
    ASSERT_EQ(desktop.lastSheet()->offered.size(), 5u);

    delegate.reset();  // the application lets go of its delegate; the offered services remain
    EXPECT_TRUE(desktop.choose(desktop.lastSheet()->id, "Mine"));
    dispatch::manual::runUntilIdle();
    EXPECT_EQ(handled, 1);

    // Without a delegate the sheet offers what the system proposes.
    showPicker(nullptr);
    dispatch::manual::runUntilIdle();
    EXPECT_EQ(desktop.lastSheet()->offered.size(), 4u);
}

TEST_F(DesktopTest, PasteboardClearAndSet) {
    auto board = Pasteboard::generalPasteboard();
    desktop.setPasteboard({{"public.png", "bytes"}, {kPasteboardTypeString, "old"}});
    EXPECT_EQ(desktop.pasteboardChangeCount(), 1);

    EXPECT_EQ(board->clearContents(), 2);
    EXPECT_TRUE(desktop.pasteboard().empty());
    EXPECT_TRUE(board->setString("a", kPasteboardTypeString));
    EXPECT_TRUE(board->setString("b", kPasteboardTypeString));
    EXPECT_FALSE(board->setString("c", ""));
    EXPECT_EQ(desktop.pasteboard(),
              (std::vector<std::pair<std::string, std::string>>{{kPasteboardTypeString, "b"}}));
    EXPECT_EQ(desktop.pasteboardChangeCount(), 2);

    desktop.reset();
    EXPECT_TRUE(desktop.pasteboard().empty());
    EXPECT_EQ(desktop.pasteboardChangeCount(), 0);
}

}  // namespace
}  // namespace zo::appkit
