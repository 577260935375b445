// Map music end to end: a writer-made game whose start map names an Ogg Vorbis BGM made by
// oggenc, with loop comments, runs headless on the manual sound output. Once the map music's
// fade-in has ended, what the output mixes equals sox's decode of the file times the entry's
// gain by the volume law, turning back at the comment's loop end to its loop start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/game/engine.h"
#include "engine/game/game_program.h"
#include "engine/game/scene_world.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "media/core/log.h"
#include "media/font/font_handle.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "platform/audio/manual_output.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/engine/game/sound_only_start.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace sound_end_to_end_test {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr int kLoopStart = 22050;
constexpr int kLoopLength = 33075;
constexpr int kEntryVolume = 80;

class MapMusicEndToEnd : public game_test_support::SoundGameTest {
 protected:
  MapMusicEndToEnd() : SoundGameTest(platform::AudioOutputFormat{2, 44100, 16, 16, 0, 256}) {}
};

TEST_F(MapMusicEndToEnd, StartMapMusicMixesAsSoxDecodesItTimesTheEntryGainAndLoopsAtTheComments) {
  const fs::path wav = folder.path() / "source.wav";
  const fs::path ogg = folder.path() / "theme.ogg";
  const fs::path raw = folder.path() / "reference.raw";
  ASSERT_TRUE(testsupport::MakeWithTool(
      "sox -R -n -r 44100 -c 2 -b 16 -e signed-integer {out0} synth 1.5 sine 440 pinknoise vol 0.5", {}, {wav}));
  ASSERT_TRUE(testsupport::MakeWithTool("oggenc -Q -c LOOPSTART=" + std::to_string(kLoopStart) + " -c LOOPLENGTH=" +
                                            std::to_string(kLoopLength) + " -o {out0} {in0}",
                                        {wav}, {ogg}));
  ASSERT_TRUE(testsupport::MakeWithTool("sox {in0} -t raw -e signed-integer -b 16 {out0}", {ogg}, {raw}));
  const std::string reference_bytes = ReadAll(raw);
  std::vector<int16_t> reference(reference_bytes.size() / 2);
  std::memcpy(reference.data(), reference_bytes.data(), reference.size() * 2);
  ASSERT_GE(reference.size() / 2, static_cast<size_t>(kLoopStart + kLoopLength));

  testsupport::GameFolderContent content;
  content.map_music = 0;
  content.sound_lists[0] = {{"BGM/theme.ogg", kEntryVolume, 0, 0}};
  content.extra_files = {{"BGM/theme.ogg", ReadAll(ogg)}};
  testsupport::WriteGameFolder(folder.path(), content);

  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  game_test_support::SoundOnlyStart start;
  engine::Engine& engine = testsupport::EngineEnvironment::Current();
  const engine::StartUpEnvironment environment = start.Environment(folder.path(), clock);
  engine::GameProgram program(engine, environment);

  // Loop end, then the loop twice more, then a little.
  const int frames = kLoopStart + kLoopLength + 2 * kLoopLength + 3000;
  std::vector<int16_t> mixed;
  int32_t volume_frame_count = 0;
  clock.on_pump = [&] {
    if (clock.pumps > 600) clock.end = true;
    const engine::SoundManager& sound = engine.sound_manager();
    if (!mixed.empty() || sound.background(0).current_handle == 0 || sound.background(0).fade_left != -1) return;
    volume_frame_count = sound.background(0).fade_length;
    // The output has mixed nothing yet: the music starts from its first frame now.
    mixed.assign(static_cast<size_t>(frames) * 2, 0x5555);
    for (int at = 0; at < frames; at += 2048) {
      ZiDiv::UpdateStreamSounds();
      ASSERT_EQ(platform::RenderManualAudio(mixed.data() + static_cast<size_t>(at) * 2, std::min(2048, frames - at)), 0);
    }
    clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  EXPECT_TRUE(services.reports.empty()) << services.reports.front() << ": " << services.details.front();
  ASSERT_FALSE(mixed.empty()) << "the map music never reached its volume";
  // Map music fades in over 5 + 1 frames.
  EXPECT_EQ(volume_frame_count, 6);
  EXPECT_EQ(engine::GetSystemState().sound_text_1, "BGM/theme.ogg");

  // The volume law: percent x 2.5 (editor version above 210) gives the media layer's volume,
  // whose level in hundredths of a decibel sets the gain.
  ASSERT_GT(engine::EditorVersion(), 210);
  const int volume = static_cast<int>(kEntryVolume * 2.5);
  const int level = static_cast<int>(5000.0 * std::log10(volume / 255.0));
  const float gain = std::pow(10.0f, static_cast<float>(level) / 2000.0f);
  std::vector<int16_t> expected(mixed.size());
  int64_t position = 0;
  for (size_t frame = 0; frame < static_cast<size_t>(frames); ++frame) {
    for (size_t channel = 0; channel < 2; ++channel) {
      const float sample = static_cast<float>(reference[static_cast<size_t>(position) * 2 + channel]);
      expected[frame * 2 + channel] = static_cast<int16_t>(static_cast<int32_t>(sample * gain));
    }
    if (++position == kLoopStart + kLoopLength) position = kLoopStart;
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(mixed[i], expected[i]) << "frame " << i / 2 << " channel " << i % 2;
  }
  EXPECT_EQ(program.ShutDown(), 0);
}

}  // namespace sound_end_to_end_test
