// Graphs that show movies: a Theora file that does not decode as an image loads as a movie
// graph whose pixels are the frame as ffmpeg decodes it and the conversion's formula turns it
// into colour, copied straight into 32-bit graphs and converted into 16-bit ones; the graph-level
// movie calls on graphs with and without a movie; the movie ends with the graph.
#include "tests/media/graphics/graphics_fixture.h"

#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/movie_graph.h"
#include "media/movie/movie.h"
#include "tests/media/movie/movie_fixture.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

uint8_t Clamp(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// 0xRRGGBB of the 14-bit conversion's formula.
uint32_t Model(int y, int u, int v) {
  const int64_t ys = int64_t{y - 16} * 19070;
  const uint32_t r = Clamp((ys + int64_t{v - 128} * 26148) >> 14);
  const uint32_t g = Clamp((ys - int64_t{u - 128} * 6406 - int64_t{v - 128} * 13320) >> 14);
  const uint32_t b = Clamp((ys + int64_t{u - 128} * 33062) >> 14);
  return r << 16 | g << 8 | b;
}

class MovieGraphTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    InitializeBaseImageModule();
    ASSERT_EQ(InitializeMovieModule(), 0);
    movie_ = folder_.path() / "m.ogv";
    ASSERT_TRUE(movie_test::MakeTheoraMovie(movie_, {64, 48, 30, 12, 0, 5}));
    reference_ = movie_test::DecodeYuv420(movie_, folder_.path() / "m.yuv", 64, 48);
    ASSERT_GT(reference_.Count(), 0);
  }
  void TearDown() override {
    TerminateMovieModule();
    GraphicsTest::TearDown();
  }
  int Load() {
    const std::u16string wide = movie_test::Wide(movie_);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.file_name = wide.c_str();
    return LoadGraphFromParams(&params);
  }
  testsupport::TempFolder folder_;
  std::filesystem::path movie_;
  movie_test::Yuv420Frames reference_;
};

TEST_F(MovieGraphTest, AMovieGraphHoldsTheFrameIn32And16BitScreens) {
  for (const int bits : {32, 16}) {
    SCOPED_TRACE(bits);
    ResetGraphicsGlobals();
    Start(StartOptions{false, 64, 48, bits});
    const int graph = Load();
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GetGraphData(graph)->width, 64);
    EXPECT_EQ(GetGraphData(graph)->height, 48);
    EXPECT_EQ(GetGraphMovieFrameCount(graph) >= 12, true);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    UpdateGraphMovieFrame(graph);
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const uint32_t want = Model(reference_.Y(0)[y * 64 + x], reference_.U(0)[(y / 2) * 32 + x / 2],
                                    reference_.V(0)[(y / 2) * 32 + x / 2]);
        const uint32_t got = ReadGraphPixel(graph, x, y) & 0xFFFFFF;
        // 16-bit pixels keep the top 5, 6 and 5 bits of each channel.
        const uint32_t mask = bits == 32 ? 0xFFFFFF : 0xF8FCF8;
        differing += (got & mask) != (want & mask);
      }
    }
    EXPECT_EQ(differing, 0);
    ReleaseGraphHandle(graph);
  }
}

// The load record's movie settings reach the movie: with the alpha in the right half of each
// frame the graph is half as wide, shows the left half, and takes its alpha from the right, on
// both paths.
TEST_F(MovieGraphTest, AMovieWithItsAlphaInTheRightHalfMakesAGraphHalfAsWide) {
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device);
    ResetGraphicsGlobals();
    StartOptions o;
    o.hardware = device;
    Start(o);
    const std::u16string wide = movie_test::Wide(movie_);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.file_name = wide.c_str();
    params.movie.right_half_alpha = 1;
    const int graph = LoadGraphFromParams(&params);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GetGraphData(graph)->width, 32);
    EXPECT_EQ(GetGraphData(graph)->height, 48);
    EXPECT_EQ(GetGraphData(graph)->image->format.alpha_channel, 1);
    UpdateGraphMovieFrame(graph);
    int differing = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 32; ++x) {
        const auto model = [&](int fx) {
          return Model(reference_.Y(0)[y * 64 + fx], reference_.U(0)[(y / 2) * 32 + fx / 2],
                       reference_.V(0)[(y / 2) * 32 + fx / 2]);
        };
        const uint32_t got = ReadGraphPixel(graph, x, y);
        // An alpha image gives its red channel as the alpha.
        differing += (got & 0xFFFFFF) != model(x) || (got >> 24) != (model(x + 32) >> 16);
      }
    EXPECT_EQ(differing, 0);
    ReleaseGraphHandle(graph);
  }
}

// A filter brings the movie's current frame into its graph before it reads it: after a seek, a
// blend whose blend graph is the movie's shows the frame the movie stands at, not the one the
// graph held before; after a seek back to the start, the inverted copy of the movie's graph shows the new
// frame inverted.
TEST_F(MovieGraphTest, AFilterReadsTheMoviesCurrentFrame) {
  Start();
  const int graph = Load();
  ASSERT_GE(graph, 0);
  const int inverted = MakeEmptyGraph(64, 48, 1);
  const int blended = MakeEmptyGraph(64, 48, 1);
  const int black = MakeEmptyGraph(64, 48, 1);
  ASSERT_GE(inverted, 0);
  ASSERT_GE(blended, 0);
  ASSERT_GE(black, 0);
  // The graph's pixels as they stand, and once brought up to the movie's frame.
  const auto shown = [&] {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) pixels.push_back(ReadGraphPixel(graph, x, y) & 0xFFFFFF);
    return pixels;
  };
  const auto current = [&] {
    UpdateGraphMovieFrame(graph);
    return shown();
  };
  std::vector<uint32_t> before = current();
  ASSERT_EQ(SeekGraphMovie(graph, 200), 0);
  // Blend kind 0 (normal) at the full ratio over a black source: each channel moves from 0 to the
  // blend graph's c by 65280 / 65536 of the way, so it ends at c or one below.
  const int extra[4] = {0, 0, 0, 0};
  ASSERT_EQ(RunGraphFilterCore(1, black, graph, blended, 255, 0, 0, 0, 64, 48, 0, 0, extra, 0, 0, {}), 0);
  std::vector<uint32_t> want = current();
  ASSERT_NE(want, before);  // the seek showed another frame
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t got = ReadGraphPixel(blended, x, y);
      for (int c = 0; c < 24; c += 8) {
        const int d = static_cast<int>(want[static_cast<size_t>(y) * 64 + x] >> c & 0xFF) - static_cast<int>(got >> c & 0xFF);
        wrong += d < 0 || d > 1;
      }
    }
  EXPECT_EQ(wrong, 0) << "blend";
  before = want;
  ASSERT_EQ(SeekGraphMovie(graph, 0), 0);
  ASSERT_EQ(RunGraphFilterToGraph(graph, inverted, kGraphFilterInvert), 0);
  want = current();
  ASSERT_NE(want, before);
  wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      wrong += (ReadGraphPixel(inverted, x, y) & 0xFFFFFF) != (~want[static_cast<size_t>(y) * 64 + x] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0) << "invert";
  ReleaseGraphHandle(graph);
}

// A list of vertices drawn with a movie's graph brings the movie's current frame into the graph
// first, as every draw of a graph does: after a seek the graph shows the frame the movie stands
// at.
TEST_F(MovieGraphTest, AVertexListDrawnWithAMovieGraphTakesTheMoviesCurrentFrame) {
  StartOptions o;
  o.hardware = true;
  Start(o);
  const int graph = Load();
  ASSERT_GE(graph, 0);
  const auto shown = [&] {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) pixels.push_back(ReadGraphPixel(graph, x, y) & 0xFFFFFF);
    return pixels;
  };
  UpdateGraphMovieFrame(graph);
  const std::vector<uint32_t> before = shown();
  ASSERT_EQ(SeekGraphMovie(graph, 200), 0);
  Vertex2D triangle[3] = {};
  ASSERT_EQ(DrawPrimitive2DWithGraph(triangle, 3, 4, graph, 0), 0);
  const std::vector<uint32_t> drawn = shown();
  EXPECT_NE(drawn, before);
  UpdateGraphMovieFrame(graph);
  EXPECT_EQ(drawn, shown());
  ReleaseGraphHandle(graph);
}

TEST_F(MovieGraphTest, TheGraphCallsForwardToTheMovieAndTheMovieEndsWithTheGraph) {
  Start();
  const int graph = Load();
  ASSERT_GE(graph, 0);
  const int32_t movie = GetGraphData(graph)->image->movie;
  ASSERT_GE(movie, 0);
  EXPECT_EQ(SeekGraphMovie(graph, 200), 0);
  EXPECT_EQ(TellGraphMovie(graph), static_cast<int>(6 * 1000.0 / 30));
  EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
  EXPECT_EQ(PlayGraphMovie(graph, 0, 0), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 1);
  EXPECT_EQ(GetMovieRecord(movie)->play_type, 1);  // 0 is taken as 1
  EXPECT_EQ(PauseGraphMovie(graph, 0), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  EXPECT_EQ(SetGraphMovieRate(graph, 2.0), 0);
  EXPECT_EQ(GetMovieRecord(movie)->play_rate, 2.0);

  // A plain graph answers 0 and a bad handle -1.
  const int plain = MakeEmptyGraph(8, 8, 0);
  ASSERT_GE(plain, 0);
  for (const int g : {plain, -5}) {
    const int want = g == plain ? 0 : -1;
    EXPECT_EQ(PlayGraphMovie(g, 1, 0), want);
    EXPECT_EQ(PauseGraphMovie(g, 0), want);
    EXPECT_EQ(SeekGraphMovie(g, 10), want);
    EXPECT_EQ(TellGraphMovie(g), want);
    EXPECT_EQ(SetGraphMovieVolume(5000, g), want);
    EXPECT_EQ(SetGraphMovieRate(g, 1.0), want);
    EXPECT_EQ(GetGraphMovieState(g), want);
    EXPECT_EQ(GetGraphMovieFrameCount(g), want);
    EXPECT_EQ(GetGraphMovieFrameTime(g), want);
  }
  ReleaseGraphHandle(graph);
  EXPECT_EQ(GetMovieRecord(movie), nullptr);
}

}  // namespace
}  // namespace graphics_test
