// The pixels a movie shows in the built program on a writer-made game, on every movie path and
// renderer: MP4 and AVI movies made by ffmpeg at an even size (64 x 48) and an odd one (63 x 47),
// an Ogg Theora movie at both sizes (and a 4:4:4 one, as ffmpeg makes Theora from pictures, at
// the odd size) and a Motion JPEG one (full-range frames) at the odd size,
// played through the media framework's source reader (the default path) or through the filter
// graph (OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1), drawn in software, on the Direct3D 11 device
// and on the Direct3D 9 one. An event shows the movie as a picture at the screen's top-left
// corner, pauses it and seeks it to 1,010 ms (inside frame 30); the captured screen then holds
// ffmpeg's own decode of that frame (in the video range), turned into colours by the movie
// conversion's 14-bit video-range formula, at every pixel of the picture, its last column and row
// and its pure black included. The tolerance, 2 steps a channel, is a blend's rounding; the float
// forms of the same formula (the devices' shader, the software conversion of odd sizes) stay
// within 1 of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/movie_game.h"
#include "tests/app/ostel_program.h"
#include "tests/app/yuv_pixels.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace movie_pixels_test {

namespace fs = std::filesystem;

constexpr int kTolerance = 2;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kSoughtMs = 1010;    // inside time frame 30, clear of the rounding of its first instant
constexpr int kSoughtFrame = 30;

using ostel_program::Shell;
using ostel_program::TheoraPacketOfFrame;

struct Container {
  const char* name;
  const char* extension;
  const char* even_codec;  // at 64 x 48, or empty for none
  const char* odd_codec;   // at 63 x 47 (H.264 holds no odd size in 4:2:0: MPEG-4 in MP4)
  bool theora;             // decoded by the player's own decoder on either path
  bool full_chroma = false;  // 4:4:4 (a chroma sample a pixel), else 4:2:0
};

constexpr Container kMp4{"Mp4", "mp4", "-c:v libx264 -pix_fmt yuv420p -g 10", "-c:v mpeg4 -q:v 2 -g 10", false};
constexpr Container kAvi{"Avi", "avi", "-c:v mpeg4 -q:v 2 -g 10", "-c:v mpeg4 -q:v 2 -g 10", false};
// Motion JPEG: full-range frames (Y from 0 to 255), shown in the same colours as ffmpeg's
// conversion of them to the video range; one size is enough for the range.
constexpr Container kMjpeg{"Mjpeg", "avi", "", "-c:v mjpeg -pix_fmt yuvj420p -q:v 2", false};
constexpr Container kOgv{"Ogv", "ogv", "-c:v libtheora -pix_fmt yuv420p -q:v 8 -g 10",
                          "-c:v libtheora -pix_fmt yuv420p -q:v 8 -g 10", true};
// Theora as ffmpeg makes it from pictures by default: 4:4:4.
constexpr Container kOgv444{"Ogv444", "ogv", "", "-c:v libtheora -pix_fmt yuv444p -q:v 8 -g 10", true, true};

struct Case {
  const Container* container;
  int width, height;
  bool graph_path;       // OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1
  const char* graphics;  // OSTEL_GRAPHICS
};

std::string CaseName(const Case& c) {
  return std::string(c.container->name) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.graph_path ? "_Graph_" : "_Default_") + c.graphics;
}

class MovieFramePixels : public testing::TestWithParam<Case> {};

TEST_P(MovieFramePixels, EveryPixelOfTheSoughtFrameIsFfmpegsDecodeWithinTwoSteps) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const Case& c = GetParam();
  const bool even = c.width % 2 == 0;
  testsupport::TempFolder folder;
  const std::string file = std::string("movie.") + c.container->extension;
  const fs::path movie = folder.path() / file;
  ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(c.width) + "x" +
                    std::to_string(c.height) + ":rate=30:duration=2 " +
                    (even ? c.container->even_codec : c.container->odd_codec) + " '" + movie.string() + "'"));
  // ffmpeg's own decode of every frame, in its planes (4:2:0 with the chroma planes of the
  // rounded-up half size, or 4:4:4).
  bool ok = false;
  const std::string planes = testsupport::RunTool("ffmpeg -nostdin -loglevel error -i '" + movie.string() +
                                                      "' -an -fps_mode passthrough -f rawvideo -pix_fmt " +
                                                      (c.container->full_chroma ? "yuv444p -" : "yuv420p -"),
                                                  &ok);
  ASSERT_TRUE(ok);
  const int shift = c.container->full_chroma ? 0 : 1;
  const int cw = (c.width + shift) >> shift, ch = (c.height + shift) >> shift;
  const size_t frame_bytes = static_cast<size_t>(c.width) * c.height + 2u * cw * ch;
  const int shown = c.container->theora ? TheoraPacketOfFrame(movie, kSoughtFrame) : kSoughtFrame;
  ASSERT_GE(shown, 0);
  ASSERT_GE(planes.size(), frame_bytes * (shown + 1));
  const auto* y_plane = reinterpret_cast<const uint8_t*>(planes.data()) + frame_bytes * shown;
  const uint8_t* u_plane = y_plane + static_cast<size_t>(c.width) * c.height;
  const uint8_t* v_plane = u_plane + static_cast<size_t>(cw) * ch;

  // Picture 1 paused and sought to 1,010 ms.
  ostel_program::WriteMovieGame(folder, file, movie,
                                {ostel_program::MovieEffect(18, 0), ostel_program::MovieEffect(19, kSoughtMs)});
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, std::string("OSTEL_GRAPHICS=") + c.graphics +
                  (c.graph_path ? " OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1" : "") +
                  " OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=frames");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
  const std::string screen = ostel_program::ReadCapturedFrame(folder.path() / "frames", 30);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);

  int off = 0, worst = 0, black = 0;
  std::string first;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const size_t chroma = static_cast<size_t>(y >> shift) * cw + (x >> shift);
      uint8_t want[3];
      yuv_pixels::ToRgb(y_plane[static_cast<size_t>(y) * c.width + x], u_plane[chroma], v_plane[chroma], want);
      black += want[0] == 0 && want[1] == 0 && want[2] == 0 ? 1 : 0;
      const auto* got = reinterpret_cast<const uint8_t*>(screen.data()) + (static_cast<size_t>(y) * kScreenWidth + x) * 4;
      int step = 0;
      for (int k = 0; k < 3; ++k) step = std::max(step, std::abs(static_cast<int>(got[k]) - static_cast<int>(want[k])));
      worst = std::max(worst, step);
      if (step > kTolerance) {
        if (off == 0) {
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows " + std::to_string(got[0]) + " " +
                  std::to_string(got[1]) + " " + std::to_string(got[2]) + " for " + std::to_string(want[0]) + " " +
                  std::to_string(want[1]) + " " + std::to_string(want[2]);
        }
        ++off;
      }
    }
  }
  std::cout << CaseName(c) << ": " << off << " of " << c.width * c.height << " pixels more than " << kTolerance
            << " steps off (at most " << worst << "); " << black << " pure black\n";
  EXPECT_EQ(off, 0) << "first at " << first << "; at most " << worst << " steps off";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Container* container : {&kMp4, &kAvi, &kOgv, &kOgv444, &kMjpeg}) {
    for (const int size : {0, 1}) {
      if (size == 0 && container->even_codec[0] == 0) continue;
      for (const bool graph : {false, true}) {
        // A Theora movie is decoded by the player itself on either path.
        if (container->theora && graph) continue;
        for (const char* graphics : {"software", "d3d11", "d3d9"}) {
          cases.push_back(Case{container, size == 0 ? 64 : 63, size == 0 ? 48 : 47, graph, graphics});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieFramePixels, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace movie_pixels_test
