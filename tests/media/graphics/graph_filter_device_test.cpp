// The filter dispatch with a device back end: without filter entries every call fails; with a
// recording filter table the front runs its pass protocol and hands each device twin the
// converted values, and the level filter keeps its gamma graph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/graph_filter.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/graphics/graphics_fixture.h"

namespace {

using namespace ZiDiv;

struct FilterLog {
  std::vector<std::string> calls;
  int usable = 1;
  int pass_count = 1;
  std::vector<float> values;
  int gamma_graph = -1;
};

FilterLog& Log() {
  static FilterLog log;
  return log;
}

GraphFilterBackend MakeFilterTable() {
  GraphFilterBackend t{};
  t.shaders_usable = [] { return Log().usable; };
  t.setup_passes = [](GraphFilterInfo* info, const GraphFilterParams*) {
    Log().calls.push_back("setup");
    info->pass_count = Log().pass_count;
    return 0;
  };
  t.begin_pass = [](GraphFilterInfo* info, int*, int* output) {
    Log().calls.push_back("begin " + std::to_string(info->pass));
    *output = info->dest;
    return 0;
  };
  t.end_passes = [] {
    Log().calls.push_back("end passes");
    return 0;
  };
  t.end_filter = [](GraphFilterInfo*, int, int result) {
    Log().calls.push_back("end filter " + std::to_string(result));
    return 0;
  };
  t.gauss = [](GraphFilterInfo*, int size, float strength, const float* weights) {
    Log().calls.push_back("gauss");
    Log().values = {static_cast<float>(size), strength, weights[0], weights[3]};
    return 0;
  };
  t.hsb = [](GraphFilterInfo*, int type, float hue, float sat, float bright, int pma) {
    Log().calls.push_back("hsb");
    Log().values = {static_cast<float>(type), hue, sat, bright, static_cast<float>(pma)};
    return 0;
  };
  t.level = [](GraphFilterInfo*, float lo, float hi, float gamma, float alo, float ahi, int pma,
               int graph) {
    Log().calls.push_back("level");
    Log().values = {lo, hi, gamma, alo, ahi, static_cast<float>(pma)};
    Log().gamma_graph = graph;
    return 0;
  };
  t.channel_mix = [](GraphFilterInfo*, int r, int g, int b, int a, int pma) {
    Log().calls.push_back("channel mix");
    Log().values = {float(r), float(g), float(b), float(a), float(pma)};
    return 0;
  };
  t.brightness_scale = [](GraphFilterInfo*, int low, int high, int pma) {
    Log().calls.push_back("brightness scale");
    Log().values = {static_cast<float>(low), static_cast<float>(high), static_cast<float>(pma)};
    return 0;
  };
  t.bright_clip = [](GraphFilterInfo*, int, float, int, const float*, int) {
    Log().calls.push_back("bright clip");
    return -1;  // a device step that fails
  };
  return t;
}

class GraphFilterDeviceTest : public graphics_test::GraphicsTest {
 protected:
  void StartDevice(bool with_filters) {
    static GraphFilterBackend filters = MakeFilterTable();
    table_ = *graphics_test::RecordingBackend();
    table_.graph_filter = with_filters ? &filters : nullptr;
    Log() = FilterLog{};
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    ResetGraphFilterShaderCache();
  }
  GraphicsBackend table_{};
};

TEST_F(GraphFilterDeviceTest, ABackEndWithoutFilterEntriesFailsEveryCall) {
  StartDevice(false);
  const int g = MakeEmptyGraph(16, 16, 0);
  ASSERT_GE(g, 0);
  EXPECT_EQ(GraphFilterShadersUsable(), 0);
  EXPECT_EQ(RunGraphFilter(g, 6), -1);
  EXPECT_EQ(RunGraphFilter(g, 1, {8, 100}), -1);
}

TEST_F(GraphFilterDeviceTest, TwinsGetTheConvertedValuesInThePassProtocol) {
  StartDevice(true);
  const int g = MakeEmptyGraph(16, 16, 0);
  ASSERT_GE(g, 0);
  Log().pass_count = 2;
  ASSERT_EQ(RunGraphFilter(g, 1, {8, 100}), 0);
  EXPECT_EQ(Log().calls, (std::vector<std::string>{"setup", "begin 0", "gauss", "begin 1", "gauss",
                                                   "end passes", "end filter 0"}));
  ASSERT_EQ(Log().values.size(), 4u);
  EXPECT_EQ(Log().values[0], 8.0f);
  EXPECT_EQ(Log().values[1], 1.0f);
  EXPECT_EQ(static_cast<int>(Log().values[2] * 65536.0f), 26152);
  EXPECT_EQ(static_cast<int>(Log().values[3] * 65536.0f), 290);

  Log() = FilterLog{};
  ASSERT_EQ(RunGraphFilter(g, 23, {0, 180, 255, 51}), 0);  // HSB on premultiplied pixels
  ASSERT_EQ(Log().values.size(), 5u);
  EXPECT_EQ(Log().values[0], 0.0f);
  EXPECT_FLOAT_EQ(Log().values[1], 3.0f);  // half a turn in sixths
  EXPECT_FLOAT_EQ(Log().values[2], 1.0f);
  EXPECT_FLOAT_EQ(Log().values[3], 0.2f);
  EXPECT_EQ(Log().values[4], 1.0f);

  // A failing device step fails the call and reaches the end step with its result.
  Log() = FilterLog{};
  EXPECT_EQ(RunGraphFilter(g, 3, {2, 100, 0, 0, 0}), -1);
  EXPECT_EQ(Log().calls.back(), "end filter -1");

  Log() = FilterLog{};
  const int b = MakeEmptyGraph(16, 16, 0);
  const int extra[4] = {0, 0, 0, 0};
  ASSERT_EQ(RunGraphFilterCore(1, g, b, g, 128, 18, 0, 0, 16, 16, 0, 0, extra, 0, 0, {4, 5, 6, 11}),
            0);
  EXPECT_EQ(Log().values, (std::vector<float>{4, 5, 6, 11, 1}));
}

// The brightness scale's twin gets the range held as the processor holds it: the minimum to
// 0..254, the maximum to 1..255, and one above the minimum when the two meet.
TEST_F(GraphFilterDeviceTest, TheBrightnessScaleTwinGetsTheHeldRange) {
  StartDevice(true);
  const int g = MakeEmptyGraph(15, 9, 0);
  const struct {
    int minimum, maximum, low, high;
  } cases[] = {{30, 220, 30, 220}, {-100, 100, 0, 100}, {40, 999, 40, 255},  {300, 300, 254, 255},
               {77, 77, 77, 78},   {0, 0, 0, 1},        {255, -5, 254, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minimum) + ", " + std::to_string(c.maximum));
    for (int mode : {4, 22}) {
      Log().values.clear();
      ASSERT_EQ(RunGraphFilter(g, mode, {c.minimum, c.maximum}), 0);
      EXPECT_EQ(Log().values, (std::vector<float>{float(c.low), float(c.high), mode == 22 ? 1.0f : 0.0f}));
    }
  }
}

TEST_F(GraphFilterDeviceTest, LevelKeepsItsGammaGraphUntilTheCacheIsReset) {
  StartDevice(true);
  const int g = MakeEmptyGraph(16, 16, 0);
  ASSERT_EQ(RunGraphFilter(g, 7, {0, 255, 200, 300, 100}), 0);
  ASSERT_EQ(Log().values.size(), 6u);
  EXPECT_EQ(Log().values[0], 0.0f);
  EXPECT_EQ(Log().values[1], 1.0f);
  EXPECT_EQ(Log().values[2], 2.0f);
  EXPECT_FLOAT_EQ(Log().values[3], 100.0f / 255.0f);  // after-minimum held to after-maximum
  EXPECT_FLOAT_EQ(Log().values[4], 100.0f / 255.0f);
  const int gamma_graph = Log().gamma_graph;
  ASSERT_TRUE(IsGraphHandleValid(gamma_graph));
  EXPECT_EQ(GetGraphFilterShaderCache()[27], gamma_graph);
  for (int i : {0, 64, 128, 255}) {
    const int expected =
        static_cast<int>(std::pow(static_cast<float>(i) / 255.0f, 0.5f) * 255.0f);
    EXPECT_EQ(graphics_test::ReadGraphPixel(gamma_graph, i, 0) & 0xFF, uint32_t(expected)) << i;
  }
  ASSERT_EQ(RunGraphFilter(g, 7, {0, 255, 100, 0, 255}), 0);
  EXPECT_EQ(Log().gamma_graph, gamma_graph) << "the same graph, refilled";
  EXPECT_EQ(graphics_test::ReadGraphPixel(gamma_graph, 64, 0) & 0xFF, 64u);
  // Deleting the graph clears its entry; a device set-up clears every entry.
  ReleaseGraphHandle(gamma_graph);
  EXPECT_EQ(GetGraphFilterShaderCache()[27], -1);
  ASSERT_EQ(RunGraphFilter(g, 7, {0, 255, 100, 0, 255}), 0);
  EXPECT_TRUE(IsGraphHandleValid(Log().gamma_graph));
  ResetGraphFilterShaderCache();
  EXPECT_EQ(GetGraphFilterShaderCache()[27], -1);
}

}  // namespace

namespace {

// A filter shader that cannot be made leaves its slot empty and is logged with its name: the
// filter shaders' line, and for the channel-mix shaders made by name their own; the slot is
// tried again at the next call.
TEST(FilterShaderCache, AShaderThatCannotBeMadeIsLoggedWithItsName) {
  ZiDiv::ResetGraphFilterShaderCache();
  static int attempts = 0;
  attempts = 0;
  const auto refuse = [](const char*, int) {
    ++attempts;
    return -1;
  };
  const struct {
    int slot;
    const char* name;
    const char16_t* format;
    const char* logged;
  } cases[] = {
      {0, "Gauss_08Pixel_PS.pso", ZiDiv::kFilterShaderFailure, "フィルター用シェーダーの作成に失敗しました Gauss_08Pixel_PS.pso\r\n"},
      {102, "RGBAMix_SGSGSGBR.pso", ZiDiv::kChannelMixShaderFailure,
       "RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SGSGSGBR.pso\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(ZiDiv::OpenLogFile(), 0);
    EXPECT_EQ(ZiDiv::FilterCachedShader(c.slot, c.name, refuse, c.format), -1);
    EXPECT_EQ(ZiDiv::FilterCachedShader(c.slot, c.name, refuse, c.format), -1);
    EXPECT_EQ(ZiDiv::GetGraphFilterShaderCache()[c.slot], -1);
    const std::string text = log.Read();
    const size_t first = text.find(c.logged);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(c.logged, first + 1), std::string::npos) << "logged at each attempt";
  }
  EXPECT_EQ(attempts, 4);
  // The named channel-mix rules choose the mix text; the general one keeps the filters' own.
  EXPECT_EQ(ZiDiv::ChooseChannelMixShader(1, 1, 1, 4, 0).named, 1);
  EXPECT_EQ(ZiDiv::ChooseChannelMixShader(0, 1, 2, 5, 0).named, 1);
  EXPECT_EQ(ZiDiv::ChooseChannelMixShader(0, 5, 9, 3, 0).named, 0);
  EXPECT_EQ(ZiDiv::ChooseChannelMixShader(2, 1, 0, 3, 0).named, 0);
}

// An all-source channel-mix shader (from the back end's precompiled codes) that cannot be made
// is logged with the mix shaders' text alone, at each attempt; one whose pack holds no code is
// made nowhere and logged nowhere. Both leave the slot empty.
TEST(FilterShaderCache, AnAllSourceMixShaderThatCannotBeMadeIsLoggedWithoutAName) {
  ZiDiv::ResetGraphFilterShaderCache();
  static int asked = -1;
  const struct {
    const char* name;
    int (*create)(int);
    int lines;
  } cases[] = {
      {"refused", [](int number) { asked = number; return -1; }, 2},
      {"no code in the pack", [](int number) { asked = number; return -2; }, 0},
  };
  const ZiDiv::ChannelMixShaderChoice choice = ZiDiv::ChooseChannelMixShader(2, 1, 0, 3, 1);
  ASSERT_EQ(choice.number, ((2 * 4 + 1) * 4 * 4 + 3) * 2 + 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ASSERT_EQ(ZiDiv::OpenLogFile(), 0);
    const std::string before = log.Read();
    asked = -1;
    EXPECT_EQ(ZiDiv::FilterAllSourceMixShader(choice.slot, choice.number, c.create), -1);
    EXPECT_EQ(asked, choice.number);
    EXPECT_EQ(ZiDiv::FilterAllSourceMixShader(choice.slot, choice.number, c.create), -1);
    EXPECT_EQ(ZiDiv::GetGraphFilterShaderCache()[choice.slot], -1);
    // Each log line is its time stamp ("N:") and the text.
    std::string added = log.Read().substr(before.size());
    std::vector<std::string> lines;
    for (size_t end; (end = added.find("\r\n")) != std::string::npos; added.erase(0, end + 2))
      lines.push_back(added.substr(added.find(':') + 1, end - added.find(':') - 1));
    EXPECT_EQ(added, "");
    EXPECT_EQ(lines, std::vector<std::string>(c.lines, "RGBAMixS フィルター用シェーダーの作成に失敗しました"));
  }
}

}  // namespace
