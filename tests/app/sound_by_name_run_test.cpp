// Sounds named by their file in the sound command, end to end: the built `ostel` plays a
// writer-made game whose event asks for music by file name, headless, and captures what the
// sound output mixed (OSTEL_CAPTURE_SOUND). A request's extra lines replace the command's
// volume and tempo (a tempo of 150 plays a 441 Hz tone at 661.5 Hz), a first line of one
// character stops the music, a plain request plays the file at the command's own tempo, and
// "INITIALIZE" silences the music at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace sound_by_name_run_test {

constexpr int kRate = 44100;
constexpr int kShare = kRate / 60;  // output frames captured after each game frame

// Two seconds of a 441 Hz sine (100 samples a period), stereo, 16 bits.
std::string Tone() {
  std::vector<int16_t> values;
  for (int i = 0; i < 2 * kRate; ++i) {
    const auto v = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * i / kRate)));
    values.push_back(v);
    values.push_back(v);
  }
  return testsupport::MakeWaveImage(testsupport::WaveLayout{}, testsupport::Pcm16Bytes(values));
}

// The root mean square of the left and right samples of the game frames [first, last).
double Level(const std::vector<float>& capture, int first, int last) {
  double sum = 0.0;
  const size_t from = static_cast<size_t>(first) * kShare * 2, to = static_cast<size_t>(last) * kShare * 2;
  for (size_t i = from; i < to && i < capture.size(); ++i) sum += static_cast<double>(capture[i]) * capture[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The left channel's frequency over the game frames [first, last), from its rising zero
// crossings: the periods between the first and the last crossing over the time between them.
double Frequency(const std::vector<float>& capture, int first, int last) {
  const size_t from = static_cast<size_t>(first) * kShare, to = static_cast<size_t>(last) * kShare;
  int64_t first_crossing = -1, last_crossing = -1, periods = -1;
  for (size_t i = from + 1; i < to && 2 * i < capture.size(); ++i) {
    if (capture[2 * (i - 1)] < 0.0f && capture[2 * i] >= 0.0f) {
      if (first_crossing < 0) first_crossing = static_cast<int64_t>(i);
      last_crossing = static_cast<int64_t>(i);
      ++periods;
    }
  }
  if (periods < 1) return 0.0;
  return static_cast<double>(periods) * kRate / static_cast<double>(last_crossing - first_crossing);
}

TEST(SoundByNameRun, ExtraLinesSetTheTempoAOneCharacterLineStopsAndInitializeSilences) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content;
  content.sound_lists[0] = {{"BGM/other.wav", 100, 0, 0}};
  content.extra_files = {{"BGM/tone.wav", Tone()}};
  // The sound command by file name: play, BGM, the request in the command's text; then the
  // fade, the list id, the start, volume, tempo and loop position.
  const int32_t by_name = 2 << 24;
  testsupport::CommandListBuilder commands;
  commands.Command(140, {by_name, 0, 0, 0, 100, 100, 0}, {"BGM/tone.wav\r\n100\n150"})
      .Wait(59)
      .Command(140, {by_name, 0, 0, 0, 100, 100, 0}, {"x\n100"})
      .Wait(29)
      .Command(140, {by_name, 0, 0, 0, 100, 100, 0}, {"BGM/tone.wav"})
      .Wait(29)
      .Command(140, {by_name, 0, 0, 0, 100, 100, 0}, {"INITIALIZE"})
      .Wait(1000);
  testsupport::PlaceOneEventMap(content, commands.Build());
  testsupport::WriteGameFolder(folder.path(), content);
  constexpr int kFrames = 160;
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) + " OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string bytes = folder.Read("sound.f32");
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kFrames) * kShare * 2 * sizeof(float));
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  // The tone at tempo 150: 661.5 Hz. Counting whole periods between crossings over 40 frames
  // (29,400 samples) is exact to within one sample at each end: 661.5 x 2 / 29,400 = 0.05 Hz,
  // and the output's resampling moves a crossing by less than a sample; 1 Hz is allowed.
  EXPECT_GT(Level(capture, 10, 55), 0.05);
  EXPECT_NEAR(Frequency(capture, 12, 52), 661.5, 1.0);
  // Stopped by the one-character first line.
  EXPECT_LT(Level(capture, 68, 88), 1e-4);
  // The plain request: the command's tempo of 100, 441 Hz.
  EXPECT_GT(Level(capture, 96, 116), 0.05);
  EXPECT_NEAR(Frequency(capture, 96, 116), 441.0, 1.0);
  // "INITIALIZE" stops it at once.
  EXPECT_LT(Level(capture, 128, kFrames), 1e-4);
  // Neither the stop nor "INITIALIZE" was taken for a file name (a missing one is reported).
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
}

}  // namespace sound_by_name_run_test
