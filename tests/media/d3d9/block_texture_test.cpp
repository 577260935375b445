// Block-compressed (DXT) textures on the older device over OpenGL. The stand-in offers the three
// block formats the context samples and makes textures, cube textures and plain surfaces of
// them; their blocks go in and come back unchanged, sizes whose last blocks lie partly outside
// the picture included; drawn, they show the colours the formats give. The back end copies a
// picture's blocks into its texture unchanged, level by level and face by face; on a context
// without block formats the device offers none and pictures of blocks are decoded instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "platform/gl/gl_context.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/older_device_start.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

size_t BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8 : 16; }
// Rows of blocks of a level of w x h pixels, packed.
size_t LevelBytes(D3DFORMAT format, int w, int h) {
  return static_cast<size_t>((w + 3) / 4) * static_cast<size_t>((h + 3) / 4) * BlockBytes(format);
}
int LevelSide(int side, int level) { return side >> level > 0 ? side >> level : 1; }

// Bytes that follow a fixed pseudo-random sequence started by the seed.
std::string Pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// A level's blocks through a lock of the whole level; empty when it cannot be locked.
std::string ReadLevel(IDirect3DSurface9* level, D3DFORMAT format, int w, int h) {
  D3DLOCKED_RECT locked{};
  if (D3D9Api_SurfaceLockRect(level, &locked, nullptr, D3DLOCK_READONLY) != S_OK) return std::string();
  const size_t row = LevelBytes(format, w, 4);
  std::string out;
  for (int y = 0; y < (h + 3) / 4; ++y)
    out.append(static_cast<const char*>(locked.bits) + static_cast<size_t>(y) * locked.pitch, row);
  D3D9Api_SurfaceUnlockRect(level);
  return out;
}

HRESULT WriteLevel(IDirect3DSurface9* level, D3DFORMAT format, int w, int h, const std::string& blocks) {
  D3DLOCKED_RECT locked{};
  const HRESULT hr = D3D9Api_SurfaceLockRect(level, &locked, nullptr, 0);
  if (hr != S_OK) return hr;
  const size_t row = LevelBytes(format, w, 4);
  for (int y = 0; y < (h + 3) / 4; ++y)
    std::memcpy(static_cast<char*>(locked.bits) + static_cast<size_t>(y) * locked.pitch, blocks.data() + y * row, row);
  return D3D9Api_SurfaceUnlockRect(level);
}

// Level `k` of a texture with a reference of its own, or null.
IDirect3DSurface9* LevelOf(IDirect3DTexture9* texture, int k) {
  IDirect3DSurface9* surface = nullptr;
  return D3D9Api_GetSurfaceLevel(texture, static_cast<uint32_t>(k), &surface) == S_OK ? surface : nullptr;
}

// A default-pool level's blocks: copied block for block (StretchRect) into a dynamic texture of
// the default pool, which locks.
std::string ReadDefaultLevel(IDirect3DSurface9* level, D3DFORMAT format, int w, int h) {
  IDirect3DTexture9* copy = nullptr;
  if (D3D9Api_CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, D3DUSAGE_DYNAMIC, format,
                            D3DPOOL_DEFAULT, &copy, nullptr) != S_OK)
    return std::string();
  IDirect3DSurface9* into = LevelOf(copy, 0);
  std::string out;
  if (into != nullptr && D3D9Api_StretchRect(level, nullptr, into, nullptr, D3DTEXF_NONE) == S_OK)
    out = ReadLevel(into, format, w, h);
  if (into != nullptr) D3DApi_Release9(into);
  D3D9ReleaseAndClear(copy);
  return out;
}

// A DDS file of blocks: `levels` levels (0: none claimed) of each of `faces` faces, the given
// bytes.
std::string BlockDds(const char* code, int w, int h, int levels, bool cube, const std::string& blocks) {
  testsupport::DdsLayout layout;
  layout.four_cc = code;
  layout.width = static_cast<uint32_t>(w);
  layout.height = static_cast<uint32_t>(h);
  layout.mip_count = static_cast<uint32_t>(levels);
  layout.cube = cube;
  return testsupport::BuildDds(layout, blocks);
}

class BlockTextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kScreenWidth, kScreenHeight);
  }
  void TearDown() override {
    DeviceTest::TearDown();
    platform::gl::HideBlockFormatsForTest(0);
  }
  static constexpr int kScreenWidth = 32, kScreenHeight = 24;
};

TEST_F(BlockTextureTest, TheStandInMakesTheBlockFormatsItOffersAndNoOthers) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  struct Row {
    D3DFORMAT format;
    const char* name;
    bool offered;  // the context samples it
  };
  const Row rows[] = {{D3DFMT_DXT1, "DXT1", true},
                      {D3DFMT_DXT3, "DXT3", true},
                      {D3DFMT_DXT5, "DXT5", true},
                      {D3DFMT_DXT2, "DXT2 (premultiplied: no such format in OpenGL)", false},
                      {D3DFMT_DXT4, "DXT4 (premultiplied)", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const HRESULT offered = r.offered ? S_OK : D3DERR_NOTAVAILABLE;
    for (const D3DRESOURCETYPE resource : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_SURFACE})
      EXPECT_EQ(D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, resource, r.format), offered)
          << resource;
    // Blocks are never drawn into.
    EXPECT_EQ(D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                        r.format),
              D3DERR_NOTAVAILABLE);
    const HRESULT made = r.offered ? S_OK : D3DERR_INVALIDCALL;
    for (const D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
      SCOPED_TRACE(pool);
      IDirect3DTexture9* texture = nullptr;
      // 12 x 7: levels 12 x 7, 6 x 3, 3 x 1 and 1 x 1, the last blocks of each partly outside.
      EXPECT_EQ(D3D9Api_CreateTexture(12, 7, 0, 0, r.format, pool, &texture, nullptr), made);
      if (texture != nullptr) {
        EXPECT_EQ(texture->GetLevelCount(), 4u);
      }
      D3D9ReleaseAndClear(texture);
      IDirect3DCubeTexture9* cube = nullptr;
      EXPECT_EQ(D3D9Api_CreateCubeTexture(8, 2, 0, r.format, pool, &cube, nullptr), made);
      D3D9ReleaseAndClear(cube);
    }
    IDirect3DSurface9* plain = nullptr;
    EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurface(8, 8, r.format, D3DPOOL_DEFAULT, &plain, nullptr), made);
    if (plain != nullptr) {
      EXPECT_EQ(D3D9Api_ColorFill(plain, nullptr, 0xFF00FF00u), D3DERR_INVALIDCALL);
    }
    D3D9ReleaseAndClear(plain);
    IDirect3DTexture9* target = nullptr;
    EXPECT_EQ(D3D9Api_CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, r.format, D3DPOOL_DEFAULT, &target, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(target, nullptr);
    IDirect3DSurface9* render_target = nullptr;
    EXPECT_EQ(D3D9Api_CreateRenderTarget(8, 8, r.format, 0, 0, 1, &render_target, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(render_target, nullptr);
  }
  // The probed table takes the offered formats for their rows.
  const D3D9BackendState& b = GetD3D9BackendState();
  EXPECT_EQ(b.format_table[12], D3DFMT_DXT1);
  EXPECT_EQ(b.format_table[14], D3DFMT_DXT3);
  EXPECT_EQ(b.format_table[16], D3DFMT_DXT5);
  EXPECT_EQ(b.format_table[13], b.format_table[9]);
  EXPECT_EQ(b.format_table[15], b.format_table[9]);
}

// Every level written through a lock comes back the same, in place in the managed pool, and in
// the default pool after an UpdateTexture from the system pool and a block copy out.
TEST_F(BlockTextureTest, BlocksComeBackAsTheyWentInAtEverySizeAndPool) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  struct Size {
    const char* name;
    D3DFORMAT format;
    int width, height, levels;
  };
  const Size sizes[] = {{"DXT1 8 x 8", D3DFMT_DXT1, 8, 8, 1},
                        {"DXT5 63 x 47: the last block of each row and column partly outside", D3DFMT_DXT5, 63, 47, 1},
                        {"DXT3 5 x 3: one partial block across, one down", D3DFMT_DXT3, 5, 3, 1},
                        {"DXT1 1 x 1", D3DFMT_DXT1, 1, 1, 1},
                        {"DXT5 100 x 60 down to 1 x 1: 25 x 15 at level 2, 3 x 1 at 5", D3DFMT_DXT5, 100, 60, 7}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.name);
    std::vector<std::string> blocks;
    for (int k = 0; k < s.levels; ++k)
      blocks.push_back(Pattern(LevelBytes(s.format, LevelSide(s.width, k), LevelSide(s.height, k)), 17u + k));
    const auto w = static_cast<uint32_t>(s.width), h = static_cast<uint32_t>(s.height);
    const auto levels = static_cast<uint32_t>(s.levels);
    IDirect3DTexture9 *managed = nullptr, *system = nullptr, *device = nullptr;
    ASSERT_EQ(D3D9Api_CreateTexture(w, h, levels, 0, s.format, D3DPOOL_MANAGED, &managed, nullptr), S_OK);
    ASSERT_EQ(D3D9Api_CreateTexture(w, h, levels, 0, s.format, D3DPOOL_SYSTEMMEM, &system, nullptr), S_OK);
    ASSERT_EQ(D3D9Api_CreateTexture(w, h, levels, 0, s.format, D3DPOOL_DEFAULT, &device, nullptr), S_OK);
    for (int k = 0; k < s.levels; ++k) {
      IDirect3DSurface9 *m = LevelOf(managed, k), *y = LevelOf(system, k);
      EXPECT_EQ(WriteLevel(m, s.format, LevelSide(s.width, k), LevelSide(s.height, k), blocks[k]), S_OK);
      EXPECT_EQ(WriteLevel(y, s.format, LevelSide(s.width, k), LevelSide(s.height, k), blocks[k]), S_OK);
      D3DApi_Release9(m);
      D3DApi_Release9(y);
    }
    ASSERT_EQ(D3D9Api_UpdateTexture(system, device), S_OK);
    for (int k = 0; k < s.levels; ++k) {
      SCOPED_TRACE(k);
      const int lw = LevelSide(s.width, k), lh = LevelSide(s.height, k);
      IDirect3DSurface9 *m = LevelOf(managed, k), *d = LevelOf(device, k);
      EXPECT_EQ(ReadLevel(m, s.format, lw, lh), blocks[k]);
      EXPECT_EQ(ReadDefaultLevel(d, s.format, lw, lh), blocks[k]);
      D3DApi_Release9(m);
      D3DApi_Release9(d);
    }
    D3D9ReleaseAndClear(managed);
    D3D9ReleaseAndClear(system);
    D3D9ReleaseAndClear(device);
  }
}

// A lock, an update and a copy take rectangles whose edges lie on block edges, or on the
// surface's own edge; a block written at (4, 4) changes that block alone.
TEST_F(BlockTextureTest, RectanglesLieOnBlockEdgesOrReachTheSurfacesEdge) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D9Api_CreateTexture(63, 47, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  IDirect3DSurface9* level = LevelOf(texture, 0);
  const std::string before = Pattern(LevelBytes(D3DFMT_DXT1, 63, 47), 5);
  ASSERT_EQ(WriteLevel(level, D3DFMT_DXT1, 63, 47, before), S_OK);
  struct Rect {
    const char* name;
    RECT r;
    HRESULT expected;
  };
  const Rect rects[] = {{"one block", {4, 4, 8, 8}, S_OK},
                        {"the partial corner block", {60, 44, 63, 47}, S_OK},
                        {"starting inside a block", {1, 0, 5, 4}, D3DERR_INVALIDCALL},
                        {"ending inside a block short of the edge", {0, 0, 6, 4}, D3DERR_INVALIDCALL},
                        {"past the edge", {60, 44, 64, 48}, D3DERR_INVALIDCALL}};
  for (const Rect& r : rects) {
    SCOPED_TRACE(r.name);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(D3D9Api_SurfaceLockRect(level, &locked, &r.r, D3DLOCK_READONLY), r.expected);
    if (r.expected == S_OK) D3D9Api_SurfaceUnlockRect(level);
  }
  const RECT one{4, 4, 8, 8};
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(level, &locked, &one, 0), S_OK);
  std::memset(locked.bits, 0xA5, 8);
  D3D9Api_SurfaceUnlockRect(level);
  std::string expected = before;
  const size_t row = LevelBytes(D3DFMT_DXT1, 63, 4);
  std::memset(&expected[row + 8], 0xA5, 8);  // block row 1, block 1
  EXPECT_EQ(ReadLevel(level, D3DFMT_DXT1, 63, 47), expected);
  // UpdateSurface from a system-memory surface takes the same rectangles.
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(63, 47, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  IDirect3DTexture9* device = nullptr;
  ASSERT_EQ(D3D9Api_CreateTexture(63, 47, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &device, nullptr), S_OK);
  IDirect3DSurface9* device_level = LevelOf(device, 0);
  const RECT inside{1, 0, 5, 4}, corner{60, 44, 63, 47};
  const POINT at_odd{1, 0}, at_corner{60, 44};
  EXPECT_EQ(D3D9Api_UpdateSurfaceAsync(memory, &inside, device_level, &at_odd, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3D9Api_UpdateSurfaceAsync(memory, &corner, device_level, &at_corner, 0), S_OK);
  D3DApi_Release9(device_level);
  D3DApi_Release9(level);
  D3D9ReleaseAndClear(memory);
  D3D9ReleaseAndClear(device);
  D3D9ReleaseAndClear(texture);
}

// ---- Pictures of blocks ----

// One 4 x 4 block, repeated over the picture, and the colour (0xAARRGGBB) each of its sixteen
// pixels decodes to by the format's rules: every colour end's channels all or nothing, or green
// 42 of 63 (170), so that each colour mixed of the two ends is a whole number. The bits of
// `mixed` mark those pixels: a device's decoder may weigh the ends a step off the exact thirds
// (Mesa's gives 169 for two thirds of 255 on a 5-bit channel), the processor's takes them as the
// format says.
struct BlockPicture {
  const char* name;
  const char* code;
  int width, height;
  std::string block;
  uint32_t pixels[16];
  uint16_t mixed;
};

std::string ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
  return testsupport::Le16(c0) + testsupport::Le16(c1) + testsupport::Le32(indices);
}
// Index i for pixel i, cycling through 0, 1, 2, 3 (pixel 0 in the lowest bits).
constexpr uint32_t kEveryIndex = 0xE4E4E4E4u;

std::vector<BlockPicture> BlockPictures() {
  std::vector<BlockPicture> out;
  // DXT1, four colours (colour 0 above colour 1): yellow, red, then two thirds and one third of
  // the way from yellow to red.
  BlockPicture four{"DXT1 four colours, 7 x 5", "DXT1", 7, 5, ColourBlock(0xFFE0, 0xF800, kEveryIndex), {}, 0xCCCC};
  // DXT1, three colours (colour 0 not above colour 1): red, orange (green 170), their mean, and
  // the transparent colour.
  BlockPicture three{"DXT1 three colours and transparent, 7 x 5", "DXT1", 7, 5, ColourBlock(0xF800, 0xFD40, kEveryIndex),
                     {}, 0x4444};
  // DXT3: alphas 0 and 15 by turns (pixel 0 transparent); green to blue in four steps.
  std::string dxt3_alpha;
  for (int i = 0; i < 8; ++i) dxt3_alpha += '\xF0';
  BlockPicture dxt3{"DXT3 6 x 6", "DXT3", 6, 6, dxt3_alpha + ColourBlock(0x07E0, 0x001F, kEveryIndex), {}, 0xCCCC};
  // DXT5: alpha ends 255 and 0, indices 0 and 1 by turns (pixel 0 opaque).
  std::string dxt5_alpha = std::string("\xFF\x00", 2);
  // 3-bit indices 0, 1, 0, 1, ... for 16 pixels: 0b001000 repeated.
  for (int i = 0; i < 2; ++i) dxt5_alpha += std::string("\x08\x82\x20", 3);
  BlockPicture dxt5{"DXT5 9 x 7", "DXT5", 9, 7, dxt5_alpha + ColourBlock(0x07E0, 0x001F, kEveryIndex), {}, 0xCCCC};
  const uint32_t yellow_red[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFFFFAA00u, 0xFFFF5500u};
  const uint32_t red_orange[4] = {0xFFFF0000u, 0xFFFFAA00u, 0xFFFF5500u, 0x00000000u};
  const uint32_t green_blue[4] = {0x00FF00u, 0x0000FFu, 0x00AA55u, 0x0055AAu};
  for (int p = 0; p < 16; ++p) {
    four.pixels[p] = yellow_red[p % 4];
    three.pixels[p] = red_orange[p % 4];
    dxt3.pixels[p] = green_blue[p % 4] | (p % 2 == 0 ? 0u : 0xFF000000u);
    dxt5.pixels[p] = green_blue[p % 4] | (p % 2 == 0 ? 0xFF000000u : 0u);
  }
  out.push_back(four);
  out.push_back(three);
  out.push_back(dxt3);
  out.push_back(dxt5);
  return out;
}

std::string PictureFile(const BlockPicture& p) {
  std::string blocks;
  for (int i = 0; i < (p.width + 3) / 4 * ((p.height + 3) / 4); ++i) blocks += p.block;
  return BlockDds(p.code, p.width, p.height, 0, false, blocks);
}

constexpr uint32_t kBackground = 0x283028;
constexpr int kAtX = 3, kAtY = 2;

// The screen after the picture is drawn at (3, 2) over the background, as the model says: each
// pixel its block pixel's colour where opaque, the background where transparent and outside;
// with the steps a channel of it may lie off (`mixed_steps` at a mixed colour, else none).
struct ModelPixel {
  uint32_t colour;
  int steps;
};
std::vector<ModelPixel> ModelScreen(const BlockPicture& p, int screen_width, int screen_height, int mixed_steps,
                                    uint32_t (*stored)(uint32_t) = nullptr) {
  std::vector<ModelPixel> out;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      const int px = x - kAtX, py = y - kAtY;
      ModelPixel m{kBackground, 0};
      if (px >= 0 && py >= 0 && px < p.width && py < p.height) {
        const int i = (py % 4) * 4 + px % 4;
        const uint32_t texel = p.pixels[i];
        if ((texel >> 24) == 0xFF)
          m = ModelPixel{(stored != nullptr ? stored(texel) : texel) & 0xFFFFFF, (p.mixed >> i & 1) != 0 ? mixed_steps : 0};
      }
      out.push_back(m);
    }
  return out;
}

std::vector<uint32_t> DrawnScreen(const BlockPicture& p, int screen_width, int screen_height, int* graph_out = nullptr) {
  SetBackgroundColor(kBackground >> 16, kBackground >> 8 & 0xFF, kBackground & 0xFF, 0);
  ClearDrawTarget();
  const std::string file = PictureFile(p);
  const int graph = MakeGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
  EXPECT_GE(graph, 0);
  if (graph_out != nullptr) *graph_out = graph;
  if (graph < 0) return std::vector<uint32_t>();
  DrawGraphAt(kAtX, kAtY, graph, 1);
  return ReadDrawTargetColours(screen_width, screen_height);
}

int Departures(const std::vector<uint32_t>& got, const std::vector<ModelPixel>& model, int width) {
  if (got.size() != model.size()) return -1;
  int wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    bool off = false;
    for (int shift : {16, 8, 0})
      off = off || std::abs(static_cast<int>(got[i] >> shift & 0xFF) - static_cast<int>(model[i].colour >> shift & 0xFF)) >
                       model[i].steps;
    if (off && ++wrong <= 3)
      ADD_FAILURE() << "at " << i % width << "," << i / width << std::hex << ": " << got[i] << " not "
                    << model[i].colour;
  }
  return wrong;
}

// Drawn unscaled, a picture of blocks shows each pixel as its format decodes it, on the device
// (sampled from the block texture; a mixed colour within a step) and on the software path
// (decoded on the processor, exactly); the partial blocks' pixels past the picture's edge are
// not drawn.
TEST_F(BlockTextureTest, APictureOfBlocksShowsTheColoursItsFormatGivesEachPixel) {
  for (const BlockPicture& p : BlockPictures()) {
    SCOPED_TRACE(p.name);
    for (bool device : {true, false}) {
      SCOPED_TRACE(device ? "device" : "software");
      ASSERT_TRUE(testsupport::StartOlderDeviceOrSoftware(kScreenWidth, kScreenHeight, device));
      int graph = -1;
      const std::vector<uint32_t> screen = DrawnScreen(p, kScreenWidth, kScreenHeight, &graph);
      if (device && graph >= 0) {
        // On the device the blocks are the texture's: a texture of the picture's block format,
        // its size rounded up to whole blocks.
        const GraphOrigImage* image = GetGraphData(graph)->image;
        EXPECT_EQ(D3D9ImageTextureFormat(image), GetD3D9BackendState().format_table[11 + p.code[3] - '0']);
        EXPECT_TRUE(D3D9IsDxtFormat(D3D9ImageTextureFormat(image)));
        EXPECT_EQ(image->pieces[0].texture_width, (p.width + 3) & ~3);
        EXPECT_EQ(image->pieces[0].texture_height, (p.height + 3) & ~3);
      }
      EXPECT_EQ(Departures(screen, ModelScreen(p, kScreenWidth, kScreenHeight, device ? 1 : 0), kScreenWidth), 0);
      ResetGraphicsGlobals();
    }
  }
}

// A DDS picture's blocks are its texture's, byte for byte: each level of a picture with levels
// (in the managed pool, where the player's pictures go, and in the default pool, through one
// pooled system-memory texture), a partial last block, and each face and level of a cube map.
TEST_F(BlockTextureTest, APicturesBlocksAreItsTextureLevelsAndFacesByteForByte) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  struct File {
    const char* name;
    const char* code;
    D3DFORMAT format;
    int width, height, levels;
    bool cube;
  };
  const File files[] = {{"DXT5 16 x 12, five levels down to 1 x 1", "DXT5", D3DFMT_DXT5, 16, 12, 5, false},
                        {"DXT1 63 x 47, one level", "DXT1", D3DFMT_DXT1, 63, 47, 0, false},
                        {"DXT3 8 x 8 cube map, two levels", "DXT3", D3DFMT_DXT3, 8, 8, 2, true}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const int levels = f.levels > 0 ? f.levels : 1;
    // The file's levels halve from the size rounded up to whole blocks.
    const int w0 = f.levels > 1 ? (f.width + 3) & ~3 : f.width, h0 = f.levels > 1 ? (f.height + 3) & ~3 : f.height;
    std::vector<std::vector<std::string>> faces;
    std::string data;
    for (int face = 0; face < (f.cube ? 6 : 1); ++face) {
      faces.emplace_back();
      for (int k = 0; k < levels; ++k) {
        faces.back().push_back(
            Pattern(LevelBytes(f.format, LevelSide(w0, k), LevelSide(h0, k)), static_cast<uint32_t>(100 * face + k)));
        data += faces.back().back();
      }
    }
    const std::string file = BlockDds(f.code, f.width, f.height, f.levels, f.cube, data);
    for (bool managed : {true, false}) {
      SCOPED_TRACE(managed ? "managed pool" : "default pool");
      GraphLoadParams p;
      InitGraphLoadParams(&p);
      p.settings.managed = managed ? 1 : 0;
      p.memory_image = file.data();
      p.memory_size = file.size();
      const int before = GetD3D9TransferPools().texture_count;
      const int graph = LoadGraphFromParams(&p);
      ASSERT_GE(graph, 0);
      const GraphOrigImage* image = GetGraphData(graph)->image;
      ASSERT_EQ(image->piece_count, 1);
      ASSERT_EQ(image->mip_count, levels);
      const auto* o = static_cast<const D3D9TextureObjects*>(image->pieces[0].objects);
      for (int face = 0; face < (f.cube ? 6 : 1); ++face)
        for (int k = 0; k < levels; ++k) {
          SCOPED_TRACE(testing::Message() << "face " << face << " level " << k);
          const int lw = LevelSide(image->pieces[0].texture_width, k), lh = LevelSide(image->pieces[0].texture_height, k);
          IDirect3DSurface9* level = nullptr;
          if (f.cube) {
            ASSERT_EQ(D3D9Api_GetCubeMapSurfaceAsync(o->cube_texture, static_cast<uint32_t>(face),
                                                     static_cast<uint32_t>(k), &level, 0),
                      S_OK);
          } else {
            level = LevelOf(o->texture, k);
          }
          ASSERT_NE(level, nullptr);
          EXPECT_EQ(managed ? ReadLevel(level, f.format, lw, lh) : ReadDefaultLevel(level, f.format, lw, lh),
                    faces[static_cast<size_t>(face)][static_cast<size_t>(k)]);
          D3DApi_Release9(level);
        }
      if (!managed) {
        // One pooled system-memory texture of the picture's block format and levels took the
        // upload, and is free again.
        const D3D9TransferPools& pools = GetD3D9TransferPools();
        EXPECT_EQ(pools.texture_count, before + 1);
        bool found = false;
        for (const D3D9PoolTextureEntry& e : pools.textures)
          found = found || (e.occupied != 0 && e.format == f.format && e.mip_count == levels && e.in_use == 0 &&
                            e.cube_map == (f.cube ? 1 : 0));
        EXPECT_TRUE(found);
      }
      DeleteHandle(graph);
    }
  }
}

// Drawn flat, a cube map of blocks shows its first face, from the managed pool (the player's
// loads) and from the default pool (its first face copied block for block into a plain texture).
TEST_F(BlockTextureTest, AFlatDrawOfACubeMapOfBlocksShowsItsFirstFace) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  // Face f all one colour: red, green, blue, yellow, magenta, cyan.
  const uint16_t kFace565[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
  std::string data;
  for (uint16_t colour : kFace565) data += testsupport::DxtSolidLevel("DXT1", 8, 8, colour);
  const std::string file = BlockDds("DXT1", 8, 8, 0, true, data);
  for (bool managed : {true, false}) {
    SCOPED_TRACE(managed ? "managed pool" : "default pool");
    SetBackgroundColor(kBackground >> 16, kBackground >> 8 & 0xFF, kBackground & 0xFF, 0);
    ClearDrawTarget();
    GraphLoadParams p;
    InitGraphLoadParams(&p);
    p.settings.managed = managed ? 1 : 0;
    p.memory_image = file.data();
    p.memory_size = file.size();
    const int graph = LoadGraphFromParams(&p);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(GetGraphData(graph)->image->format.cube_map, 1);
    DrawGraphAt(kAtX, kAtY, graph, 1);
    const std::vector<uint32_t> screen = ReadDrawTargetColours(kScreenWidth, kScreenHeight);
    std::vector<ModelPixel> model;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        model.push_back(ModelPixel{x >= kAtX && x < kAtX + 8 && y >= kAtY && y < kAtY + 8 ? 0xFF0000u : kBackground, 0});
    EXPECT_EQ(Departures(screen, model, kScreenWidth), 0);
    DeleteHandle(graph);
  }
}

// After the device is made again (a lost device), a picture of blocks is loaded again from its
// file into new block textures: its levels hold the file's blocks as before.
TEST_F(BlockTextureTest, APictureOfBlocksComesBackWhenTheDeviceIsMadeAgain) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  std::string data;
  std::vector<std::string> levels;
  for (int k = 0; k < 3; ++k) {
    levels.push_back(Pattern(LevelBytes(D3DFMT_DXT5, LevelSide(12, k), LevelSide(12, k)), 7u + k));
    data += levels.back();
  }
  const std::string file = BlockDds("DXT5", 12, 12, 3, false, data);
  const int graph = MakeGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const auto* o = static_cast<const D3D9TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  ASSERT_NE(o->texture, nullptr);
  for (int k = 0; k < 3; ++k) {
    IDirect3DSurface9* level = LevelOf(o->texture, k);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(ReadLevel(level, D3DFMT_DXT5, LevelSide(12, k), LevelSide(12, k)), levels[static_cast<size_t>(k)]) << k;
    D3DApi_Release9(level);
  }
}

// A picture of blocks wider or taller than the largest texture is cut into texture pieces that
// begin on whole blocks, and each piece's texture holds the picture's blocks of its rectangle
// (blocks of a texture reaching past the picture zero): the device's own largest texture with a
// picture one block wider, and a small largest texture cutting a picture whose sizes leave a
// last partial block both ways, in either pool.
TEST_F(BlockTextureTest, APictureOfBlocksLargerThanTheLargestTextureGoesInPieceByPiece) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  const int largest = GetGraphicsSystemState().max_texture_size;
  struct File {
    const char* name;
    const char* code;
    D3DFORMAT format;
    int width, height, max_texture;
  };
  const File files[] = {{"DXT1 one block wider than the largest texture", "DXT1", D3DFMT_DXT1, largest + 4, 4, 0},
                        {"DXT5 18 x 10 in textures of at most 8", "DXT5", D3DFMT_DXT5, 18, 10, 8}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const int columns = (f.width + 3) / 4, rows = (f.height + 3) / 4;
    const size_t block = BlockBytes(f.format);
    const std::string blocks = Pattern(static_cast<size_t>(columns) * static_cast<size_t>(rows) * block, 31u);
    const std::string file = BlockDds(f.code, f.width, f.height, 0, false, blocks);
    for (bool managed : {true, false}) {
      SCOPED_TRACE(managed ? "managed pool" : "default pool");
      GraphLoadParams p;
      InitGraphLoadParams(&p);
      p.settings.managed = managed ? 1 : 0;
      p.settings.max_texture_size = f.max_texture;
      p.memory_image = file.data();
      p.memory_size = file.size();
      const int graph = LoadGraphFromParams(&p);
      ASSERT_GE(graph, 0);
      const GraphOrigImage* image = GetGraphData(graph)->image;
      ASSERT_GE(image->piece_count, 2);
      ASSERT_EQ(D3D9ImageTextureFormat(image), f.format);
      for (int i = 0; i < image->piece_count; ++i) {
        const GraphTexturePiece& piece = image->pieces[i];
        SCOPED_TRACE(testing::Message() << "piece at " << piece.x << ", " << piece.y);
        ASSERT_EQ(piece.x % 4, 0);
        ASSERT_EQ(piece.y % 4, 0);
        // The piece's blocks cut from the picture's, zero past its last block.
        std::string expected;
        for (int r = 0; r < (piece.texture_height + 3) / 4; ++r)
          for (int c = 0; c < (piece.texture_width + 3) / 4; ++c) {
            const int from_row = piece.y / 4 + r, from_column = piece.x / 4 + c;
            expected += from_row < rows && from_column < columns
                            ? blocks.substr((static_cast<size_t>(from_row) * columns + from_column) * block, block)
                            : std::string(block, '\0');
          }
        const auto* o = static_cast<const D3D9TextureObjects*>(piece.objects);
        IDirect3DSurface9* level = LevelOf(o->texture, 0);
        ASSERT_NE(level, nullptr);
        EXPECT_TRUE((managed ? ReadLevel(level, f.format, piece.texture_width, piece.texture_height)
                             : ReadDefaultLevel(level, f.format, piece.texture_width, piece.texture_height)) ==
                    expected);
        D3DApi_Release9(level);
      }
      DeleteHandle(graph);
    }
  }
}

// The rows a context without block formats leaves: the device offers none and makes none; the
// block rows take their fallbacks, and a picture of blocks is decoded on the processor (exactly)
// into the fallback's format (DXT1's: 16 bits with one bit of alpha, each channel cut to its
// top five bits and widened again), then drawn.
TEST_F(BlockTextureTest, WithoutBlockFormatsInTheContextAPictureOfBlocksIsDecoded) {
  platform::gl::HideBlockFormatsForTest(1);
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  for (const D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    EXPECT_EQ(D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, format),
              D3DERR_NOTAVAILABLE);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9Api_CreateTexture(8, 8, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
  }
  const D3D9BackendState& b = GetD3D9BackendState();
  EXPECT_EQ(b.format_table[12], b.format_table[10]);
  EXPECT_EQ(b.format_table[14], b.format_table[9]);
  EXPECT_EQ(b.format_table[16], b.format_table[9]);
  ASSERT_EQ(b.format_table[12], D3DFMT_A1R5G5B5);
  const BlockPicture four = BlockPictures()[0];
  int graph = -1;
  const std::vector<uint32_t> screen = DrawnScreen(four, kScreenWidth, kScreenHeight, &graph);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(D3D9ImageTextureFormat(GetGraphData(graph)->image), D3DFMT_A1R5G5B5);
  const auto five_bits = [](uint32_t argb) {
    uint32_t out = argb & 0xFF000000u;
    for (int shift : {16, 8, 0}) out |= ((argb >> shift & 0xFF) >> 3) * 255 / 31 << shift;
    return out;
  };
  EXPECT_EQ(Departures(screen, ModelScreen(four, kScreenWidth, kScreenHeight, 0, five_bits), kScreenWidth), 0);
}


// This device takes no BC7 blocks and nothing here decodes them: a picture of them, of whole
// blocks or of a last partial one, with levels or without, in either colour space, is refused,
// and the log names that cause rather than a failed allocation.
TEST_F(BlockTextureTest, APictureOfBc7BlocksIsRefusedWithItsCause) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  const struct {
    uint32_t dxgi_format;
    int width, height, levels;
  } cases[] = {{98, 8, 8, 0}, {99, 8, 8, 0}, {98, 7, 5, 0}, {98, 8, 8, 4}, {99, 13, 6, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dxgi_format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 " levels " + std::to_string(c.levels));
    // The extension header of a plain 2D texture of the format, then each level's blocks.
    std::string data = testsupport::Le32(c.dxgi_format) + testsupport::Le32(3) + testsupport::Le32(0) +
                       testsupport::Le32(1) + testsupport::Le32(0);
    for (int k = 0; k < (c.levels > 0 ? c.levels : 1); ++k)
      data += Pattern(static_cast<size_t>((LevelSide(c.width, k) + 3) / 4) * ((LevelSide(c.height, k) + 3) / 4) * 16,
                      static_cast<uint32_t>(k + 1));
    const std::string file = BlockDds("DX10", c.width, c.height, c.levels, false, data);
    log_folder::LogFolder log;
    EXPECT_EQ(MakeGraphFromMemoryImage(file.data(), file.size(), nullptr, 0, 0, 0), -1);
    const std::string text = log.Read();
    EXPECT_NE(text.find("BC7 形式の圧縮イメージは展開できません"), std::string::npos) << text;
    EXPECT_EQ(text.find("メモリ確保に失敗しました"), std::string::npos) << text;
  }
}

// Plain pixels never go into a texture of blocks: the transfer of a plain picture into a graph
// of DXT1 blocks says so in the log once, fails, and leaves the texture's blocks as they were.
TEST_F(BlockTextureTest, APlainPictureIntoATextureOfBlocksIsRefusedAndLeavesItsBlocks) {
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  const std::string blocks = Pattern(LevelBytes(D3DFMT_DXT1, 12, 8), 7);
  const std::string file = BlockDds("DXT1", 12, 8, 0, false, blocks);
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  p.settings.managed = 1;
  p.memory_image = file.data();
  p.memory_size = file.size();
  const int graph = LoadGraphFromParams(&p);
  ASSERT_GE(graph, 0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  ASSERT_EQ(D3D9ImageTextureFormat(image), D3DFMT_DXT1);
  const auto* o = static_cast<const D3D9TextureObjects*>(image->pieces[0].objects);
  ASSERT_NE(o, nullptr);
  const int tw = image->pieces[0].texture_width, th = image->pieces[0].texture_height;
  auto read = [&] {
    IDirect3DSurface9* level = LevelOf(o->texture, 0);
    std::string out = level != nullptr ? ReadLevel(level, D3DFMT_DXT1, tw, th) : std::string();
    if (level != nullptr) D3DApi_Release9(level);
    return out;
  };
  const std::string before = read();
  ASSERT_EQ(before.substr(0, LevelBytes(D3DFMT_DXT1, 12, 4)), blocks.substr(0, LevelBytes(D3DFMT_DXT1, 12, 4)));
  BASEIMAGE plain{};
  ASSERT_EQ(CreateBaseImageARGB8(5, 3, &plain), 0);
  FillBaseImage(&plain, 255, 0, 0, 255);
  {
    log_folder::LogFolder log;
    EXPECT_EQ(BltBaseImageToGraph(&plain, nullptr, 0, 0, graph, 0), -1);
    const std::string text = log.Read();
    const std::string refusal = "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません";
    const size_t at = text.find(refusal);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
      EXPECT_EQ(text.find(refusal, at + 1), std::string::npos) << text;
    }
  }
  ReleaseBaseImage(&plain);
  EXPECT_EQ(read(), before);
  DeleteHandle(graph);
}

}  // namespace
}  // namespace d3d9_test
