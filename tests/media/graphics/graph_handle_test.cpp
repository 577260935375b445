// Graph handles on the device path (the recording back end, 256 maximum texture size) and on
// the software path: texture pieces, draw tiles, derived graphs and deletion.
#include "tests/media/graphics/graphics_fixture.h"

#include "media/core/handle.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "tests/media/core/log_folder.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

class DeviceGraphTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    StartOptions o;
    o.hardware = true;
    o.width = 640;
    o.height = 480;
    Start(o);
  }
};

TEST_F(DeviceGraphTest, PiecesCoverTheImageRowByRow) {
  const int graph = MakeEmptyGraph(600, 300, 0);
  ASSERT_GE(graph, 0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  const int widths[] = {256, 256, 64, 16, 8};
  const int heights[] = {256, 32, 8, 4};
  ASSERT_EQ(image->piece_count, 20);
  int index = 0, y = 0;
  for (int h : heights) {
    int x = 0;
    for (int w : widths) {
      const GraphTexturePiece& p = image->pieces[index++];
      EXPECT_EQ(p.x, x);
      EXPECT_EQ(p.y, y);
      EXPECT_EQ(p.texture_width, w);
      EXPECT_EQ(p.texture_height, h);
      EXPECT_EQ(p.used_width, std::min(w, 600 - x));
      EXPECT_EQ(p.used_height, std::min(h, 300 - y));
      x += w;
    }
    y += h;
  }
  EXPECT_EQ(image->texture_format, 11) << "32-bit with the alpha test that graphs start with";
  EXPECT_EQ(GetGraphData(graph)->tile_count, 20);
  int tw = 0, th = 0;
  GetGraphTextureSize(graph, &tw, &th);
  EXPECT_EQ(tw, 256);
  EXPECT_EQ(th, 256);
}

TEST_F(DeviceGraphTest, StraddlingDerivedGraphGetsOneTilePerPieceAndItsRecordGrows) {
  const int source = MakeEmptyGraph(600, 300, 0);
  ASSERT_GE(source, 0);
  // x 250..595 crosses pieces at 256, 512, 576 and 592 (5 columns), y 250..290 crosses 256
  // and 288 (3 rows): 15 tiles, well past the four of a new record.
  const int derived = MakeDerivedGraph(250, 250, 345, 40, source);
  ASSERT_GE(derived, 0);
  GraphHandleData* g = GetGraphData(derived);
  ASSERT_EQ(g->tile_count, 15);
  EXPECT_GE(g->header.record_size, GraphRecordSize(15));
  const GraphDrawTile* tiles = GraphTiles(g);
  // A plain model: every graph pixel lies in exactly one tile, and maps to the texel of the
  // piece that holds the same image pixel.
  std::vector<int> covered(345 * 40, 0);
  for (int i = 0; i < g->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    const GraphTexturePiece& p = *t.piece;
    for (int yy = 0; yy < t.height; ++yy) {
      for (int xx = 0; xx < t.width; ++xx) {
        const int gx = t.dest_x + xx, gy = t.dest_y + yy;
        ASSERT_LT(gx, 345);
        ASSERT_LT(gy, 40);
        ++covered[gy * 345 + gx];
        EXPECT_EQ(p.x + t.source_x + xx, 250 + gx);
        EXPECT_EQ(p.y + t.source_y + yy, 250 + gy);
      }
    }
    EXPECT_FLOAT_EQ(t.vertex_u[1], static_cast<float>(t.source_x + t.width) / p.texture_width);
    EXPECT_FLOAT_EQ(t.vertex_v[2], static_cast<float>(t.source_y + t.height) / p.texture_height);
  }
  for (int c : covered) ASSERT_EQ(c, 1);
  // Upper-left triangle flags: the top-left corner of the first tile is in it, the
  // bottom-right corner of the last is not.
  EXPECT_EQ(tiles[0].upper_left[0], 1);
  EXPECT_EQ(tiles[g->tile_count - 1].upper_left[3], 0);
}

TEST_F(DeviceGraphTest, ImageOfMoreThan256PiecesIsRefused) {
  const int before = GetGraphHandleCount();
  // 17 columns of 256 and 16 rows: 272 pieces.
  EXPECT_EQ(MakeEmptyGraph(256 * 17, 256 * 16, 0), -1);
  EXPECT_EQ(GetGraphHandleCount(), before);
  EXPECT_EQ(Calls().created_images, 0);
  // 16 x 16 pieces fit exactly.
  const int graph = MakeEmptyGraph(256 * 16, 256 * 16, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(GetGraphData(graph)->image->piece_count, 256);
  ReleaseGraphHandle(graph);
  EXPECT_EQ(Calls().released_images, 1);
}

TEST_F(DeviceGraphTest, ScreenGraphLargerThanATextureIsRefused) {
  EXPECT_EQ(MakeScreenGraph(300, 10, 0), -1);
  const int screen = MakeScreenGraph(256, 10, 1);
  ASSERT_GE(screen, 0);
  EXPECT_EQ(GetGraphData(screen)->image->texture_format, 37);
}

TEST_F(DeviceGraphTest, LoadedPixelsReachEveryPiece) {
  const Rgba pixels = MakePattern(300, 270);
  const std::string png = EncodePng(pixels);
  const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  EXPECT_GT(GetGraphData(graph)->image->piece_count, 1);
  for (int y = 0; y < 270; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(ReadGraphPixel(graph, x, y), pixels.Argb(x, y)) << x << "," << y;
  // A fill of the whole image goes to the back end.
  EXPECT_EQ(FillGraph(graph, 300, 2, -3, 4), 0);
  EXPECT_EQ(ReadGraphPixel(graph, 299, 269), 0x04FF0200u);
}

class SoftGraphTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start();
  }
};

TEST_F(SoftGraphTest, DerivedRectanglesAreClampedOrRefused) {
  const int source = MakeEmptyGraph(100, 50, 0);
  ASSERT_GE(source, 0);
  struct Case { int x, y, w, h, expect_w, expect_h; };
  const Case cases[] = {
      {10, 10, 20, 20, 20, 20}, {90, 40, 30, 30, 10, 10}, {0, 0, 100, 50, 100, 50},
      {100, 0, 1, 1, -1, -1},   {0, 50, 1, 1, -1, -1},    {-1, 0, 5, 5, -1, -1},
      {0, 0, -5, 5, -1, -1},
  };
  for (const Case& c : cases) {
    const int d = MakeDerivedGraph(c.x, c.y, c.w, c.h, source);
    if (c.expect_w < 0) {
      EXPECT_EQ(d, -1);
      continue;
    }
    ASSERT_GE(d, 0);
    int w = 0, h = 0;
    GetGraphDimensions(d, &w, &h);
    EXPECT_EQ(w, c.expect_w);
    EXPECT_EQ(h, c.expect_h);
    EXPECT_EQ(GetGraphData(d)->mem_img.width, c.expect_w);
  }
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphDimensions(kDrawScreenBack, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(GetGraphDimensions(-3, &w, &h), -1);
  EXPECT_EQ(GetGraphData(source)->image->texture_format, kSoftTextureFormat32);
}

TEST_F(SoftGraphTest, SharedImageLivesUntilItsLastGraph) {
  const Rgba pixels = MakePattern(8, 8);
  const std::string png = EncodePng(pixels);
  const int source = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GE(source, 0);
  const int a = MakeDerivedGraph(2, 2, 4, 4, source);
  const int b = MakeDerivedGraph(1, 0, 2, 2, a);
  ASSERT_GE(b, 0);
  EXPECT_EQ(GetGraphData(b)->source_x, 3);
  EXPECT_EQ(GetGraphData(b)->source_y, 2);
  GraphOrigImage* image = GetGraphData(source)->image;
  EXPECT_EQ(image->ref_count, 3);
  ReleaseGraphHandle(source);
  ReleaseGraphHandle(a);
  EXPECT_EQ(ReadGraphPixel(b, 1, 1), pixels.Argb(4, 3));
  int lost = -5;
  SetGraphLostFlagPointer(b, &lost);
  EXPECT_EQ(lost, 0);
  ReleaseGraphHandle(b);
  EXPECT_EQ(lost, 1);
}

TEST_F(SoftGraphTest, DeletingTheDrawTargetMakesTheFrontScreenTheTarget) {
  const int graph = MakeEmptyGraph(10, 10, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  EXPECT_EQ(GetDrawSettings().draw_area.right, 10);
  ReleaseGraphHandle(graph);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
  EXPECT_EQ(GetDrawSettings().draw_area.right, 64);
  EXPECT_EQ(SetDrawTargetScreen(graph), -1);
}

TEST_F(SoftGraphTest, ReleaseAllAndDeviceLossMarks) {
  const int kept = MakeEmptyGraph(2, 2, 0);
  const int marked = MakeEmptyGraph(2, 2, 0);
  SetGraphDeleteOnDeviceLoss(marked, 1);
  DeleteGraphsMarkedForDeviceLoss();
  EXPECT_EQ(IsGraphHandleValid(marked), 0);
  EXPECT_EQ(IsGraphHandleValid(kept), 1);
  GetGraphData(kept)->conditional_keep = 1;
  ReleaseAllGraphHandles();
  EXPECT_EQ(IsGraphHandleValid(kept), 1) << "conditionally kept outside shutdown";
  GetGraphData(kept)->conditional_keep = 0;
  ReleaseAllGraphHandles();
  EXPECT_EQ(GetGraphHandleCount(), 0);
  EXPECT_EQ(MakeScreenGraph(4, 4, 1), -1) << "alpha screens need a device";
  const int small = MakeEmptyGraph(2, 2, 0);
  const int large = MakeEmptyGraph(3, 2, 0);
  EXPECT_EQ(CheckPatternGraphSize(GetGraphData(small)), -1) << "no pattern graph";
  const_cast<DrawSettings&>(GetDrawSettings()).pattern_graph = small;
  EXPECT_EQ(CheckPatternGraphSize(GetGraphData(small)), 0);
  EXPECT_EQ(CheckPatternGraphSize(GetGraphData(large)), -1);
  EXPECT_GE(MakeScreenGraph(4, 4, 0), 0);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

TEST_F(DeviceGraphTest, DividedCellsAcrossPiecesAreFilledAndRestored) {
  const Rgba pixels = MakePattern(300, 270, 4);
  const std::string png = EncodePng(pixels);
  int32_t cells[9];
  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 9, 3, 3, 100, 90, cells, 0, 0,
                                      nullptr, 0),
            0);
  EXPECT_EQ(GetGraphData(cells[4])->tile_count, 1);
  // Columns 256, 32, 8, 4 and rows 256, 8, 4, 2: the last cell overlaps all four of each.
  EXPECT_EQ(GetGraphData(cells[8])->tile_count, 16);
  for (int i = 0; i < 9; ++i) FillGraph(cells[i], 1, 2, 3, 4);
  EXPECT_EQ(ReadGraphPixel(cells[8], 99, 89), 0x04010203u);
  ReloadAllGraphsFromSources();
  for (int i = 0; i < 9; ++i)
    for (int y : {0, 89})
      for (int x : {0, 55, 99})
        ASSERT_EQ(ReadGraphPixel(cells[i], x, y), pixels.Argb(i % 3 * 100 + x, i / 3 * 90 + y)) << i;
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

// A palette PNG: with the engine's no-palette-texture switch on it becomes a full-colour
// texture (32-bit colour with the alpha test of the settings); with the switch off, an 8-bit
// palette texture with the alpha test. Its colours are the palette's.
TEST_F(DeviceGraphTest, APalettePictureBecomesAFullColourTextureWithTheSwitchOn) {
  std::string rows;
  for (int y = 0; y < 2; ++y) rows += std::string{'\0', '\0', '\1', '\2'};
  const std::string palette("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9);
  const std::string png = testsupport::BuildPng(3, 2, 8, 3, rows, palette);
  const int full = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GT(full, 0);
  EXPECT_EQ(GetGraphData(full)->image->texture_format, 11);
  EXPECT_EQ(ReadGraphPixel(full, 2, 1), 0xFF708090u);
  SetCreateGraphSwitchB(1);
  const int palette_graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GT(palette_graph, 0);
  EXPECT_EQ(GetGraphData(palette_graph)->image->texture_format, 5);
  EXPECT_EQ(GetGraphData(palette_graph)->image->format.palette, 1);
}

// A file that is neither a picture nor a movie, or that is not there: no graph; the log names a
// missing file, and a file that is there but opens as no movie either.
TEST_F(DeviceGraphTest, AMissingFileIsLoggedByName) {
  log_folder::LogFolder log;
  testsupport::TempFolder folder;
  const std::string missing = (folder.path() / "gone.png").string();
  const std::string damaged = folder.Write("damaged.png", std::string(64, 'z')).string();
  EXPECT_EQ(LoadGraphFromFile(missing.c_str(), 0), -1);
  EXPECT_EQ(LoadGraphFromFile(damaged.c_str(), 0), -1);
  const std::string text = log.Read();
  EXPECT_NE(text.find("画像ファイル " + missing + " がありません"), std::string::npos) << text;
  EXPECT_EQ(text.find("画像ファイル " + damaged + " がありません"), std::string::npos) << text;
  // The file that is there was tried as a movie, which failed too.
  EXPECT_NE(text.find("Image File Load Error : " + damaged + " \r\n"), std::string::npos) << text;
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

// A file image in memory that is neither a picture nor a movie is logged by the name the caller
// read it under; without a name the line names nothing. A refill tries no movie and logs no line.
TEST_F(DeviceGraphTest, AFileImageInMemoryIsLoggedByTheNameItWasReadUnder) {
  const std::string damaged(61, 'z');  // an odd size
  const std::string png = EncodePng(MakePattern(3, 1));
  const int target = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GT(target, 0);
  const struct {
    const char* what;
    const char* name;
    bool refill;
    const char* line;
  } kCases[] = {
      {"named", "Data/Picture/odd name 7.png", false, "Image File Load Error : Data/Picture/odd name 7.png \r\n"},
      {"no name", nullptr, false, "Image File Load Error :  \r\n"},
      {"a refill", nullptr, true, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    log_folder::LogFolder log;
    const int result = c.refill ? RefillGraphFromMemory(damaged.data(), damaged.size(), target, nullptr, 0, 0, 0)
                                : MakeGraphFromMemoryImage(damaged.data(), damaged.size(), nullptr, 0, 0, 0, c.name);
    EXPECT_EQ(result, -1);
    const std::string text = log.Read();
    if (c.line != nullptr) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("Image File Load Error"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

// A graph derived at float positions: each tile takes the truncated source position and size,
// and one more pixel where the float size reaches more than 0.01 past the truncated one (worked
// by hand: 10.5 + 20.3 - 10 = 20.8 > 20.01, so 21 columns; 3.25 + 11.5 - 3 = 11.75 > 11.01, so 12
// rows; 7.0 + 20.005 - 7 = 20.005 stays 20). The back ends draw and fill a tile by those ints.
TEST_F(DeviceGraphTest, AGraphDerivedAtFloatPositionsTakesOneMorePixelWhereItsFloatSizeReachesPast) {
  const int source = MakeEmptyGraph(61, 37, 0);
  ASSERT_GT(source, 0);
  struct Case {
    const char* what;
    int x;
    float xf;
    int y;
    float yf;
    int w;
    float wf;
    int h;
    float hf;
    int source_x, source_y, width, height;
  };
  const Case cases[] = {
      {"fractions past", 10, 10.5f, 3, 3.25f, 20, 20.3f, 11, 11.5f, 10, 3, 21, 12},
      {"whole sizes", 7, 7.0f, 5, 5.0f, 20, 20.005f, 9, 9.0f, 7, 5, 20, 9},
      {"reaching the image's edge", 40, 40.5f, 30, 30.5f, 21, 20.5f, 7, 6.5f, 40, 30, 21, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int g = MakeDerivedGraphF(1, c.x, c.xf, c.y, c.yf, c.w, c.wf, c.h, c.hf, source);
    ASSERT_GT(g, 0);
    ASSERT_EQ(GetGraphData(g)->tile_count, 1);
    const GraphDrawTile& t = GraphTiles(GetGraphData(g))[0];
    EXPECT_EQ(t.source_x, c.source_x);
    EXPECT_EQ(t.source_y, c.source_y);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    ReleaseGraphHandle(g);
  }
}

// The texture size a graph reports is its first piece's texture, not the part of it the image
// fills: a DXT1 picture of 10 x 6 lies in a texture of whole blocks, 12 x 8 (the glyph caches and
// the picture effects place their texture coordinates by it). A software graph reports its own
// size.
TEST_F(DeviceGraphTest, TheTextureSizeOfAGraphIsItsFirstPiecesWholeTexture) {
  testsupport::DdsLayout layout;
  layout.four_cc = "DXT1";
  layout.width = 10;
  layout.height = 6;
  const std::string dds = testsupport::BuildDds(layout, testsupport::DxtSolidLevel("DXT1", 10, 6, 0xF800));
  const int graph = MakeGraphFromMemoryImage(dds.data(), dds.size(), nullptr, 0, 0, 0);
  ASSERT_GT(graph, 0);
  const GraphTexturePiece& piece = GetGraphData(graph)->image->pieces[0];
  EXPECT_EQ(piece.used_width, 10);
  EXPECT_EQ(piece.used_height, 6);
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphTextureSize(graph, &w, &h), 0);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 8);
  const int part = MakeDerivedGraph(3, 1, 5, 5, graph);
  ASSERT_GT(part, 0);
  EXPECT_EQ(GetGraphTextureSize(part, &w, &h), 0);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 8);
}

TEST_F(SoftGraphTest, TheTextureSizeOfASoftwareGraphIsItsOwnSize) {
  const int graph = MakeEmptyGraph(13, 7, 0);
  const int part = MakeDerivedGraph(2, 1, 5, 3, graph);
  ASSERT_GT(part, 0);
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphTextureSize(part, &w, &h), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
}

// A tile's corner on the graph's diagonal (from the bottom-left corner to the top-right one) lies
// in the upper-left triangle: y <= H - x * H / W holds with equality there. A 17 x 8 graph in
// textures 8 wide: the first tile's bottom-left corner (0, 8) and the last tile's top-right
// corner (17, 0) lie on the diagonal; the back ends place such corners by the upper-left
// triangle of a quad.
TEST_F(DeviceGraphTest, TileCornersOnTheDiagonalBelongToTheUpperLeftTriangle) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.max_texture_size = 8;
  const int graph = MakeGraphFromSettings(&settings, 17, 8, 0, 0, 0);
  ASSERT_GT(graph, 0);
  const GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(g->tile_count, 3);
  const GraphDrawTile* tiles = GraphTiles(g);
  // Corners top-left, top-right, bottom-left, bottom-right of each tile.
  const int want[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}};
  for (int t = 0; t < 3; ++t)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(tiles[t].upper_left[k], want[t][k]) << "tile " << t << " corner " << k << " at "
                                                    << tiles[t].vertex_x[k] << "," << tiles[t].vertex_y[k];
}

// The keep flags a graph was made with pass to the graphs derived from it: a derived graph of a
// kept graph survives ReleaseAllGraphHandles as its source does, whether kept always or kept
// outside the graphics' shutdown.
TEST_F(SoftGraphTest, GraphsDerivedFromAKeptGraphAreKeptToo) {
  for (const int conditional : {0, 1}) {
    SCOPED_TRACE(conditional != 0 ? "kept outside the shutdown" : "kept always");
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    (conditional != 0 ? settings.conditional_keep : settings.keep) = 1;
    const int source = MakeGraphFromSettings(&settings, 11, 5, 0, 0, 0);
    ASSERT_GT(source, 0);
    const int part = MakeDerivedGraph(1, 1, 3, 3, source);
    const int plain = MakeEmptyGraph(3, 3, 0);
    ASSERT_GT(part, 0);
    ReleaseAllGraphHandles();
    EXPECT_EQ(IsGraphHandleValid(source), 1);
    EXPECT_EQ(IsGraphHandleValid(part), 1);
    EXPECT_EQ(IsGraphHandleValid(plain), 0);
    ReleaseGraphHandle(part);
    ReleaseGraphHandle(source);
  }
}

// A graph derived at float positions whose float width or height reaches past its source is cut
// at the source's float edge, as its int size is: drawn mirrored, it covers its own width and no
// more. From a 31 x 9 picture, the rectangle at (20.5, 2.5) asked 40.0 x 30.0 keeps 10.5 x 6.5:
// the mirrored draw at (3, 1) covers columns 3 to 12 and rows 1 to 6.
TEST_F(SoftGraphTest, AFloatDerivedGraphIsCutAtItsSourcesFloatEdge) {
  const int source = MakeEmptyGraph(31, 9, 0);
  ASSERT_GT(source, 0);
  ASSERT_EQ(FillGraph(source, 255, 0, 0, 255), 0);
  const int part = MakeDerivedGraphF(1, 20, 20.5f, 2, 2.5f, 40, 40.0f, 30, 30.0f, source);
  ASSERT_GT(part, 0);
  EXPECT_EQ(GetGraphData(part)->widthf, 10.5f);
  EXPECT_EQ(GetGraphData(part)->heightf, 6.5f);
  const int target = MakeScreenGraph(31, 17, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(FillGraph(target, 0, 0, 0, 0), 0);
  ASSERT_EQ(SetDrawTargetScreen(target), 0);
  ASSERT_EQ(DrawGraphAtTurnedF(3.0f, 1.0f, part, 0, 1, 0), 0);
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 31; ++x) {
      const bool inside = x >= 3 && x < 13 && y >= 1 && y < 7;
      EXPECT_EQ(ReadGraphPixel(target, x, y) & 0xFFFFFFu, inside ? 0xFF0000u : 0u) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace graphics_test
