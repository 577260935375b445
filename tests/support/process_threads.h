#pragma once
// The threads of the test process, as the kernel lists them in /proc/self/task. A thread that
// has been joined can still be listed for a moment: its joiner wakes when the thread lets go of
// its stack, before the kernel takes it off the list, and on a busy processor that moment can be
// long. A check that every thread has ended therefore waits for the list to settle.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace testsupport {

// The threads listed now; with a prefix, those whose name starts with it.
inline int ProcessThreads(std::string_view name_prefix = {}) {
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (name_prefix.empty()) {
      ++count;
      continue;
    }
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with(name_prefix)) ++count;
  }
  return count;
}

// The threads listed once their number has come down to `expected`, or after one second if it
// does not: a thread still listed then is one that did not end. (A joined thread leaves the list
// within a few milliseconds even on a processor shared with busy loops.)
inline int ProcessThreadsOnceDownTo(int expected, std::string_view name_prefix = {}) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int count = ProcessThreads(name_prefix);
  while (count > expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = ProcessThreads(name_prefix);
  }
  return count;
}

}  // namespace testsupport
