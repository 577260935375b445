/*
 * Lets tests check map drawing as an ordered list of strings. RecordingPictures takes the place of
 * the engine's picture effects and writes into a list it is given; the tests pass graphics.calls,
 * so picture bands and graphics calls fall into one sequence. A test fills the temporary folder
 * with sheets, draws, then picks lines out with Calls and builds the expected draw text from
 * CellHandle. Much of the state involved is global to the engine, so SetUp and TearDown bracket
 * each test.
 */
#pragma once
// The map world of map_fixture.h with drawing: the recording graphics, graph functions that take
// an image's size from its file, and a game folder whose character, tile and panorama sheets
// ImageMagick makes at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/events/picture_effects.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/fake_graphs.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/tool_cache.h"

namespace map_test_support {

// Picture bands and effects written into the recording graphics' call list.
class RecordingPictures final : public engine::PictureEffects {
 public:
  // The previous effects are saved in the initializer list, before the body installs this object.
  // The list passed in must outlive the recorder, and nested recorders must end in reverse order
  // for the right one to be restored.
  explicit RecordingPictures(std::vector<std::string>& calls)
      : calls_(calls), before_(engine::GetEventNeighbours().picture_effects) {
    engine::GetEventNeighbours().picture_effects = this;
  }
  ~RecordingPictures() override { engine::GetEventNeighbours().picture_effects = before_; }
  void DrawBelowMap() override { calls_.push_back("pictures below"); }
  void DrawBand(int32_t band) override { calls_.push_back("pictures band " + std::to_string(band)); }
  void ApplyEffect(int32_t first, int32_t last, int32_t effect, int32_t a, int32_t b, int32_t c,
                   int32_t frames) override {
    calls_.push_back("effect " + std::to_string(first) + "," + std::to_string(last) + "," + std::to_string(effect) +
                     "," + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                     std::to_string(frames));
  }
  // Answers from the flag that MarkMaskTransitionOn and ResetMaskTransition switch;
  // SetMaskTransition and LoadMaskImage record their call but leave it as it is.
  bool MaskTransitionOn() override { return on; }
  void MarkMaskTransitionOn() override {
    on = true;
    calls_.push_back("transition on");
  }
  void SetMaskTransition(int32_t a, int32_t b, int32_t c, int32_t fill, const std::string& text) override {
    calls_.push_back("transition set " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                     std::to_string(fill) + " " + text);
  }
  void ResetMaskTransition() override {
    on = false;
    calls_.push_back("transition reset");
  }
  void LoadMaskImage(int32_t a, int32_t b, int32_t mode, int32_t option, const std::string& name) override {
    calls_.push_back("transition image " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(mode) +
                     "," + std::to_string(option) + " " + name);
  }
  // Public so that a test can choose the transition state before it draws, without adding a call
  // to the list.
  bool on = false;

 private:
  std::vector<std::string>& calls_;
  engine::PictureEffects* before_;
};


class MapViewTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    engine::SetExecutableFolder(folder.path().string() + "/");
    // 640 x 480 at 32 shows 20 x 15 tiles, so a 20 x 15 map just fills the screen.
    Screen(640, 480, 32);
  }
  void TearDown() override {
    engine::SystemDatabase() = engine::Database();
    // Cells are found by file name, and tests reuse names such as "CharaChip/a.png" in fresh
    // folders, so none may be carried over. The fake graphs are still alive here, as members are
    // destroyed after TearDown.
    engine::ReleaseGraphicCells();
    engine::SetExecutableFolder("");
    engine::GetShellGlobals().window_scale = 1;
    MapWorldTest::TearDown();
  }

  // The game's screen size and tile size ("Game.dat" numbers 16 and 17, option byte 0).
  static void Screen(int32_t width, int32_t height, int32_t tile) {
    auto& numbers = engine::GetBasicData().numbers;
    // Only grows the list, so that index 17 exists; numbers already there are kept.
    if (numbers.size() < 18) numbers.resize(18, 0);
    numbers[16] = static_cast<int16_t>(width);
    numbers[17] = static_cast<int16_t>(height);
    // The tile size is stored unchecked as one byte, which lets a test set an unsupported size
    // such as 7.
    SetOption(0, static_cast<uint8_t>(tile));
  }

  // A width x height sheet of one colour under Data/, made by ImageMagick.
  void Sheet(const std::string& name, int32_t width, int32_t height, const std::string& colour = "red") {
    const std::filesystem::path path = folder.path() / "Data" / name;
    // The name may hold a subfolder: "MapChip/base.png" needs Data/MapChip to exist before the
    // tool writes there.
    std::filesystem::create_directories(path.parent_path());
    // A failed assertion leaves only this helper, so the calling test still runs on. PNG32 keeps
    // the file 8-bit RGBA, where ImageMagick could otherwise reduce a single colour to a smaller
    // format.
    ASSERT_TRUE(testsupport::MakeWithTool("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                              " xc:" + colour + " PNG32:{out0}",
                                          {}, {path}))
        << name;
  }

  // A system database whose types 0 to 13 are empty but for the blocks given (item kinds
  // 1000 + k numbers, 2000 + k texts).
  void SystemTypes(const std::map<int, testsupport::DbTypeBlockContent>& blocks) {
    testsupport::DbDatContent dat;
    std::vector<testsupport::DbTypeDefinition> definitions;
    for (int type = 0; type <= 13; ++type) {
      // Keys outside 0 to 13 are never looked up, so such blocks are ignored.
      auto found = blocks.find(type);
      testsupport::DbTypeBlockContent block = found == blocks.end() ? testsupport::DbTypeBlockContent{} : found->second;
      testsupport::DbTypeDefinition definition;
      definition.name = "type" + std::to_string(type);
      // Names are generated from the block itself, so both files agree on the counts: three kinds
      // give item0 to item2.
      for (size_t i = 0; i < block.kinds.size(); ++i) definition.item_names.push_back("item" + std::to_string(i));
      for (size_t d = 0; d < block.entries.size(); ++d) definition.data_names.push_back("data" + std::to_string(d));
      dat.types.push_back(block);
      definitions.push_back(definition);
    }
    folder.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(dat));
    folder.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject(definitions));
    // Load takes a path relative to the data root, so the root points into the temporary folder
    // while it runs.
    engine::SetDataRoot(folder.path().string() + "/Data/");
    ASSERT_EQ(engine::SystemDatabase().Load("BasicData/SysDataBase"), 1);
    engine::SetDataRoot("Data/");
  }
  static testsupport::DbEntryContent Row(std::vector<int32_t> numbers, std::vector<std::string> texts) {
    testsupport::DbEntryContent entry;
    entry.numbers = std::move(numbers);
    entry.texts = std::move(texts);
    return entry;
  }

  // The graph handle of cell k of a cached file (0 the whole image).
  int32_t CellHandle(const std::string& name, size_t k) {
    const engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
    // Throws when the file is not cached or has no cell k. Cells count from 1 after the whole
    // image, so the tests expect k 2 for tile 1 and k 3 for tile 2.
    return cache.entries.at(static_cast<size_t>(cache.name_index.at(name))).at(k);
  }

  // The recorded calls whose name is one of the given ones, in order.
  std::vector<std::string> Calls(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const std::string& call : graphics.calls) {
      for (const char* name : names) {
        const std::string prefix = std::string(name) + " ";
        // The space in the prefix makes "draw" match "draw 128,96" but no longer call name. A call
        // that fits two of the given names is listed twice.
        if (call.compare(0, prefix.size(), prefix) == 0 || call == name) out.push_back(call);
      }
    }
    return out;
  }

  // Declared before the graphs and graphics, so the folder is destroyed after them.
  testsupport::TempFolder folder;
  testsupport::FakeGraphs graphs;
  shell_test_support::RecordingGraphics graphics;
};

}  // namespace map_test_support
