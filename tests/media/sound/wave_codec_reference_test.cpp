// WAVE data the codec decoding takes by its tables or through libgsm: mu-law, A-law, GSM 6.10 and
// integer PCM of 8, 24 and 32 bits (the WAVE reader, which takes PCM first, skipped), made by
// ffmpeg and decoded exactly as ffmpeg decodes them, whole, in steps and after seeks, with the
// total known ahead; and data that holds MPEG frame headers without being MPEG audio, which the
// MP3 decoding refuses instead of decoding it to silence.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/sound/sound_converter.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/temp_folder.h"

namespace wave_codec_reference_test {

using sound_test::Decoder;

// Every decoder but the codec decoding of WAVE data skipped: what it refuses is refused.
constexpr int kOnlyTheWaveCodecs = ZiDiv::kSoundConvertSkipWave | ZiDiv::kSoundConvertSkipAcmMp3 |
                                   ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation;

// The image with its format tag made plain PCM (1) where ffmpeg wrote the extensible form, as
// it does for samples wider than 16 bits.
std::string WithPlainPcmTag(std::string image) {
  const size_t format = image.find("fmt ");
  EXPECT_NE(format, std::string::npos);
  if (image.compare(format + 8, 2, "\xFE\xFF") == 0) image.replace(format + 8, 2, std::string("\x01\x00", 2));
  return image;
}

// The image with the first bytes of its "data" chunk replaced.
std::string WithDataStarting(std::string image, const std::string& bytes) {
  const size_t data = image.find("data");
  EXPECT_NE(data, std::string::npos);
  image.replace(data + 8, bytes.size(), bytes);
  return image;
}

class WaveCodecReference : public testing::Test {
 protected:
  // ffmpeg's decode of an image to 16-bit samples.
  std::vector<int16_t> FfmpegDecode(const std::string& image) {
    const auto file = folder_.path() / "image.wav";
    const auto raw = folder_.path() / "image.raw";
    std::ofstream(file, std::ios::binary) << image;
    EXPECT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -i {in0} -f s16le -c:a pcm_s16le {out0}",
                                          {file}, {raw}));
    return sound_test::RawSamples(raw);
  }
  testsupport::TempFolder folder_;
};

TEST_F(WaveCodecReference, EachFormatDecodesAsFfmpegDoesWholeInStepsAndAfterSeeks) {
  struct Case {
    const char* name;
    const char* options;
    int channels;
    int rate;
  };
  const Case cases[] = {
      {"mulaw.wav", "-c:a pcm_mulaw", 2, 8000},
      {"alaw.wav", "-c:a pcm_alaw", 1, 22050},
      {"gsm.wav", "-c:a libgsm_ms", 1, 8000},
      {"pcm8.wav", "-c:a pcm_u8", 2, 11025},
      {"pcm24.wav", "-c:a pcm_s24le", 1, 48000},
      {"pcm32.wav", "-c:a pcm_s32le", 2, 32000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound_test::FfmpegFile made = sound_test::MakeFfmpegTone(folder_.path(), c.name, c.options, c.channels, c.rate, 2, 5);
    made.image = WithPlainPcmTag(made.image);
    made.reference = FfmpegDecode(made.image);
    ASSERT_GT(made.reference.size(), 10000u);
    {
      Decoder d(made.image, 2, kOnlyTheWaveCodecs);
      ASSERT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertAcm);
      const ZiDiv::SoundFormat* format = ZiDiv::SoundConverter_GetFormat(d.get());
      EXPECT_EQ(format->channels, c.channels);
      EXPECT_EQ(format->samples_per_second, static_cast<uint32_t>(c.rate));
      EXPECT_EQ(format->bits_per_sample, 16);
      EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(made.reference.size() * 2));
      EXPECT_EQ(d.Decode(1234 * c.channels * 2), made.reference);
      EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
    }
    Decoder d(made.image, 2, kOnlyTheWaveCodecs);
    ASSERT_EQ(d.result(), 0);
    sound_test::ExpectSeeksMatch(d, made.reference, c.channels, 8, 3000);
  }
}

// Mu-law files that hold MPEG frame headers without being MPEG audio: a second of 440 Hz on the
// left and 660 Hz on the right as ffmpeg makes it (its bytes hold, 92 bytes in, a header that
// parses as 48,000 Hz Layer I, and a walk from frame to frame meets no header that fails), and
// the same file with its data opening with a Layer III header. The codec decoding plays each as
// ffmpeg does; with that decoding skipped, the MP3 decoding finds no chain of frames and refuses
// it, rather than decoding it to silence, and the system decoders after it play it.
TEST_F(WaveCodecReference, WaveDataHoldingMpegHeadersIsNotTakenAsMpeg) {
  const auto file = folder_.path() / "tones.wav";
  ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -f lavfi -i "
                                        "sine=frequency=660:duration=1 -filter_complex '[0][1]amerge=inputs=2' -c:a pcm_mulaw {out0}",
                                        {}, {file}));
  const std::string made = sound_test::ReadAll(file);
  for (const std::string& image : {made, WithDataStarting(made, "\xFF\xFB\x90\x44")}) {
    const std::vector<int16_t> reference = FfmpegDecode(image);
    ASSERT_EQ(reference.size(), 2u * 44100u);
    {
      Decoder d(image, 2, ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation);
      ASSERT_EQ(d.result(), 0);
      EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertAcm);
      EXPECT_EQ(d.Decode(4096), reference);
    }
    Decoder mp3_only(image, 2, ZiDiv::kSoundConvertSkipAcmWave | ZiDiv::kSoundConvertSkipDirectShow |
                                   ZiDiv::kSoundConvertSkipMediaFoundation);
    EXPECT_EQ(mp3_only.result(), -1);
    Decoder rest(image, 2, ZiDiv::kSoundConvertSkipAcmWave);
    ASSERT_EQ(rest.result(), 0);
    EXPECT_NE(rest.get()->kind, ZiDiv::kSoundConvertAcm);
    EXPECT_EQ(rest.Decode(4096), reference);
  }
}

// Bytes that are no sound, with a 48,000 Hz Layer I frame header every 300 bytes (each parses,
// and none stands where a frame's length leads): no decoder of the whole order takes them.
TEST(WaveCodecOrder, BytesFullOfLoneFrameHeadersAreNoSound) {
  std::string noise;
  for (int k = 0; k < 40; ++k) noise += std::string("\xFF\xFF\xE7\x10", 4) + std::string(296, static_cast<char>(0x11 + k));
  Decoder d(noise);
  EXPECT_EQ(d.result(), -1) << d.get()->kind;
}

}  // namespace wave_codec_reference_test
