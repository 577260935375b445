// Sounds that only the system decoders read (the graph decoding takes them first, the media
// framework's reader after it), in the built program on a writer-made game: a sound effect in
// FLAC, AAC in M4A, WMA, or WAVE with mu-law data plays from an event,
// and what the sound output mixed (OSTEL_CAPTURE_SOUND) equals ffmpeg's decode of the same file
// at the effect's gain, sample for sample, from the frame where it starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace system_decoder_sound_test {

namespace fs = std::filesystem;

constexpr int kShare = 44100 / 60;  // output frames mixed after each game frame
constexpr int kFrames = 90;

// The volume law of the sound list (see the demo's sound test): percent x 2.5, then
// 5000 log10(volume / 255) hundredths of a decibel.
float GainOf(int percent) {
  const int volume = static_cast<int>(percent * 2.5);
  const int level = static_cast<int>(100.0 * 50.0 * std::log10(static_cast<double>(volume) / 255.0));
  return std::pow(10.0f, static_cast<float>(level) / 100.0f / 20.0f);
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
      {"effect.wav", "-c:a pcm_mulaw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testsupport::TempFolder folder;
    const fs::path sound = folder.path() / c.file;
    ASSERT_TRUE(testsupport::RunTool("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=330:duration=0.4:sample_rate=44100' "
                                     "-ac 2 " + std::string(c.codec) + " '" + sound.string() + "' && echo made")
                    .find("made") != std::string::npos);
    bool ok = false;
    const std::string raw = testsupport::RunTool("ffmpeg -nostdin -v error -i '" + sound.string() + "' -f s16le -c:a pcm_s16le -", &ok);
    ASSERT_TRUE(ok);
    std::vector<int16_t> reference(raw.size() / 2);
    std::memcpy(reference.data(), raw.data(), reference.size() * 2);
    ASSERT_GT(reference.size(), 20000u);
    // The graph decoding, which takes these files first, plays every frame the decoder gives:
    // an encoder's padding after the stated duration (AAC's last frame) is heard too, as in
    // ffmpeg's decode.
    testsupport::GameFolderContent content = testsupport::DemoGame();
    content.replay_runs.clear();
    content.map_music = -1;
    content.map_background = -1;
    content.sound_lists[2].at(0).file = std::string("Sound/") + c.file;
    content.sound_lists[2].at(0).volume = 100;
    content.extra_files.emplace_back(std::string("Sound/") + c.file, testsupport::RunTool("cat '" + sound.string() + "'"));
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
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string bytes = folder.Read("sound.f32");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kFrames) * kShare * 2 * sizeof(float));
    std::vector<float> capture(bytes.size() / sizeof(float));
    std::memcpy(capture.data(), bytes.data(), bytes.size());

    // The sound starts at a whole game frame: the first one whose mix is not silent, or the one
    // before (the sine starts at 0).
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
}

}  // namespace system_decoder_sound_test
