#include "platform/dshow/filter_graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "media/framework/allocator.h"
#include "media/framework/pin_bases.h"
#include "media/framework/renderer.h"
#include "platform/audio/mix_source.h"
#include "platform/audio/shared_stream.h"
#include "platform/audio/sound_device.h"
#include "platform/mf/mf_api.h"

namespace platform {
namespace dshow {

using namespace platform::com;
using ZiDiv::D_CBaseFilter;
using ZiDiv::D_CBaseInputPin;
using ZiDiv::D_CBaseOutputPin;
using ZiDiv::D_CBasePin;
using ZiDiv::D_CCritSec;
using ZiDiv::D_CLockGuard;
using ZiDiv::MediaTypeHolder;

namespace {

std::atomic<bool> refuse_graphs{false};
std::atomic<ClassFactory> scripted_graphs{nullptr};
const CLSID kDecoderClass = {0x6f57d0f0, 0x0d50, 0x4f02, {0x9a, 0x02, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0xf0}};
std::atomic<int> live_graphs{0};
const CLSID kAudioRendererClass = {0x6f57d0f1, 0x0d50, 0x4f02, {0x9a, 0x02, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0xf1}};
// How far ahead of its time the audio renderer hands a sample to the sound device: the device's
// queue stays this full, and a late streaming thread does not leave the device without sound.
constexpr int64_t kAudioLead = 2000000;  // 200 ms in 100-ns units

// The time format a seeking object answers in: media time, or frames once a caller chose them.
const GUID& TimeFormatOf(bool frames) { return frames ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME; }

HRESULT AnswerTimeFormat(GUID* format, const GUID& value) {
  if (format == nullptr) return E_POINTER;
  *format = value;
  return S_OK;
}

HRESULT AnswerIsUsingTimeFormat(const GUID* format, bool frames) {
  if (format == nullptr) return E_POINTER;
  return *format == TimeFormatOf(frames) ? S_OK : S_FALSE;
}

// A framework filter whose references are counted for real: it aggregates the filter and
// deletes it with its last Release, as the system's own filters are freed.
template <typename Filter>
class Counted final : public IUnknown {
 public:
  Counted() : filter_(this) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return filter_.InnerQueryInterface(iid, out);
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(references_.fetch_add(1) + 1); }
  uint32_t Release() override {
    const int32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left < 0 ? 0 : left);
  }
  Filter* filter() { return &filter_; }

 private:
  ~Counted() = default;
  std::atomic<int32_t> references_{1};
  Filter filter_;
};

// Makes a counted filter and hands out the interface asked for.
template <typename Filter>
HRESULT MakeCounted(const IID& iid, void** out, Filter** filter = nullptr) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* made = new (std::nothrow) Counted<Filter>;
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = made->QueryInterface(iid, out);
  if (filter != nullptr) *filter = made->filter();
  made->Release();
  return result;
}

// ---- Null renderer ----

class NullRendererInput final : public D_CBaseInputPin {
 public:
  NullRendererInput(D_CBaseFilter* filter, D_CCritSec* lock) : D_CBaseInputPin("null input", filter, lock, nullptr, u"In") {}
  HRESULT AcceptsMediaType(const MediaTypeHolder* /*type*/) override { return S_OK; }
  HRESULT EndOfStream() override {
    if (filter()->event_sink() != nullptr) {
      filter()->event_sink()->Notify(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(filter()->base_filter()));
    }
    return S_OK;
  }
  HRESULT QueryId(char16_t** id) override { return ZiDiv::CopyStringToTaskMemory(u"In", id); }
};

class NullRenderer final : public D_CBaseFilter {
 public:
  explicit NullRenderer(IUnknown* outer) : D_CBaseFilter("Null Renderer", outer, &lock_, CLSID_NullRenderer), input_(this, &lock_) {}
  int32_t PinCount() override { return 1; }
  D_CBasePin* PinAt(int32_t index) override { return index == 0 ? &input_ : nullptr; }

 private:
  D_CCritSec lock_;
  NullRendererInput input_;
};

// ---- Audio renderer ----

// The PCM format record of a type's format block (the WAVE "fmt " layout and its extra-size
// field).
#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t tag, channels;
  uint32_t rate, average;
  uint16_t block_align, bits, extra;
};
#pragma pack(pop)

// Plays PCM through the sound device: every sample is presented by the renderer base against the
// graph's clock, kAudioLead before its own time, and its frames queued on a shared stream of the
// sound device, which plays while the graph runs and keeps its place while it is paused. The
// graph's volume reaches it through IBasicAudio. The stream is told when the next frames come
// (the clock time of the sample waiting for its time, soon while one is on its way from the
// decoder, nothing after the end of the stream), so that an output that advances frame by frame
// waits for them before it mixes, however late the streaming thread runs.
class AudioRenderer final : public ZiDiv::D_CBaseRenderer, public IBasicAudio {
 public:
  explicit AudioRenderer(IUnknown* outer) : D_CBaseRenderer(kAudioRendererClass, "Audio Renderer", outer, nullptr) {}
  ~AudioRenderer() override { platform::CloseSharedSoundStream(stream_.exchange(nullptr)); }

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid != IID_IBasicAudio) return D_CBaseRenderer::InnerQueryInterface(iid, out);
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IBasicAudio*>(this);
    AddRef();
    return S_OK;
  }

  // 8- or 16-bit PCM in one or two channels, whole frames a block.
  HRESULT CheckRenderType(const MediaTypeHolder* type) override {
    const WaveFormatEx* format = FormatOf(type);
    if (format == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    const bool usable = format->tag == 1 && (format->channels == 1 || format->channels == 2) &&
                        (format->bits == 8 || format->bits == 16) && format->rate > 0 &&
                        format->block_align == format->channels * format->bits / 8;
    return usable ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT MediaTypeChosen(const MediaTypeHolder* type) override {
    const WaveFormatEx* format = FormatOf(type);
    if (format == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    const platform::PcmFormat pcm{format->tag, format->channels, format->rate, format->average, format->block_align,
                                  format->bits};
    platform::SharedSoundStream* made = platform::OpenSharedSoundStream(pcm);
    if (made == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    platform::SetSharedSoundStreamGain(made, platform::VolumeGain(volume_));
    platform::CloseSharedSoundStream(stream_.exchange(made));
    return S_OK;
  }
  HRESULT DrawSample(IMediaSample* sample) override {
    uint8_t* data = nullptr;
    if (Failed(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    const int32_t length = sample->GetActualDataLength();
    if (length > 0) platform::WriteSharedSoundStream(stream_.load(), data, static_cast<size_t>(length));
    // The next sample follows from the decoder, unless its stream has ended already.
    platform::SetSharedSoundStreamNextWrite(
        stream_.load(), end_of_stream() ? platform::kSharedSoundWriteNothing : platform::kSharedSoundWriteSoon);
    return S_OK;
  }
  // Every sample waits for the clock, kAudioLead early.
  HRESULT DecideDrawTime(IMediaSample*, REFERENCE_TIME* start, REFERENCE_TIME*) override {
    *start -= kAudioLead;
    platform::SetSharedSoundStreamNextWrite(stream_.load(), start_time() + *start);
    return S_FALSE;
  }
  HRESULT HandleEndOfStream() override {
    const HRESULT result = D_CBaseRenderer::HandleEndOfStream();
    if (!HasHeldSample()) platform::SetSharedSoundStreamNextWrite(stream_.load(), platform::kSharedSoundWriteNothing);
    return result;
  }
  HRESULT StreamingStarted() override {
    platform::SetSharedSoundStreamNextWrite(stream_.load(), platform::kSharedSoundWriteSoon);
    platform::SetSharedSoundStreamPlaying(stream_.load(), true);
    return S_OK;
  }
  HRESULT StreamingStopped() override {
    platform::SetSharedSoundStreamPlaying(stream_.load(), false);
    return S_OK;
  }
  // Stopping and flushing let go of what the device has not played yet.
  HRESULT Stop() override {
    const HRESULT result = D_CBaseRenderer::Stop();
    platform::FlushSharedSoundStream(stream_.load());
    return result;
  }
  HRESULT FlushStarted() override {
    const HRESULT result = D_CBaseRenderer::FlushStarted();
    platform::FlushSharedSoundStream(stream_.load());
    return result;
  }

  // IBasicAudio: hundredths of a decibel, -10000 (silent) to 0 (full).
  HRESULT put_Volume(int32_t volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    volume_ = volume;
    platform::SetSharedSoundStreamGain(stream_.load(), platform::VolumeGain(volume));
    return S_OK;
  }
  HRESULT get_Volume(int32_t* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = volume_;
    return S_OK;
  }

  platform::SharedSoundStream* stream() const { return stream_.load(); }

 private:
  static const WaveFormatEx* FormatOf(const MediaTypeHolder* type) {
    if (type == nullptr || type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || type->pbFormat == nullptr || type->cbFormat < 16) {
      return nullptr;
    }
    return reinterpret_cast<const WaveFormatEx*>(type->pbFormat);
  }

  std::atomic<platform::SharedSoundStream*> stream_{nullptr};
  std::atomic<int32_t> volume_{0};
};

// ---- The decoder's byte stream over the asynchronous reader ----

class PulledByteStream final : public D_IMFByteStream {
 public:
  explicit PulledByteStream(IAsyncReader* reader) : reader_(reader) {
    reader_->AddRef();
    int64_t total = 0, available = 0;
    if (Succeeded(reader_->Length(&total, &available)) && total > 0) length_ = static_cast<uint64_t>(total);
  }
  ~PulledByteStream() override { reader_->Release(); }
  HRESULT QueryInterface(const mf::MfGuid& iid, void** out) override {
    if (out == nullptr) return mf::kPointer;
    if (iid != mf::kIidUnknown && iid != mf::kIidByteStream) {
      *out = nullptr;
      return mf::kNoInterface;
    }
    AddRef();
    *out = static_cast<D_IMFByteStream*>(this);
    return mf::kOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCapabilities(uint32_t* capabilities) override {
    *capabilities = mf::kByteStreamReadable | mf::kByteStreamSeekable;
    return mf::kOk;
  }
  HRESULT GetLength(uint64_t* length) override {
    *length = length_;
    return mf::kOk;
  }
  HRESULT SetLength(uint64_t) override { return mf::kNotImplemented; }
  HRESULT GetCurrentPosition(uint64_t* position) override {
    *position = position_;
    return mf::kOk;
  }
  HRESULT SetCurrentPosition(uint64_t position) override {
    position_ = position;
    return mf::kOk;
  }
  HRESULT IsEndOfStream(int* end) override {
    *end = position_ >= length_ ? 1 : 0;
    return mf::kOk;
  }
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override {
    *read = 0;
    if (position_ >= length_) return mf::kOk;
    uint64_t n = length_ - position_;
    if (n > size) n = size;
    const HRESULT result = reader_->SyncRead(static_cast<int64_t>(position_), static_cast<int32_t>(n), buffer);
    if (Failed(result)) return result;
    position_ += n;
    *read = static_cast<uint32_t>(n);
    return mf::kOk;
  }
  HRESULT BeginRead(uint8_t* buffer, uint32_t size, mf::AsyncCallback* callback, mf::Unknown* state) override {
    const auto create = reinterpret_cast<mf::CreateAsyncResultEntry>(
        mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateAsyncResult]));
    const auto invoke =
        reinterpret_cast<mf::InvokeCallbackEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfInvokeCallback]));
    if (create == nullptr || invoke == nullptr) return mf::kFail;
    const HRESULT read = Read(buffer, size, &last_read_);
    mf::AsyncResult* result = nullptr;
    HRESULT made = create(nullptr, callback, state, &result);
    if (!mf::Succeeded(made)) return made;
    result->SetStatus(read);
    made = invoke(result);
    result->Release();
    return made;
  }
  HRESULT EndRead(mf::AsyncResult* result, uint32_t* read) override {
    *read = last_read_;
    return result->GetStatus();
  }
  HRESULT Write(const uint8_t*, uint32_t, uint32_t*) override { return mf::kNotImplemented; }
  HRESULT BeginWrite(const uint8_t*, uint32_t, mf::AsyncCallback*, mf::Unknown*) override { return mf::kNotImplemented; }
  HRESULT EndWrite(mf::AsyncResult*, uint32_t*) override { return mf::kNotImplemented; }
  HRESULT Seek(int origin, int64_t offset, uint32_t, uint64_t* position) override {
    int64_t target = origin == mf::kSeekOriginCurrent ? static_cast<int64_t>(position_) + offset : offset;
    if (target < 0) return mf::kInvalidArgument;
    position_ = static_cast<uint64_t>(target);
    if (position != nullptr) *position = position_;
    return mf::kOk;
  }
  HRESULT Flush() override { return mf::kOk; }
  HRESULT Close() override { return mf::kOk; }

 private:
  IAsyncReader* reader_;
  std::atomic<uint32_t> references_{1};
  uint64_t length_ = 0;
  uint64_t position_ = 0;
  uint32_t last_read_ = 0;
};

// ---- Decoder ----

class DecoderFilter;

class StreamInput final : public D_CBasePin {
 public:
  StreamInput(DecoderFilter* filter, D_CCritSec* lock);
  ~StreamInput() override {
    if (reader_ != nullptr) reader_->Release();
  }
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT FinishConnection(IPin* other) override;
  HRESULT TearDownConnection() override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  DecoderFilter* decoder_;
  IAsyncReader* reader_ = nullptr;
};

class PcmOutput final : public D_CBaseOutputPin {
 public:
  PcmOutput(DecoderFilter* filter, D_CCritSec* lock);
  // The source's seeking, for the renderers downstream that pass requests upstream.
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  DecoderFilter* decoder_;
};

// Where the reader put the planes of a 4:2:0 frame: the most padded layout the length holds.
// The chroma planes hold the halves of the frame's size rounded up (an odd width or height has
// chroma for its last column and row).
struct PlaneLayout {
  uint32_t y_pitch, y_rows, chroma_pitch, chroma_rows;
};
uint32_t Up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
uint32_t Half(uint32_t v) { return v / 2 + v % 2; }
// The bytes of one NV12 or YV12 frame.
uint32_t FrameBytes(uint32_t w, uint32_t h) { return w * h + 2 * Half(w) * Half(h); }
bool FindPlaneLayout(uint32_t w, uint32_t h, uint32_t length, PlaneLayout* layout) {
  const uint32_t cw = Half(w), ch = Half(h);
  const PlaneLayout layouts[] = {
      {Up(w, 16), Up(h, 32), Up(cw, 8), Up(ch, 16)}, {Up(w, 16), Up(h, 16), Up(cw, 8), Up(ch, 8)},
      {Up(w, 8), Up(h, 8), Up(cw, 4), Up(ch, 4)},     {Up(w, 4), Up(h, 4), Up(cw, 2), Up(ch, 2)},
      {Up(w, 2), Up(h, 2), cw, ch},
  };
  for (const PlaneLayout& l : layouts) {
    if (static_cast<uint64_t>(l.y_pitch) * l.y_rows + 2ull * l.chroma_pitch * l.chroma_rows <= length) {
      *layout = l;
      return true;
    }
  }
  return false;
}

// The video output of a movie file: 4:2:0 frames offered as NV12 and as YV12 (the order in which
// the media layer's renderer looks for them), repacked from the decoder's planes: the Y plane at
// the frame's width, then NV12's rows of U, V pairs or YV12's V plane and U plane, the chroma at
// the halves of the frame's size rounded up.
class VideoOutput final : public D_CBaseOutputPin {
 public:
  VideoOutput(DecoderFilter* filter, D_CCritSec* lock);
  // The source's seeking, for the renderers downstream that pass requests upstream.
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  DecoderFilter* decoder_;
};

class DecoderFilter final : public D_CBaseFilter {
 public:
  explicit DecoderFilter(IUnknown* outer)
      : D_CBaseFilter("Decoder", outer, &lock_, kDecoderClass),
        input_(this, &lock_),
        output_(this, &lock_),
        video_(this, &lock_) {
    ZiDiv::InitMediaTypeHolder(&output_type_);
  }
  ~DecoderFilter() override {
    StopStreaming();
    CloseSource();
    ZiDiv::FreeMediaTypeHolder(&output_type_);
  }
  // The byte-stream input, then the outputs of the streams the source has: the audio output
  // (always for a byte stream) and, for a movie file, the video output.
  int32_t PinCount() override { return 1 + (has_audio_ ? 1 : 0) + (has_video_ ? 1 : 0); }
  D_CBasePin* PinAt(int32_t index) override {
    if (index == 0) return &input_;
    if (index == 1 && has_audio_) return &output_;
    if (index == (has_audio_ ? 2 : 1) && has_video_) return &video_;
    return nullptr;
  }
  // The source streams from the moment it leaves the stopped state: paused, its first samples
  // reach the renderers, which hold them (a paused video shows the frame it stands on).
  HRESULT Pause() override {
    D_CLockGuard guard(&lock_);
    const HRESULT result = D_CBaseFilter::Pause();
    if (Succeeded(result)) StartStreaming();
    return result;
  }
  HRESULT Run(REFERENCE_TIME start) override {
    D_CLockGuard guard(&lock_);
    const HRESULT result = D_CBaseFilter::Run(start);
    if (Succeeded(result)) StartStreaming();
    return result;
  }
  HRESULT Stop() override {
    stopping_ = true;
    const HRESULT result = D_CBaseFilter::Stop();  // decommits the outputs: a waiting delivery ends
    StopStreaming();
    return result;
  }

  HRESULT OpenSource(IAsyncReader* reader) {
    CloseSource();
    const auto create = reinterpret_cast<mf::CreateReaderFromByteStreamEntry>(
        mf::FindMfreadwriteEntry(mf::kMfreadwriteEntryNames[mf::kMfCreateSourceReaderFromByteStream]));
    if (create == nullptr) return E_FAIL;
    auto* stream = new (std::nothrow) PulledByteStream(reader);
    if (stream == nullptr) return E_OUTOFMEMORY;
    HRESULT result = create(stream, nullptr, &reader_);
    stream->Release();
    if (!mf::Succeeded(result)) {
      reader_ = nullptr;
      return VFW_E_INVALID_MEDIA_TYPE;
    }
    sound_ = reader_;
    sound_->AddRef();
    result = reader_->SetStreamSelection(mf::kAllStreams, 0);
    if (mf::Succeeded(result)) {
      // The stream's one reader serves one of its streams: the sound, or, in a stream that has
      // none, the pictures (which the graph renders elsewhere, so that a user looking for sound
      // finds the stream parsed and no sound in it).
      has_audio_ = Succeeded(ConfigureAudio());
      if (!has_audio_) has_video_ = Succeeded(ConfigureVideo());
      result = has_audio_ || has_video_ ? S_OK : VFW_E_INVALID_MEDIA_TYPE;
      if (Succeeded(result)) ++pin_set_version_;
      ReadDuration();
    }
    if (Failed(result)) CloseSource();
    return result;
  }

  // Opens a movie file: its video (required) and its audio (when it has any).
  HRESULT OpenFile(const char16_t* path) {
    CloseSource();
    const auto create = reinterpret_cast<mf::CreateReaderFromUrlEntry>(
        mf::FindMfreadwriteEntry(mf::kMfreadwriteEntryNames[mf::kMfCreateSourceReaderFromURL]));
    if (create == nullptr) return E_FAIL;
    if (!mf::Succeeded(create(path, nullptr, &reader_))) {
      reader_ = nullptr;
      return VFW_E_CANNOT_RENDER;
    }
    reader_->SetStreamSelection(mf::kAllStreams, 0);
    HRESULT result = ConfigureVideo();
    if (Failed(result)) {
      CloseSource();
      return result;
    }
    has_video_ = true;
    // The sound has a reader of its own: one reader passes over the packets of the streams it
    // is not reading, and the two streams are read at their own paces.
    if (mf::Succeeded(create(path, nullptr, &sound_))) {
      sound_->SetStreamSelection(mf::kAllStreams, 0);
      has_audio_ = Succeeded(ConfigureAudio());
    } else {
      sound_ = nullptr;
    }
    ++pin_set_version_;
    ReadDuration();
    return S_OK;
  }

  void ReadDuration() {
    mf::PropVariant duration;
    duration_ = 0;
    if (reader_ != nullptr && reader_->GetPresentationAttribute(mf::kMediaSource, mf::kPdDuration, &duration) == mf::kOk) {
      duration_ = static_cast<int64_t>(duration.value);
    }
  }

  HRESULT ConfigureVideo() {
    const auto create_type =
        reinterpret_cast<mf::CreateMediaTypeEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateMediaType]));
    if (create_type == nullptr) return E_FAIL;
    mf::MediaType* native = nullptr;
    uint64_t size = 0, rate = 0;
    if (reader_->GetCurrentMediaType(mf::kFirstVideoStream, &native) != mf::kOk) return VFW_E_CANNOT_RENDER;
    const bool sized = native->GetUINT64(mf::kMtFrameSize, &size) == mf::kOk;
    if (native->GetUINT64(mf::kMtFrameRate, &rate) != mf::kOk) rate = 0;
    native->Release();
    width_ = static_cast<uint32_t>(size >> 32);
    height_ = static_cast<uint32_t>(size);
    fps_numerator_ = static_cast<uint32_t>(rate >> 32);
    fps_denominator_ = static_cast<uint32_t>(rate);
    if (!sized || width_ == 0 || height_ == 0 || width_ > 16384 || height_ > 16384) return VFW_E_CANNOT_RENDER;
    mf::MediaType* wanted = nullptr;
    if (create_type(&wanted) != mf::kOk) return E_OUTOFMEMORY;
    wanted->SetGUID(mf::kMtMajorType, mf::kMediaTypeVideo);
    wanted->SetGUID(mf::kMtSubtype, mf::kVideoFormatIyuv);
    wanted->SetUINT32(mf::kMtDefaultStride, width_);
    wanted->SetUINT64(mf::kMtFrameSize, size);
    HRESULT result = reader_->SetCurrentMediaType(mf::kFirstVideoStream, nullptr, wanted);
    wanted->Release();
    if (!mf::Succeeded(result)) return VFW_E_CANNOT_RENDER;
    result = reader_->SetStreamSelection(mf::kFirstVideoStream, 1);
    return mf::Succeeded(result) ? S_OK : VFW_E_CANNOT_RENDER;
  }

  HRESULT ConfigureAudio() {
    const auto create_type =
        reinterpret_cast<mf::CreateMediaTypeEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateMediaType]));
    const auto create_wave = reinterpret_cast<mf::CreateWaveFormatEntry>(
        mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateWaveFormatExFromMFMediaType]));
    if (create_type == nullptr || create_wave == nullptr) return E_FAIL;
    HRESULT result = S_OK;
    mf::MediaType* wanted = nullptr;
    mf::MediaType* current = nullptr;
    mf::WaveFormat* wave = nullptr;
    result = create_type(&wanted);
    if (mf::Succeeded(result)) {
      wanted->SetGUID(mf::kMtMajorType, mf::kMediaTypeAudio);
      wanted->SetGUID(mf::kMtSubtype, mf::kAudioFormatPcm);
      result = sound_->SetCurrentMediaType(mf::kFirstAudioStream, nullptr, wanted);
      if (mf::Succeeded(result)) result = sound_->SetStreamSelection(mf::kFirstAudioStream, 1);
      if (mf::Succeeded(result)) result = sound_->GetCurrentMediaType(mf::kFirstAudioStream, &current);
      if (mf::Succeeded(result)) result = create_wave(current, &wave, nullptr, 0);
    }
    if (wanted != nullptr) wanted->Release();
    if (current != nullptr) current->Release();
    if (!mf::Succeeded(result) || wave == nullptr || wave->block_align == 0) {
      if (wave != nullptr) mf::TaskMemFree(wave);
      if (sound_ != nullptr) sound_->SetStreamSelection(mf::kFirstAudioStream, 0);
      return VFW_E_INVALID_MEDIA_TYPE;
    }
    ZiDiv::FreeMediaTypeHolder(&output_type_);
    ZiDiv::InitMediaTypeHolder(&output_type_);
    output_type_.majortype = MEDIATYPE_Audio;
    output_type_.subtype = MEDIASUBTYPE_PCM;
    output_type_.formattype = FORMAT_WaveFormatEx;
    output_type_.lSampleSize = wave->block_align;
    auto* format = static_cast<WaveFormatEx*>(CoTaskMemAlloc(sizeof(WaveFormatEx)));
    if (format == nullptr) {
      mf::TaskMemFree(wave);
      return E_OUTOFMEMORY;
    }
    *format = WaveFormatEx{1, wave->channels, wave->samples_per_second, wave->average_bytes_per_second,
                           wave->block_align, wave->bits_per_sample, 0};
    block_align_ = wave->block_align;
    average_ = wave->average_bytes_per_second;
    mf::TaskMemFree(wave);
    output_type_.cbFormat = sizeof(WaveFormatEx);
    output_type_.pbFormat = reinterpret_cast<uint8_t*>(format);
    return S_OK;
  }
  void CloseSource() {
    if (reader_ != nullptr) reader_->Release();
    if (sound_ != nullptr) sound_->Release();
    reader_ = sound_ = nullptr;
    if (has_audio_ || has_video_) ++pin_set_version_;  // the outputs go with the source
    has_audio_ = has_video_ = false;
  }
  // The outputs of a source that goes are taken apart on both sides first, so that no pin
  // downstream is left holding one.
  void DropOutputs() {
    for (D_CBaseOutputPin* pin : {static_cast<D_CBaseOutputPin*>(&output_), static_cast<D_CBaseOutputPin*>(&video_)}) {
      IPin* peer = nullptr;
      if (pin->ConnectedTo(&peer) != S_OK) continue;
      peer->Disconnect();
      peer->Release();
      pin->Disconnect();
    }
  }
  const MediaTypeHolder* output_type() const { return reader_ != nullptr ? &output_type_ : nullptr; }
  uint32_t block_align() const { return block_align_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int64_t duration() const { return duration_; }
  // 100-ns units per frame; 0 when the file gives no rate.
  int64_t frame_time() const {
    return fps_numerator_ == 0 ? 0 : static_cast<int64_t>(fps_denominator_) * 10000000 / fps_numerator_;
  }
  uint32_t fps_numerator() const { return fps_numerator_; }
  uint32_t fps_denominator() const { return fps_denominator_; }
  // The seeking interface of the source's outputs.
  HRESULT QuerySeeking(void** out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IMediaSeeking*>(&seeking_);
    seeking_.AddRef();
    return S_OK;
  }
  // Positions the source at a time (100-ns units); the graph has stopped the filter first.
  HRESULT SeekTo(int64_t time) {
    if (reader_ == nullptr) return E_UNEXPECTED;
    mf::PropVariant position;
    position.vt = mf::kVtI8;
    position.value = time;
    seek_floor_ = time;
    const bool moved = reader_->SetCurrentPosition(mf::kGuidNull, position) == mf::kOk;
    if (sound_ != nullptr && sound_ != reader_) sound_->SetCurrentPosition(mf::kGuidNull, position);
    return moved ? S_OK : E_FAIL;
  }

 private:
  // One streaming thread for each connected output, each reading its own reader: a renderer
  // that holds a sample (paused, or waiting for its time) holds up only its own stream.
  void StartStreaming() {
    if (reader_ == nullptr || video_thread_.joinable() || sound_thread_.joinable()) return;
    stopping_ = false;
    if (has_video_ && video_.IsConnected()) video_thread_ = std::thread([this] { Stream(true); });
    if (has_audio_ && output_.IsConnected()) sound_thread_ = std::thread([this] { Stream(false); });
  }
  void StopStreaming() {
    if (video_thread_.joinable()) video_thread_.join();
    if (sound_thread_.joinable()) sound_thread_.join();
  }

  // Fills one buffer of the output (fill writes into it and returns the bytes it wrote, and may
  // move the stop time), stamps it with its times and sends it downstream; false when no buffer
  // came, the downstream filter refused it or the filter is stopping.
  template <typename Fill>
  bool Send(D_CBaseOutputPin& pin, REFERENCE_TIME start, REFERENCE_TIME stop, Fill fill) {
    IMediaSample* sample = nullptr;
    if (pin.ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0) != S_OK) return false;
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    sample->SetActualDataLength(fill(buffer, static_cast<uint32_t>(sample->GetSize()), &stop));
    sample->SetTime(&start, &stop);
    const HRESULT delivered = pin.DeliverSample(sample);
    sample->Release();
    return delivered == S_OK && !stopping_;
  }

  // Delivers one decoded block of sound in pieces of the output buffers' size.
  bool DeliverSound(const uint8_t* data, uint32_t length, int64_t time) {
    while (length > 0 && !stopping_) {
      uint32_t n = 0;
      REFERENCE_TIME next = time;
      const bool sent = Send(output_, time, time, [&](uint8_t* buffer, uint32_t size, REFERENCE_TIME* stop) {
        n = size - size % block_align_;
        if (n == 0 || n > length) n = length;
        std::memcpy(buffer, data, n);
        *stop = next = time + static_cast<int64_t>(n) * 10000000 / (average_ != 0 ? average_ : 1);
        return static_cast<int32_t>(n);
      });
      if (!sent) return false;
      data += n;
      length -= n;
      time = next;
    }
    return !stopping_;
  }

  // Repacks one decoded 4:2:0 frame (planes Y, U, V as the decoder laid them out) into the
  // connected video type, tightly packed, and delivers it.
  bool DeliverVideo(const uint8_t* data, uint32_t length, int64_t time) {
    PlaneLayout layout{};
    if (!FindPlaneLayout(width_, height_, length, &layout)) return true;  // not a frame: skipped
    const int64_t step = frame_time() > 0 ? frame_time() : 166666;
    return Send(video_, time, time + step, [&](uint8_t* out, uint32_t, REFERENCE_TIME*) {
      const uint32_t w = width_, h = height_, cw = Half(w), ch = Half(h);
      const uint8_t* u = data + static_cast<size_t>(layout.y_pitch) * layout.y_rows;
      const uint8_t* v = u + static_cast<size_t>(layout.chroma_pitch) * layout.chroma_rows;
      for (uint32_t row = 0; row < h; ++row) std::memcpy(out + row * w, data + row * layout.y_pitch, w);
      uint8_t* chroma = out + static_cast<size_t>(w) * h;
      const bool nv12 = video_.connection_type().subtype == MEDIASUBTYPE_NV12;
      for (uint32_t row = 0; row < ch; ++row) {
        const uint8_t* u_row = u + row * layout.chroma_pitch;
        const uint8_t* v_row = v + row * layout.chroma_pitch;
        if (nv12) {
          uint8_t* target = chroma + static_cast<size_t>(row) * 2 * cw;
          for (uint32_t x = 0; x < cw; ++x) {
            target[2 * x] = u_row[x];
            target[2 * x + 1] = v_row[x];
          }
        } else {
          std::memcpy(chroma + static_cast<size_t>(row) * cw, v_row, cw);
          std::memcpy(chroma + static_cast<size_t>(cw) * ch + static_cast<size_t>(row) * cw, u_row, cw);
        }
      }
      return static_cast<int32_t>(FrameBytes(w, h));
    });
  }

  // One stream, the pictures or the sound, delivered to its output until its end, which is
  // passed downstream; a read that fails or a sample refused downstream aborts the graph,
  // unless the filter is stopping.
  void Stream(bool video) {
    mf::SourceReader* from = video ? reader_ : sound_;
    const uint32_t index = video ? mf::kFirstVideoStream : mf::kFirstAudioStream;
    HRESULT failure = S_OK;
    while (!stopping_) {
      uint32_t flags = 0;
      int64_t time = 0;
      mf::Sample* sample = nullptr;
      const HRESULT read = from->ReadSample(index, 0, nullptr, &flags, &time, &sample);
      if (!mf::Succeeded(read) || (flags & mf::kReaderFlagError) != 0) {
        if (sample != nullptr) sample->Release();
        failure = mf::Succeeded(read) ? E_FAIL : read;
        break;
      }
      bool going = true;
      if (sample != nullptr) {
        mf::MediaBuffer* buffer = nullptr;
        if (mf::Succeeded(sample->ConvertToContiguousBuffer(&buffer))) {
          uint8_t* data = nullptr;
          uint32_t max_length = 0, length = 0;
          if (mf::Succeeded(buffer->Lock(&data, &max_length, &length))) {
            // What ends before a sought time was decoded only to reach it: not delivered.
            if (video) {
              going = time + frame_time() <= seek_floor_ || DeliverVideo(data, length, time);
            } else {
              const int64_t span = average_ != 0 ? static_cast<int64_t>(length) * 10000000 / average_ : 0;
              going = time + span <= seek_floor_ || DeliverSound(data, length, time);
            }
            buffer->Unlock();
          }
          buffer->Release();
        }
        sample->Release();
      }
      if (!going) {
        failure = E_FAIL;  // downstream refused a sample
        break;
      }
      if ((flags & mf::kReaderFlagEndOfStream) != 0) {
        (video ? static_cast<D_CBaseOutputPin&>(video_) : output_).ForwardEndOfStream();
        break;
      }
    }
    if (failure != S_OK && !stopping_ && event_sink() != nullptr) event_sink()->Notify(EC_ERRORABORT, failure, 0);
  }

  // The source's positions in media time or in frames: what the renderers' requests come to.
  // It knows the stream's length and moves to a position; the position now is the graph's.
  class Seeking final : public IMediaSeeking {
   public:
    explicit Seeking(DecoderFilter* decoder) : decoder_(decoder) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return decoder_->owner()->QueryInterface(iid, out); }
    uint32_t AddRef() override { return decoder_->owner()->AddRef(); }
    uint32_t Release() override { return decoder_->owner()->Release(); }
    static constexpr uint32_t kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                              AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos |
                                              AM_SEEKING_CanGetDuration;
    HRESULT GetCapabilities(uint32_t* capabilities) override {
      if (capabilities == nullptr) return E_POINTER;
      *capabilities = kCapabilities;
      return S_OK;
    }
    HRESULT CheckCapabilities(uint32_t* capabilities) override {
      if (capabilities == nullptr) return E_POINTER;
      const uint32_t asked = *capabilities;
      *capabilities &= kCapabilities;
      return *capabilities == asked ? S_OK : (*capabilities != 0 ? S_FALSE : E_FAIL);
    }
    HRESULT IsFormatSupported(const GUID* format) override {
      if (format == nullptr) return E_POINTER;
      return Known(*format) ? S_OK : S_FALSE;
    }
    HRESULT QueryPreferredFormat(GUID* format) override { return AnswerTimeFormat(format, TIME_FORMAT_MEDIA_TIME); }
    HRESULT GetTimeFormat(GUID* format) override { return AnswerTimeFormat(format, TimeFormatOf(frames_)); }
    HRESULT IsUsingTimeFormat(const GUID* format) override { return AnswerIsUsingTimeFormat(format, frames_); }
    HRESULT SetTimeFormat(const GUID* format) override {
      if (format == nullptr) return E_POINTER;
      if (!Known(*format)) return E_INVALIDARG;
      frames_ = *format == TIME_FORMAT_FRAME;
      return S_OK;
    }
    HRESULT GetDuration(int64_t* duration) override {
      if (duration == nullptr) return E_POINTER;
      *duration = FromMediaTime(decoder_->duration(), frames_);
      return S_OK;
    }
    HRESULT GetStopPosition(int64_t* stop) override { return GetDuration(stop); }
    // The position of a playing stream is the graph's, by its clock.
    HRESULT GetCurrentPosition(int64_t*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(int64_t* target, const GUID* target_format, int64_t source,
                              const GUID* source_format) override {
      if (target == nullptr) return E_POINTER;
      if ((source_format != nullptr && !Known(*source_format)) || (target_format != nullptr && !Known(*target_format))) {
        return E_INVALIDARG;
      }
      const bool from_frames = source_format != nullptr ? *source_format == TIME_FORMAT_FRAME : frames_.load();
      const bool to_frames = target_format != nullptr ? *target_format == TIME_FORMAT_FRAME : frames_.load();
      *target = FromMediaTime(from_frames ? source * decoder_->frame_time() : source, to_frames);
      return S_OK;
    }
    // Moves to an absolute position; the stream always plays to its end.
    HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t*, uint32_t stop_flags) override {
      if ((stop_flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning) return E_NOTIMPL;
      const uint32_t how = current_flags & AM_SEEKING_PositioningBitsMask;
      if (how == AM_SEEKING_NoPositioning) return S_OK;
      if (how != AM_SEEKING_AbsolutePositioning) return E_NOTIMPL;
      if (current == nullptr) return E_POINTER;
      const int64_t target = frames_ ? *current * decoder_->frame_time() : *current;
      return decoder_->SeekTo(std::clamp<int64_t>(target, 0, decoder_->duration()));
    }
    HRESULT GetPositions(int64_t* current, int64_t* stop) override {
      if (current != nullptr) return E_NOTIMPL;
      return stop != nullptr ? GetStopPosition(stop) : S_OK;
    }
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override {
      if (earliest != nullptr) *earliest = 0;
      return latest != nullptr ? GetDuration(latest) : S_OK;
    }
    // Only the normal rate: the renderers play at the clock's pace.
    HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
    HRESULT GetRate(double* rate) override {
      if (rate == nullptr) return E_POINTER;
      *rate = 1.0;
      return S_OK;
    }
    HRESULT GetPreroll(int64_t* preroll) override {
      if (preroll == nullptr) return E_POINTER;
      *preroll = 0;
      return S_OK;
    }

   private:
    static bool Known(const GUID& format) { return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME; }
    int64_t FromMediaTime(int64_t time, bool frames) const {
      if (!frames) return time;
      const int64_t frame = decoder_->frame_time();
      return frame > 0 ? time / frame : 0;
    }
    DecoderFilter* decoder_;
    std::atomic<bool> frames_{false};
  };

  D_CCritSec lock_;
  StreamInput input_;
  PcmOutput output_;
  VideoOutput video_;
  Seeking seeking_{this};

  bool has_audio_ = false, has_video_ = false;
  uint32_t width_ = 0, height_ = 0, fps_numerator_ = 0, fps_denominator_ = 0;
  int64_t duration_ = 0;
  int64_t seek_floor_ = 0;
  MediaTypeHolder output_type_;
  mf::SourceReader* reader_ = nullptr;  // the byte stream's or the movie's pictures
  mf::SourceReader* sound_ = nullptr;   // the sound's: the same reader for a byte stream
  uint32_t block_align_ = 1;
  uint32_t average_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread video_thread_, sound_thread_;
};

StreamInput::StreamInput(DecoderFilter* filter, D_CCritSec* lock)
    : D_CBasePin("stream input", filter, lock, nullptr, u"Input", PINDIR_INPUT), decoder_(filter) {}

HRESULT StreamInput::FinishConnection(IPin* other) {
  void* asked = nullptr;
  const HRESULT result = other->QueryInterface(IID_IAsyncReader, &asked);
  if (Failed(result)) return result;
  if (reader_ != nullptr) reader_->Release();
  reader_ = static_cast<IAsyncReader*>(asked);
  return decoder_->OpenSource(reader_);
}

HRESULT StreamInput::TearDownConnection() {
  decoder_->DropOutputs();
  decoder_->CloseSource();
  if (reader_ != nullptr) reader_->Release();
  reader_ = nullptr;
  return S_OK;
}

PcmOutput::PcmOutput(DecoderFilter* filter, D_CCritSec* lock)
    : D_CBaseOutputPin("pcm output", filter, lock, nullptr, u"Output"), decoder_(filter) {}

HRESULT PcmOutput::InnerQueryInterface(const IID& iid, void** out) {
  return iid == IID_IMediaSeeking ? decoder_->QuerySeeking(out) : D_CBaseOutputPin::InnerQueryInterface(iid, out);
}

HRESULT PcmOutput::AcceptsMediaType(const MediaTypeHolder* type) {
  const MediaTypeHolder* own = decoder_->output_type();
  return own != nullptr && ZiDiv::MediaTypesEqual(type, own) ? S_OK : S_FALSE;
}

HRESULT PcmOutput::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  const MediaTypeHolder* own = decoder_->output_type();
  if (position > 0 || own == nullptr) return VFW_S_NO_MORE_ITEMS;
  ZiDiv::FreeMediaTypeHolder(type);
  return ZiDiv::CopyMediaTypeHolder(type, own);
}

HRESULT PcmOutput::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const int32_t align = static_cast<int32_t>(decoder_->block_align());
  ALLOCATOR_PROPERTIES want{4, 65536 - 65536 % (align > 0 ? align : 1), request->cbAlign > 0 ? request->cbAlign : 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(&want, &actual);
}

VideoOutput::VideoOutput(DecoderFilter* filter, D_CCritSec* lock)
    : D_CBaseOutputPin("video output", filter, lock, nullptr, u"Video"), decoder_(filter) {}

HRESULT VideoOutput::InnerQueryInterface(const IID& iid, void** out) {
  return iid == IID_IMediaSeeking ? decoder_->QuerySeeking(out) : D_CBaseOutputPin::InnerQueryInterface(iid, out);
}

HRESULT VideoOutput::AcceptsMediaType(const MediaTypeHolder* type) {
  if (type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo) return S_FALSE;
  return type->subtype == MEDIASUBTYPE_NV12 || type->subtype == MEDIASUBTYPE_YV12 ? S_OK : S_FALSE;
}

HRESULT VideoOutput::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 1 || decoder_->width() == 0) return VFW_S_NO_MORE_ITEMS;
  ZiDiv::FreeMediaTypeHolder(type);
  ZiDiv::InitMediaTypeHolder(type);
  type->majortype = MEDIATYPE_Video;
  type->subtype = position == 0 ? MEDIASUBTYPE_NV12 : MEDIASUBTYPE_YV12;
  type->formattype = FORMAT_VideoInfo;
  type->bFixedSizeSamples = 1;
  const uint32_t w = decoder_->width(), h = decoder_->height();
  type->lSampleSize = FrameBytes(w, h);
  auto* header = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (header == nullptr) return E_OUTOFMEMORY;
  *header = VIDEOINFOHEADER{};
  header->AvgTimePerFrame = decoder_->frame_time();
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biWidth = static_cast<int32_t>(w);
  header->bmiHeader.biHeight = -static_cast<int32_t>(h);
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biBitCount = 12;
  header->bmiHeader.biSizeImage = type->lSampleSize;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = reinterpret_cast<uint8_t*>(header);
  return S_OK;
}

HRESULT VideoOutput::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const int32_t frame = static_cast<int32_t>(FrameBytes(decoder_->width(), decoder_->height()) + 16);
  ALLOCATOR_PROPERTIES want{3, frame, request->cbAlign > 0 ? request->cbAlign : 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(&want, &actual);
}

// ---- Objects of one interface ----

// The IUnknown of a stand-in object that offers one interface: its references counted, and the
// object deleted with the last.
template <typename Interface, const IID& kInterfaceId>
class OneInterface : public Interface {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid != kInterfaceId && iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
  uint32_t Release() override {
    const int32_t left = --references_;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

 protected:
  virtual ~OneInterface() = default;

 private:
  std::atomic<int32_t> references_{1};
};

// ---- Filter enumerator ----

class FilterList final : public OneInterface<IEnumFilters, IID_IEnumFilters> {
 public:
  explicit FilterList(const std::vector<IBaseFilter*>& filters) : filters_(filters) {
    for (IBaseFilter* f : filters_) f->AddRef();
  }
  HRESULT Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) override {
    if (filters == nullptr) return E_POINTER;
    uint32_t got = 0;
    while (got < count && position_ < filters_.size()) {
      filters[got] = filters_[position_++];
      filters[got]->AddRef();
      ++got;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    position_ += count;
    return position_ <= filters_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** out) override {
    if (out == nullptr) return E_POINTER;
    auto* copy = new (std::nothrow) FilterList(filters_);
    if (copy == nullptr) return E_OUTOFMEMORY;
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

 private:
  ~FilterList() override {
    for (IBaseFilter* f : filters_) f->Release();
  }
  std::vector<IBaseFilter*> filters_;
  size_t position_ = 0;
};

// ---- Reference clock ----

// The graph's clock in 100-ns units, with advises signalled by a thread of its own when their
// time comes: the monotonic clock, or, while the sound device advances only as it is asked for
// frames (a run that captures its output frame by frame), the device's position, so that the
// graph's sound and pictures keep pace with the output whatever the machine's load.
class SystemClock final : public OneInterface<IReferenceClock, IID_IReferenceClock> {
 public:
  SystemClock() : thread_([this] { Serve(); }) {}
  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (time == nullptr) return E_POINTER;
    *time = Now();
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, IClockSignal* target, uintptr_t* cookie) override {
    if (target == nullptr || cookie == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    const uintptr_t id = ++last_cookie_;
    advises_.push_back({id, base + stream, target});
    *cookie = id;
    wake_.notify_all();
    return S_OK;
  }
  HRESULT Unadvise(uintptr_t cookie) override {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = advises_.begin(); it != advises_.end(); ++it) {
      if (it->cookie == cookie) {
        advises_.erase(it);
        return S_OK;
      }
    }
    return S_FALSE;
  }
  static REFERENCE_TIME Now() {
    const int64_t device = platform::FrameDrivenSoundDeviceTime();
    if (device >= 0) return device;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
  }

 private:
  ~SystemClock() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
      const REFERENCE_TIME now = Now();
      REFERENCE_TIME next = INT64_MAX;
      for (auto it = advises_.begin(); it != advises_.end();) {
        if (it->due <= now) {
          it->target->Signal();
          it = advises_.erase(it);
        } else {
          next = std::min(next, it->due);
          ++it;
        }
      }
      if (next == INT64_MAX) {
        wake_.wait(guard);
      } else if (platform::FrameDrivenSoundDeviceTime() >= 0) {
        // The device's position moves when frames are asked for, not with time: looked at often.
        wake_.wait_for(guard, kFrameClockLook);
      } else {
        wake_.wait_for(guard, std::chrono::nanoseconds((next - now) * 100));
      }
    }
  }
  static constexpr std::chrono::milliseconds kFrameClockLook{1};
  struct Advise {
    uintptr_t cookie;
    REFERENCE_TIME due;
    IClockSignal* target;
  };
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Advise> advises_;
  uintptr_t last_cookie_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

// ---- Graph ----

// Calls `each` for every pin of a filter, in its order.
template <typename Each>
void ForEachPin(IBaseFilter* filter, Each each) {
  IEnumPins* pins = nullptr;
  if (Failed(filter->EnumPins(&pins)) || pins == nullptr) return;
  IPin* pin = nullptr;
  uint32_t fetched = 0;
  bool going = true;
  while (going && pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
    going = each(pin);
    pin->Release();
  }
  pins->Release();
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

bool IsConnected(IPin* pin) {
  IPin* other = nullptr;
  if (pin->ConnectedTo(&other) != S_OK) return false;
  other->Release();
  return true;
}

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEvent,
                          public IMediaEventSink,
                          public IMediaFilter,
                          public IMediaSeeking,
                          public IBasicAudio {
 public:
  FilterGraph() { ++live_graphs; }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph) {
      *out = static_cast<IGraphBuilder*>(this);
    } else if (iid == IID_IMediaControl) {
      *out = static_cast<IMediaControl*>(this);
    } else if (iid == IID_IMediaEvent) {
      *out = static_cast<IMediaEvent*>(this);
    } else if (iid == IID_IMediaEventSink) {
      *out = static_cast<IMediaEventSink*>(this);
    } else if (iid == IID_IMediaFilter) {
      *out = static_cast<IMediaFilter*>(this);
    } else if (iid == IID_IMediaSeeking) {
      *out = static_cast<IMediaSeeking*>(this);
    } else if (iid == IID_IBasicAudio) {
      *out = static_cast<IBasicAudio*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
  uint32_t Release() override {
    const int32_t left = --references_;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

  // IFilterGraph.
  HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HRESULT result = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), name);
    if (Failed(result)) return result;
    filter->AddRef();
    filters_.push_back(filter);
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (*it != filter) continue;
      ForEachPin(filter, [](IPin* pin) {
        IPin* other = nullptr;
        if (pin->ConnectedTo(&other) == S_OK) {
          other->Disconnect();
          other->Release();
        }
        pin->Disconnect();
        return true;
      });
      filter->JoinFilterGraph(nullptr, nullptr);
      filters_.erase(it);
      filter->Release();
      return S_OK;
    }
    return VFW_E_NOT_FOUND;
  }
  HRESULT EnumFilters(IEnumFilters** out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *out = new (std::nothrow) FilterList(filters_);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT FindFilterByName(const char16_t*, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin* out_pin, IPin* in_pin, const MediaTypeHolder* type) override {
    if (out_pin == nullptr || in_pin == nullptr) return E_POINTER;
    return WhileConnecting([&] { return out_pin->Connect(in_pin, type); });
  }
  // A filter asks for a pin to be connected again (as an in-place filter does once both its
  // sides are connected); the graph does it once the connection that asked has finished.
  HRESULT Reconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    pin->AddRef();
    pending_reconnects_.push_back(pin);
    return S_OK;
  }
  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    return pin->Disconnect();
  }
  // The graph's own clock becomes every filter's reference clock.
  HRESULT SetDefaultSyncSource() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (clock_ == nullptr) clock_ = new (std::nothrow) SystemClock;
    if (clock_ == nullptr) return E_OUTOFMEMORY;
    return SetSyncSource(clock_);
  }
  // IGraphBuilder.
  HRESULT Connect(IPin* out_pin, IPin* in_pin) override {
    if (out_pin == nullptr || in_pin == nullptr) return E_POINTER;
    return WhileConnecting([&] { return out_pin->Connect(in_pin, nullptr); });
  }
  HRESULT Render(IPin* out_pin) override {
    if (out_pin == nullptr) return E_POINTER;
    return WhileConnecting([&] { return RenderPin(out_pin, 0); });
  }
  HRESULT RenderFile(const char16_t* path, const char16_t*) override {
    if (path == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    void* made = nullptr;
    DecoderFilter* decoder = nullptr;
    HRESULT result = MakeCounted<DecoderFilter>(IID_IBaseFilter, &made, &decoder);
    if (Failed(result)) return result;
    auto* source = static_cast<IBaseFilter*>(made);
    result = decoder->OpenFile(path);
    if (Succeeded(result)) result = AddFilter(source, u"Source");
    source->Release();  // the graph holds it now, or it is gone
    if (Failed(result)) return result;
    ++connecting_;
    ForEachPin(source, [&](IPin* pin) {
      if (DirectionOf(pin) != PINDIR_OUTPUT) return true;
      const HRESULT rendered = RenderPin(pin, 0);
      // The video must reach a renderer; a sound track nothing takes is left unconnected.
      if (Failed(rendered) && DirectionOf(pin) == PINDIR_OUTPUT && pin == decoder->PinAt(decoder->PinCount() - 1)) {
        result = rendered;
      }
      return Succeeded(result);
    });
    FinishConnecting();
    if (Failed(result)) {
      RemoveFilter(source);
      return result;
    }
    file_source_ = decoder;
    return SetDefaultSyncSource();
  }
  // IMediaControl and IMediaFilter. A clocked graph runs from where its position stands.
  HRESULT Run() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ == State_Running) return S_OK;
    REFERENCE_TIME start = 0;
    if (clock_ != nullptr) start = SystemClock::Now() - position_;
    run_start_ = start;
    return Run(start);
  }
  HRESULT Run(REFERENCE_TIME start) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
      std::lock_guard<std::mutex> hold(event_lock_);
      completed_ = false;
      code_ = 0;
      finished_.clear();
      renderers_ = 0;
      for (IBaseFilter* f : filters_) renderers_ += IsRenderer(f) ? 1 : 0;
    }
    // Every filter is paused before any runs, and each before the filters that feed it (a
    // source streams from its pause on), so that no sample reaches a stopped filter.
    const std::vector<IBaseFilter*> order = DownstreamFirst();
    for (IBaseFilter* f : order) {
      const HRESULT result = f->Pause();
      if (Failed(result)) return result;
    }
    for (IBaseFilter* f : order) {
      const HRESULT result = f->Run(start);
      if (Failed(result)) return result;
    }
    state_ = State_Running;
    return S_OK;
  }
  // The pause is complete once every renderer holds the sample it stands on (or the end of its
  // stream): a paused movie then shows the frame of its position. The graph does not wait for
  // that: a pause whose renderers are still waiting returns S_FALSE at once, as a graph in
  // transition, and each renderer completes it when its sample comes (the movie's frame pickup
  // shows the frame then). The caller is the main thread, which a source that never delivers
  // must not hold.
  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ == State_Running && clock_ != nullptr) position_ = CurrentPosition();
    for (IBaseFilter* f : DownstreamFirst()) f->Pause();
    state_ = State_Paused;
    return InTransition() ? S_FALSE : S_OK;
  }
  // Filters stop downstream first: a delivery waiting in a renderer (paused, or for its time)
  // ends, and the source's streaming threads can be joined.
  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT first = S_OK;
    for (IBaseFilter* f : DownstreamFirst()) {
      const HRESULT result = f->Stop();
      if (Failed(result) && first == S_OK) first = result;
    }
    state_ = State_Stopped;
    return first;
  }
  // The state, and VFW_S_STATE_INTERMEDIATE while a renderer has not yet completed the pause.
  // The answer comes at once whatever the time-out: its callers ask from the main thread, frame
  // after frame, and ask again; a transition that waits on a source that never delivers would
  // hold each of those frames for the whole time-out.
  HRESULT GetState(int32_t, int32_t* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *state = state_;
    return InTransition() ? VFW_S_STATE_INTERMEDIATE : S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
  }
  HRESULT GetState(uint32_t, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *state = state_;
    return InTransition() ? VFW_S_STATE_INTERMEDIATE : S_OK;
  }
  // The clock every filter runs by (none: the graph runs as fast as its filters go).
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (IBaseFilter* f : filters_) f->SetSyncSource(clock);
    if (clock != nullptr) clock->AddRef();
    if (sync_ != nullptr) sync_->Release();
    sync_ = clock;
    return S_OK;
  }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *clock = sync_;
    if (sync_ != nullptr) sync_->AddRef();
    return S_OK;
  }
  // IMediaSeeking. The graph asks its renderers, which pass each request to the filter upstream
  // of them (the source, which seeks); the current position is the graph's own, from its clock.
  HRESULT GetCapabilities(uint32_t* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint32_t common = ~0u;
    const int asked = ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      uint32_t theirs = 0;
      common &= Succeeded(seeking->GetCapabilities(&theirs)) ? theirs : 0;
    });
    *capabilities = asked == 0 ? 0 : common | (clock_ != nullptr ? AM_SEEKING_CanGetCurrentPos : 0);
    return S_OK;
  }
  HRESULT CheckCapabilities(uint32_t* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    uint32_t have = 0;
    GetCapabilities(&have);
    const uint32_t asked = *capabilities;
    *capabilities &= have;
    return *capabilities == asked ? S_OK : (*capabilities != 0 ? S_FALSE : E_FAIL);
  }
  // A format every renderer's source takes.
  HRESULT IsFormatSupported(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool all = true;
    const int asked = ForEachRendererSeeking([&](IMediaSeeking* seeking) { all = all && seeking->IsFormatSupported(format) == S_OK; });
    return asked > 0 && all ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override { return AnswerTimeFormat(format, TIME_FORMAT_MEDIA_TIME); }
  HRESULT GetTimeFormat(GUID* format) override { return AnswerTimeFormat(format, TimeFormatOf(frames_)); }
  HRESULT IsUsingTimeFormat(const GUID* format) override { return AnswerIsUsingTimeFormat(format, frames_); }
  // Every renderer takes the format, or the graph keeps the one it had.
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT result = S_OK;
    const int asked = ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      const HRESULT set = seeking->SetTimeFormat(format);
      if (Failed(set) && Succeeded(result)) result = set;
    });
    if (asked == 0) return E_NOTIMPL;
    if (Succeeded(result)) frames_ = *format == TIME_FORMAT_FRAME;
    return result;
  }
  // The longest of the renderers' streams.
  HRESULT GetDuration(int64_t* duration) override {
    return Longest(duration, [](IMediaSeeking* seeking, int64_t* value) { return seeking->GetDuration(value); });
  }
  HRESULT GetStopPosition(int64_t* stop) override {
    return Longest(stop, [](IMediaSeeking* seeking, int64_t* value) { return seeking->GetStopPosition(value); });
  }
  HRESULT GetCurrentPosition(int64_t* current) override {
    if (current == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (file_source_ == nullptr) return E_NOTIMPL;
    const int64_t at = state_ == State_Running ? CurrentPosition() : position_;
    if (!frames_) {
      *current = at;
      return S_OK;
    }
    return ConvertTimeFormat(current, &TIME_FORMAT_FRAME, at, &TIME_FORMAT_MEDIA_TIME);
  }
  // The first renderer that answers.
  HRESULT ConvertTimeFormat(int64_t* target, const GUID* target_format, int64_t source,
                            const GUID* source_format) override {
    if (target == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT result = E_NOTIMPL;
    ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      if (result != S_OK) result = seeking->ConvertTimeFormat(target, target_format, source, source_format);
    });
    return result;
  }
  // Seeks the file: the graph stops, every renderer passes the positions to its source, and the
  // graph returns to its state.
  HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if ((current_flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning &&
        (stop_flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) {
      return S_OK;
    }
    const FILTER_STATE previous = state_;
    Stop();
    HRESULT result = S_OK;
    const int asked = ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      const HRESULT set = seeking->SetPositions(current, current_flags, stop, stop_flags);
      if (Failed(set) && Succeeded(result)) result = set;
    });
    if (asked == 0) result = E_NOTIMPL;
    if (Succeeded(result) && current != nullptr &&
        (current_flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && file_source_ != nullptr) {
      int64_t target = *current;
      if (frames_) target *= file_source_->frame_time();
      position_ = std::clamp<int64_t>(target, 0, file_source_->duration());
    }
    if (previous == State_Running) {
      Run();
    } else if (previous == State_Paused) {
      Pause();
    }
    return result;
  }
  HRESULT GetPositions(int64_t* current, int64_t* stop) override {
    HRESULT result = current != nullptr ? GetCurrentPosition(current) : S_OK;
    if (Succeeded(result) && stop != nullptr) result = GetStopPosition(stop);
    return result;
  }
  HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override {
    if (earliest != nullptr) *earliest = 0;
    return latest != nullptr ? GetDuration(latest) : S_OK;
  }
  // Every renderer's source takes the rate, or the first refusal is returned.
  HRESULT SetRate(double rate) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT result = S_OK;
    const int asked = ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      const HRESULT set = seeking->SetRate(rate);
      if (Failed(set) && Succeeded(result)) result = set;
    });
    return asked == 0 ? E_NOTIMPL : result;
  }
  HRESULT GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT result = E_NOTIMPL;
    ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      if (result != S_OK) result = seeking->GetRate(rate);
    });
    return result;
  }
  HRESULT GetPreroll(int64_t* preroll) override {
    return Longest(preroll, [](IMediaSeeking* seeking, int64_t* value) { return seeking->GetPreroll(value); });
  }
  // IBasicAudio: the volume of every audio renderer in the graph, and of those added later.
  HRESULT put_Volume(int32_t volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    volume_ = volume;
    for (IBaseFilter* f : filters_) {
      void* audio = nullptr;
      if (f->QueryInterface(IID_IBasicAudio, &audio) != S_OK || audio == nullptr) continue;
      static_cast<IBasicAudio*>(audio)->put_Volume(volume);
      static_cast<IBasicAudio*>(audio)->Release();
    }
    return S_OK;
  }
  HRESULT get_Volume(int32_t* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = volume_;
    return S_OK;
  }
  // IMediaEvent.
  HRESULT WaitForCompletion(int32_t timeout, int32_t* code) override {
    if (code == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> hold(event_lock_);
    const auto done = [this] { return completed_; };
    if (timeout < 0) {
      wake_.wait(hold, done);
    } else if (!wake_.wait_for(hold, std::chrono::milliseconds(timeout), done)) {
      *code = 0;
      return E_ABORT;
    }
    *code = code_;
    return S_OK;
  }
  // IMediaEventSink. The graph is complete when every renderer has reported the end of its
  // stream (a renderer with nothing connected does so as it runs), or at once on an abort.
  HRESULT Notify(int32_t code, intptr_t, intptr_t sender) override {
    if (code != EC_COMPLETE && code != EC_ERRORABORT) return S_OK;
    {
      std::lock_guard<std::mutex> hold(event_lock_);
      if (completed_) return S_OK;
      if (code == EC_COMPLETE) {
        if (std::find(finished_.begin(), finished_.end(), sender) == finished_.end()) finished_.push_back(sender);
        if (static_cast<int>(finished_.size()) < renderers_) return S_OK;
      }
      completed_ = true;
      code_ = code;
    }
    wake_.notify_all();
    return S_OK;
  }

 private:
  ~FilterGraph() {
    Stop();
    // Connections hold their pins' filters: every pin is taken apart before the filters go.
    for (IBaseFilter* f : filters_) ForEachPin(f, [](IPin* pin) {
        pin->Disconnect();
        return true;
      });
    for (IBaseFilter* f : filters_) {
      f->SetSyncSource(nullptr);
      f->JoinFilterGraph(nullptr, nullptr);
      f->Release();
    }
    if (sync_ != nullptr) sync_->Release();
    if (clock_ != nullptr) clock_->Release();
    --live_graphs;
  }

  // The graph's filters, each after every filter its outputs feed (a cycle, which a graph
  // cannot hold, would leave the rest in the order they were added).
  std::vector<IBaseFilter*> DownstreamFirst() {
    std::vector<IBaseFilter*> order, left = filters_;
    while (!left.empty()) {
      const size_t before = left.size();
      for (auto it = left.begin(); it != left.end();) {
        bool fed_all_placed = true;
        ForEachPin(*it, [&](IPin* pin) {
          IPin* other = nullptr;
          if (DirectionOf(pin) != PINDIR_OUTPUT || pin->ConnectedTo(&other) != S_OK || other == nullptr) return true;
          PIN_INFO info{};
          if (other->QueryPinInfo(&info) == S_OK && info.pFilter != nullptr) {
            fed_all_placed = std::find(left.begin(), left.end(), info.pFilter) == left.end();
            info.pFilter->Release();
          }
          other->Release();
          return fed_all_placed;
        });
        if (fed_all_placed) {
          order.push_back(*it);
          it = left.erase(it);
        } else {
          ++it;
        }
      }
      if (left.size() == before) {
        order.insert(order.end(), left.begin(), left.end());
        break;
      }
    }
    return order;
  }

  // The running position: the clock's time since the run's start, within the file.
  int64_t CurrentPosition() const {
    int64_t at = SystemClock::Now() - run_start_;
    if (at < 0) at = 0;
    if (file_source_ != nullptr && at > file_source_->duration()) at = file_source_->duration();
    return at;
  }
  // Calls `each` with the seeking interface of every renderer of the graph that offers one (a
  // renderer passes the requests upstream); the number of renderers asked.
  template <typename Each>
  int ForEachRendererSeeking(Each each) {
    int asked = 0;
    for (IBaseFilter* f : filters_) {
      if (!IsRenderer(f)) continue;
      void* seeking = nullptr;
      if (f->QueryInterface(IID_IMediaSeeking, &seeking) != S_OK || seeking == nullptr) continue;
      ++asked;
      each(static_cast<IMediaSeeking*>(seeking));
      static_cast<IMediaSeeking*>(seeking)->Release();
    }
    return asked;
  }
  // The largest of the renderers' answers; the first failure when none answers.
  template <typename Ask>
  HRESULT Longest(int64_t* value, Ask ask) {
    if (value == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT result = E_NOTIMPL;
    bool found = false;
    ForEachRendererSeeking([&](IMediaSeeking* seeking) {
      int64_t theirs = 0;
      const HRESULT asked = ask(seeking, &theirs);
      if (Succeeded(asked)) {
        *value = found ? std::max(*value, theirs) : theirs;
        found = true;
        result = S_OK;
      } else if (!found && result == E_NOTIMPL) {
        result = asked;
      }
    });
    return result;
  }

  // Runs a connecting step under the graph's lock; the reconnections it asked for follow it.
  template <typename Step>
  HRESULT WhileConnecting(Step step) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++connecting_;
    const HRESULT result = step();
    FinishConnecting();
    return result;
  }

  // After the outermost connecting call: the asked reconnections, each with the type the pin
  // holds. A reconnection that fails leaves the pins as the failed connection left them.
  void FinishConnecting() {
    if (--connecting_ > 0) return;
    while (!pending_reconnects_.empty()) {
      IPin* pin = pending_reconnects_.front();
      pending_reconnects_.erase(pending_reconnects_.begin());
      IPin* other = nullptr;
      if (pin->ConnectedTo(&other) == S_OK && other != nullptr) {
        MediaTypeHolder type;
        ZiDiv::InitMediaTypeHolder(&type);
        if (pin->ConnectionMediaType(&type) == S_OK) {
          const bool output = DirectionOf(pin) == PINDIR_OUTPUT;
          IPin* out_pin = output ? pin : other;
          IPin* in_pin = output ? other : pin;
          out_pin->Disconnect();
          in_pin->Disconnect();
          ++connecting_;
          out_pin->Connect(in_pin, &type);
          --connecting_;
        }
        ZiDiv::FreeMediaTypeHolder(&type);
        other->Release();
      }
      pin->Release();
    }
  }

  // Connects an output pin to a free input pin of a filter already in the graph, or to a new
  // filter of the graph's own (the decoder for a byte stream, the audio renderer for sound, the
  // null renderer for anything else), and renders onward from there.
  HRESULT RenderPin(IPin* out_pin, int depth) {
    if (depth > 8) return VFW_E_CANNOT_RENDER;
    IBaseFilter* owner = nullptr;
    PIN_INFO info{};
    if (out_pin->QueryPinInfo(&info) == S_OK) owner = info.pFilter;
    if (owner != nullptr) owner->Release();
    IBaseFilter* next = nullptr;
    for (IBaseFilter* f : filters_) {
      if (f == owner) continue;
      ForEachPin(f, [&](IPin* pin) {
        if (DirectionOf(pin) != PINDIR_INPUT || IsConnected(pin)) return true;
        if (out_pin->Connect(pin, nullptr) == S_OK) next = f;
        return next == nullptr;
      });
      if (next != nullptr) break;
    }
    if (next == nullptr) {
      // A byte stream goes to a decoder, sound to the audio renderer, anything else is let go.
      const GUID major = FirstProposedMajorType(out_pin);
      const bool stream = major == MEDIATYPE_Stream, audio = major == MEDIATYPE_Audio;
      void* made = nullptr;
      AudioRenderer* audio_renderer = nullptr;
      HRESULT result = stream  ? MakeCounted<DecoderFilter>(IID_IBaseFilter, &made)
                       : audio ? MakeCounted<AudioRenderer>(IID_IBaseFilter, &made, &audio_renderer)
                               : MakeCounted<NullRenderer>(IID_IBaseFilter, &made);
      if (Failed(result)) return result;
      if (audio_renderer != nullptr) audio_renderer->put_Volume(volume_);
      next = static_cast<IBaseFilter*>(made);
      result = AddFilter(next, stream ? u"Decoder" : audio ? u"Audio Renderer" : u"Null Renderer");
      next->Release();  // the graph holds it now
      if (Failed(result)) return result;
      bool connected = false;
      ForEachPin(next, [&](IPin* pin) {
        if (DirectionOf(pin) == PINDIR_INPUT) connected = out_pin->Connect(pin, nullptr) == S_OK;
        return false;
      });
      if (!connected) {
        RemoveFilter(next);
        return VFW_E_CANNOT_RENDER;
      }
    }
    HRESULT result = S_OK;
    ForEachPin(next, [&](IPin* pin) {
      if (DirectionOf(pin) == PINDIR_OUTPUT && !IsConnected(pin)) result = RenderPin(pin, depth + 1);
      return Succeeded(result);
    });
    return result;
  }

  static bool IsRenderer(IBaseFilter* filter) {
    bool inputs = false, outputs = false;
    ForEachPin(filter, [&](IPin* pin) {
      (DirectionOf(pin) == PINDIR_INPUT ? inputs : outputs) = true;
      return true;
    });
    return inputs && !outputs;
  }

  // Whether a renderer of the paused graph has yet to complete the pause (its state answer,
  // asked without waiting, is anything but S_OK). A stopped or running graph has no transition
  // left: its filters reach those states as they are told.
  bool InTransition() {
    if (state_ != State_Paused) return false;
    for (IBaseFilter* f : filters_) {
      FILTER_STATE state = State_Paused;
      if (IsRenderer(f) && f->GetState(0, &state) != S_OK) return true;
    }
    return false;
  }

  static GUID FirstProposedMajorType(IPin* pin) {
    GUID major{};
    IEnumMediaTypes* types = nullptr;
    if (Failed(pin->EnumMediaTypes(&types)) || types == nullptr) return major;
    MediaTypeHolder* type = nullptr;
    uint32_t fetched = 0;
    if (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
      major = type->majortype;
      ZiDiv::DeleteTaskMediaType(type);
    }
    types->Release();
    return major;
  }

  std::atomic<int32_t> references_{1};
  std::recursive_mutex lock_;
  std::vector<IBaseFilter*> filters_;
  std::vector<IPin*> pending_reconnects_;
  int connecting_ = 0;
  FILTER_STATE state_ = State_Stopped;
  SystemClock* clock_ = nullptr;
  IReferenceClock* sync_ = nullptr;  // the filters' clock, one reference held
  DecoderFilter* file_source_ = nullptr;  // held through filters_
  bool frames_ = false;
  int64_t position_ = 0;
  REFERENCE_TIME run_start_ = 0;
  int32_t volume_ = 0;
  std::mutex event_lock_;
  std::condition_variable wake_;
  bool completed_ = false;
  int32_t code_ = 0;
  std::vector<intptr_t> finished_;  // renderers that have reported the end of their stream
  int renderers_ = 0;               // filters with inputs and no outputs when the graph ran
};

HRESULT CreateFilterGraph(IUnknown* outer, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return E_NOINTERFACE;
  if (refuse_graphs) return REGDB_E_CLASSNOTREG;
  if (const ClassFactory scripted = scripted_graphs.load(); scripted != nullptr) return scripted(outer, iid, out);
  auto* graph = new (std::nothrow) FilterGraph;
  if (graph == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = graph->QueryInterface(iid, out);
  graph->Release();
  return result;
}

HRESULT CreateNullRenderer(IUnknown* outer, const IID& iid, void** out) {
  if (outer != nullptr) return E_NOINTERFACE;
  return MakeCounted<NullRenderer>(iid, out);
}

}  // namespace

void RegisterStandInClasses() {
  ZiDiv::RegisterFrameworkClasses();
  RegisterComClass(CLSID_FilterGraph, CreateFilterGraph);
  RegisterComClass(CLSID_NullRenderer, CreateNullRenderer);
}

void RefuseFilterGraphs(bool refuse) { refuse_graphs = refuse; }

void MakeFilterGraphsWith(ClassFactory factory) { scripted_graphs.store(factory); }

int LiveGraphCount() { return live_graphs.load(); }

}  // namespace dshow
}  // namespace platform
