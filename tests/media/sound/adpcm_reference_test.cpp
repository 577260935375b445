// Compressed WAVE data: IMA and Microsoft ADPCM files made by sox (mono to three channels, block
// sizes from 256 bytes to beyond one conversion piece) decoded as sox decodes them, whole, in
// steps and after random seeks; cut last blocks; and crafted files with damaged format records
// that are refused or end early without reading outside their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/sound/sound_converter.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/wave_writer.h"
#include "tests/support/temp_folder.h"

namespace adpcm_reference_test {

using sound_test::Decoder;
using sound_test::ReadAll;

class AdpcmReference : public ::testing::Test {
 protected:
  // A sox-made ADPCM file of the given encoding ("ima-adpcm" or "ms-adpcm").
  std::filesystem::path Make(const std::string& encoding, int channels, int rate, double seconds) {
    const std::filesystem::path wav = folder_.path() / "source.wav";
    const std::filesystem::path out = folder_.path() / "adpcm.wav";
    EXPECT_TRUE(testsupport::MakeWithTool("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                              " -b 16 -e signed-integer {out0} synth " + std::to_string(seconds) +
                                              " sine 440 pinknoise vol 0.5 2>/dev/null",
                                          {}, {wav}));
    EXPECT_TRUE(testsupport::MakeWithTool("sox {in0} -e " + encoding + " {out0}", {wav}, {out}));
    return out;
  }
  std::vector<int16_t> SoxDecode(const std::string& image) {
    const std::filesystem::path in = folder_.path() / "input.wav";
    const std::filesystem::path raw = folder_.path() / "reference.raw";
    std::ofstream(in, std::ios::binary) << image;
    EXPECT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0} 2>/dev/null", {in}, {raw}));
    const std::string bytes = ReadAll(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  testsupport::TempFolder folder_;
};

// Ours decodes whole blocks, so it may run on past sox's stored sample count into the padding of
// the last block; everything sox gives must match, and the extra is less than one block.
void ExpectMatches(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, size_t block_samples) {
  ASSERT_GE(ours.size(), reference.size());
  EXPECT_LT(ours.size() - reference.size(), block_samples);
  const auto diff = std::mismatch(reference.begin(), reference.end(), ours.begin());
  EXPECT_TRUE(diff.first == reference.end()) << "first difference at sample " << (diff.first - reference.begin());
}

TEST_F(AdpcmReference, SoxFilesDecodeAsSoxDoesWholeInStepsAndAfterSeeks) {
  struct Case {
    const char* encoding;
    int channels, rate;
  };
  // Block aligns: 256 (mono 8 kHz), 512, 768 (three channels), 2,048 and 6,144 bytes, the last
  // three times a conversion piece.
  const Case cases[] = {{"ima-adpcm", 1, 8000},  {"ima-adpcm", 2, 22050}, {"ima-adpcm", 3, 11025},
                        {"ima-adpcm", 2, 44100}, {"ms-adpcm", 1, 8000},   {"ms-adpcm", 2, 22050},
                        {"ms-adpcm", 3, 32000},  {"ms-adpcm", 2, 44100},  {"ms-adpcm", 3, 96000}};
  std::mt19937 random(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoding << " " << c.channels << "ch " << c.rate);
    const std::string image = ReadAll(Make(c.encoding, c.channels, c.rate, 0.7));
    const std::vector<int16_t> reference = SoxDecode(image);
    ASSERT_FALSE(reference.empty());
    const uint16_t block_align = static_cast<uint16_t>(static_cast<uint8_t>(image[32]) | static_cast<uint8_t>(image[33]) << 8);
    const size_t block_samples = static_cast<size_t>(block_align) * 2;
    Decoder whole(image);
    ASSERT_EQ(whole.result(), 0);
    EXPECT_EQ(whole.get()->kind, ZiDiv::kSoundConvertAcm);
    EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(whole.get())->channels, c.channels);
    EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(whole.get())->samples_per_second, static_cast<uint32_t>(c.rate));
    const std::vector<int16_t> all = whole.Decode(4096);
    ExpectMatches(all, reference, block_samples);
    // The total size is what the blocks decode to, exactly.
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(whole.get()), static_cast<int64_t>(all.size() * 2));
    Decoder odd(image);
    EXPECT_EQ(odd.Decode(c.channels * 2 * 333), all);
    // Random seeks, forward and back, land on the same samples.
    Decoder seeking(image);
    const int64_t frames = static_cast<int64_t>(reference.size()) / c.channels;
    for (int i = 0; i < 12; ++i) {
      const int64_t frame = std::uniform_int_distribution<int64_t>(0, frames - 200)(random);
      ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(seeking.get(), frame), 0);
      const std::vector<int16_t> got = seeking.Decode(c.channels * 2 * 100, static_cast<size_t>(c.channels) * 100);
      ASSERT_EQ(got.size(), static_cast<size_t>(c.channels) * 100);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + frame * c.channels)) << "frame " << frame;
    }
  }
}

// With a loop-back point stored, each step also moves the look-ahead stream toward it, a piece
// of at most 2,048 source bytes a step, until it stands within 10,240 bytes of it (never past
// it); a seek back to that point takes the look-ahead stream over and decodes only the rest,
// and a seek back before where it stood starts the main stream again from the data's start.
// Each lands on sox's samples.
TEST_F(AdpcmReference, TheLookAheadStreamShortensTheSeekBackToTheLoopPoint) {
  const std::string image = ReadAll(Make("ima-adpcm", 1, 22050, 3.0));
  const std::vector<int16_t> reference = SoxDecode(image);
  Decoder d(image);
  ASSERT_EQ(d.result(), 0);
  ZiDiv::SoundConverter* c = d.get();
  const auto* state = reinterpret_cast<const ZiDiv::AcmDecoderState*>(c->decoder_state);
  constexpr int64_t kHintFrame = 44100;  // 2 s in: 88,200 bytes of output
  constexpr int64_t kHint = kHintFrame * 2;
  ASSERT_EQ(ZiDiv::SoundConverter_StoreSampleOffset(c, kHintFrame), 0);
  EXPECT_EQ(c->loop_back_hint, kHint);
  // Run by runs of fewer bytes than a step makes, so that each takes at most one step: the
  // look-ahead advances a piece at a time and stops short of the hint.
  std::vector<uint8_t> buffer(1000);
  int64_t last_read = 0;
  while (c->position < kHint + 20000) {
    ASSERT_EQ(ZiDiv::SoundConverter_Run(c, buffer.data(), 1000), 1000);
    EXPECT_LE(state->ahead_read - last_read, 2048);
    EXPECT_LE(state->ahead_output, kHint);
    last_read = state->ahead_read;
  }
  ASSERT_GE(c->position, kHint + 10000);  // the main stream has passed the point
  // It stopped once within 10,240 bytes; its last piece (two blocks, 8,164 bytes) left it short.
  EXPECT_GE(state->ahead_output, kHint - 10240);
  EXPECT_LE(state->ahead_output, kHint - 10240 + 8164);
  const int64_t ahead_read = state->ahead_read;
  // Back to the point: the look-ahead stream becomes the main one.
  ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(c, kHintFrame), 0);
  EXPECT_LE(state->main_read - ahead_read, 3 * 2048);  // at most ~10 KB of output decoded again
  EXPECT_LE(state->ahead_read, 3 * 2048);  // the look-ahead stream starts again from the start
  EXPECT_EQ(c->position, kHint);
  std::vector<int16_t> got = d.Decode(2000, 3000);
  ASSERT_EQ(got.size(), 3000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + kHintFrame)) << "after the seek back to the point";
  // Back before where the look-ahead stream stood: the main stream starts again.
  ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(c, 100), 0);
  EXPECT_LT(state->main_read, 3 * 2048);
  got = d.Decode(2000, 3000);
  ASSERT_EQ(got.size(), 3000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + 100)) << "after the seek back to the start";
  // A point moved back behind the look-ahead stream: the next step opens it afresh, and, the
  // point lying within 10,240 bytes of the start, leaves it there.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(ZiDiv::SoundConverter_Run(c, buffer.data(), 1000), 1000);
  ASSERT_GT(state->ahead_output, 9000);
  ASSERT_EQ(ZiDiv::SoundConverter_StoreSampleOffset(c, 4500), 0);
  while (state->ahead_output != 0 && c->position < kHint) ASSERT_EQ(ZiDiv::SoundConverter_Run(c, buffer.data(), 1000), 1000);
  EXPECT_EQ(state->ahead_output, 0);
  EXPECT_EQ(state->ahead_read, 0);
}

TEST_F(AdpcmReference, CutLastBlockDecodesTheGroupsItHolds) {
  for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << encoding << " " << channels);
      const std::string image = ReadAll(Make(encoding, channels, 22050, 0.3));
      // Drop 100 bytes from the end: the data chunk now claims more than the file holds, and
      // its last block is cut.
      const std::string cut = image.substr(0, image.size() - 100);
      const std::vector<int16_t> reference = SoxDecode(cut);
      Decoder ours(cut);
      ASSERT_EQ(ours.result(), 0);
      const std::vector<int16_t> got = ours.Decode(4096);
      EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(ours.get()), static_cast<int64_t>(got.size() * 2));
      ASSERT_GE(got.size(), reference.size());
      EXPECT_TRUE(std::equal(reference.begin(), reference.end(), got.begin()));
    }
  }
}

TEST(AdpcmWaveWriter, WritesTheFormatRecordByteForByte) {
  testsupport::AdpcmWaveLayout layout;
  layout.tag = 0x02;
  layout.channels = 1;
  layout.rate = 8000;
  layout.block_align = 16;
  layout.coefficients = {256, 0};
  const std::string image = testsupport::MakeAdpcmWaveImage(layout, {1, 2});
  const unsigned char expected[] = {
      'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 26, 0, 0, 0,
      // tag 2, 1 channel, 8000 Hz, 8000 x 16 / 20 = 6,400 bytes a second, align 16, 4 bits, extra 8
      2, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x00, 0x19, 0, 0, 16, 0, 4, 0, 8, 0,
      // 20 samples a block, one pair of coefficients
      20, 0, 1, 0, 0, 1, 0, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
  ASSERT_EQ(image.size(), sizeof(expected));
  EXPECT_EQ(0, std::memcmp(image.data(), expected, sizeof(expected)));
}

// Crafted files: damaged records are refused, damaged data ends early, and nothing reads past
// its buffers (the sanitizer build runs these).
TEST(AdpcmCrafted, DamagedHeadersAreRefusedOrBounded) {
  // Every byte below 7, so that each Microsoft block names one of the seven standard predictors.
  std::vector<uint8_t> data(3000);
  std::mt19937 random(7);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random() % 7);
  struct Case {
    const char* name;
    testsupport::AdpcmWaveLayout layout;
    bool accepted;
  };
  // A layout of the tag, channels and block align, with one field changed by the edit.
  auto layout = [](uint16_t tag, int channels, int align,
                   void (*edit)(testsupport::AdpcmWaveLayout&) = [](testsupport::AdpcmWaveLayout&) {}) {
    testsupport::AdpcmWaveLayout l;
    l.tag = tag;
    l.channels = channels;
    l.block_align = align;
    edit(l);
    return l;
  };
  using L = testsupport::AdpcmWaveLayout;
  const Case cases[] = {
      {"ima plain", layout(0x11, 2, 512), true},
      {"ms plain", layout(0x02, 2, 512), true},
      {"ima block align 0", layout(0x11, 2, 0), false},
      {"ms block align 0", layout(0x02, 2, 0), false},
      {"ima block align not whole groups", layout(0x11, 2, 510), false},
      {"ms block smaller than its header", layout(0x02, 2, 13), false},
      {"ima no channels", layout(0x11, 0, 512), false},
      {"ms nine channels", layout(0x02, 9, 512), false},
      {"ms huge coefficient count", layout(0x02, 2, 512, [](L& l) { l.claimed_coefficient_count = 0xFFFF; }), false},
      {"ima rate of 1.7 GHz", layout(0x11, 2, 512, [](L& l) { l.rate = 1778406946; }), false},
      {"ms rate above 384 kHz", layout(0x02, 2, 512, [](L& l) { l.rate = 384001; }), false},
      {"ima rate of 384 kHz", layout(0x11, 2, 512, [](L& l) { l.rate = 384000; }), true},
      {"ms extra size past the record", layout(0x02, 1, 256, [](L& l) { l.claimed_extra_size = 0xFFFF; }), false},
      {"format chunk past the file", layout(0x11, 1, 256, [](L& l) { l.claimed_format_size = 0x7FFFFFF0; }), false},
      {"more samples a block than it holds", layout(0x11, 1, 256, [](L& l) { l.samples_per_block = 600; }), false},
      {"fewer samples a block than it holds", layout(0x11, 1, 256, [](L& l) { l.samples_per_block = 100; }), true},
      {"bext ahead of fmt", layout(0x11, 1, 256, [](L& l) { l.chunk_before_format = "bext"; }), true},
      {"list ahead of fmt", layout(0x11, 1, 256, [](L& l) { l.chunk_before_format = "LIST"; }), false},
      {"data size past the file", layout(0x11, 2, 512, [](L& l) { l.claimed_data_size = 0x7FFFFFFF; }), true},
      // The blocks name predictors 1 to 6, which a table of one pair lacks: the data ends there.
      {"ms predictor past a one-pair table", layout(0x02, 1, 256, [](L& l) { l.coefficients = {256, 0}; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = testsupport::MakeAdpcmWaveImage(c.layout, data);
    // The media framework's reader after it takes some of what the ADPCM decoder refuses.
    Decoder decoder(image, 2, ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation);
    ASSERT_EQ(decoder.result(), c.accepted ? 0 : -1);
    if (!c.accepted) continue;
    const int64_t total = ZiDiv::SoundConverter_GetDestSize(decoder.get());
    const std::vector<int16_t> got = decoder.Decode(4096);
    if (c.layout.coefficients.size() == 2) {
      EXPECT_LT(static_cast<int64_t>(got.size() * 2), total);
    } else {
      EXPECT_EQ(static_cast<int64_t>(got.size() * 2), total);
    }
  }
}

// Extreme samples and coefficients with a step that keeps growing: the prediction and the step
// stay in range (the sanitizer build checks the arithmetic) and the samples clip.
TEST(AdpcmCrafted, ExtremeMicrosoftBlocksClipWithoutOverflow) {
  testsupport::AdpcmWaveLayout layout;
  layout.tag = 0x02;
  layout.channels = 1;
  layout.block_align = 64;
  layout.coefficients = {-32768, -32768};
  std::vector<uint8_t> block(64, 0x77);  // every nibble +7: the step grows by 768 / 256 each time
  block[0] = 0;                             // predictor 0
  block[1] = 0xFF, block[2] = 0x7F;         // step 32767
  block[3] = 0x00, block[4] = 0x80;         // first sample -32768
  block[5] = 0x00, block[6] = 0x80;         // second sample -32768
  std::vector<uint8_t> data;
  for (int i = 0; i < 40; ++i) data.insert(data.end(), block.begin(), block.end());
  Decoder decoder(testsupport::MakeAdpcmWaveImage(layout, data));
  ASSERT_EQ(decoder.result(), 0);
  const std::vector<int16_t> got = decoder.Decode(4096);
  ASSERT_EQ(got.size(), 40u * 116);  // (64 - 7) x 2 + 2 frames a block
  // Each block: its two header samples (the older first); then the prediction swings between
  // +128 or +2^23 (a top sample next to a bottom one, or two bottom ones) and -2^23 + 128 (two
  // top ones), and with the step held at 2^20 seven steps do not outweigh the latter: top, top,
  // bottom, over and over.
  for (size_t b = 0; b < 40; ++b) {
    EXPECT_EQ(got[b * 116], -32768);
    EXPECT_EQ(got[b * 116 + 1], -32768);
    for (size_t i = 2; i < 116; ++i) ASSERT_EQ(got[b * 116 + i], (i - 2) % 3 == 2 ? -32768 : 32767) << b << " " << i;
  }
}

TEST(AdpcmCrafted, FileCutAtEveryPlaceIsRefusedOrDecodedSafely) {
  testsupport::AdpcmWaveLayout ms;
  ms.tag = 0x02;
  ms.channels = 2;
  ms.block_align = 64;
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 % 7 == 0 ? 0 : i * 13);
  for (const testsupport::AdpcmWaveLayout& layout : {ms}) {
    const std::string image = testsupport::MakeAdpcmWaveImage(layout, data);
    for (size_t size = 0; size < image.size(); ++size) {
      SCOPED_TRACE(size);
      Decoder decoder(image.substr(0, size));
      if (decoder.result() != 0) continue;
      const int64_t total = ZiDiv::SoundConverter_GetDestSize(decoder.get());
      EXPECT_LE(static_cast<int64_t>(decoder.Decode(1000).size() * 2), total);
    }
  }
}

}  // namespace adpcm_reference_test
