// The graph decoding (kind 4): FLAC, WMA, AAC and MPEG layer II files made by ffmpeg decode
// through the memory source, the graph's decoder, the sample grabber and the null renderer to
// the PCM ffmpeg itself gives, whole, in steps and after seeks; with the graph refused, the
// set-up logs its failure and the media framework's reader decodes the file instead; neither
// way leaves an object or a tracked block behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/framework/framework_base.h"
#include "media/sound/sound_converter.h"
#include "media/window/window_state.h"
#include "platform/com/com_api.h"
#include "platform/dshow/filter_graph.h"
#include "platform/mf/mf_api.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace graph_decoder_test {

using sound_test::Decoder;
using sound_test::ReadAll;

using Made = sound_test::FfmpegFile;

class GraphDecoder : public testing::Test {
 protected:
  // A second of a tone over noise, encoded with the codec, and ffmpeg's 16-bit decode of it.
  Made Make(const std::string& name, const std::string& codec_options, int rate = 44100) {
    return sound_test::MakeFfmpegTone(folder_.path(), name, codec_options, 2, rate, 1, 5);
  }
  testsupport::TempFolder folder_;
};

TEST_F(GraphDecoder, EachFormatDecodesAsFfmpegDoesWholeInStepsAndAfterSeeks) {
  struct Case {
    const char* name;
    const char* options;
    int flags;  // the earlier decoders skipped
  };
  const Case cases[] = {
      {"tone.flac", "-c:a flac", 0},
      {"tone.wma", "-c:a wmav2 -b:a 128k", 0x1F},
      {"tone.m4a", "-c:a aac -b:a 128k -aac_pns 0", 0x1F},
      // The MP3 decoder takes MPEG audio of every layer first (and may find a false frame sync in
      // the other forms): those are skipped but for FLAC, which meets the whole order.
      {"tone.mp2", "-c:a mp2 -b:a 192k", ZiDiv::kSoundConvertSkipAcmMp3},
  };
  const int objects = ZiDiv::LiveFrameworkObjectCount();
  const int64_t task_blocks = platform::com::LiveTaskMemoryBlocks();
  const int tracked = ZiDiv::GetTrackedAllocCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = Make(c.name, c.options);
    ASSERT_GT(made.reference.size(), 1000u);
    {
      Decoder d(made.image, 2, c.flags);
      ASSERT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertDirectShow);
      const ZiDiv::SoundFormat* format = ZiDiv::SoundConverter_GetFormat(d.get());
      EXPECT_EQ(format->tag, 1);
      EXPECT_EQ(format->channels, 2);
      EXPECT_EQ(format->samples_per_second, 44100u);
      EXPECT_EQ(format->bits_per_sample, 16);
      EXPECT_EQ(format->block_align, 4);
      // A block is one second.
      EXPECT_EQ(d.get()->block_size, 44100 * 4);
      EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(made.reference.size() * 2));
      EXPECT_EQ(d.Decode(1234 * 4), made.reference);
      EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
      // Seeks land on the frame asked for; one past the end ends at once.
      const int64_t frames = static_cast<int64_t>(made.reference.size() / 2);
      for (int64_t at : {frames / 2, int64_t{100}, frames - 1000, int64_t{0}}) {
        ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), at), 0);
        const std::vector<int16_t> got = d.Decode(4000, 2000);
        ASSERT_EQ(got.size(), 2000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), made.reference.begin() + at * 2)) << at;
      }
      ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), frames + 500), 0);
      EXPECT_TRUE(d.Decode(4000).empty());
    }
    EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
    EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
    EXPECT_EQ(platform::com::LiveTaskMemoryBlocks(), task_blocks);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), tracked);
  }
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

// Silence compresses to far less than a tenth of its PCM: the buffer grows in 1 MiB steps while
// the graph runs and holds the whole decode.
TEST_F(GraphDecoder, ADecodeOverTenTimesTheFileGrowsTheBuffer) {
  const auto file = folder_.path() / "silence.flac";
  ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -f lavfi -i 'anullsrc=r=44100:cl=stereo' -t 8 -c:a flac {out0}",
                                        {}, {file}));
  const std::string image = ReadAll(file);
  ASSERT_LT(image.size() * 10 + 0x100000, 8u * 44100 * 4);
  Decoder d(image);
  ASSERT_EQ(d.result(), 0);
  EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertDirectShow);
  EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), 8 * 44100 * 4);
  const std::vector<int16_t> got = d.Decode(65536);
  EXPECT_EQ(got, std::vector<int16_t>(8 * 44100 * 2, 0));
}

TEST_F(GraphDecoder, ARefusedGraphIsLoggedAndTheSourceReaderDecodesInstead) {
  const Made made = Make("refused.flac", "-c:a flac");
  const int objects = ZiDiv::LiveFrameworkObjectCount();
  const int tracked = ZiDiv::GetTrackedAllocCount();
  log_folder::LogFolder log;
  ZiDiv::SetLogFileEnabled(1);
  platform::dshow::RefuseFilterGraphs(true);
  {
    Decoder d(made.image);
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertMediaFoundation);
    EXPECT_EQ(d.Decode(4096), made.reference);
  }
  platform::dshow::RefuseFilterGraphs(false);
  ZiDiv::CloseLogFile();
  ZiDiv::SetLogFileEnabled(0);
  EXPECT_NE(log.Read().find("MP3変換用 IGraphBuilder の作成に失敗しました"), std::string::npos) << log.Read();
  EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
  EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), tracked);
  // Only the graph decoding, refused: -1.
  platform::dshow::RefuseFilterGraphs(true);
  {
    Decoder d(made.image, 2, 0x1F | ZiDiv::kSoundConvertSkipMediaFoundation);
    EXPECT_EQ(d.result(), -1);
  }
  platform::dshow::RefuseFilterGraphs(false);
}

// The window closed while the graph decodes: the pump after the graph starts reports the end,
// the set-up logs it and lets the running graph go (its streaming thread stopped, nothing left),
// and the source reader decodes the file instead; with that one skipped too, the set-up fails.
TEST_F(GraphDecoder, AWindowClosedDuringTheDecodeAbandonsItForTheSourceReader) {
  const Made made = Make("closed.flac", "-c:a flac");
  const int objects = ZiDiv::LiveFrameworkObjectCount();
  const int64_t task_blocks = platform::com::LiveTaskMemoryBlocks();
  const int tracked = ZiDiv::GetTrackedAllocCount();
  struct Case {
    int flags;
    int result;
    int kind;
  };
  const Case cases[] = {{0, 0, ZiDiv::kSoundConvertMediaFoundation}, {ZiDiv::kSoundConvertSkipMediaFoundation, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    log_folder::LogFolder log;
    ZiDiv::SetLogFileEnabled(1);
    // What the window's close leaves for the pump; put back whatever the checks find.
    struct Closed {
      Closed() { ZiDiv::GetWindowSystemState().quit = 1; }
      ~Closed() { ZiDiv::GetWindowSystemState().quit = 0; }
    };
    {
      std::vector<int16_t> decoded;
      int result = 0, kind = -1;
      {
        const Closed closed;
        Decoder d(made.image, 2, c.flags);
        result = d.result();
        kind = d.get()->kind;
        if (result == 0) decoded = d.Decode(4096);
      }
      EXPECT_EQ(result, c.result);
      if (c.result == 0) {
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(decoded, made.reference);
      }
    }
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
    EXPECT_NE(log.Read().find("MP3変換の途中でソフトが終了しました"), std::string::npos) << log.Read();
    EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
    EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
    EXPECT_EQ(platform::com::LiveTaskMemoryBlocks(), task_blocks);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), tracked);
  }
}

// A damaged header's rate (738,241,604 samples a second, whose byte rate overflows 32 bits)
// or channel count is no sound to play: neither FFmpeg-backed decoding takes the file, and
// neither sizes anything by it.
TEST_F(GraphDecoder, AFormatNoDeviceCouldPlayIsRefusedByBothLibraryDecodings) {
  const struct {
    int rate, channels;
  } formats[] = {{738241604, 2}, {44100, 200}};
  for (const auto& f : formats) {
    testsupport::WaveLayout layout;
    layout.rate = f.rate;
    layout.channels = f.channels;
    const std::string image = testsupport::MakeWaveImage(layout, std::vector<uint8_t>(static_cast<size_t>(f.channels) * 2 * 64, 0));
    for (const int skip : {ZiDiv::kSoundConvertSkipMediaFoundation, ZiDiv::kSoundConvertSkipDirectShow}) {
      SCOPED_TRACE(std::to_string(f.rate) + " Hz, " + std::to_string(f.channels) + " channels, skip " + std::to_string(skip));
      Decoder d(image, 2, 0x1F | skip);
      EXPECT_EQ(d.result(), -1);
    }
  }
  EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
}

// A file the graph parses but that has no sound: its pictures are rendered elsewhere, the swap
// of the renderer succeeds, and the grabber is left without a connection, which the set-up
// reports as a file without sound (not as a graph that could not be built).
TEST_F(GraphDecoder, AFileWithoutSoundIsParsedAndReportedAsHavingNoSound) {
  const auto file = folder_.path() / "silent.mkv";
  ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -f lavfi -i 'color=c=red:s=33x17:d=1' -c:v ffv1 {out0}", {},
                                        {file}));
  const int objects = ZiDiv::LiveFrameworkObjectCount();
  std::string logged;
  {
    log_folder::LogFolder log;
    ZiDiv::SetLogFileEnabled(1);
    {
      Decoder d(ReadAll(file), 2, ZiDiv::kSoundConvertSkipMediaFoundation);
      EXPECT_EQ(d.result(), -1);
    }
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
    logged = log.Read();
  }
  EXPECT_NE(logged.find("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("グラフの構築に失敗しました"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("既存レンダラーをNullレンダラーと交換する処理が失敗しました"), std::string::npos) << logged;
  EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
  EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
}

// The graph reads the file's image where a memory stream already holds it and copies any other
// stream whole; either way the decode is ffmpeg's, the stream is left at its end as after one
// whole read, and no tracked block stays behind. The second source is a memory stream behind a
// read of its own, which the set-up cannot know for one.
std::size_t ReadThroughOtherStream(void* destination, std::size_t size, std::size_t count, void* stream) {
  return ZiDiv::MemoryStreamRead(destination, size, count, stream);
}

TEST_F(GraphDecoder, AMemoryStreamsBlockIsReadInPlaceAndAnyOtherStreamIsCopied) {
  const Made made = Make("place.flac", "-c:a flac");
  ASSERT_GT(made.reference.size(), 1000u);
  ZiDiv::StreamDataOps other = ZiDiv::GetMemoryStreamDataOps();
  other.read = &ReadThroughOtherStream;
  const struct {
    const char* name;
    ZiDiv::StreamDataOps ops;
  } sources[] = {{"memory stream", ZiDiv::GetMemoryStreamDataOps()}, {"other stream", other}};
  const int tracked = ZiDiv::GetTrackedAllocCount();
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(made.image.data(), static_cast<uint32_t>(made.image.size()));
    ZiDiv::StreamData data{source.ops, stream};
    ZiDiv::SoundConverter converter{};
    ASSERT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0, 2, 0), 0);
    EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertDirectShow);
    EXPECT_EQ(ZiDiv::MemoryStreamTell(stream), static_cast<int64_t>(made.image.size()));
    std::vector<int16_t> got(made.reference.size() + 64);
    const int bytes = ZiDiv::SoundConverter_Run(&converter, got.data(), static_cast<int>(got.size() * 2));
    got.resize(static_cast<size_t>(bytes > 0 ? bytes : 0) / 2);
    EXPECT_EQ(got, made.reference);
    ZiDiv::SoundConverter_Terminate(&converter);
    ZiDiv::CloseMemoryStream(stream);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), tracked);
  }
  EXPECT_EQ(platform::dshow::LiveGraphCount(), 0);
}


// ---- a graph that refuses one step ----

// What the refusing graph refuses, named by the set-up's step; the calls it was asked, in order.
enum class Refusal { kNone, kAddGrabber, kAddReader, kRender, kAddNullRenderer, kConnect, kMediaFilter, kMediaControl,
                     kMediaEvent, kAbort };
struct Script {
  Refusal refusal = Refusal::kNone;
  std::vector<std::string> calls;
  int references = 0;
};
Script* g_script = nullptr;

namespace com = platform::com;
namespace ds = platform::dshow;
using com::HRESULT;
using com::IID;

bool Same(const IID& a, const IID& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// The stand-in's own graph behind the interfaces the set-up asks for: each call is noted and
// passed on, but for the one the script refuses (a completed graph reports an abort instead).
class RefusingGraph final : public ds::IGraphBuilder, public ds::IMediaFilter, public ds::IMediaControl, public ds::IMediaEvent {
 public:
  RefusingGraph(Script* script, ds::IGraphBuilder* inner) : s_(script), inner_(inner) {
    void* made = nullptr;
    inner_->QueryInterface(ds::IID_IMediaFilter, &made);
    filter_ = static_cast<ds::IMediaFilter*>(made);
    inner_->QueryInterface(ds::IID_IMediaControl, &made);
    control_ = static_cast<ds::IMediaControl*>(made);
    inner_->QueryInterface(ds::IID_IMediaEvent, &made);
    event_ = static_cast<ds::IMediaEvent*>(made);
  }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    const struct {
      const IID* iid;
      const char* name;
      Refusal refusal;
    } asked[] = {{&ds::IID_IMediaFilter, "IMediaFilter", Refusal::kMediaFilter},
                 {&ds::IID_IMediaControl, "IMediaControl", Refusal::kMediaControl},
                 {&ds::IID_IMediaEvent, "IMediaEvent", Refusal::kMediaEvent}};
    for (const auto& a : asked) {
      if (!Same(iid, *a.iid)) continue;
      Note(std::string("QueryInterface ") + a.name);
      if (s_->refusal == a.refusal) {
        *out = nullptr;
        return com::E_NOINTERFACE;
      }
    }
    if (Same(iid, com::IID_IUnknown) || Same(iid, ds::IID_IGraphBuilder) || Same(iid, ds::IID_IFilterGraph)) {
      *out = static_cast<ds::IGraphBuilder*>(this);
    } else if (Same(iid, ds::IID_IMediaFilter)) {
      *out = static_cast<ds::IMediaFilter*>(this);
    } else if (Same(iid, ds::IID_IMediaControl)) {
      *out = static_cast<ds::IMediaControl*>(this);
    } else if (Same(iid, ds::IID_IMediaEvent)) {
      *out = static_cast<ds::IMediaEvent*>(this);
    } else {
      return inner_->QueryInterface(iid, out);
    }
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++s_->references); }
  uint32_t Release() override {
    const int left = --s_->references;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

  HRESULT AddFilter(ds::IBaseFilter* filter, const char16_t* name) override {
    const std::string text(name, name + std::char_traits<char16_t>::length(name));
    Note("AddFilter " + text);
    if ((text == "SampleGrabber" && s_->refusal == Refusal::kAddGrabber) ||
        (text == "MemFile" && s_->refusal == Refusal::kAddReader) ||
        (text == "File Renderer" && s_->refusal == Refusal::kAddNullRenderer)) {
      return com::E_FAIL;
    }
    return inner_->AddFilter(filter, name);
  }
  HRESULT RemoveFilter(ds::IBaseFilter* filter) override { return inner_->RemoveFilter(filter); }
  HRESULT EnumFilters(ds::IEnumFilters** out) override {
    Note("EnumFilters");
    return inner_->EnumFilters(out);
  }
  HRESULT FindFilterByName(const char16_t* name, ds::IBaseFilter** out) override { return inner_->FindFilterByName(name, out); }
  HRESULT ConnectDirect(ds::IPin* out, ds::IPin* in, const ds::AM_MEDIA_TYPE* type) override {
    return inner_->ConnectDirect(out, in, type);
  }
  HRESULT Reconnect(ds::IPin* pin) override { return inner_->Reconnect(pin); }
  HRESULT Disconnect(ds::IPin* pin) override {
    Note("Disconnect " + Direction(pin));
    return inner_->Disconnect(pin);
  }
  HRESULT SetDefaultSyncSource() override { return inner_->SetDefaultSyncSource(); }
  HRESULT Connect(ds::IPin* out, ds::IPin* in) override {
    Note("Connect " + Direction(out) + " to " + Direction(in));
    if (s_->refusal == Refusal::kConnect) return com::E_FAIL;
    return inner_->Connect(out, in);
  }
  HRESULT Render(ds::IPin* out) override {
    Note("Render " + Direction(out));
    if (s_->refusal == Refusal::kRender) return com::E_FAIL;
    return inner_->Render(out);
  }
  HRESULT RenderFile(const char16_t* path, const char16_t* list) override { return inner_->RenderFile(path, list); }

  HRESULT GetClassID(com::CLSID* clsid) override { return filter_->GetClassID(clsid); }
  HRESULT Stop() override { return control_->Stop(); }
  HRESULT Pause() override { return control_->Pause(); }
  HRESULT Run(ds::REFERENCE_TIME start) override { return filter_->Run(start); }
  HRESULT GetState(uint32_t timeout, ds::FILTER_STATE* state) override { return filter_->GetState(timeout, state); }
  HRESULT SetSyncSource(ds::IReferenceClock* clock) override {
    Note(clock == nullptr ? "SetSyncSource none" : "SetSyncSource a clock");
    return filter_->SetSyncSource(clock);
  }
  HRESULT GetSyncSource(ds::IReferenceClock** clock) override { return filter_->GetSyncSource(clock); }

  HRESULT Run() override {
    Note("Run");
    return control_->Run();
  }
  HRESULT GetState(int32_t timeout, int32_t* state) override { return control_->GetState(timeout, state); }

  HRESULT WaitForCompletion(int32_t timeout, int32_t* code) override {
    // Waits are noted once each time their length changes.
    const std::string wait = "WaitForCompletion " + std::to_string(timeout);
    if (s_->calls.empty() || s_->calls.back() != wait) Note(wait);
    const HRESULT result = event_->WaitForCompletion(timeout, code);
    if (result == com::S_OK && *code == ds::EC_COMPLETE && s_->refusal == Refusal::kAbort) *code = ds::EC_ERRORABORT;
    return result;
  }

 private:
  ~RefusingGraph() {
    event_->Release();
    control_->Release();
    filter_->Release();
    inner_->Release();
  }
  static std::string Direction(ds::IPin* pin) {
    ds::PIN_DIRECTION d = ds::PINDIR_INPUT;
    if (pin == nullptr || pin->QueryDirection(&d) != com::S_OK) return "?";
    return d == ds::PINDIR_INPUT ? "input" : "output";
  }
  void Note(const std::string& call) { s_->calls.push_back(call); }

  Script* s_;
  ds::IGraphBuilder* inner_;
  ds::IMediaFilter* filter_ = nullptr;
  ds::IMediaControl* control_ = nullptr;
  ds::IMediaEvent* event_ = nullptr;
};

HRESULT MakeRefusingGraph(com::IUnknown*, const IID& iid, void** out) {
  // The stand-in's own graph, made while this factory stands aside.
  ds::MakeFilterGraphsWith(nullptr);
  void* inner = nullptr;
  const HRESULT made = com::CoCreateInstance(ds::CLSID_FilterGraph, nullptr, com::CLSCTX_INPROC_SERVER, ds::IID_IGraphBuilder, &inner);
  ds::MakeFilterGraphsWith(MakeRefusingGraph);
  if (made != com::S_OK) return made;
  auto* graph = new RefusingGraph(g_script, static_cast<ds::IGraphBuilder*>(inner));
  graph->AddRef();
  const HRESULT result = graph->QueryInterface(iid, out);
  graph->Release();
  return result;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each step of the graph's building and running that the graph refuses logs that step's own
// line, once and without a line end of its own, and fails the set-up with nothing left behind;
// the graph that refuses nothing is built in the set-up's order (the grabber, the memory file,
// the reader's output rendered, the null renderer, the chosen renderer's input given over to
// it), runs without a clock and is waited for in steps of 100 ms.
TEST_F(GraphDecoder, EachRefusedStepLogsItsOwnLineOnceAndLeavesNothing) {
  const Made made = Make("steps.flac", "-c:a flac");
  const struct Case {
    const char* name;
    Refusal refusal;
    const char* line;
  } cases[] = {
      {"nothing refused", Refusal::kNone, nullptr},
      {"grabber not added", Refusal::kAddGrabber, "サンプルグラバフィルタのグラフへの追加に失敗しました"},
      {"memory file not added", Refusal::kAddReader, "メモリファイルフィルタのグラフへの追加に失敗しました"},
      {"graph not built", Refusal::kRender, "グラフの構築に失敗しました"},
      {"null renderer not added", Refusal::kAddNullRenderer, "ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
      {"renderer not swapped", Refusal::kConnect, "既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
      {"no media filter", Refusal::kMediaFilter, "IMediaFilter の取得に失敗しました"},
      {"no media control", Refusal::kMediaControl, "IMediaControl の取得に失敗しました"},
      {"no media event", Refusal::kMediaEvent, "IMediaEvent の取得に失敗しました"},
      {"aborted while running", Refusal::kAbort, "MP3変換の途中でエラーが発生しました"},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    if (c.line != nullptr) lines.push_back(c.line);
  }
  const std::vector<std::string> order = {"AddFilter SampleGrabber",
                                          "AddFilter MemFile",
                                          "Render output",
                                          "AddFilter File Renderer",
                                          "EnumFilters",
                                          "Disconnect output",
                                          "Disconnect input",
                                          "Connect output to input",
                                          "QueryInterface IMediaFilter",
                                          "SetSyncSource none",
                                          "QueryInterface IMediaControl",
                                          "QueryInterface IMediaEvent",
                                          "Run",
                                          "WaitForCompletion 100"};
  const int objects = ZiDiv::LiveFrameworkObjectCount();
  const int64_t task_blocks = com::LiveTaskMemoryBlocks();
  const int tracked = ZiDiv::GetTrackedAllocCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.refusal = c.refusal;
    // The refusing graph stands in until the case ends, however it ends.
    struct Scripted {
      explicit Scripted(Script* script) {
        g_script = script;
        ds::MakeFilterGraphsWith(MakeRefusingGraph);
      }
      ~Scripted() {
        ds::MakeFilterGraphsWith(nullptr);
        g_script = nullptr;
      }
    } scripted(&script);
    std::string logged;
    {
      log_folder::LogFolder log;
      ZiDiv::SetLogFileEnabled(1);
      {
        Decoder d(made.image, 2, ZiDiv::kSoundConvertSkipMediaFoundation);
        if (c.line == nullptr) {
          ASSERT_EQ(d.result(), 0);
          EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertDirectShow);
          EXPECT_EQ(d.Decode(4096), made.reference);
        } else {
          EXPECT_EQ(d.result(), -1);
        }
      }
      ZiDiv::CloseLogFile();
      ZiDiv::SetLogFileEnabled(0);
      logged = log.Read();
    }
    size_t logged_lines = 0;
    for (const std::string& line : lines) logged_lines += Count(logged, line);
    if (c.line == nullptr) {
      EXPECT_EQ(script.calls, order);
      EXPECT_EQ(logged_lines, 0u) << logged;
    } else {
      EXPECT_EQ(Count(logged, c.line), 1u) << logged;
      EXPECT_EQ(logged_lines, 1u) << logged;
      // The line is the set-up's text alone: the log ends the entry, the text has no line end.
      const size_t after = logged.find(c.line) + std::strlen(c.line);
      EXPECT_TRUE(after >= logged.size() || (logged[after] != '\r' && logged[after] != '\n')) << logged;
      // The graph was asked the steps up to the refused one, in order, and nothing after it.
      ASSERT_FALSE(script.calls.empty());
      const auto last = std::find(order.begin(), order.end(), script.calls.back());
      ASSERT_NE(last, order.end()) << script.calls.back();
      EXPECT_EQ(script.calls, std::vector<std::string>(order.begin(), last + 1));
    }
    EXPECT_EQ(script.references, 0);
    EXPECT_EQ(ds::LiveGraphCount(), 0);
    EXPECT_EQ(ZiDiv::LiveFrameworkObjectCount(), objects);
    EXPECT_EQ(com::LiveTaskMemoryBlocks(), task_blocks);
    EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), tracked);
  }
}

}  // namespace graph_decoder_test
