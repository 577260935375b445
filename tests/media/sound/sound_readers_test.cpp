// The readers of outside data: WAVE headers, loop texts and loop text paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "tests/support/wave_writer.h"

namespace sound_readers_test {

// Sets a converter up over an image; -1 when it is refused. The media framework's reader, last in
// the order, is left out: it takes much of what the readers here refuse.
int Open(const std::string& image, ZiDiv::SoundConverter* converter) {
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
  const int result = ZiDiv::SoundConverter_Setup(converter, &data, ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation, 2, 0);
  if (result != 0) ZiDiv::CloseMemoryStream(stream);
  return result;
}

void Close(ZiDiv::SoundConverter* converter) {
  ZiDiv::SoundConverter_Terminate(converter);
  ZiDiv::CloseMemoryStream(converter->source.stream);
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
    int bits;           // of the output format
  };
  testsupport::WaveLayout plain, wide, before, claims_more, odd, limits, rf64, long_format, bits_from_align;
  // RF64 files whose data chunk is followed by another chunk: only the 64-bit size ends the data
  // before it (the 32-bit size field holds 0xFFFFFFFF).
  testsupport::WaveLayout rf64_then_chunk, rf64_odd_then_chunk;
  rf64_then_chunk.rf64 = rf64_odd_then_chunk.rf64 = true;
  rf64_then_chunk.loop_first = rf64_odd_then_chunk.loop_first = 1;
  rf64_then_chunk.loop_last = rf64_odd_then_chunk.loop_last = 7;
  rf64_odd_then_chunk.channels = 1;
  rf64_odd_then_chunk.bits = 8;
  // 16-bit stereo data of 403 bytes: the data size is rounded down to whole frames.
  testsupport::WaveLayout part_frame;
  limits.channels = 8;
  limits.rate = 384000;
  wide.bits = 24;
  wide.channels = 4;
  before.chunk_before_data = true;
  claims_more.claimed_data_size = 100000;
  odd.channels = 1;
  odd.bits = 8;
  rf64.rf64 = true;
  long_format.format_size = 18;
  bits_from_align.bits = 0;  // a 16-byte fmt takes the sample size from block align / channels
  bits_from_align.block_align = 4;
  const Case cases[] = {
      {"plain", plain, 400, 400, 16},
      {"24-bit quad", wide, 1200, 1200, 24},
      {"odd chunk before data", before, 40, 40, 16},
      {"data larger than the file", claims_more, 400, 400, 16},
      {"odd data size", odd, 33, 33, 8},
      {"8 channels at 384,000 Hz", limits, 1600, 1600, 16},
      {"RF64 with its 64-bit size", rf64, 400, 400, 16},
      {"RF64 with a chunk after its data", rf64_then_chunk, 400, 400, 16},
      {"RF64 of an odd size with a chunk after its data", rf64_odd_then_chunk, 33, 33, 8},
      {"data ending inside a frame", part_frame, 403, 400, 16},
      {"18-byte fmt", long_format, 400, 400, 16},
      {"bits from block align", bits_from_align, 400, 400, 16},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> samples(c.bytes);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const std::string image = testsupport::MakeWaveImage(c.layout, samples);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0) << c.name;
    EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertWave) << c.name;  // not a later decoder's
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), c.data_size) << c.name;
    ZiDiv::SoundFormat format;
    void* data = nullptr;
    int64_t size = 0;
    ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(&converter, &format, &data, &size), 0) << c.name;
    const std::vector<uint8_t> whole(samples.begin(), samples.begin() + c.data_size);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), whole) << c.name;
    EXPECT_EQ(format.tag, 1) << c.name;
    EXPECT_EQ(format.bits_per_sample, c.bits) << c.name;
    ZiDiv::FreeTrackedMemory(data);
    Close(&converter);
  }
}

// Float data becomes 16-bit: times 32768, truncated toward zero, clamped.
TEST(WaveReader, FloatBecomesSixteenBit) {
  const float values[] = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f, 0.99999f, -0.00001f, 0.00004f, -0.999985f};
  const int16_t expected[] = {16384, -16384, 32767, -32768, 32767, -32768, 32767, 0, 1, -32767};
  std::vector<uint8_t> bytes(sizeof(values));
  std::memcpy(bytes.data(), values, sizeof(values));
  testsupport::WaveLayout layout;
  layout.is_float = true;
  layout.bits = 32;
  const std::string image = testsupport::MakeWaveImage(layout, bytes);  // read from while decoding
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(image, &converter), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), 20);
  int16_t out[10] = {};
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 64), 20);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], expected[i]) << values[i];
  EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(&converter)->bits_per_sample, 16);
  EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(&converter)->block_align, 4);
  Close(&converter);
}

// Files laid out byte by byte here, apart from the writer: an odd-sized chunk ahead of "fmt " is
// skipped with its pad byte, and format tag 3 is read as 32-bit float whatever its bits field says.
TEST(WaveReader, HandLaidFilesOfOddChunksAndFloatBitsFields) {
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  auto chunk = [&](const char* id, const std::string& body) {
    std::string out(id, 4);
    le(out, static_cast<uint32_t>(body.size()), 4);
    out += body;
    if (body.size() % 2 != 0) out.push_back('\0');
    return out;
  };
  auto fmt = [&](int tag, int channels, int rate, int align, int bits) {
    std::string body;
    le(body, static_cast<uint32_t>(tag), 2);
    le(body, static_cast<uint32_t>(channels), 2);
    le(body, static_cast<uint32_t>(rate), 4);
    le(body, static_cast<uint32_t>(rate * align), 4);
    le(body, static_cast<uint32_t>(align), 2);
    le(body, static_cast<uint32_t>(bits), 2);
    return chunk("fmt ", body);
  };
  auto file = [&](const std::string& chunks) {
    std::string out = "RIFF";
    le(out, static_cast<uint32_t>(chunks.size() + 4), 4);
    return out + "WAVE" + chunks;
  };
  auto floats = [](std::initializer_list<float> values) {
    std::string out;
    for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
  };
  // 16-bit stereo of three frames (12 bytes), then a 7-byte data chunk of one frame and 3 bytes.
  const std::string pcm = std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00", 12);
  struct Case {
    const char* name;
    std::string image;
    uint16_t bits;           // of the output
    std::vector<int16_t> out;  // every sample the file decodes to
  };
  const Case cases[] = {
      {"odd chunk of 5 bytes before fmt", file(chunk("LIST", "INFOx") + fmt(1, 2, 8000, 4, 16) + chunk("data", pcm)),
       16, {1, 2, 3, 4, 5, 6}},
      {"odd chunk of 1 byte before fmt, odd data", file(chunk("junk", "z") + fmt(1, 2, 8000, 4, 16) +
                                                         chunk("data", pcm.substr(0, 7))),
       16, {1, 2}},
      {"float, bits field 16", file(fmt(3, 2, 8000, 8, 16) + chunk("data", floats({0.5f, -0.5f, 0.25f, -1.0f}))),
       16, {16384, -16384, 8192, -32768}},
      {"float, bits field 0, three frames of mono", file(fmt(3, 1, 11025, 4, 0) +
                                                          chunk("data", floats({0.75f, 1.5f, -0.1f}))),
       16, {24576, 32767, -3276}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(c.image, &converter), 0);
    EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
    EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(&converter)->bits_per_sample, c.bits);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), static_cast<int64_t>(c.out.size() * 2));
    std::vector<int16_t> got(c.out.size() + 5, 0x5A5A);
    EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, got.data(), static_cast<int>(got.size() * 2)),
              static_cast<int>(c.out.size() * 2));
    got.resize(c.out.size());
    EXPECT_EQ(got, c.out);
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
  testsupport::WaveLayout no_channels, no_rate, bad_align, zero_align, huge_rate, many_channels, extensible, rf64;
  huge_rate.rate = 384001;
  many_channels.channels = 9;
  no_channels.channels = 0;
  no_rate.rate = 0;
  bad_align.block_align = 3;  // not a whole number of bytes per channel
  zero_align.block_align = 0;
  extensible.extensible = true;
  rf64.rf64 = true;
  const std::string rf64_image = testsupport::MakeWaveImage(rf64, samples);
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
      {"block align too small", testsupport::MakeWaveImage(bad_align, samples)},
      {"block align 0", testsupport::MakeWaveImage(zero_align, samples)},
      {"rate above 384,000 Hz", testsupport::MakeWaveImage(huge_rate, samples)},
      {"9 channels", testsupport::MakeWaveImage(many_channels, std::vector<uint8_t>(72, 0))},
      {"extensible tag", testsupport::MakeWaveImage(extensible, samples)},
      {"RF64 without ds64", rf64_image.substr(0, 12) + rf64_image.substr(48)},
      {"cut in the header", good.substr(0, 30)},
      {"empty", std::string()},
  };
  for (const auto& [name, image] : cases) {
    ZiDiv::SoundConverter converter;
    EXPECT_EQ(Open(image, &converter), -1) << name;
    EXPECT_EQ(ZiDiv::SoundConverter_Terminate(&converter), -1) << name;
  }
}

TEST(WaveReader, SamplerLoopPlacesAndSizes) {
  struct Case {
    const char* name;
    int64_t first, last;
    bool before;
    int size;
    int result;
  };
  const Case cases[] = {
      {"after data, as stored", 10, 19, false, 60, 0},
      {"before data", 10, 19, true, 60, 0},
      {"odd-sized chunk with a longer table", 3, 7, false, 85, 0},
      {"ending at the last frame", 0, 50, false, 60, 0},
      // Reported as stored, whatever the length: the loop setters judge the points.
      {"ending past the data", 10, 51, false, 60, 0},
      {"empty area", 10, 10, false, 60, 0},
      {"reversed area", 20, 10, true, 60, 0},
      {"no loop records", 10, 19, false, 36, -1},
      {"cut loop record", 10, 19, true, 59, -1},
  };
  for (const Case& c : cases) {
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.loop_first = c.first;
    layout.loop_last = c.last;
    layout.sampler_before_data = c.before;
    layout.sampler_size = c.size;
    const std::string image = testsupport::MakeWaveImage(layout, std::vector<uint8_t>(100, 0));
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0) << c.name;
    int64_t start = 0, end = 0;
    EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &start, &end), c.result) << c.name;
    EXPECT_EQ(start, c.result == 0 ? c.first : -1) << c.name;
    EXPECT_EQ(end, c.result == 0 ? c.last : -1) << c.name;
    EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, nullptr, nullptr), c.result) << c.name;
    Close(&converter);
  }
}

// With a "smpl" chunk on both sides of the data, the one after the data is the file's: it is
// looked for first, and the one before the data is looked for only when none follows it (even a
// following one without loop records hides it). The chunk ahead of the data is odd-sized.
TEST(WaveReader, ASamplerAfterTheDataWinsOverOneBeforeIt) {
  // A "smpl" chunk of body_size bytes whose first loop runs from first to last.
  const auto sampler = [](uint32_t body_size, uint32_t first, uint32_t last) {
    std::string body(body_size, '\0');
    const auto put = [&body](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) body[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    if (body_size >= 32) put(28, 1);  // number of loops
    if (body_size >= 52) {
      put(44, first);
      put(48, last);
    }
    std::string chunk = "smpl";
    chunk.append(4, '\0');
    for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<char>(body_size >> (8 * i) & 0xFF);
    chunk += body;
    if (body_size % 2 != 0) chunk.push_back('\0');
    return chunk;
  };
  struct Case {
    const char* name;
    int after_size;  // body bytes of the chunk after the data
    int result;
    int64_t start, end;
  };
  const Case cases[] = {
      {"after with a loop, before with another", 60, 0, 10, 19},
      {"after without loop records, before with a loop", 36, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.loop_first = 10;
    layout.loop_last = 19;
    layout.sampler_size = c.after_size;
    std::string image = testsupport::MakeWaveImage(layout, std::vector<uint8_t>(101, 0));
    const size_t data = image.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_NE(image.find("smpl", data), std::string::npos);
    image.insert(data, sampler(61, 3, 7));
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0);
    int64_t start = 0, end = 0;
    EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &start, &end), c.result);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    Close(&converter);
  }
}

// The RF64 loop search skips the data chunk by the 64-bit size, not the 32-bit placeholder.
TEST(WaveReader, Rf64LoopAfterData) {
  testsupport::WaveLayout layout;
  layout.rf64 = true;
  layout.loop_first = 5;
  layout.loop_last = 9;
  const std::string image = testsupport::MakeWaveImage(layout, std::vector<uint8_t>(400, 0));
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(image, &converter), 0);
  int64_t start = 0, end = 0;
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &start, &end), 0);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 9);
  Close(&converter);
}

// A "ds64" chunk longer than its fixed 28 bytes carries a table; the scan goes on after the
// whole body. The table here looks like a "fmt " chunk of a compressed tag: read as chunks, it
// would be taken for the format and the file refused.
TEST(WaveReader, Rf64TableInDs64IsSkippedWhole) {
  testsupport::WaveLayout layout;
  layout.rf64 = true;
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3);
  std::string image = testsupport::MakeWaveImage(layout, samples);
  const size_t ds64 = image.find("ds64");
  ASSERT_NE(ds64, std::string::npos);
  const unsigned char table[24] = {'f', 'm', 't', ' ', 16, 0, 0, 0, 0x55, 0, 2, 0, 0x44, 0xAC, 0, 0,
                                   0x10, 0xB1, 2, 0, 4, 0, 16, 0};
  image.insert(ds64 + 8 + 28, reinterpret_cast<const char*>(table), sizeof(table));
  image[ds64 + 4] = static_cast<char>(28 + sizeof(table));
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(image, &converter), 0);
  EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
  EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(&converter)->tag, 1);
  ZiDiv::SoundFormat format;
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ZiDiv::SoundConverter_DecodeAll(&converter, &format, &data, &size), 0);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), samples);
  ZiDiv::FreeTrackedMemory(data);
  Close(&converter);
}

// The stored average bytes per second of a PCM file is not trusted: the output format carries
// rate x block align, and a block holds one second of that, whatever the header claims.
TEST(WaveReader, PcmAverageRateComesFromRateAndBlockAlign) {
  const uint32_t stored[] = {0, 1, 12345, 0xFFFFFFFFu};
  for (const uint32_t claim : stored) {
    std::vector<uint8_t> samples(403);  // a last partial frame, dropped
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 5);
    std::string image = testsupport::MakeWaveImage({}, samples);
    const size_t fmt = image.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    for (int b = 0; b < 4; ++b) image[fmt + 8 + 8 + b] = static_cast<char>(claim >> (8 * b) & 0xFF);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0) << claim;
    EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertWave) << claim;
    EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(&converter)->average_bytes_per_second, 44100u * 4) << claim;
    EXPECT_EQ(converter.block_size, 44100 * 4) << claim;
    uint8_t out[512];
    EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 400) << claim;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 400), std::vector<uint8_t>(samples.begin(), samples.begin() + 400)) << claim;
    Close(&converter);
  }
}

TEST(SoundConverter, RunSeekAndEnd) {
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i);
  const std::string image = testsupport::MakeWaveImage({}, samples);
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(image, &converter), 0);
  uint8_t out[512];
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 0), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 6), 6);  // bytes, not whole frames
  EXPECT_EQ(out[5], 5);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 512), 394);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 4), 0);
  // Within 15 bytes of the position a seek does nothing: still at the end.
  EXPECT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 97), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
  // 16 bytes away it acts.
  EXPECT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 96), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 512), 16);
  EXPECT_EQ(out[0], static_cast<uint8_t>(96 * 4));
  // Seeks past the end or before the start stay inside the data.
  EXPECT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 1000000), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 512), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 10), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 4), 4);
  EXPECT_EQ(out[0], static_cast<uint8_t>(40));
  EXPECT_EQ(ZiDiv::SoundConverter_Terminate(&converter), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Terminate(&converter), -1);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 4), 0);
  ZiDiv::CloseMemoryStream(converter.source.stream);
  // Every decoder skipped: refused.
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
  EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0x7F, 2, 0), -1);
  EXPECT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0x7E, 2, 0), 0);
  ZiDiv::SoundConverter_Terminate(&converter);
  ZiDiv::CloseMemoryStream(stream);
}

// A count of 0 takes nothing and never steps the decoder: at the start the block stays empty,
// and once every byte has been delivered (101 frames, in one call) the converter is not ended by
// it; only a call that asks for more finds the end.
TEST(SoundConverter, ACountOfZeroNeverStepsTheDecoder) {
  std::vector<uint8_t> samples(404);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3);
  const std::string image = testsupport::MakeWaveImage({}, samples);
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(Open(image, &converter), 0);
  uint8_t out[512];
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 0), 0);
  EXPECT_EQ(converter.block_valid, 0);
  EXPECT_EQ(converter.position, 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 404), 404);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 0), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 0) << "a count of 0 found the end";
  EXPECT_EQ(converter.position, 404);
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, 4), 0);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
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
      // Only the first 480 bytes of the converted text (240 characters) are kept.
      {"second value within 240 characters", "LOOPSTART=7\n" + std::string(218, ' ') + "LOOPEND=19\n", 0, 7, 19},
      {"second value past 240 characters", "LOOPSTART=7\n" + std::string(220, ' ') + "LOOPEND=19\n", -1, 0, 0},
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

// The 16-bit value the conversion of a float sample gives: the float times 32,768, truncated
// toward zero, then held to -32,768 .. 32,767; a value that is no number gives silence.
int16_t ModelSixteenBit(float value) {
  const double scaled = static_cast<double>(value) * 32768.0;  // exact: a float times 2^15
  if (std::isnan(scaled)) return 0;
  if (scaled <= -32768.0) return -32768;
  if (scaled >= 32767.0) return 32767;
  return static_cast<int16_t>(std::trunc(scaled));
}

// Float files of one to three channels, with frames padded past their floats, a rate whose
// second-long reads leave a last partial read, data ending inside a frame: decoded in odd steps
// and after seeks, sample for sample what the conversion gives for each whole frame of the data
// size (the data's bytes rounded down to whole 16-bit output frames).
TEST(WaveReader, FloatDataMatchesTheConversionOfEachFrameInOddStepsAndAfterSeeks) {
  struct Case {
    const char* name;
    int channels;
    int block_align;  // source bytes a frame
    int rate;
    int frames;
    int extra_bytes;  // data bytes past the last whole frame
  };
  const Case cases[] = {
      {"mono", 1, 4, 1000, 2503, 0},
      {"stereo, one read short of a second", 2, 8, 999, 998, 0},
      {"three channels, last read partial", 3, 12, 1000, 2503, 0},
      {"stereo padded to 12 bytes a frame", 2, 12, 777, 1601, 0},
      {"three channels, data ending inside a frame", 3, 12, 1000, 1001, 6},
      {"mono, data ending inside a frame", 1, 4, 1013, 57, 3},
      {"three channels in odd frames of 13 bytes", 3, 13, 1000, 1001, 5},
      {"mono in odd frames of 7 bytes, last read partial", 1, 7, 997, 2999, 1},
  };
  const float specials[] = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -3.0f, 0.99999f, -0.00001f, 0.00004f, -0.999985f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 32767.0f / 32768.0f, -32767.5f / 32768.0f,
                            1e-30f, -0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each frame's floats, then its padding (bytes of 0x7F, a float that is no number).
    std::vector<float> values;
    std::vector<uint8_t> bytes;
    uint32_t seed = 12345;
    for (int f = 0; f < c.frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = values.size();
        const float v = n < sizeof(specials) / sizeof(specials[0])
                            ? specials[n]
                            : (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 1.25f;
        values.push_back(v);
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
      }
      bytes.insert(bytes.end(), static_cast<size_t>(c.block_align - c.channels * 4), 0x7F);
    }
    bytes.insert(bytes.end(), static_cast<size_t>(c.extra_bytes), 0x11);
    testsupport::WaveLayout layout;
    layout.is_float = true;
    layout.bits = 32;
    layout.channels = c.channels;
    layout.rate = c.rate;
    layout.block_align = c.block_align;
    const std::string image = testsupport::MakeWaveImage(layout, bytes);
    // What the conversion's arithmetic gives: the data size in whole output frames, and from it the
    // whole source frames read.
    const int64_t out_align = c.channels * 2;
    const int64_t data_size = static_cast<int64_t>(bytes.size()) / out_align * out_align;
    const int64_t frames = data_size / c.block_align;
    std::vector<int16_t> want;
    for (int64_t i = 0; i < frames * c.channels; ++i) want.push_back(ModelSixteenBit(values[static_cast<size_t>(i)]));
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0);
    ASSERT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
    const ZiDiv::SoundFormat* format = ZiDiv::SoundConverter_GetFormat(&converter);
    EXPECT_EQ(format->tag, 1);
    EXPECT_EQ(format->channels, c.channels);
    EXPECT_EQ(format->bits_per_sample, 16);
    EXPECT_EQ(format->block_align, out_align);
    EXPECT_EQ(format->average_bytes_per_second, static_cast<uint32_t>(out_align * c.rate));
    EXPECT_EQ(converter.block_size, out_align * c.rate);
    EXPECT_EQ(converter.data_size, data_size);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), data_size / 2);
    for (const int step : {1234, 3}) {
      SCOPED_TRACE(step);
      ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 0), 0);
      std::vector<uint8_t> got;
      std::vector<uint8_t> buffer(static_cast<size_t>(step));
      for (;;) {
        const int n = ZiDiv::SoundConverter_Run(&converter, buffer.data(), step);
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        if (n < step) break;
      }
      EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
      ASSERT_EQ(got.size(), want.size() * 2);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
    }
    // Seeks forward and back, to odd frames and the last one: the data from that frame on.
    for (const int64_t at : {frames / 2 + 1, int64_t{7}, frames - 1, int64_t{1}}) {
      SCOPED_TRACE(at);
      ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, at), 0);
      EXPECT_EQ(converter.position, at * out_align);
      std::vector<int16_t> got(static_cast<size_t>(c.channels) * 40);
      const int n = ZiDiv::SoundConverter_Run(&converter, got.data(), static_cast<int>(got.size() * 2));
      const int64_t left = std::min<int64_t>(40, frames - at) * c.channels;
      ASSERT_EQ(n, left * 2);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + left, want.begin() + at * c.channels));
    }
    Close(&converter);
  }
}

// An RF64 data size past anything a file can hold (up to the largest 64-bit values): the data is
// what the file holds, the loop chunk after it is still found where the search can reach, and
// nothing runs past the number range.
TEST(WaveReader, Rf64DataSizeBeyondTheFilePlaysWhatTheFileHolds) {
  const uint64_t claims[] = {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFF1ull,
                             0x100000000ull, 401};
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 11);
  for (const uint64_t claim : claims) {
    SCOPED_TRACE(claim);
    testsupport::WaveLayout layout;
    layout.rf64 = true;
    layout.loop_first = 2;
    layout.loop_last = 9;
    layout.sampler_before_data = true;
    std::string image = testsupport::MakeWaveImage(layout, samples);
    const size_t ds64 = image.find("ds64");
    ASSERT_NE(ds64, std::string::npos);
    for (int b = 0; b < 8; ++b) image[ds64 + 8 + 8 + b] = static_cast<char>(claim >> (8 * b) & 0xFF);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0);
    ASSERT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(&converter), 400);
    int64_t start = 0, end = 0;
    EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &start, &end), 0);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 9);
    uint8_t out[512];
    EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 400);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 400), samples);
    Close(&converter);
  }
}

// A source handed over standing anywhere (its start, a middle, its end, as after an earlier
// decode of it) is read from its first byte.
TEST(SoundConverter, SetUpReadsTheSourceFromItsStartWhereverItStands) {
  std::vector<uint8_t> samples(402);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 13 + 1);
  const std::string image = testsupport::MakeWaveImage({}, samples);
  for (const int64_t at : {int64_t{0}, int64_t{1}, int64_t{44}, static_cast<int64_t>(image.size())}) {
    SCOPED_TRACE(at);
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ASSERT_EQ(data.ops.seek(stream, at, 0), 0);
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data,
                                          ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation, 2, 0),
              0);
    EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
    uint8_t out[512];
    ASSERT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 400);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 400), std::vector<uint8_t>(samples.begin(), samples.begin() + 400));
    ZiDiv::SoundConverter_Terminate(&converter);
    ZiDiv::CloseMemoryStream(stream);
  }
}

// A loop or seek point far past any sound, up to the largest sample count, is held past it in
// bytes instead of wrapping to a place before the start (which made a look-ahead decoder start
// over at every step); the sound still plays from where it stands.
TEST(SoundConverter, SamplePointsPastAnySoundAreHeldPastItInBytes) {
  std::vector<uint8_t> samples(402);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string image = testsupport::MakeWaveImage({}, samples);
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data,
                                        ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation, 2, 0),
            0);
  ASSERT_GT(converter.out_format.block_align, 1);
  for (const int64_t sample : {INT64_MAX, INT64_MAX / 3, int64_t{1} << 62}) {
    SCOPED_TRACE(sample);
    ZiDiv::SoundConverter_StoreSampleOffset(&converter, sample);
    EXPECT_EQ(converter.loop_back_hint, INT64_MAX / 2);
  }
  ZiDiv::SoundConverter_StoreSampleOffset(&converter, INT64_MIN);
  EXPECT_EQ(converter.loop_back_hint, -(INT64_MAX / 2));
  ZiDiv::SoundConverter_StoreSampleOffset(&converter, 100);
  EXPECT_EQ(converter.loop_back_hint, 100 * converter.out_format.block_align);
  // A seek to the largest sample count lands at the end; the start plays again after a seek to 0.
  ZiDiv::SoundConverter_SetSampleTime(&converter, INT64_MAX);
  uint8_t out[512];
  EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 0);
  ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(&converter, 0), 0);
  ASSERT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 400);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 400), std::vector<uint8_t>(samples.begin(), samples.begin() + 400));
  ZiDiv::SoundConverter_Terminate(&converter);
  ZiDiv::CloseMemoryStream(stream);
}

// A float file whose frames claim to be far wider than their floats: the one-second read it asks
// for would be gigabytes. Its memory is bounded by the data the file holds, and it plays the
// frames that data holds, as the conversion gives them.
TEST(WaveReader, FloatFramesClaimingHugeWidthsTakeNoMoreMemoryThanTheirData) {
  struct Case {
    const char* name;
    int channels;
    int block_align;
    int rate;
    int data_bytes;
  };
  const Case cases[] = {
      {"mono, widest frame, 44,100 Hz", 1, 65532, 44100, 64},
      {"stereo, wide frames, 384,000 Hz", 2, 40000, 384000, 120003},
      {"eight channels, frames of 64 KB less 3", 8, 65533, 192000, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(static_cast<size_t>(c.data_bytes));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 4 == 3 ? 0x3F : i * 29);
    testsupport::WaveLayout layout;
    layout.is_float = true;
    layout.bits = 32;
    layout.channels = c.channels;
    layout.rate = c.rate;
    layout.block_align = c.block_align;
    const std::string image = testsupport::MakeWaveImage(layout, bytes);
    const uint64_t before = ZiDiv::GetTrackedAllocTotal();
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(Open(image, &converter), 0);
    ASSERT_EQ(converter.kind, ZiDiv::kSoundConvertWave);
    // The output block (a second of 16-bit frames) and the data's frames and one more, each of
    // the two blocks rounded up by the allocator by less than 32 bytes.
    const uint64_t out_block = static_cast<uint64_t>(c.channels) * 2 * c.rate;
    EXPECT_LE(ZiDiv::GetTrackedAllocTotal() - before,
              out_block + static_cast<uint64_t>(c.data_bytes) + c.block_align + 2 * 32);
    // Each whole frame of the data size (whole 16-bit output frames) gives its channels' floats.
    const int64_t out_align = c.channels * 2;
    const int64_t frames = c.data_bytes / out_align * out_align / c.block_align;
    std::vector<int16_t> want;
    for (int64_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        float v;
        std::memcpy(&v, bytes.data() + f * c.block_align + ch * 4, 4);
        want.push_back(ModelSixteenBit(v));
      }
    }
    std::vector<int16_t> got(want.size() + 64);
    const int n = ZiDiv::SoundConverter_Run(&converter, got.data(), static_cast<int>(got.size() * 2));
    ASSERT_EQ(n, static_cast<int>(want.size() * 2));
    got.resize(want.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(&converter), 1);
    Close(&converter);
  }
}

// The set-up flags by their rows, as the numbers the callers pass: each bit skips its decoder,
// and a 16-bit PCM WAVE file goes to the next decoder in the order that takes it. The kinds
// are the numbers the converter reports.
TEST(SoundConverter, EachDisableBitSkipsItsDecoderInTheOrder) {
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3);
  const std::string image = testsupport::MakeWaveImage({}, samples);
  struct Row {
    const char* name;  // the decoder the bit skips
    int bit;
  };
  const Row rows[] = {{"WAVE", 0x01},         {"Ogg Vorbis", 0x02}, {"Opus", 0x04},
                      {"WAVE through ACM", 0x08}, {"MP3 through ACM", 0x10}, {"DirectShow", 0x20},
                      {"Media Foundation", 0x40}};
  // The kind taking the file once every row up to this one is skipped: the WAVE decoder (0),
  // then the compression manager's WAVE decoding (3), then the graph decoding (4), then the
  // media framework (5), then none.
  const int kinds_after[] = {3, 3, 3, 4, 4, 5, -1};
  ASSERT_EQ(sizeof(kinds_after) / sizeof(kinds_after[0]), sizeof(rows) / sizeof(rows[0]));
  int flags = 0;
  for (size_t r = 0; r <= sizeof(rows) / sizeof(rows[0]); ++r) {
    const int want = r == 0 ? 0 : kinds_after[r - 1];
    SCOPED_TRACE(r == 0 ? "none skipped" : rows[r - 1].name);
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter;
    ASSERT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, flags, 2, 0), want >= 0 ? 0 : -1);
    if (want >= 0) {
      EXPECT_EQ(converter.kind, want);
      uint8_t out[512];
      EXPECT_EQ(ZiDiv::SoundConverter_Run(&converter, out, sizeof(out)), 400);
      EXPECT_EQ(std::vector<uint8_t>(out, out + 400), samples);
      ZiDiv::SoundConverter_Terminate(&converter);
    } else {
      EXPECT_EQ(converter.is_set_up, 0);
    }
    ZiDiv::CloseMemoryStream(stream);
    if (r < sizeof(rows) / sizeof(rows[0])) flags |= rows[r].bit;
  }
  EXPECT_EQ(flags, 0x7F);
}

}  // namespace sound_readers_test
