// The readers of outside data: WAVE headers, loop texts and loop text paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "tests/support/wave_writer.h"

namespace sound_readers_test {

// Sets a converter up over an image; -1 when it is refused.
int Open(const std::string& image, ZiDiv::SoundConverter* converter) {
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
  const int result = ZiDiv::SoundConverter_Setup(converter, &data, 0, 2, 0);
  if (result != 0) ZiDiv::CloseMemoryStream(stream);
  return result;
}

void Close(ZiDiv::SoundConverter* converter) {
  ZiDiv::SoundConverter_Terminate(converter);
  ZiDiv::CloseMemoryStream(converter->stream.stream);
}

TEST(WaveWriter, HeaderMatchesAHandWrittenDump) {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = 8000;
  const std::string image = testsupport::MakeWaveImage(layout, {0x01, 0x02});
  const unsigned char expected[] = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                    1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
                                    2, 0, 0, 0, 1, 2};
  EXPECT_EQ(image, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

TEST(WaveReader, AcceptedFormsAndTheirData) {
  struct Case {
    const char* name;
    testsupport::WaveLayout layout;
    size_t bytes;
    int64_t data_size;  // what the converter will give
  };
  testsupport::WaveLayout plain, extensible, float_data, wide, before, claims_more, odd, limits;
  limits.channels = 8;
  limits.rate = 384000;
  extensible.extensible = true;
  extensible.bits = 24;
  float_data.is_float = true;
  float_data.bits = 32;
  wide.bits = 24;
  wide.channels = 4;
  before.chunk_before_data = true;
  claims_more.claimed_data_size = 100000;
  odd.channels = 1;
  odd.bits = 8;
  const Case cases[] = {
      {"plain", plain, 400, 400},          {"extensible", extensible, 600, 600},
      {"float", float_data, 800, 800},     {"24-bit quad", wide, 1200, 1200},
      {"odd chunk before data", before, 40, 40},
      {"data larger than the file", claims_more, 400, 400},
      {"odd data size", odd, 33, 33},
      {"8 channels at 384,000 Hz", limits, 1600, 1600},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> samples(c.bytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const std::string image = testsupport::MakeWaveImage(c.layout, samples);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0) << c.name;
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), c.data_size) << c.name;
    ZiDiv::SoundFormat format;
    void* data = nullptr;
    int64_t size = 0;
    ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(&converter, &format, &data, &size), 0) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), samples) << c.name;
    EXPECT_EQ(format.tag, c.layout.is_float ? 3 : 1) << c.name;
    ZiDiv::FreeTrackedMemory(data);
    Close(&converter);
  }
}

TEST(WaveReader, DamagedHeadersAreRefused) {
  const std::vector<uint8_t> samples(64, 0);
  const std::string good = testsupport::MakeWaveImage({}, samples);
  auto with = [&](size_t offset, std::string bytes) {
    std::string image = good;
    image.replace(offset, bytes.size(), bytes);
    return image;
  };
  testsupport::WaveLayout no_channels, no_rate, no_bits, bad_align, zero_align, huge_rate, many_channels;
  huge_rate.rate = 384001;
  many_channels.channels = 9;
  no_channels.channels = 0;
  no_rate.rate = 0;
  no_bits.bits = 0;
  bad_align.block_align = 2;  // two 16-bit channels need 4
  zero_align.block_align = 0;
  const std::pair<const char*, std::string> cases[] = {
      {"not RIFF", with(0, "RIFX")},
      {"not WAVE", with(8, "AVI ")},
      {"no fmt", with(12, "junk")},
      {"no data", with(36, "junk")},
      {"short fmt", with(16, std::string("\x0E\x00\x00\x00", 4))},
      {"fmt past the end", with(16, std::string("\xFF\xFF\x00\x00", 4))},
      {"compressed tag", with(20, std::string("\x02\x00", 2))},
      {"0 channels", testsupport::MakeWaveImage(no_channels, samples)},
      {"rate 0", testsupport::MakeWaveImage(no_rate, samples)},
      {"0 bits", testsupport::MakeWaveImage(no_bits, samples)},
      {"block align too small", testsupport::MakeWaveImage(bad_align, samples)},
      {"block align 0", testsupport::MakeWaveImage(zero_align, samples)},
      {"rate above 384,000 Hz", testsupport::MakeWaveImage(huge_rate, samples)},
      {"9 channels", testsupport::MakeWaveImage(many_channels, std::vector<uint8_t>(72, 0))},
      {"cut in the header", good.substr(0, 30)},
      {"empty", std::string()},
  };
  for (const auto& [name, image] : cases) {
    ZiDiv::SoundConverter converter;
    EXPECT_EQ(Open(image, &converter), -1) << name;
  }
}

TEST(WaveReader, SamplerLoopIsReadAndCheckedAgainstTheData) {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.loop_first = 10;
  layout.loop_last = 19;
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(testsupport::MakeWaveImage(layout, std::vector<uint8_t>(100, 0)), &converter), 0);
  int64_t position = 0, start = 0;
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &position, &start), 0);
  EXPECT_EQ(position, 10);
  EXPECT_EQ(start, 20);
  Close(&converter);
  layout.loop_last = 60;  // past the 50 frames
  ASSERT_EQ(Open(testsupport::MakeWaveImage(layout, std::vector<uint8_t>(100, 0)), &converter), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &position, &start), -1);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(start, -1);
  Close(&converter);
}

TEST(LoopText, Parsing) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    int64_t position, start;
  };
  const Case cases[] = {
      {"length form", "LOOPSTART=44100\nLOOPLENGTH=88200\n", 0, 44100, 132300},
      {"end form", "LOOPSTART=100\r\nLOOPEND=200", 0, 100, 200},
      {"end before start", "LOOPSTART=300\nLOOPEND=200\n", -1, 0, 0},
      {"equal points", "LOOPSTART=300\nLOOPEND=300\n", -1, 0, 0},
      {"signs are skipped", "LOOPSTART=-100\nLOOPEND= +250\n", 0, 100, 250},
      {"another L before the keys", "; Loop\nLOOPSTART=5\nLOOPLENGTH=5\n", -1, 0, 0},
      {"comment without L", "# x\nLOOPSTART=5\nLOOPLENGTH=5\n", 0, 5, 10},
      {"start digits end the file", "LOOPEND=1\nLOOPSTART=5", -1, 0, 0},
      {"no first number", "LOOPSTART=\n", -1, 0, 0},
      {"other key", "LOOPSTART=5\nLOOPBACK=10\n", -1, 0, 0},
      {"saturating values", "LOOPSTART=99999999999999999999999\nLOOPLENGTH=5\n", -1, 0, 0},
      {"saturated end", "LOOPSTART=1\nLOOPEND=99999999999999999999999\n", 0, 1, INT64_MAX},
      {"saturated length", "LOOPSTART=9223372036854775800\nLOOPLENGTH=100\n", 0, 9223372036854775800, INT64_MAX},
      {"too short", "L=", -1, 0, 0},
      {"utf-16 with mark", testsupport::Utf16WithMark("LOOPSTART=7\nLOOPLENGTH=3\n", false), 0, 7, 10},
      {"utf-8 with mark", "\xEF\xBB\xBFLOOPSTART=7\nLOOPEND=9\n", 0, 7, 9},
      {"keys past 240 characters", std::string(250, ' ') + "LOOPSTART=7\nLOOPEND=9\n", -1, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t position = 0, start = 0;
    EXPECT_EQ(ZiDiv::ParseLoopText(c.text.data(), static_cast<int64_t>(c.text.size()), &position, &start), c.result)
        << c.name;
    if (c.result == 0) {
      EXPECT_EQ(position, c.position) << c.name;
      EXPECT_EQ(start, c.start) << c.name;
    }
  }
}

TEST(LoopText, PathTakesTheExtensionOfTheNameOnly) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Data/Sound/song.ogg", u"Data/Sound/song_loop.txt"},
      {u"song", u"song_loop.txt"},
      {u"Data\\v1.2\\song", u"Data\\v1.2\\song_loop.txt"},
      {u"Data/v1.2/song.a.wav", u"Data/v1.2/song.a_loop.txt"},
      {u".wav", u"_loop.txt"},
  };
  for (const auto& [path, expected] : cases) {
    char16_t out[256] = {};
    ASSERT_EQ(ZiDiv::MakeLoopTextPath(path.c_str(), out, sizeof(out)), 0);
    EXPECT_EQ(std::u16string(out), expected);
  }
  char16_t tiny[8];
  EXPECT_EQ(ZiDiv::MakeLoopTextPath(u"song.wav", tiny, sizeof(tiny)), -1);
}

}  // namespace sound_readers_test
