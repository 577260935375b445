// Sounds that the platform's decoders read, in the built program on a writer-made game: a sound
// effect in FLAC, AAC in M4A or WMA (the graph decoding takes them first, the media framework's
// reader after it), or in WAVE with mu-law, A-law or GSM 6.10 data (the codec decoding) plays
// from an event, and what the sound output mixed (OSTEL_CAPTURE_SOUND) equals ffmpeg's decode of
// the same file at the effect's gain, sample for sample, from the frame where it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace system_decoder_sound_test {

namespace fs = std::filesystem;

constexpr int kShare = 44100 / 60;  // output frames mixed after each game frame
constexpr int kFrames = 90;
// The log line of a sound that no decoder takes.
const std::string kLoadError = "音声ファイルのＰＣＭへの変換に失敗しました";

// The volume law of the sound list (see the demo's sound test): percent x 2.5, then
// 5000 log10(volume / 255) hundredths of a decibel.
float GainOf(int percent) {
  const int volume = static_cast<int>(percent * 2.5);
  const int level = static_cast<int>(100.0 * 50.0 * std::log10(static_cast<double>(volume) / 255.0));
  return std::pow(10.0f, static_cast<float>(level) / 100.0f / 20.0f);
}

// The demo game with its first sound effect the given file, played by an event 10 frames in,
// run headless for kFrames frames: what the sound output mixed, and the run.
struct EffectRun {
  ostel_program::ProgramRun run;
  std::vector<float> capture;
  std::string error_log;
  std::string log;
};
// In test play the program writes its log, "Log.txt".
EffectRun PlayEffect(const testsupport::TempFolder& folder, const std::string& file, const std::string& bytes,
                     bool test_play = false) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  content.map_music = -1;
  content.map_background = -1;
  content.sound_lists[2].at(0).file = "Sound/" + file;
  content.sound_lists[2].at(0).volume = 100;
  content.extra_files.emplace_back("Sound/" + file, bytes);
  testsupport::MapEventContent player;
  player.x = 18;
  player.y = 13;
  player.pages[0].trigger = 2;
  player.pages[0].commands = testsupport::CommandListBuilder()
                                 .Wait(10)
                                 .Command(140, {0x20, 0, 0, 0})
                                 .Command(173, {-1, 0})
                                 .Build();
  content.maps.at(0).events = {player};
  testsupport::WriteGameFolder(folder.path(), content);
  EffectRun result;
  result.run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32",
      test_play ? "Test_Of_Main" : "");
  const std::string captured = folder.Read("sound.f32");
  result.capture.resize(captured.size() / sizeof(float));
  std::memcpy(result.capture.data(), captured.data(), result.capture.size() * sizeof(float));
  if (fs::exists(folder.path() / "Game_ErrorLog.txt")) result.error_log = folder.Read("Game_ErrorLog.txt");
  if (fs::exists(folder.path() / "Log.txt")) result.log = folder.Read("Log.txt");
  return result;
}

// ffmpeg's decode of a file to 16-bit samples.
std::vector<int16_t> FfmpegDecode(const fs::path& sound) {
  bool ok = false;
  const std::string raw = testsupport::ToolOutput("ffmpeg -nostdin -v error -i {in0} -f s16le -c:a pcm_s16le -", {sound}, &ok);
  EXPECT_TRUE(ok);
  std::vector<int16_t> reference(raw.size() / 2);
  std::memcpy(reference.data(), raw.data(), reference.size() * 2);
  return reference;
}

// The capture is the reference at the effect's gain, sample for sample, from a whole game frame
// on: the first one whose mix is not silent, or the one before (a sound may start at 0).
void ExpectCaptureIsReference(const std::vector<float>& capture, const std::vector<int16_t>& reference) {
  ASSERT_EQ(capture.size(), static_cast<size_t>(kFrames) * kShare * 2);
  size_t first = 0;
  while (first < capture.size() && capture[first] == 0.0f) ++first;
  ASSERT_LT(first, capture.size()) << "the capture is silent";
  const float gain = GainOf(100) * (1.0f / 32768.0f);
  int64_t start = -1;
  for (int64_t share = static_cast<int64_t>(first / 2 / kShare); share >= 0 && start < 0; --share) {
    bool all = true;
    for (size_t i = 0; i < capture.size() && all; ++i) {
      const int64_t k = static_cast<int64_t>(i) - share * kShare * 2;
      const float want = k < 0 || k >= static_cast<int64_t>(reference.size()) ? 0.0f : static_cast<float>(reference[k]) * gain;
      all = capture[i] == want;
    }
    if (all) start = share;
    if (first / 2 / kShare - share >= 1) break;
  }
  EXPECT_GE(start, 5) << "no start frame gives the capture";
}

TEST(SystemDecoderSound, EachFormatPlaysAsFfmpegDecodesIt) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  struct Case {
    const char* file;
    const char* codec;
  };
  const Case cases[] = {
      {"effect.flac", "-c:a flac"},
      {"effect.m4a", "-c:a aac -b:a 160k"},
      {"effect.wma", "-c:a wmav2 -b:a 160k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testsupport::TempFolder folder;
    const fs::path sound = folder.path() / c.file;
    ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -f lavfi -i "
                                          "'sine=frequency=330:duration=0.4:sample_rate=44100' -ac 2 " +
                                              std::string(c.codec) + " {out0}",
                                          {}, {sound}));
    const std::vector<int16_t> reference = FfmpegDecode(sound);
    ASSERT_GT(reference.size(), 20000u);
    // The graph decoding, which takes these files first, plays every frame the decoder gives:
    // an encoder's padding after the stated duration (AAC's last frame) is heard too, as in
    // ffmpeg's decode.
    const EffectRun played = PlayEffect(folder, c.file, folder.Read(c.file));
    ASSERT_EQ(played.run.exit_code, 0) << played.run.standard_error;
    ExpectCaptureIsReference(played.capture, reference);
  }
}

// WAVE files of G.711 and GSM 6.10 data, decoded by the codec decoding (mu-law and A-law by their
// tables, GSM through libgsm), each holding an MPEG Layer III frame header ahead of its data (in
// a chunk of its own, and for mu-law at the start of the data too): each plays as ffmpeg decodes
// it, never as silence; and a file that is no sound at all, its bytes full of frame headers, is
// refused with the load error in the log.
TEST(CodecWaveSound, EachFormatPlaysAsFfmpegDecodesItAndDataThatIsNoSoundIsRefused) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  struct Case {
    const char* name;
    const char* source;  // ffmpeg's input options
    const char* codec;
    bool header_in_data;
    bool at_output_rate;  // mono, its header made to say 44,100 Hz (GSM's encoder takes 8,000 Hz only)
  };
  const Case cases[] = {
      {"mu-law", "-f lavfi -i sine=frequency=440:duration=1 -f lavfi -i sine=frequency=660:duration=1 "
                 "-filter_complex '[0][1]amerge=inputs=2'", "-c:a pcm_mulaw", true, false},
      {"A-law", "-f lavfi -i sine=frequency=440:duration=2 -ac 2", "-c:a pcm_alaw", false, false},
      {"GSM 6.10", "-f lavfi -i sine=frequency=440:duration=1:sample_rate=8000", "-c:a libgsm_ms", false, true},
  };
  const std::string header("\xFF\xFB\x90\x44", 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder folder;
    const fs::path made = folder.path() / "made.wav";
    ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y " + std::string(c.source) + " " + c.codec + " {out0}",
                                          {}, {made}));
    // A "junk" chunk holding the header goes ahead of the data chunk.
    std::string image = folder.Read("made.wav");
    const size_t data = image.find("data");
    ASSERT_NE(data, std::string::npos);
    if (c.header_in_data) image.replace(data + 8, header.size(), header);
    // The mixer would resample other rates: the samples are compared at the output's rate.
    const auto put32 = [&image](size_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) image[at + b] = static_cast<char>(v >> (8 * b));
    };
    const size_t format = image.find("fmt ");
    if (c.at_output_rate) {
      const uint32_t block_align = static_cast<uint8_t>(image[format + 20]) | static_cast<uint8_t>(image[format + 21]) << 8;
      put32(format + 12, 44100);
      put32(format + 16, 44100 * block_align / 320);
    }
    const std::string junk = "junk" + std::string("\x08\x00\x00\x00", 4) + header + header;
    image.insert(data, junk);
    put32(4, static_cast<uint32_t>(image.size() - 8));
    const fs::path sound = folder.path() / "effect.wav";
    std::ofstream(sound, std::ios::binary) << image;
    std::vector<int16_t> reference = FfmpegDecode(sound);
    ASSERT_GT(reference.size(), 7000u);
    if (c.at_output_rate) {
      // GSM is mono: the output hears it on both sides.
      std::vector<int16_t> both;
      for (const int16_t v : reference) both.insert(both.end(), {v, v});
      reference = both;
    }
    const EffectRun played = PlayEffect(folder, "effect.wav", image);
    ASSERT_EQ(played.run.exit_code, 0) << played.run.standard_error;
    EXPECT_EQ(played.error_log, "");
    ExpectCaptureIsReference(played.capture, reference);
  }
  // Bytes that are no sound: headers of 48,000 Hz Layer I frames every 300 bytes, none where a
  // frame's length leads (each parses, so a walk from frame to frame meets no header that fails).
  std::string noise;
  for (int k = 0; k < 40; ++k) noise += std::string("\xFF\xFF\xE7\x10", 4) + std::string(296, static_cast<char>(0x11 + k));
  testsupport::TempFolder folder;
  const EffectRun played = PlayEffect(folder, "effect.wav", noise, true);
  ASSERT_EQ(played.run.exit_code, 0) << played.run.standard_error;
  EXPECT_NE(played.log.find(kLoadError), std::string::npos) << played.log;
  EXPECT_EQ(std::count(played.capture.begin(), played.capture.end(), 0.0f), static_cast<std::ptrdiff_t>(played.capture.size()));
}

// An MP3 sound effect (lame at 128 kbit/s, with its information frame and an ID3v1 trailer) plays
// through the MP3 decoding, frame by frame, as mpg123 decodes it without gapless trimming and with
// the information frame heard as the silent frame it is.
TEST(Mp3Sound, PlaysAsMpg123DecodesItFrameByFrame) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  const fs::path wav = folder.path() / "source.wav";
  const fs::path mp3 = folder.path() / "effect.mp3";
  ASSERT_TRUE(testsupport::MakeWithTool("sox -R -n -r 44100 -c 2 -b 16 -e signed-integer {out0} synth 0.43 sine 330",
                                        {}, {wav}));
  ASSERT_TRUE(testsupport::MakeWithTool("lame --quiet -b 128 --tt Effect --id3v1-only {in0} {out0}", {wav}, {mp3}));
  const std::string image = folder.Read("effect.mp3");
  ASSERT_EQ(image.compare(image.size() - 128, 3, "TAG"), 0);
  bool ok = false;
  const std::string raw = testsupport::ToolOutput("mpg123 -q --no-gapless --no-infoframe -e s16 -s {in0}", {mp3}, &ok);
  ASSERT_TRUE(ok);
  std::vector<int16_t> reference(raw.size() / 2);
  std::memcpy(reference.data(), raw.data(), reference.size() * 2);
  ASSERT_EQ(reference.size() % (1152 * 2), 0u);  // whole frames of 1,152 stereo samples
  ASSERT_GT(reference.size(), 30000u);
  const EffectRun played = PlayEffect(folder, "effect.mp3", image);
  ASSERT_EQ(played.run.exit_code, 0) << played.run.standard_error;
  EXPECT_EQ(played.error_log, "");
  ExpectCaptureIsReference(played.capture, reference);
}

}  // namespace system_decoder_sound_test
