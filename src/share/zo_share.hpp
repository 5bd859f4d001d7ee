#pragma once

#include <memory>

#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/variant/rect2.hpp"
#include "godot_cpp/variant/string.hpp"

namespace zo {

class Emitter;
class ZoSharePresenter;

// What scripts see of the system share sheet: "share" returns at once, and "finished" tells
// how the sheet closed. A thin front over its presenter, which works on the main queue.
class ZoShare : public godot::RefCounted {
    GDCLASS(ZoShare, godot::RefCounted)

public:
    ZoShare();
    ~ZoShare() override;

    void share(const godot::String &text, const godot::String &url, const godot::Rect2 &anchor,
               const godot::String &image_path);

protected:
    static void _bind_methods();

private:
    std::shared_ptr<Emitter> emitter;
    std::shared_ptr<ZoSharePresenter> presenter;
};

}  // namespace zo
