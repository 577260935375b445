#include "platform/dshow/filter_graph.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "media/framework/allocator.h"
#include "media/framework/pin_bases.h"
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
const CLSID kDecoderClass = {0x6f57d0f0, 0x0d50, 0x4f02, {0x9a, 0x02, 0x6f, 0x73, 0x74, 0x65, 0x6c, 0xf0}};
std::atomic<int> live_graphs{0};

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
    if (filter()->event_sink() != nullptr) filter()->event_sink()->Notify(EC_COMPLETE, S_OK, 0);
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
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  DecoderFilter* decoder_;
};

// The PCM format record of the output type's format block (the WAVE "fmt " layout and its
// extra-size field).
#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t tag, channels;
  uint32_t rate, average;
  uint16_t block_align, bits, extra;
};
#pragma pack(pop)

class DecoderFilter final : public D_CBaseFilter {
 public:
  explicit DecoderFilter(IUnknown* outer)
      : D_CBaseFilter("Decoder", outer, &lock_, kDecoderClass), input_(this, &lock_), output_(this, &lock_) {
    ZiDiv::InitMediaTypeHolder(&output_type_);
  }
  ~DecoderFilter() override {
    StopStreaming();
    CloseSource();
    ZiDiv::FreeMediaTypeHolder(&output_type_);
  }
  int32_t PinCount() override { return 2; }
  D_CBasePin* PinAt(int32_t index) override {
    if (index == 0) return &input_;
    if (index == 1) return &output_;
    return nullptr;
  }
  HRESULT Run(REFERENCE_TIME start) override {
    D_CLockGuard guard(&lock_);
    const HRESULT result = D_CBaseFilter::Run(start);
    if (Succeeded(result) && !thread_.joinable() && reader_ != nullptr && output_.IsConnected()) {
      stopping_ = false;
      thread_ = std::thread([this] { Stream(); });
    }
    return result;
  }
  HRESULT Stop() override {
    stopping_ = true;
    const HRESULT result = D_CBaseFilter::Stop();  // decommits the output: a waiting delivery ends
    StopStreaming();
    return result;
  }

  HRESULT OpenSource(IAsyncReader* reader) {
    CloseSource();
    const auto create = reinterpret_cast<mf::CreateReaderFromByteStreamEntry>(
        mf::FindMfreadwriteEntry(mf::kMfreadwriteEntryNames[mf::kMfCreateSourceReaderFromByteStream]));
    const auto create_type =
        reinterpret_cast<mf::CreateMediaTypeEntry>(mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateMediaType]));
    const auto create_wave = reinterpret_cast<mf::CreateWaveFormatEntry>(
        mf::FindMfplatEntry(mf::kMfplatEntryNames[mf::kMfCreateWaveFormatExFromMFMediaType]));
    if (create == nullptr || create_type == nullptr || create_wave == nullptr) return E_FAIL;
    auto* stream = new (std::nothrow) PulledByteStream(reader);
    if (stream == nullptr) return E_OUTOFMEMORY;
    HRESULT result = create(stream, nullptr, &reader_);
    stream->Release();
    if (!mf::Succeeded(result)) {
      reader_ = nullptr;
      return VFW_E_INVALID_MEDIA_TYPE;
    }
    mf::MediaType* wanted = nullptr;
    mf::MediaType* current = nullptr;
    mf::WaveFormat* wave = nullptr;
    result = create_type(&wanted);
    if (mf::Succeeded(result)) {
      wanted->SetGUID(mf::kMtMajorType, mf::kMediaTypeAudio);
      wanted->SetGUID(mf::kMtSubtype, mf::kAudioFormatPcm);
      result = reader_->SetStreamSelection(mf::kAllStreams, 0);
      if (mf::Succeeded(result)) result = reader_->SetCurrentMediaType(mf::kFirstAudioStream, nullptr, wanted);
      if (mf::Succeeded(result)) result = reader_->SetStreamSelection(mf::kFirstAudioStream, 1);
      if (mf::Succeeded(result)) result = reader_->GetCurrentMediaType(mf::kFirstAudioStream, &current);
      if (mf::Succeeded(result)) result = create_wave(current, &wave, nullptr, 0);
    }
    if (wanted != nullptr) wanted->Release();
    if (current != nullptr) current->Release();
    if (!mf::Succeeded(result) || wave == nullptr || wave->block_align == 0) {
      if (wave != nullptr) mf::TaskMemFree(wave);
      CloseSource();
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
      CloseSource();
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
    reader_ = nullptr;
  }
  const MediaTypeHolder* output_type() const { return reader_ != nullptr ? &output_type_ : nullptr; }
  uint32_t block_align() const { return block_align_; }

 private:
  void StopStreaming() {
    if (thread_.joinable()) thread_.join();
  }

  // Delivers one decoded block in pieces of the output buffers' size.
  bool Deliver(const uint8_t* data, uint32_t length, int64_t time) {
    while (length > 0 && !stopping_) {
      IMediaSample* sample = nullptr;
      if (output_.ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0) != S_OK) return false;
      uint8_t* buffer = nullptr;
      sample->GetPointer(&buffer);
      uint32_t n = static_cast<uint32_t>(sample->GetSize());
      n -= n % block_align_;
      if (n == 0 || n > length) n = length;
      std::memcpy(buffer, data, n);
      sample->SetActualDataLength(static_cast<int32_t>(n));
      REFERENCE_TIME start = time, stop = time + static_cast<int64_t>(n) * 10000000 / (average_ != 0 ? average_ : 1);
      sample->SetTime(&start, &stop);
      const HRESULT delivered = output_.DeliverSample(sample);
      sample->Release();
      if (delivered != S_OK) return false;
      data += n;
      length -= n;
      time = stop;
    }
    return !stopping_;
  }

  void Stream() {
    HRESULT failure = S_OK;
    bool ended = false;
    while (!stopping_) {
      uint32_t flags = 0;
      int64_t time = 0;
      mf::Sample* sample = nullptr;
      const HRESULT read = reader_->ReadSample(mf::kFirstAudioStream, 0, nullptr, &flags, &time, &sample);
      if (!mf::Succeeded(read) || (flags & mf::kReaderFlagError) != 0) {
        failure = mf::Succeeded(read) ? E_FAIL : read;
        break;
      }
      if ((flags & mf::kReaderFlagEndOfStream) != 0 && sample == nullptr) {
        ended = true;
        break;
      }
      if (sample == nullptr) continue;
      mf::MediaBuffer* buffer = nullptr;
      bool going = true;
      if (mf::Succeeded(sample->ConvertToContiguousBuffer(&buffer))) {
        uint8_t* data = nullptr;
        uint32_t max_length = 0, length = 0;
        if (mf::Succeeded(buffer->Lock(&data, &max_length, &length))) {
          going = Deliver(data, length, time);
          buffer->Unlock();
        }
        buffer->Release();
      }
      sample->Release();
      if (!going) break;
      if ((flags & mf::kReaderFlagEndOfStream) != 0) {
        ended = true;
        break;
      }
    }
    if (stopping_) return;
    if (ended) {
      output_.ForwardEndOfStream();
    } else if (event_sink() != nullptr) {
      event_sink()->Notify(EC_ERRORABORT, failure == S_OK ? E_FAIL : failure, 0);
    }
  }

  D_CCritSec lock_;
  StreamInput input_;
  PcmOutput output_;
  MediaTypeHolder output_type_;
  mf::SourceReader* reader_ = nullptr;
  uint32_t block_align_ = 1;
  uint32_t average_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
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
  decoder_->CloseSource();
  if (reader_ != nullptr) reader_->Release();
  reader_ = nullptr;
  return S_OK;
}

PcmOutput::PcmOutput(DecoderFilter* filter, D_CCritSec* lock)
    : D_CBaseOutputPin("pcm output", filter, lock, nullptr, u"Output"), decoder_(filter) {}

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

// ---- Filter enumerator ----

class FilterList final : public IEnumFilters {
 public:
  explicit FilterList(const std::vector<IBaseFilter*>& filters) : filters_(filters) {
    for (IBaseFilter* f : filters_) f->AddRef();
  }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid != IID_IEnumFilters && iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IEnumFilters*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references_); }
  uint32_t Release() override {
    const int32_t left = --references_;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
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
  ~FilterList() {
    for (IBaseFilter* f : filters_) f->Release();
  }
  std::vector<IBaseFilter*> filters_;
  size_t position_ = 0;
  std::atomic<int32_t> references_{1};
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
                          public IMediaFilter {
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
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++connecting_;
    const HRESULT result = out_pin->Connect(in_pin, type);
    FinishConnecting();
    return result;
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
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  // IGraphBuilder.
  HRESULT Connect(IPin* out_pin, IPin* in_pin) override {
    if (out_pin == nullptr || in_pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++connecting_;
    const HRESULT result = out_pin->Connect(in_pin, nullptr);
    FinishConnecting();
    return result;
  }
  HRESULT Render(IPin* out_pin) override {
    if (out_pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++connecting_;
    const HRESULT result = RenderPin(out_pin, 0);
    FinishConnecting();
    return result;
  }
  // IMediaControl and IMediaFilter.
  HRESULT Run() override { return Run(0); }
  HRESULT Run(REFERENCE_TIME start) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
      std::lock_guard<std::mutex> hold(event_lock_);
      completed_ = false;
      code_ = 0;
    }
    // Every filter is paused before any runs, so that no sample reaches a stopped filter.
    for (IBaseFilter* f : filters_) {
      const HRESULT result = f->Pause();
      if (Failed(result)) return result;
    }
    for (IBaseFilter* f : filters_) {
      const HRESULT result = f->Run(start);
      if (Failed(result)) return result;
    }
    state_ = State_Running;
    return S_OK;
  }
  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (IBaseFilter* f : filters_) f->Pause();
    state_ = State_Paused;
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HRESULT first = S_OK;
    for (IBaseFilter* f : filters_) {
      const HRESULT result = f->Stop();
      if (Failed(result) && first == S_OK) first = result;
    }
    state_ = State_Stopped;
    return first;
  }
  HRESULT GetState(int32_t, int32_t* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
  }
  HRESULT GetState(uint32_t, FILTER_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (IBaseFilter* f : filters_) f->SetSyncSource(clock);
    return S_OK;
  }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (clock == nullptr) return E_POINTER;
    *clock = nullptr;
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
  // IMediaEventSink.
  HRESULT Notify(int32_t code, intptr_t, intptr_t) override {
    if (code != EC_COMPLETE && code != EC_ERRORABORT) return S_OK;
    {
      std::lock_guard<std::mutex> hold(event_lock_);
      if (completed_) return S_OK;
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
      f->JoinFilterGraph(nullptr, nullptr);
      f->Release();
    }
    --live_graphs;
  }

  // Connects an output pin to a free input pin of a filter already in the graph, or to a new
  // filter of the graph's own (the decoder for a byte stream, a renderer for decoded media), and
  // renders onward from there.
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
      const bool stream = ProposesStream(out_pin);
      void* made = nullptr;
      HRESULT result = stream ? MakeCounted<DecoderFilter>(IID_IBaseFilter, &made)
                              : MakeCounted<NullRenderer>(IID_IBaseFilter, &made);
      if (Failed(result)) return result;
      next = static_cast<IBaseFilter*>(made);
      result = AddFilter(next, stream ? u"Decoder" : u"Audio Renderer");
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

  static bool ProposesStream(IPin* pin) {
    IEnumMediaTypes* types = nullptr;
    if (Failed(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
    MediaTypeHolder* type = nullptr;
    uint32_t fetched = 0;
    bool stream = false;
    if (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
      stream = type->majortype == MEDIATYPE_Stream;
      ZiDiv::DeleteTaskMediaType(type);
    }
    types->Release();
    return stream;
  }

  std::atomic<int32_t> references_{1};
  std::recursive_mutex lock_;
  std::vector<IBaseFilter*> filters_;
  std::vector<IPin*> pending_reconnects_;
  int connecting_ = 0;
  FILTER_STATE state_ = State_Stopped;
  std::mutex event_lock_;
  std::condition_variable wake_;
  bool completed_ = false;
  int32_t code_ = 0;
};

HRESULT CreateFilterGraph(IUnknown* outer, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return E_NOINTERFACE;
  if (refuse_graphs) return REGDB_E_CLASSNOTREG;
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

int LiveGraphCount() { return live_graphs.load(); }

}  // namespace dshow
}  // namespace platform
