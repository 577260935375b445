#include "engine/game/counts_log.h"

#include <algorithm>

#include "media/core/handle.h"
#include "media/core/memory.h"

namespace engine {

namespace {

// Under the type's lock, as another thread may be making or deleting a handle of it.
int LiveHandles(ZiDiv::HandleType type) {
  ZiDiv::HandleManager* manager = ZiDiv::GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0) return 0;
  ZiDiv::EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  const int count = manager->count;
  ZiDiv::LeaveTrackedCriticalSection(&manager->lock);
  return count;
}

}  // namespace

bool CountsLog::Open(const std::string& path, int64_t every) {
  file_.reset(std::fopen(path.c_str(), "w"));
  every_ = std::max<int64_t>(every, 1);
  return file_ != nullptr;
}

void CountsLog::AfterFrame(int64_t frame) {
  if (file_ == nullptr || frame % every_ != 0) return;
  std::fprintf(file_.get(), "frame %lld allocations %d bytes %llu graphs %d sounds %d fonts %d\n",
               static_cast<long long>(frame), ZiDiv::GetTrackedAllocCount(),
               static_cast<unsigned long long>(ZiDiv::GetTrackedAllocTotal()),
               LiveHandles(ZiDiv::HandleType::Graph), LiveHandles(ZiDiv::HandleType::Sound),
               LiveHandles(ZiDiv::HandleType::Font));
  std::fflush(file_.get());
}

}  // namespace engine
