#pragma once
// The map world of map_fixture.h with drawing: the recording graphics, graph functions that take
// an image's size from its file, and a game folder whose character, tile and panorama sheets
// ImageMagick makes at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/fake_graphs.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/recording_graphics.h"

namespace map_test_support {

class MapViewTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    engine::SetExecutableFolder(folder.path().string() + "/");
    Screen(640, 480, 32);
  }
  void TearDown() override {
    engine::ReleaseGraphicCells();
    engine::SetExecutableFolder("");
    engine::GetShellGlobals().window_scale = 1;
    MapWorldTest::TearDown();
  }

  // The game's screen size and tile size ("Game.dat" numbers 16 and 17, option byte 0).
  static void Screen(int32_t width, int32_t height, int32_t tile) {
    auto& numbers = engine::GetBasicData().numbers;
    if (numbers.size() < 18) numbers.resize(18, 0);
    numbers[16] = static_cast<int16_t>(width);
    numbers[17] = static_cast<int16_t>(height);
    SetOption(0, static_cast<uint8_t>(tile));
  }

  // A width x height sheet of one colour under Data/, made by ImageMagick.
  void Sheet(const std::string& name, int32_t width, int32_t height, const std::string& colour = "red") {
    const std::string path = (folder.path() / "Data" / name).string();
    bool ok = false;
    testsupport::RunTool("mkdir -p \"$(dirname '" + path + "')\" && convert -size " + std::to_string(width) + "x" +
                             std::to_string(height) + " xc:" + colour + " PNG32:'" + path + "'",
                         &ok);
    ASSERT_TRUE(ok) << name;
  }

  // The graph handle of cell k of a cached file (0 the whole image).
  int32_t CellHandle(const std::string& name, size_t k) {
    const engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
    return cache.entries.at(static_cast<size_t>(cache.name_index.at(name))).at(k);
  }

  // The recorded calls whose name is one of the given ones, in order.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& call : graphics.calls) {
      for (const char* name : names) {
        const std::string prefix = std::string(name) + " ";
        if (call.compare(0, prefix.size(), prefix) == 0 || call == name) out.push_back(call);
      }
    }
    return out;
  }

  testsupport::TempFolder folder;
  testsupport::FakeGraphs graphs;
  shell_test_support::RecordingGraphics graphics;
};

}  // namespace map_test_support
