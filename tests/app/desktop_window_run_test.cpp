// The built program on a desktop a player would have (a virtual X display of 1920 x 1080 with a
// window manager), on the software renderer and on both devices, one start a path for the walk
// through the window's states: keys pressed through the X server and held until the game has
// answered (F4 through its three steps and back, F11 there and back), the window manager's own
// maximise and restore (asked as a title bar's button asks them), a move and drags of the frame
// to odd sizes, a maximise followed by F4, the F4 cycle followed by a maximise; and F4 on two
// displays around the height where the next scale stops fitting below the title bar. After each, the
// window manager's record of the window and the display show the state in its place (the framed
// window centred, or filling the display), the whole picture placed by the fit and every pixel of
// it nearest sampled, alike on every path; at the end the window destroyed from outside ends the
// run as its close box would. Full screen from "Game.ini" with the game's smoothing
// on covers the display and filters the picture linearly on every path; and a refused second
// start shows its message box readably whatever the locale, its text on standard error too.
// Skipped, saying so, where Xvfb or the window manager or the tools that read the display are
// missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/message_box.h"
#include "tests/app/background_run.h"
#include "tests/app/ostel_program.h"
#include "tests/app/window_frame.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace desktop_window_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::PictureBox;
using testsupport::DesktopWindow;

constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080;
constexpr int kGameWidth = 640, kGameHeight = 480;

struct Path {
  const char* graphics;
};
constexpr Path kPaths[] = {{"software"}, {"d3d11"}, {"d3d9"}};
void PrintTo(const Path& path, std::ostream* out) { *out << path.graphics; }

// A run of the program in the background on the desktop: a real window system, and the leak
// check of a sanitizer build off (the real X11 client libraries, and the desktop bus SDL reaches
// through them, keep allocations until the process ends, which it would report as the
// program's).
class DesktopRun : public ostel_program::BackgroundRun {
 public:
  DesktopRun(const fs::path& folder, const std::string& environment, const std::string& errors = "stderr.txt")
      : BackgroundRun(folder, DesktopEnvironment() + environment, fs::path(), errors) {}

 private:
  static std::string DesktopEnvironment() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "-u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY ASAN_OPTIONS='" +
           std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
  }
};

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", frame);
  return name;
}

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }
  testsupport::TempFolder folder_;
};

// A still game of the grid picture (every row and column a colour of its own) over its whole
// screen, in the folder; with `smoothing`, the game asks for its screen to be scaled smoothly.
void WriteGridGame(const fs::path& folder, const std::string& game_ini, bool smoothing = false) {
  testsupport::GameFolderContent content = ostel_program::StillGame(kGameWidth, kGameHeight, game_ini, false, {}, 60);
  content.game_dat.options[6] = smoothing ? 1 : 0;  // the smoothing option
  for (auto& [name, bytes] : content.extra_files)
    if (name == "Picture/quadrants.png") bytes = ostel_program::GridPng(kGameWidth, kGameHeight);
  testsupport::WriteGameFolder(folder, content);
}

// The visible window of the run, looked for a bounded number of times while it runs; 0 when
// none came.
unsigned long WaitForWindow(const testsupport::VirtualDesktop& desktop, DesktopRun& run) {
  unsigned long id = 0;
  for (int attempt = 0; attempt < 1000 && id == 0 && run.Running(); ++attempt) {
    usleep(20 * 1000);
    id = testsupport::FindDesktopWindow(desktop.Environment(), run.pid()).id;
  }
  return id;
}

// The window's states as a player meets them on the desktop, one run a path walking them all.
// After each action, the window manager's record of the window (its client area, its frame,
// its states) is read until it settles (a bounded number of times), then the display until the
// game has drawn into the new size (the game stopped while it is read), and then:
// - a window at a scale shows the picture at that scale, its framed window centred on the
//   display within a pixel; the whole display is covered by the window in the full-screen
//   state; a maximised window's frame fills the display; a dragged frame keeps its top-left
//   corner and the picture's shape;
// - the picture lies in the client area where the fit puts it, and every pixel of it is the
//   game's picture scaled by nearest sampling (the game's smoothing setting is off; a pixel whose
//   centre lies exactly on a border of two of the picture's columns or rows shows the one after,
//   as at 2.25 times in the full-screen state), so that every row and column of the picture
//   shows at the scales of 1 and more, and the three paths show the same pixels at every scale.
enum class Action { kNone, kKey, kMaximise, kRestore, kMove, kSize };
enum class Shape { kScaled, kWholeDisplay, kMaximised, kMoved, kDragged };
struct Step {
  const char* what;
  Action action;
  const char* key;  // kKey
  int width, height;  // kSize: the size asked for; kDragged: the client size that follows
  Shape shape;
  int scale;  // kScaled
};
constexpr Step kWalk[] = {
    {"at the start: scale 1", Action::kNone, nullptr, 0, 0, Shape::kScaled, 1},
    {"F4 once: scale 2", Action::kKey, "F4", 0, 0, Shape::kScaled, 2},
    {"F4 twice: the whole display", Action::kKey, "F4", 0, 0, Shape::kWholeDisplay, 0},
    {"F4 three times: scale 1, centred again", Action::kKey, "F4", 0, 0, Shape::kScaled, 1},
    {"F11: the whole display", Action::kKey, "F11", 0, 0, Shape::kWholeDisplay, 0},
    {"F11 again: scale 1, centred again", Action::kKey, "F11", 0, 0, Shape::kScaled, 1},
    {"the window manager's maximise", Action::kMaximise, nullptr, 0, 0, Shape::kMaximised, 0},
    {"the window manager's restore: scale 1, where it was", Action::kRestore, nullptr, 0, 0, Shape::kScaled, 1},
    {"moved to the display's top left corner", Action::kMove, nullptr, 0, 0, Shape::kMoved, 1},
    // A drag of the bottom right corner follows the side that asks for the larger scale:
    // 1001 / 640 < 777 / 480, so the height drives, 777 x 640 / 480 = 1036; 333 / 640 < 999 /
    // 480, the height again, 999 x 640 / 480 = 1332 (and 998 high, below).
    {"a drag to 1001 x 777: 1036 x 777", Action::kSize, nullptr, 1001, 777, Shape::kDragged, 0},
    {"a drag to 333 x 999: 1332 x 998", Action::kSize, nullptr, 333, 999, Shape::kDragged, 0},
    {"maximised by the window manager", Action::kMaximise, nullptr, 0, 0, Shape::kMaximised, 0},
    {"then F4: scale 1, centred", Action::kKey, "F4", 0, 0, Shape::kScaled, 1},
    {"F4: scale 2", Action::kKey, "F4", 0, 0, Shape::kScaled, 2},
    {"F4: the whole display", Action::kKey, "F4", 0, 0, Shape::kWholeDisplay, 0},
    {"F4: scale 1", Action::kKey, "F4", 0, 0, Shape::kScaled, 1},
    {"after the F4 cycle, maximised by the window manager", Action::kMaximise, nullptr, 0, 0, Shape::kMaximised, 0},
};

// Where the picture lies in a client area of cw x ch while it fills it (full screen, maximised):
// at the rate min((cw - 1) / 640, (ch - 1) / 480), its size truncated, centred (halves
// truncated), and each edge within a pixel of the client's edge taken to it.
PictureBox FittedPicture(int cw, int ch) {
  const double rate = std::min((cw - 1) / static_cast<double>(kGameWidth), (ch - 1) / static_cast<double>(kGameHeight));
  const int w = static_cast<int>(kGameWidth * rate), h = static_cast<int>(kGameHeight * rate);
  PictureBox box{(cw - w) / 2, (ch - h) / 2, 0, 0};
  box.right = box.left + w;
  box.bottom = box.top + h;
  const auto snap = [](int& edge, int to) {
    if (std::abs(edge - to) <= 1) edge = to;
  };
  snap(box.left, 0);
  snap(box.top, 0);
  snap(box.right, cw);
  snap(box.bottom, ch);
  return box;
}

// Whether the window has taken the step's shape (its picture aside).
bool HasShape(const Step& step, const testsupport::ManagedWindow& w, const testsupport::ManagedWindow& before) {
  if (!w.known) return false;
  switch (step.shape) {
    case Shape::kScaled:
      return !w.maximised && !w.full_screen && w.width == kGameWidth * step.scale && w.height == kGameHeight * step.scale &&
             w.frame_top > 0 && std::abs(w.OuterLeft() - (kDisplayWidth - w.OuterRight())) <= 1 &&
             std::abs(w.OuterTop() - (kDisplayHeight - w.OuterBottom())) <= 1;
    case Shape::kWholeDisplay:
      return w.full_screen && w.left == 0 && w.top == 0 && w.width == kDisplayWidth && w.height == kDisplayHeight;
    case Shape::kMaximised:
      return w.maximised && !w.full_screen && w.OuterLeft() == 0 && w.OuterTop() == 0 && w.OuterRight() == kDisplayWidth &&
             w.OuterBottom() == kDisplayHeight;
    case Shape::kMoved:
      return !w.maximised && !w.full_screen && w.OuterLeft() == 0 && w.OuterTop() == 0 && w.frame_top > 0 &&
             w.width == before.width && w.height == before.height;
    case Shape::kDragged:
      // The corner that is dragged moves; the other stays.
      return !w.maximised && !w.full_screen && w.width == step.width && w.height == step.height && w.left == before.left &&
             w.top == before.top;
  }
  return false;
}

PictureBox ExpectedPicture(const Step& step, const testsupport::ManagedWindow& w) {
  switch (step.shape) {
    case Shape::kScaled:
    case Shape::kMoved: return {0, 0, kGameWidth * step.scale, kGameHeight * step.scale};
    case Shape::kDragged: return {0, 0, step.width, step.height};
    default: return FittedPicture(w.width, w.height);
  }
}

// What the display shows of the window's client area.
struct Shown {
  PictureBox box;
  std::vector<uint32_t> pixels;  // the client area, row by row
  int width = 0, height = 0;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

Shown ReadShown(testsupport::DesktopConnection& desktop, const testsupport::ManagedWindow& w) {
  Shown shown;
  int width = 0, height = 0;
  const std::vector<uint32_t> screen = desktop.Screenshot(&width, &height);
  if (screen.empty() || w.left < 0 || w.top < 0 || w.left + w.width > width || w.top + w.height > height) return shown;
  shown.width = w.width;
  shown.height = w.height;
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x)
      shown.pixels.push_back(screen[static_cast<size_t>(w.top + y) * static_cast<size_t>(width) + static_cast<size_t>(w.left + x)]);
  shown.box = ostel_program::FindPicture(shown.width, shown.height, [&](int x, int y) { return shown.At(x, y); });
  return shown;
}

bool SameBox(const PictureBox& a, const PictureBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void ExpectBox(const PictureBox& got, const PictureBox& want) {
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.bottom, want.bottom);
}

// The picture's column (row) that a display column (row) of a picture drawn `drawn` wide shows by
// nearest sampling: the one under the pixel's centre, floor((x + 1/2) x size / drawn), a centre
// on a border taking the column after it.
int Nearest(int x, int size, int drawn) { return static_cast<int>((2LL * x + 1) * size / (2LL * drawn)); }

// Every pixel of the picture in the box is the grid picture's by nearest sampling; and at the
// scales of 1 and more, every column shows along the middle row and every row along the middle
// column.
void ExpectGridNearestScaled(const Shown& shown, const PictureBox& box) {
  const int drawn_w = box.right - box.left, drawn_h = box.bottom - box.top;
  int wrong = 0;
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, shown.height); ++y)
    for (int x = std::max(box.left, 0); x < std::min(box.right, shown.width); ++x) {
      const int column = Nearest(x - box.left, kGameWidth, drawn_w), row = Nearest(y - box.top, kGameHeight, drawn_h);
      const uint32_t got = shown.At(x, y);
      const bool column_ok = ostel_program::GridColumn(got) == column;
      const bool row_ok = ostel_program::GridRow(got) == row;
      const bool grid = got == ostel_program::GridColour(ostel_program::GridColumn(got), ostel_program::GridRow(got));
      if (!(grid && column_ok && row_ok) && ++wrong <= 3)
        ADD_FAILURE() << "at " << x << "," << y << ": column " << ostel_program::GridColumn(got) << " row "
                      << ostel_program::GridRow(got) << " (" << std::hex << got << std::dec << ") for the picture's "
                      << column << "," << row;
    }
  EXPECT_EQ(wrong, 0);
  if (drawn_w < kGameWidth || drawn_h < kGameHeight || shown.box.right <= shown.box.left) return;
  std::vector<bool> columns(kGameWidth), rows(kGameHeight);
  for (int x = shown.box.left; x < shown.box.right; ++x) {
    const int c = ostel_program::GridColumn(shown.At(x, (shown.box.top + shown.box.bottom) / 2));
    if (c < kGameWidth) columns[static_cast<size_t>(c)] = true;
  }
  for (int y = shown.box.top; y < shown.box.bottom; ++y) {
    const int r = ostel_program::GridRow(shown.At((shown.box.left + shown.box.right) / 2, y));
    if (r < kGameHeight) rows[static_cast<size_t>(r)] = true;
  }
  EXPECT_EQ(std::count(columns.begin(), columns.end(), true), kGameWidth);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), true), kGameHeight);
}

// Every pixel of the picture in the box is the grid picture filtered linearly: each channel the
// picture's four nearest pixels weighted by the distance of the pixel's centre from theirs (the
// edges held), computed exactly, within `tolerance` (the samplers weigh in fixed point).
// Returns the largest departure seen.
int ExpectGridSmoothlyScaled(const Shown& shown, const PictureBox& box, int tolerance) {
  const int drawn_w = box.right - box.left, drawn_h = box.bottom - box.top;
  // The place of a display pixel's centre among the picture's: (2x + 1) x size / (2 x drawn) - 1/2.
  const auto place = [](int x, int size, int drawn, int* first, double* fraction) {
    const double at = (2.0 * x + 1) * size / (2.0 * drawn) - 0.5;
    const int below = static_cast<int>(std::floor(at));
    *fraction = at - below;
    *first = below;
  };
  int worst = 0, wrong = 0;
  for (int y = std::max(box.top, 0); y < std::min(box.bottom, shown.height); ++y) {
    int row = 0;
    double fy = 0;
    place(y - box.top, kGameHeight, drawn_h, &row, &fy);
    const int r0 = std::clamp(row, 0, kGameHeight - 1), r1 = std::clamp(row + 1, 0, kGameHeight - 1);
    for (int x = std::max(box.left, 0); x < std::min(box.right, shown.width); ++x) {
      int column = 0;
      double fx = 0;
      place(x - box.left, kGameWidth, drawn_w, &column, &fx);
      const int c0 = std::clamp(column, 0, kGameWidth - 1), c1 = std::clamp(column + 1, 0, kGameWidth - 1);
      const uint32_t got = shown.At(x, y);
      int departure = 0;
      for (const int shift : {16, 8, 0}) {
        const auto part = [&](int c, int r) { return static_cast<double>(ostel_program::GridColour(c, r) >> shift & 0xFF); };
        const double want = (1 - fx) * (1 - fy) * part(c0, r0) + fx * (1 - fy) * part(c1, r0) +
                            (1 - fx) * fy * part(c0, r1) + fx * fy * part(c1, r1);
        departure = std::max(departure, static_cast<int>(std::ceil(std::fabs(static_cast<int>(got >> shift & 0xFF) - want) - 1e-9)));
      }
      worst = std::max(worst, departure);
      if (departure > tolerance && ++wrong <= 3)
        ADD_FAILURE() << "at " << x << "," << y << " " << std::hex << got << std::dec << " departs by " << departure;
    }
  }
  EXPECT_EQ(wrong, 0);
  return worst;
}

// The display, read with the game stopped (so that it draws nothing meanwhile), until the game
// has drawn the picture into the box: the box holds its pixels, and its corners show the
// picture's corners (read a bounded number of times).
Shown ReadShownPicture(testsupport::DesktopConnection& x, DesktopRun& run, const testsupport::ManagedWindow& w,
                       const PictureBox& box) {
  Shown shown;
  for (int attempt = 0; attempt < 1500; ++attempt) {
    {
      const ostel_program::Paused paused(run.pid());
      shown = ReadShown(x, w);
    }
    if (SameBox(shown.box, box) && box.right > box.left && box.bottom > box.top &&
        shown.At(box.left, box.top) == ostel_program::GridColour(0, 0) &&
        shown.At(box.right - 1, box.bottom - 1) == ostel_program::GridColour(kGameWidth - 1, kGameHeight - 1))
      break;
    usleep(20 * 1000);
  }
  return shown;
}

// The file a run names in its environment (kCountsEnvironment) and writes a line to after
// every frame, in its folder.
constexpr const char* kCountsFile = "counts.txt";
const std::string kCountsEnvironment = std::string(" OSTEL_COUNTS_FILE=") + kCountsFile + " OSTEL_COUNTS_EVERY=1";

// The last frame the run has finished, as the last whole line of its counts file says ("frame
// N ..."); -1 before the first.
long long LastFrameRun(const fs::path& counts) {
  std::ifstream in(counts, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  const std::streamoff size = in.tellg();
  const std::streamoff from = std::max<std::streamoff>(0, size - 1024);  // more than two lines
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.seekg(from);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  const size_t end = tail.rfind('\n');
  const size_t start = end == std::string::npos ? std::string::npos : tail.rfind("frame ", end);
  return start == std::string::npos ? -1 : std::strtoll(tail.c_str() + start + 6, nullptr, 10);
}

// Waits until the game has read the keyboard since the call (after a key went up). A frame reads
// it at its start, so the second frame to finish after the call is one that began after it.
// Asked every 10 ms while the run lives, a bounded number of times; false when it never came.
bool WaitForKeyboardRead(DesktopRun& run, const fs::path& counts, int tries) {
  const long long seen = LastFrameRun(counts) + 2;
  for (int attempt = 0; attempt < tries && LastFrameRun(counts) < seen && run.Running(); ++attempt) usleep(10 * 1000);
  return LastFrameRun(counts) >= seen;
}

class DesktopWindowRun : public DesktopTest, public testing::WithParamInterface<Path> {
 protected:
  // The windowed grid game in the path's own folder.
  fs::path WindowedGridGame() {
    const fs::path folder = folder_.path() / GetParam().graphics;
    fs::create_directories(folder);
    WriteGridGame(folder, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n");
    return folder;
  }
  // The environment of a run on the desktop on the path; the run ends when the test is done (its
  // frame limit only ends a run left behind).
  std::string RunEnvironment(const testsupport::VirtualDesktop& desktop) const {
    return desktop.Environment() + " OSTEL_GRAPHICS=" + GetParam().graphics + " OSTEL_CLOSE_AFTER_FRAMES=1000000";
  }
};

TEST_P(DesktopWindowRun, KeysAndTheWindowManagerGiveEachStateItsPlaceAndTheWholePictureNearestScaled) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection x(desktop.Environment());
  ASSERT_TRUE(x.ok());
  const fs::path folder = WindowedGridGame();
  DesktopRun run(folder, RunEnvironment(desktop) + kCountsEnvironment);
  unsigned long id = WaitForWindow(desktop, run);
  ASSERT_NE(id, 0u) << run.StandardError();
  // The window as the X server has it; a window made anew (as a renderer may do once) is found
  // again.
  const auto describe = [&] {
    testsupport::ManagedWindow w = x.Describe(id);
    if (!w.known) {
      id = testsupport::FindDesktopWindow(desktop.Environment(), run.pid()).id;
      w = x.Describe(id);
    }
    return w;
  };
  testsupport::ManagedWindow before = describe();
  for (const Step& step : kWalk) {
    SCOPED_TRACE(step.what);
    Step expected = step;
    if (step.shape == Shape::kDragged) {
      // The drag sets the scale to the driving side's ratio (the frame is the same around the
      // proposed and the corrected size), and the window takes the screen's size at that scale,
      // truncated: 999 / 480 x 480 is 998.99... in floating point, so 998.
      const bool width_drives = step.width * kGameHeight > step.height * kGameWidth;  // width / 640 > height / 480
      const double rate = width_drives ? step.width / static_cast<double>(kGameWidth)
                                       : step.height / static_cast<double>(kGameHeight);
      expected.width = static_cast<int>(kGameWidth * rate);
      expected.height = static_cast<int>(kGameHeight * rate);
    }
    testsupport::ManagedWindow w;
    const auto settled = [&] {
      w = describe();
      return HasShape(expected, w, before);
    };
    switch (step.action) {
      case Action::kNone: break;
      // The key is held until the window has its new shape, for up to half a minute: the game
      // reads the keys once a frame, and on the software path each frame of the whole display
      // goes to the X server as an 8 MB image, which takes seconds on a busy two-core machine (a
      // key let go within one frame is never seen, as a player's too short tap).
      // The game sees a key pressed when it is down at a frame's start and was up at the one
      // before: a key let go and pressed again between two of its frames stays held for it, and
      // its second press is never seen (a frame of the whole display can take longer than the
      // test takes to look at the display between two keys). So the next key waits until the
      // game has read the keyboard with this one up: two frames after it went up.
      case Action::kKey:
        testsupport::HoldKeyUntil(desktop.Environment(), id, step.key, 3000, settled);
        EXPECT_TRUE(WaitForKeyboardRead(run, folder / kCountsFile, 3000)) << "the game ran no frame after the key went up";
        break;
      case Action::kMaximise: x.RequestMaximised(id, true); break;
      case Action::kRestore: x.RequestMaximised(id, false); break;
      case Action::kMove: x.RequestFramePosition(id, 0, 0); break;
      case Action::kSize: x.RequestSize(id, step.width, step.height); break;
    }
    // The window manager's record, until it holds the shape (asked a bounded number of times:
    // for up to half a minute, which only a hang uses up; a device that makes every graph again
    // for a new screen mode takes seconds on a busy two-core machine).
    w = describe();
    for (int attempt = 0; attempt < 3000 && !HasShape(expected, w, before); ++attempt) {
      usleep(10 * 1000);
      w = describe();
    }
    EXPECT_TRUE(HasShape(expected, w, before))
        << "client " << w.left << "," << w.top << " " << w.width << "x" << w.height << " frame " << w.frame_left << ","
        << w.frame_top << "," << w.frame_right << "," << w.frame_bottom << (w.maximised ? " maximised" : "")
        << (w.full_screen ? " full screen" : "");
    const PictureBox box = ExpectedPicture(expected, w);
    const Shown shown = ReadShownPicture(x, run, w, box);
    ASSERT_FALSE(shown.pixels.empty());
    ExpectBox(shown.box, box);
    ExpectGridNearestScaled(shown, box);
    before = w;
  }
  // The window destroyed from outside (as a tool or a session's end destroys it) ends the run as
  // its close box does: status 0 and "Game.ini" written back whole (its keys beyond the four
  // the game came with), marked as a clean end.
  std::system((desktop.Environment() + " xdotool windowclose " + std::to_string(id) + " >/dev/null 2>&1").c_str());
  EXPECT_EQ(run.Wait(), 0) << run.StandardError();
  std::ifstream ini(folder / "Game.ini", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("Start=0"), std::string::npos) << written;
  EXPECT_NE(written.find("Display_Number="), std::string::npos) << written;
}

// F4 takes the window to the next scale only while the game's screen at that scale, less a
// hundredth, fits the client area a window with a title bar may have (the usable height less
// the title bar); past that it goes to the window that covers the display. On two displays of
// odd sizes around the step for the 640 x 480 game at scale 2 (964.8 high): 975 high, where it
// fits the display but not under the title bar, and 1011 high, where it fits under it, with its
// framed window inside the display. The title bar the window manager gives must lie between the
// two margins (10.2 and 46.2 pixels) for the rows to tell the branches apart.
using DesktopScaleRun = DesktopTest;

TEST_F(DesktopScaleRun, F4TakesTheNextScaleOnlyWhereItFitsUnderTheTitleBar) {
  struct Case {
    const char* what;
    int width, height;
    bool scale_two;
  };
  const Case cases[] = {
      {"975 high: fits the display, not under the title bar", 1301, 975, false},
      {"1011 high: fits under the title bar", 1301, 1011, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::VirtualDesktop desktop(c.width, c.height);
    ASSERT_TRUE(desktop.ok()) << desktop.error();
    testsupport::DesktopConnection x(desktop.Environment());
    ASSERT_TRUE(x.ok());
    const fs::path folder = folder_.path() / std::to_string(c.height);
    fs::create_directories(folder);
    WriteGridGame(folder, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n");
    DesktopRun run(folder, desktop.Environment() + " OSTEL_GRAPHICS=software OSTEL_CLOSE_AFTER_FRAMES=1000000" +
                               kCountsEnvironment);
    const unsigned long id = WaitForWindow(desktop, run);
    ASSERT_NE(id, 0u) << run.StandardError();
    testsupport::ManagedWindow w = x.Describe(id);
    for (int attempt = 0; attempt < 3000 && !(w.known && w.frame_top > 0 && w.width == kGameWidth); ++attempt) {
      usleep(10 * 1000);
      w = x.Describe(id);
    }
    ASSERT_GT(w.frame_top, 10) << "the window manager's title bar is too low for the rows";
    ASSERT_LE(w.frame_top, 46) << "the window manager's title bar is too high for the rows";
    const auto settled = [&] {
      w = x.Describe(id);
      if (!w.known) return false;
      if (c.scale_two) return !w.full_screen && w.width == 2 * kGameWidth && w.height == 2 * kGameHeight;
      return w.full_screen && w.left == 0 && w.top == 0 && w.width == c.width && w.height == c.height;
    };
    testsupport::HoldKeyUntil(desktop.Environment(), id, "F4", 3000, settled);
    for (int attempt = 0; attempt < 300 && !settled(); ++attempt) usleep(10 * 1000);
    EXPECT_TRUE(settled()) << "client " << w.left << "," << w.top << " " << w.width << "x" << w.height << " frame "
                           << w.frame_left << "," << w.frame_top << "," << w.frame_right << "," << w.frame_bottom
                           << (w.full_screen ? " full screen" : "");
    if (c.scale_two) {
      EXPECT_GE(w.OuterTop(), 0);
      EXPECT_LE(w.OuterBottom(), c.height);
    }
    std::system((desktop.Environment() + " xdotool windowclose " + std::to_string(id) + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(run.Wait(), 0) << run.StandardError();
  }
}

// A window the player minimises and restores comes back where it was, at its size and in its
// state, and the game draws its whole picture into it again: centred at the start, moved to an
// odd place on the display, and maximised. The window manager animates the window away and back
// (its iconify animation); what counts is where the window settles.
struct MinimiseCase {
  const char* what;
  Action action;  // what makes the state first: kNone, kMove or kMaximise
  Shape shape;
};
constexpr MinimiseCase kMinimiseCases[] = {
    {"centred at the start", Action::kNone, Shape::kScaled},
    {"moved to an odd place", Action::kMove, Shape::kMoved},
    {"maximised", Action::kMaximise, Shape::kMaximised},
};
constexpr int kMovedLeft = 101, kMovedTop = 53;

bool SamePlace(const testsupport::ManagedWindow& a, const testsupport::ManagedWindow& b) {
  return a.known && b.known && a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
         a.maximised == b.maximised && a.full_screen == b.full_screen;
}

TEST_P(DesktopWindowRun, AWindowMinimisedAndRestoredComesBackWhereItWasWithItsPicture) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection x(desktop.Environment());
  ASSERT_TRUE(x.ok());
  DesktopRun run(WindowedGridGame(), RunEnvironment(desktop));
  const unsigned long id = WaitForWindow(desktop, run);
  ASSERT_NE(id, 0u) << run.StandardError();
  testsupport::ManagedWindow before = x.Describe(id);
  for (const MinimiseCase& c : kMinimiseCases) {
    SCOPED_TRACE(c.what);
    const Step step{c.what, c.action, nullptr, 0, 0, c.shape, 1};
    if (c.action == Action::kMove) x.RequestFramePosition(id, kMovedLeft, kMovedTop);
    if (c.action == Action::kMaximise) x.RequestMaximised(id, true);
    const auto placed = [&](const testsupport::ManagedWindow& w) {
      if (c.action != Action::kMove) return HasShape(step, w, before);
      return w.known && !w.maximised && !w.full_screen && w.frame_top > 0 && w.OuterLeft() == kMovedLeft &&
             w.OuterTop() == kMovedTop && w.width == before.width && w.height == before.height;
    };
    testsupport::ManagedWindow w = x.Describe(id);
    for (int attempt = 0; attempt < 3000 && !placed(w); ++attempt) {
      usleep(10 * 1000);
      w = x.Describe(id);
    }
    ASSERT_TRUE(placed(w)) << "client " << w.left << "," << w.top << " " << w.width << "x" << w.height;
    const PictureBox box = c.shape == Shape::kMaximised ? FittedPicture(w.width, w.height)
                                                        : PictureBox{0, 0, kGameWidth, kGameHeight};
    ExpectBox(ReadShownPicture(x, run, w, box).box, box);
    const testsupport::ManagedWindow shown = w;
    x.RequestMinimised(id);
    for (int attempt = 0; attempt < 3000 && !w.minimised; ++attempt) {
      usleep(10 * 1000);
      w = x.Describe(id);
    }
    ASSERT_TRUE(w.minimised);
    // A while minimised, as a player leaves a game for another window.
    usleep(300 * 1000);
    x.RequestActivated(id);
    for (int attempt = 0; attempt < 3000 && (w.minimised || !SamePlace(w, shown)); ++attempt) {
      usleep(10 * 1000);
      w = x.Describe(id);
    }
    // Settled: it stays there (a window the game moves after the window manager's animation
    // would only show there later).
    usleep(500 * 1000);
    w = x.Describe(id);
    EXPECT_FALSE(w.minimised);
    EXPECT_TRUE(SamePlace(w, shown)) << "client " << shown.left << "," << shown.top << " " << shown.width << "x"
                                     << shown.height << " came back at " << w.left << "," << w.top << " " << w.width
                                     << "x" << w.height << (w.maximised ? " maximised" : "");
    const Shown again = ReadShownPicture(x, run, shown, box);
    ASSERT_FALSE(again.pixels.empty());
    ExpectBox(again.box, box);
    ExpectGridNearestScaled(again, box);
    before = w;
  }
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Wait(), 0) << run.StandardError();
}

// Full screen from "Game.ini", with the game's smoothing on: the window covers the display at
// its own size (a window the display resizes keeps that size, not one the game's shape would ask
// for), and the picture is fitted into it with its shape kept, 1440 x 1080 at 240, filtered
// linearly on every path: each pixel within 1 of the exact blend of its four nearest.
TEST_P(DesktopWindowRun, FullScreenCoversTheDisplayAndFitsThePicture) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection x(desktop.Environment());
  ASSERT_TRUE(x.ok());
  const Path& path = GetParam();
  const fs::path folder = folder_.path() / path.graphics;
  fs::create_directories(folder);
  WriteGridGame(folder, "Start=0\r\nWindowModeFlag=0\r\nSEandBGM=0\r\nFrameSkip=0\r\n", true);
  DesktopRun run(folder, desktop.Environment() + " OSTEL_GRAPHICS=" + path.graphics + " OSTEL_CLOSE_AFTER_FRAMES=1000000");
  const unsigned long id = WaitForWindow(desktop, run);
  ASSERT_NE(id, 0u) << run.StandardError();
  testsupport::ManagedWindow w = x.Describe(id);
  for (int attempt = 0; attempt < 3000 && !(w.full_screen && w.width == kDisplayWidth); ++attempt) {
    usleep(10 * 1000);
    w = x.Describe(id);
  }
  EXPECT_TRUE(w.full_screen);
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.width, kDisplayWidth);
  EXPECT_EQ(w.height, kDisplayHeight);
  const PictureBox box{240, 0, 1680, 1080};
  const Shown shown = ReadShownPicture(x, run, w, box);
  ASSERT_FALSE(shown.pixels.empty());
  ExpectBox(shown.box, box);
  const int worst = ExpectGridSmoothlyScaled(shown, box, 1);
  RecordProperty("largest_departure", worst);
  kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.Wait(), 0) << run.StandardError();
}

// A window destroyed from outside (XDestroyWindow, as a tool or the end of a desktop session
// does) ends the run as its close box does, in a window and full screen, with the focus or with
// another window holding it: status 0, and "Game.ini" written back whole (its keys beyond the
// four the game came with, its window mode as it was) and marked as a clean end. The window
// system's requests about the window that follow its destruction fail; none of them may end the
// player. Each run is first seen playing: its window in its state and its picture drawn.
struct DestroyCase {
  const char* what;
  bool full_screen;
  bool active;  // the game's window has the focus; else a window of the test's has it
};
constexpr DestroyCase kDestroyCases[] = {
    {"in a window, active", false, true},
    {"in a window, another window active", false, false},
    {"full screen, active", true, true},
    {"full screen, another window active", true, false},
};

TEST_P(DesktopWindowRun, AWindowDestroyedFromOutsideEndsTheRunAsItsCloseBoxDoesInAWindowOrFullScreenActiveOrNot) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection x(desktop.Environment());
  ASSERT_TRUE(x.ok());
  int number = 0;
  for (const DestroyCase& c : kDestroyCases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = folder_.path() / GetParam().graphics / std::to_string(number++);
    fs::create_directories(folder);
    const std::string mode = c.full_screen ? "0" : "1";
    WriteGridGame(folder, "Start=0\r\nWindowModeFlag=" + mode + "\r\nSEandBGM=0\r\nFrameSkip=0\r\n");
    DesktopRun run(folder, RunEnvironment(desktop));
    const unsigned long id = WaitForWindow(desktop, run);
    ASSERT_NE(id, 0u) << run.StandardError();
    const auto placed = [&](const testsupport::ManagedWindow& w) {
      return w.known && w.full_screen == c.full_screen &&
             w.width == (c.full_screen ? kDisplayWidth : kGameWidth) &&
             w.height == (c.full_screen ? kDisplayHeight : kGameHeight);
    };
    testsupport::ManagedWindow w = x.Describe(id);
    for (int attempt = 0; attempt < 3000 && !placed(w); ++attempt) {
      usleep(10 * 1000);
      w = x.Describe(id);
    }
    ASSERT_TRUE(placed(w)) << "client " << w.left << "," << w.top << " " << w.width << "x" << w.height;
    const PictureBox box = c.full_screen ? PictureBox{240, 0, 1680, 1080} : PictureBox{0, 0, kGameWidth, kGameHeight};
    ExpectBox(ReadShownPicture(x, run, w, box).box, box);
    const unsigned long other = c.active ? 0 : x.OpenWindow("another program", 101, 53, 301, 201);
    ASSERT_TRUE(c.active || other != 0);
    const unsigned long focus = c.active ? id : other;
    x.RequestActivated(focus);
    for (int attempt = 0; attempt < 3000 && x.ActiveWindow() != focus; ++attempt) usleep(10 * 1000);
    ASSERT_EQ(x.ActiveWindow(), focus);
    x.DestroyWindow(id);
    EXPECT_EQ(run.Wait(), 0) << run.StandardError();
    if (other != 0) x.DestroyWindow(other);
    std::ifstream ini(folder / "Game.ini", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("Start=0"), std::string::npos) << written;
    EXPECT_NE(written.find("WindowModeFlag=" + mode), std::string::npos) << written;
    EXPECT_NE(written.find("Display_Number="), std::string::npos) << written;
  }
}

// A game whose screen is a row taller than the display starts with its framed window's top-left
// corner on the display (its title bar within reach, centred across). A second start of the same
// game while the first plays is refused with a message box. Under a
// locale that names no language of the text, the box shows the text glyph for glyph in the
// system's faces (as the box's own drawing of that text shows it), its caption is the window's
// title, and the same "[caption] text" line is on standard error; Enter dismisses it and the
// start ends with status 1.
using DesktopMessageBoxRun = DesktopTest;

// A windowed still game of the size in the folder; the first run of it plays on, capturing its
// frame 30 into "frames/" so that a test knows it is up.
void WriteWindowedStillGame(const fs::path& folder, int width, int height) {
  fs::create_directories(folder / "frames");
  testsupport::WriteGameFolder(
      folder, ostel_program::StillGame(width, height, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n",
                                       false, {}, 60));
}
constexpr char kFirstRunEnvironment[] =
    " OSTEL_GRAPHICS=software OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=30 OSTEL_CLOSE_AFTER_FRAMES=1000000";

// The box of a refused second start: up once its line is on standard error and its window
// shows (asked a bounded number of times while the run lives); id 0 when none came.
DesktopWindow WaitForRefusalBox(const testsupport::VirtualDesktop& desktop, DesktopRun& second) {
  DesktopWindow box;
  for (int attempt = 0; attempt < 3000 && second.Running() && box.id == 0; ++attempt) {
    usleep(20 * 1000);
    if (second.StandardError().find('\n') != std::string::npos)
      box = testsupport::FindDesktopWindow(desktop.Environment(), second.pid());
  }
  return box;
}

TEST_F(DesktopMessageBoxRun, AWindowLargerThanTheDisplayStartsOnItAndARefusedSecondStartShowsItsMessageReadably) {
  constexpr int kDesktopWidth = 1280, kDesktopHeight = 800;
  testsupport::VirtualDesktop desktop(kDesktopWidth, kDesktopHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  testsupport::DesktopConnection connection(desktop.Environment());
  ASSERT_TRUE(connection.ok());
  const fs::path folder = folder_.path() / "game";
  constexpr int kTallWidth = 1001, kTallHeight = kDesktopHeight + 1;
  WriteWindowedStillGame(folder, kTallWidth, kTallHeight);
  DesktopRun first(folder, desktop.Environment() + kFirstRunEnvironment);
  ASSERT_TRUE(first.WaitForFile(folder / "frames" / FrameName(30))) << first.StandardError();
  {
    // The window as the window manager placed it (read until its frame is known, a bounded
    // number of times): the framed window's left and top edges on the display, its left edge
    // where centring puts it.
    const unsigned long id = testsupport::FindDesktopWindow(desktop.Environment(), first.pid()).id;
    ASSERT_NE(id, 0u);
    testsupport::ManagedWindow w = connection.Describe(id);
    for (int attempt = 0; attempt < 3000 && !(w.known && w.frame_top > 0); ++attempt) {
      usleep(10 * 1000);
      w = connection.Describe(id);
    }
    ASSERT_TRUE(w.known && w.frame_top > 0);
    EXPECT_EQ(w.height, kTallHeight);
    EXPECT_EQ(w.OuterTop(), 0) << "frame " << w.frame_left << "," << w.frame_top << "," << w.frame_right << ","
                               << w.frame_bottom;
    EXPECT_LE(std::abs(w.OuterLeft() - (kDesktopWidth - w.OuterRight())), 1) << w.OuterLeft() << " " << w.OuterRight();
  }
  // The second run starts in the same game folder; its standard error goes to its own file.
  DesktopRun second(folder, desktop.Environment() + " LANG=C.UTF-8 LC_ALL=C.UTF-8 OSTEL_GRAPHICS=software",
                    "stderr-second.txt");
  DesktopWindow box = WaitForRefusalBox(desktop, second);
  ASSERT_NE(box.id, 0u) << second.StandardError();
  const std::string line = second.StandardError();
  ASSERT_GE(line.size(), 4u);
  ASSERT_EQ(line[0], '[') << line;
  const size_t close = line.find("] ");
  ASSERT_NE(close, std::string::npos) << line;
  const std::string caption = line.substr(1, close - 1);
  const std::string text = line.substr(close + 2, line.size() - close - 3);
  EXPECT_NE(text.find("Ostel.exe"), std::string::npos) << text;
  // The window's title is the caption, in UTF-8.
  const std::string title = testsupport::ReadCommand(desktop.Environment() + " xprop -id " + std::to_string(box.id) +
                                                     " _NET_WM_NAME 2>/dev/null");
  EXPECT_EQ(title, "_NET_WM_NAME(UTF8_STRING) = \"" + caption + "\"\n");
  // Every character has a glyph, and the display shows the box's drawing of the text.
  const platform::MessageBoxPicture expected = platform::DrawMessageBoxPicture(text);
  EXPECT_EQ(expected.missing_glyphs, 0);
  ASSERT_EQ(box.width, expected.width);
  ASSERT_EQ(box.height, expected.height);
  // The box draws itself once it is mapped: the display is read until it shows the box (a
  // bounded number of times).
  int wrong = -1;
  for (int attempt = 0; attempt < 600 && wrong != 0; ++attempt) {
    if (attempt > 0) {
      usleep(50 * 1000);
      box = testsupport::FindDesktopWindow(desktop.Environment(), second.pid());  // where the manager put it
      ASSERT_EQ(box.width, expected.width);
    }
    const std::vector<uint32_t> display =
        testsupport::ScreenshotDisplay(desktop.Environment(), kDesktopWidth, kDesktopHeight, folder.string());
    ASSERT_EQ(display.size(), size_t{kDesktopWidth} * kDesktopHeight);
    wrong = 0;
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x) {
        const uint32_t got = display[static_cast<size_t>(box.top + y) * kDesktopWidth + static_cast<size_t>(box.left + x)];
        if (got != expected.pixels[static_cast<size_t>(y) * expected.width + x]) ++wrong;
      }
  }
  EXPECT_EQ(wrong, 0);
  std::system((desktop.Environment() + " xdotool windowactivate --sync " + std::to_string(box.id) +
               " key Return >/dev/null 2>&1")
                  .c_str());
  EXPECT_EQ(second.Wait(), 1) << second.StandardError();
  kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.StandardError();
}

// A refused second start whose box is up ends when it is sent the end signal: the signal closes
// the box as its button would, and the start ends as a refused one (status 1) within a short
// wait, the box gone from the display; the first run plays on.
TEST_F(DesktopMessageBoxRun, AnEndSignalClosesARefusedSecondStartsBoxAndTheStartEndsRefused) {
  testsupport::VirtualDesktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const fs::path folder = folder_.path() / "game";
  WriteWindowedStillGame(folder, kGameWidth, kGameHeight);
  DesktopRun first(folder, desktop.Environment() + kFirstRunEnvironment);
  ASSERT_TRUE(first.WaitForFile(folder / "frames" / FrameName(30))) << first.StandardError();
  DesktopRun second(folder, desktop.Environment() + " OSTEL_GRAPHICS=software", "stderr-second.txt");
  ASSERT_NE(WaitForRefusalBox(desktop, second).id, 0u) << second.StandardError();
  kill(second.pid(), SIGTERM);
  // Ten seconds at most: the start's own limit for an end signal is a minute.
  int waited = 0;
  while (second.Running() && waited < 1000) {
    usleep(10 * 1000);
    ++waited;
  }
  EXPECT_FALSE(second.Running()) << "the refused start still runs ten seconds after the end signal";
  EXPECT_EQ(second.Wait(), 1) << second.StandardError();
  EXPECT_TRUE(first.Running());
  kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.StandardError();
}

// The same expectations on every path: the software renderer and both devices.
INSTANTIATE_TEST_SUITE_P(Paths, DesktopWindowRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.graphics); });

}  // namespace desktop_window_run_test
