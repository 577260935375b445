// The memory source and the asynchronous reader pulled by a parser: exact bytes, the short read
// at the end, the flush protocol, pacing on a test clock, and the connection rules of the pin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

constexpr int64_t kUnits = 10000000;  // sample time units per byte

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A memory stream and reader, connected to a pulling parser.
struct Chain {
  explicit Chain(size_t length, uint32_t rate = 0xFFFFFFFFu, const GUID& subtype = MEDIASUBTYPE_MPEG1Audio)
      : bytes(Pattern(length)) {
    RegisterFrameworkClasses();
    stream = CreateMemStreamObject(bytes.data(), static_cast<uint32_t>(length), 0, rate, &clock);
    MediaTypeHolder type = MakeType(MEDIATYPE_Stream, subtype);
    reader = CreateMemReaderFilter(stream, &type, nullptr);
  }
  ~Chain() {
    if (allocator != nullptr) {
      allocator->Decommit();
      allocator->Release();
    }
    if (reader->output_pin()->IsConnected()) {
      reader->output_pin()->Disconnect();
      parser.pin->Disconnect();
    }
    DeleteMemStreamObject(stream);
    DeleteFilterObject(reader);
  }
  HRESULT Connect() {
    MediaTypeHolder type = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
    return reader->output_pin()->Connect(parser.pin, &type);
  }
  // Agrees an allocator of `count` buffers of `size` bytes through the reader.
  void Allocate(int32_t count, int32_t size) {
    IMemAllocator* preferred = nullptr;
    ASSERT_EQ(CreateCountedMemAllocator(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&preferred)), S_OK);
    ALLOCATOR_PROPERTIES props{count, size, 0, 0};
    ASSERT_EQ(parser.pin->reader->RequestAllocator(preferred, &props, &allocator), S_OK);
    EXPECT_EQ(props.cbAlign, 1);  // the stream's alignment was filled in
    preferred->Release();
    ASSERT_EQ(allocator->Commit(), S_OK);
  }
  IMediaSample* Sample(int64_t from, int64_t to) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = from * kUnits, stop = to * kUnits;
    sample->SetTime(&start, &stop);
    return sample;
  }
  std::vector<uint8_t> Bytes(IMediaSample* sample) {
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    return std::vector<uint8_t>(p, p + sample->GetActualDataLength());
  }

  std::vector<uint8_t> bytes;
  SteppedPacingClock clock;
  D_CMemStream* stream = nullptr;
  D_CMemReader* reader = nullptr;
  PullParser parser;
  IMemAllocator* allocator = nullptr;
};

TEST(MemStream, EdgesOfPositionsReadsAndSizes) {
  std::vector<uint8_t> bytes = Pattern(1000);
  SteppedPacingClock clock;
  D_CMemStream* stream = CreateMemStreamObject(bytes.data(), 1000, 0, 0xFFFFFFFFu, &clock);
  ASSERT_NE(stream, nullptr);
  struct PositionCase {
    int64_t position;
    HRESULT result;
    int64_t after;
  };
  for (const PositionCase& c : {PositionCase{1000, S_OK, 1000}, PositionCase{1001, S_FALSE, 1000},
                                PositionCase{-1, S_FALSE, 1000}, PositionCase{0, S_OK, 0}}) {
    EXPECT_EQ(stream->SetReadPosition(c.position), c.result) << c.position;
    EXPECT_EQ(stream->position(), c.after) << c.position;
  }
  uint8_t buffer[4096];
  uint32_t read = 99;
  ASSERT_EQ(stream->SetReadPosition(1000), S_OK);
  EXPECT_EQ(stream->ReadBytes(buffer, 10, false, &read), S_OK);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(stream->SetReadPosition(900), S_OK);
  EXPECT_EQ(stream->ReadBytes(buffer, 4096, false, &read), S_OK);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(stream->position(), 1000);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 900, 100), 0);
  // Unpaced: nothing sleeps; the bytes count as there once a millisecond has passed.
  EXPECT_TRUE(clock.sleeps.empty());
  int64_t available = -1;
  EXPECT_EQ(stream->TotalSize(&available), 1000);
  EXPECT_EQ(available, 0);
  clock.now += 1;
  EXPECT_EQ(stream->TotalSize(&available), 1000);
  EXPECT_EQ(available, 1000);
  EXPECT_EQ(stream->TotalSize(nullptr), 1000);
  EXPECT_EQ(stream->RequiredAlignment(), 1);
  DeleteMemStreamObject(stream);
  DeleteMemStreamObject(nullptr);
}

TEST(MemStream, PacedReadsSleepUntilTheirLastByteArrives) {
  std::vector<uint8_t> bytes = Pattern(1000);
  SteppedPacingClock clock;
  D_CMemStream* stream = CreateMemStreamObject(bytes.data(), 1000, 0, 100, &clock);
  clock.now += 3;
  uint8_t buffer[1000];
  uint32_t read = 0;
  ASSERT_EQ(stream->ReadBytes(buffer, 1000, false, &read), S_OK);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{7});
  int64_t available = 0;
  stream->TotalSize(&available);
  EXPECT_EQ(available, 1000);
  DeleteMemStreamObject(stream);

  // A rate of 0 is no pacing rather than a division by zero.
  SteppedPacingClock unpaced;
  stream = CreateMemStreamObject(bytes.data(), 1000, 0, 0, &unpaced);
  ASSERT_EQ(stream->ReadBytes(buffer, 1000, false, &read), S_OK);
  EXPECT_EQ(read, 1000u);
  EXPECT_TRUE(unpaced.sleeps.empty());
  EXPECT_EQ(stream->TotalSize(&available), 1000);
  EXPECT_EQ(available, 1000);
  DeleteMemStreamObject(stream);
  // Blocks of 4 GiB or more are refused at creation.
  EXPECT_EQ(CreateMemStreamObject(bytes.data(), 0, 1, 0xFFFFFFFFu), nullptr);
}

TEST(AsyncReader, ConnectsOnlyToAPullingPeer) {
  Chain chain(1000);
  // A peer that never asks for the reader interface is refused.
  PullParser idle(false);
  MediaTypeHolder type = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, TestGuid(5));  // complete
  EXPECT_EQ(chain.reader->output_pin()->Connect(idle.pin, &type), E_FAIL);
  EXPECT_FALSE(chain.reader->output_pin()->IsConnected());
  // A query for the reader interface made outside a connection does not count for the next one.
  void* asked = nullptr;
  ASSERT_EQ(chain.reader->output_pin()->pin()->QueryInterface(IID_IAsyncReader, &asked), S_OK);
  static_cast<IAsyncReader*>(asked)->Release();
  EXPECT_EQ(chain.reader->output_pin()->Connect(idle.pin, &type), E_FAIL);
  EXPECT_FALSE(chain.reader->output_pin()->IsConnected());
  ScriptedFilter same;
  ScriptedPin* output = same.AddPin(u"o", PINDIR_OUTPUT);
  EXPECT_EQ(chain.reader->output_pin()->Connect(output, &type), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(chain.Connect(), S_OK);
  EXPECT_TRUE(chain.reader->output_pin()->reader_asked());
  EXPECT_EQ(chain.reader->output_pin()->EndOfStream(), S_OK);
  EXPECT_EQ(chain.reader->output_pin()->Notify(nullptr, Quality{}), E_NOTIMPL);
}

TEST(AsyncReader, ProposesItsOneTypeAndAcceptsByMajorTypeWhenItsSubtypeIsOpen) {
  Chain open(10, 0xFFFFFFFFu, GUID_NULL);
  D_CAsyncOutputPin* pin = open.reader->output_pin();
  MediaTypeHolder any = MakeType(MEDIATYPE_Stream, TestGuid(9));
  MediaTypeHolder audio = MakeType(MEDIATYPE_Audio, GUID_NULL);
  EXPECT_EQ(pin->QueryAccept(&any), S_OK);
  EXPECT_EQ(pin->QueryAccept(&audio), S_FALSE);
  MediaTypeHolder proposed;
  InitMediaTypeHolder(&proposed);
  EXPECT_EQ(pin->ProposedMediaType(0, &proposed), S_OK);
  EXPECT_EQ(proposed.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(pin->ProposedMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(pin->ProposedMediaType(-1, &proposed), E_INVALIDARG);
  EXPECT_EQ(pin->ProposedMediaType(0, nullptr), E_POINTER);
  FreeMediaTypeHolder(&proposed);
  Chain fixed(10);
  EXPECT_EQ(fixed.reader->output_pin()->QueryAccept(&any), S_FALSE);
}

TEST(AsyncReader, QueuedReadsDeliverExactBytesAndTheShortReadAtTheEnd) {
  Chain chain(1000);
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.Allocate(4, 4096);
  IAsyncReader* reader = chain.parser.pin->reader;
  int64_t total = 0, available = 0;
  ASSERT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(reader->Length(nullptr, nullptr), E_POINTER);

  IMediaSample* first = chain.Sample(0, 4096);  // start 0, stop 40,960,000,000
  IMediaSample* middle = chain.Sample(100, 300);
  IMediaSample* tail = chain.Sample(512, 512 + 4096);
  ASSERT_EQ(reader->Request(first, 11), S_OK);
  ASSERT_EQ(reader->Request(middle, 22), S_OK);
  ASSERT_EQ(reader->Request(tail, 33), S_OK);
  // The tail request was cut to the stream's end.
  REFERENCE_TIME start = 0, stop = 0;
  tail->GetTime(&start, &stop);
  EXPECT_EQ(stop, 1000 * kUnits);
  // Completed in the order queued; the short reads end exactly at the end, so they succeed.
  struct Expect {
    IMediaSample* sample;
    uintptr_t user;
    size_t from, count;
  };
  for (const Expect& e : {Expect{first, 11, 0, 1000}, Expect{middle, 22, 100, 200}, Expect{tail, 33, 512, 488}}) {
    IMediaSample* done = nullptr;
    uintptr_t user = 0;
    ASSERT_EQ(reader->WaitForNext(5000, &done, &user), S_OK);
    EXPECT_EQ(done, e.sample);
    EXPECT_EQ(user, e.user);
    EXPECT_EQ(chain.Bytes(done),
              std::vector<uint8_t>(chain.bytes.begin() + static_cast<long>(e.from),
                                   chain.bytes.begin() + static_cast<long>(e.from + e.count)));
    done->Release();
  }
  IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
  uintptr_t user = 0;
  EXPECT_EQ(reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(reader->Request(nullptr, 0), E_POINTER);

  // Synchronous reads on the caller's thread.
  IMediaSample* sync = chain.Sample(990, 1010);
  EXPECT_EQ(reader->SyncReadAligned(sync), S_OK);  // cut to the 10 bytes left
  EXPECT_EQ(sync->GetActualDataLength(), 10);
  sync->Release();
  uint8_t buffer[16];
  EXPECT_EQ(reader->SyncRead(5, 16, buffer), S_OK);
  EXPECT_EQ(std::memcmp(buffer, chain.bytes.data() + 5, 16), 0);
  EXPECT_EQ(reader->SyncRead(995, 16, buffer), S_FALSE);
  EXPECT_EQ(reader->SyncRead(2000, 16, buffer), S_FALSE);  // a refused position
}

TEST(AsyncReader, AFlushReturnsQueuedRequestsUnperformedAndRefusesNewOnes) {
  Chain chain(1000);
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.Allocate(4, 100);
  IAsyncReader* reader = chain.parser.pin->reader;
  // The stream is held, so the worker stops inside the first read and the others stay queued.
  chain.stream->LockStream();
  IMediaSample* samples[4];
  for (int i = 0; i < 4; ++i) {
    samples[i] = chain.Sample(i * 100, i * 100 + 100);
    samples[i]->SetActualDataLength(3);  // what a sample handed back unread still holds
    ASSERT_EQ(reader->Request(samples[i], static_cast<uintptr_t>(i)), S_OK);
  }
  while (chain.reader->queue()->in_progress() == 0) std::this_thread::yield();
  std::thread flusher([&] { EXPECT_EQ(reader->BeginFlush(), S_OK); });
  // The flush marks itself and moves the queued requests under the list lock, which the worker
  // needs to hand in the request it is performing.
  while (!chain.reader->queue()->flushing()) std::this_thread::yield();
  chain.stream->UnlockStream();
  flusher.join();
  EXPECT_EQ(reader->Request(samples[0], 9), VFW_E_WRONG_STATE);
  std::vector<std::pair<uintptr_t, HRESULT>> returned;
  for (;;) {
    IMediaSample* done = nullptr;
    uintptr_t user = 0;
    const HRESULT result = reader->WaitForNext(5000, &done, &user);
    if (done == nullptr) {
      EXPECT_EQ(result, VFW_E_WRONG_STATE);  // without waiting
      break;
    }
    // Only a read that succeeded sets the sample's length.
    EXPECT_EQ(done->GetActualDataLength(), result == S_OK ? 100 : 3) << user;
    returned.push_back({user, result});
    done->Release();
  }
  const std::vector<std::pair<uintptr_t, HRESULT>> expected = {
      {1, VFW_E_TIMEOUT}, {2, VFW_E_TIMEOUT}, {3, VFW_E_TIMEOUT}, {0, S_OK}};
  EXPECT_EQ(returned, expected);
  ASSERT_EQ(reader->EndFlush(), S_OK);
  IMediaSample* none = nullptr;
  uintptr_t user = 0;
  EXPECT_EQ(reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
  IMediaSample* again = chain.Sample(0, 10);
  EXPECT_EQ(reader->Request(again, 5), S_OK);
  EXPECT_EQ(reader->WaitForNext(5000, &none, &user), S_OK);
  EXPECT_EQ(none, again);
  none->Release();
}

// A read never writes past the buffer it fills: times that ask for more than the sample holds,
// and negative lengths (a stop before the start, or asked outright), are refused and nothing is
// read; a sample filled exactly is read whole.
TEST(AsyncReader, ReadsThatDoNotFitTheirBufferAreRefused) {
  Chain chain(1000);
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.Allocate(3, 99);
  IAsyncReader* reader = chain.parser.pin->reader;
  struct Case {
    const char* name;
    int64_t from, to;
    HRESULT result;
  } cases[] = {
      {"stop before start", 100, 90, E_INVALIDARG},
      {"one byte more than the sample holds", 200, 300, VFW_E_BUFFER_OVERFLOW},
      {"the sample's 99 bytes", 300, 399, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool queued : {true, false}) {
      IMediaSample* sample = chain.Sample(c.from, c.to);
      uint8_t* data = nullptr;
      sample->GetPointer(&data);
      std::memset(data, 0xEE, 99);
      if (queued) {
        ASSERT_EQ(reader->Request(sample, 7), c.result);
        IMediaSample* done = nullptr;
        uintptr_t user = 0;
        EXPECT_EQ(reader->WaitForNext(c.result == S_OK ? 5000 : 0, &done, &user),
                  c.result == S_OK ? S_OK : VFW_E_TIMEOUT);
        EXPECT_EQ(done, c.result == S_OK ? sample : nullptr);
        if (done != nullptr) done->Release();
      } else {
        EXPECT_EQ(reader->SyncReadAligned(sample), c.result);
      }
      if (c.result == S_OK) {
        EXPECT_EQ(sample->GetActualDataLength(), 99);
        EXPECT_EQ(std::memcmp(data, chain.bytes.data() + c.from, 99), 0);
      } else {
        EXPECT_EQ(std::count(data, data + 99, 0xEE), 99);
      }
      sample->Release();
    }
  }
  uint8_t buffer[5];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(reader->SyncRead(3, -3, buffer), E_INVALIDARG);
  EXPECT_EQ(std::count(buffer, buffer + 5, 0xEE), 5);
}

TEST(AsyncReader, AWorkerThatCannotStartFailsTheRequestAndKeepsNothingQueued) {
  Chain chain(1000);
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.Allocate(2, 100);
  IAsyncReader* reader = chain.parser.pin->reader;
  IMediaSample* sample = chain.Sample(0, 100);
  D_CReadRequestQueue::FailNextWorkerStart();
  const HRESULT result = reader->Request(sample, 1);
  EXPECT_LT(result, 0);
  EXPECT_EQ(static_cast<uint32_t>(result) & 0xFFFF0000u, 0x80070000u);
  IMediaSample* none = nullptr;
  uintptr_t user = 0;
  EXPECT_EQ(reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
  ASSERT_EQ(reader->Request(sample, 2), S_OK);
  ASSERT_EQ(reader->WaitForNext(5000, &none, &user), S_OK);
  EXPECT_EQ(user, 2u);
  none->Release();
}

TEST(AsyncReader, RequestAllocatorFallsBackToItsOwnAndRefusesNulls) {
  Chain chain(100);
  ASSERT_EQ(chain.Connect(), S_OK);
  IAsyncReader* reader = chain.parser.pin->reader;
  ALLOCATOR_PROPERTIES props{1, 10, 0, 0};
  IMemAllocator* got = nullptr;
  EXPECT_EQ(reader->RequestAllocator(nullptr, &props, &got), E_POINTER);
  // A committed preferred allocator refuses the properties: the reader makes its own.
  IMemAllocator* preferred = nullptr;
  ASSERT_EQ(CreateCountedMemAllocator(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&preferred)), S_OK);
  ALLOCATOR_PROPERTIES set{1, 10, 1, 0}, actual{};
  ASSERT_EQ(preferred->SetProperties(&set, &actual), S_OK);
  ASSERT_EQ(preferred->Commit(), S_OK);
  ASSERT_EQ(reader->RequestAllocator(preferred, &props, &got), S_OK);
  EXPECT_NE(got, preferred);
  got->Release();
  preferred->Decommit();
  preferred->Release();
}

TEST(AsyncReader, PacedReadsThroughTheReaderWaitOnTheTestClock) {
  Chain chain(1000, 100);
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.clock.now += 3;
  std::vector<uint8_t> buffer(1000);
  ASSERT_EQ(chain.parser.pin->reader->SyncRead(0, 1000, buffer.data()), S_OK);
  EXPECT_EQ(chain.clock.sleeps, std::vector<uint32_t>{7});
  EXPECT_EQ(buffer, chain.bytes);
}

// A stream of 1,001 bytes that wants four-byte alignment, marks a discontinuity before the data
// at 0 and gives half of what is asked at 100: what the reader makes of each.
class FourByteStream final : public D_CAsyncStream {
 public:
  FourByteStream() : bytes(Pattern(1001)) {}
  HRESULT SetReadPosition(int64_t at) override {
    if (at < 0 || at > static_cast<int64_t>(bytes.size())) return S_FALSE;
    position = at;
    return S_OK;
  }
  HRESULT ReadBytes(uint8_t* buffer, uint32_t count, bool aligned, uint32_t* read) override {
    aligned_flags.push_back(aligned);
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes.size()) - position);
    if (position == 100) n /= 2;
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    const bool first = position == 0;
    position += n;
    *read = static_cast<uint32_t>(n);
    return first ? OLE_S_FIRST : S_OK;
  }
  int64_t TotalSize(int64_t* available) override {
    if (available != nullptr) *available = static_cast<int64_t>(bytes.size());
    return static_cast<int64_t>(bytes.size());
  }
  int32_t RequiredAlignment() override { return 4; }
  void LockStream() override { lock.Lock(); }
  void UnlockStream() override { lock.Unlock(); }

  std::vector<uint8_t> bytes;
  int64_t position = 0;
  std::vector<bool> aligned_flags;
  D_CCritSec lock;
};

TEST(AsyncReader, AnAlignedStreamsReadsAreRoundedMarkedAndCheckedAtTheEnd) {
  RegisterFrameworkClasses();
  FourByteStream stream;
  HRESULT status = S_OK;
  auto* reader = new D_CMemReader(&stream, &status);
  ASSERT_EQ(status, S_OK);
  MediaTypeHolder type = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
  FreeMediaTypeHolder(reader->media_type());
  ASSERT_EQ(CopyMediaTypeHolder(reader->media_type(), &type), S_OK);
  PullParser parser;
  ASSERT_EQ(reader->output_pin()->Connect(parser.pin, &type), S_OK);
  IAsyncReader* pull = parser.pin->reader;

  // An alignment of 0 or one the stream cannot take becomes the stream's own.
  IMemAllocator* allocator = nullptr;
  for (const int32_t asked : {0, 2, 8}) {
    IMemAllocator* preferred = nullptr;
    ASSERT_EQ(CreateCountedMemAllocator(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&preferred)), S_OK);
    ALLOCATOR_PROPERTIES props{3, 4096, asked, 0};
    ASSERT_EQ(pull->RequestAllocator(preferred, &props, &allocator), S_OK);
    EXPECT_EQ(allocator, preferred);
    EXPECT_EQ(props.cbAlign, asked == 8 ? 8 : 4) << asked;
    preferred->Release();
    if (asked != 8) allocator->Release();
  }
  ASSERT_EQ(allocator->Commit(), S_OK);
  auto sample = [&](int64_t from, int64_t to) {
    IMediaSample* made = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&made, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = from * kUnits, stop = to * kUnits;
    made->SetTime(&start, &stop);
    made->SetActualDataLength(1);
    return made;
  };
  IMediaSample* unaligned = sample(1, 9);
  EXPECT_EQ(pull->Request(unaligned, 0), VFW_E_BADALIGN);
  // An unaligned request that ends past the stream but within its rounded length is refused as
  // asked, not stretched to the rounded end.
  IMediaSample* near_end = sample(1000, 1002);
  EXPECT_EQ(pull->Request(near_end, 0), VFW_E_BADALIGN);
  REFERENCE_TIME near_start = 0, near_stop = 0;
  near_end->GetTime(&near_start, &near_stop);
  EXPECT_EQ(near_stop, 1002 * kUnits);
  near_end->Release();
  unaligned->SetActualDataLength(5);
  EXPECT_EQ(pull->SyncReadAligned(unaligned), VFW_E_BADALIGN);
  EXPECT_EQ(unaligned->GetActualDataLength(), 0);  // a refused read obtains nothing
  unaligned->Release();

  IMediaSample* head = sample(0, 8);
  IMediaSample* half = sample(100, 108);
  IMediaSample* tail = sample(512, 512 + 4096);
  ASSERT_EQ(pull->Request(head, 1), S_OK);
  ASSERT_EQ(pull->Request(half, 2), S_OK);
  ASSERT_EQ(pull->Request(tail, 3), S_OK);
  // The tail is cut at the length rounded up to the alignment, 1,004, not at 1,001.
  REFERENCE_TIME start = 0, stop = 0;
  tail->GetTime(&start, &stop);
  EXPECT_EQ(stop, 1004 * kUnits);
  const struct {
    IMediaSample* sample;
    HRESULT result;
    int32_t length;
    bool discontinuity;
  } kDone[] = {{head, S_OK, 8, true},        // marked, and the mark is no failure
               {half, E_FAIL, 4, false},     // short before the end: a read error
               {tail, S_OK, 489, false}};    // short exactly at the end
  for (const auto& k : kDone) {
    IMediaSample* done = nullptr;
    uintptr_t user = 0;
    EXPECT_EQ(pull->WaitForNext(5000, &done, &user), k.result);
    ASSERT_EQ(done, k.sample);
    EXPECT_EQ(done->IsDiscontinuity() == S_OK, k.discontinuity);
    // A failed read leaves the sample's length as it was.
    EXPECT_EQ(done->GetActualDataLength(), k.result == S_OK ? k.length : 1);
    uint8_t* data = nullptr;
    done->GetPointer(&data);
    REFERENCE_TIME from = 0, to = 0;
    done->GetTime(&from, &to);
    EXPECT_EQ(std::memcmp(data, stream.bytes.data() + from / kUnits, static_cast<size_t>(k.length)), 0);
    done->Release();
  }
  // Every queued read was asked aligned; a synchronous read is so only when all three are.
  EXPECT_EQ(stream.aligned_flags, (std::vector<bool>{true, true, true}));
  alignas(4) uint8_t buffer[12] = {};
  EXPECT_EQ(pull->SyncRead(4, 8, buffer), S_OK);
  EXPECT_EQ(pull->SyncRead(5, 3, buffer + 1), S_OK);
  EXPECT_EQ(std::memcmp(buffer + 1, stream.bytes.data() + 5, 3), 0);
  // A negative length is refused on the unaligned path too, and reads nothing.
  EXPECT_EQ(pull->SyncRead(5, -3, buffer + 1), E_INVALIDARG);
  // A synchronous read of the marked data has no sample to mark: it simply succeeds.
  EXPECT_EQ(pull->SyncRead(0, 8, buffer), S_OK);
  EXPECT_EQ(std::memcmp(buffer, stream.bytes.data(), 8), 0);
  EXPECT_EQ(stream.aligned_flags, (std::vector<bool>{true, true, true, true, false, true}));

  allocator->Decommit();
  allocator->Release();
  reader->output_pin()->Disconnect();
  parser.pin->Disconnect();
  DeleteFilterObject(reader);
  FreeMediaTypeHolder(&type);
}

// The reader has one pin, named "Output" and found by that name.
TEST(AsyncReader, ItsOnePinIsNamedOutput) {
  Chain chain(10);
  EXPECT_EQ(chain.reader->PinCount(), 1);
  EXPECT_EQ(chain.reader->PinAt(1), nullptr);
  PIN_INFO info;
  ASSERT_EQ(chain.reader->output_pin()->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Output");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  info.pFilter->Release();
  IPin* found = nullptr;
  ASSERT_EQ(chain.reader->FindPin(u"Output", &found), S_OK);
  EXPECT_EQ(found, chain.reader->output_pin()->pin());
  found->Release();
}


// The one proposed type carries the reader's format block. A copy that cannot have the memory for
// the block answers E_OUTOFMEMORY and leaves the holder owning nothing, so that the connection
// never goes on with a type that lost its format; the next proposal, with memory, copies it whole.
TEST(AsyncReader, AProposalWhoseFormatCannotBeCopiedFailsAndLeavesTheHolderEmpty) {
  const int64_t blocks = LiveTaskMemoryBlocks();
  {
    Chain chain(10);
    MediaTypeHolder* own = chain.reader->media_type();
    const uint8_t format[7] = {1, 2, 3, 4, 5, 6, 7};  // an odd size
    own->formattype = TestGuid(12);
    own->cbFormat = sizeof format;
    own->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(sizeof format));
    std::memcpy(own->pbFormat, format, sizeof format);
    D_CAsyncOutputPin* pin = chain.reader->output_pin();

    MediaTypeHolder proposed;
    InitMediaTypeHolder(&proposed);
    FailTaskMemoryAfter(0);
    EXPECT_EQ(pin->ProposedMediaType(0, &proposed), E_OUTOFMEMORY);
    FailTaskMemoryAfter(-1);
    EXPECT_EQ(proposed.cbFormat, 0u);
    EXPECT_EQ(proposed.pbFormat, nullptr);

    ASSERT_EQ(pin->ProposedMediaType(0, &proposed), S_OK);
    EXPECT_TRUE(MediaTypesEqual(&proposed, own));
    EXPECT_NE(proposed.pbFormat, own->pbFormat);
    FreeMediaTypeHolder(&proposed);
  }
  EXPECT_EQ(LiveTaskMemoryBlocks(), blocks);
}

}  // namespace
