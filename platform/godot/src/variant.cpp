#include "godot_cpp/variant/variant.hpp"

#include <string>
#include <utility>
#include <vector>

#include "godot_cpp/classes/object.hpp"
#include "godot_cpp/core/object.hpp"

namespace godot {

// Array and Dictionary share their contents between copies, as the engine's do.
struct Array::Data {
    std::vector<Variant> items;
};

struct Dictionary::Data {
    std::vector<std::pair<Variant, Variant>> entries;  // insertion order

    std::pair<Variant, Variant> *find(const Variant &p_key) {
        for (auto &entry : entries) {
            if (entry.first == p_key) {
                return &entry;
            }
        }
        return nullptr;
    }
};

Array::Array() : data_(std::make_shared<Data>()) {}
int64_t Array::size() const {
    return static_cast<int64_t>(data_->items.size());
}
void Array::push_back(const Variant &p_value) {
    data_->items.push_back(p_value);
}
int64_t Array::resize(int64_t p_size) {
    data_->items.resize(p_size > 0 ? static_cast<size_t>(p_size) : 0);
    return 0;
}
Variant &Array::operator[](int64_t p_index) {
    return data_->items.at(static_cast<size_t>(p_index));
}
const Variant &Array::operator[](int64_t p_index) const {
    return data_->items.at(static_cast<size_t>(p_index));
}
bool Array::operator==(const Array &p_other) const {
    return data_ == p_other.data_ || data_->items == p_other.data_->items;
}

Dictionary::Dictionary() : data_(std::make_shared<Data>()) {}
int64_t Dictionary::size() const {
    return static_cast<int64_t>(data_->entries.size());
}
Array Dictionary::keys() const {
    Array result;
    for (const auto &entry : data_->entries) {
        result.push_back(entry.first);
    }
    return result;
}
Variant &Dictionary::operator[](const Variant &p_key) {
    if (auto *entry = data_->find(p_key)) {
        return entry->second;
    }
    data_->entries.emplace_back(p_key, Variant());
    return data_->entries.back().second;
}
const Variant &Dictionary::operator[](const Variant &p_key) const {
    static const Variant nil;
    auto *entry = data_->find(p_key);
    return entry != nullptr ? entry->second : nil;
}
bool Dictionary::operator==(const Dictionary &p_other) const {
    return data_ == p_other.data_ || data_->entries == p_other.data_->entries;
}

Variant::Variant(const Object *p_object) {
    if (p_object == nullptr) {
        return;
    }
    value_ = ObjectRef{const_cast<Object *>(p_object), p_object->get_instance_id()};
}

Variant::Type Variant::get_type() const {
    static constexpr Type kTypes[] = {
        NIL,   BOOL,        INT,    FLOAT,      STRING, VECTOR2,           VECTOR2I,
        RECT2, STRING_NAME, OBJECT, DICTIONARY, ARRAY,  PACKED_BYTE_ARRAY, PACKED_STRING_ARRAY};
    return kTypes[value_.index()];
}

const char *Variant::get_type_name(Type p_type) {
    switch (p_type) {
        case NIL:
            return "Nil";
        case BOOL:
            return "bool";
        case INT:
            return "int";
        case FLOAT:
            return "float";
        case STRING:
            return "String";
        case VECTOR2:
            return "Vector2";
        case VECTOR2I:
            return "Vector2i";
        case RECT2:
            return "Rect2";
        case STRING_NAME:
            return "StringName";
        case OBJECT:
            return "Object";
        case DICTIONARY:
            return "Dictionary";
        case ARRAY:
            return "Array";
        case PACKED_BYTE_ARRAY:
            return "PackedByteArray";
        case PACKED_STRING_ARRAY:
            return "PackedStringArray";
        default:
            return "Variant";
    }
}

bool Variant::can_convert(Type p_from, Type p_to) {
    if (p_from == p_to || p_to == NIL) {
        return true;
    }
    switch (p_to) {
        case BOOL:
            return p_from == INT || p_from == FLOAT;
        case INT:
            return p_from == BOOL || p_from == FLOAT;
        case FLOAT:
            return p_from == BOOL || p_from == INT;
        case STRING:
            return p_from == STRING_NAME;
        case STRING_NAME:
            return p_from == STRING;
        case OBJECT:
            return p_from == NIL;
        case PACKED_BYTE_ARRAY:
        case PACKED_STRING_ARRAY:
            return p_from == ARRAY;
        case ARRAY:
            return p_from == PACKED_BYTE_ARRAY || p_from == PACKED_STRING_ARRAY;
        default:
            return false;
    }
}

Variant::operator bool() const {
    if (auto *b = std::get_if<bool>(&value_))
        return *b;
    if (auto *i = std::get_if<int64_t>(&value_))
        return *i != 0;
    if (auto *d = std::get_if<double>(&value_))
        return *d != 0.0;
    if (auto *s = std::get_if<String>(&value_))
        return !s->is_empty();
    if (auto *o = std::get_if<ObjectRef>(&value_))
        return o->object != nullptr;
    return value_.index() != 0;
}

Variant::operator int64_t() const {
    if (auto *i = std::get_if<int64_t>(&value_))
        return *i;
    if (auto *b = std::get_if<bool>(&value_))
        return *b ? 1 : 0;
    if (auto *d = std::get_if<double>(&value_))
        return static_cast<int64_t>(*d);
    return 0;
}

Variant::operator double() const {
    if (auto *d = std::get_if<double>(&value_))
        return *d;
    if (auto *i = std::get_if<int64_t>(&value_))
        return static_cast<double>(*i);
    if (auto *b = std::get_if<bool>(&value_))
        return *b ? 1.0 : 0.0;
    return 0.0;
}

Variant::operator String() const {
    if (auto *s = std::get_if<String>(&value_))
        return *s;
    return stringify();
}

Variant::operator StringName() const {
    if (auto *n = std::get_if<StringName>(&value_))
        return *n;
    if (auto *s = std::get_if<String>(&value_))
        return StringName(*s);
    return StringName();
}

Variant::operator Rect2() const {
    auto *v = std::get_if<Rect2>(&value_);
    return v != nullptr ? *v : Rect2();
}
Variant::operator Dictionary() const {
    auto *v = std::get_if<Dictionary>(&value_);
    return v != nullptr ? *v : Dictionary();
}

Variant::operator Array() const {
    if (auto *a = std::get_if<Array>(&value_))
        return *a;
    Array result;
    if (auto *bytes = std::get_if<PackedByteArray>(&value_)) {
        for (int64_t i = 0; i < bytes->size(); ++i)
            result.push_back(static_cast<int64_t>((*bytes)[i]));
    } else if (auto *strings = std::get_if<PackedStringArray>(&value_)) {
        for (int64_t i = 0; i < strings->size(); ++i)
            result.push_back((*strings)[i]);
    }
    return result;
}

Variant::operator PackedByteArray() const {
    if (auto *bytes = std::get_if<PackedByteArray>(&value_))
        return *bytes;
    PackedByteArray result;
    if (auto *a = std::get_if<Array>(&value_)) {
        for (int64_t i = 0; i < a->size(); ++i)
            result.push_back(static_cast<int64_t>((*a)[i]));
    }
    return result;
}

Variant::operator PackedStringArray() const {
    if (auto *strings = std::get_if<PackedStringArray>(&value_))
        return *strings;
    PackedStringArray result;
    if (auto *a = std::get_if<Array>(&value_)) {
        for (int64_t i = 0; i < a->size(); ++i)
            result.push_back(String((*a)[i]));
    }
    return result;
}

Variant::operator Object *() const {
    auto *o = std::get_if<ObjectRef>(&value_);
    if (o == nullptr)
        return nullptr;
    // A freed object reads as null, as the engine's checked references do.
    return ObjectDB::get_instance(o->id) == o->object ? o->object : nullptr;
}

namespace {

std::string numberText(double value) {
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

}  // namespace

String Variant::stringify() const {
    switch (get_type()) {
        case NIL:
            return String("<null>");
        case BOOL:
            return String(std::get<bool>(value_) ? "true" : "false");
        case INT:
            return String::num_int64(std::get<int64_t>(value_));
        case FLOAT:
            return String(numberText(std::get<double>(value_)).c_str());
        case STRING:
            return std::get<String>(value_);
        case STRING_NAME:
            return String(std::get<StringName>(value_));
        case VECTOR2: {
            const auto &v = std::get<Vector2>(value_);
            return String(("(" + numberText(v.x) + ", " + numberText(v.y) + ")").c_str());
        }
        case VECTOR2I: {
            const auto &v = std::get<Vector2i>(value_);
            return String(("(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")").c_str());
        }
        case RECT2: {
            const auto &r = std::get<Rect2>(value_);
            return String(("[P: (" + numberText(r.position.x) + ", " + numberText(r.position.y) +
                           "), S: (" + numberText(r.size.x) + ", " + numberText(r.size.y) + ")]")
                              .c_str());
        }
        case OBJECT: {
            Object *o = *this;
            return o != nullptr ? String("<") + o->get_class() + String(">")
                                : String("<Freed Object>");
        }
        case ARRAY:
        case PACKED_BYTE_ARRAY:
        case PACKED_STRING_ARRAY: {
            Array a = *this;
            String text("[");
            for (int64_t i = 0; i < a.size(); ++i) {
                if (i > 0)
                    text += String(", ");
                const Variant &item = a[i];
                text += item.get_type() == STRING ? String("\"") + String(item) + String("\"")
                                                  : item.stringify();
            }
            return text + String("]");
        }
        case DICTIONARY: {
            Dictionary d = std::get<Dictionary>(value_);
            Array k = d.keys();
            String text("{ ");
            for (int64_t i = 0; i < k.size(); ++i) {
                if (i > 0)
                    text += String(", ");
                const Variant &key = k[i];
                const Variant &value = d[key];
                text += key.get_type() == STRING ? String("\"") + String(key) + String("\"")
                                                 : key.stringify();
                text += String(": ");
                text += value.get_type() == STRING ? String("\"") + String(value) + String("\"")
                                                   : value.stringify();
            }
            return text + String(" }");
        }
        default:
            return String("<variant>");
    }
}

bool Variant::operator==(const Variant &p_other) const {
    return value_ == p_other.value_;
}

}  // namespace godot
