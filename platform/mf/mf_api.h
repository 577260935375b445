#pragma once
// The media framework's source readers, as the media layer calls them: our own declarations of
// the few objects and entry points it uses (startup and shutdown, attribute stores and media
// types, samples and their buffers, asynchronous results and callbacks, byte streams and
// source readers). The readers decode through FFmpeg's libraries: audio is delivered as 16-bit
// interleaved PCM at the file's own rate and channels, video as planar 4:2:0 (IYUV) at the
// file's own size and rate.
//
// The entry points are found by name through the library table (LoadDynamicModule of
// "Mfplat.dll" and "Mfreadwrite.dll"); FindMfplatEntry and FindMfreadwriteEntry answer those
// lookups. Objects count references; Release of the last one deletes the object.
#include <cstdint>

namespace platform {
namespace mf {

using HRESULT = int32_t;

inline constexpr HRESULT kOk = 0;
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057u);
// An attribute the store does not hold, or holds with another type.
inline constexpr HRESULT kAttributeNotFound = static_cast<HRESULT>(0xC00D36E6u);
// A stream number the reader has no stream for.
inline constexpr HRESULT kInvalidStreamNumber = static_cast<HRESULT>(0xC00D36B3u);
// A media type the reader cannot deliver.
inline constexpr HRESULT kInvalidMediaType = static_cast<HRESULT>(0xC00D36B4u);
// The data is no media file the reader can open.
inline constexpr HRESULT kUnsupportedFormat = static_cast<HRESULT>(0xC00D36C4u);

inline bool Succeeded(HRESULT result) { return result >= 0; }

// A 128-bit identifier of an interface, attribute or type.
struct MfGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
bool operator==(const MfGuid& a, const MfGuid& b);
inline bool operator!=(const MfGuid& a, const MfGuid& b) { return !(a == b); }

// Identifiers (values of our own; nothing outside this player reads them).
extern const MfGuid kGuidNull;
extern const MfGuid kIidUnknown;
extern const MfGuid kIidAttributes;
extern const MfGuid kIidMediaType;
extern const MfGuid kIidByteStream;
extern const MfGuid kIidSample;
extern const MfGuid kIidMediaBuffer;
extern const MfGuid kIidAsyncResult;
extern const MfGuid kIidAsyncCallback;
extern const MfGuid kIidSourceReader;
// Attribute keys.
extern const MfGuid kMtMajorType;            // GUID
extern const MfGuid kMtSubtype;              // GUID
extern const MfGuid kMtFrameSize;            // UINT64: width << 32 | height
extern const MfGuid kMtFrameRate;            // UINT64: numerator << 32 | denominator
extern const MfGuid kMtPixelAspectRatio;     // UINT64: numerator << 32 | denominator
extern const MfGuid kMtDefaultStride;        // UINT32
extern const MfGuid kMtAllSamplesIndependent;  // UINT32
extern const MfGuid kMtAudioChannels;        // UINT32
extern const MfGuid kMtAudioSamplesPerSecond;  // UINT32
extern const MfGuid kMtAudioBitsPerSample;   // UINT32
extern const MfGuid kMtAudioBlockAlignment;  // UINT32
extern const MfGuid kMtAudioAvgBytesPerSecond;  // UINT32
extern const MfGuid kPdDuration;             // presentation attribute: UINT64, 100-ns units
// Major types and subtypes.
extern const MfGuid kMediaTypeAudio;
extern const MfGuid kMediaTypeVideo;
extern const MfGuid kAudioFormatPcm;
extern const MfGuid kVideoFormatIyuv;

// Stream selectors of the source reader.
inline constexpr uint32_t kFirstVideoStream = 0xFFFFFFFCu;
inline constexpr uint32_t kFirstAudioStream = 0xFFFFFFFDu;
inline constexpr uint32_t kAllStreams = 0xFFFFFFFEu;
inline constexpr uint32_t kMediaSource = 0xFFFFFFFFu;
// Flags ReadSample reports.
inline constexpr uint32_t kReaderFlagError = 0x1;
inline constexpr uint32_t kReaderFlagEndOfStream = 0x2;
inline constexpr uint32_t kReaderFlagCurrentMediaTypeChanged = 0x20;

// Variant values of positions and presentation attributes.
inline constexpr uint16_t kVtEmpty = 0;
inline constexpr uint16_t kVtI8 = 20;
inline constexpr uint16_t kVtUi8 = 21;
struct PropVariant {
  uint16_t vt = kVtEmpty;
  int64_t value = 0;  // the signed or unsigned 64-bit value
};

// The wave format record a media type converts to (the WAVE "fmt " chunk layout).
#pragma pack(push, 1)
struct WaveFormat {
  uint16_t tag;
  uint16_t channels;
  uint32_t samples_per_second;
  uint32_t average_bytes_per_second;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
};
#pragma pack(pop)

class Unknown {
 public:
  virtual HRESULT QueryInterface(const MfGuid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~Unknown() = default;
};

class Attributes : public Unknown {
 public:
  virtual HRESULT GetUINT32(const MfGuid& key, uint32_t* value) = 0;
  virtual HRESULT GetUINT64(const MfGuid& key, uint64_t* value) = 0;
  virtual HRESULT GetGUID(const MfGuid& key, MfGuid* value) = 0;
  virtual HRESULT SetUINT32(const MfGuid& key, uint32_t value) = 0;
  virtual HRESULT SetUINT64(const MfGuid& key, uint64_t value) = 0;
  virtual HRESULT SetGUID(const MfGuid& key, const MfGuid& value) = 0;
  virtual HRESULT GetCount(uint32_t* count) = 0;

 protected:
  ~Attributes() = default;
};

class MediaType : public Attributes {
 protected:
  ~MediaType() = default;
};

class MediaBuffer : public Unknown {
 public:
  virtual HRESULT Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(uint32_t* length) = 0;

 protected:
  ~MediaBuffer() = default;
};

class Sample : public Unknown {
 public:
  virtual HRESULT GetSampleTime(int64_t* time) = 0;
  virtual HRESULT GetSampleDuration(int64_t* duration) = 0;
  virtual HRESULT GetBufferCount(uint32_t* count) = 0;
  virtual HRESULT GetBufferByIndex(uint32_t index, MediaBuffer** buffer) = 0;
  virtual HRESULT ConvertToContiguousBuffer(MediaBuffer** buffer) = 0;

 protected:
  ~Sample() = default;
};

class AsyncResult : public Unknown {
 public:
  virtual HRESULT GetState(Unknown** state) = 0;
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT status) = 0;
  virtual HRESULT GetObject(Unknown** object) = 0;

 protected:
  ~AsyncResult() = default;
};

class AsyncCallback : public Unknown {
 public:
  virtual HRESULT GetParameters(uint32_t* flags, uint32_t* queue) = 0;
  virtual HRESULT Invoke(AsyncResult* result) = 0;

 protected:
  ~AsyncCallback() = default;
};

// Seek origins of D_IMFByteStream::Seek.
inline constexpr int kSeekOriginBegin = 0;
inline constexpr int kSeekOriginCurrent = 1;
// Capability bits of GetCapabilities.
inline constexpr uint32_t kByteStreamReadable = 0x1;
inline constexpr uint32_t kByteStreamSeekable = 0x4;

}  // namespace mf
}  // namespace platform

// The byte stream a reader reads, which the media layer implements over its own streams. Its
// operations in slot order; the last slot is the deleting destructor.
class D_IMFByteStream : public platform::mf::Unknown {
 public:
  using HRESULT = platform::mf::HRESULT;
  virtual HRESULT GetCapabilities(uint32_t* capabilities) = 0;
  virtual HRESULT GetLength(uint64_t* length) = 0;
  virtual HRESULT SetLength(uint64_t length) = 0;
  virtual HRESULT GetCurrentPosition(uint64_t* position) = 0;
  virtual HRESULT SetCurrentPosition(uint64_t position) = 0;
  virtual HRESULT IsEndOfStream(int* end) = 0;
  virtual HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) = 0;
  virtual HRESULT BeginRead(uint8_t* buffer, uint32_t size, platform::mf::AsyncCallback* callback,
                            platform::mf::Unknown* state) = 0;
  virtual HRESULT EndRead(platform::mf::AsyncResult* result, uint32_t* read) = 0;
  virtual HRESULT Write(const uint8_t* buffer, uint32_t size, uint32_t* written) = 0;
  virtual HRESULT BeginWrite(const uint8_t* buffer, uint32_t size, platform::mf::AsyncCallback* callback,
                             platform::mf::Unknown* state) = 0;
  virtual HRESULT EndWrite(platform::mf::AsyncResult* result, uint32_t* written) = 0;
  virtual HRESULT Seek(int origin, int64_t offset, uint32_t flags, uint64_t* position) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Close() = 0;
  virtual ~D_IMFByteStream() = default;
};

namespace platform {
namespace mf {

class SourceReader : public Unknown {
 public:
  virtual HRESULT GetStreamSelection(uint32_t stream, int* selected) = 0;
  virtual HRESULT SetStreamSelection(uint32_t stream, int selected) = 0;
  virtual HRESULT GetNativeMediaType(uint32_t stream, uint32_t index, MediaType** type) = 0;
  virtual HRESULT GetCurrentMediaType(uint32_t stream, MediaType** type) = 0;
  virtual HRESULT SetCurrentMediaType(uint32_t stream, uint32_t* reserved, MediaType* type) = 0;
  // Positions every stream at the time (100-ns units, format kGuidNull, a kVtI8 value). Samples
  // read afterwards may start somewhat before it (decoding needs what leads up to it); none
  // starts after it while the stream has data there.
  virtual HRESULT SetCurrentPosition(const MfGuid& format, const PropVariant& position) = 0;
  // The next decoded sample of the stream. flags gets the reader flags; at the end of the stream
  // the sample is null and flags hold kReaderFlagEndOfStream. The caller releases the sample.
  virtual HRESULT ReadSample(uint32_t stream, uint32_t control_flags, uint32_t* actual_stream,
                             uint32_t* flags, int64_t* time_stamp, Sample** sample) = 0;
  virtual HRESULT GetPresentationAttribute(uint32_t stream, const MfGuid& key, PropVariant* value) = 0;

 protected:
  ~SourceReader() = default;
};

// The entry points, in the order the library table keeps them.
using StartupEntry = HRESULT (*)(uint32_t version, uint32_t flags);
using ShutdownEntry = HRESULT (*)();
using CreateMediaTypeEntry = HRESULT (*)(MediaType** type);
using CreateAttributesEntry = HRESULT (*)(Attributes** attributes, uint32_t initial_size);
using CreateAsyncResultEntry = HRESULT (*)(Unknown* object, AsyncCallback* callback, Unknown* state,
                                           AsyncResult** result);
using InvokeCallbackEntry = HRESULT (*)(AsyncResult* result);
using CreateWaveFormatEntry = HRESULT (*)(MediaType* type, WaveFormat** format, uint32_t* size, uint32_t flags);
using CreateReaderFromUrlEntry = HRESULT (*)(const char16_t* url, Attributes* attributes, SourceReader** reader);
using CreateReaderFromByteStreamEntry = HRESULT (*)(D_IMFByteStream* stream, Attributes* attributes,
                                                    SourceReader** reader);

inline constexpr int kMfplatEntryCount = 7;
inline constexpr int kMfreadwriteEntryCount = 2;
// Names of the entries in table order.
extern const char* const kMfplatEntryNames[kMfplatEntryCount];
extern const char* const kMfreadwriteEntryNames[kMfreadwriteEntryCount];
enum MfplatEntry {
  kMfStartup = 0,
  kMfShutdown,
  kMfCreateMediaType,
  kMfCreateWaveFormatExFromMFMediaType,
  kMfCreateAttributes,
  kMfCreateAsyncResult,
  kMfInvokeCallback,
};
enum MfreadwriteEntry {
  kMfCreateSourceReaderFromURL = 0,
  kMfCreateSourceReaderFromByteStream,
};

void* FindMfplatEntry(const char* name);
void* FindMfreadwriteEntry(const char* name);

// Frees memory an entry handed out (the wave format).
void TaskMemFree(void* memory);

// Live objects of the stand-in (every kind), for tests that look for leaks.
int LiveObjectCount();

}  // namespace mf
}  // namespace platform
