// The graph filter front on software graphs: mode checks, clipping, passes, the back screen,
// the in-place down-scale, the YUV chroma check, failing kernels, the blend form, and golden
// pictures of every filter and blend kind.
#include <gtest/gtest.h>

#include <functional>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_records.h"
#include "media/image/image_filter.h"
#include "media/image/image_readers.h"
#include "media/soft/mem_img.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/filter_argument_extremes.h"
#include "tests/support/source_dir.h"

namespace {

using namespace ZiDiv;
using graphics_test::Rgba;

// Pixels as 0xAARRGGBB, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  // The row offset is computed in size_t, and neither x nor y is checked, so callers must stay
  // inside width and height.
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Picture FromRgba(const Rgba& rgba) {
  Picture p{rgba.width, rgba.height, {}};
  for (int y = 0; y < rgba.height; ++y)
    for (int x = 0; x < rgba.width; ++x) p.argb.push_back(rgba.Argb(x, y));
  return p;
}

// Each value is split into four bytes in the order red, green, blue, alpha, with alpha last
// although it sits in the top byte. 0x11223344 becomes 22 33 44 11. FromRgba is the way back.
Rgba ToRgba(const Picture& p) {
  Rgba r;
  r.width = p.width;
  r.height = p.height;
  for (uint32_t v : p.argb) {
    r.bytes.push_back(static_cast<uint8_t>(v >> 16));
    r.bytes.push_back(static_cast<uint8_t>(v >> 8));
    r.bytes.push_back(static_cast<uint8_t>(v));
    r.bytes.push_back(static_cast<uint8_t>(v >> 24));
  }
  return r;
}

// The picture goes through PNG encoding and the normal memory loader, so the graph is made the way
// a loaded image is. The result is the loader's handle, negative on failure, and tests that make
// many graphs release it themselves.
int MakeGraph(const Picture& p) {
  const std::string png = graphics_test::EncodePng(ToRgba(p));
  return MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
}

// The size comes from the graph itself, not from the picture it was made from, so comparing the
// result's argb also notices a changed pixel count.
Picture ReadGraph(int graph) {
  int w = 0, h = 0;
  GetGraphDimensions(graph, &w, &h);
  Picture p{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.argb.push_back(graphics_test::ReadGraphPixel(graph, x, y));
  return p;
}

// A base image holding the picture (an ARGB pixel is 0xAARRGGBB in little-endian order).
struct Image {
  // Rows are copied one at a time because the image's pitch need not equal width * 4. The object
  // owns the pixel buffer from here until the destructor releases it.
  explicit Image(const Picture& p) {
    CreateBaseImageARGB8(p.width, p.height, &image);
    for (int y = 0; y < p.height; ++y)
      std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch, &p.argb[y * p.width],
                  p.width * 4);
  }
  // Used for the work and output images handed to the kernels. Nothing is filled in here, so read
  // it back only after a kernel has written it.
  Image(int w, int h) { CreateBaseImageARGB8(w, h, &image); }
  ~Image() { ReleaseBaseImage(&image); }
  Picture ToPicture() const {
    Picture p{image.width, image.height, {}};
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
        p.argb.push_back(v);
      }
    return p;
  }
  BASEIMAGE image{};
};

// The picture is taken by value, so the caller's copy keeps its alpha. Only the top byte changes;
// colours stay as they are, even under a formerly transparent pixel.
Picture Opaque(Picture p) {
  for (uint32_t& v : p.argb) v |= 0xFF000000u;
  return p;
}

// Reads four bytes per pixel straight from the software screen, so it holds for a 32-bit screen
// only. The top byte is masked off, and expected values must be masked the same way before
// comparing.
uint32_t ScreenPixel(int x, int y) {
  const MEMIMG* s = GetSoftwareScreenImage();
  uint32_t v;
  std::memcpy(&v, s->pixels + y * s->base->pitch + x * 4, 4);
  return v & 0xFFFFFFu;
}

class GraphFilterTest : public graphics_test::GraphicsTest {
 protected:
  // The base class set-up has to come first and Start last. The image module is started by hand
  // because these tests also call image kernels directly and compare their output with the graph
  // filters.
  void SetUp() override {
    GraphicsTest::SetUp();
    InitializeBaseImageModule();  // the alpha tables; the library starts it with the media layer
    Start();
  }
};

// Valid modes run from 0 to 28, so 29 and -1 are the nearest values on either side. Mode 28
// succeeds here, yet the last check expects the original pixels, so its eight arguments must not
// match anything in the pattern.
TEST_F(GraphFilterTest, ModesOutsideTheTableAreRefused) {
  const Picture p = FromRgba(graphics_test::MakePattern(8, 8));
  const int g = MakeGraph(p);
  ASSERT_GE(g, 0);
  EXPECT_EQ(RunGraphFilter(g, 29), -1);
  EXPECT_EQ(RunGraphFilter(g, -1), -1);
  EXPECT_EQ(RunGraphFilter(g, 28, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
  EXPECT_EQ(RunGraphFilter(-5, 6), -1);
  EXPECT_EQ(RunGraphFilterToGraph(g, 12345, 6), -1);
  // x1 equals x2 in the call itself, which is an error. A rectangle that becomes empty through
  // clipping answers 0 instead, as the cases of the next test show.
  EXPECT_EQ(RunGraphFilterRectToGraph(g, g, 4, 0, 4, 8, 0, 0, 6), -1);  // empty before clipping
  EXPECT_EQ(ReadGraph(g).argb, p.argb);
}

// Invert keeps alpha and inverts colour, so every moved pixel shows where it came from.
uint32_t Inverted(uint32_t v) { return v ^ 0x00FFFFFFu; }

// The source is 20 wide and the destination 40, so each limit can be hit alone. Cutting columns on
// the left of one graph must shift the start in the other by the same number, or the picture would
// slide.
TEST_F(GraphFilterTest, RectanglesAreClippedAgainstBothGraphs) {
  const Picture src = Opaque(FromRgba(graphics_test::MakePattern(20, 6, 7)));
  const Picture blank{40, 6, std::vector<uint32_t>(240, 0xFF102030u)};
  struct Case {
    const char* name;
    int x1, y1, x2, y2, dx, dy;
    int result;
    int first_dest_x, first_src_x, columns;  // columns written: dest from first_dest_x
  };
  // In the first case x1 = -10 loses ten columns, so source columns 0 to 4 land at 10 to 14. In
  // the second, dest x = -10 skips ten source columns, so 10 to 19 land at 0 to 9. The two INT32
  // cases shift the start by about two thousand million, far past the other graph, and must end as
  // an empty rectangle with result 0 rather than wrap round.
  const Case cases[] = {
      {"negative_x1_moves_the_destination", -10, 0, 5, 6, 0, 0, 0, 10, 0, 5},
      {"negative_dest_x_moves_the_source", 0, 0, 20, 6, -10, 0, 0, 0, 10, 10},
      {"end_beyond_the_source_is_cut", 15, 0, 100, 6, 0, 0, 0, 0, 15, 5},
      {"start_beyond_the_source_does_nothing", 25, 0, 30, 6, 0, 0, 0, 0, 0, 0},
      {"destination_position_beyond_does_nothing", 0, 0, 20, 6, 40, 0, 0, 0, 0, 0},
      {"cut_to_the_destination", 0, 0, 20, 6, 30, 0, 0, 30, 0, 10},
      {"int_min_corner", INT32_MIN, 0, 3, 6, 0, 0, 0, 0, 0, 0},
      {"int_max_end", 18, 0, INT32_MAX, 6, INT32_MIN, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Both graphs are new for each case, so pixels written by one case cannot pass for the result
    // of the next.
    const int s = MakeGraph(src), d = MakeGraph(blank);
    EXPECT_EQ(RunGraphFilterRectToGraph(s, d, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, 6), c.result)
        << c.name;
    const Picture out = ReadGraph(d);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool written = x >= c.first_dest_x && x < c.first_dest_x + c.columns;
        // A written column maps back by its distance from first_dest_x: in the first case x = 12
        // reads source column 0 + 12 - 10 = 2. Everywhere else the blank colour must survive,
        // which catches writes outside the clipped area.
        const uint32_t expected =
            written ? Inverted(src.At(c.first_src_x + x - c.first_dest_x, y)) : 0xFF102030u;
        ASSERT_EQ(out.At(x, y), expected) << c.name << " at " << x << "," << y;
      }
    ReleaseGraphHandle(s);
    ReleaseGraphHandle(d);
  }
}

TEST_F(GraphFilterTest, BackScreenIsWrittenUnblendedAndTheBlendModeKept) {
  const Picture src = Opaque(FromRgba(graphics_test::MakePattern(10, 10, 3)));
  const int s = MakeGraph(src);
  // A blend mode and parameter are set on purpose. If the filter drew its result with them, the
  // screen pixels would be a mix and not the exact inverse; if it reset them without putting them
  // back, the two checks after the call would fail.
  ASSERT_EQ(SetBlendModeAndParam(3, 128), 0);
  EXPECT_EQ(RunGraphFilterRectToGraph(s, kDrawScreenBack, 0, 0, 10, 10, 5, 7, 6), 0);
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(param, 128);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(ScreenPixel(5 + x, 7 + y), Inverted(src.At(x, y)) & 0xFFFFFFu) << x << "," << y;
  // The back screen as source, filtered into a graph.
  const int d = MakeGraph(Picture{10, 10, std::vector<uint32_t>(100, 0xFF000000u)});
  // The rectangle is the 10 x 10 area that was just written and fits the destination exactly, so
  // the refusal comes from the source being the back screen and not from the rectangle.
  EXPECT_EQ(RunGraphFilterRectToGraph(kDrawScreenBack, d, 5, 7, 15, 17, 0, 0, 6), -1)
      << "the back screen is no source";
  ReleaseGraphHandle(d);
}

// With a divisor of 4, 18 x 17 shrinks to 4 x 4, as both sizes round down; source columns 16 and
// 17 and row 16 take no part. The graph keeps its full size, and what lies outside the reduced
// image must read as transparent black, not as left-over source pixels.
TEST_F(GraphFilterTest, DownScaleInPlaceLeavesTheReducedImageAlone) {
  const Picture src = FromRgba(graphics_test::MakePattern(18, 17, 11));
  const int g = MakeGraph(src);
  ASSERT_EQ(RunGraphFilter(g, 2, {3}), 0);  // factor 3 reduces by 4
  const Picture out = ReadGraph(g);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 18; ++x) {
      uint32_t expected = 0;
      if (x < 4 && y < 4) {
        // c is the bit shift of a channel, so blue, green, red and alpha are each averaged on
        // their own, without weighting colour by alpha. Sixteen samples sum to at most 4080, and
        // the shift by 4 divides by 16 and drops the fraction.
        for (int c = 0; c < 32; c += 8) {
          int sum = 0;
          for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) sum += (src.At(x * 4 + i, y * 4 + j) >> c) & 0xFF;
          expected |= uint32_t(sum >> 4) << c;
        }
      }
      ASSERT_EQ(out.At(x, y), expected) << x << "," << y;
    }
}

// The down-scale factor from its argument (below 3: 2; 3 or 4: 4; above 4: 8) gives the size of
// the reduced image, the odd source size rounding down; into a destination too small for it,
// the source rectangle is cut so that the reduced image fills the destination from its position.
TEST_F(GraphFilterTest, DownScaleFactorsAndTheCutToTheDestination) {
  // An average of white pixels is white again, so the test sees only where the reduced image lies
  // and how large it is, not how it was computed.
  const Picture white{33, 17, std::vector<uint32_t>(33 * 17, 0xFFFFFFFFu)};
  struct Case {
    int argument;
    int dest_w, dest_h, dest_x, dest_y;
    int written_w, written_h;  // the reduced image's size in the destination
  };
  // 33 x 17 gives 16 x 8 when halved, 8 x 4 by four and 4 x 2 by eight. The last two cases use a 7
  // x 5 destination: from position 2,1 there is room for 5 x 4 of the 16 x 8 image, and from 3,2
  // for 4 x 3 of the 8 x 4 one.
  const Case cases[] = {
      {1, 40, 20, 0, 0, 16, 8}, {2, 40, 20, 0, 0, 16, 8}, {3, 40, 20, 0, 0, 8, 4},
      {4, 40, 20, 0, 0, 8, 4},  {5, 40, 20, 0, 0, 4, 2},  {-7, 40, 20, 0, 0, 16, 8},
      {1, 7, 5, 2, 1, 5, 4},    {4, 7, 5, 3, 2, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "argument " << c.argument << " into " << c.dest_w << " x "
                                    << c.dest_h << " at " << c.dest_x << "," << c.dest_y);
    const Picture blank{c.dest_w, c.dest_h,
                        std::vector<uint32_t>(static_cast<size_t>(c.dest_w) * c.dest_h, 0xFF102030u)};
    const int s = MakeGraph(white), d = MakeGraph(blank);
    ASSERT_EQ(RunGraphFilterRectToGraph(s, d, 0, 0, 33, 17, c.dest_x, c.dest_y, 2, {c.argument}), 0);
    const Picture out = ReadGraph(d);
    for (int y = 0; y < c.dest_h; ++y)
      for (int x = 0; x < c.dest_w; ++x) {
        const bool written = x >= c.dest_x && x < c.dest_x + c.written_w && y >= c.dest_y &&
                             y < c.dest_y + c.written_h;
        ASSERT_EQ(out.At(x, y), written ? 0xFFFFFFFFu : 0xFF102030u) << x << "," << y;
      }
  }
}

// Every mode with arguments at the ends of the int range (and -1 and 0) on an odd-sized graph:
// each call ends, answers 0 or -1, and leaves the graph whole and its size as it was.
TEST_F(GraphFilterTest, ArgumentsAtTheEndsOfTheRangeEndEveryModeWithZeroOrMinusOne) {
  const Picture src = FromRgba(graphics_test::MakePattern(7, 5, 3));
  // The first callback supplies a graph of the stated size and the second checks one after use.
  // Only the pixel count, 7 * 5 = 35, is compared, because the colours depend on the mode and its
  // arguments.
  filter_argument_extremes::RunEveryModeAtTheExtremes(
      7, 5, [&] { return MakeGraph(src); }, [&](int g) { EXPECT_EQ(ReadGraph(g).argb.size(), 35u); });
}

TEST_F(GraphFilterTest, DeviceOnlyModesChangeNothingInSoftware) {
  const Picture src = FromRgba(graphics_test::MakePattern(8, 8, 5));
  const int g = MakeGraph(src);
  // These modes report success although nothing happens, so the result code does not tell a caller
  // whether the effect was applied. One graph serves the whole loop because its pixels must stay
  // the same after each mode.
  for (int mode : {13, 15, 17, 18, 19, 20}) {
    EXPECT_EQ(RunGraphFilter(g, mode, {16, 16, 0.5, 0.5, 0.5, 0.5, 7, 1.0}), 0) << mode;
    EXPECT_EQ(ReadGraph(g).argb, src.argb) << mode;
  }
}

// The processor's YUV step without a chroma graph (modes 13 and 15) fails and writes nothing:
// mode 13 after preparing the images, mode 15 also for a rectangle other than the left half.
// The call itself reports 0 (the test above).
TEST_F(GraphFilterTest, TheYuvStepWithoutAChromaGraphFailsOnTheProcessor) {
  const Picture src = FromRgba(graphics_test::MakePattern(9, 5, 5));
  const int g = MakeGraph(src);
  // The graph is 9 wide and half of that rounds down to 4, so {15, 4} is exactly the left half and
  // {15, 9} is not. Both mode 13 cases differ only in how much of the width they cover.
  const struct {
    int mode, x2;
  } cases[] = {{13, 9}, {13, 3}, {15, 4}, {15, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " to x " + std::to_string(c.x2));
    GraphFilterInfo info{};
    info.mode = c.mode;
    // The record is filled by hand because the step is called directly, without the front that
    // would normally prepare it. Source and destination are the same graph, and -1 stands for no
    // blend graph.
    info.source = info.dest = info.call_dest = g;
    info.blend_graph = -1;
    info.x2 = c.x2;
    info.y2 = 5;
    info.scale_factor = 1;
    EXPECT_EQ(ApplyYuvToRgbFilter(&info, -1), -1);
    EXPECT_EQ(ReadGraph(g).argb, src.argb);
    // The failing step must not leave prepared images behind in the record: both pixel pointers
    // have to be null again, also when the images were set up before the failure.
    EXPECT_EQ(info.source_image.pixels, nullptr);
    EXPECT_EQ(info.dest_image.pixels, nullptr);
  }
}

// In software mode the device operations do nothing and report 0, the pass set-up and begin
// their software forms (one pass, the destination as output), each called by name.
TEST_F(GraphFilterTest, TheDeviceOperationsDoNothingInSoftwareMode) {
  const Picture src = FromRgba(graphics_test::MakePattern(8, 8, 5));
  const int g = MakeGraph(src);
  GraphFilterInfo info{};
  info.source = info.dest = info.call_dest = g;
  info.blend_graph = -1;
  info.x2 = info.y2 = 8;
  const float four[4] = {0.5f, 0.5f, 0.5f, 1.0f}, eight[8] = {};
  GraphFilterParams params{};
  // Each lambda captures by reference and works on the same info, params and graph. The pixels are
  // compared after each call, so a change is reported under the name of the operation that made
  // it.
  const struct {
    const char* name;
    std::function<int()> call;
  } operations[] = {
      {"Blend", [&] { return GraphFilter_Platform_Blend(&info); }},
      {"ChannelMix", [&] { return GraphFilter_Platform_ChannelMix(&info, 0, 1, 2, 3, 0); }},
      {"Mono", [&] { return GraphFilter_Platform_Mono(&info, 0.1f, 0.1f); }},
      {"Gauss", [&] { return GraphFilter_Platform_Gauss(&info, 8, 1.0f, eight); }},
      {"DownScale", [&] { return GraphFilter_Platform_DownScale(&info, 2); }},
      {"BrightClip", [&] { return GraphFilter_Platform_BrightClip(&info, 2, 0.5f, 1, four, 0); }},
      {"BrightnessScale", [&] { return GraphFilter_Platform_BrightnessScale(&info, 0, 255, 0); }},
      {"Hsb", [&] { return GraphFilter_Platform_Hsb(&info, 0, 1.0f, 0.1f, 0.1f, 0); }},
      {"Invert", [&] { return GraphFilter_Platform_Invert(&info, 0); }},
      {"Level", [&] { return GraphFilter_Platform_Level(&info, 0, 1, 1, 0, 1, 0, -1); }},
      {"TwoColor", [&] { return GraphFilter_Platform_TwoColor(&info, 100, four, four, 0); }},
      {"GradientMap", [&] { return GraphFilter_Platform_GradientMap(&info, g, 0, 0); }},
      {"Replacement", [&] { return GraphFilter_Platform_Replacement(&info, 0, 0, 0); }},
      {"PremultipliedAlpha", [&] { return GraphFilter_Platform_PremultipliedAlpha(&info); }},
      {"InterpolatedAlpha", [&] { return GraphFilter_Platform_InterpolatedAlpha(&info); }},
      {"YuvToRgb", [&] { return GraphFilter_Platform_YuvToRgb(&info, -1); }},
      {"Bicubic", [&] { return GraphFilter_Platform_Bicubic(&info, 16, 16); }},
      {"Lanczos3", [&] { return GraphFilter_Platform_Lanczos3(&info, 16, 16); }},
      {"FloatColorScale", [&] { return GraphFilter_Platform_FloatColorScale(&info, eight); }},
      {"Ssao", [&] { return GraphFilter_Platform_Ssao(&info, &params); }},
      {"EndPasses", [&] { return GraphFilter_Platform_EndPasses(); }},
      {"EndFilter", [&] { return GraphFilter_Platform_EndFilter(&info, g, 0); }},
  };
  for (const auto& o : operations) {
    EXPECT_EQ(o.call(), 0) << o.name;
    EXPECT_EQ(ReadGraph(g).argb, src.argb) << o.name;
  }
  // Gauss needs two passes, so set-up must answer 2 and ask for a work image. Source and
  // destination are still the same graph, but their positions now differ by one pixel.
  info.mode = kGraphFilterGauss;
  info.dest_x = 1;
  ASSERT_EQ(GraphFilter_Platform_SetupPasses(&info, &params), 0);
  EXPECT_EQ(info.pass_count, 2);
  EXPECT_EQ(info.work_image, 1);
  // output starts at -1 so that the last check proves BeginPass filled it in with the destination
  // graph.
  int source = g, output = -1;
  EXPECT_EQ(GraphFilter_Platform_BeginPass(&info, &source, &output), 0);
  EXPECT_EQ(output, g);
}

// The luma graph holds 128 in blue and the chroma graphs hold 128 in green and blue. A successful
// run turns luma into grey 128, whose blue is still 128, so the same luma graph can serve the next
// case.
TEST_F(GraphFilterTest, ChromaGraphSizeIsCheckedPerAxis) {
  const int luma = MakeGraph(Picture{300, 200, std::vector<uint32_t>(60000, 0xFF000080u)});
  struct Case {
    int cw, ch, result;
  };
  // Each axis is judged alone. The accepted sizes divide 300 x 200 by 1, 2 or 4, with different
  // divisors allowed per axis, as in 75 x 100 or 300 x 50. 100 wide would be a divisor of 3, and
  // 299 does not divide 300 at all.
  for (const Case c : {Case{100, 100, -1}, Case{150, 100, 0}, Case{75, 100, 0}, Case{75, 50, 0},
                       Case{300, 50, 0}, Case{299, 200, -1}}) {
    const int chroma =
        MakeGraph(Picture{c.cw, c.ch, std::vector<uint32_t>(c.cw * c.ch, 0xFF008080u)});
    EXPECT_EQ(RunGraphFilter(luma, 14, {chroma}), c.result) << c.cw << "x" << c.ch;
    if (c.result == 0) {
      // Y = U = V = 128 gives grey 128 everywhere, including past the whole chroma blocks.
      const Picture out = ReadGraph(luma);
      for (uint32_t v : out.argb) ASSERT_EQ(v, 0xFF808080u) << c.cw << "x" << c.ch;
    }
    ReleaseGraphHandle(chroma);
  }
  EXPECT_EQ(RunGraphFilter(luma, 14, {-1}), -1);
}

TEST_F(GraphFilterTest, AKernelThatCannotRunFailsTheCall) {
  const Picture src = FromRgba(graphics_test::MakePattern(6, 6, 9));
  const int g = MakeGraph(src);
  struct Case {
    const char* name;
    int mode;
    GraphFilterArgs args;
  };
  // In the last case the graph itself is a usable chroma graph, but the call covers its whole
  // width, while mode 16 needs the left half with alpha on the right. The released-graph case adds
  // 4096 to a live handle to get one that names no graph.
  const Case cases[] = {
      {"bright_clip_comparison_3", 3, {3, 100, 0, 0, 0}},
      {"bright_clip_pma_comparison_0", 21, {0, 100, 1, 0, 255}},
      {"gradient_map_without_graph", 9, {-1, 0}},
      {"gradient_map_pma_released_graph", 27, {g + 4096, 1}},
      {"yuv_right_alpha_wrong_rectangle", 16, {g}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunGraphFilter(g, c.mode, c.args), -1) << c.name;
    EXPECT_EQ(ReadGraph(g).argb, src.argb) << c.name;
  }
}

// The expected picture is built by calling the kernel twice by hand, feeding the first result into
// the second call, with a separate work image between the horizontal and vertical halves of
// neither result. The second argument counts hundredths, so 250 matches 2.5f.
TEST_F(GraphFilterTest, GaussRunsTwiceOnTheSoftwareBackEnd) {
  const Picture src = FromRgba(graphics_test::MakePattern(23, 19, 2));
  const int g = MakeGraph(src);
  ASSERT_EQ(RunGraphFilter(g, 1, {8, 250}), 0);
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(8, 2.5f, &weights);
  Image a(src), work(23, 19), b(23, 19), c(23, 19);
  GaussFilterImage(&a.image, &work.image, &b.image, size, weights);
  GaussFilterImage(&b.image, &work.image, &c.image, size, weights);
  EXPECT_EQ(ReadGraph(g).argb, c.ToPicture().argb);

  // Into another graph at an offset: the second pass reads what the first wrote there.
  const int d = MakeGraph(Picture{30, 25, std::vector<uint32_t>(750, 0u)});
  // 23 + 7 = 30 and 19 + 6 = 25, so the result fits the destination exactly and clipping plays no
  // part.
  ASSERT_EQ(RunGraphFilterRectToGraph(MakeGraph(src), d, 0, 0, 23, 19, 7, 6, 1, {8, 250}), 0);
  const Picture out = ReadGraph(d);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 23; ++x) ASSERT_EQ(out.At(x + 7, y + 6), c.ToPicture().At(x, y));
  // Strength 0 copies.
  const int e = MakeGraph(src);
  ASSERT_EQ(RunGraphFilter(e, 1, {32, 0}), 0);
  EXPECT_EQ(ReadGraph(e).argb, src.argb);
}

TEST_F(GraphFilterTest, BlendFormMatchesTheKernelsAndChecksItsArguments) {
  const Picture src = FromRgba(graphics_test::MakePattern(12, 9, 21));
  const Picture blend = FromRgba(graphics_test::MakePattern(12, 9, 22));
  const int s = MakeGraph(src), b = MakeGraph(blend);
  const int extra[4] = {0, 0, 0, 0};
  // Kinds 0 to 33 are compared with a direct kernel call. The destination is first filled with
  // 0x11223344, so pixels the filter failed to write would differ from the expected ones.
  for (int kind = 0; kind <= 33; ++kind) {
    const int d = MakeGraph(Picture{12, 9, std::vector<uint32_t>(108, 0x11223344u)});
    ASSERT_EQ(RunGraphFilterCore(1, s, b, d, 200, kind, 0, 0, 12, 9, 0, 0, extra, 0, 0,
                                 {4, 1, 9, 3}),
              0)
        << kind;
    Image si(src), bi(blend), di(12, 9);
    // These two kinds choose channels by the four selectors passed as the last argument and go
    // through a different kernel, to which no ratio is given.
    if (kind == 1 || kind == 18) {
      const int sel[4] = {4, 1, 9, 3};
      ChannelMixImages(&si.image, &bi.image, &di.image, sel);
    } else {
      // The ratio 200 becomes about 0.784 by a double division narrowed to float. Since pictures
      // are compared exactly, a different rounding of this value could change pixels.
      GraphBlendImages(&si.image, &bi.image, &di.image, kind, static_cast<float>(200 / 255.0));
    }
    EXPECT_EQ(ReadGraph(d).argb, di.ToPicture().argb) << kind;
    ReleaseGraphHandle(d);
  }
  // A ratio below 0 blends as 0, one above 255 as 255.
  for (const int ratio : {-40, INT32_MIN, 300, INT32_MAX}) {
    for (const int kind : {0, 2, 19}) {
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << " kind " << kind);
      const int d = MakeGraph(Picture{12, 9, std::vector<uint32_t>(108, 0x11223344u)});
      ASSERT_EQ(RunGraphFilterCore(1, s, b, d, ratio, kind, 0, 0, 12, 9, 0, 0, extra, 0, 0, {}), 0);
      Image si(src), bi(blend), di(12, 9), other(12, 9);
      GraphBlendImages(&si.image, &bi.image, &di.image, kind, ratio < 0 ? 0.0f : 1.0f);
      // The same blend is also computed at the opposite end of the range. If both ends gave the
      // same picture, a wrongly limited ratio would go unnoticed, so the next line demands that
      // they differ.
      GraphBlendImages(&si.image, &bi.image, &other.image, kind, ratio < 0 ? 1.0f : 0.0f);
      ASSERT_NE(di.ToPicture().argb, other.ToPicture().argb) << "the kind weighs by the ratio";
      EXPECT_EQ(ReadGraph(d).argb, di.ToPicture().argb);
      ReleaseGraphHandle(d);
    }
  }
  // A blend graph smaller than the rectangle: its missing part reads as transparent black.
  const Picture tiny = FromRgba(graphics_test::MakePattern(5, 4, 23));
  const int t = MakeGraph(tiny);
  const int d = MakeGraph(Picture{12, 9, std::vector<uint32_t>(108, 0u)});
  // Selectors 4 to 7 take all four channels from the blend graph in their own order, so the result
  // is a plain copy of it. Beyond its 5 x 4 pixels that copy has to be 0.
  ASSERT_EQ(RunGraphFilterCore(1, s, t, d, 255, 1, 0, 0, 12, 9, 0, 0, extra, 0, 0, {4, 5, 6, 7}),
            0);
  const Picture mixed = ReadGraph(d);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(mixed.At(x, y), x < 5 && y < 4 ? tiny.At(x, y) : 0u) << x << "," << y;
  // 34 is the first kind past the table, and the next call has no blend graph. Both name the
  // source as destination, so the final comparison shows that a refused call wrote nothing.
  EXPECT_EQ(RunGraphFilterCore(1, s, b, s, 255, 34, 0, 0, 12, 9, 0, 0, extra, 0, 0, {}), -1);
  EXPECT_EQ(RunGraphFilterCore(1, s, -1, s, 255, 0, 0, 0, 12, 9, 0, 0, extra, 0, 0, {}), -1);
  EXPECT_EQ(ReadGraph(s).argb, src.argb);
}

// This test needs other start options than the fixture gives, so it resets the graphics globals
// itself, before starting and again at the end for the tests that follow.
TEST(GraphFilter16BitTest, SixteenBitGraphsAreReadAndWrittenThroughConversion) {
  graphics_test::ResetGraphicsGlobals();
  InitializeBaseImageModule();
  graphics_test::StartOptions options;
  options.bits = 16;
  ASSERT_EQ(graphics_test::StartGraphics(options), 0);
  const Picture src = Opaque(FromRgba(graphics_test::MakePattern(9, 5, 31)));
  const int g = MakeGraph(src);
  ASSERT_GE(g, 0);
  // A 16-bit graph cannot hold all of the source's colours, so later comparisons use what was read
  // back after loading and not the source picture.
  const Picture stored = ReadGraph(g);
  ASSERT_EQ(RunGraphFilter(g, 6), 0);
  const Picture inverted = ReadGraph(g);
  // Without this check a filter that did nothing would pass, because two runs without effect also
  // give back the stored picture.
  EXPECT_NE(inverted.argb, stored.argb);
  // Inverting a 5- or 6-bit channel widened to 8 bits and narrowed again is exact.
  ASSERT_EQ(RunGraphFilter(g, 6), 0);
  EXPECT_EQ(ReadGraph(g).argb, stored.argb);
  graphics_test::ResetGraphicsGlobals();
}

// ---- golden pictures ----

// A writer-made picture: a hue sweep across, darker downwards, an alpha ramp in the lower
// half and a grey step wedge along the top rows.
Picture GoldenPicture() {
  Picture p{48, 32, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      int r, g, b;
      if (y < 4) {
        // x / 6 runs from 0 to 7, which gives eight grey steps from 0 to 255; the second one is
        // 255 / 7 = 36.
        r = g = b = (x / 6) * 255 / 7;
      } else {
        // The six hue sections are 256 units long and each column advances 32. Column 12 gives h =
        // 384, so k = 1 and q = 128, and the colour is 127, 255, 0. The last column gives 1504,
        // still section 5, so the table is not overrun.
        const int h = x * 1536 / 48, q = h & 255;
        const int k = h >> 8;
        const int c[6][3] = {{255, q, 0}, {255 - q, 255, 0}, {0, 255, q},
                             {0, 255 - q, 255}, {q, 0, 255}, {255, 0, 255 - q}};
        // Falls from 255 at row 4 to 93 at row 31, so no row turns fully black.
        const int shade = 255 - (y - 4) * 6;
        r = c[k][0] * shade / 255;
        g = c[k][1] * shade / 255;
        b = c[k][2] * shade / 255;
      }
      // Stays 255 down to row 16 and reaches 30 at row 31, so the picture has partly transparent
      // pixels but no fully transparent ones.
      const int a = y < 16 ? 255 : 255 - (y - 16) * 15;
      p.argb.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
  return p;
}

std::filesystem::path GoldenDir() {
  return std::filesystem::path(testsupport::SourceDir()) / "tests/media/graphics/golden";
}

// Goldens are written by the image library's PNG writer and compared as decoded pixels.
void CheckGolden(const std::string& name, const Picture& picture) {
  // An ASSERT in here leaves only this function, so after a missing or unreadable golden the
  // calling loop goes on with its next case.
  const std::filesystem::path path = GoldenDir() / (name + ".png");
  // The variable counts as set whatever its value, even an empty one. The picture is then stored
  // and nothing is compared, so such a run says nothing about whether the filters are right.
  if (std::getenv("OSTEL_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(GoldenDir());
    Image image(picture);
    ASSERT_EQ(WritePngFile(nullptr, path.c_str(), &image.image, 9), 0) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream stored;
  stored << in.rdbuf();
  const std::string bytes = stored.str();
  const int golden = MakeGraphFromMemoryImage(bytes.data(), bytes.size(), nullptr, 0, 0, 0);
  ASSERT_GE(golden, 0) << path;
  EXPECT_EQ(ReadGraph(golden).argb, picture.argb) << name << " differs from " << path;
  ReleaseGraphHandle(golden);
}

TEST_F(GraphFilterTest, EveryFilterMatchesItsGoldenPicture) {
  const Picture picture = GoldenPicture();
  const int gradient = MakeGraph([] {
    Picture g{64, 1, {}};
    for (int x = 0; x < 64; ++x)
      g.argb.push_back(0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(255 - x * 4) << 8 | 96u);
    return g;
  }());
  // At 24 x 16 this is half of the golden picture on both axes, as mode 14 accepts. For the later
  // mode 16 call the rectangle is 24 x 32, so the same graph then matches the full width and half
  // the height.
  const int chroma = MakeGraph([] {
    Picture c{24, 16, {}};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        c.argb.push_back(0xFF000000u | uint32_t(y * 16) << 8 | uint32_t(x * 10));
    return c;
  }());
  const uint32_t white = 0xFFFFFF;
  const int teal = 0x008080;
  struct Case {
    const char* name;
    int mode;
    GraphFilterArgs args;
  };
  // The name is also the golden's file name after "filter_", so renaming a case means renaming its
  // picture. Modes 13, 15 and 17 to 20 are absent because they change nothing in software, and
  // mode 16 follows the loop because it needs its own rectangle.
  const Case cases[] = {
      {"mono", 0, {-60, 120}},
      {"gauss_8", 1, {8, 100}},
      {"gauss_32", 1, {32, 800}},
      {"down_scale_2", 2, {2}},
      {"bright_clip_less_fill", 3, {2, 100, 1, teal, 200}},
      {"bright_clip_greater", 3, {5, 128, 0, 0, 0}},
      {"bright_scale", 4, {40, 200}},
      {"hsb_relative", 5, {0, 120, 80, -30}},
      {"hsb_absolute", 5, {1, 300, 0, 40}},
      {"invert", 6, {}},
      {"level", 7, {30, 220, 150, 10, 240}},
      {"two_color", 8, {120, white, 255, teal, 128}},
      {"gradient_map", 9, {gradient, 0}},
      {"gradient_map_reverse", 9, {gradient, 1}},
      {"replacement", 10, {255, 255, 255, 255, 255, 0, 0, 255}},
      {"premultiply", 11, {}},
      {"interpolate", 12, {}},
      {"yuv_chroma", 14, {chroma}},
      {"bright_clip_pma", 21, {5, 60, 1, white, 255}},
      {"bright_scale_pma", 22, {0, 160}},
      {"hsb_pma", 23, {0, -90, 200, 0}},
      {"invert_pma", 24, {}},
      {"level_pma", 25, {0, 255, 50, 0, 255}},
      {"two_color_pma", 26, {100, white, 128, 0, 255}},
      {"gradient_map_pma", 27, {gradient, 0}},
      {"replacement_pma", 28, {0, 0, 0, 255, 0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    // The filters work in place, so each case starts from a new graph of the same picture.
    const int g = MakeGraph(picture);
    ASSERT_EQ(RunGraphFilter(g, c.mode, c.args), 0) << c.name;
    CheckGolden(std::string("filter_") + c.name, ReadGraph(g));
    ReleaseGraphHandle(g);
  }
  // YUV with alpha from the right half.
  const int g = MakeGraph(picture);
  ASSERT_EQ(RunGraphFilterRectToGraph(g, g, 0, 0, 24, 32, 0, 0, 16, {chroma}), 0);
  CheckGolden("filter_yuv_chroma_right_alpha", ReadGraph(g));
}

TEST_F(GraphFilterTest, EveryBlendKindMatchesItsGoldenPicture) {
  const Picture picture = GoldenPicture();
  // The blend image: a vertical sweep with an alpha ramp across.
  Picture blend{48, 32, {}};
  // No channel overflows its byte: alpha runs from 80 to 221, red to 248, green down to 7 and blue
  // to 235. Alpha stays clear of both ends, so kinds that weigh by it have something to show.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      blend.argb.push_back(uint32_t(80 + x * 3) << 24 | uint32_t(y * 8) << 16 |
                           uint32_t(255 - y * 8) << 8 | uint32_t(x * 5));
  const int b = MakeGraph(blend);
  const int extra[4] = {0, 0, 0, 0};
  for (int kind = 0; kind <= 33; ++kind) {
    const int g = MakeGraph(picture);
    // The graph is both source and destination here, unlike in the kernel comparison above, which
    // writes to a separate graph. The four selectors matter for the channel-mixing kinds 1 and 18.
    ASSERT_EQ(RunGraphFilterCore(1, g, b, g, 192, kind, 0, 0, 48, 32, 0, 0, extra, 0, 0,
                                 {6, 4, 1, 3}),
              0)
        << kind;
    CheckGolden("blend_" + std::to_string(kind), ReadGraph(g));
    ReleaseGraphHandle(g);
  }
}

}  // namespace
