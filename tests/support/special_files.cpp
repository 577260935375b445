#include "tests/support/special_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

namespace testsupport {

SpecialFileMaker::SpecialFileMaker(SpecialKind kind, const std::string& path) : path_(path) {
  switch (kind) {
    case SpecialKind::kIdlePipe:
    case SpecialKind::kHeldPipe:
      if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
      if (kind == SpecialKind::kHeldPipe) {
        // Read and write ends both held, so that a reader's open returns and its reads wait.
        const int both = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (both < 0) throw std::runtime_error("open " + path);
        held_.push_back(both);
      }
      break;
    case SpecialKind::kSocket: {
      const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (listener < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("socket " + path);
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        close(listener);
        throw std::runtime_error("bind " + path);
      }
      held_.push_back(listener);
      break;
    }
    case SpecialKind::kDevice:
      path_ = "/dev/zero";
      break;
  }
}

SpecialFileMaker::~SpecialFileMaker() {
  for (const int file : held_) close(file);
}

void SpecialFileMaker::Release() {
  struct stat info;
  if (stat(path_.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  // A read end, kept: it ends a writer's waiting open, and the writer's lines then fill the
  // pipe's buffer instead of raising SIGPIPE. A write end, closed at once with every other one
  // held: it ends a reader's waiting open, and the reader then meets the end of the file.
  const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  for (const int file : held_) close(file);
  held_.clear();
  if (writer >= 0) close(writer);
  if (reader >= 0) held_.push_back(reader);
}

bool ReturnsWithoutWaiting(SpecialFileMaker& file, const std::function<void()>& call, int bound_ms) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool returned = done.wait_for(std::chrono::milliseconds(bound_ms)) == std::future_status::ready;
  if (!returned) file.Release();
  runner.join();
  done.get();
  return returned;
}

}  // namespace testsupport
