#pragma once
// The media framework's decoder of the sound converter (kind 5, the last tried): a source reader
// over the converter's own stream, read through D_SoundConvertMFByteStream, delivering 16-bit
// PCM in the file's rate and channels.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "media/core/thread.h"
#include "media/sound/sound_types.h"
#include "platform/mf/mf_api.h"

namespace ZiDiv {

// The framework's byte stream over a StreamData (not owned), with a read thread that serves the
// asynchronous reads one at a time.
class D_SoundConvertMFByteStream final : public D_IMFByteStream {
 public:
  HRESULT QueryInterface(const platform::mf::MfGuid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetCapabilities(uint32_t* capabilities) override;
  HRESULT GetLength(uint64_t* length) override;
  HRESULT SetLength(uint64_t length) override;
  HRESULT GetCurrentPosition(uint64_t* position) override;
  HRESULT SetCurrentPosition(uint64_t position) override;
  HRESULT IsEndOfStream(int* end) override;
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override;
  HRESULT BeginRead(uint8_t* buffer, uint32_t size, platform::mf::AsyncCallback* callback,
                    platform::mf::Unknown* state) override;
  HRESULT EndRead(platform::mf::AsyncResult* result, uint32_t* read) override;
  HRESULT Write(const uint8_t* buffer, uint32_t size, uint32_t* written) override;
  HRESULT BeginWrite(const uint8_t* buffer, uint32_t size, platform::mf::AsyncCallback* callback,
                     platform::mf::Unknown* state) override;
  HRESULT EndWrite(platform::mf::AsyncResult* result, uint32_t* written) override;
  HRESULT Seek(int origin, int64_t offset, uint32_t flags, uint64_t* position) override;
  HRESULT Flush() override;
  HRESULT Close() override;
  ~D_SoundConvertMFByteStream() override;

  // S_OK, or E_FAIL when the thread cannot be started.
  HRESULT StartReadThread();

 private:
  friend D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(StreamData* source, int64_t length);
  D_SoundConvertMFByteStream() = default;
  void ReadThreadProc();

  std::atomic<int32_t> ref_count_{0};
  int32_t read_pending_ = 0;
  platform::mf::AsyncResult* async_result_ = nullptr;
  uint8_t* read_buffer_ = nullptr;
  uint32_t read_size_ = 0;
  uint32_t bytes_read_ = 0;
  StreamData* source_data_ = nullptr;
  int64_t stream_length_ = 0;
  platform::mf::Attributes* attributes_ = nullptr;
  TrackedCriticalSection stream_lock_{};
  std::thread read_thread_;
  bool has_thread_ = false;
  // The read event: auto-reset, set by BeginRead.
  std::mutex event_lock_;
  std::condition_variable event_wake_;
  bool event_set_ = false;
  bool event_made_ = false;
  std::atomic<int32_t> stop_requested_{0};
  std::atomic<int32_t> thread_ended_{0};
};

// A new byte stream with one reference, or null.
D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(StreamData* source, int64_t length);

// The decoder's state inside the converter's decoder state.
struct MediaFoundationDecoderState {
  platform::mf::SourceReader* reader;
  platform::mf::MediaType* current_type;
  platform::mf::MediaType* requested_type;
  D_SoundConvertMFByteStream* byte_stream;
  int64_t duration;  // 100-ns units
  int32_t sample_capacity;
  uint8_t* sample_data;
  int32_t sample_read_offset;
  int32_t sample_fill;
};
static_assert(sizeof(MediaFoundationDecoderState) <= kSoundConverterStateBytes);

namespace sound_mf {
int Setup(SoundConverter* c);
int Step(SoundConverter* c);
int Seek(SoundConverter* c, int64_t sample);
int64_t DestSize(const SoundConverter* c);
void Terminate(SoundConverter* c);
}  // namespace sound_mf

}  // namespace ZiDiv
