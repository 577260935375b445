// Six-face (cube-map) graphs on the older device: a six-face DDS file loads into a cube texture
// with every face and level as the file holds it, saves back whole, takes drawing face by face,
// goes through the pooled system-memory cube textures and comes back after a device loss.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graph_save.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_readers.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/older_device_start.h"
#include "tests/support/temp_folder.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

constexpr int kCubeEdge = 8;

// The colour of a texel of the file: red names the face, green the level, blue the place.
uint32_t CubeFileColour(int face, int level, int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(face * 40 + 20) << 16 | static_cast<uint32_t>(level * 50 + 30) << 8 |
         static_cast<uint32_t>((x * 16 + y * 3 + face) & 0xFF);
}

int CubeLevelEdge(int level) { return kCubeEdge >> level > 0 ? kCubeEdge >> level : 1; }

// A 32-bit six-face DDS of kCubeEdge: each face its levels (none given: one), largest first.
std::string CubeDds(int levels) {
  testsupport::DdsLayout layout;
  layout.four_cc = nullptr;
  layout.width = layout.height = kCubeEdge;
  layout.mip_count = static_cast<uint32_t>(levels);
  layout.cube = true;
  std::string data;
  for (int face = 0; face < 6; ++face)
    for (int level = 0; level < (levels > 0 ? levels : 1); ++level)
      for (int y = 0; y < CubeLevelEdge(level); ++y)
        for (int x = 0; x < CubeLevelEdge(level); ++x) {
          const uint32_t v = CubeFileColour(face, level, x, y);
          data += {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                   static_cast<char>(v >> 24)};
        }
  return testsupport::BuildDds(layout, data);
}

std::vector<uint32_t> CubeFileLevel(int face, int level) {
  std::vector<uint32_t> out;
  for (int y = 0; y < CubeLevelEdge(level); ++y)
    for (int x = 0; x < CubeLevelEdge(level); ++x) out.push_back(CubeFileColour(face, level, x, y) & 0xFFFFFFu);
  return out;
}

// A face's level of a graph read back through the back end (colour bits only); empty when it
// cannot be read.
std::vector<uint32_t> ReadCubeFaceLevel(int graph, int face, int level) {
  std::vector<uint32_t> out;
  const IntRect rect{0, 0, CubeLevelEdge(level), CubeLevelEdge(level)};
  BASEIMAGE view{};
  if (Graphics_D3D9_LockGraphSurface(GetGraphData(graph), face, level, &rect, &view) != 0) return out;
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x) {
      uint32_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(view.pixels) + static_cast<size_t>(y) * view.pitch + x * 4, 4);
      out.push_back(v & 0xFFFFFFu);
    }
  Graphics_D3D9_UnlockDrawTarget();
  return out;
}

class CubeMapTest : public StartedDeviceTest {
 protected:
  // A drawable cube graph kCubeEdge on a side; below 0 when it cannot be made.
  static int MakeDrawableCube() {
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = 1;
    settings.cube_map = 1;
    return MakeGraphFromSettings(&settings, kCubeEdge, kCubeEdge, 0, 0, 0);
  }
  // Loads a file: into the managed pool as the player loads its pictures (from the file's
  // bytes in memory), or by name into the default pool.
  int Load(const std::filesystem::path& file, bool managed) {
    if (managed) {
      const std::string bytes = folder_.Read(file.filename().string());
      return MakeGraphFromMemoryImage(bytes.data(), bytes.size(), nullptr, 0, 0, 0);
    }
    const std::u16string name = image_test_util::Wide(file.string());
    GraphLoadParams p;
    InitGraphLoadParams(&p);
    p.settings.managed = 0;
    p.file_name = name.c_str();
    return LoadGraphFromParams(&p);
  }
  void ExpectCubeFileFaces(int graph, int levels) {
    for (int face = 0; face < 6; ++face)
      for (int level = 0; level < levels; ++level)
        EXPECT_EQ(ReadCubeFaceLevel(graph, face, level), CubeFileLevel(face, level)) << "face " << face << " level " << level;
  }
  testsupport::TempFolder folder_;
};

TEST_F(CubeMapTest, EveryFaceAndLevelOfTheFileIsReadBackExactly) {
  const struct {
    int levels;  // in the file; 0: none given
    bool managed;
  } cases[] = {{0, true}, {0, false}, {4, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "levels " << c.levels << (c.managed ? " managed" : " default pool"));
    const int graph = Load(folder_.Write("cube.dds", CubeDds(c.levels)), c.managed);
    ASSERT_GE(graph, 0);
    const GraphOrigImage* image = GetGraphData(graph)->image;
    EXPECT_EQ(image->format.cube_map, 1);
    const int levels = c.levels > 0 ? c.levels : 1;
    ASSERT_EQ(image->mip_count, levels);
    const auto* o = static_cast<const D3D9TextureObjects*>(image->pieces[0].objects);
    ASSERT_NE(o->cube_texture, nullptr);
    EXPECT_EQ(o->texture, nullptr);
    for (IDirect3DSurface9* face : o->surfaces) EXPECT_NE(face, nullptr);
    D3DSURFACE_DESC desc{};
    o->surfaces[0]->GetDesc(&desc);
    EXPECT_EQ(desc.pool, c.managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT);
    EXPECT_EQ(o->cube_texture->GetLevelCount(), static_cast<DWORD>(levels));
    ExpectCubeFileFaces(graph, levels);
    // Outside the texture nothing is read.
    EXPECT_TRUE(ReadCubeFaceLevel(graph, 6, 0).empty());
    EXPECT_TRUE(ReadCubeFaceLevel(graph, 0, levels).empty());
    ReleaseGraphHandle(graph);
  }
}

TEST_F(CubeMapTest, WholeUploadsOfDefaultPoolGraphsReuseOnePooledCubeTexture) {
  const std::filesystem::path file = folder_.Write("cube.dds", CubeDds(4));
  const int first = Load(file, false);
  ASSERT_GE(first, 0);
  const D3D9TransferPools& pools = GetD3D9TransferPools();
  int cube_entry = -1;
  for (int i = 0; i < kD3D9PoolEntryCount; ++i)
    if (pools.textures[i].occupied != 0 && pools.textures[i].cube_map != 0) cube_entry = i;
  ASSERT_GE(cube_entry, 0);
  const D3D9PoolTextureEntry& e = pools.textures[cube_entry];
  EXPECT_EQ(e.in_use, 0);
  EXPECT_EQ(e.use_count, 1u);
  EXPECT_EQ(e.mip_count, 4);
  EXPECT_NE(e.cube_texture, nullptr);
  EXPECT_EQ(e.texture, nullptr);
  const int count = pools.texture_count;
  const int second = Load(file, false);
  ASSERT_GE(second, 0);
  EXPECT_EQ(pools.texture_count, count);
  EXPECT_EQ(e.use_count, 2u);
  ExpectCubeFileFaces(second, 4);
  // The key tells cube from plain and level counts apart.
  const int same = Graphics_D3D9_GetPoolTexture(1, kCubeEdge, kCubeEdge, 4, e.format, 0);
  EXPECT_EQ(same, cube_entry);
  const int other_levels = Graphics_D3D9_GetPoolTexture(1, kCubeEdge, kCubeEdge, 1, e.format, 0);
  const int plain = Graphics_D3D9_GetPoolTexture(0, kCubeEdge, kCubeEdge, 4, e.format, 0);
  EXPECT_NE(other_levels, cube_entry);
  EXPECT_NE(plain, cube_entry);
  ASSERT_GE(other_levels, 0);
  EXPECT_EQ(pools.textures[other_levels].cube_texture->GetLevelCount(), 1u);
  for (int index : {same, other_levels, plain}) Graphics_D3D9_ReturnPoolTexture(index, 0);
}

TEST_F(CubeMapTest, AWholeCubeGraphSavedAsDdsReadsBackAsTheFile) {
  for (int levels : {0, 4}) {
    SCOPED_TRACE(levels);
    const std::string source = CubeDds(levels);
    const int graph = Load(folder_.Write("cube.dds", source), true);
    ASSERT_GE(graph, 0);
    const std::string saved_name = (folder_.path() / "saved.dds").string();
    const std::u16string wide = image_test_util::Wide(saved_name);
    ASSERT_EQ(SaveGraphRectW(graph, 0, 0, kCubeEdge, kCubeEdge, wide.c_str(), 3, 80, 1, -1), 0);
    image_test_util::OwnedImage expected, saved;
    ASSERT_EQ(image_test_util::ReadWith(ReadDdsImage, source, &expected.image), 0);
    ASSERT_EQ(image_test_util::ReadWith(ReadDdsImage, folder_.Read("saved.dds"), &saved.image), 0);
    EXPECT_EQ(saved.image.cube_map, 6);
    EXPECT_EQ(saved.image.mip_count, expected.image.mip_count);
    EXPECT_EQ(saved.image.width, kCubeEdge);
    ASSERT_EQ(GetBaseImageDataSize(&saved.image), GetBaseImageDataSize(&expected.image));
    const auto* a = static_cast<const uint8_t*>(saved.image.pixels);
    const auto* b = static_cast<const uint8_t*>(expected.image.pixels);
    EXPECT_EQ(std::vector<uint8_t>(a, a + GetBaseImageDataSize(&saved.image)),
              std::vector<uint8_t>(b, b + GetBaseImageDataSize(&expected.image)));
    // A part of it is face 0 alone.
    ASSERT_EQ(SaveGraphRectW(graph, 0, 0, 4, 4, wide.c_str(), 3, 80, 1, -1), 0);
    image_test_util::OwnedImage part;
    ASSERT_EQ(image_test_util::ReadWith(ReadDdsImage, folder_.Read("saved.dds"), &part.image), 0);
    EXPECT_EQ(part.image.cube_map, 0);
    EXPECT_EQ(part.image.width, 4);
    ReleaseGraphHandle(graph);
  }
}

TEST_F(CubeMapTest, DrawingIntoAFaceChangesThatFaceOnly) {
  const int graph = MakeDrawableCube();
  ASSERT_GE(graph, 0);
  const std::vector<uint32_t> black(kCubeEdge * kCubeEdge, 0u);
  // Every face starts cleared.
  for (int face = 0; face < 6; ++face) EXPECT_EQ(ReadCubeFaceLevel(graph, face, 0), black) << face;
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(SetRenderTargetSlot(0, graph, k, 0), 0);
    SetBackgroundColor(10 * k + 5, 200, 7, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
    ASSERT_EQ(DrawFilledBoxShape(2, 2, 4, 4, PackScreenColor(255, 255, 255)), 0);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    for (int face = 0; face < 6; ++face) {
      std::vector<uint32_t> expected = black;
      if (face <= k) {
        for (uint32_t& v : expected) v = static_cast<uint32_t>(10 * face + 5) << 16 | 200u << 8 | 7u;
        for (int y = 2; y < 4; ++y)
          for (int x = 2; x < 4; ++x) expected[static_cast<size_t>(y) * kCubeEdge + x] = 0xFFFFFFu;
      }
      EXPECT_EQ(ReadCubeFaceLevel(graph, face, 0), expected) << face;
    }
  }
  // A face the graph does not have is refused.
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 6, 0), -1);
  ReleaseGraphHandle(graph);
}

// A drawable cube graph gets the level-0 surfaces of its six faces, and each is cleared to 0
// whenever its textures are made: faces filled with other colours are black again after it.
TEST_F(CubeMapTest, ADrawableCubeGraphsSixFaceSurfacesAreClearedWhenItsTexturesAreMade) {
  const int graph = MakeDrawableCube();
  ASSERT_GE(graph, 0);
  GraphOrigImage* image = GetGraphData(graph)->image;
  auto* o = static_cast<D3D9TextureObjects*>(image->pieces[0].objects);
  ASSERT_NE(o->cube_texture, nullptr);
  for (int face = 0; face < 6; ++face) {
    ASSERT_NE(o->surfaces[face], nullptr) << face;
    ASSERT_EQ(D3D9Api_ColorFill(o->surfaces[face], nullptr, 0xFF000000u | static_cast<uint32_t>(0x102030 * (face + 1))),
              S_OK);
  }
  ASSERT_NE(ReadCubeFaceLevel(graph, 5, 0), std::vector<uint32_t>(kCubeEdge * kCubeEdge, 0u));
  ASSERT_EQ(Graphics_D3D9_CreateImageTextures(image, 0), 0);
  const std::vector<uint32_t> black(kCubeEdge * kCubeEdge, 0u);
  for (int face = 0; face < 6; ++face) EXPECT_EQ(ReadCubeFaceLevel(graph, face, 0), black) << face;
  ReleaseGraphHandle(graph);
}

// A copy out of a cube graph takes the face (and, into a graph that is not drawn into, the level)
// it names: from a drawable cube into a drawable graph and into a plain one, and from a loaded
// cube's smaller level into a plain graph.
TEST_F(CubeMapTest, ACopyOutOfACubeGraphTakesTheFaceAndLevelItNames) {
  const int cube = MakeDrawableCube();
  ASSERT_GE(cube, 0);
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(SetRenderTargetSlot(0, cube, k, 0), 0);
    SetBackgroundColor(10 * k + 5, 200, 7, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
  }
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  const auto face_colour = [](int k) {
    return std::vector<uint32_t>(kCubeEdge * kCubeEdge, static_cast<uint32_t>(10 * k + 5) << 16 | 200u << 8 | 7u);
  };
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  const int drawable = MakeGraphFromSettings(&settings, kCubeEdge, kCubeEdge, 0, 0, 0);
  InitGraphCreateSettings(&settings);
  const int plain = MakeGraphFromSettings(&settings, kCubeEdge, kCubeEdge, 0, 0, 0);
  ASSERT_GE(drawable, 0);
  ASSERT_GE(plain, 0);
  for (const int face : {0, 3, 5}) {
    SCOPED_TRACE(face);
    EXPECT_EQ(CopyGraphRectToGraph(cube, face, 0, 0, 0, kCubeEdge, kCubeEdge, 0, 0, drawable), 0);
    EXPECT_EQ(ReadCubeFaceLevel(drawable, 0, 0), face_colour(face));
    EXPECT_EQ(CopyGraphRectToGraph(cube, face, 0, 0, 0, kCubeEdge, kCubeEdge, 0, 0, plain), 0);
    EXPECT_EQ(ReadCubeFaceLevel(plain, 0, 0), face_colour(face));
  }
  const int loaded = Load(folder_.Write("cube.dds", CubeDds(2)), true);
  ASSERT_GE(loaded, 0);
  const int edge = CubeLevelEdge(1);
  EXPECT_EQ(CopyGraphRectToGraph(loaded, 2, 1, 0, 0, edge, edge, 0, 0, plain), 0);
  const std::vector<uint32_t> read = ReadCubeFaceLevel(plain, 0, 0);
  ASSERT_EQ(read.size(), static_cast<size_t>(kCubeEdge * kCubeEdge));
  std::vector<uint32_t> corner;
  for (int y = 0; y < edge; ++y)
    for (int x = 0; x < edge; ++x) corner.push_back(read[static_cast<size_t>(y) * kCubeEdge + x]);
  EXPECT_EQ(corner, CubeFileLevel(2, 1));
  ReleaseGraphHandle(loaded);
  ReleaseGraphHandle(plain);
  ReleaseGraphHandle(drawable);
  ReleaseGraphHandle(cube);
}

TEST_F(CubeMapTest, ACubeGraphComesBackAfterADeviceLoss) {
  const std::filesystem::path file = folder_.Write("cube.dds", CubeDds(4));
  const int managed = Load(file, true);
  const int unmanaged = Load(file, false);
  ASSERT_GE(managed, 0);
  ASSERT_GE(unmanaged, 0);
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_TestCooperativeLevel(), 0);
  for (int graph : {managed, unmanaged}) {
    const auto* o = static_cast<const D3D9TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
    ASSERT_NE(o->cube_texture, nullptr);
    ExpectCubeFileFaces(graph, 4);
  }
}

TEST_F(CubeMapTest, ASixFaceImageGoesIntoNoPlainGraph) {
  image_test_util::OwnedImage cube;
  ASSERT_EQ(image_test_util::ReadWith(ReadDdsImage, CubeDds(0), &cube.image), 0);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int plain = MakeGraphFromSettings(&settings, kCubeEdge, kCubeEdge, 0, 0, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(BltBaseImageToGraph(&cube.image, nullptr, 0, 0, plain, 1), -1);
  ReleaseGraphHandle(plain);
}

// A cube graph has no flat picture: a flat draw of one leaves the screen as it was, as on the
// software path, where no cube graph can be made at all.
// Drawn flat, a cube graph shows its first face (level 0), texel for texel where it is drawn
// unscaled, from the managed pool (the player's loads) and from the default pool.
TEST_F(CubeMapTest, AFlatDrawOfACubeGraphShowsItsFirstFace) {
  for (const bool managed : {true, false}) {
    SCOPED_TRACE(managed ? "managed" : "default pool");
    const int graph = Load(folder_.Write("cube.dds", CubeDds(3)), managed);
    ASSERT_GE(graph, 0);
    SetBackgroundColor(1, 2, 3, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
    DrawGraphAt(4, 6, graph, 0);
    DrawGraphStretched(20, 4, 36, 20, graph, 0);
    FlushPendingDrawing();
    for (int y = 0; y < kCubeEdge; ++y)
      for (int x = 0; x < kCubeEdge; ++x)
        ASSERT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(4 + x, 6 + y)), CubeFileColour(0, 0, x, y))
            << x << "," << y;
    // The stretched copy: each texel two pixels wide and tall.
    for (int y = 0; y < 16; y += 3)
      for (int x = 0; x < 16; x += 3)
        EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(20 + x, 4 + y)), CubeFileColour(0, 0, x / 2, y / 2))
            << x << "," << y;
    EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(2, 2)), 0xFF010203u);
    ReleaseGraphHandle(graph);
  }
}

class SoftwareCubeMapTest : public DeviceTest {};

TEST_F(SoftwareCubeMapTest, TheSoftwarePathMakesNoCubeGraph) {
  OpenWindow(64, 48);
  ASSERT_TRUE(testsupport::StartOlderDeviceOrSoftware(64, 48, false));
  testsupport::TempFolder folder;
  const std::string name = folder.Write("cube.dds", CubeDds(0)).string();
  EXPECT_EQ(LoadGraphFromFile(name.c_str(), 0), -1);
}

}  // namespace
}  // namespace d3d9_test
