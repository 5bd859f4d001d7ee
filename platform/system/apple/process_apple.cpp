// The system layer on macOS: the main bundle's information dictionary, sysctl and
// proc_pidpath for process records, and CoreFoundation's property-list reader (which takes the
// XML and the binary form alike).
#include <CoreFoundation/CoreFoundation.h>
#include <libproc.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "xml_plist.hpp"
#include "zo/system/process.hpp"

namespace zo::sys {
namespace {

// A CoreFoundation object owned under the Create rule, released once.
template <typename Ref>
class Owned {
public:
    explicit Owned(Ref ref = nullptr) : ref_(ref) {}
    Owned(Owned &&other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    Owned &operator=(Owned &&) = delete;
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() {
        if (ref_ != nullptr) {
            CFRelease(ref_);
        }
    }
    Ref get() const { return ref_; }

private:
    Ref ref_;
};

Owned<CFStringRef> makeString(const std::string &text) {
    return Owned<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::optional<std::string> utf8(CFStringRef text) {
    if (const char *direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) {
        return std::string(direct);
    }
    CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
    if (size < 0 || size == kCFNotFound) {
        return std::nullopt;
    }
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()),
                            kCFStringEncodingUTF8)) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

std::string valueText(CFTypeRef value) {
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        return utf8(static_cast<CFStringRef>(value)).value_or("");
    }
    if (type == CFBooleanGetTypeID()) {
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "true" : "false";
    }
    if (type == CFNumberGetTypeID()) {
        auto number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &d);
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", d);
            return text;
        }
        long long i = 0;
        CFNumberGetValue(number, kCFNumberLongLongType, &i);
        return std::to_string(i);
    }
    return "";
}

}  // namespace

bool mainBundleHasInfoValue(const std::string &key) {
    CFBundleRef bundle = CFBundleGetMainBundle();  // not owned
    if (bundle == nullptr) {
        return false;
    }
    auto name = makeString(key);
    if (name.get() == nullptr) {
        return false;
    }
    return CFBundleGetValueForInfoDictionaryKey(bundle, name.get()) != nullptr;
}

int currentProcessId() {
    return static_cast<int>(getpid());
}

std::optional<int> parentProcessId(int pid) {
    if (pid < 0) {
        return std::nullopt;
    }
    struct kinfo_proc info;
    std::memset(&info, 0, sizeof info);
    std::size_t size = sizeof info;
    int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    // A pid without a process gives success with no record.
    if (sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0) {
        return std::nullopt;
    }
    return static_cast<int>(info.kp_eproc.e_ppid);
}

std::optional<std::string> executablePath(int pid) {
    char buffer[4096];  // PROC_PIDPATHINFO_MAXSIZE
    int length = proc_pidpath(pid, buffer, static_cast<std::uint32_t>(sizeof buffer));
    if (length <= 0) {
        return std::nullopt;
    }
    std::size_t bounded = std::min(static_cast<std::size_t>(length), sizeof buffer);
    return std::string(buffer, strnlen(buffer, bounded));
}

std::optional<std::map<std::string, std::string>> readPropertyList(const std::string &path) {
    auto bytes = readPropertyListBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    Owned<CFDataRef> data(CFDataCreateWithBytesNoCopy(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes->data()),
        static_cast<CFIndex>(bytes->size()), kCFAllocatorNull));
    if (data.get() == nullptr) {
        return std::nullopt;
    }
    Owned<CFPropertyListRef> list(CFPropertyListCreateWithData(
        kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
    if (list.get() == nullptr || CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) {
        return std::nullopt;
    }
    auto dictionary = static_cast<CFDictionaryRef>(list.get());
    std::map<std::string, std::string> result;
    CFIndex count = CFDictionaryGetCount(dictionary);
    if (count <= 0) {
        return result;
    }
    std::vector<const void *> keys(static_cast<std::size_t>(count));
    std::vector<const void *> values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) {
            continue;
        }
        if (auto key = utf8(static_cast<CFStringRef>(keys[i]))) {
            result[*key] = valueText(values[i]);
        }
    }
    return result;
}

}  // namespace zo::sys
