// Screen modes over injected display tables: the full-screen mode choice, the output
// rectangle, the point conversions, SetScreenMode's checks and the fallbacks of a mode change.
#include "tests/media/graphics/graphics_fixture.h"

#include <array>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/core/vector_math.h"
#include "media/window/library_init.h"
#include "tests/media/core/log_folder.h"
#include "media/window/window_state.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

DisplayInfo MakeDisplay(int width, int height, const std::vector<DisplayModeEntry>& modes,
                        int left = 0, int primary = 1) {
  DisplayInfo d{};
  d.primary = primary;
  d.left = left;
  d.right = left + width;
  d.bottom = height;
  d.desktop_width = d.physical_width = width;
  d.desktop_height = d.physical_height = height;
  d.color_bits = 32;
  d.refresh_rate = 60;
  d.modes = modes.data();
  d.mode_count = static_cast<int>(modes.size());
  return d;
}

class ScreenModeTest : public GraphicsTest {
 protected:
  void TearDown() override {
    SetMediaLibraryInitialisedForTest(0);
    GetWindowSystemState().window_mode = 1;
    GraphicsTest::TearDown();
  }
  void UseDisplay(int width, int height, std::vector<DisplayModeEntry> modes) {
    modes_ = std::move(modes);
    display_ = MakeDisplay(width, height, modes_);
    SetDisplayTableForTest(&display_, 1);
  }
  std::vector<DisplayModeEntry> modes_;
  DisplayInfo display_{};
};

// The projection builders take the screen's aspect (height over width) as their default: the
// screen size set before the start, and the size graphics start with when none was set.
TEST_F(ScreenModeTest, TheScreenSizeGivesTheProjectionsDefaultAspect) {
  const struct {
    int width, height;
    double aspect;
  } cases[] = {{1280, 720, 0.5625}, {800, 600, 0.75}, {321, 241, 241.0 / 321.0}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetScreenMode(c.width, c.height, 32, 60), 0);
    MatrixD ortho{};
    ASSERT_EQ(BuildOrthoMatrixD(&ortho, 480.0, 1.0, 100.0, -1.0), 0);
    // (0, 0) is 2 / (size / aspect), so aspect = (0, 0) x size / 2.
    EXPECT_DOUBLE_EQ(ortho.m[0] * 480.0 / 2.0, c.aspect) << c.width << "x" << c.height;
  }
}

struct FitCase {
  const char* name;
  int screen_width, screen_height, screen_bits;
  int desktop_width, desktop_height;
  std::vector<DisplayModeEntry> modes;
  int requested;
  int expected_fit;
  DisplayModeEntry expected_mode;
};

TEST_F(ScreenModeTest, FullScreenModeChoice) {
  const FitCase cases[] = {
      {"multiple_2_found_gives_fit_3", 800, 600, 32, 1920, 1200,
       {{1024, 768, 32, 60}, {1600, 1200, 32, 60}, {1920, 1200, 32, 60}}, 2, 3, {1600, 1200, 32, 60}},
      {"exact_mode_keeps_fit_2", 800, 600, 32, 1920, 1200,
       {{1600, 1200, 32, 60}, {800, 600, 32, 60}}, 2, 2, {800, 600, 32, 60}},
      {"multiple_of_other_depth_only", 800, 600, 16, 1920, 1200,
       {{1600, 1200, 32, 60}}, 2, 3, {1600, 1200, 32, 60}},
      {"no_multiple_falls_to_desktop", 800, 600, 32, 1920, 1080,
       {{1920, 1080, 32, 60}}, 2, 1, {1920, 1080, 32, 60}},
      {"fit_1_on_smaller_desktop_gives_3", 1280, 1024, 32, 1024, 768,
       {{1024, 768, 32, 60}, {1280, 1024, 32, 60}, {800, 600, 32, 60}}, 1, 3, {1280, 1024, 32, 60}},
      {"fit_1_on_larger_desktop_stays", 640, 480, 32, 1024, 768, {}, 1, 1, {1024, 768, 32, 60}},
      {"largest_prefers_own_depth_on_equal_area", 640, 480, 16, 800, 600,
       {{1024, 768, 32, 60}, {1024, 768, 16, 60}}, 3, 3, {1024, 768, 16, 60}},
      {"largest_of_other_depth_when_strictly_larger", 640, 480, 16, 800, 600,
       {{1024, 768, 16, 60}, {1280, 1024, 32, 60}}, 3, 3, {1280, 1024, 32, 60}},
      {"desktop_mode_0", 640, 480, 32, 1920, 1080, {{640, 480, 32, 60}}, 0, 0, {1920, 1080, 32, 60}},
  };
  for (const FitCase& c : cases) {
    ResetScreenModeStateForTest();
    UseDisplay(c.desktop_width, c.desktop_height, c.modes);
    ASSERT_EQ(SetScreenMode(c.screen_width, c.screen_height, c.screen_bits, 0), 0) << c.name;
    GetScreenModeState().requested_fit = c.requested;
    SelectFullScreenDisplayMode();
    const DisplayModeEntry& m = GetScreenModeState().chosen;
    EXPECT_EQ(GetFullScreenFitModeInUse(), c.expected_fit) << c.name;
    EXPECT_EQ(m.width, c.expected_mode.width) << c.name;
    EXPECT_EQ(m.height, c.expected_mode.height) << c.name;
    EXPECT_EQ(m.color_bits, c.expected_mode.color_bits) << c.name;
  }
}

// The choice made before any screen was set takes the start's screen: 640 x 480, 16 bits.
TEST_F(ScreenModeTest, TheChoiceOfAnUnsetScreenTakesTheStartsScreen) {
  UseDisplay(1366, 768, {{640, 480, 32, 60}, {1280, 960, 16, 60}});
  ASSERT_EQ(GetGraphicsSystemState().screen_width, 0);
  GetScreenModeState().requested_fit = 2;
  SelectFullScreenDisplayMode();
  int width = 0, height = 0, bits = 0;
  GetScreenSizeAndBitDepth(&width, &height, &bits);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(bits, 16);
  // The 16-bit mode twice the screen's size is chosen over the 32-bit one of its own size.
  EXPECT_EQ(GetScreenModeState().chosen.width, 1280);
  EXPECT_EQ(GetFullScreenFitModeInUse(), 3);
}

struct PointCase {
  int display_x, display_y;
  int screen_x, screen_y;
};

TEST_F(ScreenModeTest, OutputRectangleAndPointConversions) {
  UseDisplay(1920, 1080, {});
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ComputeFullScreenOutputRect();
  const ScreenModeState& m = GetScreenModeState();
  EXPECT_EQ(m.output_left, 240);
  EXPECT_EQ(m.output_top, 0);
  EXPECT_EQ(m.output_right, 1680);
  EXPECT_EQ(m.output_bottom, 1080);
  const PointCase cases[] = {
      {960, 540, 320, 240},   // the display's centre
      {240, 0, 0, 0},         // the output's top-left
      {1679, 1079, 639, 479}, // its bottom-right pixel
      {0, 0, -106, 0},        // the display's corner lies left of the screen
      {1919, 1079, 746, 479},
  };
  for (const PointCase& c : cases) {
    int sx = 0, sy = 0;
    ConvertDisplayPointToScreen(c.display_x, c.display_y, &sx, &sy);
    EXPECT_EQ(sx, c.screen_x) << c.display_x << "," << c.display_y;
    EXPECT_EQ(sy, c.screen_y) << c.display_x << "," << c.display_y;
  }
  int dx = 0, dy = 0;
  ConvertScreenPointToDisplay(320, 240, &dx, &dy);
  EXPECT_EQ(dx, 960);
  EXPECT_EQ(dy, 540);
  ConvertScreenPointToDisplay(0, 0, &dx, &dy);
  EXPECT_EQ(dx, 240);
  EXPECT_EQ(dy, 0);

  // A taller screen is fitted by width.
  ASSERT_EQ(SetScreenMode(480, 640, 32, 60), 0);
  ComputeFullScreenOutputRect();
  EXPECT_EQ(m.output_left, 555);
  EXPECT_EQ(m.output_right, 1365);

  // Fit mode 2 leaves points as they are.
  GetScreenModeState().fit_in_force = kFitMultiple;
  ConvertDisplayPointToScreen(77, 99, &dx, &dy);
  EXPECT_EQ(dx, 77);
  EXPECT_EQ(dy, 99);
}

// Fit 3 keeps its chosen mode on record, but the screen is placed on the desktop, the size the
// full-screen window really has: by the aspect fit for the largest mode, by the largest whole
// multiple the desktop takes for a mode chosen as a multiple of the screen.
struct DesktopPlacementCase {
  const char* name;
  int desktop_width, desktop_height;
  std::vector<DisplayModeEntry> modes;
  int requested;
  DisplayModeEntry chosen;
  int left, top, right, bottom;
  std::vector<PointCase> points;
};

TEST_F(ScreenModeTest, LargestModeFitIsPlacedOnTheDesktop) {
  const DesktopPlacementCase cases[] = {
      {"largest mode larger than the desktop", 1920, 1080, {{2560, 1600, 32, 60}}, 3,
       {2560, 1600, 32, 60}, 240, 0, 1680, 1080,
       {{960, 540, 320, 240}, {240, 0, 0, 0}, {1679, 1079, 639, 479}, {0, 0, -106, 0}}},
      {"largest mode smaller than the desktop", 1920, 1080, {{1024, 768, 32, 60}}, 3,
       {1024, 768, 32, 60}, 240, 0, 1680, 1080, {{960, 540, 320, 240}, {1919, 1079, 746, 479}}},
      {"whole multiple, twice on the desktop", 1920, 1080, {{1920, 1440, 32, 60}}, 2,
       {1920, 1440, 32, 60}, 320, 60, 1600, 1020,
       {{960, 540, 320, 240}, {320, 60, 0, 0}, {1599, 1019, 639, 479}, {0, 0, -160, -30}}},
      {"whole multiple, once on the desktop", 800, 600, {{1280, 960, 32, 60}}, 2,
       {1280, 960, 32, 60}, 80, 60, 720, 540, {{400, 300, 320, 240}, {0, 0, -80, -60}}},
      {"whole multiple, desktop smaller than the screen", 600, 400, {{1280, 960, 32, 60}}, 2,
       {1280, 960, 32, 60}, 33, 0, 566, 400, {{33, 0, 0, 0}, {299, 200, 319, 240}}},
  };
  for (const DesktopPlacementCase& c : cases) {
    UseDisplay(c.desktop_width, c.desktop_height, c.modes);
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0) << c.name;
    GetScreenModeState().requested_fit = c.requested;
    SelectFullScreenDisplayMode();
    ComputeFullScreenOutputRect();
    const ScreenModeState& m = GetScreenModeState();
    EXPECT_EQ(m.fit_in_force, kFitLargest) << c.name;
    EXPECT_EQ(m.chosen.width, c.chosen.width) << c.name;
    EXPECT_EQ(m.chosen.height, c.chosen.height) << c.name;
    EXPECT_EQ(m.output_left, c.left) << c.name;
    EXPECT_EQ(m.output_top, c.top) << c.name;
    EXPECT_EQ(m.output_right, c.right) << c.name;
    EXPECT_EQ(m.output_bottom, c.bottom) << c.name;
    for (const PointCase& p : c.points) {
      int sx = 0, sy = 0;
      ConvertDisplayPointToScreen(p.display_x, p.display_y, &sx, &sy);
      EXPECT_EQ(sx, p.screen_x) << c.name << " " << p.display_x << "," << p.display_y;
      EXPECT_EQ(sy, p.screen_y) << c.name << " " << p.display_x << "," << p.display_y;
    }
    int dx = 0, dy = 0;
    ConvertScreenPointToDisplay(0, 0, &dx, &dy);
    EXPECT_EQ(dx, c.left) << c.name;
    EXPECT_EQ(dy, c.top) << c.name;
  }
}

TEST_F(ScreenModeTest, EmptyOutputRectangleLeavesThePointUnchanged) {
  UseDisplay(0, 0, {});
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  int sx = 0, sy = 0;
  ConvertDisplayPointToScreen(123, 45, &sx, &sy);
  EXPECT_EQ(sx, 123);
  EXPECT_EQ(sy, 45);
}

TEST_F(ScreenModeTest, SetScreenModeChecks) {
  EXPECT_EQ(SetScreenMode(640, 480, 24, 60), -1);
  EXPECT_EQ(SetScreenMode(0, 480, 16, 60), -1);
  EXPECT_EQ(SetScreenMode(640, 480, 0, 60), 0);
  EXPECT_EQ(GetScreenColorBitDepth(), 16);
  int w = 0, h = 0;
  GetScreenModeSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  SetScreenSizeValues(0, 0);
  GetScreenModeSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The emulation forces the 320 x 240 screen.
  ASSERT_EQ(SetHalfResolutionEmulation(1), 0);
  EXPECT_EQ(SetScreenMode(800, 600, 32, 60), 0);
  GetScreenSize(&w, &h, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(GetScreenModeState().scaling_mode, 1);
}

TEST_F(ScreenModeTest, DisplayQueriesRefuseBadIndexes) {
  UseDisplay(1024, 768, {{640, 480, 32, 60}, {640, 480, 32, 60}, {800, 600, 8, 60}, {800, 600, 16, 75}});
  EXPECT_EQ(GetDisplayCount(), 1);
  EXPECT_EQ(GetModeCountOfDisplay(0), 2);  // the repeat and the 8-bit mode are left out
  EXPECT_EQ(GetModeCountOfDisplay(1), -1);
  const DisplayModeEntry good = GetModeOfDisplay(1, 0);
  EXPECT_EQ(good.width, 800);
  EXPECT_EQ(good.refresh_rate, 75);
  for (auto [mode, display] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    const DisplayModeEntry bad = GetModeOfDisplay(mode, display);
    EXPECT_EQ(bad.width, -1);
    EXPECT_EQ(bad.height, -1);
    EXPECT_EQ(bad.color_bits, -1);
    EXPECT_EQ(bad.refresh_rate, -1);
  }
  SetDisplayTableForTest(nullptr, -1);
  EXPECT_EQ(GetDisplayCount(), -1);
}

TEST_F(ScreenModeTest, SelectDisplayTakesValidIndexesOnly) {
  std::vector<DisplayModeEntry> none;
  DisplayInfo two[] = {MakeDisplay(800, 600, none), MakeDisplay(1024, 768, none, 800, 0)};
  SetDisplayTableForTest(two, 2);
  EXPECT_EQ(GetSelectedDisplay(), 0);
  SelectDisplay(5);
  EXPECT_EQ(GetSelectedDisplay(), 0);
  SelectDisplay(1);
  EXPECT_EQ(GetSelectedDisplay(), 1);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ComputeFullScreenOutputRect();  // on the selected display's desktop
  EXPECT_EQ(GetScreenModeState().output_right - GetScreenModeState().output_left, 1024);
}

// Start-ups that fail on demand: the fallbacks are tried in their order.
std::vector<std::array<int, 4>>& Starts() {
  static std::vector<std::array<int, 4>> starts;
  return starts;
}
int g_failures = 0;
int FailingStart() {
  const GraphicsSystemState& s = GetGraphicsSystemState();
  Starts().push_back({s.screen_width, s.screen_height, s.screen_color_bits, s.screen_refresh});
  if (g_failures-- > 0) return -1;
  return StartGraphicsSystem();
}

struct FallbackCase {
  const char* name;
  int width, height, bits;
  int failures;
  std::vector<std::array<int, 4>> starts;
  int result;
};

TEST_F(ScreenModeTest, ModeChangeFallsBackInOrder) {
  const FallbackCase cases[] = {
      {"succeeds", 800, 600, 32, 0, {{800, 600, 32, 60}}, 0},
      {"old_mode", 800, 600, 32, 1, {{800, 600, 32, 60}, {64, 48, 32, 60}}, -1},
      {"640_16", 800, 600, 32, 2, {{800, 600, 32, 60}, {64, 48, 32, 60}, {640, 480, 16, 0}}, -2},
      {"640_32", 800, 600, 32, 3,
       {{800, 600, 32, 60}, {64, 48, 32, 60}, {640, 480, 16, 0}, {640, 480, 32, 0}}, -1},
      {"half_first", 320, 240, 32, 1, {{320, 240, 32, 60}, {640, 480, 32, 60}}, -1},
      {"all_fail", 800, 600, 32, 9,
       {{800, 600, 32, 60}, {64, 48, 32, 60}, {640, 480, 16, 0}, {640, 480, 32, 0}}, -1},
  };
  for (const FallbackCase& c : cases) {
    ResetGraphicsGlobals();
    Start();  // 64 x 48 x 32 at 60
    SetMediaLibraryInitialisedForTest(1);
    SetGraphicsStartForTest(FailingStart);
    Starts().clear();
    g_failures = c.failures;
    EXPECT_EQ(SetScreenMode(c.width, c.height, c.bits, 60), c.result) << c.name;
    EXPECT_EQ(Starts(), c.starts) << c.name;
    EXPECT_EQ(GetScreenModeState().mode_changing, 0) << c.name;
    SetMediaLibraryInitialisedForTest(0);
  }
}

// A start in full screen with a fit other than 0 takes its display mode, in software and on a
// device alike, and the log says so: the first presents after it paint the display black; a
// desktop mode of a depth the screen cannot take fails the start (a device started for it is
// shut down again), and the log says so.
TEST_F(ScreenModeTest, AFullScreenStartTakesItsDisplayModeOrFails) {
  for (const bool device : {false, true})
    for (const int desktop_bits : {32, 24}) {
      SCOPED_TRACE(std::string(device ? "device " : "software ") + std::to_string(desktop_bits));
      log_folder::LogFolder log;
      ResetGraphicsGlobals();
      UseDisplay(1024, 768, {});
      display_.color_bits = desktop_bits;
      SetDisplayTableForTest(&display_, 1);
      GetWindowSystemState().window_mode = 0;
      SetFullScreenFitMode(1);
      StartOptions o;
      o.hardware = device;
      const int started = StartGraphics(o);
      GetWindowSystemState().window_mode = 1;
      const std::string text = log.Read();
      EXPECT_NE(text.find("画面モードの変更処理を開始します"), std::string::npos) << text;
      EXPECT_EQ(GetGraphicsApiType(), device ? kGraphicsApiDirect3D11 : kGraphicsApiSoftware);
      if (desktop_bits == 32) {
        EXPECT_EQ(started, 0);
        EXPECT_EQ(GetScreenModeState().chosen.width, 1024);
        EXPECT_GT(GetScreenModeState().mode_change_counter, 0);
        EXPECT_EQ(GetGraphicsSystemState().device_in_use, device ? 1 : 0);
        EXPECT_EQ(Calls().shutdown, 0);
      } else {
        EXPECT_EQ(started, -1);
        EXPECT_EQ(IsGraphicsStarted(), 0);
        EXPECT_NE(text.find("失敗しました"), std::string::npos);
        EXPECT_EQ(GetGraphicsSystemState().device_in_use, 0);
        EXPECT_EQ(Calls().shutdown, device ? 1 : 0);
      }
      EndGraphicsSystem();
    }
}

// The tabs of indent at the start of the log line that holds `at` (after its time stamp, which
// ends with a colon); -1 when there is no such line.
int IndentOfLineAt(const std::string& text, size_t at) {
  if (at == std::string::npos) return -1;
  const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  size_t i = text.find(':', begin);
  if (i == std::string::npos || i > at) return -1;
  int tabs = 0;
  for (++i; i < at && text[i] == '\t'; ++i) ++tabs;
  return i == at ? tabs : -1;
}

// A screen-mode change says in the log that it starts, then, one step in, what the start of the
// graphics logs, and back at its own step that it ended; when every start fails, one step in,
// that nothing could be started. A full-screen start's display-mode change says which screen it
// sets up, then, one step in, that it changes the resolution and with what result.
TEST_F(ScreenModeTest, ModeChangesAndDisplayModeChangesLogTheirStepsInOrder) {
  const std::string start = "画面モード変更処理を開始します\r\n";
  const std::string done = "画面モード変更処理は正常に終了しました\r\n";
  const std::string failed = "予期せぬ画面モード変更不能現象が起きました2\r\n";
  log_folder::LogFolder log;
  for (const int failures : {0, 9}) {
    SCOPED_TRACE(failures);
    ResetGraphicsGlobals();
    Start();
    SetMediaLibraryInitialisedForTest(1);
    SetGraphicsStartForTest(FailingStart);
    g_failures = failures;
    const size_t before = log.Read().size();
    SetScreenMode(80, 60, 32, 60);
    const std::string text = log.Read().substr(before);
    const size_t at_start = text.find(start);
    const int outer = IndentOfLineAt(text, at_start);
    ASSERT_GE(outer, 0) << text;
    if (failures == 0) {
      const size_t at_done = text.find(done, at_start);
      EXPECT_EQ(IndentOfLineAt(text, at_done), outer) << text;
      EXPECT_EQ(text.find(failed), std::string::npos) << text;
    } else {
      const size_t at_failed = text.find(failed, at_start);
      EXPECT_EQ(IndentOfLineAt(text, at_failed), outer + 1) << text;
      EXPECT_EQ(text.find(done), std::string::npos) << text;
    }
    SetMediaLibraryInitialisedForTest(0);
  }
  for (const int desktop_bits : {32, 24}) {
    SCOPED_TRACE(desktop_bits);
    ResetGraphicsGlobals();
    UseDisplay(1024, 768, {});
    display_.color_bits = desktop_bits;
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = 0;
    SetFullScreenFitMode(1);
    const size_t before = log.Read().size();
    StartGraphics(StartOptions{});
    GetWindowSystemState().window_mode = 1;
    const std::string text = log.Read().substr(before);
    const size_t at_start = text.find("画面モードの変更処理を開始します 64 x 48  32 bit \r\n");
    const int outer = IndentOfLineAt(text, at_start);
    ASSERT_GE(outer, 0) << text;
    const std::string result = desktop_bits == 32 ? "画面解像度を変更します... 成功しました\r\n" : "失敗しました\r\n";
    EXPECT_EQ(IndentOfLineAt(text, text.find(result, at_start)), outer + 1) << text;
    // The refused depth is the library's last error, with its text.
    if (desktop_bits == 24) {
      EXPECT_EQ(GetLastErrorCode(), 0x01020003);
      EXPECT_EQ(std::u16string(GetLastErrorText()), u"RUruridが対応していない画面カラーモードが指定されました\n");
    }
  }
}

// The display table built from the window system says so in the log, in order: its start, the
// counts, one line a monitor (with the dots per inch only where the system gives them), its end.
TEST_F(ScreenModeTest, BuildingTheDisplayTableIsLogged) {
  log_folder::LogFolder log;
  ASSERT_EQ(SetupDisplayInfo(), 0);
  const int count = GetDisplayCount();
  ASSERT_GE(count, 1);
  const std::string text = log.Read();
  const size_t start = text.find("ディスプレイ情報のセットアップ開始");
  const size_t counts = text.find("モニターの数：" + std::to_string(count) + "  ディスプレイデバイスの数：" +
                                  std::to_string(count) + "\r\n");
  const size_t first = text.find("No.0  モニター名：");
  const size_t end = text.find("ディスプレイ情報のセットアップ完了");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(counts, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_LT(start, counts);
  EXPECT_LT(counts, first);
  EXPECT_LT(first, end);
  const std::string line = text.substr(first, text.find("\r\n", first) - first);
  EXPECT_EQ(line.find("  0x0dpi"), std::string::npos) << "no dots per inch where the system gives none";
}

// Without memory for the display table the build logs its failure after the counts, ends
// there (no monitor lines, no end line) and says so; once memory can be had it builds.
TEST_F(ScreenModeTest, ADisplayTableWithoutMemoryIsLoggedAndNotBuilt) {
  log_folder::LogFolder log;
  FailDisplayTableRoomForTest(true);
  EXPECT_EQ(SetupDisplayInfo(), -1);
  const std::string text = log.Read();
  const size_t counts = text.find("モニターの数：");
  const size_t failed = text.find("[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\r\n");
  ASSERT_NE(counts, std::string::npos) << text;
  ASSERT_NE(failed, std::string::npos) << text;
  EXPECT_LT(counts, failed);
  EXPECT_EQ(text.find("No.0  モニター名："), std::string::npos) << text;
  EXPECT_EQ(text.find("ディスプレイ情報のセットアップ完了"), std::string::npos) << text;
  FailDisplayTableRoomForTest(false);
  EXPECT_EQ(SetupDisplayInfo(), 0);
  EXPECT_GE(GetDisplayCount(), 1);
}

// A mode change carries the default font's settings across: they are kept while graphics still
// run, and given back after the font module has ended and before it starts again. Without a
// default font nothing is kept or given back.
TEST_F(ScreenModeTest, AModeChangeCarriesTheDefaultFontSettingsAcross) {
  static std::vector<std::string> steps;
  static bool has_default_font = true;
  steps.clear();
  SetGraphicsFontHooks([] { return steps.push_back("start"), 0; }, [] { return steps.push_back("end"), 0; });
  SetGraphicsFontSettingsHooks([] { return steps.push_back("keep"), has_default_font ? 0 : -1; },
                               [] { return steps.push_back("restore"), 0; });
  Start();
  SetMediaLibraryInitialisedForTest(1);
  steps.clear();
  EXPECT_EQ(SetScreenMode(80, 60, 32, 60), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"keep", "end", "restore", "start"}));
  has_default_font = false;
  steps.clear();
  EXPECT_EQ(SetScreenMode(96, 60, 32, 60), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"keep", "end", "start"}));
  SetMediaLibraryInitialisedForTest(0);
  SetGraphicsFontHooks(nullptr, nullptr);
  SetGraphicsFontSettingsHooks(nullptr, nullptr);
}

}  // namespace
}  // namespace graphics_test
