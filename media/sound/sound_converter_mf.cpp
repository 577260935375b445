// The media framework's sound decoder and the byte stream its reader reads the converter's
// stream through.
#include "media/sound/sound_converter_mf.h"

#include <chrono>
#include <cstring>
#include <new>

#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/win_api_table.h"
#include "media/sound/sound_converter.h"

namespace ZiDiv {

namespace mf = platform::mf;

namespace sound_mf_detail {

// Shared by the whole process: the first Setup to get that far makes the startup call, and later
// ones skip it.
int g_media_foundation_started = 0;

// Units of 100 ns in one second, the scale of the framework's times and durations.
constexpr uint64_t kUnits = 10000000;

// An entry of the framework's libraries from the API table, or null.
void* TableEntry(const char* library_name, int index) {
  const int library = FindWinApiLibrary(library_name);
  if (library < 0) return nullptr;
  const WinApiLibrary& entry = GetWinApiTable().libraries[library];
  // A library can be listed in the table and still have no module on this system. Callers test for
  // null and refuse the decoder instead of failing to start.
  if (entry.module == nullptr || index >= entry.entry_count) return nullptr;
  return entry.entries[index];
}

// The cast is unchecked, so the Entry type named by the caller has to match the function behind
// the index.
template <typename Entry>
Entry Mfplat(int index) {
  return reinterpret_cast<Entry>(TableEntry("Mfplat.dll", index));
}
template <typename Entry>
Entry Mfreadwrite(int index) {
  return reinterpret_cast<Entry>(TableEntry("Mfreadwrite.dll", index));
}

// value x multiplier / divisor through the 128-bit helpers (values not negative).
uint64_t MulDiv(uint64_t value, uint64_t multiplier, uint64_t divisor) {
  uint32_t product[4];
  // The product is kept in 128 bits because frames or bytes times ten million can pass 64 bits
  // before the division brings it back down. For example, 22,050 x 10,000,000 / 44,100 =
  // 5,000,000, half a second.
  Multiply128(value, multiplier, product);
  uint64_t quotient = 0;
  Divide128(product, divisor, &quotient);
  return quotient;
}

// The sample frame a time in 100-ns units falls on, rounded to the nearest frame.
int64_t FrameOfTime(int64_t time, uint32_t rate) {
  // Adding 1 before negating and again afterwards gives the magnitude of the lowest 64-bit value
  // too, whose plain negation would overflow.
  const uint64_t magnitude = time < 0 ? static_cast<uint64_t>(-(time + 1)) + 1 : static_cast<uint64_t>(time);
  uint32_t product[4];
  // Rate and divisor are both doubled so that the half added for rounding is the whole number
  // kUnits. At 44,100 Hz, time 261,224 gives 23,039,956,800; plus 10,000,000 and divided by
  // 20,000,000 that is frame 1,152, where plain truncation would give 1,151.
  Multiply128(magnitude, static_cast<uint64_t>(rate) * 2, product);
  // + one unit's half, then / (2 x units): rounding to the nearest.
  uint64_t carry = kUnits;
  // product[0] is the lowest word. The carry runs upward and the loop stops as soon as nothing is
  // left to carry.
  for (int i = 0; i < 4 && carry != 0; ++i) {
    const uint64_t sum = static_cast<uint64_t>(product[i]) + (carry & 0xFFFFFFFFu);
    product[i] = static_cast<uint32_t>(sum);
    carry = (carry >> 32) + (sum >> 32);
  }
  uint64_t frames = 0;
  Divide128(product, kUnits * 2, &frames);
  return time < 0 ? -static_cast<int64_t>(frames) : static_cast<int64_t>(frames);
}

MediaFoundationDecoderState* State(SoundConverter* c) {
  return reinterpret_cast<MediaFoundationDecoderState*>(c->decoder_state);
}
const MediaFoundationDecoderState* State(const SoundConverter* c) {
  return reinterpret_cast<const MediaFoundationDecoderState*>(c->decoder_state);
}

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
template <typename T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The stream's length, keeping its position: -1 when it cannot be told.
int64_t StreamLength(StreamData* source) {
  const int64_t at = source->ops.tell(source->stream);
  if (source->ops.seek(source->stream, 0, 2) != 0) return -1;
  const int64_t length = source->ops.tell(source->stream);
  // A position that cannot be restored counts as a failure even though the length is known,
  // because the caller would go on from the wrong place.
  if (source->ops.seek(source->stream, at, 0) != 0) return -1;
  return length;
}

// Opens reader, types and format over a new byte stream of the given length: 0, or -1 with
// what was made released. The wave format is handed out for the caller to free, or freed here
// when `wave` is null.
int OpenReader(SoundConverter* c, int64_t length, mf::WaveFormat** wave) {
  // On -1 the objects made so far remain in the state; FailSetup, the next RebuildReader or
  // Terminate releases them through ReleaseReader.
  MediaFoundationDecoderState* s = State(c);
  const auto create_reader = Mfreadwrite<mf::CreateReaderFromByteStreamEntry>(mf::kMfCreateSourceReaderFromByteStream);
  const auto create_type = Mfplat<mf::CreateMediaTypeEntry>(mf::kMfCreateMediaType);
  const auto create_wave = Mfplat<mf::CreateWaveFormatEntry>(mf::kMfCreateWaveFormatExFromMFMediaType);
  if (create_reader == nullptr || create_type == nullptr || create_wave == nullptr) return -1;
  // The new stream arrives with one reference, which the state holds until ReleaseReader.
  s->byte_stream = CreateSoundConvertMFByteStream(&c->source, length);
  if (s->byte_stream == nullptr) return -1;
  // Started before the reader is created, since the reader may issue asynchronous reads while it
  // examines the file, and only this thread completes them.
  s->byte_stream->StartReadThread();
  if (create_reader(s->byte_stream, nullptr, &s->reader) != mf::kOk) return -1;
  if (create_type(&s->requested_type) != mf::kOk) return -1;
  // Asks for PCM and nothing more, so the reader supplies the decoder, and the rate, channels and
  // width come back in current_type.
  s->requested_type->SetGUID(mf::kMtMajorType, mf::kMediaTypeAudio);
  s->requested_type->SetGUID(mf::kMtSubtype, mf::kAudioFormatPcm);
  if (s->reader->SetCurrentMediaType(mf::kFirstAudioStream, nullptr, s->requested_type) != mf::kOk) return -1;
  if (s->reader->GetCurrentMediaType(mf::kFirstAudioStream, &s->current_type) != mf::kOk) return -1;
  if (s->reader->SetStreamSelection(mf::kFirstAudioStream, 1) != mf::kOk) return -1;
  mf::WaveFormat* format = nullptr;
  if (create_wave(s->current_type, &format, nullptr, 0) != mf::kOk) return -1;
  if (wave != nullptr) {
    *wave = format;
  } else {
    mf::TaskMemFree(format);
  }
  return 0;
}

// The reader goes first because it works through the byte stream. When the byte stream's last
// reference goes, its destructor stops and joins the read thread.
void ReleaseReader(MediaFoundationDecoderState* s) {
  ReleaseObject(s->reader);
  ReleaseObject(s->current_type);
  ReleaseObject(s->requested_type);
  ReleaseObject(s->byte_stream);
}

// The null GUID selects the framework's default time format, so time is in 100-ns units.
int SetPosition(mf::SourceReader* reader, uint64_t time) {
  mf::PropVariant position;
  position.vt = mf::kVtI8;
  position.value = static_cast<int64_t>(time);
  return reader->SetCurrentPosition(mf::kGuidNull, position) == mf::kOk ? 0 : -1;
}

// A read that failed: reader and byte stream made anew at the converter's position.
int RebuildReader(SoundConverter* c) {
  MediaFoundationDecoderState* s = State(c);
  // The old reader is dropped before the source is measured, because its byte stream reads and
  // moves the same source.
  ReleaseReader(s);
  const int64_t length = StreamLength(&c->source);
  // The new reader has to meet the file from its first byte to recognise the format; the position
  // is set again afterwards.
  if (length < 0 || c->source.ops.seek(c->source.stream, 0, 0) != 0) return -1;
  // The wave format is not wanted here: out_format stays as Setup filled it, and block sizes and
  // positions keep their meaning.
  if (OpenReader(c, length, nullptr) != 0) return -1;
  // The first byte not yet handed out. Position 88,200 plus a block of 4,096 at 4 bytes a frame is
  // frame 23,074, about 0.523 s at 44,100 Hz. The reader may land a little earlier; Step drops the
  // frames before the position.
  const uint64_t bytes = static_cast<uint64_t>(c->position + c->block_valid);
  const uint64_t frames = bytes / c->out_format.block_align;
  return SetPosition(s->reader, MulDiv(frames, kUnits, c->out_format.samples_per_second));
}

}  // namespace sound_mf_detail

// ---- the byte stream ----

D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(StreamData* source, int64_t length) {
  D_SoundConvertMFByteStream* stream = new (std::nothrow) D_SoundConvertMFByteStream();
  if (stream == nullptr) return nullptr;
  // Borrowed: the source belongs to the converter and must outlive this object and its read
  // thread.
  stream->source_data_ = source;
  stream->stream_length_ = length;
  EnsureWinApiTable();
  InitializeTrackedCriticalSection(&stream->stream_lock_);
  const auto create_attributes = sound_mf_detail::Mfplat<mf::CreateAttributesEntry>(mf::kMfCreateAttributes);
  // Attributes are optional. Without them the object still works, and QueryInterface simply does
  // not offer that interface.
  if (create_attributes != nullptr) create_attributes(&stream->attributes_, 0);
  // This one reference is the creator's, so the caller releases it without an AddRef of its own.
  stream->ref_count_.store(1);
  return stream;
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  // Comes first, because the read thread uses the lock and the pending result that are given up
  // below.
  Close();
  if (attributes_ != nullptr) attributes_->Release();
  if (async_result_ != nullptr) async_result_->Release();
  DeleteTrackedCriticalSection(&stream_lock_);
}

mf::HRESULT D_SoundConvertMFByteStream::QueryInterface(const mf::MfGuid& iid, void** out) {
  if (out == nullptr) return mf::kInvalidArgument;
  *out = nullptr;
  if (iid == mf::kIidByteStream) {
    AddRef();
    *out = static_cast<D_IMFByteStream*>(this);
    return mf::kOk;
  }
  // The attributes are a separate object, so the reference is counted there and not on this
  // stream.
  if (iid == mf::kIidAttributes && attributes_ != nullptr) {
    attributes_->AddRef();
    *out = attributes_;
    return mf::kOk;
  }
  return mf::kNoInterface;
}

uint32_t D_SoundConvertMFByteStream::AddRef() { return static_cast<uint32_t>(++ref_count_); }

uint32_t D_SoundConvertMFByteStream::Release() {
  const int32_t left = --ref_count_;
  if (left == 0) {
    // Holds the count at 1 while the destructor runs, so a paired AddRef and Release during it
    // cannot reach zero and delete the object again.
    ref_count_.store(1);
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(left);
}

mf::HRESULT D_SoundConvertMFByteStream::GetCapabilities(uint32_t* capabilities) {
  if (capabilities == nullptr) return mf::kPointer;
  *capabilities = mf::kByteStreamReadable | mf::kByteStreamSeekable;
  return mf::kOk;
}

// The length is the one measured when the stream was created; it is not asked of the source again.
mf::HRESULT D_SoundConvertMFByteStream::GetLength(uint64_t* length) {
  if (length == nullptr) return mf::kPointer;
  *length = static_cast<uint64_t>(stream_length_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::SetLength(uint64_t) { return mf::kNotImplemented; }

mf::HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(uint64_t* position) {
  if (position == nullptr) return mf::kPointer;
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  *position = static_cast<uint64_t>(source_data_->ops.tell(source_data_->stream));
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(uint64_t position) {
  return Seek(mf::kSeekOriginBegin, static_cast<int64_t>(position), 0, nullptr);
}

mf::HRESULT D_SoundConvertMFByteStream::IsEndOfStream(int* end) {
  if (end == nullptr) return mf::kPointer;
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  *end = source_data_->ops.tell(source_data_->stream) >= stream_length_ ? 1 : 0;
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::Read(uint8_t* buffer, uint32_t size, uint32_t* read) {
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  // A pending request means the read thread may be using the source without holding the lock, so a
  // synchronous read would move the position under it.
  if (read_pending_ != 0) {
    LeaveTrackedCriticalSection(&stream_lock_);
    return mf::kFail;
  }
  const size_t got = source_data_->ops.read(buffer, 1, size, source_data_->stream);
  // Near the end of the source this may be less than size. The call still returns kOk, and the
  // caller learns of the end from the count.
  if (read != nullptr) *read = static_cast<uint32_t>(got);
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::BeginRead(uint8_t* buffer, uint32_t size, mf::AsyncCallback* callback,
                                                  mf::Unknown* state) {
  EnsureWinApiTable();
  const auto create_result = sound_mf_detail::Mfplat<mf::CreateAsyncResultEntry>(mf::kMfCreateAsyncResult);
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  // One request at a time: the buffer, size and result fields hold a single request, which stays
  // pending until EndRead.
  if (read_pending_ != 0 || create_result == nullptr) {
    LeaveTrackedCriticalSection(&stream_lock_);
    return mf::kFail;
  }
  // The result object carries the caller's callback and state. The read thread later passes it to
  // the framework to report completion.
  const mf::HRESULT made = create_result(nullptr, callback, state, &async_result_);
  if (made != mf::kOk) {
    LeaveTrackedCriticalSection(&stream_lock_);
    return made;
  }
  // The request is written completely before the event is set. The thread takes stream_lock_ after
  // waking, so it cannot see half of it.
  read_buffer_ = buffer;
  read_size_ = size;
  read_pending_ = 1;
  bytes_read_ = 0;
  {
    // event_lock_ is taken here inside stream_lock_. The read thread lets go of event_lock_ before
    // it takes stream_lock_, so the two are not nested the other way round and cannot deadlock.
    std::lock_guard<std::mutex> hold(event_lock_);
    event_set_ = true;
  }
  event_wake_.notify_one();
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::EndRead(mf::AsyncResult* result, uint32_t* read) {
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  // Only the result made by the matching BeginRead is accepted; a stale one leaves the pending
  // request as it is.
  if (read_pending_ == 0 || result != async_result_) {
    LeaveTrackedCriticalSection(&stream_lock_);
    return mf::kFail;
  }
  if (read != nullptr) *read = bytes_read_;
  // Gives up the reference from BeginRead and clears the request. Until this has happened Read and
  // BeginRead fail and Seek leaves the source where it is.
  async_result_->Release();
  async_result_ = nullptr;
  read_pending_ = 0;
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::Write(const uint8_t*, uint32_t, uint32_t*) { return mf::kNotImplemented; }
mf::HRESULT D_SoundConvertMFByteStream::BeginWrite(const uint8_t*, uint32_t, mf::AsyncCallback*, mf::Unknown*) {
  return mf::kNotImplemented;
}
mf::HRESULT D_SoundConvertMFByteStream::EndWrite(mf::AsyncResult*, uint32_t*) { return mf::kNotImplemented; }

mf::HRESULT D_SoundConvertMFByteStream::Seek(int origin, int64_t offset, uint32_t /*flags*/, uint64_t* position) {
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  // Only the start and the current position serve as origins; they become 0 and 1 for the source's
  // seek.
  if (origin != mf::kSeekOriginBegin && origin != mf::kSeekOriginCurrent) {
    LeaveTrackedCriticalSection(&stream_lock_);
    return mf::kInvalidArgument;
  }
  // With a request pending the source is not moved, since the read thread may be in the middle of
  // reading it. The call still returns kOk and leaves position unwritten.
  if (read_pending_ == 0) {
    source_data_->ops.seek(source_data_->stream, offset, origin == mf::kSeekOriginBegin ? 0 : 1);
    if (position != nullptr) *position = static_cast<uint64_t>(source_data_->ops.tell(source_data_->stream));
  }
  LeaveTrackedCriticalSection(&stream_lock_);
  return mf::kOk;
}

mf::HRESULT D_SoundConvertMFByteStream::Flush() { return mf::kNotImplemented; }

mf::HRESULT D_SoundConvertMFByteStream::StartReadThread() {
  {
    std::lock_guard<std::mutex> hold(event_lock_);
    // Reset before the thread exists, so that its first wait cannot take an old signal for a
    // request.
    event_set_ = false;
    event_made_ = true;
  }
  try {
    // std::thread throws when no thread can be created; the handler turns that into a result code,
    // so no exception crosses the COM-style interface.
    read_thread_ = std::thread([this] { ReadThreadProc(); });
  } catch (...) {
    event_made_ = false;
    return mf::kFail;
  }
  // Tells Close that there is a thread to join.
  has_thread_ = true;
  return mf::kOk;
}

void D_SoundConvertMFByteStream::ReadThreadProc() {
  const auto invoke = sound_mf_detail::Mfplat<mf::InvokeCallbackEntry>(mf::kMfInvokeCallback);
  for (;;) {
    bool signalled = false;
    {
      std::unique_lock<std::mutex> hold(event_lock_);
      // Looks again every 16 ms for a stop request.
      while (!event_set_ && stop_requested_.load() == 0) event_wake_.wait_for(hold, std::chrono::milliseconds(16));
      // The signal is taken and cleared under the same lock, so one BeginRead leads to one pass of
      // the loop.
      signalled = event_set_;
      event_set_ = false;
    }
    EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
    // A wake-up caused by a stop request, or one with no read pending, ends the thread; a signal
    // that arrives together with a stop is not served.
    if (!signalled || stop_requested_.load() != 0 || read_pending_ == 0) {
      LeaveTrackedCriticalSection(&stream_lock_);
      break;
    }
    // The request is copied under the lock and the read done without it, so a slow source does not
    // hold up callers that need the lock. read_pending_ keeps other reads and seeks away
    // meanwhile.
    uint8_t* buffer = read_buffer_;
    const uint32_t size = read_size_;
    mf::AsyncResult* result = async_result_;
    LeaveTrackedCriticalSection(&stream_lock_);
    // Stored before the callback is invoked, because the EndRead it leads to takes the count from
    // here.
    bytes_read_ = static_cast<uint32_t>(source_data_->ops.read(buffer, 1, size, source_data_->stream));
    if (invoke != nullptr) invoke(result);
  }
  thread_ended_.store(1);
}

mf::HRESULT D_SoundConvertMFByteStream::Close() {
  // Makes a repeated call harmless: the destructor closes again after an explicit Close and finds
  // nothing to join.
  if (!has_thread_) return mf::kOk;
  EnterTrackedCriticalSection(&stream_lock_, __FILE__, __LINE__);
  stop_requested_.store(1);
  // The lock must be free before the join, since the thread takes it once more on its way out;
  // joining while holding it would wait forever.
  LeaveTrackedCriticalSection(&stream_lock_);
  // Only shortens the wait. Should the thread miss this wake-up, it sees the stop request at its
  // next 16 ms look.
  event_wake_.notify_all();
  read_thread_.join();
  has_thread_ = false;
  event_made_ = false;
  return mf::kOk;
}

// ---- the decoder ----

namespace sound_mf {

using namespace sound_mf_detail;

namespace {

// The common way out of Setup once the state has been cleared. Fields not reached yet are null and
// are passed over, and returning -1 lets the caller return the call itself.
int FailSetup(SoundConverter* c, mf::WaveFormat* wave) {
  MediaFoundationDecoderState* s = State(c);
  ReleaseReader(s);
  ZIDIV_FREE(s->sample_data);
  s->sample_data = nullptr;
  if (wave != nullptr) mf::TaskMemFree(wave);
  return -1;
}

}  // namespace

int Setup(SoundConverter* c) {
  EnsureWinApiTable();
  const auto startup = Mfplat<mf::StartupEntry>(mf::kMfStartup);
  // All entries are looked up before anything is created, so a system that lacks one is refused
  // while the state is still untouched. The entry that opens a reader over a byte stream is tested
  // in OpenReader.
  if (startup == nullptr || Mfreadwrite<void*>(mf::kMfCreateSourceReaderFromURL) == nullptr ||
      Mfplat<void*>(mf::kMfCreateMediaType) == nullptr || Mfplat<void*>(mf::kMfCreateAttributes) == nullptr ||
      Mfplat<void*>(mf::kMfCreateAsyncResult) == nullptr || Mfplat<void*>(mf::kMfInvokeCallback) == nullptr ||
      Mfplat<void*>(mf::kMfCreateWaveFormatExFromMFMediaType) == nullptr)
    return -1;
  const int64_t length = StreamLength(&c->source);
  if (length < 0) return -1;
  MediaFoundationDecoderState* s = State(c);
  // Every pointer starts as null, which FailSetup and ReleaseReader rely on.
  std::memset(s, 0, sizeof(*s));
  if (g_media_foundation_started == 0) {
    g_media_foundation_started = 1;
    if (startup(0x20070, 0) != mf::kOk) return -1;
  }
  mf::WaveFormat* wave = nullptr;
  if (OpenReader(c, length, &wave) != 0) return FailSetup(c, wave);
  // One sample read, in case the first decoded data changes the type.
  uint32_t flags = 0;
  int64_t time = 0;
  mf::Sample* sample = nullptr;
  if (s->reader->ReadSample(mf::kFirstAudioStream, 0, nullptr, &flags, &time, &sample) != mf::kOk)
    return FailSetup(c, wave);
  // The decoded data is not kept; only the flags of this first read matter here.
  if (sample != nullptr) sample->Release();
  if ((flags & mf::kReaderFlagCurrentMediaTypeChanged) != 0) {
    ReleaseObject(s->current_type);
    mf::TaskMemFree(wave);
    // Nulled after being freed, because FailSetup frees wave when it is not null and either call
    // below can fail.
    wave = nullptr;
    const auto create_wave = Mfplat<mf::CreateWaveFormatEntry>(mf::kMfCreateWaveFormatExFromMFMediaType);
    if (s->reader->GetCurrentMediaType(mf::kFirstAudioStream, &s->current_type) != mf::kOk ||
        create_wave(s->current_type, &wave, nullptr, 0) != mf::kOk)
      return FailSetup(c, wave);
  }
  // The trial read used up the first sample, so the reader goes back to the start.
  if (SetPosition(s->reader, 0) != 0) return FailSetup(c, wave);
  mf::PropVariant duration;
  if (s->reader->GetPresentationAttribute(mf::kMediaSource, mf::kPdDuration, &duration) != mf::kOk)
    return FailSetup(c, wave);
  s->duration = duration.value;
  // A format no sound can play in (no channels, no rate, no whole bytes) is refused here, before
  // anything divides by it.
  const int block_align = wave->channels * (wave->bits_per_sample / 8);
  if (wave->channels == 0 || wave->channels > kSoundChannelLimit || wave->samples_per_second == 0 ||
      wave->samples_per_second > kSoundRateLimit || block_align == 0)
    return FailSetup(c, wave);
  // Only a first size; Step replaces the buffer when a longer sample arrives.
  s->sample_capacity = 4096;
  s->sample_data = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(s->sample_capacity)));
  if (s->sample_data == nullptr) return FailSetup(c, wave);
  s->sample_read_offset = s->sample_fill = 0;
  SoundFormat& out = c->out_format;
  out.tag = kSoundFormatTagPcm;
  out.extra_size = 0;
  out.channels = wave->channels;
  out.samples_per_second = wave->samples_per_second;
  out.bits_per_sample = wave->bits_per_sample;
  out.block_align = static_cast<uint16_t>(block_align);
  out.average_bytes_per_second = out.block_align * out.samples_per_second;
  // The smallest whole number of frames that reaches 4,096 bytes. Frames of 4 bytes give exactly
  // 4,096; frames of 6 bytes give 6 x 683 = 4,098.
  c->block_size = block_align * ((block_align + 4095) / block_align);
  // DestSize reads out_format and the duration, so both have to be set before this call.
  c->data_size = DestSize(c);
  c->kind = kSoundConvertMediaFoundation;
  mf::TaskMemFree(wave);
  return 0;
}

int Step(SoundConverter* c) {
  MediaFoundationDecoderState* s = State(c);
  const int64_t align = c->out_format.block_align;
  // A new sample is decoded only when the last one is used up; one longer than a block is spread
  // over several calls.
  if (s->sample_read_offset == s->sample_fill) {
    for (;;) {
      uint32_t flags = 0;
      int64_t time = 0;
      mf::Sample* sample = nullptr;
      if (s->reader->ReadSample(mf::kFirstAudioStream, 0, nullptr, &flags, &time, &sample) != mf::kOk) {
        if (sample != nullptr) sample->Release();
        sample = nullptr;
        // A failed read gets one more chance with a rebuilt reader at the same position. A second
        // failure ends the step.
        if (RebuildReader(c) != 0) return -1;
        if (s->reader->ReadSample(mf::kFirstAudioStream, 0, nullptr, &flags, &time, &sample) != mf::kOk) {
          if (sample != nullptr) sample->Release();
          return -1;
        }
      }
      if ((flags & mf::kReaderFlagCurrentMediaTypeChanged) != 0) {
        if (sample != nullptr) sample->Release();
        continue;
      }
      // The end of the sound is reported as -1, the same value as an error.
      if ((flags & mf::kReaderFlagEndOfStream) != 0 || sample == nullptr) {
        if (sample != nullptr) sample->Release();
        return -1;
      }
      mf::MediaBuffer* buffer = nullptr;
      uint8_t* data = nullptr;
      uint32_t length = 0;
      if (sample->ConvertToContiguousBuffer(&buffer) != mf::kOk ||
          buffer->Lock(&data, nullptr, &length) != mf::kOk) {
        // buffer is still null when the conversion failed and set when only the lock did, so this
        // covers both cases.
        if (buffer != nullptr) buffer->Release();
        sample->Release();
        return -1;
      }
      // Bytes after the last whole frame are dropped by the division.
      const int64_t frames = length / align;
      // Where the sample lies against the position reached: one that ends before it is passed
      // over, one that straddles it gives only its frames from the position on.
      const int64_t start = FrameOfTime(time, c->out_format.samples_per_second);
      // The first frame not yet handed out: block_valid still counts the previous block, and after
      // Seek it is 0.
      const int64_t at = (c->position + c->block_valid) / align;
      if (frames == 0 || start + frames <= at) {
        buffer->Unlock();
        buffer->Release();
        sample->Release();
        // An empty buffer ends the step, so the loop cannot go round forever on samples without
        // data; a sample that is merely too early is passed over.
        if (length == 0) return -1;
        continue;
      }
      // If frame 1,000 is wanted and the sample covers frames 0 to 1,151, 1,000 are skipped and
      // 152 delivered. A sample that starts later than the position is used from its beginning.
      const int64_t skip = start < at ? at - start : 0;
      // The old contents need not be copied over, because this point is reached only after they
      // have been used up. The spare 4,096 bytes save another allocation when the next sample is
      // slightly longer.
      if (static_cast<int64_t>(length) > s->sample_capacity) {
        ZIDIV_FREE(s->sample_data);
        s->sample_data = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(length) + 4096));
        // A capacity of 0 after a failed allocation makes a later call allocate again instead of
        // writing through the null pointer.
        s->sample_capacity = s->sample_data != nullptr ? static_cast<int32_t>(length) + 4096 : 0;
        if (s->sample_data == nullptr) {
          s->sample_fill = s->sample_read_offset = 0;
          buffer->Unlock();
          buffer->Release();
          sample->Release();
          return -1;
        }
      }
      const int64_t whole = frames * align;
      std::memcpy(s->sample_data, data, static_cast<size_t>(whole));
      s->sample_fill = static_cast<int32_t>(whole);
      // Reading starts behind the skipped frames, while sample_fill still counts from the start of
      // the buffer.
      s->sample_read_offset = static_cast<int32_t>(skip * align);
      const mf::HRESULT unlocked = buffer->Unlock();
      buffer->Release();
      sample->Release();
      if (unlocked != mf::kOk) return -1;
      break;
    }
  }
  // At least one whole frame is left here, since a sample that ended at or before the position was
  // not accepted.
  int64_t n = s->sample_fill - s->sample_read_offset;
  if (n > c->block_size) n = c->block_size;
  std::memcpy(c->block, s->sample_data + s->sample_read_offset, static_cast<size_t>(n));
  s->sample_read_offset += static_cast<int32_t>(n);
  c->block_valid = n;
  return 0;
}

int Seek(SoundConverter* c, int64_t sample) {
  MediaFoundationDecoderState* s = State(c);
  if (sample < 0) sample = 0;
  // The reader may settle on a sample that begins before the requested time. The exact frame is
  // reached in Step, which compares each sample's time with c->position.
  SetPosition(s->reader, MulDiv(static_cast<uint64_t>(sample), kUnits, c->out_format.samples_per_second));
  // Emptying the buffer makes the next Step read from the reader's new position instead of handing
  // out old data.
  s->sample_read_offset = s->sample_fill = 0;
  c->block_valid = c->block_consumed = 0;
  c->position = sample * c->out_format.block_align;
  return 0;
}

// An estimate from the stated duration, not a count of decoded bytes.
int64_t DestSize(const SoundConverter* c) {
  const MediaFoundationDecoderState* s = State(c);
  // A missing or zero duration gives size 0.
  if (s->duration <= 0) return 0;
  // At 176,400 bytes a second a duration of 261,224 units gives 4,607 bytes, which the frame size
  // of 4 then cuts down to 4,604.
  const uint64_t bytes = MulDiv(c->out_format.average_bytes_per_second, static_cast<uint64_t>(s->duration), kUnits);
  // Whole frames only, so that a whole decode never ends inside one.
  return static_cast<int64_t>(bytes - bytes % c->out_format.block_align);
}

// Releases what this converter holds. The source stream is not closed here, and the framework
// stays started for other converters.
void Terminate(SoundConverter* c) {
  MediaFoundationDecoderState* s = State(c);
  ReleaseReader(s);
  ZIDIV_FREE(s->sample_data);
  s->sample_data = nullptr;
}

}  // namespace sound_mf
}  // namespace ZiDiv
