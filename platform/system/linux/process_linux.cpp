// The system layer on Linux: /proc for process records, no information dictionary.
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "xml_plist.hpp"
#include "zo/system/process.hpp"

namespace zo::sys {

// A Linux program has no information dictionary.
bool mainBundleHasInfoValue(const std::string & /*key*/) {
    return false;
}

int currentProcessId() {
    return static_cast<int>(getpid());
}

std::optional<int> parentProcessId(int pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string record;
    if (!in || !std::getline(in, record)) {
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read from
    // the last closing parenthesis.
    auto close = record.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(record.substr(close + 1));
    std::string state;
    long parent = -1;
    if (!(rest >> state >> parent) || parent < 0 || parent > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(parent);
}

std::optional<std::string> executablePath(int pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // A full buffer may be a truncated path.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::map<std::string, std::string>> readPropertyList(const std::string &path) {
    return readXmlPropertyListFile(path);
}

}  // namespace zo::sys
