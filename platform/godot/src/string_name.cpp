#include "godot_cpp/variant/string_name.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace godot {
namespace {

// The process-wide name table. Names are looked up by their code points, and by the bytes of
// the C string they were first named with, so a known name costs no allocation.
std::u32string_view view(const String &p_text) {
    return std::u32string_view(p_text.ptr(), static_cast<size_t>(p_text.length()));
}

struct NameTable {
    std::mutex mutex;
    std::deque<internal::InternedName> names;  // a deque keeps each name where it was put
    std::deque<std::string> latin1_keys;
    std::unordered_map<std::u32string_view, const internal::InternedName *> by_text;
    std::unordered_map<std::string_view, const internal::InternedName *> by_latin1;

    const internal::InternedName *intern(const String &p_text) {
        const auto found = by_text.find(view(p_text));
        if (found != by_text.end()) {
            return found->second;
        }
        names.push_back({p_text, p_text.hash()});
        const internal::InternedName &name = names.back();
        by_text.emplace(view(name.text), &name);
        return &name;
    }
};

NameTable &name_table() {
    // Never destroyed: names may still be made and compared while statics are torn down.
    static NameTable *table = new NameTable();
    return *table;
}

}  // namespace

StringName::StringName(const char *p_name) {
    if (p_name == nullptr || *p_name == '\0') {
        return;
    }
    const std::string_view key(p_name);
    NameTable &table = name_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.by_latin1.find(key);
    if (found != table.by_latin1.end()) {
        name_ = found->second;
        return;
    }
    name_ = table.intern(String(p_name));
    table.by_latin1.emplace(table.latin1_keys.emplace_back(key), name_);
}

StringName::StringName(const String &p_name) {
    if (p_name.is_empty()) {
        return;
    }
    NameTable &table = name_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    name_ = table.intern(p_name);
}

}  // namespace godot
