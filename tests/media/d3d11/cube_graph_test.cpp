// Cube-map graphs on the Direct3D 11 device over Mesa's software rasteriser: six-face DDS
// files made by our writer load through the public graph calls into the six faces of a cube
// texture, every face and level reading back exactly; a whole cube graph saved as DDS reads
// back equal to its source; drawing into one face of a drawable cube graph leaves the other
// faces as they were; a cube image still goes into no plain graph; and a 2D draw of a cube
// graph shows its first face, as the software renderer shows that face loaded by itself.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graph_save.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_load.h"
#include "media/core/memory.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace d3d11_test {
namespace cube_graph {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kSide = 8;

// The pixel of face `face`, level `level` at (x, y), 0xAARRGGBB: red tells face, level and
// column apart, green row and level, so that a pixel read from any other face or level differs.
uint32_t CubePixel(int face, int level, int x, int y) {
  const uint32_t red = static_cast<uint32_t>(face * 40 + level * 8 + x);
  const uint32_t green = static_cast<uint32_t>(y * 20 + level);
  const uint32_t blue = static_cast<uint32_t>(255 - face * 17);
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

int LevelSide(int level) { return std::max(1, kSide >> level); }

// The pixel data of a 32-bit ARGB DDS file: each face, each of its `levels` levels (one when
// 0), rows top first, each pixel blue, green, red, alpha.
std::string CubeData(int faces, int levels) {
  std::string data;
  for (int face = 0; face < faces; ++face)
    for (int level = 0; level < std::max(1, levels); ++level)
      for (int y = 0; y < LevelSide(level); ++y)
        for (int x = 0; x < LevelSide(level); ++x) data += testsupport::Le32(CubePixel(face, level, x, y));
  return data;
}

std::string CubeDds(int levels, bool cube = true) {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = kSide;
  layout.height = kSide;
  layout.mip_count = static_cast<uint32_t>(levels);
  layout.cube = cube;
  return testsupport::BuildDds(layout, CubeData(cube ? 6 : 1, levels));
}

const D3D11TextureObjects* Piece(int graph) {
  return static_cast<const D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
}

// Face `face`, level `level` of a graph read back, 0xAARRGGBB row by row (empty when the lock
// fails).
std::vector<uint32_t> ReadFace(int graph, int face, int level) {
  std::vector<uint32_t> pixels;
  BASEIMAGE view{};
  if (Graphics_D3D11_LockGraphSurface(GetGraphData(graph), face, level, nullptr, &view) != 0) return pixels;
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x) pixels.push_back(GetBaseImagePixelARGB(&view, x, y));
  Graphics_D3D11_UnlockDrawTarget();
  return pixels;
}

void ExpectFaceIs(int graph, int face, int level, int side, const std::function<uint32_t(int, int)>& expected) {
  const std::vector<uint32_t> read = ReadFace(graph, face, level);
  ASSERT_EQ(read.size(), static_cast<size_t>(side) * side) << "face " << face << " level " << level;
  int wrong = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (read[static_cast<size_t>(y) * side + x] != expected(x, y) && ++wrong <= 3)
        ADD_FAILURE() << "face " << face << " level " << level << " at " << x << "," << y << std::hex << ": "
                      << read[static_cast<size_t>(y) * side + x] << " not " << expected(x, y);
  EXPECT_EQ(wrong, 0);
}

class CubeGraphTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
  // Loads the file through the engine's call for a graph file.
  int Load(const std::string& bytes, const char* name = "cube.dds") {
    return LoadGraphFromFile(folder_.Write(name, bytes).string().c_str(), 0);
  }
  testsupport::TempFolder folder_;
};

// A six-face file, with no levels and with three, loads into a cube texture whose every face
// and level is the file's.
TEST_F(CubeGraphTest, EveryFaceAndLevelOfTheFileReadsBack) {
  for (const int levels : {0, 3}) {
    SCOPED_TRACE(levels);
    const int graph = Load(CubeDds(levels));
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetGraphData(graph)->image->format.cube_map, 1);
    D3D11_TEXTURE2D_DESC desc{};
    Piece(graph)->texture->GetDesc(&desc);
    EXPECT_EQ(desc.array_size, 6u);
    EXPECT_EQ(desc.mip_levels, static_cast<UINT>(std::max(1, levels)));
    for (int face = 0; face < 6; ++face)
      for (int level = 0; level < std::max(1, levels); ++level)
        ExpectFaceIs(graph, face, level, LevelSide(level),
                     [&](int x, int y) { return CubePixel(face, level, x, y); });
    // There is no seventh face.
    BASEIMAGE view{};
    EXPECT_EQ(Graphics_D3D11_LockGraphSurface(GetGraphData(graph), 6, 0, nullptr, &view), -1);
    ReleaseGraphHandle(graph);
  }
}

// The whole cube graph saved as DDS holds six faces with every level, read by our reader as
// the file it was loaded from; a part of it is face 0's rectangle alone.
TEST_F(CubeGraphTest, AWholeCubeGraphSavesAsSixFacesWithEveryLevel) {
  const std::string source = CubeDds(3);
  const int graph = Load(source);
  ASSERT_GT(graph, 0);
  const std::string saved_name = (folder_.path() / "saved.dds").string();
  ASSERT_EQ(SaveGraphRect(graph, 0, 0, kSide, kSide, saved_name.c_str(), 3, 80, 1, -1), 0);
  const std::string saved = folder_.Read("saved.dds");
  BASEIMAGE read{}, expected{};
  ASSERT_EQ(LoadBaseImageDefault(nullptr, saved.data(), saved.size(), 1, 0, 0, 0, &read, nullptr, nullptr), 0);
  ASSERT_EQ(LoadBaseImageDefault(nullptr, source.data(), source.size(), 1, 0, 0, 0, &expected, nullptr, nullptr), 0);
  EXPECT_EQ(read.cube_map, 6);
  EXPECT_EQ(read.mip_count, 3);
  EXPECT_EQ(read.width, kSide);
  EXPECT_EQ(read.height, kSide);
  // The graph holds the file's pixels in its texture's own layout (32-bit with alpha: red in the
  // low byte), and the saved file in that layout: every pixel of every face and level, read
  // through the saved file's masks, is the source's.
  const std::string data = CubeData(6, 3);
  ASSERT_EQ(read.color_format.bytes_per_pixel, 4);
  int wrong = 0;
  for (size_t at = 0; at + 4 <= data.size(); at += 4) {
    uint32_t saved_word, source_word;
    std::memcpy(&saved_word, static_cast<const uint8_t*>(read.pixels) + at, 4);
    std::memcpy(&source_word, data.data() + at, 4);
    const ColorFormat& f = read.color_format;
    const uint32_t argb = ((saved_word & f.alpha_mask) >> f.alpha_shift) << 24 |
                          ((saved_word & f.red_mask) >> f.red_shift) << 16 |
                          ((saved_word & f.green_mask) >> f.green_shift) << 8 | ((saved_word & f.blue_mask) >> f.blue_shift);
    if (argb != source_word && ++wrong <= 4)
      ADD_FAILURE() << "byte " << at << std::hex << ": " << argb << " not " << source_word;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(std::memcmp(expected.pixels, data.data(), data.size()), 0);
  ReleaseBaseImage(&read);
  ReleaseBaseImage(&expected);

  ASSERT_EQ(SaveGraphRect(graph, 2, 1, 6, 4, saved_name.c_str(), 3, 80, 1, -1), 0);
  const std::string part = folder_.Read("saved.dds");
  BASEIMAGE piece{};
  ASSERT_EQ(LoadBaseImageDefault(nullptr, part.data(), part.size(), 1, 0, 0, 0, &piece, nullptr, nullptr), 0);
  EXPECT_EQ(piece.cube_map, 0);
  ASSERT_EQ(piece.width, 4);
  ASSERT_EQ(piece.height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(GetBaseImagePixelARGB(&piece, x, y), CubePixel(0, 0, x + 2, y + 1)) << x << "," << y;
  ReleaseBaseImage(&piece);
}

// Room that cannot be had for the whole-cube save, the array of face-level records or the copy
// of the first, a middle or the last of the 18 face levels: the save says which room in the
// log, writes no file, gives back every copy made so far and the lock it held.
TEST_F(CubeGraphTest, AWholeCubeSaveWithoutRoomSaysWhichAndWritesNothing) {
  const int graph = Load(CubeDds(3));
  ASSERT_GT(graph, 0);
  const std::string array_text =
      "描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました";
  const std::string copy_text = "描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました";
  struct Case {
    int room;
    bool array;
  };
  for (const Case c : {Case{0, true}, Case{1, false}, Case{8, false}, Case{18, false}}) {
    SCOPED_TRACE(c.room);
    const std::string name = (folder_.path() / "saved.dds").string();
    std::string logged;
    const int blocks = GetTrackedAllocCount();
    {
      log_folder::LogFolder log;
      FailGraphSaveRoomForTest(c.room);
      const int result = SaveGraphRect(graph, 0, 0, kSide, kSide, name.c_str(), 3, 80, 1, -1);
      FailGraphSaveRoomForTest(-1);
      EXPECT_EQ(result, -1);
      logged = log.Read();
    }
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
    EXPECT_FALSE(std::filesystem::exists(name));
    const std::string& said = c.array ? array_text : copy_text;
    const std::string& unsaid = c.array ? copy_text : array_text;
    // Once, as a line of its own (the log ends its lines with a carriage return and a line feed).
    const size_t at = logged.find(said + "\r\n");
    ASSERT_NE(at, std::string::npos) << logged;
    EXPECT_EQ(logged.find(said, at + 1), std::string::npos) << logged;
    EXPECT_EQ(logged.find(unsaid), std::string::npos) << logged;
    // The face lock was given back: the last face reads whole.
    EXPECT_EQ(ReadFace(graph, 5, 2).size(), 4u);
  }
  // With room again the same save writes the file.
  const std::string name = (folder_.path() / "saved.dds").string();
  EXPECT_EQ(SaveGraphRect(graph, 0, 0, kSide, kSide, name.c_str(), 3, 80, 1, -1), 0);
  EXPECT_TRUE(std::filesystem::exists(name));
}

// A block-compressed graph is refilled whole by every restore pass: after a pass, a graph whose
// texture was written over comes back as its file at the next pass.
TEST_F(CubeGraphTest, EachRestorePassRefillsABlockCompressedGraphAgain) {
  const auto blocks = [](const char* four_cc, uint16_t rgb565) {
    testsupport::DdsLayout layout;
    layout.four_cc = four_cc;
    layout.width = 8;
    layout.height = 8;
    std::string data;
    for (int i = 0; i < 4; ++i) data += testsupport::DxtSolidBlock(four_cc, rgb565);
    return testsupport::BuildDds(layout, data);
  };
  const int graph = Load(blocks("DXT1", 0xF800));
  ASSERT_GT(graph, 0);
  const int format = GetGraphData(graph)->image->texture_format;
  ASSERT_TRUE(format >= 12 && format <= 18) << format;
  // The graph drawn onto the cleared back screen: red at its first and its last pixel.
  const auto red_at_corners = [&] {
    SetDrawTargetScreen(kDrawScreenBack);
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    return (GetDrawScreenPixel(0, 0) & 0xFFFFFF) == 0xFF0000 && (GetDrawScreenPixel(7, 7) & 0xFFFFFF) == 0xFF0000;
  };
  EXPECT_TRUE(red_at_corners());
  const std::string green = blocks("DXT1", 0x07E0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    BASEIMAGE image{};
    ASSERT_EQ(LoadBaseImageDefault(nullptr, green.data(), green.size(), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
    const IntRect whole{0, 0, 8, 8};
    ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 1, 0), 0);
    ReleaseBaseImage(&image);
    EXPECT_FALSE(red_at_corners()) << "written over";
    ReloadAllGraphsFromSources();
    EXPECT_TRUE(red_at_corners()) << "refilled from its file";
  }
}

// Drawing into face k (at level 0 and at level 1) of a drawable cube graph changes that face
// and level alone; every face of a new drawable cube graph starts clear.
TEST_F(CubeGraphTest, DrawingIntoAFaceLeavesTheOtherFaces) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_alpha_channel = 1;
  settings.drawable_mip_levels = 2;
  settings.cube_map = 1;
  const int graph = MakeGraphFromSettings(&settings, 16, 16, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Piece(graph)->face_count, 6);
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < 2; ++level)
      ExpectFaceIs(graph, face, level, 16 >> level, [](int, int) { return 0u; });
  struct Case {
    int face, level;
    uint32_t colour;
  };
  const Case cases[] = {{3, 0, 0xFF20C040u}, {5, 1, 0xFFE01080u}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetRenderTargetSlot(0, graph, c.face, c.level), 0);
    DrawFilledBoxShape(1, 2, 5, 6, PackScreenColor((c.colour >> 16) & 0xFF, (c.colour >> 8) & 0xFF, c.colour & 0xFF));
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  }
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < 2; ++level) {
      const Case* drawn = nullptr;
      for (const Case& c : cases)
        if (c.face == face && c.level == level) drawn = &c;
      ExpectFaceIs(graph, face, level, 16 >> level, [&](int x, int y) {
        return drawn != nullptr && x >= 1 && x < 5 && y >= 2 && y < 6 ? drawn->colour : 0u;
      });
    }
  // The draw-target lock reads the face drawing goes to.
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 3, 0), 0);
  const IntRect one{1, 2, 2, 3};
  BASEIMAGE view{};
  ASSERT_EQ(LockDrawTargetImage(&one, &view), 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 0, 0), 0xFF20C040u);
  UnlockDrawTargetImage();
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 6, 0), -1);
}

// Drawing into a face through the mask screen starts from that face's pixels and lands on that
// face: a half-transparent red box over a black face 3 shows dark red there, and face 0, white,
// keeps its white.
TEST_F(CubeGraphTest, DrawingIntoAFaceThroughAMaskBlendsWithThatFaceAndLandsOnIt) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_alpha_channel = 1;
  settings.cube_map = 1;
  const int graph = MakeGraphFromSettings(&settings, 16, 16, 0, 0, 0);
  ASSERT_GT(graph, 0);
  for (int face = 0; face < 6; ++face) {
    ASSERT_EQ(SetRenderTargetSlot(0, graph, face, 0), 0);
    DrawFilledBoxShape(0, 0, 16, 16, face == 3 ? PackScreenColor(0, 0, 0) : PackScreenColor(255, 255, 255));
  }
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 3, 0), 0);
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(0);
  ASSERT_EQ(IsMaskScreenActive(), 1);
  SetBlendModeAndParam(1, 128);
  DrawFilledBoxShape(1, 2, 5, 6, PackScreenColor(255, 0, 0));
  SetBlendModeAndParam(0, 255);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  // Red 255 at 128 / 255 over 0: 128 exactly (the colours only: the alpha follows the blend).
  for (int face = 0; face < 6; ++face) {
    const std::vector<uint32_t> read = ReadFace(graph, face, 0);
    ASSERT_EQ(read.size(), 16u * 16u) << face;
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t expected = face != 3 ? 0xFFFFFFu : x >= 1 && x < 5 && y >= 2 && y < 6 ? 0x800000u : 0u;
        wrong += (read[static_cast<size_t>(y) * 16 + x] & 0xFFFFFFu) != expected ? 1 : 0;
      }
    EXPECT_EQ(wrong, 0) << "face " << face;
  }
}

// When the view of the face a masked draw reads cannot be made, each start of the draw says so
// in the log, a line with the face texture's format and size, and fails; nothing of the mask
// screen's stale pixels lands on the face, which keeps its black, and the other faces their
// white.
TEST_F(CubeGraphTest, AMaskedDrawIntoAFaceWhoseViewCannotBeMadeLogsItAndLeavesTheFace) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_alpha_channel = 1;
  settings.cube_map = 1;
  const int graph = MakeGraphFromSettings(&settings, 16, 16, 0, 0, 0);
  ASSERT_GT(graph, 0);
  for (int face = 0; face < 6; ++face) {
    ASSERT_EQ(SetRenderTargetSlot(0, graph, face, 0), 0);
    DrawFilledBoxShape(0, 0, 16, 16, face == 3 ? PackScreenColor(0, 0, 0) : PackScreenColor(255, 255, 255));
  }
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 3, 0), 0);
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(0);
  std::string logged;
  {
    log_folder::LogFolder log;
    FailMaskedDrawFaceViewForTest(true);
    const IntRect box{1, 2, 5, 6};
    EXPECT_EQ(Graphics_D3D11_BeginMaskedDraw(&box), -1);
    EXPECT_EQ(Graphics_D3D11_EndMaskedDraw(&box), 0);
    SetBlendModeAndParam(1, 128);
    DrawFilledBoxShape(1, 2, 5, 6, PackScreenColor(255, 0, 0));
    SetBlendModeAndParam(0, 255);
    FailMaskedDrawFaceViewForTest(false);
    logged = log.Read();
  }
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  // DXGI_FORMAT_R8G8B8A8_UNORM (28), 16 x 16.
  const std::string said = "テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:28  SizeX:16  SizeY:16 ";
  // Two starts: the one called here and the box's own.
  int lines = 0;
  for (size_t at = logged.find(said + "\r\n"); at != std::string::npos; at = logged.find(said + "\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 2) << logged;
  for (int face = 0; face < 6; ++face) {
    const std::vector<uint32_t> read = ReadFace(graph, face, 0);
    ASSERT_EQ(read.size(), 16u * 16u) << face;
    int wrong = 0;
    for (const uint32_t p : read) wrong += (p & 0xFFFFFFu) != (face != 3 ? 0xFFFFFFu : 0u) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "face " << face;
  }
}

// A six-face image goes into no plain graph: refilling one with it fails and leaves the graph
// as it was.
TEST_F(CubeGraphTest, ACubeImageDoesNotGoIntoAPlainGraph) {
  const std::string plain = CubeDds(0, false);
  const int graph = MakeGraphFromMemoryImage(plain.data(), plain.size(), nullptr, 0, 0, 0);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(GetGraphData(graph)->image->format.cube_map, 0);
  const std::string cube = CubeDds(0);
  EXPECT_EQ(RefillGraphFromMemory(cube.data(), cube.size(), graph, nullptr, 0, 0, 0), -1);
  const std::vector<uint32_t> read = ReadFace(graph, 0, 0);
  ASSERT_EQ(read.size(), static_cast<size_t>(kSide * kSide));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) EXPECT_EQ(read[static_cast<size_t>(y) * kSide + x], CubePixel(0, 0, x, y));
}

class CubeGraphSceneTest : public SceneTest {};

// Drawn as a picture (plain, stretched and turned), a cube graph shows its first face: the
// device's picture is the software renderer's of that face loaded from a file of its own.
TEST_F(CubeGraphSceneTest, A2DDrawShowsTheFirstFaceAsTheSoftwareRendererDoes) {
  const auto draw = [](int graph) {
    DrawGraphAt(4, 6, graph, 0);
    DrawGraphStretched(20, 4, 36, 20, graph, 0);
    DrawGraphRotatedTurnF(60, 30, 2.0, 0.0, graph, 0, 0, 0);
  };
  const std::string face0 = CubeDds(0, false);
  const std::string cube = CubeDds(3);
  BeginScene(false);
  // Software images have one face: the cube file itself makes no graph there.
  EXPECT_EQ(MakeGraphFromMemoryImage(cube.data(), cube.size(), nullptr, 0, 0, 0), -1);
  const int soft_graph = MakeGraphFromMemoryImage(face0.data(), face0.size(), nullptr, 0, 0, 0);
  ASSERT_GT(soft_graph, 0);
  draw(soft_graph);
  const Picture soft = ReadScreen();
  EndScene();

  BeginScene(true);
  const int device_graph = MakeGraphFromMemoryImage(cube.data(), cube.size(), nullptr, 0, 0, 0);
  ASSERT_GT(device_graph, 0);
  ASSERT_EQ(GetGraphData(device_graph)->image->format.cube_map, 1);
  draw(device_graph);
  const Picture device = ReadScreen();
  EndScene();
  // The software renderer's stretched draw may land one step below the device's; faces differ by
  // 17 steps of blue at the least.
  ExpectPicturesAgree(soft, device, 1, false);
}

}  // namespace cube_graph
}  // namespace d3d11_test
