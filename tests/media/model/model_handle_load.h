#pragma once
// Loads queued on a model handle: one that runs a body on a loader thread while this (the main)
// thread serves the loader's requests, and one left pending until the test lets it run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/thread.h"

namespace model_fixture {

namespace handle_load_detail {
inline int (*g_body)(ZiDiv::HandleValue) = nullptr;
inline int g_result = -2;
inline std::atomic<int> g_done{0};

inline void PackHandle(uint8_t* block, int* offset, const void* arguments) {
  if (block != nullptr) std::memcpy(block + *offset, arguments, sizeof(ZiDiv::HandleValue));
  *offset += static_cast<int>(sizeof(ZiDiv::HandleValue));
}
inline ZiDiv::HandleValue HandleOf(ZiDiv::AsyncLoadData* data) {
  ZiDiv::HandleValue handle;
  std::memcpy(&handle, ZiDiv::AsyncParamBlockOf(data), sizeof handle);
  return handle;
}
inline void RunBody(ZiDiv::AsyncLoadData* data) {
  const ZiDiv::HandleValue handle = HandleOf(data);
  g_result = g_body(handle);
  ZiDiv::EndHandleAsyncLoad(handle, g_result, false);
  g_done = 1;
}
inline void EndOnly(ZiDiv::AsyncLoadData* data) { ZiDiv::EndHandleAsyncLoad(HandleOf(data), 0, false); }
}  // namespace handle_load_detail

// Runs `body`(handle) as the handle's own load on a loader thread and gives back its result, or
// -2 when it did not run to its end within 20,000 passes of the main thread's requests.
inline int RunAsHandleLoad(ZiDiv::HandleValue handle, int (*body)(ZiDiv::HandleValue)) {
  using namespace handle_load_detail;
  g_body = body;
  g_result = -2;
  g_done = 0;
  if (ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()) != 0) return -2;
  int result = -2;
  if (ZiDiv::CreateAsyncLoadThreads(2) == 0 &&
      ZiDiv::QueuePackedHandleLoad(handle, RunBody, PackHandle, &handle) == 0) {
    for (int pass = 0; pass < 20000 && g_done == 0; ++pass) {
      ZiDiv::RunMainThreadRequests();
      ZiDiv::SleepMilliseconds(1);
    }
    if (g_done != 0) result = g_result;
  }
  ZiDiv::StopAsyncLoadThreads();
  ZiDiv::TerminateAsyncLoadSystem();
  return result;
}

// A load queued on a handle with no loader thread to run it: it stays pending until Finish,
// which lets a loader thread run it (it only ends the load) and ends the loader.
class PendingHandleLoad {
 public:
  explicit PendingHandleLoad(ZiDiv::HandleValue handle) : handle_(handle) {
    queued_ = ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()) == 0 &&
              ZiDiv::QueuePackedHandleLoad(handle, handle_load_detail::EndOnly, handle_load_detail::PackHandle,
                                           &handle) == 0;
  }
  ~PendingHandleLoad() { Finish(); }
  bool queued() const { return queued_; }
  void Finish() {
    if (finished_) return;
    finished_ = true;
    if (queued_ && ZiDiv::CreateAsyncLoadThreads(2) == 0) ZiDiv::WaitHandleAsyncLoad(handle_);
    ZiDiv::StopAsyncLoadThreads();
    ZiDiv::TerminateAsyncLoadSystem();
  }

 private:
  ZiDiv::HandleValue handle_;
  bool queued_ = false;
  bool finished_ = false;
};

}  // namespace model_fixture
