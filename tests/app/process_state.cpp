#include "tests/app/process_state.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>

extern char** environ;

namespace process_state {
namespace {

namespace fs = std::filesystem;

// Listing a temporary folder that a run filled stops here; what is past it still shows as a
// difference of the count.
constexpr size_t kMostTemporaryEntries = 20000;

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string WorkingFolder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  return error ? "(unreadable: " + error.message() + ")" : folder.string();
}

std::map<int, std::string> Descriptors() {
  std::map<int, std::string> descriptors;
  std::error_code error;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code link_error;
    fs::path target = fs::read_symlink(it->path(), link_error);
    // The listing's own descriptor is gone once it ends.
    if (link_error) continue;
    descriptors[std::atoi(name.c_str())] = target.string();
  }
  // Left out: the listing's own descriptor (it refers to the folder it lists, which no run holds
  // open), and the message bus library's wake-up descriptors (eventfd), which that library opens
  // and closes on threads of its own, when it likes, after the input method's fake service has
  // gone. Neither this system nor its tests make an eventfd.
  for (auto it = descriptors.begin(); it != descriptors.end();) {
    const bool listing = it->second.rfind("/proc/", 0) == 0 && it->second.find("/fd") != std::string::npos;
    it = listing || it->second == "anon_inode:[eventfd]" ? descriptors.erase(it) : std::next(it);
  }
  return descriptors;
}

// A process's file under /proc, or nothing when the process has ended meanwhile (its files then
// fail to read, with ESRCH).
std::string ReadProcessFile(const fs::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string text;
  char buffer[1024];
  ssize_t got = 0;
  while (text.size() < 4096 && (got = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(descriptor);
  return got < 0 ? std::string() : text;
}

std::vector<std::string> Children() {
  std::vector<std::string> children;
  const pid_t self = getpid();
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::string stat = ReadProcessFile(it->path() / "stat");
    // "pid (command) state parent ...": the command may hold spaces and parentheses.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(rest >> state >> parent) || parent != self) continue;
    children.push_back(pid + " " + stat.substr(open + 1, close - open - 1) + " " + state);
  }
  std::sort(children.begin(), children.end());
  return children;
}

std::vector<std::string> SignalHandling() {
  std::vector<std::string> handling;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0) continue;
    const bool with_information = (action.sa_flags & SA_SIGINFO) != 0;
    const void* handler = with_information ? reinterpret_cast<void*>(action.sa_sigaction)
                                           : reinterpret_cast<void*>(action.sa_handler);
    if (!with_information && action.sa_handler == SIG_DFL) continue;
    // The C library marks every handling it sets with its own return trampoline (0x04000000 on
    // Linux); one inherited from the parent (an ignored interrupt in a background job) lacks the
    // mark until a run's system() sets it back, the same handling.
    constexpr unsigned long kLibraryRestorer = 0x04000000;
    std::ostringstream line;
    line << "signal " << signal << " handler " << handler << " flags " << std::hex
         << (static_cast<unsigned long>(action.sa_flags) & ~kLibraryRestorer);
    handling.push_back(line.str());
  }
  return handling;
}

std::string BlockedSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::string blocked;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&mask, signal) == 1) blocked += std::to_string(signal) + " ";
  }
  return blocked;
}

mode_t FileModeMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::vector<std::string> TemporaryEntries() {
  std::vector<std::string> entries;
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) return entries;
  std::error_code error;
  const fs::path base(folder);
  fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, error), end;
  for (; !error && it != end && entries.size() < kMostTemporaryEntries; it.increment(error)) {
    entries.push_back(fs::relative(it->path(), base, error).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The lines of one list that the other lacks, each with the sign of the side it is on.
void ListChanges(const std::string& what, const std::vector<std::string>& before,
                 const std::vector<std::string>& after, std::vector<std::string>& changes) {
  std::vector<std::string> gone;
  std::vector<std::string> added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  for (const std::string& line : gone) changes.push_back(what + " gone: " + line);
  for (const std::string& line : added) changes.push_back(what + " added: " + line);
}

std::vector<std::string> DescriptorLines(const std::map<int, std::string>& descriptors) {
  std::vector<std::string> lines;
  for (const auto& [descriptor, target] : descriptors) lines.push_back(std::to_string(descriptor) + " -> " + target);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

ProcessState Take() {
  ProcessState state;
  state.environment = Environment();
  state.working_folder = WorkingFolder();
  state.descriptors = Descriptors();
  state.children = Children();
  state.signal_handling = SignalHandling();
  state.blocked_signals = BlockedSignals();
  state.file_mode_mask = FileModeMask();
  state.temporary_entries = TemporaryEntries();
  return state;
}

std::vector<std::string> Changes(const ProcessState& before, const ProcessState& after) {
  std::vector<std::string> changes;
  ListChanges("environment", before.environment, after.environment, changes);
  if (before.working_folder != after.working_folder) {
    changes.push_back("working folder: " + before.working_folder + " -> " + after.working_folder);
  }
  ListChanges("open descriptor", DescriptorLines(before.descriptors), DescriptorLines(after.descriptors), changes);
  ListChanges("child process", before.children, after.children, changes);
  ListChanges("signal handling", before.signal_handling, after.signal_handling, changes);
  if (before.blocked_signals != after.blocked_signals) {
    changes.push_back("blocked signals: [" + before.blocked_signals + "] -> [" + after.blocked_signals + "]");
  }
  if (before.file_mode_mask != after.file_mode_mask) {
    std::ostringstream line;
    line << "file mode mask: " << std::oct << before.file_mode_mask << " -> " << after.file_mode_mask;
    changes.push_back(line.str());
  }
  ListChanges("temporary folder entry", before.temporary_entries, after.temporary_entries, changes);
  return changes;
}

}  // namespace process_state
