#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Control of the fake system layer: a process-wide made-up system that a test sets up.
namespace zo::sys::fake {

// One process record.
struct Process {
    int pid = 0;
    int parent = 0;
    std::optional<std::string> path;  // none: its executable path cannot be had
    bool readable = true;             // false: its record cannot be read
};

// Own pid 4242, no records, an empty information dictionary and no files.
void reset();
void setCurrentProcessId(int pid);
// Adds or replaces the record of process.pid.
void setProcess(const Process &process);
// The main bundle's information dictionary: a value, or none to remove the key.
void setInfoValue(const std::string &key, std::optional<std::string> value);
// A property-list file by path; none makes it unreadable.
void setPropertyList(const std::string &path,
                     std::optional<std::map<std::string, std::string>> contents);
// The pids whose records were asked for, in order, since the last reset.
std::vector<int> recordReads();

}  // namespace zo::sys::fake
