#pragma once
// The memory source: a byte stream over a block the caller holds, readable at a fixed rate from
// the moment the stream was made, and the asynchronous reader over it with its creator's type.
#include <cstdint>

#include "media/framework/async_reader.h"

namespace ZiDiv {

// The millisecond clock and the sleep that pace a memory stream.
class PacingClock {
 public:
  virtual uint32_t NowMilliseconds() = 0;
  virtual void SleepMilliseconds(uint32_t milliseconds) = 0;

 protected:
  ~PacingClock() = default;
};
// The system's clock.
PacingClock* SystemPacingClock();

class D_CMemStream final : public D_CAsyncStream {
 public:
  D_CMemStream(const uint8_t* data, int64_t length, uint32_t rate, PacingClock* clock);
  HRESULT SetReadPosition(int64_t position) override;
  HRESULT ReadBytes(uint8_t* buffer, uint32_t count, bool aligned, uint32_t* read) override;
  int64_t TotalSize(int64_t* available) override;
  int32_t RequiredAlignment() override;
  void LockStream() override;
  void UnlockStream() override;
  int64_t position() const { return position_; }

 private:
  D_CCritSec lock_;
  const uint8_t* data_;
  int64_t length_;
  int64_t position_ = 0;
  uint32_t rate_;
  uint32_t start_time_;
  PacingClock* clock_;
};

// Null when no memory is left, or when the block is 4 GiB or more (positions and copies are
// taken in 32 bits). A rate of 0 means no pacing.
D_CMemStream* CreateMemStreamObject(const void* data, uint32_t length_low, uint32_t length_high, uint32_t rate,
                                    PacingClock* clock = nullptr);
void DeleteMemStreamObject(D_CMemStream* stream);

class D_CMemReader final : public D_CAsyncReader {
 public:
  D_CMemReader(D_CAsyncStream* stream, HRESULT* status);
  HRESULT Register() override;
  HRESULT Unregister() override;
};

D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const MediaTypeHolder* type, HRESULT* status);
// Deletes a framework filter through its destructor; null is allowed.
void DeleteFilterObject(D_CBaseFilter* filter);

}  // namespace ZiDiv
