/*
 * Gives filters and the graph a common binary contract made of abstract interfaces, plain records
 * and constants. Two pins first agree on a media type, then on an allocator; after that a sample
 * is taken from the allocator, filled, handed to the next input pin's Receive, and goes back to
 * the allocator on its last Release. End of stream and flushes travel downstream through the pins,
 * while quality notices and seeks go upstream. The interfaces' destructors are protected, so an
 * object cannot be deleted through one of these pointers; counted objects end with their last
 * Release.
 */
#pragma once
// The filter-graph interfaces and records that the media layer's filter framework implements and
// calls, in our own declarations: pins, filters, enumerators, allocators and samples, the
// asynchronous reader, quality notices, clocks and the graph's event sink. Records keep the
// fields the framework reads, in natural 64-bit layout.
#include <cstdint>

#include "platform/com/com_api.h"

namespace platform {
namespace dshow {

using com::CLSID;
using com::GUID;
using com::HRESULT;
using com::IID;
using com::IUnknown;
using REFERENCE_TIME = int64_t;

// The casts turn codes with the top bit set into negative numbers, which is what com::Failed
// tests: 0x80040200 becomes -2147220992.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020Bu);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
inline constexpr HRESULT VFW_E_NO_CLOCK = static_cast<HRESULT>(0x80040213u);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251u);
// The VFW_S_ codes are positive, so com::Succeeded accepts them. A caller that cares about the
// difference from S_OK has to compare for the code itself.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = static_cast<HRESULT>(0x00040103u);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = static_cast<HRESULT>(0x00040270u);
// Not the same value as VFW_E_INVALIDMEDIATYPE above (0x80040248 against 0x80040200), so the two
// cannot stand in for each other in a comparison.
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = static_cast<HRESULT>(0x80040248u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT OLE_S_FIRST = static_cast<HRESULT>(0x00040000u);
// A success code: the change of state is still under way, and the state reported with it is the
// one being entered.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = static_cast<HRESULT>(0x00040237u);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = static_cast<HRESULT>(0x8004022Bu);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = static_cast<HRESULT>(0x80040228u);
inline constexpr HRESULT VFW_E_STATE_CHANGED = static_cast<HRESULT>(0x80040223u);

// Event codes the graph's event sink takes.
inline constexpr int32_t EC_COMPLETE = 1;
// Carries the failing HRESULT in the first parameter of Notify.
inline constexpr int32_t EC_ERRORABORT = 3;
inline constexpr int32_t EC_QUALITY_CHANGE = 0x0B;
inline constexpr int32_t EC_WINDOW_DESTROYED = 0x15;

// Seeking flags of SetPositions.
inline constexpr uint32_t AM_SEEKING_NoPositioning = 0;
inline constexpr uint32_t AM_SEEKING_AbsolutePositioning = 1;
// Cuts the positioning mode out of a flag word that may carry further bits: 0x5 & 3 is 1, an
// absolute position, while a result of 0 leaves that position as it was.
inline constexpr uint32_t AM_SEEKING_PositioningBitsMask = 3;
// Seeking capabilities.
inline constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
// Capabilities are single bits to be combined with OR; the six named here together make 0x11F.
inline constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr uint32_t AM_SEEKING_CanGetDuration = 0x100;

// A graph passes through paused on its way between stopped and running, so a filter has to handle
// each single step.
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Sample flags.
inline constexpr uint32_t AM_SAMPLE_SPLICEPOINT = 0x1;
inline constexpr uint32_t AM_SAMPLE_PREROLL = 0x2;
inline constexpr uint32_t AM_SAMPLE_DATADISCONTINUITY = 0x4;
// Says that the sample carries a new media type, which holds from this sample on; the receiver
// must switch before it reads the data.
inline constexpr uint32_t AM_SAMPLE_TYPECHANGED = 0x8;
// The start time is set. The stop time has its own bit, AM_SAMPLE_STOPVALID, so 0x10 alone means a
// start without a stop and 0x110 means both.
inline constexpr uint32_t AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr uint32_t AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr uint32_t AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr uint32_t AM_SAMPLE_STOPVALID = 0x100;
// A stream identifier for dwStreamId, not a bit of dwSampleFlags; being 0, it could not be tested
// with a mask.
inline constexpr uint32_t AM_STREAM_MEDIA = 0;
// GetBuffer flag: do not wait for a free sample.
inline constexpr uint32_t AM_GBF_NOWAIT = 4;
// GetBuffer flags: the previous frame was dropped; the sample will not be a sync point.
inline constexpr uint32_t AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr uint32_t AM_GBF_NOTASYNCPOINT = 2;

// Describes the data on a connection. The record owns its format block and a reference on pUnk, so
// a plain struct copy shares both: a real copy needs its own cbFormat bytes from CoTaskMemAlloc
// and an AddRef, and clearing one needs CoTaskMemFree and Release. In 64-bit layout there are 4
// bytes of padding before pUnk and again before pbFormat, 88 bytes in all, so comparing whole
// records with memcmp is unreliable.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  // Meaningful when bFixedSizeSamples is nonzero.
  uint32_t lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  uint32_t cbFormat;
  // How to read these bytes depends on formattype; check it and cbFormat before casting to a
  // structure such as VIDEOINFOHEADER.
  uint8_t* pbFormat;
};

// What is asked of an allocator, and what it grants. The grant may differ from the request, so the
// caller must go by the actual values. cbPrefix bytes lie in front of the pointer a sample hands
// out and are not counted in cbBuffer.
struct ALLOCATOR_PROPERTIES {
  int32_t cBuffers;
  int32_t cbBuffer;
  int32_t cbAlign;
  int32_t cbPrefix;
};

// A sample's properties in one block, read and written through IMediaSample2 as a byte count and
// raw bytes. Callers may ask for just the leading part, so the order of fields is part of the
// contract: the first 12 bytes give cbData, dwTypeSpecificFlags and dwSampleFlags. lActual is the
// length of valid data, cbBuffer the capacity.
struct AM_SAMPLE2_PROPERTIES {
  uint32_t cbData;
  uint32_t dwTypeSpecificFlags;
  uint32_t dwSampleFlags;
  int32_t lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  uint32_t dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  uint8_t* pbBuffer;
  int32_t cbBuffer;
};

// A renderer's report on how well it keeps up. Proportion is in thousandths of the present rate,
// so 900 asks for a tenth less data; Late is in 100 ns units, so 500000 means 50 ms behind.
struct Quality {
  int32_t Type;
  int32_t Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

// Declared ahead because the records below and the interfaces point at one another.
class IBaseFilter;
class IFilterGraph;
class IPin;

struct PIN_INFO {
  // Handed out with a reference, which the caller of QueryPinInfo must release.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  // Room for 127 units and the terminator; a longer name has to be cut.
  char16_t achName[128];
};

struct FILTER_INFO {
  char16_t achName[128];
  // Null while the filter is in no graph; otherwise it comes with a reference to release.
  IFilterGraph* pGraph;
};

// These are declarations, so each identifier used needs one definition elsewhere in the program.
// Comparison is by value through com::operator==, which is found from here because GUID lives in
// that namespace.
extern const IID IID_IPersist;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IQualityControl;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IEnumFilters;
extern const IID IID_IMemInputPin;
extern const IID IID_IMemAllocator;
extern const IID IID_IMemAllocatorCallbackTemp;
extern const IID IID_IMediaSample;
extern const IID IID_IMediaSample2;
extern const IID IID_IAsyncReader;
extern const IID IID_IMediaEventSink;
extern const IID IID_IFilterGraph;
extern const IID IID_IFilterGraph2;
extern const IID IID_IReferenceClock;
extern const IID IID_IAMovieSetup;
extern const IID IID_IFilterMapper;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaPosition;
// Positions in 100 ns units, the scale of REFERENCE_TIME: one second is 10,000,000.
extern const GUID TIME_FORMAT_MEDIA_TIME;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_NullRenderer;
extern const CLSID CLSID_MemoryAllocator;
extern const CLSID CLSID_FilterMapper;
extern const CLSID CLSID_AsyncReader;
extern const IID IID_ISeekingPassThru;
extern const CLSID CLSID_SeekingPassThru;
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIASUBTYPE_MPEG1Audio;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID MEDIASUBTYPE_WAVE;
extern const IID IID_IStream;
extern const IID IID_IBasicAudio;
extern const IID IID_IQualProp;
extern const GUID TIME_FORMAT_FRAME;
extern const GUID FORMAT_VideoInfo;
extern const GUID MEDIASUBTYPE_RGB8;
extern const GUID MEDIASUBTYPE_RGB555;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID MEDIASUBTYPE_NV11;
extern const GUID MEDIASUBTYPE_YVYU;
extern const GUID MEDIASUBTYPE_UYVY;
extern const GUID MEDIASUBTYPE_YUY2;
// Twelve bits a pixel, a full luma plane followed by chroma at half width and height: 640 x 480
// takes 307200 + 153600 = 460800 bytes. NV12 interleaves the chroma as U, V pairs, while YV12 has
// a whole V plane and then a U plane.
extern const GUID MEDIASUBTYPE_NV12;
extern const GUID MEDIASUBTYPE_YV12;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_RGB24;

// The bitmap header and the video format block of a FORMAT_VideoInfo type; an 8-bit video's
// 256 palette entries (blue, green, red, reserved) follow the block.
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  // For RGB a positive height means the bottom row is stored first and a negative one the top row,
  // so take the absolute value before computing sizes.
  int32_t biHeight;
  uint16_t biPlanes;
  // RGB rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and occupy 16.
  uint16_t biBitCount;
  uint32_t biCompression;
  // May be 0 for uncompressed RGB, in which case the size follows from the padded row and the
  // height.
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  // 0 means the full palette for the depth, 256 entries at 8 bits.
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
// right and bottom lie just outside the area, so the width is right - left.
struct RECT32 {
  int32_t left, top, right, bottom;
};
// The block takes 88 bytes, its bitmap header starting at 48. With a full 8-bit palette behind it,
// cbFormat is 88 + 256 * 4 = 1112.
struct VIDEOINFOHEADER {
  RECT32 rcSource;
  RECT32 rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  // In 100 ns units: 25 frames a second give 400000.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

// A byte stream a file writer offers: positioned writes.
enum STREAM_SEEK : uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
class IStream : public IUnknown {
 public:
  // A read may return less than was asked for, so callers go by the count in read and not by the
  // result alone.
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* written) = 0;
  // move is signed and counts from the origin; a move of 0 from STREAM_SEEK_CUR just reports the
  // position.
  virtual HRESULT Seek(int64_t move, STREAM_SEEK origin, uint64_t* position) = 0;

 protected:
  ~IStream() = default;
};

// What a clock signals when an advise falls due.
class IClockSignal {
 public:
  // The target has no reference count, so a clock cannot keep it alive: it must outlive the advise
  // or be taken off with Unadvise first.
  virtual void Signal() = 0;

 protected:
  ~IClockSignal() = default;
};

class IReferenceClock : public IUnknown {
 public:
  // In 100 ns units. With Run's start at 50,000,000, a sample stamped 2,000,000 is due when the
  // clock reads 52,000,000.
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Signals `target` once the clock reaches base + stream; the cookie cancels it.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, IClockSignal* target, uintptr_t* cookie) = 0;
  virtual HRESULT Unadvise(uintptr_t cookie) = 0;

 protected:
  ~IReferenceClock() = default;
};

class IMediaEventSink : public IUnknown {
 public:
  // The meaning of both parameters depends on the code; they are wide enough to carry a pointer.
  virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

class IEnumPins : public IUnknown {
 public:
  // S_OK means all count pins were delivered, S_FALSE fewer, so a loop should test for S_OK and
  // not for success. Each pin delivered carries a reference to release. If the filter's pins
  // change meanwhile, VFW_E_ENUM_OUT_OF_SYNC asks the caller to Reset and start over.
  virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;

 protected:
  ~IEnumPins() = default;
};

class IEnumMediaTypes : public IUnknown {
 public:
  // Hands out task-memory records: for each one the caller frees the format block, releases pUnk
  // and then frees the record itself.
  virtual HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;

 protected:
  ~IEnumMediaTypes() = default;
};

class IEnumFilters : public IUnknown {
 public:
  // Each filter delivered carries a reference to release.
  virtual HRESULT Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) = 0;
  virtual HRESULT Skip(uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** out) = 0;

 protected:
  ~IEnumFilters() = default;
};

// The media filter (IPersist's GetClassID first) and the filter proper.
class IMediaFilter : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT Stop() = 0;
  // Also the step that readies streaming: buffers are committed and data starts to flow, and a
  // renderer holds its first sample until Run.
  virtual HRESULT Pause() = 0;
  // start is the clock time at which stream time is zero, so sample times are added to it.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // Waits up to timeout milliseconds for a pending change of state; VFW_S_STATE_INTERMEDIATE is
  // the answer if it has not finished.
  virtual HRESULT GetState(uint32_t timeout, FILTER_STATE* state) = 0;
  // Null means no clock: samples are then not held back until their time.
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

 protected:
  ~IMediaFilter() = default;
};

class IBaseFilter : public IMediaFilter {
 public:
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  // Takes the identifier that the pin's QueryId gives, which need not be the name in PIN_INFO.
  virtual HRESULT FindPin(const char16_t* id, IPin** out) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // Null for graph means the filter is leaving. The filter keeps the graph pointer without a
  // reference, since the graph holds references on its filters and a cycle would keep both alive.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
  virtual HRESULT QueryVendorInfo(char16_t** info) = 0;

 protected:
  ~IBaseFilter() = default;
};

class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
  virtual HRESULT FindFilterByName(const char16_t* name, IBaseFilter** out) = 0;
  // Joins exactly these two pins, with no filter put between them; IGraphBuilder::Connect may add
  // some.
  virtual HRESULT ConnectDirect(IPin* out_pin, IPin* in_pin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  // Breaks one side; the pin at the other end needs its own call.
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;

 protected:
  ~IFilterGraph() = default;
};

// The graph's second interface: reconnect a pin with a given type.
class IFilterGraph2 : public IFilterGraph {
 public:
  // IFilterGraph2 and IGraphBuilder derive from IFilterGraph separately, so a pointer to one does
  // not convert to the other; go through QueryInterface.
  virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;

 protected:
  ~IFilterGraph2() = default;
};

// The graph as its users build it: connect two pins through whatever filters it needs, or
// render an output pin to the end.
class IGraphBuilder : public IFilterGraph {
 public:
  virtual HRESULT Connect(IPin* out_pin, IPin* in_pin) = 0;
  virtual HRESULT Render(IPin* out_pin) = 0;
  // Builds the graph that plays a file: its parser and decoders, their outputs rendered.
  virtual HRESULT RenderFile(const char16_t* path, const char16_t* playlist) = 0;

 protected:
  ~IGraphBuilder() = default;
};

class IMediaControl : public IUnknown {
 public:
  // Takes no start time, unlike IMediaFilter::Run: the graph chooses one and passes the same value
  // to its filters.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(int32_t timeout, int32_t* state) = 0;

 protected:
  ~IMediaControl() = default;
};

class IMediaEvent : public IUnknown {
 public:
  // Waits up to `timeout` milliseconds for the graph to complete or abort; E_ABORT after the
  // time-out.
  virtual HRESULT WaitForCompletion(int32_t timeout, int32_t* code) = 0;

 protected:
  ~IMediaEvent() = default;
};

class IPin : public IUnknown {
 public:
  // Called on the output pin. It settles on a type and offers it to receive_pin through
  // ReceiveConnection; a null type leaves the choice to the pins.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
  // The input pin's half of Connect: it accepts or refuses the type and holds a reference on the
  // connector until Disconnect.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills the caller's record with a copy, whose format block the caller must free.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  // The string is task memory, freed by the caller.
  virtual HRESULT QueryId(char16_t** id) = 0;
  // Refusal is S_FALSE, which com::Succeeded accepts, so compare with S_OK.
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
  // Comes in order with the samples, after the last Receive; a filter passes it on once the data
  // it still holds has been delivered.
  virtual HRESULT EndOfStream() = 0;
  // May arrive while the streaming thread is blocked in Receive or GetBuffer, so it must not wait
  // for that thread: it makes the pin refuse data and frees the blocked call. EndFlush follows
  // when the old data is gone.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  // Sent before the samples it applies to; their times count from start.
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  ~IPin() = default;
};

class IQualityControl : public IUnknown {
 public:
  // Passed by value, from the renderer towards the source, until a filter can act on it.
  virtual HRESULT Notify(IBaseFilter* sender, Quality notice) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;

 protected:
  ~IQualityControl() = default;
};

class IMemAllocator;

class IMediaSample : public IUnknown {
 public:
  // The pointer stays good while the caller holds a reference on the sample; after the release the
  // buffer may be filled again.
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  // The buffer's capacity; GetActualDataLength gives the valid bytes.
  virtual int32_t GetSize() = 0;
  // With a start but no stop the result is VFW_S_NO_STOP_TIME, a success code; with neither it is
  // VFW_E_SAMPLE_TIME_NOT_SET.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // The yes/no questions here answer S_OK or S_FALSE, both successes, so test for S_OK.
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(int32_t sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(int32_t preroll) = 0;
  virtual int32_t GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(int32_t length) = 0;
  // S_FALSE with a null type means no change since the last sample; otherwise the caller owns the
  // copy and frees it.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(int32_t discontinuity) = 0;
  virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop) = 0;
  virtual HRESULT SetMediaTime(int64_t* start, int64_t* stop) = 0;

 protected:
  ~IMediaSample() = default;
};

class IMediaSample2 : public IMediaSample {
 public:
  virtual HRESULT GetProperties(uint32_t size, uint8_t* properties) = 0;
  virtual HRESULT SetProperties(uint32_t size, const uint8_t* properties) = 0;

 protected:
  ~IMediaSample2() = default;
};

class IMemAllocator : public IUnknown {
 public:
  // Allowed while decommitted and with no sample still out; VFW_E_ALREADY_COMMITTED and
  // VFW_E_BUFFERS_OUTSTANDING report the two obstacles.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  // Wakes callers waiting in GetBuffer, which then fail. Samples still in use stay valid, and
  // their memory goes when the last one returns.
  virtual HRESULT Decommit() = 0;
  // Waits for a free sample unless AM_GBF_NOWAIT is set, so a caller holding on to the samples it
  // needs would wait forever.
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) = 0;
  // Called by the sample's own last Release, not by the code that used it.
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};

class IMemAllocatorNotifyCallbackTemp : public IUnknown {
 public:
  // Tells the owner that a sample has come back, so it can look at GetFreeCount without blocking
  // in GetBuffer.
  virtual HRESULT NotifyRelease() = 0;

 protected:
  ~IMemAllocatorNotifyCallbackTemp() = default;
};

class IMemAllocatorCallbackTemp : public IMemAllocator {
 public:
  virtual HRESULT SetNotify(IMemAllocatorNotifyCallbackTemp* notify) = 0;
  virtual HRESULT GetFreeCount(int32_t* count) = 0;

 protected:
  ~IMemAllocatorCallbackTemp() = default;
};

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  // Announces the allocator finally chosen, which may not be the one GetAllocator offered. With
  // read_only set the input pin must not alter the data in place.
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, int32_t read_only) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // The callee may keep the sample by adding a reference. S_FALSE tells the sender to stop
  // although nothing failed.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // processed tells how many were accepted, which matters when the call stops part way.
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;

 protected:
  ~IMemInputPin() = default;
};

class IAsyncReader : public IUnknown {
 public:
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
  // The sample's times carry the byte range scaled by 10,000,000: a read from byte 4096 has the
  // start 40,960,000,000. The read completes later through WaitForNext.
  virtual HRESULT Request(IMediaSample* sample, uintptr_t user) = 0;
  // Requests may come back out of order; user, as given to Request, identifies each one.
  virtual HRESULT WaitForNext(uint32_t timeout, IMediaSample** sample, uintptr_t* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  // Takes plain byte positions, with no scaling and no alignment needed.
  virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) = 0;
  // available can be less than total while the data is still arriving.
  virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;

 protected:
  ~IAsyncReader() = default;
};

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetCapabilities(uint32_t* capabilities) = 0;
  // Overwrites the caller's mask with the part that is supported; S_FALSE means some of it was
  // missing.
  virtual HRESULT CheckCapabilities(uint32_t* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetStopPosition(int64_t* stop) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
  virtual HRESULT ConvertTimeFormat(int64_t* target, const GUID* target_format, int64_t source,
                                    const GUID* source_format) = 0;
  // Each position has its own flags, so one can be changed while the other stays.
  virtual HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) = 0;
  virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
  virtual HRESULT GetAvailable(int64_t* earliest, int64_t* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(int64_t* preroll) = 0;

 protected:
  ~IMediaSeeking() = default;
};

// Positions in seconds, with the automation half first.
class IMediaPosition : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iid, char16_t** names, uint32_t count, uint32_t locale, int32_t* ids) = 0;
  virtual HRESULT Invoke(int32_t member, const IID& iid, uint32_t locale, uint16_t flags, void* parameters, void* result,
                         void* exception, uint32_t* argument_error) = 0;
  // Seconds as a double, where IMediaSeeking counts in its current format: 1.5 here is 15,000,000
  // in media time.
  virtual HRESULT get_Duration(double* length) = 0;
  virtual HRESULT put_CurrentPosition(double time) = 0;
  virtual HRESULT get_CurrentPosition(double* time) = 0;
  virtual HRESULT get_StopTime(double* time) = 0;
  virtual HRESULT put_StopTime(double time) = 0;
  virtual HRESULT get_PrerollTime(double* time) = 0;
  virtual HRESULT put_PrerollTime(double time) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;
  // The answer is in can, nonzero for yes; the result just tells whether the question was
  // answered.
  virtual HRESULT CanSeekForward(int32_t* can) = 0;
  virtual HRESULT CanSeekBackward(int32_t* can) = 0;

 protected:
  ~IMediaPosition() = default;
};

// The system's seeking pass-through object: once told the input pin of the filter that
// aggregates it, it answers the seeking and position interfaces for that filter by asking the
// filter upstream of the pin.
class ISeekingPassThru : public IUnknown {
 public:
  // Has to come before any seeking call, since without the pin there is nothing upstream to ask.
  virtual HRESULT Init(int32_t renderer, IPin* pin) = 0;

 protected:
  ~ISeekingPassThru() = default;
};

// The graph's audio volume in hundredths of a decibel (-10000 to 0).
class IBasicAudio : public IUnknown {
 public:
  // A logarithmic scale: -600 is -6 dB, about half the amplitude, and 0 is full volume.
  virtual HRESULT put_Volume(int32_t volume) = 0;
  virtual HRESULT get_Volume(int32_t* volume) = 0;

 protected:
  ~IBasicAudio() = default;
};

// A renderer's playback figures.
class IQualProp : public IUnknown {
 public:
  virtual HRESULT get_FramesDroppedInRenderer(int32_t* frames) = 0;
  virtual HRESULT get_FramesDrawn(int32_t* frames) = 0;
  // In hundredths of a frame per second: 2997 is 29.97.
  virtual HRESULT get_AvgFrameRate(int32_t* rate) = 0;
  virtual HRESULT get_Jitter(int32_t* jitter) = 0;
  virtual HRESULT get_AvgSyncOffset(int32_t* offset) = 0;
  virtual HRESULT get_DevSyncOffset(int32_t* deviation) = 0;

 protected:
  ~IQualProp() = default;
};

class IAMovieSetup : public IUnknown {
 public:
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;

 protected:
  ~IAMovieSetup() = default;
};

// The filter registry, as far as the framework's registration calls it.
class IFilterMapper : public IUnknown {
 public:
  virtual HRESULT RegisterFilter(CLSID clsid, const char16_t* name, uint32_t merit) = 0;
  // The pin is attached to a filter by class identifier, so RegisterFilter comes first, then the
  // pin, then its types through RegisterPinType.
  virtual HRESULT RegisterPin(CLSID filter, const char16_t* name, int32_t rendered, int32_t output, int32_t zero,
                              int32_t many, CLSID connects_to_filter, const char16_t* connects_to_pin) = 0;
  virtual HRESULT RegisterPinType(CLSID filter, const char16_t* pin, CLSID major, CLSID sub) = 0;
  virtual HRESULT UnregisterFilter(CLSID filter) = 0;

 protected:
  ~IFilterMapper() = default;
};

}  // namespace dshow
}  // namespace platform
