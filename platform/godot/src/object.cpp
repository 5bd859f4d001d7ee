#include "godot_cpp/classes/object.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine_state.hpp"
#include "godot_cpp/classes/ref.hpp"
#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/core/object.hpp"
#include "internal.hpp"

namespace godot {
namespace {

using internal::DeferredCall;
using internal::Objects;

Objects &registry() {
    return internal::engine_state().objects;
}

internal::DeferredQueue &deferred() {
    return internal::engine_state().deferred;
}

internal::ErrorLog &errors() {
    return internal::engine_state().errors;
}

std::string text(const String &p_string) {
    return p_string.utf8().get_data();
}

}  // namespace

namespace internal {

void report_error(const std::string &p_message) {
    std::lock_guard<std::mutex> lock(errors().mutex);
    errors().messages.push_back(p_message);
}

std::vector<std::string> take_errors() {
    std::lock_guard<std::mutex> lock(errors().mutex);
    return std::exchange(errors().messages, {});
}

void push_deferred_call(uint64_t p_object_id, const StringName &p_method,
                        std::vector<Variant> p_args) {
    std::lock_guard<std::mutex> lock(deferred().mutex);
    deferred().calls.push_back(DeferredCall{p_object_id, p_method, std::move(p_args)});
}

size_t flush_deferred_calls() {
    size_t count = 0;
    for (;;) {
        DeferredCall call;
        {
            std::lock_guard<std::mutex> lock(deferred().mutex);
            if (deferred().calls.empty()) {
                break;
            }
            call = std::move(deferred().calls.front());
            deferred().calls.pop_front();
        }
        // The lock is not held while the call runs: handlers may post, free objects or wait
        // for workers that are posting.
        Object *object = ObjectDB::get_instance(call.object_id);
        if (object == nullptr) {
            continue;
        }
        Ref<RefCounted> keep_alive(dynamic_cast<RefCounted *>(object));
        std::vector<const Variant *> pointers;
        pointers.reserve(call.args.size());
        for (const Variant &arg : call.args) {
            pointers.push_back(&arg);
        }
        CallError error;
        object->callp(call.method, pointers.data(), static_cast<int>(pointers.size()), error);
        if (error.error != CallError::CALL_OK) {
            report_error("deferred call of '" + text(call.method) + "' failed");
        }
        ++count;
    }
    return count;
}

size_t pending_deferred_calls() {
    std::lock_guard<std::mutex> lock(deferred().mutex);
    return deferred().calls.size();
}

std::vector<PendingCall> peek_deferred_calls() {
    std::lock_guard<std::mutex> lock(deferred().mutex);
    std::vector<PendingCall> result;
    for (const DeferredCall &call : deferred().calls) {
        result.push_back(PendingCall{call.object_id, text(call.method), call.args});
    }
    return result;
}

void clear_deferred_calls() {
    std::deque<DeferredCall> dropped;
    std::lock_guard<std::mutex> lock(deferred().mutex);
    dropped.swap(deferred().calls);
}

}  // namespace internal

Object *ObjectDB::get_instance(uint64_t p_object_id) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().by_id.find(p_object_id);
    return it != registry().by_id.end() ? it->second : nullptr;
}

Object::Object() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    instance_id_ = registry().next_id++;
    registry().by_id.emplace(instance_id_, this);
}

Object::~Object() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().by_id.erase(instance_id_);
}

Error Object::connect(const StringName &p_signal, const Callable &p_callable, uint32_t) {
    if (!has_signal(p_signal)) {
        internal::report_error("connect: no signal '" + text(p_signal) + "' in " +
                               text(get_class()));
        return ERR_INVALID_PARAMETER;
    }
    connections_[p_signal].push_back(p_callable);
    return OK;
}

bool Object::has_signal(const StringName &p_signal) const {
    for (const ClassRecord *record = ClassDB::find_class(get_class()); record != nullptr;
         record = ClassDB::find_class(record->parent)) {
        if (record->find_signal(p_signal) != nullptr) {
            return true;
        }
    }
    return false;
}

Variant Object::callp(const StringName &p_method, const Variant **p_args, int p_count,
                      CallError &r_error) {
    r_error = CallError();
    if (p_method == StringName("emit_signal")) {
        if (p_count < 1) {
            r_error.error = CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
            r_error.expected = 1;
            return Variant();
        }
        Variant::Type type = p_args[0]->get_type();
        if (type != Variant::STRING_NAME && type != Variant::STRING) {
            r_error.error = CallError::CALL_ERROR_INVALID_ARGUMENT;
            r_error.expected = Variant::STRING_NAME;
            return Variant();
        }
        emit_signalp(StringName(*p_args[0]), p_args + 1, p_count - 1);
        return Variant();
    }
    for (const ClassRecord *record = ClassDB::find_class(get_class()); record != nullptr;
         record = ClassDB::find_class(record->parent)) {
        if (const MethodBind *bind = record->find_method(p_method)) {
            return bind->call(this, p_args, p_count, r_error);
        }
    }
    r_error.error = CallError::CALL_ERROR_INVALID_METHOD;
    return Variant();
}

Error Object::emit_signalp(const StringName &p_signal, const Variant **p_args, int p_count) {
    const MethodInfo *signal = nullptr;
    for (const ClassRecord *record = ClassDB::find_class(get_class());
         record != nullptr && signal == nullptr; record = ClassDB::find_class(record->parent)) {
        signal = record->find_signal(p_signal);
    }
    if (signal == nullptr) {
        internal::report_error("Can't emit non-existing signal '" + text(p_signal) + "'");
        return ERR_UNAVAILABLE;
    }
    if (static_cast<size_t>(p_count) != signal->arguments.size()) {
        internal::report_error("signal '" + text(p_signal) + "' emitted with " +
                               std::to_string(p_count) + " arguments, declared with " +
                               std::to_string(signal->arguments.size()));
    }
    auto found = connections_.find(p_signal);
    if (found == connections_.end()) {
        return OK;
    }
    // A handler may connect, disconnect or drop references: call a copy of the list.
    std::vector<Callable> targets = found->second;
    for (const Callable &target : targets) {
        target.call_with(p_args, p_count);
    }
    return OK;
}

}  // namespace godot
