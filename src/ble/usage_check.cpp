#include "usage_check.hpp"

#include <cstddef>

#include "zo/system/process.hpp"

namespace zo {
namespace {

constexpr int kMaxAncestorSteps = 64;

// A program started from a terminal runs under the terminal application's bundle, so the
// process to examine is the last ancestor before launchd.
int examinedProcess() {
    int pid = sys::currentProcessId();
    for (int step = 0; step < kMaxAncestorSteps; ++step) {
        std::optional<int> parent = sys::parentProcessId(pid);
        if (!parent || *parent <= 1) {
            break;
        }
        pid = *parent;
    }
    return pid;
}

}  // namespace

std::optional<std::string> bundleLackingUsageDescription() {
    if (sys::mainBundleHasInfoValue(kUsageDescriptionKey)) {
        return std::nullopt;
    }
    std::optional<std::string> path = sys::executablePath(examinedProcess());
    if (!path) {
        return std::nullopt;
    }
    std::size_t at = path->find(".app/Contents/");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string bundle = path->substr(0, at + 4);
    auto info = sys::readPropertyList(bundle + "/Contents/Info.plist");
    if (!info || info->count(kUsageDescriptionKey) != 0) {
        return std::nullopt;
    }
    return bundle;
}

}  // namespace zo
