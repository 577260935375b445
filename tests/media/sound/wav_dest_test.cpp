// The WAV destination between a fake PCM source and a file-writing pin: the file it leaves is
// laid out as a RIFF WAVE file and reads back through the WAVE decoder and through sox.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media/framework/wav_dest.h"
#include "media/sound/sound_types.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/framework_fakes.h"

namespace {

using namespace testsupport;
using namespace platform::dshow;
using namespace platform::com;
using namespace ZiDiv;
namespace fs = std::filesystem;

// A file writer's input pin: each sample's bytes go to the file at the position its times give;
// its byte stream writes where the last seek left it.
class FileWriterPin final : public D_CBaseInputPin, public IStream {
 public:
  FileWriterPin(D_CBaseFilter* filter, D_CCritSec* lock, const fs::path& path)
      : D_CBaseInputPin("file writer", filter, lock, nullptr, u"In") {
    file_ = std::fopen(path.c_str(), "w+b");
  }
  ~FileWriterPin() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    return D_CBaseInputPin::InnerQueryInterface(iid, out);
  }
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT result = D_CBaseInputPin::Receive(sample);
    if (result != S_OK) return result;
    if (refuse_next) {
      refuse_next = false;
      return S_FALSE;
    }
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) != S_OK) return E_FAIL;
    times.push_back({start, stop});
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::fseek(file_, static_cast<long>(start), SEEK_SET);
    std::fwrite(bytes, 1, static_cast<size_t>(sample->GetActualDataLength()), file_);
    return S_OK;
  }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* written) override {
    ++writes;
    const size_t done = std::fwrite(data, 1, size, file_);
    std::fflush(file_);
    if (written != nullptr) *written = static_cast<uint32_t>(done);
    return done == size ? S_OK : E_FAIL;
  }
  HRESULT Seek(int64_t move, STREAM_SEEK origin, uint64_t*) override {
    if (cannot_seek) return E_NOTIMPL;
    return std::fseek(file_, static_cast<long>(move), origin == STREAM_SEEK_SET ? SEEK_SET : SEEK_CUR) == 0 ? S_OK
                                                                                                            : E_FAIL;
  }

  bool refuse_next = false;
  bool cannot_seek = false;
  int writes = 0;
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;

 private:
  std::FILE* file_ = nullptr;
};

struct WavChain {
  WavChain(const fs::path& path, const std::vector<uint8_t>& format) {
    RegisterFrameworkClasses();
    wav = CreateWavDestFilter(nullptr, &status);
    out = upstream.Add<SizingOutputPin>();
    out->wanted = ALLOCATOR_PROPERTIES{2, 256, 1, 0};
    writer = downstream.Add<FileWriterPin>(path);
    format_ = format;
  }
  ~WavChain() {
    upstream.Stop();
    wav->Stop();
    downstream.Stop();
    out->Disconnect();
    wav->PinAt(0)->Disconnect();
    wav->PinAt(1)->Disconnect();
    writer->Disconnect();
    delete wav;
  }
  HRESULT Connect() {
    MediaTypeHolder type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    type.cbFormat = static_cast<uint32_t>(format_.size());
    type.pbFormat = format_.data();
    HRESULT result = out->Connect(wav->PinAt(0)->pin(), &type);
    if (result == S_OK) result = wav->PinAt(1)->Connect(writer, nullptr);
    return result;
  }
  HRESULT Run() {
    HRESULT result = downstream.Pause();
    if (result == S_OK) result = wav->Pause();
    if (result == S_OK) result = upstream.Pause();
    return result;
  }
  HRESULT Push(const uint8_t* bytes, int32_t length) {
    IMediaSample* sample = nullptr;
    HRESULT result = out->ObtainDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (Failed(result)) return result;
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    sample->SetActualDataLength(length);
    result = out->DeliverSample(sample);
    sample->Release();
    return result;
  }
  HRESULT status = S_OK;
  ScriptedFilter upstream, downstream;
  D_CWavDestFilter* wav;
  SizingOutputPin* out;
  FileWriterPin* writer;
  std::vector<uint8_t> format_;
};

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::vector<uint8_t> PcmFormat(uint16_t channels, uint32_t rate, uint32_t bytes) {
  SoundFormat f{1, channels, rate, rate * channels * 2, static_cast<uint16_t>(channels * 2), 16, 0};
  std::vector<uint8_t> block(bytes);
  std::memcpy(block.data(), &f, bytes);
  return block;
}

TEST(WavDest, WritesARiffFileTheWaveDecoderAndSoxReadBack) {
  const fs::path dir = fs::temp_directory_path() / ("ostel_wav_dest_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    uint32_t format_bytes;
    size_t data_bytes;
  };
  // 1,000 bytes with a 16-byte format; an 18-byte format moves the data chunk to offset 38.
  for (const Case k : {Case{16, 1000}, Case{18, 4000}}) {
    SCOPED_TRACE(k.format_bytes);
    const fs::path path = dir / ("out" + std::to_string(k.format_bytes) + ".wav");
    std::vector<uint8_t> pcm(k.data_bytes);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
    {
      WavChain c(path, PcmFormat(2, 8000, k.format_bytes));
      ASSERT_EQ(c.status, S_OK);
      ASSERT_EQ(c.Connect(), S_OK);
      ASSERT_EQ(c.Run(), S_OK);
      for (size_t at = 0; at < pcm.size(); at += 200) {
        ASSERT_EQ(c.Push(pcm.data() + at, static_cast<int32_t>(std::min<size_t>(200, pcm.size() - at))), S_OK);
      }
      // The first sample fills the bytes after the header.
      ASSERT_FALSE(c.writer->times.empty());
      EXPECT_EQ(c.writer->times[0].first, 28 + k.format_bytes);
      EXPECT_EQ(c.writer->times[0].second, 28 + k.format_bytes + 200);
      ASSERT_EQ(c.upstream.Stop(), S_OK);
      ASSERT_EQ(c.wav->Stop(), S_OK);
      EXPECT_EQ(c.wav->data_bytes(), pcm.size());
    }
    const std::string file = sound_test::ReadAll(path);
    const size_t header = 28 + k.format_bytes;
    ASSERT_EQ(file.size(), header + pcm.size());
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(file, 16), k.format_bytes);
    EXPECT_EQ(file.substr(20 + k.format_bytes, 4), "data");
    EXPECT_EQ(U32(file, 24 + k.format_bytes), pcm.size());
    EXPECT_EQ(std::memcmp(file.data() + header, pcm.data(), pcm.size()), 0);
    if (k.format_bytes == 16) {
      EXPECT_EQ(file.size(), 1044u);
      EXPECT_EQ(U32(file, 4), 1036u);
      EXPECT_EQ(U32(file, 40), 1000u);
    }

    // The WAVE decoder gives back the samples.
    sound_test::Decoder decoder(file);
    ASSERT_EQ(decoder.result(), 0);
    const std::vector<int16_t> decoded = decoder.Decode(4096);
    ASSERT_EQ(decoded.size() * 2, pcm.size());
    EXPECT_EQ(std::memcmp(decoded.data(), pcm.data(), pcm.size()), 0);
    // And so does sox.
    const fs::path raw = dir / "sox.raw";
    ASSERT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0}", {path}, {raw}));
    const std::string soxed = sound_test::ReadAll(raw);
    ASSERT_EQ(soxed.size(), pcm.size());
    EXPECT_EQ(std::memcmp(soxed.data(), pcm.data(), pcm.size()), 0);
  }
  fs::remove_all(dir);
}

TEST(WavDest, RefusedSamplesAreNotCountedAndTypesAreChecked) {
  const fs::path dir = fs::temp_directory_path() / ("ostel_wav_dest_refuse_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    WavChain c(dir / "refused.wav", PcmFormat(1, 8000, 16));
    auto* in = c.wav->PinAt(0);
    auto* outp = c.wav->PinAt(1);
    // Types: the input wants a WAVEFORMATEX block; the output gives a WAVE byte stream only.
    MediaTypeHolder no_format = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, TestGuid(5));
    EXPECT_EQ(in->AcceptsMediaType(&no_format), S_FALSE);
    MediaTypeHolder stream = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE);
    MediaTypeHolder other = MakeType(MEDIATYPE_Stream, TestGuid(6));
    EXPECT_EQ(outp->AcceptsMediaType(nullptr), E_POINTER);
    EXPECT_EQ(outp->AcceptsMediaType(&stream), S_OK);
    EXPECT_EQ(outp->AcceptsMediaType(&other), S_FALSE);
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(c.wav->SizeOutputBuffers(nullptr, &props), E_UNEXPECTED);
    MediaTypeHolder offered;
    InitMediaTypeHolder(&offered);
    EXPECT_EQ(c.wav->OfferOutputType(1, &offered), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(c.wav->OfferOutputType(0, &offered), S_OK);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_WAVE);
    // The conversion check passes on only a failure of the input check; its S_FALSE is no failure.
    EXPECT_EQ(c.wav->VetConversion(&no_format, &stream), S_OK);

    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.Run(), S_OK);
    const uint8_t bytes[100] = {};
    ASSERT_EQ(c.Push(bytes, 100), S_OK);
    c.writer->refuse_next = true;
    EXPECT_EQ(c.Push(bytes, 60), S_FALSE);
    EXPECT_EQ(c.wav->data_bytes(), 100u);
    ASSERT_EQ(c.Push(bytes, 100), S_OK);
    EXPECT_EQ(c.writer->times.back().first, 44 + 100);
    // Upstream buffers grown after the connection: a longer sample is cut to the output buffer.
    ASSERT_EQ(c.upstream.Stop(), S_OK);
    ASSERT_EQ(c.wav->Stop(), S_OK);
    ASSERT_EQ(c.downstream.Stop(), S_OK);
    ALLOCATOR_PROPERTIES bigger{2, 512, 1, 0}, actual{};
    ASSERT_EQ(c.out->allocator()->SetProperties(&bigger, &actual), S_OK);
    ASSERT_EQ(c.Run(), S_OK);
    std::vector<uint8_t> big(300, 7);
    ASSERT_EQ(c.Push(big.data(), 300), S_OK);
    EXPECT_EQ(c.wav->cut_samples(), 1);
    EXPECT_EQ(c.wav->data_bytes(), 256u);
  }
  fs::remove_all(dir);
}

// The file's byte positions are 32-bit: the samples may bring it to its last byte, 2^32 - 1, and
// a sample that would carry it past is refused with E_FAIL and not counted, so that the count
// never wraps and the header written at the stop holds the count before that sample. Samples
// that report 2 GiB over no buffer (the copy moves nothing from or to a null buffer) bring the
// count there without 4 GiB of memory or disk.
TEST(WavDest, ASampleThatWouldCarryTheFilePast4GiBIsRefusedAndTheHeaderKeepsTheCountBeforeIt) {
  const fs::path dir = fs::temp_directory_path() / ("ostel_wav_dest_full_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  constexpr uint64_t kLastByte = 0xFFFFFFFFu;
  constexpr uint64_t kHeader = 28 + 16;
  constexpr uint64_t kFirst = 101;  // an odd first sample through the chain
  {
    WavChain c(dir / "full.wav", PcmFormat(1, 8000, 16));
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.Run(), S_OK);
    const uint8_t bytes[kFirst] = {};
    ASSERT_EQ(c.Push(bytes, static_cast<int32_t>(kFirst)), S_OK);
    D_CMediaSample in(nullptr, nullptr, INT32_MAX), out(nullptr, nullptr, INT32_MAX);
    struct Step {
      const char* name;
      uint64_t length;
      HRESULT result;
      uint64_t data_after;
    };
    const uint64_t to_last_byte = kLastByte - kHeader - kFirst;
    const Step steps[] = {
        {"2 GiB - 1", INT32_MAX, S_OK, kFirst + INT32_MAX},
        {"up to the last byte", to_last_byte - INT32_MAX, S_OK, kLastByte - kHeader},
        {"one byte past it", 1, E_FAIL, kLastByte - kHeader},
        {"2 GiB - 1 past it", INT32_MAX, E_FAIL, kLastByte - kHeader},
    };
    uint64_t at = kHeader + kFirst;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      ASSERT_EQ(in.SetActualDataLength(static_cast<int32_t>(s.length)), S_OK);
      EXPECT_EQ(c.wav->ConvertSample(&in, &out), s.result);
      EXPECT_EQ(c.wav->data_bytes(), s.data_after);
      if (s.result != S_OK) continue;
      // An accepted sample's times are its byte range in the file, past 2^31 as 64-bit values.
      REFERENCE_TIME start = 0, stop = 0;
      ASSERT_EQ(out.GetTime(&start, &stop), S_OK);
      EXPECT_EQ(start, static_cast<REFERENCE_TIME>(at));
      EXPECT_EQ(stop, static_cast<REFERENCE_TIME>(at + s.length));
      at += s.length;
    }
    EXPECT_EQ(at, kLastByte);
    ASSERT_EQ(c.upstream.Stop(), S_OK);
    ASSERT_EQ(c.wav->Stop(), S_OK);
  }
  const std::string file = sound_test::ReadAll(dir / "full.wav");
  ASSERT_GE(file.size(), kHeader);
  EXPECT_EQ(U32(file, 4), kLastByte - 8);
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(U32(file, 40), kLastByte - kHeader);
  fs::remove_all(dir);
}

// The framework's class-factory table offers the filter once, as "WAV Dest", never to be used by
// the graph's own choice and with no pins registered; its creator makes a WAV destination.
TEST(WavDest, TheFactoryTableOffersItOnceAsWavDest) {
  ASSERT_EQ(FilterFactoryCount, 1);
  const FilterFactoryEntry& entry = FilterFactoryTable[0];
  EXPECT_EQ(std::u16string(entry.name), u"WAV Dest");
  EXPECT_EQ(*entry.clsid, CLSID_D_WavDest);
  EXPECT_EQ(entry.initialise, nullptr);
  ASSERT_NE(entry.setup, nullptr);
  EXPECT_EQ(*entry.setup->clsid, CLSID_D_WavDest);
  EXPECT_EQ(std::u16string(entry.setup->name), u"WAV Dest");
  EXPECT_EQ(entry.setup->merit, 0x200000u);
  EXPECT_EQ(entry.setup->pin_count, 0u);
  EXPECT_EQ(entry.setup->pins, nullptr);
  HRESULT status = S_OK;
  D_CBaseFilter* made = entry.create(nullptr, &status);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(status, S_OK);
  CLSID clsid{};
  ASSERT_EQ(made->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_D_WavDest);
  EXPECT_NE(dynamic_cast<D_CWavDestFilter*>(made), nullptr);
  delete made;
}

// Without a downstream byte stream the stop cannot write the header: the stop fails with the
// peer's answer and the filter stays as it was; with no peer at all the header has nowhere to go.
// A downstream stream that cannot seek back to the start gets no header; the seek's failure is
// what the stop answers.
TEST(WavDest, AStreamThatCannotSeekGetsNoHeaderAndTheStopAnswersTheSeekFailure) {
  const fs::path dir = fs::temp_directory_path() / ("ostel_wav_dest_noseek_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    WavChain c(dir / "noseek.wav", PcmFormat(1, 8000, 16));
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.Run(), S_OK);
    const uint8_t bytes[33] = {};
    ASSERT_EQ(c.Push(bytes, 33), S_OK);
    ASSERT_EQ(c.upstream.Stop(), S_OK);
    c.writer->cannot_seek = true;
    EXPECT_EQ(c.wav->Stop(), E_NOTIMPL);
    EXPECT_EQ(c.writer->writes, 0);
  }
  fs::remove_all(dir);
}

TEST(WavDest, AStopWithoutADownstreamStreamWritesNoHeaderAndFails) {
  RegisterFrameworkClasses();
  HRESULT status = S_OK;
  D_CWavDestFilter* wav = CreateWavDestFilter(nullptr, &status);
  ASSERT_EQ(status, S_OK);
  EXPECT_EQ(static_cast<D_CTransformFilter*>(wav)->OnStreamingStop(), E_FAIL);  // no peer
  ScriptedFilter upstream, downstream;
  auto* out = upstream.Add<SizingOutputPin>();
  out->wanted = ALLOCATOR_PROPERTIES{2, 64, 1, 0};
  auto* keeping = downstream.Add<KeepingInputPin>();
  std::vector<uint8_t> format = PcmFormat(1, 8000, 16);
  MediaTypeHolder type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  type.cbFormat = static_cast<uint32_t>(format.size());
  type.pbFormat = format.data();
  ASSERT_EQ(out->Connect(wav->PinAt(0)->pin(), &type), S_OK);
  ASSERT_EQ(wav->PinAt(1)->Connect(keeping, nullptr), S_OK);
  ASSERT_EQ(downstream.Pause(), S_OK);
  ASSERT_EQ(wav->Pause(), S_OK);
  EXPECT_EQ(wav->Stop(), E_NOINTERFACE);
  FILTER_STATE state = State_Stopped;
  ASSERT_EQ(wav->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_TRUE(keeping->received.empty());
  ASSERT_EQ(downstream.Stop(), S_OK);
  out->Disconnect();
  wav->PinAt(0)->Disconnect();
  wav->PinAt(1)->Disconnect();
  keeping->Disconnect();
  delete wav;
}

// The output asks for one buffer as large as the input's (alignment 1, the caller's prefix kept)
// and refuses with E_FAIL an allocator that grants no buffer or a smaller one, so that a sample
// never meets an output buffer too small to take it.
TEST(WavDest, OutputBuffersGrantedShortOfOneInputBufferAreRefused) {
  RegisterFrameworkClasses();
  HRESULT status = S_OK;
  D_CWavDestFilter* wav = CreateWavDestFilter(nullptr, &status);
  ASSERT_EQ(status, S_OK);
  ScriptedFilter upstream;
  auto* out = upstream.Add<SizingOutputPin>();
  out->wanted = ALLOCATOR_PROPERTIES{2, 255, 1, 0};  // an odd size
  std::vector<uint8_t> format = PcmFormat(1, 8000, 16);
  MediaTypeHolder type = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
  type.cbFormat = static_cast<uint32_t>(format.size());
  type.pbFormat = format.data();
  ASSERT_EQ(out->Connect(wav->PinAt(0)->pin(), &type), S_OK);
  struct Case {
    const char* name;
    ALLOCATOR_PROPERTIES granted;
    HRESULT result;
  } cases[] = {
      {"as asked", {1, 255, 1, 0}, S_OK},
      {"more and larger", {4, 4096, 1, 0}, S_OK},
      {"no buffer", {0, 255, 1, 0}, E_FAIL},
      {"one byte short", {1, 254, 1, 0}, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrantingAllocator allocator(c.granted);
    ALLOCATOR_PROPERTIES properties{7, 9, 4, 3};
    EXPECT_EQ(wav->SizeOutputBuffers(&allocator, &properties), c.result);
    EXPECT_EQ(allocator.asked.cBuffers, 1);
    EXPECT_EQ(allocator.asked.cbBuffer, 255);
    EXPECT_EQ(allocator.asked.cbAlign, 1);
    EXPECT_EQ(allocator.asked.cbPrefix, 3);
  }
  out->Disconnect();
  wav->PinAt(0)->Disconnect();
  delete wav;
}

}  // namespace
