#pragma once
// Takes from the calling thread, while it lives, the right to raise its scheduling priority, so
// that a test sees a raise refused whoever runs it (root in CI has the right). The capability is
// dropped from the thread's effective set only (capabilities belong to each thread; it stays
// permitted and comes back at the end), and the process's soft limit on raising is put to 0
// (the hard limit kept) and restored at the end. Header-only.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class NoRaisingRight {
 public:
  NoRaisingRight() {
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    taken_ = syscall(SYS_capget, &header_, caps_) == 0;
    if (taken_) {
      __user_cap_data_struct dropped[2] = {caps_[0], caps_[1]};
      dropped[0].effective &= ~(1u << CAP_SYS_NICE);
      taken_ = syscall(SYS_capset, &header_, dropped) == 0;
    }
    limited_ = getrlimit(RLIMIT_NICE, &limit_) == 0;
    if (limited_) {
      rlimit none = limit_;
      none.rlim_cur = 0;
      limited_ = setrlimit(RLIMIT_NICE, &none) == 0;
    }
  }
  ~NoRaisingRight() {
    if (limited_) setrlimit(RLIMIT_NICE, &limit_);
    if (taken_) syscall(SYS_capset, &header_, caps_);
  }
  NoRaisingRight(const NoRaisingRight&) = delete;
  NoRaisingRight& operator=(const NoRaisingRight&) = delete;
  // Both steps were taken.
  bool active() const { return taken_ && limited_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct caps_[2] = {};
  rlimit limit_{};
  bool taken_ = false;
  bool limited_ = false;
};

}  // namespace testsupport
