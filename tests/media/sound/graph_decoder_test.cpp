// The graph decoding (kind 4): FLAC, WMA, AAC and MPEG layer II files made by ffmpeg decode
// through the memory source, the graph's decoder, the sample grabber and the null renderer to
// the PCM ffmpeg itself gives, whole, in steps and after seeks; with the graph refused, the
// set-up logs its failure and the media framework's reader decodes the file instead; neither
// way leaves an object or a tracked block behind.
#include <gtest/gtest.h>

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

}  // namespace graph_decoder_test
