// Text drawn by the software renderer, the Direct3D 11 device and the Direct3D 9 device, each held
// to its own rule (tests/app/text_model.h): a game whose text pictures show a face of large
// descent ("DejaVu Serif", installed and as the game's own font file) at every size from 12 to
// 32, anti-aliased without and with outlines of widths 1 to 3, and plain without and with an
// outline, in many colours over tiles of many colours, a few over their shadows. Every pixel of
// the software frame is the software model's; every pixel of a device frame is the device
// model's within the device's rounding of its two blends. Between the paths, a pixel outside the
// text lies within the rounding of CompareDemoScreens, and a text pixel within the difference of
// the two rules there (plus that rounding). The glyphs' tops and descenders reach as deep as the
// face's own outlines say, on every path.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/app/text_model.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/font_packages.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace text_paths_run_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;
using text_model::PlacedCharacter;

constexpr int kWidth = 640;
constexpr int64_t kBackgroundFrame = 10;  // before the pictures show
constexpr int64_t kTextFrame = 40;

// The writer's text colours (system database type 12) that the pictures use.
uint32_t Palette(int index) {
  switch (index) {
    case 0: return 0xFFFFFF;
    case 1: return 0x000000;
    case 2: return 0xFF5050;
    case 3: return 0x50FF50;
    case 4: return 0x50A0FF;
    case 5: return 0xFFFF50;
    case 6: return 0x50FFFF;
    case 7: return 0xFF50FF;
    default: return 0xFFA040;  // 10
  }
}
constexpr int kTextColours[] = {0, 2, 3, 4, 5, 6, 7, 10};
constexpr int kEdgeColours[] = {1, 4, 2, 6};

// One text picture: its place and text, and the characters it draws (a shadow before its
// character), with the characters whose tops and bottoms are measured.
struct Picture {
  int x = 0, y = 0;
  std::string text;
};
struct Layout {
  std::vector<Picture> pictures;
  std::vector<PlacedCharacter> drawn;
  std::vector<PlacedCharacter> measured;
};

// A row per size: "lxgyjpq" anti-aliased without outline in white, "gWfy" in other colours with
// an outline of width 1, 2 or 3 in another, and at sizes 13, 22 and 31 "g" plain and "y" plain
// with an outline of width 1: 48 fonts, within the 50 the game's font cache keeps before it
// empties itself. Sizes 12 to 22 in the left column, 23 to 32 in the right; sizes 14 and 27 over
// their shadows (1 pixel down and right, in black). Each character is placed by "\ax"; the first
// seven are measured (but over shadows).
Layout TextLayout() {
  Layout layout;
  int y_left = 4, y_right = 4;
  for (int size = 12; size <= 32; ++size) {
    const int i = size - 12;
    const bool left = size <= 22;
    int& y = left ? y_left : y_right;
    Picture picture;
    picture.x = left ? 4 : 326;
    picture.y = y;
    const bool shadow = size == 14 || size == 27;
    picture.text = std::string(shadow ? "\\sh+" : "\\sh-") + "\\f[" + std::to_string(size) + "]";
    const int step = size * 3 / 5 + 2;
    int pen = 0;
    PlacedCharacter c;
    c.size = size;
    const auto put = [&](char16_t code, bool measured) {
      picture.text += "\\ax[" + std::to_string(pen) + "]" + static_cast<char>(code);
      c.code = code;
      c.x = picture.x + pen;
      c.y = picture.y;
      if (shadow) {
        PlacedCharacter s = c;
        s.x += 1;
        s.y += 1;
        s.colour = s.edge_colour = 0;
        layout.drawn.push_back(s);
      }
      layout.drawn.push_back(c);
      if (measured && !shadow) layout.measured.push_back(c);
      pen += step + 2 * c.edge;
    };
    // White: far enough from every tile's colour that a third of the way shows.
    picture.text += "\\c[0]";
    c.colour = Palette(0);
    for (char16_t code : std::u16string(u"lxgyjpq")) put(code, true);
    const int edge = 1 + i % 3;
    const int edge_colour = kEdgeColours[static_cast<size_t>(i) % std::size(kEdgeColours)];
    const int outlined = kTextColours[static_cast<size_t>(i) % std::size(kTextColours)];
    picture.text += (edge == 1 ? std::string("\\E") : "\\wE[" + std::to_string(edge) + "]") + "\\cE[" +
                    std::to_string(edge_colour) + "]\\c[" + std::to_string(outlined) + "]";
    c.edge = edge;
    c.edge_colour = Palette(edge_colour);
    c.colour = Palette(outlined);
    pen += 4;
    for (char16_t code : std::u16string(u"gWfy")) put(code, false);
    if (size % 9 == 4) {
      picture.text += "\\N\\A-";
      c.edge = 0;
      c.antialiased = false;
      put(u'g', false);
      picture.text += "\\E";
      c.edge = 1;
      put(u'y', false);
    }
    layout.pictures.push_back(picture);
    y += size + 12;
  }
  return layout;
}

// A game of one map of tiles in many colours whose auto-run event shows the pictures after 20
// frames and then waits.
testsupport::GameFolderContent TextGame(const std::string& face, const Layout& layout) {
  testsupport::GameFolderContent content;
  content.game_dat.texts[3] = face;
  content.text_colours = true;
  content.tile_image = true;
  testsupport::MapContent map;
  map.cells.assign(static_cast<size_t>(3 * map.width * map.height), 0);
  for (int32_t x = 0; x < map.width; ++x) {
    for (int32_t y = 0; y < map.height; ++y) map.cells[static_cast<size_t>(x * map.height + y)] = 1 + (x + 3 * y) % 15;
  }
  testsupport::MapEventContent event;
  event.id = 0;
  event.x = 1;
  event.y = 1;
  event.pages[0].trigger = 1;
  testsupport::CommandListBuilder commands;
  commands.Wait(20);
  int32_t number = 1;
  for (const Picture& p : layout.pictures) {
    commands.Command(150, {0x20, number++, 0, 1, 1, 1, 255, p.x, p.y, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0},
                     {p.text});
  }
  event.pages[0].commands = commands.Wait(100000).Build();
  map.events = {event};
  content.maps = {map};
  return content;
}

// The paths: the settings of "Game.ini", the environment, and the line of "Log.txt" that shows
// the device was made (empty for software).
struct Path {
  const char* name;
  const char* game_ini;
  const char* environment;
  const char* device_line;
};
const Path kPaths[] = {
    {"software", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n",
     "OSTEL_GRAPHICS=software", ""},
    {"d3d11", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n",
     "OSTEL_GRAPHICS=d3d11", "使用する機能レベル:D3D_FEATURE_LEVEL_11_0"},
    {"d3d9", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n",
     "OSTEL_GRAPHICS=d3d11", "IDirect3D9 オブジェクトを取得します.... 成功"},
};

// The background and text frames of one path.
struct Frames {
  std::string background, text;
};

int At(const std::string& frame, size_t i) { return static_cast<uint8_t>(frame[i]); }

// The largest channel difference of two frames, and the first pixel where it exceeds `steps`.
struct Apart {
  int most = 0;
  long long beyond = 0;
  int first_x = -1, first_y = -1;
};
Apart Compare(const std::string& a, const std::string& b, int steps) {
  Apart r;
  for (size_t at = 0; at + 3 < a.size() && at + 3 < b.size(); at += 4) {
    int most = 0;
    for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(At(a, at + c) - At(b, at + c)));
    r.most = std::max(r.most, most);
    if (most <= steps || r.beyond++ != 0) continue;
    r.first_x = static_cast<int>(at / 4 % kWidth);
    r.first_y = static_cast<int>(at / 4 / kWidth);
  }
  return r;
}

class TextPathsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    serif_ = testsupport::PackageFontFile("DejaVuSerif.ttf");
    if (serif_.empty()) GTEST_SKIP() << "no DejaVuSerif.ttf among the package fonts";
  }
  // The frames the game shows on the path, with the font files given and, with `own_file`, the
  // serif face as the game's own font file.
  Frames Play(const Path& path, const std::string& fonts, bool own_file) {
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = TextGame("DejaVu Serif", layout_);
    content.game_ini = path.game_ini;
    testsupport::WriteGameFolder(folder.path(), content);
    if (own_file) fs::copy_file(serif_, folder.path() / "Data" / "GameFace.ttf");
    fs::create_directories(folder.path() / "frames");
    const ProgramRun run =
        RunProgram(folder, std::string(path.environment) + " OSTEL_FONT_FILES='" + fonts + "' OSTEL_CLOSE_AFTER_FRAMES=" +
                               std::to_string(kTextFrame + 5) + " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" +
                               std::to_string(kBackgroundFrame) + "," + std::to_string(kTextFrame),
                   "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << path.name << ": " << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    const std::string log = folder.Read("Log.txt");
    if (path.device_line[0] != 0) {
      EXPECT_NE(log.find(path.device_line), std::string::npos) << path.name << "\n" << log;
    }
    const auto frame = [&](int64_t n) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(n));
      return ostel_program::RgbaOf(folder.path() / "frames" / name);
    };
    return {frame(kBackgroundFrame), frame(kTextFrame)};
  }

  // The top of "l" and the bottoms of "x", "g", "y", "j", "p" and "q": each character's ink (its
  // own pixels that moved at least a third of the way from the background to its colour)
  // against the face's outline of that character (FreeType's, in font units), scaled by the
  // font's ascent in pixels over the face's ascent in font units and set on the baseline (the
  // text's point plus the ascent, less half the extra height). The font's ascent is the
  // supersampled ascent cut to a whole pixel, so the true baseline lies up to 7/8 of a pixel
  // lower and the scale up to that much smaller; a row counts from a third of its coverage. So
  // the ink reaches from a pixel short of the outline's extent to two pixels past it.
  void ExpectTopsAndDescenders(const char* path, const Frames& f, text_model::GlyphCells& cells) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, serif_.c_str(), 0, &face), 0);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const int height = static_cast<int>(f.text.size() / 4 / kWidth);
    int deepest = 0;
    for (const PlacedCharacter& c : layout_.measured) {
      SCOPED_TRACE(::testing::Message() << path << " size " << c.size << " '" << static_cast<char>(c.code) << "'");
      ASSERT_EQ(FT_Load_Char(face, c.code, FT_LOAD_NO_SCALE), 0);
      const double top_units = static_cast<double>(face->glyph->metrics.horiBearingY);
      const double bottom_units = top_units - static_cast<double>(face->glyph->metrics.height);
      const double scale = static_cast<double>(cells.Ascent(c)) / os2->usWinAscent;
      const int baseline = c.y - cells.ExtraHeight(c) / 2 + cells.Ascent(c);
      const text_model::Glyph* g = cells.Of(c);
      ASSERT_NE(g, nullptr);
      int top = -1, bottom = -1;
      for (int gy = 0; gy < g->height; ++gy) {
        for (int gx = 0; gx < g->width; ++gx) {
          // Only the character's own pixels: a neighbour's descender may reach under it.
          const size_t i = static_cast<size_t>(gy) * g->width + gx;
          const int x = c.x + g->left + gx, y = c.y + g->top + gy;
          if ((g->memory[i] == 0 && g->glyph_alpha[i] == 0) || y < 0 || y >= height) continue;
          const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
          int moved = 0, contrast = 0;
          for (size_t ch = 0; ch < 3; ++ch) {
            const int under = At(f.background, at + ch), colour = static_cast<int>(c.colour >> (16 - 8 * ch) & 255);
            moved = std::max(moved, std::abs(At(f.text, at + ch) - under));
            contrast = std::max(contrast, std::abs(colour - under));
          }
          if (contrast < 48 || 3 * moved < contrast) continue;
          if (top < 0) top = y;
          bottom = y;
        }
      }
      ASSERT_GE(top, 0) << "no ink";
      // The outline spans rows baseline - top_units x scale to baseline - bottom_units x scale.
      const double reach = c.code == u'l' ? baseline - top : bottom + 1 - baseline;
      const double outline = c.code == u'l' ? top_units * scale : -bottom_units * scale;
      EXPECT_GE(reach, outline - 1.0);
      EXPECT_LE(reach, outline + 2.0);
      if (c.code != u'l') deepest = std::max(deepest, bottom + 1 - baseline);
    }
    // The descenders reach well below the baseline (the deepest, "j" or "p" at 32, by 7 or 8).
    EXPECT_GE(deepest, 7) << path;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }

  const Layout layout_ = TextLayout();
  std::string serif_;
};

TEST_F(TextPathsRun, EachPathDrawsTextByItsRuleAndTheyDifferOnlyAsTheRulesDo) {
  std::string installed, without;
  for (const std::string& file : testsupport::PackageFontFiles()) {
    installed += (installed.empty() ? "" : ":") + file;
    if (file != serif_) without += (without.empty() ? "" : ":") + file;
  }
  text_model::GlyphCells cells("DejaVu Serif");
  ASSERT_TRUE(cells.ok()) << cells.error();
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "the game's own font file" : "the installed face");
    const std::string& fonts = own_file ? without : installed;
    const Frames software = Play(kPaths[0], fonts, own_file);
    ASSERT_EQ(software.text.size(), 640u * 480u * 4u);
    ASSERT_EQ(software.background.size(), software.text.size());
    // The software frame is the software model's, every pixel.
    const std::string software_model = text_model::SoftwareFrame(software.background, kWidth, layout_.drawn, cells);
    ASSERT_TRUE(cells.ok()) << cells.error();
    const Apart s = Compare(software.text, software_model, 0);
    EXPECT_EQ(s.beyond, 0) << "software against its model: first at (" << s.first_x << ", " << s.first_y
                           << "), apart by " << s.most;
    EXPECT_GT(Compare(software.text, software.background, 0).beyond, 5000);
    ExpectTopsAndDescenders("software", software, cells);
    for (const Path& path : {kPaths[1], kPaths[2]}) {
      SCOPED_TRACE(path.name);
      const Frames device = Play(path, fonts, own_file);
      ASSERT_EQ(device.text.size(), software.text.size());
      ASSERT_EQ(device.background.size(), software.text.size());
      // The device frame is the device model's, over the device's own background, within the
      // rounding of its blends: a step for each of the two (edge, then glyph).
      const std::string device_model = text_model::DeviceFrame(device.background, kWidth, layout_.drawn, cells);
      const Apart a = Compare(device.text, device_model, 2);
      EXPECT_EQ(a.beyond, 0) << "device against its model: first at (" << a.first_x << ", " << a.first_y
                             << "), apart by " << a.most;
      ExpectTopsAndDescenders(path.name, device, cells);
      // Between the paths: outside the text within CompareDemoScreens's rounding; on a text pixel
      // (where either model moved its background) within the two models' difference there (their
      // backgrounds' own included) and the device's two steps.
      std::string outside_device = device.text, outside_software = software.text;
      long long text_pixels = 0;
      int rules_apart = 0;
      Apart between;
      for (size_t at = 0; at + 3 < software.text.size(); at += 4) {
        bool text = false;
        for (size_t c = 0; c < 3; ++c) {
          text = text || software_model[at + c] != software.background[at + c] ||
                 device_model[at + c] != device.background[at + c];
        }
        if (!text) continue;
        ++text_pixels;
        int beyond = 0;
        for (size_t c = 0; c < 3; ++c) {
          const int rule = std::abs(At(software_model, at + c) - At(device_model, at + c));
          rules_apart = std::max(rules_apart, rule);
          beyond = std::max(beyond, std::abs(At(software.text, at + c) - At(device.text, at + c)) - rule - 2);
          // Compared here, so left out of the comparison outside the text.
          outside_device[at + c] = software.text[at + c];
        }
        between.most = std::max(between.most, beyond);
        if (beyond <= 0 || between.beyond++ != 0) continue;
        between.first_x = static_cast<int>(at / 4 % kWidth);
        between.first_y = static_cast<int>(at / 4 / kWidth);
      }
      EXPECT_EQ(between.beyond, 0) << "text pixels apart beyond the rules' difference: first at (" << between.first_x
                                   << ", " << between.first_y << "), by " << between.most;
      // The rules differ by design: a full glyph pixel is 240 in software and 252 on a device,
      // a diagonal neighbour of an outline of width 1 nothing in software and a full edge pixel on
      // a device.
      EXPECT_GT(rules_apart, 100);
      EXPECT_GT(text_pixels, 5000);
      const ostel_program::Departure d = ostel_program::CompareDemoScreens(outside_device, outside_software);
      EXPECT_EQ(d.pixels, 0) << "outside the text: first at (" << d.first_x << ", " << d.first_y
                             << "), the device above by " << d.most_above << ", below by " << d.most_below;
      std::printf("[ figures  ] %s%s: software against its model apart by %d; device against its model by %d; "
                  "the rules apart by up to %d on %lld text pixels; outside the text the device above by %d, "
                  "below by %d\n",
                  path.name, own_file ? " (own font file)" : "", s.most, a.most, rules_apart, text_pixels, d.most_above,
                  d.most_below);
    }
  }
}

}  // namespace text_paths_run_test
