// The Ogg decoders against their references: files made by sox and oggenc or opusenc, decoded
// whole, in steps and after random seeks, and compared with sox's decode (Vorbis) or the
// library's own loop (Opus), sample for sample; the loop comments as a table.
#include <gtest/gtest.h>
#include <opusfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/support/temp_folder.h"

namespace decoder_reference_test {

using sound_test::Decoder;
using sound_test::ReadAll;

class OggReference : public ::testing::Test {
 protected:
  // A stereo 44.1 kHz 16-bit source of the given seconds, made by sox.
  std::filesystem::path MakeSource(double seconds, int rate = 44100) {
    const std::filesystem::path wav = folder_.path() / "source.wav";
    EXPECT_TRUE(sound_test::MakeToneSource(wav, seconds, rate));
    return wav;
  }
  std::filesystem::path Vorbis(const std::string& comments) {
    const std::filesystem::path ogg = folder_.path() / "music.ogg";
    EXPECT_TRUE(testsupport::MakeWithTool("oggenc -Q " + comments + " -o {out0} {in0}", {MakeSource(3)}, {ogg}));
    return ogg;
  }
  std::vector<int16_t> SoxDecode(const std::filesystem::path& file) {
    const std::filesystem::path raw = folder_.path() / "reference.raw";
    EXPECT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0}", {file}, {raw}));
    return sound_test::RawSamples(raw);
  }
  testsupport::TempFolder folder_;
};

TEST_F(OggReference, VorbisEqualsSoxWholeInStepsAndAfterSeeks) {
  const std::filesystem::path ogg = Vorbis("");
  const std::vector<int16_t> want = SoxDecode(ogg);
  ASSERT_GT(want.size(), 44100u * 2 * 2);
  Decoder d(ReadAll(ogg));
  ASSERT_EQ(d.result(), 0);
  EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertOggVorbis);
  const ZiDiv::SoundFormat* f = ZiDiv::SoundConverter_GetFormat(d.get());
  EXPECT_EQ(f->channels, 2);
  EXPECT_EQ(f->samples_per_second, 44100u);
  EXPECT_EQ(f->block_align, 4);
  EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(want.size() * 2));
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(d.get(), nullptr, nullptr), -1);
  ASSERT_EQ(d.Decode(4096), want);
  EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
  ASSERT_NO_FATAL_FAILURE(sound_test::ExpectSeeksMatch(d, want, 2, 12, 2000));
  ASSERT_NO_FATAL_FAILURE(sound_test::ExpectWholeDecodeMatches(d, want));
}

// The two-stage open of the alternative reader decodes the file as sox does too.
TEST_F(OggReference, TheAlternativeVorbisReaderEqualsSox) {
  const std::filesystem::path ogg = Vorbis("-c LOOPSTART=1000");
  const std::vector<int16_t> want = SoxDecode(ogg);
  const std::string image = ReadAll(ogg);
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
  ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
  ZiDiv::SoundConverter converter;
  ASSERT_EQ(ZiDiv::SoundConverter_Setup(&converter, &data, 0, 2, 1), 0);
  EXPECT_EQ(converter.use_alternate_vorbis_reader, 1);
  EXPECT_EQ(converter.kind, ZiDiv::kSoundConvertOggVorbis);
  int64_t start = 0;
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(&converter, &start, nullptr), 0);
  EXPECT_EQ(start, 1000);
  std::vector<int16_t> got(want.size() + 100);
  const int bytes = ZiDiv::SoundConverter_Run(&converter, got.data(), static_cast<int>(got.size() * 2));
  got.resize(static_cast<size_t>(bytes) / 2);
  EXPECT_EQ(got, want);
  ZiDiv::SoundConverter_Terminate(&converter);
  ZiDiv::CloseMemoryStream(stream);
}

TEST_F(OggReference, VorbisEightBitIsUnsigned) {
  Decoder d(ReadAll(Vorbis("")), 1);
  ASSERT_EQ(d.result(), 0);
  const ZiDiv::SoundFormat* f = ZiDiv::SoundConverter_GetFormat(d.get());
  EXPECT_EQ(f->bits_per_sample, 8);
  EXPECT_EQ(f->block_align, 2);
  std::vector<uint8_t> bytes(4000);
  ASSERT_EQ(ZiDiv::SoundConverter_Run(d.get(), bytes.data(), 4000), 4000);
  int above = 0;
  for (uint8_t b : bytes) above += b > 128;
  EXPECT_GT(above, 500);  // centred on 128, not wrapped signed values
  EXPECT_LT(above, 3500);
}

// One byte per sample is unsigned: each byte less 128 is the 16-bit reference over 256, to within
// one step (the byte rounds the sample to 1/128, the reference to 1/32768, and 127 clips at
// 127.5). A signed byte would be 256 off for every negative sample.
TEST_F(OggReference, VorbisEightBitIsSoxsDecodeOffsetBy128) {
  const std::filesystem::path ogg = Vorbis("");
  const std::vector<int16_t> want = SoxDecode(ogg);
  Decoder d(ReadAll(ogg), 1);
  ASSERT_EQ(d.result(), 0);
  const int count = 44101;  // an odd count: the last frame is cut after its first channel
  ASSERT_GT(want.size(), static_cast<size_t>(count));
  std::vector<uint8_t> bytes(count);
  ASSERT_EQ(ZiDiv::SoundConverter_Run(d.get(), bytes.data(), count), count);
  int negative = 0;
  for (int i = 0; i < count; ++i) {
    negative += want[i] < 0;
    const double expected = want[i] / 256.0;
    ASSERT_LE(std::abs((bytes[i] - 128) - expected), 1.0) << "sample " << i << ": " << int{bytes[i]} << " vs " << want[i];
  }
  EXPECT_GT(negative, count / 4);  // the tone swings below zero, so the sign matters
}

TEST_F(OggReference, VorbisLoopComments) {
  const int64_t total = 3 * 44100;
  struct Case {
    const char* name;
    std::string comments;
    int64_t start, end;
  };
  const Case cases[] = {
      {"none", "", -1, -1},
      {"start alone", "-c LOOPSTART=44100", 44100, total},
      {"start and length", "-c LOOPSTART=1000 -c LOOPLENGTH=5000", 1000, 6000},
      {"length alone", "-c LOOPLENGTH=5000", 0, 5000},
      {"length 0", "-c LOOPSTART=1000 -c LOOPLENGTH=0", 1000, total},
      {"lower case", "-c loopstart=1000 -c looplength=5000", -1, -1},
      {"last wins", "-c LOOPSTART=10 -c LOOPSTART=20 -c LOOPLENGTH=30", 20, 50},
      // Reported as stored, whatever the length: the loop setters judge the points.
      {"past the end", "-c LOOPSTART=1000 -c LOOPLENGTH=9999999", 1000, 10000999},
      {"huge values saturate", "-c LOOPSTART=99999999999999999999999 -c LOOPLENGTH=99999999999999999999", INT64_MAX,
       INT64_MAX},
  };
  for (const Case& c : cases) {
    Decoder d(ReadAll(Vorbis(c.comments)));
    ASSERT_EQ(d.result(), 0) << c.name;
    int64_t start = 0, end = 0;
    EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(d.get(), &start, &end), c.start >= 0 ? 0 : -1) << c.name;
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

// Each Ogg decoder takes its files unless its bit of the set-up flags skips it; with the
// later decoders skipped too, the file is then refused.
TEST_F(OggReference, EachSkipBitSkipsItsDecoder) {
  const std::filesystem::path opus = folder_.path() / "skip.opus";
  ASSERT_TRUE(testsupport::MakeWithTool("opusenc --quiet {in0} {out0}", {MakeSource(1, 48000)}, {opus}));
  constexpr int kLater = ZiDiv::kSoundConvertSkipAcmWave | ZiDiv::kSoundConvertSkipAcmMp3 |
                         ZiDiv::kSoundConvertSkipDirectShow | ZiDiv::kSoundConvertSkipMediaFoundation;
  struct Case {
    const char* name;
    std::string image;
    int flags;
    int kind;  // -1: refused
  };
  const Case cases[] = {
      {"Vorbis", ReadAll(Vorbis("")), kLater, ZiDiv::kSoundConvertOggVorbis},
      {"Vorbis skipped", ReadAll(Vorbis("")), kLater | ZiDiv::kSoundConvertSkipOggVorbis, -1},
      {"Opus", ReadAll(opus), kLater, ZiDiv::kSoundConvertOpus},
      {"Opus skipped", ReadAll(opus), kLater | ZiDiv::kSoundConvertSkipOpus, -1},
  };
  for (const Case& c : cases) {
    Decoder d(c.image, 2, c.flags);
    EXPECT_EQ(d.result(), c.kind >= 0 ? 0 : -1) << c.name;
    if (c.kind >= 0) {
      EXPECT_EQ(d.get()->kind, c.kind) << c.name;
    }
  }
}

TEST_F(OggReference, OpusEqualsTheLibrarysOwnLoop) {
  const std::filesystem::path opus = folder_.path() / "voice.opus";
  ASSERT_TRUE(testsupport::MakeWithTool("opusenc --quiet {in0} {out0}", {MakeSource(1, 48000)}, {opus}));
  const std::string image = ReadAll(opus);
  // The peer: op_read into a buffer of full capacity until the end.
  int error = 0;
  OggOpusFile* peer = op_open_memory(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &error);
  ASSERT_NE(peer, nullptr);
  std::vector<int16_t> want;
  int16_t buffer[11520];
  for (int got; (got = op_read(peer, buffer, 11520, nullptr)) > 0;) want.insert(want.end(), buffer, buffer + got * 2);
  const int64_t total = op_pcm_total(peer, -1);
  op_free(peer);
  EXPECT_EQ(total, 48000);
  Decoder d(image);
  ASSERT_EQ(d.result(), 0);
  EXPECT_EQ(d.get()->kind, ZiDiv::kSoundConvertOpus);
  EXPECT_EQ(ZiDiv::SoundConverter_GetFormat(d.get())->samples_per_second, 48000u);
  EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), 192000);
  EXPECT_EQ(ZiDiv::SoundConverter_GetLoopArea(d.get(), nullptr, nullptr), -1);
  EXPECT_EQ(d.Decode(4096), want);
  // A seek lands on the asked frame: the decode from there has the asked length.
  ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), 24000), 0);
  EXPECT_EQ(d.Decode(4096).size(), 48000u);
}

// Ogg files chained back to back play as one stream while the links keep the first link's
// channels and rate; a link of another format ends the data there (read in the first link's
// layout it would be noise at the wrong length and pitch), and the total size and the loop end
// count only the links that play. References: sox's decode of each Vorbis file alone, and the
// library's own loop over the Opus links that play.
TEST_F(OggReference, ChainedLinksPlayUntilTheFormatChanges) {
  const std::filesystem::path stereo = MakeSource(1);
  const std::filesystem::path mono22 = folder_.path() / "mono22.wav", stereo48 = folder_.path() / "stereo48.wav",
                              mono48 = folder_.path() / "mono48.wav", stereo22 = folder_.path() / "stereo22.wav";
  ASSERT_TRUE(testsupport::MakeWithTool(
      "sox -R -n -r 22050 -c 1 -b 16 -e signed-integer {out0} synth 1 sine 300", {}, {mono22}));
  ASSERT_TRUE(testsupport::MakeWithTool(
      "sox -R -n -r 22050 -c 2 -b 16 -e signed-integer {out0} synth 1 sine 300", {}, {stereo22}));
  ASSERT_TRUE(sound_test::MakeToneSource(stereo48, 1, 48000));
  ASSERT_TRUE(testsupport::MakeWithTool(
      "sox -R -n -r 48000 -c 1 -b 16 -e signed-integer {out0} synth 1 sine 300", {}, {mono48}));
  int made = 0;
  const auto encode = [&](const std::string& tool, const std::filesystem::path& wav, const std::string& comments) {
    // Each link its own serial number, as chained links must have.
    const std::filesystem::path out = folder_.path() / ("link" + std::to_string(++made) + ".ogg");
    EXPECT_TRUE(testsupport::MakeWithTool(tool == "vorbis" ? "oggenc -Q " + comments + " -o {out0} {in0}"
                                                            : "opusenc --quiet --serial " + std::to_string(made) +
                                                                  " {in0} {out0}",
                                          {wav}, {out}));
    return out;
  };
  const auto opus_peer = [](const std::string& image, int channels) {
    int error = 0;
    OggOpusFile* peer = op_open_memory(reinterpret_cast<const unsigned char*>(image.data()), image.size(), &error);
    std::vector<int16_t> samples;
    int16_t buffer[11520];
    for (int got; peer != nullptr && (got = op_read(peer, buffer, 11520, nullptr)) > 0;) {
      samples.insert(samples.end(), buffer, buffer + got * channels);
    }
    if (peer != nullptr) op_free(peer);
    return samples;
  };
  struct Case {
    const char* name;
    const char* tool;
    std::filesystem::path first, second;
    bool second_plays;
    int64_t frames_played;  // frames of the links that play, at the output rate
    int64_t loop_end;       // the loop end of a lone "LOOPSTART=1000" on the first link; 0 for Opus
  };
  const Case cases[] = {
      {"Vorbis, same format twice", "vorbis", stereo, stereo, true, 2 * 44100, 2 * 44100},
      {"Vorbis, then mono at another rate", "vorbis", stereo, mono22, false, 44100, 44100},
      {"Vorbis, then another rate only", "vorbis", stereo, stereo22, false, 44100, 44100},
      {"Opus, same format twice", "opus", stereo48, stereo48, true, 2 * 48000, 0},
      {"Opus, then mono", "opus", stereo48, mono48, false, 48000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool vorbis = std::string(c.tool) == "vorbis";
    const std::filesystem::path a = encode(c.tool, c.first, vorbis ? "-c LOOPSTART=1000" : "");
    const std::filesystem::path b = encode(c.tool, c.second, "");
    // Opus links of one format share the decoder across the boundary: the peer is the library's
    // loop over the whole chain there.
    std::vector<int16_t> want = vorbis ? SoxDecode(a) : opus_peer(ReadAll(a) + (c.second_plays ? ReadAll(b) : ""), 2);
    if (vorbis && c.second_plays) {
      const std::vector<int16_t> rest = SoxDecode(b);
      want.insert(want.end(), rest.begin(), rest.end());
    }
    ASSERT_EQ(static_cast<int64_t>(want.size()), c.frames_played * 2);
    Decoder d(ReadAll(a) + ReadAll(b));
    ASSERT_EQ(d.result(), 0);
    const ZiDiv::SoundFormat* f = ZiDiv::SoundConverter_GetFormat(d.get());
    EXPECT_EQ(f->channels, 2);
    EXPECT_EQ(f->samples_per_second, vorbis ? 44100u : 48000u);
    EXPECT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), c.frames_played * 4);
    if (vorbis) {
      int64_t start = 0, end = 0;
      ASSERT_EQ(ZiDiv::SoundConverter_GetLoopArea(d.get(), &start, &end), 0);
      EXPECT_EQ(start, 1000);
      EXPECT_EQ(end, c.loop_end);
    }
    EXPECT_EQ(d.Decode(4096), want);
    // A seek past the links that play (into the foreign link, or past the end) finds no data; one
    // within them plays their rest.
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), c.frames_played + 100), 0);
    EXPECT_EQ(d.Decode(4096).size(), 0u);
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), c.frames_played - 1001), 0);
    EXPECT_EQ(d.Decode(4096).size(), 1001u * 2);
  }
}

// A seek past the end, made while the data is playing, finds no data (the libraries refuse such a
// seek; the reader must not go on from where it stood), and a seek back into the data plays its
// rest. One second of each: 44,100 Vorbis frames, 48,000 Opus frames.
TEST_F(OggReference, ASeekPastTheEndEndsTheDataAndASeekBackPlaysTheRest) {
  const std::filesystem::path vorbis = folder_.path() / "one.ogg", opus = folder_.path() / "one.opus";
  ASSERT_TRUE(testsupport::MakeWithTool("oggenc -Q -o {out0} {in0}", {MakeSource(1)}, {vorbis}));
  ASSERT_TRUE(testsupport::MakeWithTool("opusenc --quiet {in0} {out0}", {MakeSource(1, 48000)}, {opus}));
  struct Case {
    const char* name;
    std::filesystem::path file;
    int64_t frames;
    int64_t past;  // the frame sought past the end
  };
  const Case cases[] = {
      {"Vorbis, one frame past", vorbis, 44100, 44101},
      {"Vorbis, far past", vorbis, 44100, 10000000},
      {"Opus, one frame past", opus, 48000, 48001},
      {"Opus, far past", opus, 48000, 10000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(ReadAll(c.file));
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(d.Decode(4096, 2000).size(), 2000u);  // playing, 1,000 frames in
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), c.past), 0);
    EXPECT_EQ(d.Decode(4096).size(), 0u);
    EXPECT_EQ(ZiDiv::SoundConverter_IsEnd(d.get()), 1);
    ASSERT_EQ(ZiDiv::SoundConverter_SetSampleTime(d.get(), c.frames - 777), 0);
    EXPECT_EQ(d.Decode(4096).size(), 777u * 2);
  }
}

// Damaged Ogg data is refused or ends early, and never reads outside its buffers.
TEST_F(OggReference, DamagedOggIsRefusedOrEnds) {
  const std::string image = ReadAll(Vorbis(""));
  const std::string damaged[] = {image.substr(0, 30), image.substr(0, image.size() / 2),
                                 image.substr(0, 200) + std::string(5000, '\x55'), std::string("OggS") + std::string(100, '\0')};
  for (const std::string& bytes : damaged) {
    Decoder d(bytes);
    if (d.result() == 0) d.Decode(4096);
  }
}

}  // namespace decoder_reference_test
