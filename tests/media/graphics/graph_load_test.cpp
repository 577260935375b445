// Loading graphs from writer-made images, refills, divided graphs, the refill of every graph
// from its kept source, and soft-image captures.
#include "tests/media/graphics/graphics_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/image/base_image_ops.h"
#include "media/core/memory.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/image/color_pack.h"
#include "media/image/dib.h"
#include "media/image/image_readers.h"
#include "media/soft/mem_img.h"
#include "tests/media/core/log_folder.h"
#include "tests/support/float_graph_pictures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

class LoadTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Start();
  }
};

TEST_F(LoadTest, PngGraphHoldsItsPixels) {
  const Rgba pixels = MakePattern(37, 11);
  const std::string png = EncodePng(pixels);
  const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(GetGraphData(graph)->image->texture_format, kSoftTextureFormat32Alpha);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(ReadGraphPixel(graph, x, y), pixels.Argb(x, y));
  // Mirrored left to right with the reverse flag.
  const int mirrored = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 1);
  ASSERT_GE(mirrored, 0);
  EXPECT_EQ(ReadGraphPixel(mirrored, 0, 3), pixels.Argb(36, 3));
}

TEST_F(LoadTest, SeparateAlphaImageFromMemory) {
  Rgba colour = MakePattern(6, 4, 7);
  for (size_t i = 3; i < colour.bytes.size(); i += 4) colour.bytes[i] = 255;
  Rgba alpha = MakePattern(6, 4, 9);
  const std::string colour_png = EncodePng(colour), alpha_png = EncodePng(alpha);
  const int graph = MakeGraphFromMemoryImage(colour_png.data(), colour_png.size(),
                                             alpha_png.data(), alpha_png.size(), 0, 0);
  ASSERT_GE(graph, 0);
  // The alpha image's red channel gives the alpha.
  EXPECT_EQ(ReadGraphPixel(graph, 5, 3) >> 24, (alpha.Argb(5, 3) >> 16) & 0xFF);
  EXPECT_EQ(ReadGraphPixel(graph, 5, 3) & 0xFFFFFF, colour.Argb(5, 3) & 0xFFFFFF);
}

// An alpha image of another size than its colour image is refused, from file images in memory
// and from base images alike, and leaves no graph behind: 7 x 5 colour against a 6 x 5 and a
// 7 x 4 alpha image.
TEST_F(LoadTest, AnAlphaImageOfAnotherSizeIsRefused) {
  const Rgba colour = MakePattern(7, 5, 3);
  const std::string colour_png = EncodePng(colour);
  for (const auto& [w, h] : {std::pair{6, 5}, std::pair{7, 4}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << w << " x " << h);
    const std::string alpha_png = EncodePng(MakePattern(w, h, 4));
    EXPECT_EQ(MakeGraphFromMemoryImage(colour_png.data(), colour_png.size(), alpha_png.data(), alpha_png.size(), 0, 0),
              -1);
    BASEIMAGE image{}, alpha{};
    ASSERT_EQ(CreateBaseImageARGB8(7, 5, &image), 0);
    ASSERT_EQ(CreateBaseImageARGB8(w, h, &alpha), 0);
    EXPECT_EQ(MakeGraphFromBaseImages(&image, &alpha, 0, 0), -1);
    ReleaseBaseImage(&image);
    ReleaseBaseImage(&alpha);
    EXPECT_EQ(GetGraphHandleCount(), 0);
  }
}

TEST_F(LoadTest, DamagedAndHugeImagesAreRefusedWithoutLeftovers) {
  const std::string good = EncodePng(MakePattern(4, 4));
  const std::string cut = good.substr(0, good.size() / 2);
  const std::string garbage(100, '\x5A');
  // A header that claims 2^30 x 2^30 pixels.
  const std::string huge = testsupport::PngSignature() +
                           testsupport::PngChunk("IHDR", testsupport::PngHeaderData(1u << 30, 1u << 30, 8, 6)) +
                           testsupport::PngChunk("IDAT", testsupport::ZlibStored("")) +
                           testsupport::PngChunk("IEND", "");
  for (const std::string* bytes : std::initializer_list<const std::string*>{&cut, &garbage, &huge}) {
    EXPECT_EQ(MakeGraphFromMemoryImage(bytes->data(), bytes->size(), nullptr, 0, 0, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
    int32_t cells[4] = {7, 7, 7, 7};
    EXPECT_EQ(MakeGraphsFromMemoryImage(bytes->data(), bytes->size(), 4, 2, 2, 2, 2, cells, 0, 0,
                                        nullptr, 0),
              -1);
    for (int32_t c : cells) EXPECT_EQ(c, -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
  }
}

TEST_F(LoadTest, RefillKeepsTheHandleAndRefusesAnotherSize) {
  const Rgba first = MakePattern(8, 8, 1), second = MakePattern(8, 8, 2), other = MakePattern(9, 8, 3);
  const std::string a = EncodePng(first), b = EncodePng(second), c = EncodePng(other);
  const int graph = MakeGraphFromMemoryImage(a.data(), a.size(), nullptr, 0, 0, 0);
  const int cell = MakeDerivedGraph(4, 4, 4, 4, graph);
  ASSERT_GE(cell, 0);
  EXPECT_EQ(RefillGraphFromMemory(b.data(), b.size(), graph, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ReadGraphPixel(graph, 7, 7), second.Argb(7, 7));
  EXPECT_EQ(ReadGraphPixel(cell, 0, 0), second.Argb(4, 4)) << "derived graphs see the refill";
  EXPECT_EQ(RefillGraphFromMemory(c.data(), c.size(), graph, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(ReadGraphPixel(graph, 7, 7), second.Argb(7, 7));
  EXPECT_EQ(IsGraphHandleValid(graph), 1);
}

struct DivisionCase {
  const char* name;
  int count, columns, rows, cell_w, cell_h, reverse;
  bool ok;
};

TEST_F(LoadTest, DividedGraphsFollowTheLayout) {
  const Rgba pixels = MakePattern(40, 30);
  const std::string png = EncodePng(pixels);
  const DivisionCase cases[] = {
      {"full_grid", 12, 4, 3, 10, 10, 0, true},
      {"fewer_cells_in_row_order", 5, 4, 3, 10, 10, 0, true},
      {"reversed_rows", 8, 4, 2, 10, 10, 1, true},
      {"exact_edge", 1, 1, 1, 40, 30, 0, true},
      {"past_right_edge", 5, 5, 1, 10, 10, 0, false},
      {"past_bottom_edge", 4, 1, 4, 10, 10, 0, false},
      {"more_cells_than_grid", 7, 3, 2, 10, 10, 0, false},
      {"no_cells", 0, 1, 1, 10, 10, 0, false},
  };
  for (const DivisionCase& c : cases) {
    std::vector<int32_t> cells(static_cast<size_t>(std::max(c.count, 1)), 99);
    const int result = MakeGraphsFromMemoryImage(png.data(), png.size(), c.count, c.columns,
                                                 c.rows, c.cell_w, c.cell_h, cells.data(), 0,
                                                 c.reverse, nullptr, 0);
    ASSERT_EQ(result == 0, c.ok) << c.name;
    if (!c.ok) {
      if (c.count > 0) {
        for (int32_t h : cells) EXPECT_EQ(h, -1) << c.name;
      }
      EXPECT_EQ(GetGraphHandleCount(), 0) << c.name;
      continue;
    }
    EXPECT_EQ(GetGraphHandleCount(), c.count) << c.name << ": the whole-image graph is gone";
    // With the reverse flag the image is mirrored and each row's cells are taken from the
    // right: every cell shows its own block mirrored, in the same order.
    for (int i = 0; i < c.count; ++i) {
      const int column = i % c.columns;
      const int row = i / c.columns;
      for (int y : {0, c.cell_h - 1})
        for (int x : {0, 1, c.cell_w - 1})
          ASSERT_EQ(ReadGraphPixel(cells[i], x, y),
                    pixels.Argb(column * c.cell_w + (c.reverse ? c.cell_w - 1 - x : x),
                                row * c.cell_h + y))
              << c.name << " cell " << i;
    }
    ReleaseAllGraphHandles();
  }
}

TEST_F(LoadTest, LayoutTestUsesTheSteps) {
  const std::string png = EncodePng(MakePattern(40, 30));
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  int32_t cells[4];
  p.memory_image = png.data();
  p.memory_size = png.size();
  SetGraphLoadDivision(&p, 4, 4, 1, 8, 8, cells);
  p.column_step = 10;  // 3 x 10 + 10 = 40 fits
  EXPECT_EQ(LoadDivGraphFromParams(&p), 0);
  EXPECT_EQ(GetGraphData(cells[3])->source_x, 30);
  ReleaseAllGraphHandles();
  p.column_step = 11;  // the last step would end at 44
  EXPECT_EQ(LoadDivGraphFromParams(&p), -1);
  for (int32_t c : cells) EXPECT_EQ(c, -1);
  // 43 x 31: the last cell, at 33 (across) or at 22 (down), would fit its 8 pixels; its step of
  // 11 does not, and the whole layout is refused.
  const std::string wider = EncodePng(MakePattern(43, 31));
  p.memory_image = wider.data();
  p.memory_size = wider.size();
  EXPECT_EQ(LoadDivGraphFromParams(&p), -1);
  for (int32_t c : cells) EXPECT_EQ(c, -1);
  SetGraphLoadDivision(&p, 3, 1, 3, 8, 8, cells);
  p.row_step = 11;
  EXPECT_EQ(LoadDivGraphFromParams(&p), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cells[i], -1);
  p.row_step = 10;
  EXPECT_EQ(LoadDivGraphFromParams(&p), 0);
  EXPECT_EQ(GetGraphData(cells[2])->source_y, 20);
  EXPECT_EQ(GetGraphHandleCount(), 3);
}

// The division's failures in the log, with their own texts: a layout past the picture's edge,
// a cell that cannot be made (a negative width under a step that fits), and, for a file, which
// file did not load or divide (after the reason).
TEST_F(LoadTest, DivisionFailuresAreLoggedWithTheirTexts) {
  log_folder::LogFolder log;
  const std::string png = EncodePng(MakePattern(40, 30));
  testsupport::TempFolder folder;
  const std::string file = folder.Write("sheet.png", png).string();
  const std::string damaged = folder.Write("damaged.png", std::string(50, 'x')).string();
  const std::u16string file16(file.begin(), file.end()), damaged16(damaged.begin(), damaged.end());
  const std::string too_large =
      "グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっ"
      "ています。 in CreateDivGraphFromGraphImage\r\n";
  // (Each line of the log ends in a carriage return and a line feed.)
  const std::string cell_failed = "グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\r\n";
  int32_t cells[4];
  const auto load = [&](const char16_t* name, int cell_width, int column_step) {
    GraphLoadParams p;
    InitGraphLoadParams(&p);
    if (name != nullptr) {
      p.file_name = name;
    } else {
      p.memory_image = png.data();
      p.memory_size = png.size();
    }
    SetGraphLoadDivision(&p, 4, 4, 1, cell_width, 8, cells);
    p.column_step = column_step;
    return LoadDivGraphFromParams(&p);
  };
  const auto count = [](const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };

  EXPECT_EQ(load(nullptr, 12, 0), -1);  // 3 x 12 + 12 = 48 > 40
  std::string text = log.Read();
  EXPECT_EQ(count(text, too_large), 1) << text;
  EXPECT_EQ(count(text, "分割読み込みに失敗しました"), 0) << "no file, no file message";

  EXPECT_EQ(load(nullptr, -1, 10), -1);
  text = log.Read();
  EXPECT_EQ(count(text, cell_failed), 1) << text;

  EXPECT_EQ(load(file16.c_str(), 12, 0), -1);
  text = log.Read();
  const std::string divided = "画像ファイル " + file + " の分割読み込みに失敗しました";
  ASSERT_EQ(count(text, divided), 1) << text;
  EXPECT_GT(text.find(divided), text.rfind(too_large)) << "the reason first, then the file";

  EXPECT_EQ(load(damaged16.c_str(), 10, 0), -1);
  text = log.Read();
  EXPECT_EQ(count(text, "画像ファイル " + damaged + " のロードに失敗しました"), 1) << text;
  for (int32_t c : cells) EXPECT_EQ(c, -1);
  EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(LoadTest, CellsOutliveEachOtherAndTheRestoreDecodesOncePerSource) {
  const Rgba pixels = MakePattern(32, 16);
  const std::string png = EncodePng(pixels);
  int32_t cells[8];
  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 8, 4, 2, 8, 8, cells, 0, 0, nullptr, 0), 0);
  for (int i = 0; i < 7; ++i) ReleaseGraphHandle(cells[i]);
  EXPECT_EQ(ReadGraphPixel(cells[7], 7, 7), pixels.Argb(31, 15));
  ReleaseGraphHandle(cells[7]);
  EXPECT_EQ(GetGraphHandleCount(), 0);

  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 8, 4, 2, 8, 8, cells, 0, 0, nullptr, 0), 0);
  const int loose = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 1);
  BASEIMAGE base{};
  CreateBaseImageXRGB8(3, 3, &base);
  FillBaseImage(&base, 1, 2, 3, 255);
  const int unkept = ConvertBaseImageToGraph(&base, nullptr, 0);
  const int kept = MakeGraphFromBaseImage(&base);
  ReleaseBaseImage(&base);
  for (int32_t c : cells) FillGraph(c, 0, 0, 0, 0);
  FillGraph(loose, 0, 0, 0, 0);
  FillGraph(unkept, 0, 0, 0, 0);
  FillGraph(kept, 0, 0, 0, 0);
  const int before = GetRestoreDecodeCountForTest();
  ReloadAllGraphsFromSources();
  EXPECT_EQ(GetRestoreDecodeCountForTest() - before, 2) << "the eight cells share one decode";
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ReadGraphPixel(cells[i], 3, 5), pixels.Argb(i % 4 * 8 + 3, i / 4 * 8 + 5)) << i;
  EXPECT_EQ(ReadGraphPixel(loose, 0, 0), pixels.Argb(31, 0)) << "refilled mirrored again";
  EXPECT_EQ(ReadGraphPixel(kept, 1, 1), 0xFF010203u);
  EXPECT_EQ(ReadGraphPixel(unkept, 1, 1) & 0xFFFFFF, 0u) << "no source, no refill";
}

// A graph made from a base image keeps a copy of the whole image for its restore: every level of
// a picture with levels, the ones a level 0 of the image's size would not promise too (64 x 1
// halves across only).
TEST_F(LoadTest, TheRestoreKeepsEveryLevelOfABaseImage) {
  const struct {
    int width, height, levels;
  } sizes[] = {{64, 1, 7}, {64, 64, 7}, {5, 3, 3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    BASEIMAGE image{};
    InitColorFormatARGB8(&image.color_format);
    image.width = size.width;
    image.height = size.height;
    image.pitch = size.width * 4;
    image.mip_count = size.levels;
    const int64_t bytes = GetBaseImageBufferSize(&image);
    std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
    image.pixels = pixels.data();
    const int graph = MakeGraphFromBaseImage(&image);
    ASSERT_GE(graph, 0);
    const GraphRestoreSource* source = GetGraphData(graph)->restore_source;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->base_image, nullptr);
    const auto* kept = static_cast<const uint8_t*>(source->base_image->pixels);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + bytes), pixels);
    ReleaseGraphHandle(graph);
  }
}

// Graphs of one file, made one after another, are refilled from a single decode; a graph of
// another file, and one of the same file refilled mirrored, are decoded for themselves, and so
// is the next straight one.
TEST_F(LoadTest, TheRestoreDecodesAFileOnceForItsGraphsAndAgainWhenMirrored) {
  testsupport::TempFolder folder;
  const Rgba pixels = MakePattern(5, 3, 9);
  const Rgba others = MakePattern(5, 3, 4);
  std::ofstream(folder.path() / "pic.png", std::ios::binary) << EncodePng(pixels);
  std::ofstream(folder.path() / "pid.png", std::ios::binary) << EncodePng(others);
  const std::string path = (folder.path() / "pic.png").string();
  int straight[4];
  for (int i = 0; i < 3; ++i) ASSERT_GE(straight[i] = LoadGraphFromFile(path.c_str(), 0), 0);
  const int other = LoadGraphFromFile((folder.path() / "pid.png").string().c_str(), 0);
  ASSERT_GE(other, 0);
  const int mirrored = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GE(mirrored, 0);
  ASSERT_EQ(RefillGraphFromFile(path.c_str(), mirrored, 1), 0);
  ASSERT_GE(straight[3] = LoadGraphFromFile(path.c_str(), 0), 0);
  for (const int g : straight) FillGraph(g, 0, 0, 0, 0);
  FillGraph(mirrored, 0, 0, 0, 0);
  FillGraph(other, 0, 0, 0, 0);
  const int before = GetRestoreDecodeCountForTest();
  ReloadAllGraphsFromSources();
  EXPECT_EQ(GetRestoreDecodeCountForTest() - before, 4)
      << "one decode for the first three, one each for the other, the mirrored and the last";
  for (const int g : straight)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(ReadGraphPixel(g, x, y), pixels.Argb(x, y)) << g;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      ASSERT_EQ(ReadGraphPixel(mirrored, x, y), pixels.Argb(4 - x, y));
      ASSERT_EQ(ReadGraphPixel(other, x, y), others.Argb(x, y));
    }
}

TEST_F(LoadTest, FileRestoreLooksForAnAlphaFileOnlyWhenTheLoadDid) {
  testsupport::TempFolder folder;
  const Rgba colour = MakePattern(4, 4, 5);
  Rgba alpha = MakePattern(4, 4, 6);
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder.path() / name, std::ios::binary) << bytes;
  };
  write("pic.png", EncodePng(colour));
  const std::string path = (folder.path() / "pic.png").string();
  const int graph = LoadGraphFromFile(path.c_str(), 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(ReadGraphPixel(graph, 2, 2), colour.Argb(2, 2));
  // An alpha file that appears later must not change the refill.
  write("pic_a.png", EncodePng(alpha));
  FillGraph(graph, 0, 0, 0, 0);
  ReloadAllGraphsFromSources();
  EXPECT_EQ(ReadGraphPixel(graph, 2, 2), colour.Argb(2, 2));
  // A source file that has gone leaves its graph as it is and the pass completes.
  std::filesystem::remove(folder.path() / "pic.png");
  FillGraph(graph, 9, 9, 9, 0);
  ReloadAllGraphsFromSources();
  EXPECT_EQ(ReadGraphPixel(graph, 2, 2) & 0xFFFFFF, 0x090909u);
  const std::string missing = (folder.path() / "none.png").string();
  EXPECT_EQ(LoadGraphFromFile(missing.c_str(), 0), -1);
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

// The refill pass in the log: its start, a line for a source file that has gone (with its
// name) and for a kept file image that no longer decodes, and its end, in that order; each
// failure skips only its graph.
TEST_F(LoadTest, TheRefillPassLogsItsStartItsFailuresAndItsEnd) {
  log_folder::LogFolder log;
  testsupport::TempFolder folder;
  const Rgba pixels = MakePattern(4, 4, 5);
  const std::string png = EncodePng(pixels);
  const std::string path = folder.Write("gone.png", png).string();
  const int from_file = LoadGraphFromFile(path.c_str(), 0);
  const int from_memory = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  const int damaged = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 1);
  ASSERT_GT(from_file, 0);
  ASSERT_GT(damaged, 0);
  std::filesystem::remove(path);
  // The kept copy of the third graph's file image is spoilt (a different record: mirrored).
  GraphRestoreSource* kept = GetGraphData(damaged)->restore_source;
  std::memset(const_cast<void*>(kept->memory_image), 'x', kept->memory_size);
  for (int g : {from_file, from_memory, damaged}) FillGraph(g, 9, 9, 9, 0);
  ReloadAllGraphsFromSources();
  EXPECT_EQ(ReadGraphPixel(from_memory, 1, 1), pixels.Argb(1, 1));
  EXPECT_EQ(ReadGraphPixel(from_file, 1, 1) & 0xFFFFFF, 0x090909u);
  EXPECT_EQ(ReadGraphPixel(damaged, 1, 1) & 0xFFFFFF, 0x090909u);
  const std::string text = log.Read();
  const size_t start = text.find("グラフィックを復帰します\r\n");
  const size_t file = text.find("Image File Load Error : " + path);
  const size_t memory = text.find("メモリからの画像データのローができませんでした");
  const size_t end = text.find("グラフィックの復帰が完了しました\r\n");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(file, std::string::npos) << text;
  ASSERT_NE(memory, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_LT(start, file);
  EXPECT_LT(file, memory) << "graphs in slot order";
  EXPECT_LT(memory, end);
}

TEST_F(LoadTest, SoftImageCapturesTheDrawScreen) {
  const Rgba pixels = MakePattern(16, 8);
  const std::string png = EncodePng(pixels);
  const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  // Put the picture on the screen through a copy, then capture a part of it.
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  const int soft = CreateEmptySoftImage(5, 4);
  ASSERT_GE(soft, 0);
  EXPECT_EQ(CopyDrawScreenToSoftImage(3, 2, 8, 6, soft), 0);
  const BASEIMAGE* image = GetSoftImageBaseImage(soft);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      ASSERT_EQ(GetBaseImagePixelARGB(image, x, y) & 0xFFFFFF, pixels.Argb(3 + x, 2 + y) & 0xFFFFFF);
  EXPECT_EQ(CopyDrawScreenToSoftImage(3, 2, 9, 6, soft), -1) << "one pixel wider than the image";
  EXPECT_EQ(CopyDrawScreenToSoftImage(3, 2, 8, 7, soft), -1);
  EXPECT_EQ(CopyDrawScreenToSoftImage(3, 2, 3, 6, soft), -1);
  const int converted = ConvertSoftImageToGraph(soft);
  ASSERT_GE(converted, 0);
  ReleaseSoftImageHandle(soft);
  EXPECT_EQ(GetSoftImageBaseImage(soft), nullptr);
  EXPECT_EQ(ReadGraphPixel(converted, 4, 3) & 0xFFFFFF, pixels.Argb(7, 5) & 0xFFFFFF);
  FillGraph(converted, 0, 0, 0, 0);
  ReloadAllGraphsFromSources();
  EXPECT_EQ(ReadGraphPixel(converted, 4, 3) & 0xFFFFFF, pixels.Argb(7, 5) & 0xFFFFFF)
      << "the graph keeps its own copy of the capture";
  EXPECT_EQ(ConvertSoftImageToGraph(soft), -1);
}

// A capture placed at a negative destination is clipped as the image blit clips: the part
// left of or above the image is dropped and the rest lands at 0. What would run past the
// right or lower edge is refused whole.
TEST_F(LoadTest, ACaptureAtANegativeDestinationIsClipped) {
  const Rgba pixels = MakePattern(16, 8);
  const std::string png = EncodePng(pixels);
  const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  const int soft = CreateEmptySoftImage(5, 4);
  ASSERT_GE(soft, 0);
  BASEIMAGE* image = GetSoftImageBaseImage(soft);
  FillBaseImage(image, 1, 2, 3, 255);
  ASSERT_EQ(CopyDrawScreenToBaseImageAt(3, 2, 8, 6, image, -2, -1), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      ASSERT_EQ(GetBaseImagePixelARGB(image, x, y) & 0xFFFFFF,
                x < 3 && y < 3 ? pixels.Argb(5 + x, 3 + y) & 0xFFFFFF : 0x010203u)
          << x << "," << y;
  EXPECT_EQ(CopyDrawScreenToBaseImageAt(3, 2, 8, 6, image, 1, -1), -1) << "one column past the right edge";
  EXPECT_EQ(CopyDrawScreenToBaseImageAt(3, 2, 8, 6, image, -1, 1), -1) << "one row past the lower edge";
}

// Releasing all SoftImages deletes each of them.
TEST_F(LoadTest, ReleasingAllSoftImagesDeletesEveryOne) {
  const int a = CreateEmptySoftImage(3, 2);
  const int b = CreateEmptySoftImage(7, 5);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(ReleaseAllSoftImageHandles(), 0);
  EXPECT_EQ(GetSoftImageBaseImage(a), nullptr);
  EXPECT_EQ(GetSoftImageBaseImage(b), nullptr);
  EXPECT_EQ(ReleaseSoftImageHandle(a), -1);
}

TEST_F(LoadTest, CopiesBetweenGraphsAndTheScreen) {
  const Rgba pixels = MakePattern(10, 10);
  const std::string png = EncodePng(pixels);
  const int source = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  const int dest = MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(CopyGraphRectToGraph(source, 0, 0, 2, 3, 6, 7, 0, 0, dest), 0);
  EXPECT_EQ(ReadGraphPixel(dest, 3, 3) & 0xFFFFFF, pixels.Argb(5, 6) & 0xFFFFFF);
  EXPECT_EQ(CopyGraphRectToGraph(source, 0, 0, 2, 3, 7, 7, 0, 0, dest), -1) << "does not fit";
  EXPECT_EQ(CopyGraphRectToGraph(source, 0, 0, 8, 0, 11, 2, 0, 0, dest), -1) << "leaves the source";
  SetBackgroundColor(5, 6, 7, 0);
  ClearDrawScreen();
  EXPECT_EQ(CopyDrawScreenToGraph(0, 0, 4, 4, dest), 0);
  EXPECT_EQ(ReadGraphPixel(dest, 2, 2) & 0xFFFFFF, 0x050607u);
  EXPECT_EQ(CopyDrawScreenToGraph(0, 0, 5, 4, dest), -1) << "another size";
  // Filling a derived graph fills only its rectangle of the shared image.
  const int part = MakeDerivedGraph(1, 1, 2, 2, source);
  FillGraph(part, 255, 0, 0, 255);
  EXPECT_EQ(ReadGraphPixel(source, 1, 1) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ReadGraphPixel(source, 3, 3), pixels.Argb(3, 3));
  EXPECT_EQ(ReadGraphPixel(source, 0, 0), pixels.Argb(0, 0));
}

// A 16 x 16 bitmap in memory of one of the layouts that must be converted before a transfer
// (bottom-up rows, a palette, run-length data) or of the one that is used in place (top-down
// 24-bit). Pixel (x, y) is grey x * 16 + y.
struct MemoryBitmap {
  BitmapInfo info{};
  std::string bits;
  uint8_t Grey(int x, int y) const { return static_cast<uint8_t>(x * 16 + y); }
  MemoryBitmap(int bit_count, bool top_down, uint32_t compression) {
    BitmapInfoHeader& h = info.header;
    h.size = 40;
    h.width = 16;
    h.height = top_down ? -16 : 16;
    h.planes = 1;
    h.bit_count = static_cast<uint16_t>(bit_count);
    h.compression = compression;
    std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(16));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) rows[y][x] = Grey(x, y);
    if (bit_count == 8) {
      h.colors_used = 256;
      for (int i = 0; i < 256; ++i) info.colors[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    if (compression == 1) {
      bits = testsupport::EncodeBmpRunLength(rows, false, 256);
      h.image_size = static_cast<uint32_t>(bits.size());
      return;
    }
    for (int r = 0; r < 16; ++r) {
      const std::vector<uint8_t>& row = rows[top_down ? r : 15 - r];
      for (uint8_t v : row) bits.append(bit_count == 8 ? 1 : 3, static_cast<char>(v));
    }
  }
};

// Every transfer of a bitmap frees what it converted: repeated transfers keep the count of
// tracked blocks, and the pixels arrive.
TEST_F(LoadTest, BitmapTransfersFreeTheirConvertedImages) {
  const int graph = MakeEmptyGraph(16, 16, 0);
  ASSERT_GE(graph, 0);
  struct Layout {
    const char* name;
    int bit_count;
    bool top_down;
    uint32_t compression;
  };
  const Layout layouts[] = {{"bottom-up", 24, false, 0}, {"palette", 8, true, 0},
                            {"run-length", 8, false, 1}, {"top-down in place", 24, true, 0}};
  const IntRect part{4, 4, 12, 12};
  const std::function<int(const MemoryBitmap&)> transfers[] = {
      [&](const MemoryBitmap& b) {
        return TransferImageToGraph(&b.info, b.bits.data(), nullptr, nullptr, 1, nullptr, nullptr, 0, 0, graph);
      },
      [&](const MemoryBitmap& b) {
        return TransferImageRectToGraph(&b.info, b.bits.data(), nullptr, nullptr, 1, nullptr, nullptr, &part, 4, 4,
                                        graph);
      },
      [&](const MemoryBitmap& b) {
        GraphSourceDescription d;
        d.bitmap_info = &b.info;
        d.bitmap_bits = b.bits.data();
        return SetGraphRestoreSource(graph, &d, -1);
      },
  };
  for (const Layout& l : layouts) {
    const MemoryBitmap bitmap(l.bit_count, l.top_down, l.compression);
    for (size_t t = 0; t < std::size(transfers); ++t) {
      SCOPED_TRACE(std::string(l.name) + " transfer " + std::to_string(t));
      ASSERT_EQ(transfers[t](bitmap), 0);
      const int blocks = GetTrackedAllocCount();
      const uint64_t bytes = GetTrackedAllocTotal();
      for (int i = 0; i < 8; ++i) ASSERT_EQ(transfers[t](bitmap), 0);
      EXPECT_EQ(GetTrackedAllocCount(), blocks);
      EXPECT_EQ(GetTrackedAllocTotal(), bytes);
      if (t < 2) {
        EXPECT_EQ(ReadGraphPixel(graph, 9, 5) & 0xFF, bitmap.Grey(9, 5));
      }
    }
    // The kept source refills the graph with the bitmap's pixels.
    FillGraph(graph, 0, 0, 0, 0);
    ReloadAllGraphsFromSources();
    EXPECT_EQ(ReadGraphPixel(graph, 3, 14) & 0xFFFFFF, 0x010101u * bitmap.Grey(3, 14)) << l.name;
  }
}

void SetArgb(BASEIMAGE* image, int x, int y, uint32_t argb) {
  SetBaseImagePixel(image, x, y, static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                    static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// The loads with the caller's settings give the graphs the plain loads give, refill in place
// with an image of the same size, and keep the settings they are handed.
TEST_F(LoadTest, LoadsWithCallerSettingsMatchThePlainLoads) {
  const Rgba pixels = MakePattern(12, 8, 4), other = MakePattern(12, 8, 5);
  const std::string png = EncodePng(pixels), other_png = EncodePng(other), small = EncodePng(MakePattern(6, 8, 5));
  GraphLoadParams prefix;
  InitGraphLoadParams(&prefix);
  const int plain = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 1);
  const int with = CreateGraphFromMemoryWithParams(&prefix, 0, -1, png.data(), png.size(), nullptr, 0, 0, 1, 0);
  ASSERT_GE(with, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(ReadGraphPixel(with, x, y), ReadGraphPixel(plain, x, y));
  EXPECT_EQ(CreateGraphFromMemoryWithParams(&prefix, 1, with, other_png.data(), other_png.size(), nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(ReadGraphPixel(with, 3, 2), other.Argb(3, 2));
  EXPECT_EQ(CreateGraphFromMemoryWithParams(&prefix, 1, with, small.data(), small.size(), nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(ReadGraphPixel(with, 3, 2), other.Argb(3, 2)) << "a refused refill keeps the image";
  // The settings block is the caller's: a pattern graph, and no kept source.
  GraphLoadParams pattern = prefix;
  pattern.settings.blend_graph = 1;
  pattern.no_keep_source = 1;
  const int rule = CreateGraphFromMemoryWithParams(&pattern, 0, -1, png.data(), png.size(), nullptr, 0, 0, 0, 0);
  ASSERT_GE(rule, 0);
  EXPECT_EQ(GetGraphData(rule)->image->format.blend_graph, 1);
  EXPECT_EQ(GetGraphData(rule)->restore_source, nullptr);

  // From base images: mirrored with the reverse flag, the caller's image mirrored back.
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageARGB8(12, 8, &image), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) SetArgb(&image, x, y, pixels.Argb(x, y));
  const int mirrored = CreateGraphFromBaseImageWithParams(&prefix, 0, -1, &image, nullptr, 0, 1, 0, 0);
  const int reference = MakeGraphFromBaseImages(&image, nullptr, 0, 1);
  ASSERT_GE(mirrored, 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&image, 0, 0), pixels.Argb(0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(ReadGraphPixel(mirrored, x, y), ReadGraphPixel(reference, x, y));
  EXPECT_EQ(ReadGraphPixel(mirrored, 0, 5), pixels.Argb(11, 5));
  EXPECT_EQ(CreateGraphFromBaseImageWithParams(&prefix, 1, 12345, &image, nullptr, 0, 0, 0, 0), -1);

  // Divided: the cells of the plain divided load, float steps too, and a refill of them.
  int32_t cells[6], plain_cells[6];
  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 6, 3, 2, 4, 4, plain_cells, 0, 0, nullptr, 0), 0);
  ASSERT_EQ(LoadDivGraphWithParams(&prefix, 0, png.data(), png.size(), 6, 3, 2, 1, 4, 4.0f, 4, 4.0f, cells, 0, 0,
                                   nullptr, 0, 0, 0), 0);
  for (int i = 0; i < 6; ++i)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(ReadGraphPixel(cells[i], x, y), ReadGraphPixel(plain_cells[i], x, y)) << i;
  EXPECT_EQ(LoadDivGraphWithParams(&prefix, 1, other_png.data(), other_png.size(), 6, 3, 2, 1, 4, 4.0f, 4, 4.0f, cells,
                                   0, 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ReadGraphPixel(cells[5], 1, 2), other.Argb(9, 6));
  int32_t too_many[7];
  EXPECT_EQ(LoadDivGraphWithParams(&prefix, 0, png.data(), png.size(), 7, 3, 2, 0, 4, 4.0f, 4, 4.0f, too_many, 0, 0,
                                   nullptr, 0, 0, 0), -1);
  ReleaseBaseImage(&image);
}

// A refill of divided cells stops at a cell that is gone: the cells before it show the new
// picture, the ones after it keep the old one, and the refill fails. Three cells of 5 x 7 from a
// 15 x 7 picture, the middle one deleted.
TEST_F(LoadTest, ARefillOfDividedCellsStopsAtACellThatIsGone) {
  const Rgba old_pixels = MakePattern(15, 7, 6), new_pixels = MakePattern(15, 7, 7);
  const std::string old_png = EncodePng(old_pixels), new_png = EncodePng(new_pixels);
  int32_t cells[3];
  ASSERT_EQ(MakeGraphsFromMemoryImage(old_png.data(), old_png.size(), 3, 3, 1, 5, 7, cells, 0, 0, nullptr, 0), 0);
  ASSERT_EQ(ReleaseGraphHandle(cells[1]), 0);
  GraphLoadParams prefix;
  InitGraphLoadParams(&prefix);
  EXPECT_EQ(LoadDivGraphWithParams(&prefix, 1, new_png.data(), new_png.size(), 3, 3, 1, 0, 5, 5.0f, 7, 7.0f, cells,
                                   0, 0, nullptr, 0, 0, 0),
            -1);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 5; ++x) {
      ASSERT_EQ(ReadGraphPixel(cells[0], x, y), new_pixels.Argb(x, y)) << x << "," << y;
      ASSERT_EQ(ReadGraphPixel(cells[2], x, y), old_pixels.Argb(10 + x, y)) << x << "," << y;
    }
  }
}

// The two colour-key switches of a load record, which nothing in play turns on: the clean-up
// gives a new graph alpha 0 wherever the picture shows the transparent colour (the other pixels
// keep theirs); taking the key from the picture makes a refill of divided cells key out the
// colour of the picture's top-left pixel.
TEST_F(LoadTest, ColourKeySwitchesOfALoadRecord) {
  Rgba pixels = MakePattern(6, 4, 3);
  const uint32_t key = 0x102030;
  for (int i : {0, 7, 23}) {
    pixels.bytes[i * 4 + 0] = 0x10;
    pixels.bytes[i * 4 + 1] = 0x20;
    pixels.bytes[i * 4 + 2] = 0x30;
    pixels.bytes[i * 4 + 3] = 0xFF;
  }
  const std::string png = EncodePng(pixels);
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  p.memory_image = png.data();
  p.memory_size = png.size();
  p.settings.color_key = key;
  p.color_key_cleanup = 1;
  const int keyed = LoadGraphFromParams(&p);
  ASSERT_GT(keyed, 0);
  for (int i = 0; i < 24; ++i) {
    const uint32_t expected = (pixels.Argb(i % 6, i / 6) & 0xFFFFFF) == key ? 0u : pixels.Argb(i % 6, i / 6) >> 24;
    EXPECT_EQ(ReadGraphPixel(keyed, i % 6, i / 6) >> 24, expected) << i;
  }
  // Without the switch the same load keeps the opaque pixels of that colour.
  p.color_key_cleanup = 0;
  const int plain = LoadGraphFromParams(&p);
  EXPECT_EQ(ReadGraphPixel(plain, 1, 1) >> 24, 0xFFu);

  int32_t cells[2];
  ASSERT_EQ(MakeGraphsFromMemoryImage(png.data(), png.size(), 2, 2, 1, 3, 4, cells, 0, 0, nullptr, 0), 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageARGB8(6, 4, &image), 0);
  FillBaseImage(&image, 0x44, 0x55, 0x66, 255);
  ASSERT_EQ(CreateDivGraphFromGraphImage(&p.settings, 1, -1, &image, nullptr, 2, 2, 1, 0, 3, 3.0f, 4, 4.0f, 0, 0.0f,
                                         0, 0.0f, cells, 0, 1, GetImageLoadSwitch()),
            0);
  EXPECT_EQ(GetGraphData(cells[0])->image->color_key, 0x445566u);
  ReleaseBaseImage(&image);
}

// A palette picture in software, with the no-palette-texture switch off: its image keeps the
// palette and keys out the first entry that holds the transparent colour (entry 0 when none
// does); an empty rectangle transfers nothing, and a cube-map picture does not go into a plain
// graph nor a plain one into a cube map.
TEST_F(LoadTest, TransfersKeyOutThePaletteEntryOfTheTransparentColour) {
  SetCreateGraphSwitchB(1);
  std::string rows;
  for (int y = 0; y < 2; ++y) rows += std::string{'\0', '\0', '\1', '\2'};
  const std::string palette("\x10\x20\x30\x40\x50\x60\x40\x50\x60", 9);
  const std::string png = testsupport::BuildPng(3, 2, 8, 3, rows, palette);
  SetTransparentColor(0x40, 0x50, 0x60);
  const int keyed = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GT(keyed, 0);
  const MemImgBase* base = GetGraphData(keyed)->image->mem_img.base;
  ASSERT_EQ(base->use_palette, 1);
  EXPECT_EQ(base->color_key, 1u) << "the first of the two entries of that colour";
  SetTransparentColor(1, 2, 3);
  const int unkeyed = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  EXPECT_EQ(GetGraphData(unkeyed)->image->mem_img.base->color_key, 0u);

  BASEIMAGE plain{}, cube{};
  ASSERT_EQ(CreateBaseImageARGB8(4, 4, &plain), 0);
  FillBaseImage(&plain, 9, 9, 9, 255);
  cube = plain;
  cube.cube_map = 6;
  const int graph = MakeEmptyGraph(4, 4, 0);
  const uint32_t before = ReadGraphPixel(graph, 1, 1);
  const IntRect empty{2, 2, 2, 4};
  EXPECT_EQ(BltBaseImageToGraphRect(&empty, 0, 0, graph, &plain, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ReadGraphPixel(graph, 1, 1), before);
  EXPECT_EQ(BltBaseImageToGraph(&cube, nullptr, 0, 0, graph, 0), -1);
  EXPECT_EQ(ReadGraphPixel(graph, 1, 1), before);
  ReleaseBaseImage(&plain);
}

TEST_F(LoadTest, BaseImagesDrawThroughAGraphMadeForTheDraw) {
  SetDrawTargetScreen(kDrawScreenBack);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  const Rgba pixels = MakePattern(10, 6, 8);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageARGB8(10, 6, &image), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) SetArgb(&image, x, y, pixels.Argb(x, y));
  const int graph = MakeGraphFromBaseImage(&image);
  ASSERT_EQ(DrawGraphAt(5, 7, graph, 1), 0);
  std::vector<int> want;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) want.push_back(GetDrawScreenPixel(x, y));
  ClearDrawTarget();
  const int before = GetGraphHandleCount();
  EXPECT_EQ(DrawBaseImageAt(5, 7, &image), 0);
  EXPECT_EQ(GetGraphHandleCount(), before) << "the graph of the draw is deleted";
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(GetDrawScreenPixel(x, y), want[static_cast<size_t>(y) * 64 + x]) << x << "," << y;
  ReleaseBaseImage(&image);
  // A software image has one surface at one level.
  const int dest = MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(CopyGraphRectToGraph(graph, 1, 0, 0, 0, 4, 4, 0, 0, dest), -1);
  EXPECT_EQ(CopyGraphRectToGraph(graph, 0, 1, 0, 0, 4, 4, 0, 0, dest), -1);
  EXPECT_EQ(CopyGraphRectToGraph(graph, 0, 0, 0, 0, 4, 4, 0, 0, dest), 0);
}

TEST_F(LoadTest, NoiseGraphHoldsItsGreysAsTruncatedBytesAndIsMadeOnceAndAgainAfterDeviceLoss) {
  const int noise = GetNoiseGraph4x4();
  ASSERT_GE(noise, 0);
  EXPECT_EQ(GetNoiseGraph4x4(), noise);
  int w = 0, h = 0;
  ASSERT_EQ(GetGraphDimensions(noise, &w, &h), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // The software renderer keeps 8-bit channels: grey t at alpha 1 becomes t clamped to 0..1,
  // times 255, truncated (negative greys 0, 0.575093 146), in every pixel.
  const testsupport::FloatPicture picture = testsupport::NoisePicture();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const auto level = static_cast<uint32_t>(std::clamp(picture.At(x, y)[0], 0.0f, 1.0f) * 255.0f);
      EXPECT_EQ(ReadGraphPixel(noise, x, y), 0xFF000000u | level << 16 | level << 8 | level) << x << "," << y;
    }
  EXPECT_EQ(ReadGraphPixel(noise, 2, 0), 0xFF929292u);
  DeleteGraphsMarkedForDeviceLoss();
  EXPECT_EQ(IsGraphHandleValid(noise), 0);
  const int again = GetNoiseGraph4x4();
  ASSERT_GE(again, 0);
  EXPECT_NE(again, noise);
}

TEST_F(LoadTest, WhiteGraphIsMadeOnceAndAgainAfterDeviceLoss) {
  const int white = GetWhiteGraph();
  ASSERT_GE(white, 0);
  EXPECT_EQ(GetWhiteGraph(), white);
  EXPECT_EQ(ReadGraphPixel(white, 7, 7) & 0xFFFFFF, 0xFFFFFFu);
  DeleteGraphsMarkedForDeviceLoss();
  const int again = GetWhiteGraph();
  ASSERT_GE(again, 0);
  EXPECT_NE(again, white);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

TEST_F(GraphicsTest, SixteenBitScreenGraphsKeepColourAndAlpha) {
  StartOptions o;
  o.bits = 16;
  Start(o);
  const Rgba pixels = MakePattern(9, 5, 3);
  const std::string png = EncodePng(pixels);
  const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(GetGraphData(graph)->image->texture_format, kSoftTextureFormat16Alpha);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 9; ++x) {
      const uint32_t got = ReadGraphPixel(graph, x, y), want = pixels.Argb(x, y);
      for (int shift : {0, 8, 16}) {
        const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
        ASSERT_LE(std::abs(g - w), 8) << x << "," << y << " channel " << shift;
      }
      ASSERT_EQ(got >> 24, want >> 24) << "alpha is kept in its own byte";
    }
  }
}

TEST_F(GraphicsTest, PatternGraphIsAnEightBitImage) {
  Start();
  testsupport::TempFolder folder;
  Rgba grey = MakePattern(6, 3, 11);
  for (size_t i = 0; i < grey.bytes.size(); i += 4) grey.bytes[i + 1] = grey.bytes[i + 2] = grey.bytes[i];
  std::ofstream(folder.path() / "rule.png", std::ios::binary) << EncodePng(grey);
  const std::string path = (folder.path() / "rule.png").string();
  const int pattern = LoadPatternGraph(path.c_str());
  ASSERT_GE(pattern, 0);
  const GraphHandleData* g = GetGraphData(pattern);
  EXPECT_EQ(g->image->format.blend_graph, 1);
  EXPECT_EQ(g->mem_img.base->format, kMemImgFormatChannel8);
  EXPECT_EQ(g->mem_img.pixels[g->mem_img.base->pitch * 2 + 5], grey.bytes[(2 * 6 + 5) * 4]);
}

}  // namespace
}  // namespace graphics_test
