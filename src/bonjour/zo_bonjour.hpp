#pragma once

#include <memory>

#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/variant/string.hpp"

namespace zo {

class Emitter;
class ZoBonjourBrowser;

// What scripts see of the DNS-SD browser: two methods that return at once, and signals. A thin
// front: it converts the service type and hands the work to its native browser.
class ZoBonjour : public godot::RefCounted {
    GDCLASS(ZoBonjour, godot::RefCounted)

public:
    ZoBonjour();
    ~ZoBonjour() override;

    void start_browse(const godot::String &service_type);
    void stop_browse();

protected:
    static void _bind_methods();

private:
    std::shared_ptr<Emitter> emitter;
    std::shared_ptr<ZoBonjourBrowser> browser;
};

}  // namespace zo
