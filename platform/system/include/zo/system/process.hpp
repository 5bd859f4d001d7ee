#pragma once

#include <map>
#include <optional>
#include <string>

// What the Bluetooth usage check needs of the system. The backend (macOS, Linux, a fake for
// tests) is chosen by the build.
namespace zo::sys {

// Whether the running program's own information dictionary (NSBundle mainBundle,
// objectForInfoDictionaryKey:) has a value for the key.
bool mainBundleHasInfoValue(const std::string &key);

// getpid.
int currentProcessId();

// The parent's process id from the process's record (sysctl KERN_PROC_PID, e_ppid; /proc on
// Linux), or none when the record cannot be read.
std::optional<int> parentProcessId(int pid);

// The executable path of a process (proc_pidpath; /proc/PID/exe), or none on failure.
std::optional<std::string> executablePath(int pid);

// A property-list file read as a map (dictionaryWithContentsOfFile:), or none when it cannot
// be read. Values are kept as text; only their presence matters to the library.
std::optional<std::map<std::string, std::string>> readPropertyList(const std::string &path);

}  // namespace zo::sys
