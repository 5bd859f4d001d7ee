#include "bonjour/zo_bonjour.hpp"

#include "bonjour/zo_bonjour_browser.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"
#include "godot_cpp/core/object.hpp"

namespace zo {

using godot::MethodInfo;
using godot::PropertyInfo;
using godot::Variant;

void ZoBonjour::_bind_methods() {
    // Methods.
    godot::ClassDB::bind_method(godot::D_METHOD("start_browse", "service_type"),
                                &ZoBonjour::start_browse);
    godot::ClassDB::bind_method(godot::D_METHOD("stop_browse"), &ZoBonjour::stop_browse);

    // Signals.
    ADD_SIGNAL(MethodInfo("service_found", PropertyInfo(Variant::STRING, "name"),
                          PropertyInfo(Variant::STRING, "host"), PropertyInfo(Variant::INT, "port"),
                          PropertyInfo(Variant::DICTIONARY, "txt")));
    ADD_SIGNAL(MethodInfo("service_lost", PropertyInfo(Variant::STRING, "name")));
    ADD_SIGNAL(MethodInfo("diagnostic", PropertyInfo(Variant::STRING, "text")));
}

ZoBonjour::ZoBonjour() {
    emitter = std::make_shared<Emitter>(get_instance_id());
    browser = ZoBonjourBrowser::initWithEmitter(emitter);
}

ZoBonjour::~ZoBonjour() {
    // Detach first, so that nothing the browser reports while shutting down reaches a script.
    emitter->detach();
    browser->shutdown();
    browser.reset();
    emitter.reset();
}

void ZoBonjour::start_browse(const godot::String &service_type) {
    browser->start(platformString(service_type));
}

void ZoBonjour::stop_browse() {
    browser->stop();
}

}  // namespace zo
