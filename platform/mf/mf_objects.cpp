/*
 * Implements the reference-counted objects that callers receive (attribute store, memory buffer,
 * one-buffer sample, asynchronous result) and the plain functions that callers find by name. Every
 * object starts with one reference, owned by its creator, and raises a shared live count until its
 * last reference goes. A sample owns its buffer, and a result holds its object, callback and
 * state, so releasing the outer object lets go of the inner ones. The two lookup functions at the
 * end turn an entry's name into an untyped pointer, which the caller must cast back to that
 * entry's exact signature.
 */
#include "platform/mf/mf_objects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace platform {
namespace mf {

// Comparing raw bytes is right only while MfGuid has no padding between its fields.
bool operator==(const MfGuid& a, const MfGuid& b) { return std::memcmp(&a, &b, sizeof(MfGuid)) == 0; }

namespace {

// Our identifiers: one family, told apart by the third field.
constexpr MfGuid Id(uint16_t n) {
  // Two constants made with the same n compare equal, so a new one needs a number not yet used
  // below.
  return MfGuid{0x6f73746cu, 0x6d66u, n, {0x80, 0x00, 0x6d, 0x65, 0x64, 0x69, 0x61, 0x00}};
}

}  // namespace

const MfGuid kGuidNull{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Id is constexpr, so these values are in place before any dynamic initialiser runs. CountedObject
// keeps a reference to its identifier rather than a copy, so the identifier must outlive every
// object.
const MfGuid kIidUnknown = Id(0x0001);
const MfGuid kIidAttributes = Id(0x0002);
const MfGuid kIidMediaType = Id(0x0003);
const MfGuid kIidByteStream = Id(0x0004);
const MfGuid kIidSample = Id(0x0005);
const MfGuid kIidMediaBuffer = Id(0x0006);
const MfGuid kIidAsyncResult = Id(0x0007);
const MfGuid kIidAsyncCallback = Id(0x0008);
const MfGuid kIidSourceReader = Id(0x0009);
const MfGuid kMtMajorType = Id(0x0101);
const MfGuid kMtSubtype = Id(0x0102);
const MfGuid kMtFrameSize = Id(0x0103);
const MfGuid kMtFrameRate = Id(0x0104);
const MfGuid kMtPixelAspectRatio = Id(0x0105);
const MfGuid kMtDefaultStride = Id(0x0106);
const MfGuid kMtAllSamplesIndependent = Id(0x0107);
const MfGuid kMtAudioChannels = Id(0x0108);
const MfGuid kMtAudioSamplesPerSecond = Id(0x0109);
const MfGuid kMtAudioBitsPerSample = Id(0x010A);
const MfGuid kMtAudioBlockAlignment = Id(0x010B);
const MfGuid kMtAudioAvgBytesPerSecond = Id(0x010C);
const MfGuid kPdDuration = Id(0x0201);
const MfGuid kMediaTypeAudio = Id(0x0301);
const MfGuid kMediaTypeVideo = Id(0x0302);
const MfGuid kAudioFormatPcm = Id(0x0401);
const MfGuid kVideoFormatIyuv = Id(0x0402);

namespace detail {

// Counts objects, not references: the CountedObject constructor adds one and its destructor takes
// one away.
std::atomic<int> g_live_objects{0};

void CountObject(int delta) { g_live_objects.fetch_add(delta); }

// ---- attribute store ----

class AttributeStore final : public CountedObject<MediaType> {
 public:
  // The second identifier lets one store answer QueryInterface both as a media type and as plain
  // attributes.
  AttributeStore() : CountedObject(kIidMediaType, &kIidAttributes) {}
  HRESULT GetUINT32(const MfGuid& key, uint32_t* value) override {
    const Entry* e = Find(key, kUint32);
    if (e == nullptr) return kAttributeNotFound;
    // A null value turns the call into a test for presence. The cast loses nothing, because an
    // entry of this kind was stored from a 32-bit value.
    if (value != nullptr) *value = static_cast<uint32_t>(e->number);
    return kOk;
  }
  HRESULT GetUINT64(const MfGuid& key, uint64_t* value) override {
    const Entry* e = Find(key, kUint64);
    if (e == nullptr) return kAttributeNotFound;
    if (value != nullptr) *value = e->number;
    return kOk;
  }
  HRESULT GetGUID(const MfGuid& key, MfGuid* value) override {
    const Entry* e = Find(key, kGuid);
    if (e == nullptr) return kAttributeNotFound;
    if (value != nullptr) *value = e->guid;
    return kOk;
  }
  // The three setters share Set; the field that a kind does not use is filled with zero or
  // kGuidNull.
  HRESULT SetUINT32(const MfGuid& key, uint32_t value) override { return Set(key, kUint32, value, kGuidNull); }
  HRESULT SetUINT64(const MfGuid& key, uint64_t value) override { return Set(key, kUint64, value, kGuidNull); }
  HRESULT SetGUID(const MfGuid& key, const MfGuid& value) override { return Set(key, kGuid, 0, value); }
  HRESULT GetCount(uint32_t* count) override {
    if (count == nullptr) return kPointer;
    std::lock_guard<std::mutex> hold(lock_);
    *count = static_cast<uint32_t>(entries_.size());
    return kOk;
  }

 private:
  // Tells which field of an Entry holds the value: number for the two integer kinds, guid for the
  // third.
  enum Kind { kUint32, kUint64, kGuid };
  struct Entry {
    MfGuid key;
    Kind kind;
    uint64_t number;
    MfGuid guid;
  };
  ~AttributeStore() override = default;
  // A key stored under another kind counts as not found: a frame size set with SetUINT64 gives
  // kAttributeNotFound from GetUINT32. The search can stop at the first matching key because Set
  // never stores a key twice.
  const Entry* Find(const MfGuid& key, Kind kind) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& e : entries_)
      if (e.key == key) return e.kind == kind ? &e : nullptr;
    return nullptr;
  }
  HRESULT Set(const MfGuid& key, Kind kind, uint64_t number, const MfGuid& guid) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Entry& e : entries_) {
      if (e.key == key) {
        // Overwrites the kind along with the value, so setting a key first as 32-bit and then as
        // 64-bit leaves one entry and GetCount still reports 1.
        e = Entry{key, kind, number, guid};
        return kOk;
      }
    }
    entries_.push_back(Entry{key, kind, number, guid});
    return kOk;
  }
  std::mutex lock_;
  std::vector<Entry> entries_;
};

// Null when memory runs out; otherwise the caller owns the only reference.
MediaType* NewMediaType() { return new (std::nothrow) AttributeStore(); }

// ---- memory buffer ----

MemoryBuffer::MemoryBuffer(uint32_t capacity) : CountedObject(kIidMediaBuffer) {
  try {
    // resize fills the bytes with zero. The video path depends on this: it writes only the visible
    // part of each row and leaves the padding as it was made.
    bytes_.resize(capacity);
  } catch (const std::bad_alloc&) {
    bytes_.clear();
  }
}

// Does not exclude other holders: two calls in a row both succeed and give the same pointer. The
// pointer stays good for the buffer's life, since the bytes are not resized after construction.
// Both lengths are optional.
HRESULT MemoryBuffer::Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) {
  if (data == nullptr) return kPointer;
  *data = bytes_.data();
  if (max_length != nullptr) *max_length = static_cast<uint32_t>(bytes_.size());
  if (current_length != nullptr) *current_length = length_;
  ++locks_;
  return kOk;
}
HRESULT MemoryBuffer::Unlock() {
  // An Unlock without a matching Lock fails and leaves the count at zero.
  if (locks_ == 0) return kFail;
  --locks_;
  return kOk;
}
HRESULT MemoryBuffer::GetCurrentLength(uint32_t* length) {
  if (length == nullptr) return kPointer;
  *length = length_;
  return kOk;
}

// ---- sample ----

OneBufferSample::OneBufferSample(MemoryBuffer* buffer, int64_t time, int64_t duration)
    : CountedObject(kIidSample), buffer_(buffer), time_(time), duration_(duration) {}
// Gives back the reference that the constructor took over without an AddRef. A creator whose
// allocation of the sample fails therefore still owns the buffer and must release it itself.
OneBufferSample::~OneBufferSample() { buffer_->Release(); }
HRESULT OneBufferSample::GetSampleTime(int64_t* time) {
  if (time == nullptr) return kPointer;
  *time = time_;
  return kOk;
}
HRESULT OneBufferSample::GetSampleDuration(int64_t* duration) {
  if (duration == nullptr) return kPointer;
  *duration = duration_;
  return kOk;
}
HRESULT OneBufferSample::GetBufferCount(uint32_t* count) {
  if (count == nullptr) return kPointer;
  *count = 1;
  return kOk;
}
HRESULT OneBufferSample::GetBufferByIndex(uint32_t index, MediaBuffer** buffer) {
  if (buffer == nullptr) return kPointer;
  *buffer = nullptr;
  // The output is already null here, so a bad index leaves no stale pointer with the caller.
  if (index != 0) return kInvalidArgument;
  // The caller gets a reference of its own, so the buffer may outlive the sample.
  buffer_->AddRef();
  *buffer = buffer_;
  return kOk;
}
// A single buffer is already contiguous, so this returns the sample's own buffer, not a copy;
// writing to it changes the sample.
HRESULT OneBufferSample::ConvertToContiguousBuffer(MediaBuffer** buffer) { return GetBufferByIndex(0, buffer); }

// ---- asynchronous result ----

class Result final : public CountedObject<AsyncResult> {
 public:
  // Any of the three may be null. Those given are kept by an added reference, so the caller still
  // releases its own.
  Result(Unknown* object, AsyncCallback* callback, Unknown* state)
      : CountedObject(kIidAsyncResult), object_(object), callback_(callback), state_(state) {
    if (object_ != nullptr) object_->AddRef();
    if (callback_ != nullptr) callback_->AddRef();
    if (state_ != nullptr) state_->AddRef();
  }
  HRESULT GetState(Unknown** state) override {
    if (state == nullptr) return kPointer;
    *state = state_;
    // A result made without a state reports kPointer, the same code as a null argument, but with
    // the output set to null.
    if (state_ == nullptr) return kPointer;
    state_->AddRef();
    return kOk;
  }
  // Starts as kOk. It is atomic, so one thread may set it while another reads it.
  HRESULT GetStatus() override { return status_.load(); }
  HRESULT SetStatus(HRESULT status) override {
    status_.store(status);
    return kOk;
  }
  HRESULT GetObject(Unknown** object) override {
    if (object == nullptr) return kPointer;
    *object = object_;
    if (object_ == nullptr) return kPointer;
    object_->AddRef();
    return kOk;
  }
  // Borrowed: no reference is added, so the pointer holds only while this result lives.
  AsyncCallback* callback() const { return callback_; }

 private:
  // Mirrors the constructor. A callback that stores the result it was invoked with forms a cycle
  // with it, and neither is deleted until the callback lets the result go.
  ~Result() override {
    if (object_ != nullptr) object_->Release();
    if (callback_ != nullptr) callback_->Release();
    if (state_ != nullptr) state_->Release();
  }
  std::atomic<HRESULT> status_{kOk};
  Unknown* object_;
  AsyncCallback* callback_;
  Unknown* state_;
};

// ---- entries ----

std::mutex g_startup_lock;
// Read and changed only under g_startup_lock.
int g_startups = 0;

HRESULT Startup(uint32_t /*version*/, uint32_t /*flags*/) {
  std::lock_guard<std::mutex> hold(g_startup_lock);
  ++g_startups;
  return kOk;
}

HRESULT Shutdown() {
  std::lock_guard<std::mutex> hold(g_startup_lock);
  // Stops at zero, so a surplus Shutdown cannot cancel a later Startup: Startup, Shutdown,
  // Shutdown, Startup ends at 1.
  if (g_startups > 0) --g_startups;
  return kOk;
}

HRESULT CreateMediaType(MediaType** type) {
  if (type == nullptr) return kPointer;
  *type = NewMediaType();
  return *type != nullptr ? kOk : kOutOfMemory;
}

// Hands out the same store as CreateMediaType. The size hint is ignored because the entries grow
// as needed.
HRESULT CreateAttributes(Attributes** attributes, uint32_t /*initial_size*/) {
  if (attributes == nullptr) return kPointer;
  *attributes = NewMediaType();
  return *attributes != nullptr ? kOk : kOutOfMemory;
}

HRESULT CreateAsyncResult(Unknown* object, AsyncCallback* callback, Unknown* state, AsyncResult** result) {
  if (result == nullptr) return kPointer;
  *result = new (std::nothrow) Result(object, callback, state);
  return *result != nullptr ? kOk : kOutOfMemory;
}

HRESULT InvokeCallback(AsyncResult* result) {
  if (result == nullptr) return kPointer;
  // The cast is unchecked, so the result must be one made by CreateAsyncResult; another
  // implementation of AsyncResult would be read as the wrong type.
  AsyncCallback* callback = static_cast<Result*>(result)->callback();
  if (callback == nullptr) return kPointer;
  // Runs the callback on the calling thread, before this function returns, and passes on its
  // return code.
  return callback->Invoke(result);
}

// On success the caller owns the structure and frees it with TaskMemFree. On failure format is
// null, if it was given at all, and size is left untouched.
HRESULT CreateWaveFormat(MediaType* type, WaveFormat** format, uint32_t* size, uint32_t /*flags*/) {
  if (type == nullptr || format == nullptr) return kPointer;
  *format = nullptr;
  MfGuid major{}, subtype{};
  uint32_t channels = 0, rate = 0, bits = 0;
  if (!Succeeded(type->GetGUID(kMtMajorType, &major)) || major != kMediaTypeAudio) return kInvalidMediaType;
  if (!Succeeded(type->GetGUID(kMtSubtype, &subtype)) || subtype != kAudioFormatPcm) return kInvalidMediaType;
  // A field stored under another kind fails here just like a missing one.
  if (!Succeeded(type->GetUINT32(kMtAudioChannels, &channels)) ||
      !Succeeded(type->GetUINT32(kMtAudioSamplesPerSecond, &rate)) ||
      !Succeeded(type->GetUINT32(kMtAudioBitsPerSample, &bits)))
    return kInvalidMediaType;
  WaveFormat* wave = static_cast<WaveFormat*>(std::calloc(1, sizeof(WaveFormat)));
  if (wave == nullptr) return kOutOfMemory;
  // Only PCM gets past the subtype check, so the tag is fixed and no extra bytes follow the
  // structure.
  wave->tag = 1;
  wave->channels = static_cast<uint16_t>(channels);
  wave->samples_per_second = rate;
  wave->bits_per_sample = static_cast<uint16_t>(bits);
  // Worked out from the channels and bits rather than read from the type's own alignment and
  // byte-rate attributes. Two channels of 16 bits give 2 * (16 / 8) = 4 bytes a frame, and at
  // 44100 frames a second 176400 bytes a second.
  wave->block_align = static_cast<uint16_t>(channels * (bits / 8));
  wave->average_bytes_per_second = wave->block_align * rate;
  wave->extra_size = 0;
  *format = wave;
  if (size != nullptr) *size = sizeof(WaveFormat);
  return kOk;
}

}  // namespace detail

// Declared in mf_source_reader.cpp.
namespace detail {
// Repeated by hand because no header declares them; the parameter lists must match the definitions
// or the program does not link.
HRESULT CreateReaderFromUrl(const char16_t* url, Attributes* attributes, SourceReader** reader);
HRESULT CreateReaderFromByteStream(D_IMFByteStream* stream, Attributes* attributes, SourceReader** reader);
}  // namespace detail

// The order is shared with the entries table in FindMfplatEntry: a name and its function must
// stand at the same index.
const char* const kMfplatEntryNames[kMfplatEntryCount] = {
    "MFStartup",          "MFShutdown",          "MFCreateMediaType", "MFCreateWaveFormatExFromMFMediaType",
    "MFCreateAttributes", "MFCreateAsyncResult", "MFInvokeCallback"};
const char* const kMfreadwriteEntryNames[kMfreadwriteEntryCount] = {"MFCreateSourceReaderFromURL",
                                                                     "MFCreateSourceReaderFromByteStream"};

void* FindMfplatEntry(const char* name) {
  if (name == nullptr) return nullptr;
  // A swapped pair would still compile, since the casts erase the types, and would hand the caller
  // a function with another signature.
  void* const entries[kMfplatEntryCount] = {
      reinterpret_cast<void*>(&detail::Startup),          reinterpret_cast<void*>(&detail::Shutdown),
      reinterpret_cast<void*>(&detail::CreateMediaType),  reinterpret_cast<void*>(&detail::CreateWaveFormat),
      reinterpret_cast<void*>(&detail::CreateAttributes), reinterpret_cast<void*>(&detail::CreateAsyncResult),
      reinterpret_cast<void*>(&detail::InvokeCallback)};
  for (int i = 0; i < kMfplatEntryCount; ++i)
    if (std::strcmp(name, kMfplatEntryNames[i]) == 0) return entries[i];
  return nullptr;
}

void* FindMfreadwriteEntry(const char* name) {
  if (name == nullptr) return nullptr;
  // Names are matched by fixed index here, so a further name in the table needs its own branch.
  if (std::strcmp(name, kMfreadwriteEntryNames[0]) == 0) return reinterpret_cast<void*>(&detail::CreateReaderFromUrl);
  if (std::strcmp(name, kMfreadwriteEntryNames[1]) == 0)
    return reinterpret_cast<void*>(&detail::CreateReaderFromByteStream);
  return nullptr;
}

// Pairs with the calloc in CreateWaveFormat.
void TaskMemFree(void* memory) { std::free(memory); }

// A momentary value; it returns to zero once every object has lost its last reference.
int LiveObjectCount() { return detail::g_live_objects.load(); }

}  // namespace mf
}  // namespace platform
