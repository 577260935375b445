// A picture that shows a movie in the built program on a writer-made game, with the Media
// Foundation path turned off: MP4 and AVI movies play through the filter graph into the media
// layer's own renderer, and the captured screen shows one of ffmpeg's decoded frames past the
// first, within 2 per channel, as the movie code's video-range formula turns it into pixels (in
// software from the renderer's picture, on the device from the frame's planes); a movie's sound
// track is heard whole in the captured sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/movie_game.h"
#include "tests/app/ostel_program.h"
#include "tests/app/yuv_pixels.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace graph_movie_test {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;

using testsupport::MakeQuietlyWithTool;
using ostel_program::WriteMovieGame;

struct MovieKind {
  const char* name;
  const char* extension;
  const char* codecs;
  const char* graphics;  // the run's OSTEL_GRAPHICS
};

constexpr const char* kMp4 = "-c:v libx264 -pix_fmt yuv420p -g 10";
constexpr const char* kAvi = "-c:v mpeg4 -q:v 2 -g 10";

class GraphMoviePicture : public testing::TestWithParam<MovieKind> {};

TEST_P(GraphMoviePicture, ThePlayingMovieShowsAFrameOfFfmpegsDecode) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const MovieKind& kind = GetParam();
  testsupport::TempFolder folder;
  const std::string file = std::string("movie.") + kind.extension;
  const fs::path movie = folder.path() / file;
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 " +
                                      std::string(kind.codecs) + " {out0}",
                                  {}, {movie}));
  const fs::path raw = folder.path() / "movie.yuv";
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -i {in0} -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {out0}",
                                  {movie}, {raw}));
  const std::string planes = testsupport::RunTool("cat '" + raw.string() + "'");
  const size_t yuv_size = kWidth * kHeight * 3 / 2;
  ASSERT_GE(planes.size(), yuv_size * 30);
  // Each decoded frame as the screen shows it past the first: the video-range conversion.
  const size_t frame_size = kWidth * kHeight * 3;
  std::string frames;
  for (size_t k = 0; (k + 1) * yuv_size <= planes.size(); ++k) {
    const auto* y_plane = reinterpret_cast<const uint8_t*>(planes.data()) + k * yuv_size;
    const uint8_t* u_plane = y_plane + kWidth * kHeight;
    const uint8_t* v_plane = u_plane + kWidth * kHeight / 4;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int c = (y / 2) * (kWidth / 2) + x / 2;
        uint8_t rgb[3];
        yuv_pixels::ToRgb(y_plane[y * kWidth + x], u_plane[c], v_plane[c], rgb);
        frames.append(reinterpret_cast<const char*>(rgb), 3);
      }
    }
  }

  WriteMovieGame(folder, file, movie);
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder,
      std::string("OSTEL_GRAPHICS=") + kind.graphics +
          " OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1 OSTEL_CLOSE_AFTER_FRAMES=50 OSTEL_CAPTURE_FRAMES=45 "
          "OSTEL_CAPTURE_DIR=frames");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  const std::string screen = ostel_program::ReadCapturedFrame(folder.path() / "frames", 45);
  ASSERT_EQ(screen.size(), 640u * 480u * 4u);

  // The picture stands with its top-left corner or its centre at (0, 0); the screen shows the
  // frame of ffmpeg's decode it is closest to.
  int best = 999, best_frame = -1;
  for (size_t k = 0; (k + 1) * frame_size <= frames.size(); ++k) {
    for (const int offset : {0, 1}) {
      const int left = offset == 0 ? 0 : -kWidth / 2, top = offset == 0 ? 0 : -kHeight / 2;
      int worst = 0;
      for (int y = 0; y < kHeight && worst < best; ++y) {
        for (int x = 0; x < kWidth && worst < best; ++x) {
          const int sx = left + x, sy = top + y;
          if (sx < 0 || sy < 0) continue;
          for (int c = 0; c < 3; ++c) {
            const int want = static_cast<uint8_t>(frames[k * frame_size + (static_cast<size_t>(y) * kWidth + x) * 3 + c]);
            const int got = static_cast<uint8_t>(screen[(static_cast<size_t>(sy) * 640 + sx) * 4 + c]);
            worst = std::max(worst, std::abs(want - got));
          }
        }
      }
      if (worst < best) {
        best = worst;
        best_frame = static_cast<int>(k);
      }
    }
  }
  EXPECT_LE(best, 2) << "closest frame " << best_frame;
  EXPECT_GT(best_frame, 0) << "the movie did not advance";
}

INSTANTIATE_TEST_SUITE_P(Kinds, GraphMoviePicture,
                         testing::Values(MovieKind{"Mp4", "mp4", kMp4, "software"},
                                         MovieKind{"Avi", "avi", kAvi, "software"},
                                         MovieKind{"Mp4Device", "mp4", kMp4, "d3d11"},
                                         MovieKind{"AviDevice", "avi", kAvi, "d3d11"}),
                         [](const testing::TestParamInfo<MovieKind>& info) { return std::string(info.param.name); });

// The movie's sound through the graph: what the sound output mixed over the run (captured a game
// frame's share at a time) is ffmpeg's decode of the movie's AAC track, in order, at full volume
// (the game's master volume is 100), within a bound that covers the two decodes' rounding, and
// all of it: the graph's clock follows the captured output, so that however slowly the game's
// frames come, the track is heard before the movie ends. The map plays no music, so that the
// movie is all there is to hear.
TEST(GraphMovieSound, TheCapturedSoundIsTheMoviesTrack) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  std::vector<float> track;
  ASSERT_NO_FATAL_FAILURE(ostel_program::WriteChirpMovieGame(folder, &track));
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1 OSTEL_CLOSE_AFTER_FRAMES=100 OSTEL_CAPTURE_SOUND=sound.f32");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  ostel_program::ExpectTheTrackHeardWhole(ostel_program::Floats(folder.Read("sound.f32")), track);
}

}  // namespace graph_movie_test
