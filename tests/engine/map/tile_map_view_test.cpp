// The tile map view: the visible rows and columns, the quarters of auto tiles, the draw classes
// that split the three passes, the zoom stretch and the shake, and damaged tile sets and maps.
#include "engine/map/tile_map_view.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/shell/system_state.h"
#include "tests/engine/map/map_view_fixture.h"
#include "tests/support/idle_world.h"

namespace {

using map_test_support::MapViewTest;

struct Draw {
  int32_t x = 0, y = 0, graph = 0;
};

// The "draw x,y,graph,1" calls recorded.
std::vector<Draw> Draws(const std::vector<std::string>& calls) {
  std::vector<Draw> out;
  for (const std::string& call : calls) {
    if (call.rfind("draw ", 0) != 0) continue;
    Draw d;
    int transparent = 0;
    std::sscanf(call.c_str(), "draw %d,%d,%d,%d", &d.x, &d.y, &d.graph, &transparent);
    EXPECT_EQ(transparent, 1) << call;
    out.push_back(d);
  }
  return out;
}

class TileViewTest : public MapViewTest {
 protected:
  // A w x h map on tile set sheets of tile size t: the base sheet 8 x 8 tiles, auto tiles 0 and
  // 10 two frames wide and ten patterns high.
  void Build(int32_t w, int32_t h, int32_t t) {
    Screen(640, 480, t);
    MakeMap(w, h);
    Sheet("MapChip/base.png", 8 * t, 8 * t);
    Sheet("MapChip/auto0.png", 2 * t, 10 * t, "blue");
    Sheet("MapChip/auto10.png", 2 * t, 10 * t, "green");
    map.baseTileImage = "MapChip/base.png";
    map.autoTileImages[0] = "MapChip/auto0.png";
    map.autoTileImages[10] = "MapChip/auto10.png";
  }
  // All three passes of one frame, pass 1 for every map row in view.
  void DrawFrame(engine::TileMapView& view) {
    view.MarkVisibleRange();
    view.DrawLayers(0, 0);
    // Pass 1 for the map rows of screen rows -1 to the rows end - 1, as the draw order asks.
    const int32_t first = view.originY / engine::TileSize();
    for (int32_t row = first - 1; row < first + view.range().rows_end; ++row) view.DrawLayers(1, row);
    view.DrawLayers(2, 0);
  }
};

TEST(VisibleRange, EndsFollowTheScreenAndTile) {
  struct Case {
    int32_t extent, tile, end;
  } cases[] = {
      {480, 32, 16},  // 480 / 32 + 1; 480 - 16 x 32 + 32 = 0 adds nothing
      {240, 16, 17},  // 240 / 16 + 1, plus 1: 240 - 16 x 16 + 32 = 16
      {640, 32, 21}, {600, 32, 20},  // a partial tile adds one: 600 / 32 + 1 + 1 = 20, then 600 - 640 + 32 < 1
      {600, 48, 14}, {320, 40, 9}, {1440, 16, 92},
  };
  for (const Case& k : cases) EXPECT_EQ(engine::VisibleEnd(k.extent, k.tile), k.end) << k.extent << "/" << k.tile;
}

// Screen rows -1 to 15 at T 32 on a 480-pixel screen and -1 to 16 at T 16 on 240 pixels;
// columns -1 to the columns end - 1; every cell of the screen once.
TEST_F(TileViewTest, VisibleRowsAndColumnsAreDrawnOnce) {
  struct Case {
    int32_t tile, width, height, last_row, last_column;
  } cases[] = {{32, 640, 480, 15, 20}, {16, 320, 240, 16, 21}};
  for (const Case& k : cases) {
    Build(60, 60, k.tile);
    Screen(k.width, k.height, k.tile);
    engine::TileMapView view;
    view.originX = view.originY = 4 * k.tile;  // rows and columns -1 lie inside the map
    graphics.calls.clear();
    DrawFrame(view);
    std::set<std::pair<int32_t, int32_t>> places;
    int32_t top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;
    for (const Draw& d : Draws(graphics.calls)) {
      EXPECT_TRUE(places.insert({d.x, d.y}).second) << d.x << "," << d.y << " drawn twice";
      EXPECT_EQ(d.graph, CellHandle("MapChip/base.png", 1));
      top = std::min(top, d.y);
      bottom = std::max(bottom, d.y);
      left = std::min(left, d.x);
      right = std::max(right, d.x);
    }
    EXPECT_EQ(top, -k.tile) << k.tile;
    EXPECT_EQ(bottom, k.last_row * k.tile) << k.tile;
    EXPECT_EQ(left, -k.tile);
    EXPECT_EQ(right, k.last_column * k.tile);
    EXPECT_EQ(places.size(), static_cast<size_t>((k.last_row + 2) * (k.last_column + 2)));
    engine::ReleaseGraphicCells();
  }
}

// 1,204,567 is auto tile 11 (image 10) with patterns 4, 5, 6 and 7; in animation frame 1 of two
// its quarters are cells 35, 44, 55 and 64 of the half-tile sheet.
TEST_F(TileViewTest, AutoTileQuartersComeFromTheirPatterns) {
  Build(4, 4, 32);
  SetCell(1, 1, 1, 1204567);
  map.frameCounter = 20;  // animation frame 1
  engine::TileMapView view;
  graphics.calls.clear();
  DrawFrame(view);
  std::vector<std::string> quarters;
  for (const Draw& d : Draws(graphics.calls)) {
    if (d.x >= 32 && d.x < 64 && d.y >= 32 && d.y < 64 && d.graph != CellHandle("MapChip/base.png", 1)) {
      std::ostringstream line;
      line << d.x << "," << d.y << "," << d.graph;
      quarters.push_back(line.str());
    }
  }
  const std::string a = "MapChip/auto10.png";
  const std::vector<std::string> expected = {
      "32,32," + std::to_string(CellHandle(a, 35)), "48,32," + std::to_string(CellHandle(a, 44)),
      "32,48," + std::to_string(CellHandle(a, 55)), "48,48," + std::to_string(CellHandle(a, 64))};
  EXPECT_EQ(quarters, expected);

  // The variable command's questions about the same tile at half tiles (2..3, 2..3).
  struct Case {
    int32_t kind, x, y;
    bool quarter;
    int32_t answer;
  } cases[] = {
      {0, 2, 2, true, 5}, {0, 3, 2, true, 6}, {0, 2, 3, true, 7}, {0, 3, 3, true, 8}, {0, 2, 2, false, 5678},
      {1, 2, 2, true, 2}, {2, 2, 2, true, 2}, {3, 2, 2, true, 35}, {3, 3, 3, true, 64}, {3, 2, 2, false, -1},
      {4, 2, 2, true, 40}, {5, 2, 2, true, 11}, {9, 2, 2, true, 9},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(view.AutoTileQuarter(k.kind, 11, k.x, k.y, 1, k.quarter), k.answer) << k.kind << " " << k.x << "," << k.y;
  }
  EXPECT_EQ(engine::ActiveTileMapView(), &view);
}

// Pass 0 stops a cell at its first tile above class 0; pass 1 draws a row's class-1 tiles and
// stops at class 2; pass 2 draws the rest. No tile is drawn twice; an empty auto tile's class
// (tile number 0) stops a pass too.
TEST_F(TileViewTest, DrawClassesSplitTheCellsBetweenThePasses) {
  Build(4, 3, 32);
  map.tileFlags[32 + 1] = engine::kTileOverCharacters;  // base tile 1: class 2
  map.tileFlags[32 + 2] = engine::kTileRowDrawn;        // base tile 2: class 1
  map.tileFlags[0] = engine::kTileRowDrawn;             // the empty auto tile: class 1
  SetCell(1, 0, 0, 1);  // class 2 on layer 1 under a normal tile on layer 2
  SetCell(2, 0, 0, 3);
  SetCell(1, 1, 0, 2);  // class 1 on layer 1 under a normal tile
  SetCell(2, 1, 0, 3);
  SetCell(1, 2, 0, 100000 + 5);  // an empty auto tile, then a normal tile
  SetCell(2, 2, 0, 3);
  // A value beyond the auto tiles (A = 34) draws nothing, yet the class of tile number A - 1
  // (33, class 2) stops the passes below 2 at it, so the normal tile over it waits for pass 2.
  SetCell(1, 3, 0, 3400000);
  SetCell(2, 3, 0, 3);
  engine::TileMapView view;
  const auto cell = [&](int32_t k) { return CellHandle("MapChip/base.png", static_cast<size_t>(k)); };
  const auto pass = [&](int p, int32_t row) {
    graphics.calls.clear();
    view.MarkVisibleRange();
    view.DrawLayers(p, row);
    std::vector<std::string> row0;
    for (const Draw& d : Draws(graphics.calls)) {
      if (d.y == 0) row0.push_back(std::to_string(d.x) + ":" + std::to_string(d.graph));
    }
    return row0;
  };
  using V = std::vector<std::string>;
  const std::string b0 = std::to_string(cell(1)), b1 = std::to_string(cell(2)), b2 = std::to_string(cell(3)),
                    b3 = std::to_string(cell(4));
  EXPECT_EQ(pass(0, 0), (V{"0:" + b0, "32:" + b0, "64:" + b0, "96:" + b0}));
  EXPECT_EQ(pass(1, 0), (V{"32:" + b2, "32:" + b3, "64:" + b3}));
  EXPECT_EQ(pass(1, 0), V{});  // a second pass 1 of the row finds everything drawn
  EXPECT_EQ(pass(2, 0), (V{"0:" + b1, "0:" + b3, "96:" + b3}));
  EXPECT_EQ(view.drawClass()[33], engine::kDrawClassOver);
  EXPECT_EQ(view.drawClass()[34], engine::kDrawClassRow);
}

// The zoom stretches each cell about the zoom centre; a shake moves the origin before pass 0,
// so at scroll 0 with a shake of 5 the map's row 0 is drawn 5 pixels lower and row -1 is
// skipped on a map that does not loop.
TEST_F(TileViewTest, ZoomStretchesAndShakeMovesTheOrigin) {
  Build(30, 30, 32);
  engine::TileMapView view;
  map.shakeOffsetY = 5;
  graphics.calls.clear();
  DrawFrame(view);
  std::vector<Draw> draws = Draws(graphics.calls);
  int32_t top = INT_MAX;
  for (const Draw& d : draws) top = std::min(top, d.y);
  EXPECT_EQ(view.originY, -5);
  EXPECT_EQ(top, 5);

  map.shakeOffsetY = 0;
  view.originX = view.originY = 0;
  map.zoom = 200;
  map.zoomCentreX = 100;
  map.zoomCentreY = 50;
  graphics.calls.clear();
  DrawFrame(view);
  const std::vector<std::string> stretched = Calls({"stretch"});
  ASSERT_FALSE(stretched.empty());
  EXPECT_TRUE(Calls({"draw"}).empty());
  // Tile (1, 1): corners (32, 32) and (64, 64) become 32 + (32 - 100) = -36, 32 + (32 - 50) = 14
  // and 64 + (64 - 100) = 28, 64 + (64 - 50) = 78.
  const std::string expected = "stretch -36,14,28,78," + std::to_string(CellHandle("MapChip/base.png", 1)) + ",1";
  EXPECT_NE(std::find(stretched.begin(), stretched.end(), expected), stretched.end());

  map.zoom = 0;  // nothing at all
  graphics.calls.clear();
  DrawFrame(view);
  EXPECT_TRUE(Calls({"draw", "stretch"}).empty());
}

// A zoomed or doubled screen stretches each tile from its corners times the resolution factor,
// each moved away from the zoom centre (times the factor) by (zoom - 100) / 100 of its distance,
// the division cut toward zero: a cut toward minus infinity opens or closes one-pixel seams.
// Tile (1, 1) of T 32 has the corners (32, 32) and (64, 64) before the factor.
TEST_F(TileViewTest, StretchedCornersAreCutTowardZeroAtEveryFactorAndZoom) {
  struct Case {
    const char* name;
    int32_t scale, zoom, centre_x, centre_y;
    int32_t x1, y1, x2, y2;
  } cases[] = {
      // 32 + (32 - 100) x 33 / 100 = 32 - 22 (-22.44), 32 + (32 - 50) x 33 / 100 = 32 - 5 (-5.94),
      // 64 + (64 - 100) x 33 / 100 = 64 - 11 (-11.88), 64 + (64 - 50) x 33 / 100 = 64 + 4 (4.62).
      {"zoom_133", 1, 133, 100, 50, 10, 27, 53, 68},
      // Doubled: 64 + (64 - 202) x -25 / 100 = 64 + 34 (34.5), 64 + (64 - 102) x -25 / 100 = 64 + 9
      // (9.5), 128 + (128 - 202) x -25 / 100 = 128 + 18 (18.5), 128 + (128 - 102) x -25 / 100 =
      // 128 - 6 (-6.5).
      {"doubled_zoom_75", 2, 75, 101, 51, 98, 73, 146, 122},
      // Doubled at zoom 100: stretched to twice the size, not drawn plain.
      {"doubled_zoom_100", 2, 100, 7, 9, 64, 64, 128, 128},
  };
  for (const Case& k : cases) {
    Build(30, 30, 32);
    engine::GetShellGlobals().window_scale = k.scale;
    map.zoom = k.zoom;
    map.zoomCentreX = k.centre_x;
    map.zoomCentreY = k.centre_y;
    engine::TileMapView view;
    graphics.calls.clear();
    DrawFrame(view);
    const std::vector<std::string> stretched = Calls({"stretch"});
    EXPECT_TRUE(Calls({"draw"}).empty()) << k.name;
    const std::string expected = "stretch " + std::to_string(k.x1) + "," + std::to_string(k.y1) + "," +
                                 std::to_string(k.x2) + "," + std::to_string(k.y2) + "," +
                                 std::to_string(CellHandle("MapChip/base.png", 1)) + ",1";
    EXPECT_NE(std::find(stretched.begin(), stretched.end(), expected), stretched.end()) << k.name << ": " << expected;
  }
}

// Damaged tile sets and maps: a base sheet of the wrong width and an auto-tile sheet narrower
// than a tile are reported and drawn from (one frame); values past the tile set, auto tiles
// past 31 and negative values draw nothing, and the negative one is reported once.
TEST_F(TileViewTest, DamagedSheetsAndValuesAreRefusedSafely) {
  Build(4, 4, 32);
  Sheet("MapChip/base.png", 100, 64);  // 3 columns of 2 rows
  Sheet("MapChip/auto0.png", 10, 20);  // no whole cell at all
  map.tileFlags.resize(8);             // fewer flag words than tiles
  SetCell(0, 0, 0, 63);                // past the sheet's cells
  SetCell(0, 1, 0, 99999);
  SetCell(1, 0, 0, 3400000);  // auto tile 33: none
  SetCell(1, 1, 0, INT_MAX);
  SetCell(1, 2, 0, 201234);   // auto image 0: no cells to draw
  SetCell(2, 0, 0, -7);
  SetCell(2, 1, 0, INT_MIN);
  const auto reported = [&](const std::string& text) {
    size_t count = 0;
    for (const std::string& report : services.reports) count += report.find(text) != std::string::npos ? 1 : 0;
    return count;
  };
  engine::TileMapView view;
  EXPECT_EQ(reported("256ピクセルになっていません！ => 横100ピクセル"), 1u);
  // Each tile-set report says what may follow and where to mend it.
  size_t tile_set_reports = 0;
  for (size_t i = 0; i < services.reports.size(); ++i) {
    if (services.reports[i].find("256ピクセル") == std::string::npos &&
        services.reports[i].find("オートタイル") == std::string::npos) {
      continue;
    }
    ++tile_set_reports;
    EXPECT_EQ(services.details[i], "このままでは強制終了の可能性があります。") << services.reports[i];
    EXPECT_EQ(services.locations[i], "「タイルセット設定」で適切なタイル用ファイルを選択してください") << services.reports[i];
  }
  EXPECT_EQ(tile_set_reports, 2u);
  EXPECT_EQ(reported("オートタイル「MapChip/auto0.png」が既定値より小さいサイズです！ => 横0 x 縦0ピクセル(既定 32 x 160)"), 1u);
  EXPECT_EQ(view.autoFrames(0), 1);
  // Both reports carry the same two texts after their first.
  for (const char* first : {"256ピクセルになっていません", "オートタイル「MapChip/auto0.png」"}) {
    const auto at = std::find_if(services.reports.begin(), services.reports.end(),
                                 [&](const std::string& r) { return r.find(first) != std::string::npos; });
    ASSERT_NE(at, services.reports.end()) << first;
    const size_t k = static_cast<size_t>(at - services.reports.begin());
    EXPECT_EQ(services.details[k], "このままでは強制終了の可能性があります。");
    EXPECT_EQ(services.locations[k], "「タイルセット設定」で適切なタイル用ファイルを選択してください");
  }
  const size_t before = services.reports.size();
  graphics.calls.clear();
  DrawFrame(view);
  DrawFrame(view);
  ASSERT_EQ(services.reports.size(), before + 1);
  EXPECT_EQ(services.reports.back(), "【エラー】");
  EXPECT_NE(services.locations.back().find("タイルID -7"), std::string::npos) << services.locations.back();
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});  // the damaged map ends the program
  EXPECT_EQ(services.details.back(), "存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください");
  EXPECT_EQ(services.locations.back().rfind("　=>　タイルID -7 　座標(レイヤー3 X:", 0), 0u) << services.locations.back();
  std::set<int32_t> drawn_graphs;
  for (const Draw& d : Draws(graphics.calls)) {
    EXPECT_FALSE(d.x == 0 && d.y == 0) << "cell (0, 0) holds nothing drawable";
    drawn_graphs.insert(d.graph);
  }
  EXPECT_EQ(drawn_graphs, std::set<int32_t>{CellHandle("MapChip/base.png", 1)});

  // A layer the map does not hold is skipped whole.
  map.mapData.layers[0].clear();
  graphics.calls.clear();
  DrawFrame(view);
  EXPECT_TRUE(Calls({"draw"}).empty());
}

// Every pass sets plain drawing at full strength before its first tile, whatever blend an earlier
// drawing left behind (an additive picture below the map would otherwise tint the tiles).
TEST_F(TileViewTest, EveryPassDrawsItsTilesWithPlainBlending) {
  Build(3, 3, 32);
  for (int pass = 0; pass < 3; ++pass) {
    engine::TileMapView view;  // no earlier pass of this frame has drawn the cells
    graphics.SetBlendModeAndParam(1, 128);
    graphics.calls.clear();
    view.MarkVisibleRange();
    view.DrawLayers(pass, 1);
    const std::vector<std::string> calls = Calls({"blend", "draw"});
    ASSERT_GE(calls.size(), 2u) << pass;
    EXPECT_EQ(calls.front(), "blend 0,255") << pass;
    EXPECT_EQ(Calls({"blend"}).size(), 1u) << pass;
  }
}

// An auto-tile image at least a tile wide but less than five tiles high is reported with its
// size and the size it should have; five tiles high is enough.
TEST_F(TileViewTest, AnAutoTileImageLessThanFiveTilesHighIsReported) {
  struct Case {
    int32_t width, height;
    bool reported;
  } cases[] = {{64, 159, true}, {64, 160, false}, {33, 100, true}, {32, 161, false}};
  for (const Case& k : cases) {
    Build(2, 2, 32);
    Sheet("MapChip/auto0.png", k.width, k.height, "blue");
    services.reports.clear();
    engine::TileMapView view;
    const std::string text = "オートタイル「MapChip/auto0.png」が既定値より小さいサイズです！ => 横" + std::to_string(k.width) +
                             " x 縦" + std::to_string(k.height) + "ピクセル(既定 32 x 160)";
    EXPECT_EQ(std::count(services.reports.begin(), services.reports.end(), text), k.reported ? 1 : 0)
        << k.width << " x " << k.height;
    engine::ReleaseGraphicCells();
  }
}

// With the mask transition on, the tile layers' mask setting switches mask drawing.
TEST_F(TileViewTest, MaskSettingReachesTheMaskScreenOnlyDuringTheTransition) {
  Build(2, 2, 32);
  testsupport::NoPictureEffects pictures;
  engine::PictureEffects* pictures_before = engine::GetEventNeighbours().picture_effects;
  engine::GetEventNeighbours().picture_effects = &pictures;
  engine::TileMapView view;
  struct Case {
    bool on;
    int32_t setting;
    std::vector<std::string> calls;
  } cases[] = {{false, 1, {}}, {true, 1, {"maskuse 1"}}, {true, 0, {"maskuse 0"}}, {true, -1, {"maskuse 0"}}, {true, 2, {}}};
  for (const Case& k : cases) {
    if (k.on) pictures.MarkMaskTransitionOn(); else pictures.ResetMaskTransition();
    engine::GetSystemState().tile_draw_value = k.setting;
    graphics.calls.clear();
    view.DrawLayers(2, 0);
    EXPECT_EQ(Calls({"maskuse"}), k.calls) << k.on << " " << k.setting;
  }
  engine::GetEventNeighbours().picture_effects = pictures_before;
}

// A tile whose flags ask for both the over-the-characters and the row-drawn class is drawn over
// the characters: the first test of the class wins.
TEST_F(TileViewTest, OverTheCharactersWinsOverRowDrawn) {
  Build(3, 3, 32);
  map.tileFlags[32 + 1] = engine::kTileOverCharacters | engine::kTileRowDrawn;
  SetCell(1, 0, 0, 1);
  engine::TileMapView view;
  EXPECT_EQ(view.drawClass()[33], engine::kDrawClassOver);
  graphics.calls.clear();
  view.MarkVisibleRange();
  view.DrawLayers(0, 0);
  view.DrawLayers(1, 0);  // the row pass leaves it for the pass over the characters
  const int32_t over = CellHandle("MapChip/base.png", 2);
  for (const Draw& d : Draws(graphics.calls)) EXPECT_NE(d.graph, over) << d.x << "," << d.y;
  graphics.calls.clear();
  view.DrawLayers(2, 0);
  const std::vector<Draw> draws = Draws(graphics.calls);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].graph, over);
  EXPECT_EQ(draws[0].x, 0);
  EXPECT_EQ(draws[0].y, 0);
}

// The base sheet's last cell is drawn; a stored value one past it names no cell and is not.
TEST_F(TileViewTest, TheLastBaseCellIsDrawnAndTheOneAfterItIsNot) {
  Build(3, 1, 32);
  SetCell(0, 0, 0, 63);  // entry 64 of the 8 x 8 sheet: its last cell
  SetCell(0, 1, 0, 64);  // one past it
  engine::TileMapView view;
  graphics.calls.clear();
  DrawFrame(view);
  std::vector<std::string> row0;
  for (const Draw& d : Draws(graphics.calls)) {
    if (d.y == 0) row0.push_back(std::to_string(d.x) + ":" + std::to_string(d.graph));
  }
  const std::string base0 = std::to_string(CellHandle("MapChip/base.png", 1));
  EXPECT_EQ(row0, (std::vector<std::string>{"0:" + std::to_string(CellHandle("MapChip/base.png", 64)), "64:" + base0}));
}

// A base sheet changed under the view (a tile-set change) is taken up at the next draw.
TEST_F(TileViewTest, ANewBaseSheetIsLoadedAtTheNextDraw) {
  Build(2, 1, 32);
  engine::TileMapView view;
  Sheet("MapChip/other.png", 8 * 32, 8 * 32, "red");
  map.baseTileImage = "MapChip/other.png";
  graphics.calls.clear();
  DrawFrame(view);
  const std::vector<Draw> draws = Draws(graphics.calls);
  ASSERT_FALSE(draws.empty());
  for (const Draw& d : draws) EXPECT_EQ(d.graph, CellHandle("MapChip/other.png", 1));
}

// A scroll between tile columns moves every column left by the part of a tile scrolled over:
// at origin x 37 (T = 32), map column 1 starts at x -5 and column 0 at -37.
TEST_F(TileViewTest, AScrollBetweenColumnsShiftsEveryColumnByItsRemainder) {
  Build(5, 1, 32);
  for (int32_t x = 0; x < 5; ++x) SetCell(0, x, 0, x);  // base tile x in column x
  engine::TileMapView view;
  view.originX = 37;
  graphics.calls.clear();
  view.MarkVisibleRange();
  view.DrawLayers(0, 0);
  std::vector<std::string> row0;
  for (const Draw& d : Draws(graphics.calls)) {
    if (d.y == 0) row0.push_back(std::to_string(d.x) + ":" + std::to_string(d.graph));
  }
  std::vector<std::string> expected;
  for (int32_t column = 0; column < 5; ++column) {
    expected.push_back(std::to_string(column * 32 - 37) + ":" +
                       std::to_string(CellHandle("MapChip/base.png", static_cast<size_t>(column) + 1)));
  }
  EXPECT_EQ(row0, expected);
}

}  // namespace
