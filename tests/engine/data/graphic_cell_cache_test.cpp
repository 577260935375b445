#include "engine/data/graphic_cell_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/fake_graphs.h"
#include "tests/support/language_scope.h"
#include "tests/support/temp_folder.h"

namespace graphic_cell_cache_test {

using data_test_support::RecordedServices;

// Graph functions that take an image's size from its file ("IMG <width> <height>") and keep
// every graph they made.
using testsupport::FakeGraphs;

class CellCache : public testing::Test {
 protected:
  CellCache() { engine::SetExecutableFolder(folder.path().string()); }
  ~CellCache() override {
    engine::ReleaseGraphicCells();
    engine::SetExecutableFolder("");
  }

  void Image(const std::string& name, int width, int height) {
    folder.Write("Data/" + name, "IMG " + std::to_string(width) + " " + std::to_string(height));
  }
  const std::vector<int32_t>& Entry(const std::string& name) {
    engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
    return cache.entries.at(static_cast<size_t>(cache.name_index.at(name)));
  }

  testsupport::TempFolder folder;
  RecordedServices services;
  FakeGraphs fake;
};

// Cell sizes give the counts (100 div 32 = 3 columns, 50 div 32 = 1 row); the cells are then
// the image divided by those counts, 33 x 50, and the last pixel column is in no cell.
TEST_F(CellCache, DividesByCellSizeRowByRowAndLeavesTheRestOut) {
  Image("CharaChip/hero.png", 100, 50);
  ASSERT_TRUE(engine::LoadGraphic(32, 32, 1, "CharaChip/hero.png"));
  engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
  ASSERT_EQ(cache.columns, std::vector<int32_t>{3});
  ASSERT_EQ(cache.rows, std::vector<int32_t>{1});
  const std::vector<int32_t>& entry = Entry("CharaChip/hero.png");
  ASSERT_EQ(entry.size(), 4u);
  EXPECT_EQ(fake.graphs[entry[0]].source, -1);
  for (int c = 0; c < 3; ++c) {
    const FakeGraphs::Graph& cell = fake.graphs[entry[1 + c]];
    EXPECT_EQ(cell.source, entry[0]);
    EXPECT_EQ(cell.x, 33 * c);
    EXPECT_EQ(cell.y, 0);
    EXPECT_EQ(cell.width, 33);   // 100 div 3 columns
    EXPECT_EQ(cell.height, 50);  // 50 div 1 row
  }

  // By counts: 3 columns and 2 rows of a 100 x 50 image are 33 x 25 cells, row by row.
  Image("MapChip/a.png", 100, 50);
  ASSERT_TRUE(engine::LoadGraphic(3, 2, 0, "MapChip/a.png"));
  const std::vector<int32_t>& counted = Entry("MapChip/a.png");
  ASSERT_EQ(counted.size(), 7u);
  const FakeGraphs::Graph& last = fake.graphs[counted[6]];
  EXPECT_EQ(last.x, 66);
  EXPECT_EQ(last.y, 25);
  EXPECT_EQ(last.width, 33);
  EXPECT_EQ(fake.graphs[counted[4]].x, 0);
  EXPECT_EQ(fake.graphs[counted[4]].y, 25);
  EXPECT_EQ(cache.name_index.at("MapChip/a.png"), 1);
  EXPECT_TRUE(services.reports.empty());
}

TEST_F(CellCache, SecondRequestKeepsTheFirstDivisionAndNamesCompareByBytes) {
  Image("a.png", 64, 64);
  Image("A.png", 64, 64);
  ASSERT_TRUE(engine::LoadGraphic(2, 2, 0, "a.png"));
  const int made = fake.Alive();
  ASSERT_TRUE(engine::LoadGraphic(4, 4, 0, "a.png"));
  EXPECT_EQ(fake.Alive(), made);
  EXPECT_EQ(Entry("a.png").size(), 5u);
  ASSERT_TRUE(engine::LoadGraphic(1, 1, 0, "A.png"));
  EXPECT_EQ(engine::GetGraphicCellCache().entries.size(), 2u);
  EXPECT_TRUE(engine::LoadGraphic(1, 1, 0, ""));
  EXPECT_EQ(engine::GetGraphicCellCache().entries.size(), 2u);

  EXPECT_TRUE(engine::ReleaseGraphicCells());
  EXPECT_EQ(fake.Alive(), 0);
  EXPECT_TRUE(engine::GetGraphicCellCache().name_index.empty());
  ASSERT_TRUE(engine::LoadGraphic(1, 1, 0, "A.png"));
  EXPECT_EQ(engine::GetGraphicCellCache().name_index.at("A.png"), 0);
}

TEST_F(CellCache, ReportsMissingMovieAndUnreadableFiles) {
  folder.Write("Data/clip.mp4", "not an image");
  folder.Write("Data/broken.png", "not an image");
  EXPECT_FALSE(engine::LoadGraphic(1, 1, 0, "none.png"));
  EXPECT_FALSE(engine::LoadGraphic(1, 1, 0, "clip.mp4"));
  EXPECT_FALSE(engine::LoadGraphic(1, 1, 0, "broken.png"));
  const std::string path = engine::DataFolderPath();
  ASSERT_EQ(services.reports.size(), 3u);
  EXPECT_EQ(services.reports[0], "■LoadGraphic error:以下のファイルが見つかりません");
  EXPECT_EQ(services.details[0], "■エラー:「" + path + "none.png」が見つかりません\n");
  EXPECT_EQ(services.locations[0], "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります");
  EXPECT_EQ(services.reports[1], "■LoadGraphic error:動画ファイルは読み込めません");
  EXPECT_EQ(services.details[1], "clip.mp4");
  EXPECT_EQ(services.reports[2], "【アクセスエラー】ファイルにアクセスできませんでした。 ");
  EXPECT_EQ(services.details[2], "WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。");
  EXPECT_EQ(services.locations[2], path + "broken.png");
  EXPECT_TRUE(engine::GetGraphicCellCache().name_index.empty());
  // A failed name is tried again on the next request.
  Image("none.png", 8, 8);
  EXPECT_TRUE(engine::LoadGraphic(1, 1, 0, "none.png"));
}

// Divisions that would divide by zero or give no cells are refused and reported.
TEST_F(CellCache, RefusesDivisionsWithoutCells) {
  Image("a.png", 100, 50);
  struct Case {
    int32_t horizontal, vertical, mode;
  };
  const Case cases[] = {{0, 32, 1}, {32, 0, 1}, {-8, 8, 1}, {200, 8, 1}, {0, 1, 0}, {3, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_FALSE(engine::LoadGraphic(c.horizontal, c.vertical, c.mode, "a.png")) << c.horizontal << " " << c.vertical;
  }
  ASSERT_EQ(services.reports.size(), 6u);
  EXPECT_EQ(services.reports[0], "分割数が画像サイズより大きすぎます！ 横0分割 縦1分割  サイズX=100 Y=50");
  EXPECT_EQ(services.details[0], engine::DataFolderPath() + "a.png");
  EXPECT_TRUE(engine::GetGraphicCellCache().entries.empty());
  EXPECT_EQ(fake.Alive(), 0);

  std::vector<int32_t> handles = {1, 2};
  EXPECT_EQ(engine::LoadGraphicFile(2, 0, &handles, false, "a.png"), -1);
  EXPECT_EQ(handles, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(fake.Alive(), 0);
}

// An image is divided into at most as many cells as the media layer holds graphs (262,144):
// one cell more is refused and reported at once, however large the counts, and no cell is made.
// Cells smaller than a pixel are made: a blank one-pixel image divided like a character sheet
// loads without a report.
TEST_F(CellCache, RefusesMoreCellsThanGraphsCanBeAndMakesCellsBelowAPixel) {
  Image("a.png", 100, 50);
  struct Case {
    int32_t columns, rows;
  };
  const Case refused[] = {{262145, 1}, {1, 262145}, {513, 512}, {2000000000, 2000000000}};
  for (const Case& c : refused) {
    EXPECT_FALSE(engine::LoadGraphic(c.columns, c.rows, 0, "a.png")) << c.columns << " x " << c.rows;
    std::vector<int32_t> handles;
    EXPECT_EQ(engine::LoadGraphicFile(c.columns, c.rows, &handles, false, "a.png"), -1);
    EXPECT_TRUE(handles.empty());
  }
  ASSERT_EQ(services.reports.size(), 8u);
  EXPECT_EQ(services.reports[6], "分割数が画像サイズより大きすぎます！ 横2000000000分割 縦2000000000分割  サイズX=100 Y=50");
  EXPECT_EQ(fake.Alive(), 0);
  EXPECT_TRUE(engine::GetGraphicCellCache().entries.empty());

  ASSERT_TRUE(engine::LoadGraphic(512, 512, 0, "a.png"));
  EXPECT_EQ(Entry("a.png").size(), 1u + 262144u);
  ASSERT_TRUE(engine::ReleaseGraphicCells());

  Image("blank.png", 1, 1);
  ASSERT_TRUE(engine::LoadGraphic(3, 4, 0, "blank.png"));
  EXPECT_EQ(Entry("blank.png").size(), 13u);
  EXPECT_EQ(services.reports.size(), 8u);
}

TEST_F(CellCache, ReloadInPlaceKeepsHandlesAndRebuildGivesNewOnes) {
  Image("b.png", 64, 32);
  Image("a.png", 64, 32);
  ASSERT_TRUE(engine::LoadGraphic(2, 1, 0, "b.png"));
  ASSERT_TRUE(engine::LoadGraphic(32, 16, 1, "a.png"));
  const std::vector<int32_t> a_before = Entry("a.png");
  const std::vector<int32_t> b_before = Entry("b.png");

  Image("a.png", 128, 64);
  ASSERT_TRUE(engine::ReLoadGraphic(0));
  EXPECT_EQ(Entry("a.png"), a_before);
  EXPECT_EQ(fake.graphs[a_before[0]].reloads, 1);
  EXPECT_EQ(fake.graphs[a_before[0]].width, 128);

  ASSERT_TRUE(engine::ReLoadGraphic(1));
  const std::vector<int32_t>& a_after = Entry("a.png");
  ASSERT_EQ(a_after.size(), a_before.size());  // the stored 2 x 2 division
  for (size_t i = 0; i < a_after.size(); ++i) {
    EXPECT_NE(a_after[i], a_before[i]);
    EXPECT_FALSE(fake.graphs[a_before[i]].alive);
  }
  EXPECT_EQ(fake.graphs[a_after[4]].x, 64);  // cells of the new 128 x 64 image
  EXPECT_EQ(fake.graphs[a_after[4]].y, 32);
  // Names are reloaded in byte order: "a.png" before "b.png".
  EXPECT_GT(Entry("b.png")[0], a_after.back());
  EXPECT_EQ(fake.Alive(), 5 + 3);
}

TEST_F(CellCache, ReloadStopsAtAMissingFile) {
  Image("a.png", 8, 8);
  Image("b.png", 8, 8);
  Image("c.png", 8, 8);
  for (const char* name : {"a.png", "b.png", "c.png"}) ASSERT_TRUE(engine::LoadGraphic(1, 1, 0, name));
  const int32_t c_before = Entry("c.png")[0];
  std::filesystem::remove(folder.path() / "Data/b.png");
  EXPECT_FALSE(engine::ReLoadGraphic(1));
  ASSERT_EQ(services.reports.size(), 1u);
  const std::string path = engine::DataFolderPath() + "b.png";
  EXPECT_EQ(services.reports[0], "■ReLoadGraphic error:ファイル " + path + " が見つかりません\nb.png");
  EXPECT_EQ(services.details[0], "ファイル読み込みエラー");
  EXPECT_EQ(Entry("c.png")[0], c_before);
  EXPECT_TRUE(fake.graphs[c_before].alive);
}

TEST_F(CellCache, UncachedLoaderFillsTheCallersList) {
  Image("skin.png", 96, 96);
  std::vector<int32_t> handles = {7};
  const int32_t whole = engine::LoadGraphicFile(3, 3, &handles, false, "skin.png");
  ASSERT_NE(whole, -1);
  ASSERT_EQ(handles.size(), 10u);
  EXPECT_EQ(handles[0], whole);
  EXPECT_EQ(fake.graphs[handles[9]].x, 64);
  EXPECT_EQ(fake.graphs[handles[9]].y, 64);
  EXPECT_TRUE(engine::GetGraphicCellCache().entries.empty());

  // One cell: no list work.
  handles = {7};
  EXPECT_NE(engine::LoadGraphicFile(1, 1, &handles, false, "skin.png"), -1);
  EXPECT_EQ(handles, std::vector<int32_t>{7});

  EXPECT_EQ(engine::LoadGraphicFile(1, 1, nullptr, false, ""), -1);
  EXPECT_EQ(engine::LoadGraphicFile(2, 3, nullptr, true, "none.png"), -1);
  EXPECT_TRUE(services.reports.empty());
  EXPECT_EQ(engine::LoadGraphicFile(2, 3, nullptr, false, "none.png"), -1);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "■ファイル " + engine::DataFolderPath() + "none.png (分割 2,3)が見つかりません\n");
}

// In English a missing divided image is told as a file read error alone: neither the file's
// name nor its division shows, though both are passed.
TEST_F(CellCache, MissingDividedImageIsToldInEnglishWithoutItsNameOrDivision) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  EXPECT_EQ(engine::LoadGraphicFile(5, 7, nullptr, false, "none.png"), -1);
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "File Read Error");
  EXPECT_EQ(services.details[0], "File Read Error");
}

// The uncached loader fills the caller's list when either count is 2 or more, with the whole
// image first and the cells row by row; with one cell it leaves the list alone. A 37 x 23 image:
// cells of 37 div columns by 23 div rows.
TEST_F(CellCache, UncachedLoaderFillsTheListWhenEitherCountIsTwoOrMore) {
  Image("odd.png", 37, 23);
  struct Case {
    int32_t columns, rows;
    size_t listed;  // 0: the list stays as it was
    int32_t last_x, last_y, cell_width, cell_height;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0, 0},  {2, 1, 3, 18, 0, 18, 23}, {1, 2, 3, 0, 11, 37, 11},
      {1, 3, 4, 0, 14, 37, 7}, {3, 2, 7, 24, 11, 12, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    std::vector<int32_t> handles = {7};
    const int32_t whole = engine::LoadGraphicFile(c.columns, c.rows, &handles, false, "odd.png");
    ASSERT_NE(whole, -1);
    if (c.listed == 0) {
      EXPECT_EQ(handles, std::vector<int32_t>{7});
      continue;
    }
    ASSERT_EQ(handles.size(), c.listed);
    EXPECT_EQ(handles[0], whole);
    const FakeGraphs::Graph& last = fake.graphs[handles.back()];
    EXPECT_EQ(last.source, whole);
    EXPECT_EQ(last.x, c.last_x);
    EXPECT_EQ(last.y, c.last_y);
    EXPECT_EQ(last.width, c.cell_width);
    EXPECT_EQ(last.height, c.cell_height);
  }
  EXPECT_TRUE(services.reports.empty());
}

}  // namespace graphic_cell_cache_test
