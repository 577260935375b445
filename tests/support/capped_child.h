#pragma once
// Work run in a child process whose address space is capped a given room above what it has
// mapped when it starts, so that a request for more memory than a test means to allow fails
// there instead of filling the machine's memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace testsupport {

// Forks; the child caps its address space at its mapped size plus `room` bytes, runs `work` and
// exits with what it returns (or with `cap_failed` when the cap could not be set). Returns the
// child's exit code, -1 when it did not exit (a signal ended it) or could not be started.
inline int RunWithAddressRoom(size_t room, const std::function<int()>& work, int cap_failed) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(cap_failed);
    std::fclose(statm);
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    const rlimit cap{size, size};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(cap_failed);
    _exit(work());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testsupport
