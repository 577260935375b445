/*
 * Samples the media layer's allocation and handle totals once per frame and keeps a running
 * minimum of each. Open starts a fresh log, and AfterFrame then folds every sample into the
 * minima, but prints and resets them only on frames divisible by the interval. Without an open
 * file AfterFrame does nothing.
 */
#include "engine/game/counts_log.h"

#include <algorithm>

#include "media/core/handle.h"
#include "media/core/memory.h"

namespace engine {

namespace {

// Under the type's lock, as another thread may be making or deleting a handle of it.
int LiveHandles(ZiDiv::HandleType type) {
  ZiDiv::HandleManager* manager = ZiDiv::GetHandleManager(type);
  // The lock is entered only on an initialised manager; a kind of handle not set up counts as 0.
  if (manager == nullptr || manager->initialised == 0) return 0;
  ZiDiv::EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  const int count = manager->count;
  ZiDiv::LeaveTrackedCriticalSection(&manager->lock);
  return count;
}

}  // namespace

bool CountsLog::Open(const std::string& path, int64_t every) {
  file_.reset(std::fopen(path.c_str(), "w"));
  // At least 1, so the remainder taken in AfterFrame never divides by zero.
  every_ = std::max<int64_t>(every, 1);
  have_lowest_ = false;
  return file_ != nullptr;
}

void CountsLog::AfterFrame(int64_t frame) {
  if (file_ == nullptr) return;
  // The allocation count is signed; a negative one becomes 0 rather than a huge unsigned number.
  const std::array<uint64_t, 5> now = {
      static_cast<uint64_t>(std::max(ZiDiv::GetTrackedAllocCount(), 0)), ZiDiv::GetTrackedAllocTotal(),
      static_cast<uint64_t>(LiveHandles(ZiDiv::HandleType::Graph)),
      static_cast<uint64_t>(LiveHandles(ZiDiv::HandleType::Sound)),
      static_cast<uint64_t>(LiveHandles(ZiDiv::HandleType::Font))};
  // The first sample after a written line replaces the old minima. Graphs of 143, 141 and 145 up
  // to a written frame give 145 there and a lowest of 141.
  for (size_t k = 0; k < now.size(); ++k) lowest_[k] = have_lowest_ ? std::min(lowest_[k], now[k]) : now[k];
  have_lowest_ = true;
  if (frame % every_ != 0) return;
  std::fprintf(file_.get(), "frame %lld allocations %llu bytes %llu graphs %llu sounds %llu fonts %llu lowest %llu %llu %llu %llu %llu\n",
               static_cast<long long>(frame), static_cast<unsigned long long>(now[0]),
               static_cast<unsigned long long>(now[1]), static_cast<unsigned long long>(now[2]),
               static_cast<unsigned long long>(now[3]), static_cast<unsigned long long>(now[4]),
               static_cast<unsigned long long>(lowest_[0]), static_cast<unsigned long long>(lowest_[1]),
               static_cast<unsigned long long>(lowest_[2]), static_cast<unsigned long long>(lowest_[3]),
               static_cast<unsigned long long>(lowest_[4]));
  // Flushed so that a run that ends abruptly still leaves its finished lines.
  std::fflush(file_.get());
  have_lowest_ = false;
}

}  // namespace engine
