// A picture that shows a movie, in the built program on a writer-made game: an Ogg Theora movie
// (decoded by the movie module's own decoder) and an H.264 movie in MP4 with AAC sound (decoded
// through the media framework's source reader, or through the filter graph when that reader is
// turned off), in software and on the device. The effect command pauses the movie, seeks it and
// sets its volume, and the screen then shows the frame sought, as ffmpeg decodes it and the
// conversion's formula turns it into pixels: the movie code's video-range table, on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/movie_game.h"
#include "tests/app/ostel_program.h"
#include "tests/app/yuv_pixels.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace movie_picture_test {

namespace fs = std::filesystem;

constexpr int kWidth = 160, kHeight = 120;

using testsupport::MakeQuietlyWithTool;

struct MovieKind {
  const char* name;        // the test's name
  const char* extension;   // the movie file's
  const char* codecs;      // ffmpeg's video and audio codec options
  bool theora;             // frames are found through the Theora decoder's frame table
  const char* environment; // how the run plays it: the device or software, which movie path
  int tolerance;           // per channel: 0 for the movie code's tables, 2 for the device's shader
};

constexpr const char* kTheora = "-c:v libtheora -q:v 6 -g 5 -c:a libvorbis";
constexpr const char* kMp4 = "-c:v libx264 -pix_fmt yuv420p -g 5 -c:a aac";
constexpr const char* kDevice = "OSTEL_GRAPHICS=d3d11";
// The older device: a Theora frame is written into a plain surface of its own; losing the device
// at the 20th present (before the frame captured) takes that surface, which is made again.
constexpr const char* kOldDevice = "OSTEL_GRAPHICS=d3d9";
constexpr const char* kOldDeviceLost = "OSTEL_GRAPHICS=d3d9 OSTEL_LOSE_DEVICE_AFTER_FRAMES=20";
constexpr const char* kGraphPath = "OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1";
constexpr const char* kGraphPathOnDevice = "OSTEL_GRAPHICS=d3d11 OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1";

// The pixels of the picture on the captured screen (standing with its top-left corner or its
// centre at (0, 0), whichever differs less) that differ by more than `tolerance` in a channel from
// ffmpeg's decode of `frame` in `planes`, turned into colours by the video-range table.
int DifferingPixels(const std::string& screen, const std::string& planes, int frame, int tolerance) {
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  const uint8_t* y_plane = reinterpret_cast<const uint8_t*>(planes.data()) + frame_size * frame;
  const uint8_t* u_plane = y_plane + kWidth * kHeight;
  const uint8_t* v_plane = u_plane + kWidth * kHeight / 4;
  int best = kWidth * kHeight;
  for (const int offset : {0, 1}) {
    const int left = offset == 0 ? 0 : -kWidth / 2, top = offset == 0 ? 0 : -kHeight / 2;
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int sx = left + x, sy = top + y;
        if (sx < 0 || sy < 0) continue;
        uint8_t rgb[3];
        const int pair = (y / 2) * (kWidth / 2) + x / 2;
        yuv_pixels::ToRgb(y_plane[y * kWidth + x], u_plane[pair], v_plane[pair], rgb);
        const size_t at = (static_cast<size_t>(sy) * 640 + sx) * 4;
        bool same = true;
        for (int c = 0; c < 3; ++c) same = same && std::abs(static_cast<uint8_t>(screen[at + c]) - rgb[c]) <= tolerance;
        differing += same ? 0 : 1;
      }
    }
    best = std::min(best, differing);
  }
  return best;
}

class MoviePicture : public testing::TestWithParam<MovieKind> {};

TEST_P(MoviePicture, TheEffectCommandSeeksAPausedMovieAndTheScreenShowsThatFrame) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const MovieKind& kind = GetParam();
  testsupport::TempFolder folder;
  const std::string file = std::string("movie.") + kind.extension;
  const fs::path movie = folder.path() / file;
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=0.6 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=44100:duration=1 " + std::string(kind.codecs) + " {out0}",
                                  {}, {movie}));
  const fs::path raw = folder.path() / "movie.yuv";
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -i {in0} -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {out0}",
                                  {movie}, {raw}));
  const std::string planes = testsupport::RunTool("cat '" + raw.string() + "'");
  // 210 ms at 30 frames a second is time frame 6.
  const int packet = kind.theora ? ostel_program::TheoraPacketOfFrame(movie, 6) : 6;
  ASSERT_GE(packet, 0);
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_GE(planes.size(), frame_size * (packet + 1));

  // Picture 1 paused, sought to 210 ms and at half volume.
  ostel_program::WriteMovieGame(
      folder, file, movie,
      {ostel_program::MovieEffect(18, 0), ostel_program::MovieEffect(19, 210), ostel_program::MovieEffect(20, 50)});
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, std::string(kind.environment) + " OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=frames");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  const std::string screen = ostel_program::ReadCapturedFrame(folder.path() / "frames", 30);
  ASSERT_EQ(screen.size(), 640u * 480u * 4u);

  EXPECT_EQ(DifferingPixels(screen, planes, packet, kind.tolerance), 0)
      << "pixels of the picture that differ from the frame sought";
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoviePicture,
                         testing::Values(MovieKind{"Theora", "ogv", kTheora, true, "", 0},
                                         MovieKind{"Mp4", "mp4", kMp4, false, "", 0},
                                         MovieKind{"Mp4Graph", "mp4", kMp4, false, kGraphPath, 0},
                                         MovieKind{"TheoraDevice", "ogv", kTheora, true, kDevice, 2},
                                         MovieKind{"TheoraOldDevice", "ogv", kTheora, true, kOldDevice, 2},
                                         MovieKind{"TheoraOldDeviceLost", "ogv", kTheora, true, kOldDeviceLost, 2},
                                         MovieKind{"Mp4Device", "mp4", kMp4, false, kDevice, 2},
                                         MovieKind{"Mp4GraphDevice", "mp4", kMp4, false, kGraphPathOnDevice, 2}),
                         [](const testing::TestParamInfo<MovieKind>& info) { return std::string(info.param.name); });

}  // namespace movie_picture_test

namespace movie_picture_test {

// A steady Theora movie's time frame k shows the picture that ends on it, ffmpeg's frame k - 1
// (its packets' granule positions name each picture's end), and a seek by time goes to the time
// frame the time lies in. In a 30-frame-a-second movie: 1,050 ms lies inside time frame 31, where
// the time of the picture's end divided by the frame time comes out a hair below 31 (a cut instead
// of a rounding would give packet 30 no time frame and show frame 31); 1,000 ms is the first
// instant of time frame 30, which a floating-point division puts a hair below 30 (frame 28 shown).
TEST(TheoraFrameTable, ASoughtTimeShowsThePictureEndingOnItsTimeFrame) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  const fs::path movie = folder.path() / "movie.ogv";
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=1.3 -f lavfi -i "
                                  "sine=frequency=440:sample_rate=44100:duration=1.3 " + std::string(kTheora) + " {out0}",
                                  {}, {movie}));
  const fs::path raw = folder.path() / "movie.yuv";
  ASSERT_TRUE(MakeQuietlyWithTool("ffmpeg -nostdin -y -i {in0} -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {out0}",
                                  {movie}, {raw}));
  const std::string planes = testsupport::RunTool("cat '" + raw.string() + "'");
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_GE(planes.size(), frame_size * 32);
  struct Case {
    int ms;
    int shown;  // ffmpeg's frame
  };
  for (const Case& c : {Case{1050, 30}, Case{1000, 29}}) {
    SCOPED_TRACE(c.ms);
    ostel_program::WriteMovieGame(folder, "movie.ogv", movie,
                                  {ostel_program::MovieEffect(18, 0), ostel_program::MovieEffect(19, c.ms)});
    const fs::path frames = folder.path() / ("frames" + std::to_string(c.ms));
    fs::create_directories(frames);
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, "OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=" + frames.filename().string());
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string screen = ostel_program::ReadCapturedFrame(frames, 30);
    ASSERT_EQ(screen.size(), 640u * 480u * 4u);
    EXPECT_EQ(DifferingPixels(screen, planes, c.shown, 0), 0) << "pixels that differ from the frame";
    for (const int other : {c.shown - 1, c.shown + 1}) {
      EXPECT_GT(DifferingPixels(screen, planes, other, 0), 0) << "frame " << other << " looks the same";
    }
  }
}

}  // namespace movie_picture_test
