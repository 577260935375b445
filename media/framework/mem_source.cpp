/*
 * Serves a block of memory as a byte stream that seems to arrive at `rate_` bytes per millisecond,
 * and wraps it in a reader filter. ReadBytes clips the request, sleeps until its last byte is due,
 * then copies. The block is not copied at creation, so it must outlive the stream. SetReadPosition
 * takes no lock: a seek and its read are one step only between LockStream and UnlockStream, which
 * the re-entrant lock lets ReadBytes run inside.
 */
#include "media/framework/mem_source.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

class SystemClock final : public PacingClock {
 public:
  uint32_t NowMilliseconds() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The count wraps after about 49.7 days; unsigned subtraction still gives the right difference
    // across one wrap.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void SleepMilliseconds(uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

PacingClock* SystemPacingClock() {
  static SystemClock clock;
  return &clock;
}

D_CMemStream::D_CMemStream(const uint8_t* data, int64_t length, uint32_t rate, PacingClock* clock)
    : data_(data), length_(length), rate_(rate), start_time_(clock->NowMilliseconds()), clock_(clock) {}

HRESULT D_CMemStream::SetReadPosition(int64_t position) {
  // A position equal to the length is allowed, and the next read then returns 0 bytes.
  if (position < 0 || position > length_) return S_FALSE;
  position_ = position;
  return S_OK;
}

HRESULT D_CMemStream::ReadBytes(uint8_t* buffer, uint32_t count, bool /*aligned*/, uint32_t* read) {
  D_CLockGuard guard(&lock_);
  const uint32_t now = clock_->NowMilliseconds();
  int64_t n = count;
  // With length 1000, position 900 and a count of 256, n becomes 100. The short read still returns
  // S_OK, so callers must look at `*read`.
  if (position_ + n > length_) n = length_ - position_;
  if (rate_ != 0) {
    // Continuing at a rate of 50, (900 + 100) / 50 makes the last byte due 20 ms after the start;
    // a read at 15 ms sleeps for 5. The lock stays held meanwhile, so other readers wait too.
    const uint32_t arrival = (static_cast<uint32_t>(position_) + static_cast<uint32_t>(n)) / rate_;
    if (now - start_time_ < arrival) clock_->SleepMilliseconds(start_time_ + arrival - now);
  }
  if (n > 0) std::memcpy(buffer, data_ + static_cast<uint32_t>(position_), static_cast<size_t>(n));
  position_ += n;
  *read = static_cast<uint32_t>(n);
  return S_OK;
}

int64_t D_CMemStream::TotalSize(int64_t* available) {
  // 15 ms at a rate of 50 makes 750 bytes available. The product is taken in 64 bits so that it
  // cannot overflow, then capped at the length.
  const uint32_t elapsed = clock_->NowMilliseconds() - start_time_;
  if (available != nullptr) {
    // Without pacing every byte is there at once.
    uint64_t have = rate_ == 0 ? static_cast<uint64_t>(length_) : static_cast<uint64_t>(elapsed) * rate_;
    if (have > static_cast<uint64_t>(length_)) have = static_cast<uint64_t>(length_);
    *available = static_cast<int64_t>(have);
  }
  return length_;
}

int32_t D_CMemStream::RequiredAlignment() { return 1; }
void D_CMemStream::LockStream() { lock_.Lock(); }
void D_CMemStream::UnlockStream() { lock_.Unlock(); }

D_CMemStream* CreateMemStreamObject(const void* data, uint32_t length_low, uint32_t length_high, uint32_t rate,
                                    PacingClock* clock) {
  if (length_high != 0) return nullptr;
  return new (std::nothrow) D_CMemStream(static_cast<const uint8_t*>(data), length_low, rate,
                                         clock != nullptr ? clock : SystemPacingClock());
}

void DeleteMemStreamObject(D_CMemStream* stream) { delete stream; }

D_CMemReader::D_CMemReader(D_CAsyncStream* stream, HRESULT* status) : D_CAsyncReader("Mem Reader", nullptr, stream, status) {}

HRESULT D_CMemReader::Register() { return S_OK; }
HRESULT D_CMemReader::Unregister() { return S_OK; }

D_CMemReader* CreateMemReaderFilter(D_CMemStream* stream, const MediaTypeHolder* type, HRESULT* status) {
  // The constructor reports through `status`, which is not examined here: a reader comes back
  // whatever it says.
  auto* reader = new (std::nothrow) D_CMemReader(stream, status);
  if (reader == nullptr) {
    if (status != nullptr) *status = E_OUTOFMEMORY;
    return nullptr;
  }
  if (type != reader->media_type()) {
    // The copy overwrites its target without freeing, so the reader's present type goes first.
    FreeMediaTypeHolder(reader->media_type());
    CopyMediaTypeHolder(reader->media_type(), type);
  }
  return reader;
}

void DeleteFilterObject(D_CBaseFilter* filter) { delete filter; }

}  // namespace ZiDiv
