// A movie's sound as the built program captures it (OSTEL_CAPTURE_SOUND) on a writer-made game,
// on both movie paths: the source reader's (the track plays as a sound handle of the player's
// own mixer) and the filter graph's (the graph's audio renderer feeds the sound output from its
// streaming thread). The capture advances by game frames, so the same game and input give the
// same sound byte for byte however the machine's threads are scheduled; and the sound is the
// movie's track, heard whole and in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/movie_game.h"
#include "tests/app/ostel_program.h"
#include "tests/support/temp_folder.h"

namespace movie_sound_capture_test {

namespace fs = std::filesystem;

constexpr int kFrames = 100;
constexpr size_t kCaptureBytes = size_t{kFrames} * 735 * 2 * sizeof(float);

using ostel_program::Floats;

struct MoviePath {
  const char* name;
  const char* environment;
};

class MovieSoundCapture : public testing::TestWithParam<MoviePath> {};

TEST_P(MovieSoundCapture, TwoRunsCaptureTheSameSoundByteForByteAndHearTheTrackWhole) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  std::vector<float> track;
  ASSERT_NO_FATAL_FAILURE(ostel_program::WriteChirpMovieGame(folder, &track));

  std::string captures[2];
  for (int run = 0; run < 2; ++run) {
    const std::string file = "sound-" + std::to_string(run) + ".f32";
    const ostel_program::ProgramRun result = ostel_program::RunProgram(
        folder, std::string(GetParam().environment) + " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) +
                    " OSTEL_CAPTURE_SOUND=" + file);
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;
    captures[run] = folder.Read(file);
    ASSERT_EQ(captures[run].size(), kCaptureBytes) << "run " << run;
  }
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  EXPECT_TRUE(captures[0] == captures[1]) << "the two runs captured different sound";
  ostel_program::ExpectTheTrackHeardWhole(Floats(captures[0]), track);
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieSoundCapture,
                         testing::Values(MoviePath{"SourceReader", ""},
                                         MoviePath{"FilterGraph", "OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1"}),
                         [](const testing::TestParamInfo<MoviePath>& info) { return std::string(info.param.name); });

}  // namespace movie_sound_capture_test
