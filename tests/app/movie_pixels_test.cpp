// The pixels a movie shows in the built program on a writer-made game, on every movie path and
// renderer: MP4 and AVI movies made by ffmpeg at an even size (64 x 48) and an odd one (63 x 47),
// an Ogg Theora movie at both sizes (and a 4:4:4 one, as ffmpeg makes Theora from pictures, at
// the odd size) and a Motion JPEG one (full-range frames) at the odd size,
// played through the media framework's source reader (the default path) or through the filter
// graph (OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1), drawn in software, on the Direct3D 11 device
// and on the Direct3D 9 one. One run a path and renderer shows every movie at once, each as a
// picture of its own in a row along the screen's top, pauses them and seeks them to 1,010 ms
// (inside frame 30); the captured screen then holds, for each movie,
// ffmpeg's own decode of that frame (in the video range), turned into colours by the movie
// conversion's 14-bit video-range formula, at every pixel of the picture, its last column and row
// and its pure black included. The pictures are opaque, so no blend rounds them: the tolerance,
// 1 step a channel, is what the float forms of the same formula (the devices' shader, the
// software conversion of odd sizes) may differ from the table by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/movie_game.h"
#include "tests/app/ostel_program.h"
#include "tests/app/yuv_pixels.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace movie_pixels_test {

namespace fs = std::filesystem;

constexpr int kTolerance = 1;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kSoughtMs = 1010;    // inside time frame 30, clear of the rounding of its first instant
constexpr int kSoughtFrame = 30;

using testsupport::MakeQuietlyWithTool;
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

// One movie of the table: its container and size, the file ffmpeg made and ffmpeg's decode of
// the sought frame's planes.
struct Movie {
  const Container* container;
  int width, height;
  std::string file;
  std::string planes;  // Y, then U, then V of the frame shown
  int chroma_width() const { return container->full_chroma ? width : (width + 1) / 2; }
  int chroma_height() const { return container->full_chroma ? height : (height + 1) / 2; }
  std::string Name() const {
    return std::string(container->name) + "_" + std::to_string(width) + "x" + std::to_string(height);
  }
};

// Each movie stands in a column of its own along the screen's top.
constexpr int kColumnWidth = 80;

struct Case {
  bool graph_path;       // OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1
  const char* graphics;  // OSTEL_GRAPHICS
};

std::string CaseName(const Case& c) { return std::string(c.graph_path ? "Graph_" : "Default_") + c.graphics; }

class MovieFramePixels : public testing::TestWithParam<Case> {
 protected:
  // The movies, made once for every case: MP4, AVI and Theora at both sizes, 4:4:4 Theora and
  // Motion JPEG at the odd one.
  static void SetUpTestSuite() {
    if (ostel_program::FindProgram().empty()) return;
    folder_ = new testsupport::TempFolder();
    movies_ = new std::vector<Movie>();
    for (const Container* container : {&kMp4, &kAvi, &kOgv, &kOgv444, &kMjpeg}) {
      for (const bool even : {true, false}) {
        const char* codec = even ? container->even_codec : container->odd_codec;
        if (codec[0] == 0) continue;
        Movie movie{container, even ? 64 : 63, even ? 48 : 47, "", ""};
        movie.file = movie.Name() + "." + container->extension;
        const fs::path path = folder_->path() / movie.file;
        if (!MakeQuietlyWithTool("ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(movie.width) + "x" +
                                     std::to_string(movie.height) + ":rate=30:duration=2 " + codec + " {out0}",
                                 {}, {path})) {
          continue;  // the case finds it missing and fails
        }
        // ffmpeg's own decode of every frame, in its planes (4:2:0 with the chroma planes of the
        // rounded-up half size, or 4:4:4); the sought frame's are kept.
        bool ok = false;
        const std::string planes = testsupport::ToolOutput(
            std::string("ffmpeg -nostdin -loglevel error -i {in0} -an -fps_mode passthrough -f rawvideo -pix_fmt ") +
                (container->full_chroma ? "yuv444p -" : "yuv420p -"),
            {path}, &ok);
        const size_t frame_bytes =
            static_cast<size_t>(movie.width) * movie.height + 2u * movie.chroma_width() * movie.chroma_height();
        const int shown = container->theora ? TheoraPacketOfFrame(path, kSoughtFrame) : kSoughtFrame;
        if (ok && shown >= 0 && planes.size() >= frame_bytes * (shown + 1)) {
          movie.planes = planes.substr(frame_bytes * shown, frame_bytes);
        }
        movies_->push_back(std::move(movie));
      }
    }
  }
  static void TearDownTestSuite() {
    delete movies_;
    movies_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }

  static testsupport::TempFolder* folder_;
  static std::vector<Movie>* movies_;
};

testsupport::TempFolder* MovieFramePixels::folder_ = nullptr;
std::vector<Movie>* MovieFramePixels::movies_ = nullptr;

TEST_P(MovieFramePixels, EveryPixelOfEachMoviesSoughtFrameIsFfmpegsDecodeWithinOneStep) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const Case& c = GetParam();
  ASSERT_EQ(movies_->size(), 8u);
  ASSERT_LE(static_cast<int>(movies_->size()) * kColumnWidth, kScreenWidth);

  // The demo game without its replay, with every movie as picture 1, 2, ... at the top of its
  // column, all of them paused and sought to 1,010 ms.
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  testsupport::CommandListBuilder commands;
  const int count = static_cast<int>(movies_->size());
  for (int i = 0; i < count; ++i) {
    const Movie& movie = (*movies_)[i];
    ASSERT_FALSE(movie.planes.empty()) << movie.Name() << ": ffmpeg made or decoded no such frame";
    content.extra_files.emplace_back("Picture/" + movie.file,
                                     testsupport::RunTool("cat '" + (folder_->path() / movie.file).string() + "'"));
    commands.Command(150, ostel_program::ShowPictureFile(i + 1, i * kColumnWidth, 0), {"Picture/" + movie.file});
  }
  // The effect command on pictures 1 to count: 18 pauses a movie, 19 seeks it.
  commands.Command(290, {0 | (18 << 4), 0, 1, count, 0, 0, 0});
  commands.Command(290, {0 | (19 << 4), 0, 1, count, kSoughtMs, 0, 0});
  ostel_program::AddParallelEvent(content, std::move(commands));
  testsupport::TempFolder game;
  testsupport::WriteGameFolder(game.path(), content);
  fs::create_directories(game.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      game, std::string("OSTEL_GRAPHICS=") + c.graphics + (c.graph_path ? " OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1" : "") +
                " OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=frames");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(game.path() / "Game_ErrorLog.txt"));
  const std::string screen = ostel_program::ReadCapturedFrame(game.path() / "frames", 30);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);

  for (int i = 0; i < count; ++i) {
    const Movie& movie = (*movies_)[i];
    SCOPED_TRACE(movie.Name());
    const int shift = movie.container->full_chroma ? 0 : 1;
    const int cw = movie.chroma_width(), ch = movie.chroma_height();
    const auto* y_plane = reinterpret_cast<const uint8_t*>(movie.planes.data());
    const uint8_t* u_plane = y_plane + static_cast<size_t>(movie.width) * movie.height;
    const uint8_t* v_plane = u_plane + static_cast<size_t>(cw) * ch;
    int off = 0, worst = 0, black = 0;
    std::string first;
    for (int y = 0; y < movie.height; ++y) {
      for (int x = 0; x < movie.width; ++x) {
        const size_t chroma = static_cast<size_t>(y >> shift) * cw + (x >> shift);
        uint8_t want[3];
        yuv_pixels::ToRgb(y_plane[static_cast<size_t>(y) * movie.width + x], u_plane[chroma], v_plane[chroma], want);
        black += want[0] == 0 && want[1] == 0 && want[2] == 0 ? 1 : 0;
        const auto* got = reinterpret_cast<const uint8_t*>(screen.data()) +
                          (static_cast<size_t>(y) * kScreenWidth + i * kColumnWidth + x) * 4;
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
    std::cout << movie.Name() << " " << CaseName(c) << ": " << off << " of " << movie.width * movie.height
              << " pixels more than " << kTolerance << " steps off (at most " << worst << "); " << black << " pure black\n";
    EXPECT_EQ(off, 0) << "first at " << first << "; at most " << worst << " steps off";
  }
}

// Both movie paths (a Theora movie is decoded by the player itself on either) on every renderer.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const bool graph : {false, true}) {
    for (const char* graphics : {"software", "d3d11", "d3d9"}) cases.push_back(Case{graph, graphics});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, MovieFramePixels, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace movie_pixels_test
