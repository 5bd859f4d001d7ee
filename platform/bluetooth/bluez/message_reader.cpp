// Reads BlueZ's messages into values, one field at a time: a field that is malformed or too big
// is left out, and the fields after it are still read. PropertiesChanged, every advertisement
// and every notification, is read into what the caller holds, so that a change of the same
// shape as the last one reuses its storage.
#include "zo/bluetooth/bluez/message_reader.hpp"

#include <cstdint>
#include <string_view>

#include "zo/bluetooth/bluez/properties.hpp"

namespace zo::bt::bluez {
namespace {

// libdbus's iterators, as a value to copy and step.
class IterCursor {
public:
    IterCursor(const DBusLibrary &dbus, const DBusMessageIter &iter, DecodeBudget *budget = nullptr)
        : dbus_(&dbus), iter_(iter), budget_(budget) {}
    int type() { return dbus_->message_iter_get_arg_type(&iter_); }
    int element() { return dbus_->message_iter_get_element_type(&iter_); }
    IterCursor recurse() {
        IterCursor sub(*dbus_, iter_, budget_);
        dbus_->message_iter_recurse(&iter_, &sub.iter_);
        return sub;
    }
    void next() { dbus_->message_iter_next(&iter_); }
    std::string_view text() {
        const char *text = nullptr;
        dbus_->message_iter_get_basic(&iter_, &text);
        return text != nullptr ? std::string_view(text) : std::string_view();
    }
    DBusBasicValue basic() {
        DBusBasicValue basic{};
        dbus_->message_iter_get_basic(&iter_, &basic);
        return basic;
    }
    void fixedBytes(const unsigned char **data, int *count) {
        dbus_->message_iter_get_fixed_array(&iter_, data, count);
    }
    // Takes `size` bytes of the message's decoded size; false, and nothing taken, once the
    // bound would be passed.
    bool spend(std::size_t size) { return budget_ == nullptr || budget_->spend(size); }

private:
    const DBusLibrary *dbus_;
    DBusMessageIter iter_;
    DecodeBudget *budget_;
};

bool isText(int type) {
    return type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH || type == DBUS_TYPE_SIGNATURE;
}

void readInto(IterCursor &iter, Value &v, int depth);

// The basic value of `type` at `iter`; false for a type this reading does not take.
bool readBasic(IterCursor &iter, int type, Value &v) {
    if (isText(type)) {
        const std::string_view text = iter.text();
        become(v, Value::Kind::Text);
        v.text.assign(text.data(), text.size());
        return true;
    }
    return readFixed(
        type, [&] { return iter.basic(); }, v);
}

// The array at `iter` into `v`; false when it is too long or too big.
bool readArray(IterCursor &iter, int depth, Value &v) {
    const int element = iter.element();
    IterCursor sub = iter.recurse();
    if (element == DBUS_TYPE_BYTE) {
        const unsigned char *data = nullptr;
        int count = 0;
        sub.fixedBytes(&data, &count);
        if (count < 0 || static_cast<std::size_t>(count) > kMaxBytes) {
            return false;
        }
        become(v, Value::Kind::Bytes);
        if (data != nullptr) {
            v.bytes.assign(data, data + count);
        } else {
            v.bytes.clear();
        }
        return true;
    }
    std::size_t n = 0;
    if (element == DBUS_TYPE_DICT_ENTRY) {
        while (sub.type() == DBUS_TYPE_DICT_ENTRY) {
            if (n == kMaxItems) {
                return false;
            }
            IterCursor entry = sub.recurse();
            auto &[key, value] = slotFor(v.entries, n);
            readInto(entry, key, depth + 1);
            entry.next();
            readInto(entry, value, depth + 1);
            if (key.valid() && value.valid()) {
                ++n;
            }
            sub.next();
        }
        v.entries.resize(n);
        become(v, Value::Kind::Dict);
        return true;
    }
    while (sub.type() != DBUS_TYPE_INVALID) {
        if (n == kMaxItems) {
            return false;
        }
        Value &item = slotFor(v.items, n);
        readInto(sub, item, depth + 1);
        if (item.valid()) {
            ++n;
        }
        sub.next();
    }
    v.items.resize(n);
    become(v, Value::Kind::Array);
    return true;
}

// A struct's members in order, unreadable ones kept as Invalid, as an Array.
bool readStruct(IterCursor &iter, int depth, Value &v) {
    IterCursor sub = iter.recurse();
    std::size_t n = 0;
    while (sub.type() != DBUS_TYPE_INVALID) {
        if (n == kMaxItems) {
            return false;
        }
        readInto(sub, slotFor(v.items, n++), depth + 1);
        sub.next();
    }
    v.items.resize(n);
    become(v, Value::Kind::Array);
    return true;
}

void readInto(IterCursor &iter, Value &v, int depth) {
    // Each value is charged its own size before it is read, and what it holds after.
    const int type =
        depth > kMaxDepth || !iter.spend(sizeof(Value)) ? DBUS_TYPE_INVALID : iter.type();
    if (type == DBUS_TYPE_VARIANT) {
        IterCursor inner = iter.recurse();
        readInto(inner, v, depth + 1);
        return;
    }
    bool read = false;
    if (type == DBUS_TYPE_ARRAY) {
        read = readArray(iter, depth, v);
    } else if (type == DBUS_TYPE_STRUCT) {
        read = readStruct(iter, depth, v);
    } else if (type != DBUS_TYPE_INVALID) {
        read = readBasic(iter, type, v);
    }
    if (read && !iter.spend(v.text.size() + v.bytes.size())) {
        read = false;
    }
    if (!read) {
        become(v, Value::Kind::Invalid);
    }
}

// The text at `iter` when it is one, and a step past it.
bool takeText(IterCursor &iter, std::string &into) {
    if (!isText(iter.type())) {
        return false;
    }
    const std::string_view text = iter.text();
    if (!iter.spend(sizeof(std::string) + text.size())) {
        return false;
    }
    into.assign(text.data(), text.size());
    iter.next();
    return true;
}

// The object path at `iter` when it is one (the bus has checked its grammar), and a step past
// it. Paths name method calls later: a text of another type is never taken for one.
bool takePath(IterCursor &iter, std::string &into) {
    if (iter.type() != DBUS_TYPE_OBJECT_PATH) {
        return false;
    }
    return takeText(iter, into);
}

// a{sv} into `out`, skipping entries that are not a text key with a readable value, and, for
// an object's interface (`interface` given), the properties the backend never reads.
bool readPropertyMap(IterCursor &iter, PropertyMap &out, const std::string *interface = nullptr) {
    if (iter.type() != DBUS_TYPE_ARRAY || iter.element() != DBUS_TYPE_DICT_ENTRY) {
        return false;
    }
    IterCursor sub = iter.recurse();
    std::size_t n = 0;
    while (sub.type() == DBUS_TYPE_DICT_ENTRY && n < kMaxItems) {
        IterCursor entry = sub.recurse();
        auto &[name, value] = slotFor(out, n);
        if (takeText(entry, name) && (interface == nullptr || isReadProperty(*interface, name))) {
            readInto(entry, value, 1);
            if (value.valid()) {
                ++n;
            }
        }
        sub.next();
    }
    out.resize(n);
    return true;
}

// a{sa{sv}} into `out`.
bool readInterfaces(IterCursor &iter, std::vector<InterfaceProperties> &out) {
    if (iter.type() != DBUS_TYPE_ARRAY || iter.element() != DBUS_TYPE_DICT_ENTRY) {
        return false;
    }
    IterCursor sub = iter.recurse();
    while (sub.type() == DBUS_TYPE_DICT_ENTRY && out.size() < kMaxItems) {
        IterCursor entry = sub.recurse();
        InterfaceProperties interface;
        if (takeText(entry, interface.name) && isReadInterface(interface.name) &&
            readPropertyMap(entry, interface.properties, &interface.name)) {
            out.push_back(std::move(interface));
        }
        sub.next();
    }
    return true;
}

void readTextArray(IterCursor &iter, std::vector<std::string> &out) {
    std::size_t n = 0;
    if (iter.type() == DBUS_TYPE_ARRAY) {
        IterCursor sub = iter.recurse();
        while (isText(sub.type()) && n < kMaxItems) {
            const std::string_view text = sub.text();
            slotFor(out, n++).assign(text.data(), text.size());
            sub.next();
        }
    }
    out.resize(n);
}

bool readChange(IterCursor &iter, PropertiesChanged &into) {
    if (!takeText(iter, into.interface) || !readPropertyMap(iter, into.changed)) {
        return false;
    }
    iter.next();
    readTextArray(iter, into.invalidated);
    return true;
}

std::optional<IterCursor> argumentsOf(const DBusLibrary &dbus, DBusMessage *message,
                                      DecodeBudget *budget = nullptr) {
    DBusMessageIter start;
    if (!dbus.message_iter_init(message, &start)) {
        return std::nullopt;
    }
    return IterCursor(dbus, start, budget);
}

}  // namespace

Value readValue(const DBusLibrary &dbus, DBusMessageIter *iter, int depth) {
    IterCursor cursor(dbus, *iter);
    Value v;
    readInto(cursor, v, depth);
    return v;
}

std::optional<ObjectProperties> readInterfacesAdded(const DBusLibrary &dbus, DBusMessage *message,
                                                    DecodeBudget *budget) {
    std::optional<IterCursor> iter = argumentsOf(dbus, message, budget);
    ObjectProperties object;
    if (!iter || !takePath(*iter, object.path) || !readInterfaces(*iter, object.interfaces)) {
        return std::nullopt;
    }
    return object;
}

std::optional<std::pair<std::string, std::vector<std::string>>> readInterfacesRemoved(
    const DBusLibrary &dbus, DBusMessage *message) {
    std::optional<IterCursor> iter = argumentsOf(dbus, message);
    std::pair<std::string, std::vector<std::string>> out;
    if (!iter || !takePath(*iter, out.first)) {
        return std::nullopt;
    }
    readTextArray(*iter, out.second);
    return out;
}

bool readPropertiesChanged(const DBusLibrary &dbus, DBusMessage *message, PropertiesChanged &into) {
    std::optional<IterCursor> iter = argumentsOf(dbus, message);
    return iter && readChange(*iter, into);
}

std::optional<PropertiesChanged> readPropertiesChanged(const DBusLibrary &dbus,
                                                       DBusMessage *message) {
    PropertiesChanged out;
    if (!readPropertiesChanged(dbus, message, out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<ObjectProperties>> readManagedObjects(const DBusLibrary &dbus,
                                                                DBusMessage *message,
                                                                DecodeBudget *budget) {
    std::optional<IterCursor> iter = argumentsOf(dbus, message, budget);
    if (!iter || iter->type() != DBUS_TYPE_ARRAY || iter->element() != DBUS_TYPE_DICT_ENTRY) {
        return std::nullopt;
    }
    std::vector<ObjectProperties> objects;
    IterCursor sub = iter->recurse();
    while (sub.type() == DBUS_TYPE_DICT_ENTRY && objects.size() < kMaxObjects) {
        IterCursor entry = sub.recurse();
        ObjectProperties object;
        if (takePath(entry, object.path) && readInterfaces(entry, object.interfaces)) {
            objects.push_back(std::move(object));
        }
        sub.next();
    }
    return objects;
}

std::optional<NameOwnerChanged> readNameOwnerChanged(const DBusLibrary &dbus,
                                                     DBusMessage *message) {
    std::vector<std::string> texts = readTexts(dbus, message);
    if (texts.size() < 3) {
        return std::nullopt;
    }
    return NameOwnerChanged{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

std::vector<std::string> readTexts(const DBusLibrary &dbus, DBusMessage *message) {
    std::vector<std::string> out;
    std::optional<IterCursor> iter = argumentsOf(dbus, message);
    std::string text;
    while (iter && out.size() < 8 && takeText(*iter, text)) {
        out.push_back(text);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> readBytes(const DBusLibrary &dbus, DBusMessage *message) {
    // By the signature first: any other reply (GetManagedObjects' included) is left unread.
    const char *signature = dbus.message_get_signature(message);
    if (signature == nullptr || signature[0] != 'a' || signature[1] != 'y') {
        return std::nullopt;
    }
    DBusMessageIter iter;
    if (!dbus.message_iter_init(message, &iter)) {
        return std::nullopt;
    }
    Value v = readValue(dbus, &iter);
    if (v.kind != Value::Kind::Bytes) {
        return std::nullopt;
    }
    return std::move(v.bytes);
}

}  // namespace zo::bt::bluez
