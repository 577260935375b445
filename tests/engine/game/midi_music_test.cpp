// MIDI map music end to end on the manual sound output: a writer-made game whose start map's
// music is a Standard MIDI File loads the MIDI library (served by the platform's MIDI player),
// plays the song through it, and the output mixes it at the level the sound manager's volume
// gives; the music's position and length read back in the song's ticks, and a tempo store
// changes how far the song advances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/game/engine.h"
#include "engine/game/game_program.h"
#include "engine/game/midi_library.h"
#include "engine/shell/shell_globals.h"
#include "media/core/log.h"
#include "media/font/font_handle.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "platform/audio/manual_output.h"
#include "platform/midi/midi_player.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/engine/game/sound_only_start.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/temp_folder.h"

namespace midi_music_test {

constexpr int kRate = 44100;

// A song of 480 ticks a quarter at 0.5 s a quarter: a long note, four quarters in all.
std::string Song() {
  testsupport::MidiTrackWriter t;
  t.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(1920, 0, 60).End(0);
  return testsupport::WriteMidiFile(0, 480, {t});
}

double Level(const std::vector<float>& frames) {
  double sum = 0.0;
  for (float v : frames) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(frames.size()));
}

class MidiMapMusic : public game_test_support::SoundGameTest {
 protected:
  MidiMapMusic() : SoundGameTest(platform::AudioOutputFormat{2, kRate, 32, 32, 1, 256}) {}
  ~MidiMapMusic() override {
    platform::StopMidiSong(0);
    platform::SetMidiTempo(1.0f);
    platform::SetMidiVolume(0);
    // Ended, not only stopped: a stopped song's notes die away in later mixes, which a later
    // test of the same process would hear.
    platform::EndMidiPlayer();
    engine::MidiLibrary::Instance().ForgetForTest();
  }

  std::vector<float> Mix(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(platform::RenderManualAudio(out.data(), frames), 0);
    return out;
  }
};

TEST_F(MidiMapMusic, PlaysThroughTheLibraryAtTheManagersVolumeWithPositionsInTicks) {
  testsupport::GameFolderContent content;
  content.game_dat.options.at(19) = 1;
  content.map_music = 0;
  content.sound_lists[0] = {{"BGM/long.mid", 100, 0, 0}};
  content.extra_files = {{"BGM/long.mid", Song()}};
  testsupport::WriteGameFolder(folder.path(), content);

  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  game_test_support::SoundOnlyStart start;
  engine::Engine& engine = testsupport::EngineEnvironment::Current();
  const engine::StartUpEnvironment environment = start.Environment(folder.path(), clock);
  engine::GameProgram program(engine, environment);

  std::vector<float> through_game;
  int32_t position_after = -1, length = -1, position_at_half_speed = -1;
  clock.on_pump = [&] {
    if (clock.pumps > 600) clock.end = true;
    engine::SoundManager& sound = engine.sound_manager();
    if (!through_game.empty() || !sound.bgm_is_midi() || sound.background(0).fade_left != -1) return;
    // The fade-in has ended; nothing was mixed yet, so the song stands at its start.
    EXPECT_EQ(sound.PositionMs(0), 0);
    length = sound.LengthMs(0);
    through_game = Mix(kRate / 4);
    position_after = sound.PositionMs(0);
    sound.SetTempo(0, 50);
    Mix(kRate / 4);
    position_at_half_speed = sound.PositionMs(0);
    clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  EXPECT_TRUE(services.reports.empty()) << services.reports.front() << ": " << services.details.front();
  ASSERT_FALSE(through_game.empty()) << "the MIDI music never reached its volume";
  EXPECT_EQ(engine::GetSystemState().sound_text_1, "BGM/long.mid");
  // Ticks: 480 a half second, so a quarter second is 240, and at half speed 120 more.
  EXPECT_EQ(length, 1920);
  EXPECT_EQ(position_after, 240);
  EXPECT_EQ(position_at_half_speed, 360);

  // The manager's full volume (100 percent against the master's 100) reaches the player as
  // trunc((100 - 110) x 1.27) = -12: the level is 115 / 127 of the player's own.
  EXPECT_EQ(program.ShutDown(), 0);
  ASSERT_EQ(platform::IsMidiPlayerStarted(), 1);
  std::vector<float> own(static_cast<size_t>(kRate / 4) * 2, 0.0f);
  const std::string song = Song();
  ASSERT_EQ(platform::AddMidiSong(99, song.data(), static_cast<int64_t>(song.size())), 0);
  platform::SetMidiTempo(1.0f);
  platform::SetMidiVolume(0);
  std::vector<float> silence(static_cast<size_t>(kRate) * 2 * 4);
  platform::StopMidiSong(0);
  platform::MixMidiPlayer(silence.data(), kRate * 4, kRate);
  ASSERT_EQ(platform::PlayMidiSong(99, 1, 0, 0, 0), 0);
  for (int at = 0; at < kRate / 4; at += 256) {
    platform::MixMidiPlayer(own.data() + static_cast<size_t>(at) * 2, std::min(256, kRate / 4 - at), kRate);
  }
  ASSERT_GT(Level(own), 0.01);
  EXPECT_NEAR(Level(through_game) / Level(own), 115.0 / 127.0, 0.02);
}

}  // namespace midi_music_test
