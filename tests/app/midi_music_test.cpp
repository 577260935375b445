// MIDI music end to end: the built `ostel` plays a writer-made game whose map music is a
// Standard MIDI File, headless, and captures what the sound output mixed (OSTEL_CAPTURE_SOUND).
// The MIDI library loads (its missing-library message never shows), and the captured sound
// holds the music from the map's start on, the song starting over at its end as map music does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/temp_folder.h"

namespace midi_music_test {

constexpr int kShare = 44100 / 60;  // output frames captured after each game frame

// Two piano notes of a quarter each at 0.5 s a quarter (type 1: a tempo track and a melody),
// then the song ends: one second of music.
std::string Song() {
  testsupport::MidiTrackWriter conductor, melody(true);
  conductor.Tempo(0, 500000).End(0);
  melody.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(480, 0, 60).NoteOn(0, 0, 67, 110).NoteOff(480, 0, 67).End(0);
  return testsupport::WriteMidiFile(1, 480, {conductor, melody});
}

double Level(const std::vector<float>& capture, int first_frame, int last_frame) {
  double sum = 0.0;
  const size_t from = static_cast<size_t>(first_frame) * kShare * 2, to = static_cast<size_t>(last_frame) * kShare * 2;
  for (size_t i = from; i < to && i < capture.size(); ++i) sum += static_cast<double>(capture[i]) * capture[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(MidiMusic, TheMapsMidiMusicIsHeardInTheCapturedSound) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content;
  content.game_dat.options.at(19) = 1;  // the game asks for MIDI playback
  content.sound_lists[0] = {{"BGM/song.mid", 100, 0, 0}};
  content.map_music = 0;
  content.extra_files = {{"BGM/song.mid", Song()}};
  testsupport::WriteGameFolder(folder.path(), content);
  constexpr int kFrames = 300;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error.find("GuruGuruSMF4.dll"), std::string::npos) << run.standard_error;
  const std::string bytes = folder.Read("sound.f32");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kFrames) * kShare * 2 * sizeof(float));
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  // The music starts with the map within the first frames and fades in over six; its second
  // note sounds in the second half second; the one-second song plays again and again.
  EXPECT_GT(Level(capture, 10, 30), 0.005);
  EXPECT_GT(Level(capture, 45, 70), 0.005);
  EXPECT_GT(Level(capture, 240, kFrames), 0.005);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
}

// One organ note held for eight seconds: a level that stays while the note sounds.
std::string HeldNote() {
  testsupport::MidiTrackWriter conductor, melody(true);
  conductor.Tempo(0, 500000).End(0);
  melody.Program(0, 0, 19).NoteOn(0, 0, 60, 110).NoteOff(480 * 16, 0, 60).End(0);
  return testsupport::WriteMidiFile(1, 480, {conductor, melody});
}

// The MIDI music played by its file name, asked for again with a fade of 240 frames (the same
// music goes on at the same volume), and 30 frames into that fade the game sets the music volume
// to 0: the music glides down over the rest of the fade, frame by frame, far quieter late in it
// than before, and is silent (paused) once the fade has ended.
TEST(MidiMusic, AVolumeOfZeroSetDuringAFadeGlidesItDownToSilence) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content;
  content.game_dat.options.at(19) = 1;  // the game asks for MIDI playback
  content.sound_lists[0] = {{"BGM/other.mid", 100, 0, 0}};
  content.extra_files = {{"BGM/held.mid", HeldNote()}, {"BGM/other.mid", HeldNote()}};
  // The sound command by file name: play, BGM, the name in the command's text; then the fade,
  // the list id, the start, volume, tempo and loop position.
  const int32_t by_name = 2 << 24;
  constexpr int32_t kMusicVolume = 9000095;  // the system value of the playing music's volume
  testsupport::CommandListBuilder commands;
  commands.Command(140, {by_name, 0, 0, 0, 100, 100, 0}, {"BGM/held.mid"})
      .Wait(59)
      .Command(140, {by_name, 239, 0, 0, 100, 100, 0}, {"BGM/held.mid"})
      .Wait(29)
      .Set(kMusicVolume, 0)
      .Wait(1000);
  testsupport::PlaceOneEventMap(content, commands.Build());
  testsupport::WriteGameFolder(folder.path(), content);
  constexpr int kFrames = 340;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string bytes = folder.Read("sound.f32");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kFrames) * kShare * 2 * sizeof(float));
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  const double before = Level(capture, 30, 58);
  const double late = Level(capture, 230, 270);
  const double after = Level(capture, 320, kFrames);
  EXPECT_GT(before, 0.005);
  // About 170 to 210 frames into the fade (70 to 30 of its 240 frames left) the law's volume runs
  // from (100 x 70 / 240 - 110) x 1.27 = -102 down to -124 (-117 once adjusted) of the player's
  // -127 to 0: far below the note's level before.
  EXPECT_LT(late, before / 4) << before;
  EXPECT_LT(after, 1e-4) << before;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
}

}  // namespace midi_music_test
