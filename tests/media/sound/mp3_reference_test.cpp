// The MP3 decoder: every MPEG frame header form as a table, then files made by lame (the three
// MPEG versions, constant and variable bit rates, ID3 tags at both ends) decoded as mpg123 decodes
// them with neither gapless trimming nor the information frame skipped: sample for sample, whole
// and in steps, with the frame count's total exact, also after random seeks and after seeks back
// to the loop start that the look-ahead stream runs toward.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"
#include "tests/support/mpeg_writer.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/temp_folder.h"

namespace mp3_reference_test {

using sound_test::Decoder;
using sound_test::ReadAll;

TEST(Mp3FrameHeader, EveryFieldFormAsATable) {
  struct Case {
    uint8_t b[4];
    int result, version, layer, rate, bitrate, channels, samples, length;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x44}, 0, 0, 2, 44100, 128, 2, 1152, 417},   // MPEG-1 Layer III
      {{0xFF, 0xFB, 0x92, 0xC4}, 0, 0, 2, 44100, 128, 1, 1152, 418},   // padded, single channel
      {{0xFF, 0xF3, 0x84, 0x44}, 0, 1, 2, 24000, 64, 2, 576, 192},     // MPEG-2 Layer III
      {{0xFF, 0xE3, 0x18, 0x44}, 0, 2, 2, 8000, 8, 2, 576, 72},        // MPEG-2.5 Layer III
      {{0xFF, 0xFF, 0x10, 0x44}, 0, 0, 0, 44100, 32, 2, 384, 32},      // MPEG-1 Layer I
      {{0xFF, 0xFD, 0x34, 0x44}, 0, 0, 1, 48000, 56, 2, 1152, 168},    // MPEG-1 Layer II
      {{0xFF, 0xF5, 0xE8, 0x44}, 0, 1, 1, 16000, 160, 2, 1152, 1440},  // MPEG-2 Layer II
      {{0xFF, 0xF7, 0x14, 0x44}, 0, 1, 0, 24000, 32, 2, 384, 64},      // MPEG-2 Layer I
      {{0xFE, 0xFB, 0x90, 0x44}, -2, 0, 0, 0, 0, 0, 0, 0},                                   // no sync
      {{0xFF, 0x1B, 0x90, 0x44}, -2, 0, 0, 0, 0, 0, 0, 0},
      {{0xFF, 0xEB, 0x90, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},  // reserved version
      {{0xFF, 0xF9, 0x90, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},  // reserved layer
      {{0xFF, 0xFB, 0xF0, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},  // bit rate index 15
      {{0xFF, 0xFB, 0x9C, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},  // sample rate index 3
      {{0xFF, 0xFB, 0x00, 0x44}, -1, 0, 0, 0, 0, 0, 0, 0},  // free format: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.b[1]) << " " << int(c.b[2]) << " " << int(c.b[3]));
    ZiDiv::Mp3FrameHeader h{};
    ASSERT_EQ(ZiDiv::ParseMp3FrameHeader(c.b, &h), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.sample_rate, c.rate);
    EXPECT_EQ(h.bitrate, c.bitrate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.samples_per_frame, c.samples);
    EXPECT_EQ(h.frame_length, c.length);
  }
}

class Mp3Reference : public ::testing::Test {
 protected:
  std::filesystem::path Make(const std::string& lame_options, double seconds = 1.3) {
    const std::filesystem::path wav = folder_.path() / "source.wav";
    const std::filesystem::path mp3 = folder_.path() / "music.mp3";
    EXPECT_TRUE(sound_test::MakeToneSource(wav, seconds));
    EXPECT_TRUE(testsupport::MakeWithTool("lame --quiet " + lame_options + " {in0} {out0}", {wav}, {mp3}));
    return mp3;
  }
  std::vector<int16_t> Mpg123Decode(const std::filesystem::path& file) {
    const std::filesystem::path raw = folder_.path() / "reference.raw";
    EXPECT_TRUE(testsupport::MakeWithTool("mpg123 -q --no-gapless --no-infoframe -e s16 -s {in0} > {out0}", {file}, {raw}));
    return sound_test::RawSamples(raw);
  }
  testsupport::TempFolder folder_;
};

TEST_F(Mp3Reference, LameFilesEqualMpg123WholeInStepsAndAfterSeeks) {
  struct Case {
    const char* name;
    std::string options;
    int channels, rate, samples_per_frame;
  };
  const Case cases[] = {
      {"MPEG-1 CBR", "-b 128", 2, 44100, 1152},
      {"MPEG-1 VBR with ID3v1 and ID3v2", "-V 2 --tt Title --ta Artist --add-id3v2", 2, 44100, 1152},
      {"MPEG-2 VBR", "-V 5 --resample 22.05", 2, 22050, 576},
      {"MPEG-2.5 mono CBR with ID3v2 only", "-b 16 -m m --resample 11.025 --tt T --id3v2-only", 1, 11025, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path mp3 = Make(c.options);
    const std::vector<int16_t> want = Mpg123Decode(mp3);
    ASSERT_GT(want.size(), 1000u);
    Decoder d(ReadAll(mp3));
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertAcm);
    const ZiDiv::SoundFormat* f = ZiDiv::SoundConverter_GetFormat(d.get());
    EXPECT_EQ(f->channels, c.channels);
    EXPECT_EQ(static_cast<int>(f->samples_per_second), c.rate);
    EXPECT_EQ(f->bits_per_sample, 16);
    // The total is the frame count times the samples of a frame, exactly what mpg123 gives.
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(want.size() * 2));
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()) / f->block_align % c.samples_per_frame, 0);
    ASSERT_EQ(d.Decode(4096), want);
    EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
    ASSERT_NO_FATAL_FAILURE(sound_test::ExpectSeeksMatch(d, want, c.channels, 8, 3000));
    ASSERT_NO_FATAL_FAILURE(sound_test::ExpectWholeDecodeMatches(d, want));
  }
}

TEST_F(Mp3Reference, SeeksBackToTheLoopStartComeFromTheLookAheadStream) {
  const std::filesystem::path mp3 = Make("-b 96", 4.0);
  const std::vector<int16_t> want = Mpg123Decode(mp3);
  const std::string image = ReadAll(mp3);
  {
    Decoder d(image);
    ASSERT_EQ(d.result(), 0);
    const int64_t loop_start = 88200;  // two seconds in
    ZiDiv::SoundConverter_StoreSampleOffset(d.get(), loop_start);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      const std::vector<int16_t> tail = d.Decode(4096);
      if (round == 0) {
        ASSERT_EQ(tail, want);
      } else {
        ASSERT_EQ(tail, std::vector<int16_t>(want.begin() + loop_start * 2, want.end()));
      }
      ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), loop_start), 0);
    }
  }
  // After a whole run, at loop starts that fall anywhere in a piece: a piece of 2,048 bytes of
  // 96 kbit/s data decodes to some 25,000 bytes, more than the 10,240 the look-ahead stream may
  // stop short by, so its last piece is cut at the loop start and never passes it. The seek back
  // then takes that stream over (the new look-ahead stream starts from the data's start) and
  // decodes at most one more piece.
  for (const int64_t loop_start : {88200, 89917, 91633, 93349, 95065, 96781}) {
    SCOPED_TRACE(loop_start);
    Decoder d(image);
    ASSERT_EQ(d.result(), 0);
    const auto* state = reinterpret_cast<const ZiDiv::AcmDecoderState*>(d.get()->decoder_state);
    const int64_t hint = loop_start * 4;  // bytes of stereo 16-bit output
    ZiDiv::SoundConverter_StoreSampleOffset(d.get(), loop_start);
    ASSERT_EQ(d.Decode(4096), want);
    EXPECT_LE(state->ahead_output, hint);
    EXPECT_GT(state->ahead_output, hint - 10240);
    const int64_t ahead_read = state->ahead_read;
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), loop_start), 0);
    EXPECT_EQ(d.get()->position, hint);
    EXPECT_LE(state->main_read - ahead_read, 2048);
    EXPECT_LE(state->ahead_read, 2048);
    const std::vector<int16_t> tail = d.Decode(4096);
    ASSERT_EQ(tail, std::vector<int16_t>(want.begin() + loop_start * 2, want.end()));
  }
}

TEST_F(Mp3Reference, DamagedOrForeignDataIsRefused) {
  const std::string mp3 = ReadAll(Make("-b 64"));
  struct Case {
    const char* name;
    std::string image;
  };
  std::string reserved = mp3;
  for (size_t at = 0; at + 1 < reserved.size(); ++at) {
    if (static_cast<uint8_t>(reserved[at]) == 0xFF && (static_cast<uint8_t>(reserved[at + 1]) & 0xE0) == 0xE0) {
      reserved[at + 1] = static_cast<char>(0xE9);  // reserved version and layer bits
      break;
    }
  }
  const Case cases[] = {
      {"empty", std::string()},
      {"no frame", std::string(5000, '\x11')},
      {"reserved header", reserved},
      {"a lone sync at the end", std::string(100, '\0') + "\xFF"},
  };
  for (const Case& c : cases) {
    Decoder d(c.image);
    EXPECT_EQ(d.result(), -1) << c.name;
  }
  // A file cut in the middle of a frame still decodes up to the cut.
  Decoder cut(mp3.substr(0, mp3.size() / 2 + 77));
  ASSERT_EQ(cut.result(), 0);
  EXPECT_GT(cut.Decode(4096).size(), 0u);
}

// A file cut inside a frame, or ending in a lone header, counts only its whole frames: the total
// size is what mpg123 decodes from the same bytes, and the decode equals it.
TEST_F(Mp3Reference, TheTotalCountsOnlyTheWholeFramesAsMpg123DecodesThem) {
  const std::string mp3 = ReadAll(Make("-b 128"));
  const std::string header("\xFF\xFB\x90\x44", 4);  // MPEG-1 Layer III, 128 kbit/s, 417 bytes
  struct Case {
    const char* name;
    std::string image;
  };
  const Case cases[] = {
      {"whole", mp3},
      {"cut in the middle of a frame", mp3.substr(0, mp3.size() / 2 + 77)},
      {"last byte cut", mp3.substr(0, mp3.size() - 1)},
      {"a lone header after the last frame", mp3 + header + std::string(30, '\0')},
      {"a header cut after its four bytes", mp3 + header},
  };
  const std::filesystem::path file = folder_.path() / "cut.mp3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(file, std::ios::binary);
      out << c.image;
    }
    const std::vector<int16_t> want = Mpg123Decode(file);
    ASSERT_GT(want.size(), 0u);
    ASSERT_EQ(want.size() % (1152 * 2), 0u);  // whole stereo frames
    Decoder d(c.image);
    ASSERT_EQ(d.result(), 0);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(want.size() * 2));
    EXPECT_EQ(d.Decode(4096), want);
  }
  std::filesystem::remove(file);
}

TEST(Mp3Walk, TagsFalseSyncsAndMixedFramesOnWriterMadeStreams) {
  const std::array<uint8_t, 4> mpeg1 = {0xFF, 0xFB, 0x90, 0x44};       // 44,100 Hz stereo, 417 bytes
  const std::array<uint8_t, 4> mpeg1_mono = {0xFF, 0xFB, 0x90, 0xC4};  // the same, one channel
  const std::array<uint8_t, 4> mpeg2 = {0xFF, 0xF3, 0x80, 0x44};       // 22,050 Hz, 576 samples
  struct Case {
    const char* name;
    testsupport::MpegStreamLayout layout;
    int result;
    int64_t frames;  // sample frames of the total
    int rate;
    std::string before = std::string();  // bytes ahead of the stream
  };
  // Headers that lead nowhere: each frame's length ends on bytes that are no header.
  std::string lone_headers;
  for (int k = 0; k < 8; ++k) lone_headers += std::string("\xFF\xFB\x90\x44", 4) + std::string(300, '\x11');
  const Case cases[] = {
      {"plain", {{{mpeg1, 30}}}, 0, 30 * 1152, 44100},
      {"both tags", {{{mpeg1, 30}}, 200, false, true}, 0, 30 * 1152, 44100},
      {"ID3v2 with footer", {{{mpeg1, 30}}, 77, true, false}, 0, 30 * 1152, 44100},
      // Bit 0x10 of an ID3v2.3 tag's flags announces no footer (only version 4 has one): the
      // frames start right after the tag's 10 + 5 bytes.
      {"ID3v2.3 with flag 0x10", {{{mpeg1, 30}}}, 0, 30 * 1152, 44100, std::string("ID3\x03\x00\x10\x00\x00\x00\x05TTTTT", 15)},
      // A lower-rate frame first: the highest rate's first frame starts the data, and the count
      // takes the frames decoded, from that frame on (the lower-rate frame ahead is no sound).
      {"lower rate first", {{{mpeg2, 1}, {mpeg1, 30}}}, 0, 30 * 1152, 44100},
      {"MPEG-2", {{{mpeg2, 40}}}, 0, 40 * 576, 22050},
      {"channels change", {{{mpeg1, 5}, {mpeg1_mono, 5}}}, -1, 0, 0},
      // Data is taken as MPEG only from a frame that starts a chain of four, or that runs from
      // the start of the file to its end in fewer: a lone header ahead of the frames is passed
      // over uncounted, and headers that start no chain are no data.
      {"a lone header ahead", {{{mpeg1, 30}}}, 0, 30 * 1152, 44100, std::string("\xFF\xFB\x90\x44", 4) + std::string(100, '\0')},
      {"two frames", {{{mpeg1, 2}}}, 0, 2 * 1152, 44100},
      {"headers that start no chain", {{{mpeg1, 0}}}, -1, 0, 0, lone_headers},
  };
  // The writer against a dump made by hand: ID3v2.4 of a 3-byte body with its footer, one frame,
  // ID3v1.
  const std::string dump = std::string("ID3\x04\x00\x10\x00\x00\x00\x03", 10) + "TTT" + "3DI" + std::string(7, '\0') +
                           "\xFF\xFB\x90\x44" + std::string(413, '\0') + "TAG" + std::string(125, 'v');
  EXPECT_EQ(testsupport::MakeMpegStream({{{mpeg1, 1}}, 3, true, true}), dump);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The media framework's reader after it takes what the MP3 decoder refuses.
    Decoder d(c.before + testsupport::MakeMpegStream(c.layout), 2,
              ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation);
    ASSERT_EQ(d.result(), c.result);
    if (c.result != 0) continue;
    const ZiDiv::SoundFormat* f = ZiDiv::SoundConverter_GetFormat(d.get());
    EXPECT_EQ(static_cast<int>(f->samples_per_second), c.rate);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), c.frames * f->block_align);
    // Frames of silence decode to silence, exactly as many samples as the total gives.
    const std::vector<int16_t> out = d.Decode(4096);
    EXPECT_EQ(static_cast<int64_t>(out.size()), c.frames * f->channels);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{0}), static_cast<std::ptrdiff_t>(out.size()));
  }
}

// The last 128 bytes after "TAG" are the trailer, not audio: a frame header written in its text
// is no frame, and the count stays with the frames before it.
TEST(Mp3Walk, AHeaderInsideTheId3v1TrailerIsNoFrame) {
  const std::array<uint8_t, 4> mpeg1 = {0xFF, 0xFB, 0x90, 0x44};  // 44,100 Hz stereo, 417 bytes
  for (const int frames : {1, 5}) {
    std::string image = testsupport::MakeMpegStream({{{mpeg1, frames}}, 33, false, true});
    const size_t trailer = image.size() - 128;
    ASSERT_EQ(image.compare(trailer, 3, "TAG"), 0);
    image.replace(trailer + 3, 4, reinterpret_cast<const char*>(mpeg1.data()), 4);
    Decoder d(image, 2, ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation);
    ASSERT_EQ(d.result(), 0) << frames;
    EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertAcm) << frames;
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), int64_t{frames} * 1152 * 4) << frames;
  }
}

}  // namespace mp3_reference_test
