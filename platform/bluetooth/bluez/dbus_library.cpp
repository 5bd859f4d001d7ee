#include "zo/bluetooth/bluez/dbus_library.hpp"

#include "zo/dynload/library.hpp"

namespace zo::bt::bluez {
namespace {

struct Loaded {
    DBusLibrary api{};
    bool ok = false;
    std::string why;
};

const Loaded &loaded() {
    static const Loaded once = [] {
        Loaded out;
        // Kept open for the life of the process, as libdbus expects.
        static zo::dynload::Library lib("libdbus-1.so.3");
        DBusLibrary &a = out.api;
        lib.bind(a.error_init, "dbus_error_init");
        lib.bind(a.error_free, "dbus_error_free");
        lib.bind(a.error_is_set, "dbus_error_is_set");
        lib.bind(a.bus_get_private, "dbus_bus_get_private");
        lib.bind(a.bus_add_match, "dbus_bus_add_match");
        lib.bind(a.connection_set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect");
        lib.bind(a.connection_close, "dbus_connection_close");
        lib.bind(a.connection_unref, "dbus_connection_unref");
        lib.bind(a.connection_add_filter, "dbus_connection_add_filter");
        lib.bind(a.connection_set_watch_functions, "dbus_connection_set_watch_functions");
        lib.bind(a.connection_set_timeout_functions, "dbus_connection_set_timeout_functions");
        lib.bind(a.connection_dispatch, "dbus_connection_dispatch");
        lib.bind(a.connection_get_dispatch_status, "dbus_connection_get_dispatch_status");
        lib.bind(a.connection_send_with_reply, "dbus_connection_send_with_reply");
        lib.bind(a.connection_get_is_connected, "dbus_connection_get_is_connected");
        lib.bind(a.watch_get_unix_fd, "dbus_watch_get_unix_fd");
        lib.bind(a.watch_get_flags, "dbus_watch_get_flags");
        lib.bind(a.watch_get_enabled, "dbus_watch_get_enabled");
        lib.bind(a.watch_handle, "dbus_watch_handle");
        lib.bind(a.timeout_get_interval, "dbus_timeout_get_interval");
        lib.bind(a.timeout_get_enabled, "dbus_timeout_get_enabled");
        lib.bind(a.timeout_handle, "dbus_timeout_handle");
        lib.bind(a.pending_call_set_notify, "dbus_pending_call_set_notify");
        lib.bind(a.pending_call_steal_reply, "dbus_pending_call_steal_reply");
        lib.bind(a.pending_call_unref, "dbus_pending_call_unref");
        lib.bind(a.message_new_method_call, "dbus_message_new_method_call");
        lib.bind(a.message_unref, "dbus_message_unref");
        lib.bind(a.message_get_type, "dbus_message_get_type");
        lib.bind(a.message_get_path, "dbus_message_get_path");
        lib.bind(a.message_get_interface, "dbus_message_get_interface");
        lib.bind(a.message_get_member, "dbus_message_get_member");
        lib.bind(a.message_get_sender, "dbus_message_get_sender");
        lib.bind(a.message_get_signature, "dbus_message_get_signature");
        lib.bind(a.message_get_error_name, "dbus_message_get_error_name");
        lib.bind(a.message_iter_init, "dbus_message_iter_init");
        lib.bind(a.message_iter_init_append, "dbus_message_iter_init_append");
        lib.bind(a.message_iter_get_arg_type, "dbus_message_iter_get_arg_type");
        lib.bind(a.message_iter_get_element_type, "dbus_message_iter_get_element_type");
        lib.bind(a.message_iter_recurse, "dbus_message_iter_recurse");
        lib.bind(a.message_iter_next, "dbus_message_iter_next");
        lib.bind(a.message_iter_get_basic, "dbus_message_iter_get_basic");
        lib.bind(a.message_iter_get_fixed_array, "dbus_message_iter_get_fixed_array");
        lib.bind(a.message_iter_append_basic, "dbus_message_iter_append_basic");
        lib.bind(a.message_iter_append_fixed_array, "dbus_message_iter_append_fixed_array");
        lib.bind(a.message_iter_open_container, "dbus_message_iter_open_container");
        lib.bind(a.message_iter_close_container, "dbus_message_iter_close_container");
        out.ok = lib.ok();
        out.why = lib.error();
        return out;
    }();
    return once;
}

}  // namespace

const DBusLibrary *dbusLibrary(std::string *why) {
    const Loaded &l = loaded();
    if (why != nullptr) {
        *why = l.why;
    }
    return l.ok ? &l.api : nullptr;
}

}  // namespace zo::bt::bluez
