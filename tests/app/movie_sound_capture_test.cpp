// A movie's sound as the built program captures it (OSTEL_CAPTURE_SOUND) on a writer-made game,
// on both movie paths: the source reader's (the track plays as a sound handle of the player's
// own mixer) and the filter graph's (the graph's audio renderer feeds the sound output from its
// streaming thread). The capture advances by game frames, so the same game and input give the
// same sound byte for byte however the machine's threads are scheduled; and the sound is the
// movie's track, heard whole and in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/sound_match.h"
#include "tests/support/temp_folder.h"

namespace movie_sound_capture_test {

namespace fs = std::filesystem;

constexpr int kFrames = 100;
constexpr size_t kCaptureBytes = size_t{kFrames} * 735 * 2 * sizeof(float);

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

struct MoviePath {
  const char* name;
  const char* environment;
};

class MovieSoundCapture : public testing::TestWithParam<MoviePath> {};

TEST_P(MovieSoundCapture, TwoRunsCaptureTheSameSoundByteForByteAndHearTheTrackWhole) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  const fs::path movie = folder.path() / "sound.mp4";
  // A chirp in each channel, so that every stretch of the track is found at one place only.
  ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=1 -f lavfi -i "
                    "'aevalsrc=0.5*sin(2*PI*(200+600*t)*t)|0.3*sin(2*PI*(300+400*t)*t):s=44100:d=1' "
                    "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -b:a 192k '" + movie.string() + "'"));
  bool ok = false;
  const std::vector<float> track = Floats(testsupport::RunTool(
      "ffmpeg -nostdin -loglevel error -i '" + movie.string() + "' -vn -f f32le -ac 2 -ar 44100 -", &ok));
  ASSERT_TRUE(ok);
  ASSERT_GT(track.size(), 2u * 40000u);

  // The demo game without its music, with an event that shows the movie as a picture at once.
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  content.map_music = -1;
  content.extra_files.emplace_back("Picture/sound.mp4", testsupport::RunTool("cat '" + movie.string() + "'"));
  testsupport::MapEventContent show;
  show.id = static_cast<int32_t>(content.maps.at(0).events.size());
  show.pages[0].trigger = 2;
  show.pages[0].commands =
      testsupport::CommandListBuilder()
          .Command(150, {0x0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0}, {"Picture/sound.mp4"})
          .Wait(100000)
          .Build();
  content.maps.at(0).events.push_back(show);
  testsupport::WriteGameFolder(folder.path(), content);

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
  // At full volume (the game's master volume is 100), within a bound that covers the two decodes'
  // rounding.
  const testsupport::SoundMatch match = testsupport::MatchSoundToTrack(Floats(captures[0]), track, 1.0f, 4e-4f);
  EXPECT_GE(match.heard, track.size() / 2 * 95 / 100) << "the track was not heard whole";
  EXPECT_GE(match.Share(), 0.95);
  EXPECT_TRUE(match.in_order);
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieSoundCapture,
                         testing::Values(MoviePath{"SourceReader", ""},
                                         MoviePath{"FilterGraph", "OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1"}),
                         [](const testing::TestParamInfo<MoviePath>& info) { return std::string(info.param.name); });

}  // namespace movie_sound_capture_test
