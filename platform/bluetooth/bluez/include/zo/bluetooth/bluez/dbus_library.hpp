#pragma once

#include <dbus/dbus.h>

#include <string>

namespace zo::bt::bluez {

// The libdbus functions the backend calls, bound at run time from "libdbus-1.so.3" so that the
// shipped library never names libdbus among its dependencies. The types come from the
// development headers; no symbol of libdbus is linked.
struct DBusLibrary {
    decltype(&dbus_error_init) error_init;
    decltype(&dbus_error_free) error_free;
    decltype(&dbus_error_is_set) error_is_set;
    decltype(&dbus_bus_get_private) bus_get_private;
    decltype(&dbus_bus_add_match) bus_add_match;
    decltype(&dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect;
    decltype(&dbus_connection_close) connection_close;
    decltype(&dbus_connection_unref) connection_unref;
    decltype(&dbus_connection_add_filter) connection_add_filter;
    decltype(&dbus_connection_set_watch_functions) connection_set_watch_functions;
    decltype(&dbus_connection_set_timeout_functions) connection_set_timeout_functions;
    decltype(&dbus_connection_dispatch) connection_dispatch;
    decltype(&dbus_connection_get_dispatch_status) connection_get_dispatch_status;
    decltype(&dbus_connection_send_with_reply) connection_send_with_reply;
    decltype(&dbus_connection_get_is_connected) connection_get_is_connected;
    decltype(&dbus_watch_get_unix_fd) watch_get_unix_fd;
    decltype(&dbus_watch_get_flags) watch_get_flags;
    decltype(&dbus_watch_get_enabled) watch_get_enabled;
    decltype(&dbus_watch_handle) watch_handle;
    decltype(&dbus_timeout_get_interval) timeout_get_interval;
    decltype(&dbus_timeout_get_enabled) timeout_get_enabled;
    decltype(&dbus_timeout_handle) timeout_handle;
    decltype(&dbus_pending_call_set_notify) pending_call_set_notify;
    decltype(&dbus_pending_call_steal_reply) pending_call_steal_reply;
    decltype(&dbus_pending_call_unref) pending_call_unref;
    decltype(&dbus_message_new_method_call) message_new_method_call;
    decltype(&dbus_message_unref) message_unref;
    decltype(&dbus_message_get_type) message_get_type;
    decltype(&dbus_message_get_path) message_get_path;
    decltype(&dbus_message_get_interface) message_get_interface;
    decltype(&dbus_message_get_member) message_get_member;
    decltype(&dbus_message_get_sender) message_get_sender;
    decltype(&dbus_message_get_signature) message_get_signature;
    decltype(&dbus_message_get_error_name) message_get_error_name;
    decltype(&dbus_message_iter_init) message_iter_init;
    decltype(&dbus_message_iter_init_append) message_iter_init_append;
    decltype(&dbus_message_iter_get_arg_type) message_iter_get_arg_type;
    decltype(&dbus_message_iter_get_element_type) message_iter_get_element_type;
    decltype(&dbus_message_iter_recurse) message_iter_recurse;
    decltype(&dbus_message_iter_next) message_iter_next;
    decltype(&dbus_message_iter_get_basic) message_iter_get_basic;
    decltype(&dbus_message_iter_get_fixed_array) message_iter_get_fixed_array;
    decltype(&dbus_message_iter_append_basic) message_iter_append_basic;
    decltype(&dbus_message_iter_append_fixed_array) message_iter_append_fixed_array;
    decltype(&dbus_message_iter_open_container) message_iter_open_container;
    decltype(&dbus_message_iter_close_container) message_iter_close_container;
};

// The table, bound on first use; null when libdbus is missing or incomplete, with the loader's
// reason in `why` when given.
const DBusLibrary *dbusLibrary(std::string *why = nullptr);

}  // namespace zo::bt::bluez
