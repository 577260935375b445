// Sample chains of the filter framework against plain loops in the same run:
// - 4 KiB samples from a source pin through an XOR transform and the sample grabber into a
//   discarding renderer without a clock, against a loop making the same copies (the source's
//   fill and the transform's XOR into a second buffer);
// - 100 MB in 64 KiB samples through the WAV destination into a file stream, against fwrite of
//   the same bytes.
// Compare the figures of each pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/support/brief_run.h"
#include "media/framework/renderer.h"
#include "media/framework/sample_grabber.h"
#include "media/framework/transform.h"
#include "media/framework/wav_dest.h"
#include "tests/support/framework_fakes.h"

namespace chain_bench {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;

// Pushes samples by hand through connected filters and times the same byte work without them. Both
// chain benchmarks link pins from the source downward, start the filters from the far end back to
// the source, then repeat one cycle: obtain a buffer, fill it, deliver it, release it. They stop
// from the source downward before they disconnect. The XOR chain is built once and only its
// samples are timed, while the WAV chain is built, run and taken down inside every timed
// iteration, as its peer opens and closes its file there.
constexpr int32_t kSample = 4096;
constexpr uint8_t kKey = 0x5A;

// A transform that accepts any input type and offers that same type as its output, so it places no
// condition on the chain.
class XorTransform final : public D_CTransformFilter {
 public:
  XorTransform() : D_CTransformFilter("xor", nullptr, TestGuid(40)) {}
  HRESULT ConvertSample(IMediaSample* input, IMediaSample* output) override {
    uint8_t* from = nullptr;
    uint8_t* to = nullptr;
    input->GetPointer(&from);
    output->GetPointer(&to);
    // The sample's actual length counts, not the buffer's size, and it is passed on to the output
    // sample so that the next filter sees the same number of bytes.
    const int32_t length = input->GetActualDataLength();
    for (int32_t i = 0; i < length; ++i) to[i] = from[i] ^ kKey;
    output->SetActualDataLength(length);
    return S_OK;
  }
  HRESULT VetInputType(const MediaTypeHolder*) override { return S_OK; }
  HRESULT VetConversion(const MediaTypeHolder*, const MediaTypeHolder*) override { return S_OK; }
  HRESULT SizeOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    // Asks for two buffers of one sample each and keeps the alignment it was handed. The
    // allocator's answer is returned, so a refusal reaches the caller.
    ALLOCATOR_PROPERTIES want{2, kSample, properties->cbAlign, 0}, actual{};
    return allocator->SetProperties(&want, &actual);
  }
  // Position 0 is the single offer. The type comes from the input pin's connection, so the input
  // must be connected before the output.
  HRESULT OfferOutputType(int32_t position, MediaTypeHolder* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    // Whatever the holder already has is released before it is overwritten, or its format block
    // would leak.
    FreeMediaTypeHolder(type);
    return CopyMediaTypeHolder(type, &input_pin()->connection_type());
  }
};

// The end of the chain: it accepts any type and counts samples, which lets the benchmark check
// afterwards that none went missing.
class DiscardingRenderer final : public D_CBaseRenderer {
 public:
  DiscardingRenderer() : D_CBaseRenderer(TestGuid(61), "discarding", nullptr, nullptr) {}
  HRESULT DrawSample(IMediaSample*) override {
    ++drawn;
    return S_OK;
  }
  HRESULT CheckRenderType(const MediaTypeHolder*) override { return S_OK; }
  int64_t drawn = 0;
};

// The value is the pointer given to SetGrabCallback, here a local counter that must live as long
// as samples flow.
HRESULT CountGrab(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*, int32_t, void* value) {
  ++*static_cast<int64_t*>(value);
  return S_OK;
}

void BM_ChainXorGrabberRenderer(benchmark::State& state) {
  RegisterFrameworkClasses();
  // Declared downstream first, so that each filter outlives the one that feeds it.
  DiscardingRenderer renderer;
  XorTransform xor_filter;
  ScriptedFilter upstream;
  SizingOutputPin* out = upstream.Add<SizingOutputPin>();
  out->wanted = ALLOCATOR_PROPERTIES{2, kSample, 1, 0};
  HRESULT status = S_OK;
  auto* grabber = new D_CSampleGrabber(nullptr, &status, false);
  int64_t grabbed = 0;
  grabber->SetGrabCallback(CountGrab, &grabbed);
  MediaTypeHolder type = MakeType(TestGuid(100), TestGuid(1), TestGuid(101));
  grabber->SetGrabType(&type);
  RecordingGraph graph;
  xor_filter.JoinFilterGraph(&graph, u"xor");
  grabber->JoinFilterGraph(&graph, u"grabber");
  renderer.JoinFilterGraph(&graph, u"renderer");
  // A braced list is evaluated from left to right, so the links are made in chain order. The
  // transform depends on this, as its output type is copied from its input connection.
  const HRESULT links[3] = {out->Connect(xor_filter.PinAt(0)->pin(), &type),
                            xor_filter.PinAt(1)->Connect(grabber->PinAt(0)->pin(), nullptr),
                            grabber->PinAt(1)->Connect(renderer.PinAt(0)->pin(), nullptr)};
  if (links[0] != S_OK || links[1] != S_OK || links[2] != S_OK) {
    std::fprintf(stderr, "links %x %x %x\n", static_cast<unsigned>(links[0]), static_cast<unsigned>(links[1]),
                 static_cast<unsigned>(links[2]));
    state.SkipWithError("the chain did not connect");
    delete grabber;
    return;
  }
  // Each filter runs before the one that feeds it, so the first sample finds the whole chain
  // ready.
  renderer.Run(0);
  grabber->Run(0);
  xor_filter.Run(0);
  upstream.Run(0);
  std::vector<uint8_t> source(kSample, 7);
  for (auto _ : state) {
    IMediaSample* sample = nullptr;
    out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0);
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, source.data(), kSample);
    sample->SetActualDataLength(kSample);
    out->DeliverSample(sample);
    // Gives up the loop's own reference, without which the buffer could not return to its
    // allocator for a later round.
    sample->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSample);
  upstream.Stop();
  xor_filter.Stop();
  grabber->Stop();
  renderer.Stop();
  // Both ends of each link are disconnected, since a pin's Disconnect lets go of its own side
  // only.
  out->Disconnect();
  xor_filter.PinAt(0)->Disconnect();
  xor_filter.PinAt(1)->Disconnect();
  grabber->PinAt(0)->Disconnect();
  grabber->PinAt(1)->Disconnect();
  renderer.PinAt(0)->Disconnect();
  // The graph was declared after the filters on the stack and is destroyed before them, so they
  // leave it while it still exists.
  grabber->JoinFilterGraph(nullptr, nullptr);
  xor_filter.JoinFilterGraph(nullptr, nullptr);
  renderer.JoinFilterGraph(nullptr, nullptr);
  delete grabber;
  // One sample is sent per iteration, so the counts must match exactly; a chain that dropped
  // samples would otherwise look fast.
  if (renderer.drawn != static_cast<int64_t>(state.iterations())) state.SkipWithError("samples were lost");
}
BENCHMARK(BM_ChainXorGrabberRenderer)->MinTime(bench_support::MinTime(0.5));

void BM_PlainLoopSameCopies(benchmark::State& state) {
  std::vector<uint8_t> source(kSample, 7), first(kSample), second(kSample);
  for (auto _ : state) {
    std::memcpy(first.data(), source.data(), kSample);
    // Going through the second buffer keeps the transform's separate output; the two calls below
    // stop the compiler from dropping the writes.
    for (int32_t i = 0; i < kSample; ++i) second[i] = first[i] ^ kKey;
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSample);
}
BENCHMARK(BM_PlainLoopSameCopies)->MinTime(bench_support::MinTime(0.5));

// ---- WAV destination ----

constexpr int32_t kPiece = 64 * 1024;
// Both WAV loops send whole pieces until this total is reached. For 100 MB that is 1,526 pieces,
// the last one running past the total, so the two write the same amount of sample data.
int64_t TotalBytes() { return int64_t{bench_support::Amount(100, 1)} * 1000 * 1000; }

// An input pin that is also the stream behind it: samples arrive through Receive, while a filter
// that asks for IStream can seek and write directly. Both ways use the same file and therefore the
// same position. The pin does not own the file; the benchmark opens and closes it.
class FileWriterPin final : public D_CBaseInputPin, public IStream {
 public:
  FileWriterPin(D_CBaseFilter* filter, D_CCritSec* lock, std::FILE* file)
      : D_CBaseInputPin("file writer", filter, lock, nullptr, u"In"), file_(file) {}
  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    // The cast matters because the IStream part of the object lies at another address than the pin
    // part.
    if (iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      return S_OK;
    }
    return D_CBaseInputPin::InnerQueryInterface(iid, out);
  }
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override {
    // The base class judges the sample first, and anything but S_OK goes back to the sender before
    // a byte is written.
    const HRESULT result = D_CBaseInputPin::Receive(sample);
    if (result != S_OK) return result;
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::fwrite(bytes, 1, static_cast<size_t>(sample->GetActualDataLength()), file_);
    return S_OK;
  }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* written) override {
    const size_t done = std::fwrite(data, 1, size, file_);
    // The caller may pass null when it does not want the count.
    if (written != nullptr) *written = static_cast<uint32_t>(done);
    return S_OK;
  }
  HRESULT Seek(int64_t move, STREAM_SEEK origin, uint64_t*) override {
    return std::fseek(file_, static_cast<long>(move), origin == STREAM_SEEK_SET ? SEEK_SET : SEEK_CUR) == 0 ? S_OK
                                                                                                            : E_FAIL;
  }

 private:
  std::FILE* file_;
};

// Both file benchmarks use this one path. Opening with w+b empties the file, so each iteration
// starts from nothing.
std::filesystem::path BenchFile() { return std::filesystem::temp_directory_path() / "ostel_wav_bench.bin"; }

void BM_WavDestinationIntoFileStream(benchmark::State& state) {
  RegisterFrameworkClasses();
  std::vector<uint8_t> piece(kPiece, 3);
  // Packed to 18 bytes, the size of a WAVEFORMATEX; natural alignment would pad it to 20. The
  // values agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 44,100 * 4 =
  // 176,400 bytes a second.
  struct Format {
    uint16_t tag, channels;
    uint32_t rate, average;
    uint16_t align, bits, extra;
  } __attribute__((packed)) format{1, 2, 44100, 176400, 4, 16, 0};
  for (auto _ : state) {
    std::FILE* file = std::fopen(BenchFile().c_str(), "w+b");
    ScriptedFilter upstream, downstream;
    SizingOutputPin* out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, kPiece, 1, 0};
    FileWriterPin* writer = downstream.Add<FileWriterPin>(file);
    HRESULT status = S_OK;
    D_CWavDestFilter* wav = CreateWavDestFilter(nullptr, &status);
    MediaTypeHolder type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    type.cbFormat = sizeof(format);
    // The type points at the local block and does not own it, so the block has to outlive the
    // connection.
    type.pbFormat = reinterpret_cast<uint8_t*>(&format);
    if (out->Connect(wav->PinAt(0)->pin(), &type) != S_OK || wav->PinAt(1)->Connect(writer, nullptr) != S_OK) {
      state.SkipWithError("the chain did not connect");
      delete wav;
      std::fclose(file);
      return;
    }
    // Pausing is enough for samples to flow here; again the receiving end comes first.
    downstream.Pause();
    wav->Pause();
    upstream.Pause();
    for (int64_t sent = 0; sent < TotalBytes(); sent += kPiece) {
      IMediaSample* sample = nullptr;
      out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0);
      uint8_t* buffer = nullptr;
      sample->GetPointer(&buffer);
      std::memcpy(buffer, piece.data(), kPiece);
      sample->SetActualDataLength(kPiece);
      out->DeliverSample(sample);
      sample->Release();
    }
    // The filters are stopped while the links and the file are still there, so anything written on
    // stopping can reach the file. It is closed last, after the WAV filter is gone.
    upstream.Stop();
    wav->Stop();
    downstream.Stop();
    out->Disconnect();
    wav->PinAt(0)->Disconnect();
    wav->PinAt(1)->Disconnect();
    writer->Disconnect();
    delete wav;
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes());
  std::filesystem::remove(BenchFile());
}
BENCHMARK(BM_WavDestinationIntoFileStream)->Unit(benchmark::kMillisecond)->Iterations(bench_support::Amount(3, 1));

// Writes a 44-byte block, the size of a plain PCM WAV header, ahead of the data and again over the
// start at the end, as a header is completed once the length is known.
void BM_FwriteSameBytes(benchmark::State& state) {
  std::vector<uint8_t> piece(kPiece, 3), buffer(kPiece);
  for (auto _ : state) {
    std::FILE* file = std::fopen(BenchFile().c_str(), "w+b");
    std::vector<uint8_t> header(44, 0);
    std::fwrite(header.data(), 1, header.size(), file);
    for (int64_t sent = 0; sent < TotalBytes(); sent += kPiece) {
      std::memcpy(buffer.data(), piece.data(), kPiece);  // the source's fill of its buffer
      std::fwrite(buffer.data(), 1, kPiece, file);
    }
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file);
    // Closing is inside the timed loop, as in the chain, so flushing the stdio buffer counts for
    // both.
    std::fclose(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * TotalBytes());
  std::filesystem::remove(BenchFile());
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(bench_support::Amount(3, 1));

}  // namespace chain_bench

BENCHMARK_MAIN();
