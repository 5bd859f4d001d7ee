// The fake system layer: records set by tests, readable from any thread.
#include <mutex>

#include "zo/system/fake.hpp"
#include "zo/system/process.hpp"

namespace zo::sys {
namespace {

struct FakeSystem {
    std::mutex mutex;
    int pid = 4242;
    std::map<int, fake::Process> processes;
    std::map<std::string, std::string> info;
    std::map<std::string, std::optional<std::map<std::string, std::string>>> files;
    std::vector<int> reads;
};

FakeSystem &fakeSystem() {
    static FakeSystem instance;
    return instance;
}

}  // namespace

bool mainBundleHasInfoValue(const std::string &key) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.info.count(key) != 0;
}

int currentProcessId() {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pid;
}

std::optional<int> parentProcessId(int pid) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reads.push_back(pid);
    auto it = s.processes.find(pid);
    if (it == s.processes.end() || !it->second.readable) {
        return std::nullopt;
    }
    return it->second.parent;
}

std::optional<std::string> executablePath(int pid) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.processes.find(pid);
    return it != s.processes.end() ? it->second.path : std::nullopt;
}

std::optional<std::map<std::string, std::string>> readPropertyList(const std::string &path) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.files.find(path);
    return it != s.files.end() ? it->second : std::nullopt;
}

namespace fake {

void reset() {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pid = 4242;
    s.processes.clear();
    s.info.clear();
    s.files.clear();
    s.reads.clear();
}

void setCurrentProcessId(int pid) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pid = pid;
}

void setProcess(const Process &process) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.processes[process.pid] = process;
}

void setInfoValue(const std::string &key, std::optional<std::string> value) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (value) {
        s.info[key] = std::move(*value);
    } else {
        s.info.erase(key);
    }
}

void setPropertyList(const std::string &path,
                     std::optional<std::map<std::string, std::string>> contents) {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.files[path] = std::move(contents);
}

std::vector<int> recordReads() {
    auto &s = fakeSystem();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.reads;
}

}  // namespace fake
}  // namespace zo::sys
