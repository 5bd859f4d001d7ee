#include "share_script.hpp"

#include "godot_cpp/variant/rect2.hpp"
#include "script_text.hpp"

namespace zo::demo {
namespace {

const char *const kText = "Just rode 24 km up the virtual Alpe in 52 minutes!";
const char *const kLink = "https://example.com/rides/2417?lap=3";

}  // namespace

ShareScript::ShareScript(host::Engine &engine, Output &out, Checklist &checks,
                         std::string imagePath, Clipboard clipboard)
    : ScriptPart(engine, out, checks),
      imagePath_(std::move(imagePath)),
      clipboard_(std::move(clipboard)) {
    finished_ = checks_.expect("share sheet finished with \"Copy Link\"");
    pasted_ = checks_.expect("the link is on the pasteboard");
}

void ShareScript::start(double /*now*/) {
    share_ = make("ZoShare", finished_);
    if (!share_.is_valid()) {
        checks_.fail(pasted_, "no ZoShare");
        return;
    }
    engine_.observe(share_, "finished", [this](const host::Args &a) { onFinished(a); });
    // The share button sits in the top right corner of the game window, in engine pixels.
    const godot::Rect2 button(2300, 40, 200, 80);
    call(share_, "share",
         {godot::String::utf8(kText), godot::String::utf8(kLink), button,
          godot::String::utf8(imagePath_.c_str())},
         finished_);
}

void ShareScript::finish() {
    share_.unref();
}

void ShareScript::onFinished(const host::Args &args) {
    const bool completed = args[0];
    const std::string activity = utf8(args[1]);
    out_.signal(
        "share", "finished",
        std::string(completed ? "completed" : "not completed") + ", activity \"" + activity + "\"");
    if (!completed || activity != "copy") {
        checks_.fail(finished_, "the sheet closed with " +
                                    std::string(completed ? "true" : "false") + ", \"" + activity +
                                    "\"");
        return;
    }
    checks_.count(finished_);
    const std::optional<std::string> pasted = clipboard_();
    out_.detail("pasteboard: " + (pasted ? "\"" + *pasted + "\"" : std::string("no text")));
    if (pasted && *pasted == kLink) {
        checks_.count(pasted_, "\"" + *pasted + "\"");
    } else {
        checks_.fail(pasted_, pasted ? "it holds \"" + *pasted + "\"" : "it holds no text");
    }
}

}  // namespace zo::demo
