// The filter framework against plain peers in the same run: 50 MB read through the asynchronous
// reader's SyncRead in 64 KiB requests from a memory stream, against memcpy of the same bytes;
// and sample get, deliver and release round trips through the memory allocator, against a free
// list guarded by a plain mutex. Compare the figures of each pair.
//
// The process starts and ends one thread before any benchmark runs. The C library lets a process
// that has never had a second thread lock and unlock its mutexes without atomic instructions, and
// a player never runs that way (its graphs stream on their own threads): without the thread the
// peer's two lock pairs would cost a fraction of what they cost in play.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/brief_run.h"
#include "media/framework/mem_source.h"
#include "media/framework/pin_bases.h"

namespace framework_bench {

using namespace platform::dshow;
using namespace platform::com;

constexpr int32_t kRequest = 64 * 1024;

// Makes the process multi-threaded for good, as the player is.
const bool kThreaded = [] {
  std::thread([] {}).join();
  return true;
}();

size_t Total() { return static_cast<size_t>(bench_support::Amount(50, 1)) * 1000 * 1000; }

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(Total());
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 13));
    return b;
  }();
  return bytes;
}

// A parser's input pin that takes the reader's asynchronous interface.
class Puller final : public ZiDiv::D_CBasePin {
 public:
  Puller(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock)
      : D_CBasePin("puller", filter, lock, nullptr, u"In", PINDIR_INPUT) {}
  ~Puller() override {
    if (reader != nullptr) reader->Release();
  }
  HRESULT AcceptsMediaType(const ZiDiv::MediaTypeHolder*) override { return S_OK; }
  HRESULT FinishConnection(IPin* other) override {
    return other->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
  }
  HRESULT TearDownConnection() override { return S_OK; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }
  IAsyncReader* reader = nullptr;
};

class Parser final : public ZiDiv::D_CBaseFilter {
 public:
  Parser() : D_CBaseFilter("parser", nullptr, &lock_, GUID_NULL), pin(this, &lock_) {}
  int32_t PinCount() override { return 1; }
  ZiDiv::D_CBasePin* PinAt(int32_t index) override { return index == 0 ? &pin : nullptr; }
  ZiDiv::D_CCritSec lock_;
  Puller pin;
};

void BM_ReaderSyncRead(benchmark::State& state) {
  const std::vector<uint8_t>& source = Source();
  ZiDiv::D_CMemStream* stream =
      ZiDiv::CreateMemStreamObject(source.data(), static_cast<uint32_t>(source.size()), 0, 0xFFFFFFFFu);
  ZiDiv::MediaTypeHolder type;
  ZiDiv::InitMediaTypeHolder(&type);
  type.majortype = MEDIATYPE_Stream;
  type.formattype = MEDIATYPE_Stream;
  ZiDiv::D_CMemReader* reader = ZiDiv::CreateMemReaderFilter(stream, &type, nullptr);
  Parser parser;
  if (reader->output_pin()->Connect(&parser.pin, &type) != S_OK) state.SkipWithError("not connected");
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    for (size_t at = 0; at < source.size(); at += kRequest) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(kRequest, source.size() - at));
      parser.pin.reader->SyncRead(static_cast<int64_t>(at), n, target.data() + at);
    }
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  reader->output_pin()->Disconnect();
  parser.pin.Disconnect();
  ZiDiv::DeleteMemStreamObject(stream);
  ZiDiv::DeleteFilterObject(reader);
}
BENCHMARK(BM_ReaderSyncRead)->Unit(benchmark::kMillisecond);

void BM_PeerMemcpy(benchmark::State& state) {
  const std::vector<uint8_t>& source = Source();
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    for (size_t at = 0; at < source.size(); at += kRequest) {
      std::memcpy(target.data() + at, source.data() + at, std::min<size_t>(kRequest, source.size() - at));
    }
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_PeerMemcpy)->Unit(benchmark::kMillisecond);

// A receiving pin: the input base's receive path, then the length read.
class Receiver final : public ZiDiv::D_CBaseInputPin {
 public:
  Receiver(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock)
      : D_CBaseInputPin("receiver", filter, lock, nullptr, u"In") {}
  HRESULT AcceptsMediaType(const ZiDiv::MediaTypeHolder*) override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT result = D_CBaseInputPin::Receive(sample);
    seen += sample_properties().lActual;
    return result;
  }
  HRESULT EndOfStream() override { return S_OK; }
  int64_t seen = 0;
};

class Sink final : public ZiDiv::D_CBaseFilter {
 public:
  Sink() : D_CBaseFilter("sink", nullptr, &lock_, GUID_NULL), pin(this, &lock_) {}
  int32_t PinCount() override { return 1; }
  ZiDiv::D_CBasePin* PinAt(int32_t index) override { return index == 0 ? &pin : nullptr; }
  ZiDiv::D_CCritSec lock_;
  Receiver pin;
};

// One round trip: a sample taken, stamped, delivered to a receiving pin, and released.
void BM_AllocatorRoundTrip(benchmark::State& state) {
  ZiDiv::D_CMemAllocator allocator("bench", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{4, 4096, 1, 0}, actual{};
  allocator.SetProperties(&request, &actual);
  allocator.Commit();
  Sink sink;
  sink.Pause();
  for (auto _ : state) {
    IMediaSample* sample = nullptr;
    allocator.GetBuffer(&sample, nullptr, nullptr, 0);
    sample->SetActualDataLength(1024);
    sink.pin.Receive(sample);
    sample->Release();
  }
  benchmark::DoNotOptimize(sink.pin.seen);
  sink.Stop();
  allocator.Decommit();
}
BENCHMARK(BM_AllocatorRoundTrip);

// The allocator alone: a sample taken, stamped and released, without the delivery.
void BM_AllocatorGetRelease(benchmark::State& state) {
  ZiDiv::D_CMemAllocator allocator("bench", nullptr, nullptr);
  ALLOCATOR_PROPERTIES request{4, 4096, 1, 0}, actual{};
  allocator.SetProperties(&request, &actual);
  allocator.Commit();
  int64_t seen = 0;
  for (auto _ : state) {
    IMediaSample* sample = nullptr;
    allocator.GetBuffer(&sample, nullptr, nullptr, 0);
    sample->SetActualDataLength(1024);
    seen += sample->GetActualDataLength();
    sample->Release();
  }
  benchmark::DoNotOptimize(seen);
  allocator.Decommit();
}
BENCHMARK(BM_AllocatorGetRelease);

// The peer: buffers on a free list under a plain mutex.
void BM_PeerMutexFreeList(benchmark::State& state) {
  struct Buffer {
    Buffer* next;
    int32_t length;
    std::vector<uint8_t> bytes;
  };
  std::vector<Buffer> buffers(4);
  Buffer* free_list = nullptr;
  std::mutex lock;
  for (Buffer& b : buffers) {
    b.bytes.resize(4096);
    b.next = free_list;
    free_list = &b;
  }
  int64_t seen = 0;
  for (auto _ : state) {
    Buffer* b = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      b = free_list;
      free_list = b->next;
    }
    b->length = 1024;
    benchmark::DoNotOptimize(b);
    seen += b->length;
    {
      std::lock_guard<std::mutex> guard(lock);
      b->next = free_list;
      free_list = b;
    }
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_PeerMutexFreeList);

}  // namespace framework_bench

BENCHMARK_MAIN();
