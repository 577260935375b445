#pragma once
// Files that are no regular files, as a hostile game folder may hold them under any name: a
// named pipe nobody writes, one a writer holds open, a socket. And a guard for a call that may
// wait in open(2) on such a pipe: it runs the call on a thread and, should the call still wait
// after a bound, opens the pipe's other end so that it returns, and reports the wait.
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

enum class SpecialKind { kIdlePipe, kHeldPipe, kSocket, kDevice };

struct SpecialFile {
  const char* name;
  SpecialKind kind;
};
// Every kind, named for test output. kDevice is "/dev/zero" itself (a game folder cannot hold
// one without privileges), reached by an absolute name where the caller takes one.
inline constexpr SpecialFile kSpecialFiles[] = {{"IdlePipe", SpecialKind::kIdlePipe},
                                                {"PipeAWriterHolds", SpecialKind::kHeldPipe},
                                                {"Socket", SpecialKind::kSocket},
                                                {"Device", SpecialKind::kDevice}};

// Makes the file at `path` (its folder must exist) and holds what keeps it so (the writer's end,
// the listening socket) until the object dies. For kDevice, path() is "/dev/zero" and nothing
// is made.
class SpecialFileMaker {
 public:
  SpecialFileMaker(SpecialKind kind, const std::string& path);
  ~SpecialFileMaker();
  SpecialFileMaker(const SpecialFileMaker&) = delete;
  SpecialFileMaker& operator=(const SpecialFileMaker&) = delete;
  const std::string& path() const { return path_; }
  // Ends any wait on the pipe: a waiting open of either end returns, a waiting read meets the
  // end of the file, and what a writer writes then is taken in.
  void Release();

 private:
  std::string path_;
  std::vector<int> held_;
};

// Runs `call`. Returns true when it returned by itself within `bound_ms`; otherwise releases the
// file, waits for the call and returns false. The bound only ends a hang: a call that returns at
// all returns in microseconds.
bool ReturnsWithoutWaiting(SpecialFileMaker& file, const std::function<void()>& call, int bound_ms = 5000);

}  // namespace testsupport
