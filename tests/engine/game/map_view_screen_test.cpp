// The map view drawn headless on the software renderer: a writer-made map with its tile sheet
// and a map event's character sheet, both made by ImageMagick, compared pixel for pixel with
// the screen that ImageMagick composes from the same sheets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/map_data.h"
#include "engine/game/graphics_front_end.h"
#include "engine/map/map_state.h"
#include "engine/map/map_view.h"
#include "engine/shell/shell_graphics.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/window/media_modules.h"
#include "tests/engine/game/front_end_fixture.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/map_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace map_view_screen_test {

constexpr int kWidth = 96, kHeight = 64, kTile = 16;

// The back screen's pixels as 0xRRGGBB, row by row.
std::vector<uint32_t> ReadScreen() {
  std::vector<uint32_t> pixels = game_test_support::ReadGraph(engine::kBackScreen);
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
  return pixels;
}

class MapScreenTest : public game_test_support::FrontEndFolderTest {
 protected:
  MapScreenTest() : FrontEndFolderTest("Data/") {}

  void StartSoftwareScreen() {
    shell_test_support::SetGameScreen(kWidth, kHeight);
    shell_test_support::SetTileSize(kTile);
    engine::GetBasicData().options[5] = 0;  // no shadows
    engine::GetBasicData().options[7] = 3;  // three patterns
    engine::GetBasicData().options[1] = 4;  // four-direction sheets
    engine::GraphicsStartRequest request;
    request.screen_width = kWidth;
    request.screen_height = kHeight;
    request.software = true;
    ASSERT_EQ(engine::PrepareGraphicsStart(request), 0);
    ZiDiv::GraphicsModule& module = ZiDiv::GetGraphicsModule();
    ASSERT_EQ(module.start_soft_image_manager(), 0);
    ASSERT_EQ(module.start_graphics_system(), 0);
    ZiDiv::SetBackgroundColor(0, 0, 0, 255);
    engine::GetShellGraphics().SetDrawTargetScreen(engine::kBackScreen);
    ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  }

  // Makes `output` (a file of the game folder) with ImageMagick from the game folder's `inputs`,
  // which the arguments name {in0}, {in1}, ...; the output is {out0}.
  void Magick(const std::string& arguments, const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<std::filesystem::path> files;
    for (const std::string& input : inputs) files.push_back(folder_.path() / input);
    ASSERT_TRUE(testsupport::MakeWithTool("convert " + arguments, files, {folder_.path() / output})) << arguments;
  }

  // The expected screen's pixels as 0xRRGGBB.
  std::vector<uint32_t> Expected(const std::string& file) {
    bool ok = false;
    const std::string raw = testsupport::ToolOutput("convert {in0} -depth 8 rgb:-", {folder_.path() / file}, &ok);
    EXPECT_TRUE(ok);
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i + 2 < raw.size(); i += 3) {
      pixels.push_back(uint32_t{static_cast<uint8_t>(raw[i])} << 16 | uint32_t{static_cast<uint8_t>(raw[i + 1])} << 8 |
                       static_cast<uint8_t>(raw[i + 2]));
    }
    return pixels;
  }
};

// Layer 0 holds base tiles 0 to 3 in diagonal stripes; layer 1 a tile whose upper half is
// transparent; a map event shows cell 2 of a character sheet whose cells are half transparent.
TEST_F(MapScreenTest, AWriterMadeMapDrawsAsImageMagickComposesIt) {
  if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  StartSoftwareScreen();
  folder_.Write("Data/.keep", "");
  Magick("-size 16x16 xc:red xc:lime xc:blue xc:yellow \\( -size 16x8 xc:none -size 16x8 xc:magenta -append \\) "
         "-size 16x16 xc:cyan xc:cyan xc:cyan +append -size 128x16 xc:gray -append PNG32:{out0}",
         {}, "Data/base.png");
  // Each 16 x 16 cell: a 10 x 12 opaque body on transparency, in the cell's own colour.
  std::string sheet = "-size 48x64 xc:none";
  const char* colours[12] = {"orange", "purple", "navy", "olive", "teal", "maroon",
                             "pink", "gold", "brown", "white", "gray", "green"};
  for (int k = 0; k < 12; ++k) {
    const int x = (k % 3) * 16 + 3, y = (k / 3) * 16 + 4;
    sheet += std::string(" -fill ") + colours[k] + " -draw 'rectangle " + std::to_string(x) + "," + std::to_string(y) +
             " " + std::to_string(x + 9) + "," + std::to_string(y + 11) + "'";
  }
  Magick(sheet + " PNG32:{out0}", {}, "Data/hero.png");

  testsupport::MapContent content;
  content.width = 8;
  content.height = 6;
  content.cells.assign(3 * 8 * 6, 100000);
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 6; ++y) content.cells[static_cast<size_t>(x * 6 + y)] = (x + y) % 4;
  }
  content.cells[static_cast<size_t>(48 + 2 * 6 + 1)] = 4;  // layer 1, tile (2, 1)
  testsupport::MapEventContent event;
  event.id = 0;
  event.x = 3;
  event.y = 2;
  event.pages[0].graphic_file = "hero.png";
  event.pages[0].direction = 2;
  event.pages[0].pattern = 1;
  content.events.push_back(event);
  folder_.Write("Data/Map.mps", testsupport::WriteMap(content));

  engine::MapState& map = engine::CurrentMapState();
  ASSERT_TRUE(map.mapData.Load("Map.mps"));
  map.mapId = 1;
  map.baseTileImage = "base.png";
  map.tileFlags.assign(64, 0);
  map.events.clear();
  for (const engine::MapEventData& record : map.mapData.events) {
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
  }
  ASSERT_EQ(map.events.size(), 1u);

  engine::MapView view;
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  view.DrawMap();
  const std::vector<uint32_t> screen = ReadScreen();

  // The same screen composed from the sheets.
  std::string compose = "-size 96x64 xc:black";
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 4; ++y) {
      compose += " \\( {in0} -crop 16x16+" + std::to_string(((x + y) % 4) * 16) + "+0 +repage \\) -geometry +" +
                 std::to_string(x * 16) + "+" + std::to_string(y * 16) + " -composite";
    }
  }
  compose += " \\( {in0} -crop 16x16+64+0 +repage \\) -geometry +32+16 -composite";
  // The event on tile (3, 2): foot centre x 3 x 16 + 8, ground line 2 x 16 + 16; its 16 x 16
  // cell of its direction's row and its pattern's column drawn from (48, 32).
  const engine::Game_Event& shown = *map.events[0];
  compose += " \\( {in1} -crop 16x16+" + std::to_string(shown.pattern * 16) + "+" +
             std::to_string((shown.direction - 2) / 2 * 16) + " +repage \\) -geometry +48+32 -composite";
  Magick(compose + " -alpha off PNG24:{out0}", {"Data/base.png", "Data/hero.png"}, "expected.png");
  const std::vector<uint32_t> expected = Expected("expected.png");
  ASSERT_EQ(screen.size(), expected.size());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
      if (screen[i] != expected[i] && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << screen[i] << " expected " << expected[i];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace map_view_screen_test
