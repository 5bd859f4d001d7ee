#pragma once

#include <functional>
#include <optional>
#include <string>

#include "script_part.hpp"

// The share part of the game script: a "share your ride" button that opens the share sheet for
// a text, a link and an image, then prints how the sheet closed and what the clipboard holds.
namespace zo::demo {

class ShareScript : public ScriptPart {
public:
    // What the engine's clipboard would answer (DisplayServer.clipboard_get in a game).
    using Clipboard = std::function<std::optional<std::string>()>;

    ShareScript(host::Engine &engine, Output &out, Checklist &checks, std::string imagePath,
                Clipboard clipboard);

    void start(double now) override;
    void finish() override;

private:
    void onFinished(const host::Args &args);

    const std::string imagePath_;
    const Clipboard clipboard_;
    host::Object share_;
    Checklist::Item finished_, pasted_;
};

}  // namespace zo::demo
