// Graph textures on the older device: the device format of each image row and of the explicit
// formats, transfers into the pieces (with the repeated edge column and row), fills, the block
// formats' refusal, and the textures made again after the device is; and the transfer pools'
// limits, idle trim, eviction and release.
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/thread.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_restore.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/window/main_window.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/float_graph_pictures.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

class TextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  }
  // Level 0 of the piece read back: locked in place (managed textures), or through a lockable
  // render target.
  static std::vector<uint32_t> ReadPiece(const GraphTexturePiece& piece) {
    return ReadSurfaceColours(static_cast<D3D9TextureObjects*>(piece.objects)->surfaces[0]);
  }
  // Fills level 0 of the piece with one colour through a lock of a managed texture.
  static void Mark(const GraphTexturePiece& piece, uint32_t colour) {
    auto* o = static_cast<D3D9TextureObjects*>(piece.objects);
    D3DSURFACE_DESC desc{};
    o->surfaces[0]->GetDesc(&desc);
    if (desc.pool == D3DPOOL_DEFAULT) {
      ASSERT_EQ(D3D9Api_ColorFill(o->surfaces[0], nullptr, colour), S_OK);
      return;
    }
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(o->surfaces[0], &locked, nullptr, 0), S_OK);
    for (UINT y = 0; y < desc.height; ++y)
      for (UINT x = 0; x < desc.width; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &colour, 4);
    D3D9Api_SurfaceUnlockRect(o->surfaces[0]);
  }
  static int PatternGraph(int width, int height) {
    BASEIMAGE image{};
    if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetBaseImagePixel(&image, x, y, x * 10, y * 20, 7, 255);
    const int graph = MakeGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    return graph;
  }
  static uint32_t PatternAt(int x, int y) {
    return static_cast<uint32_t>(x * 10) << 16 | static_cast<uint32_t>(y * 20) << 8 | 7u;
  }
};

TEST_F(TextureTest, EachImageRowAndExplicitIndexHasItsDeviceFormat) {
  const D3D9BackendState& b = GetD3D9BackendState();
  GraphOrigImage image{};
  // The rows an image can name take the probed table's format; past the table, none.
  struct Row {
    int texture_format;
    D3DFORMAT expected;
  };
  const Row rows[] = {{6, b.format_table[6]}, {7, D3DFMT_X8R8G8B8}, {9, D3DFMT_A8R8G8B8},
                      {36, D3DFMT_X8R8G8B8}, {37, D3DFMT_A8R8G8B8}, {-1, D3DFMT_UNKNOWN},
                      {kD3D9FormatCount, D3DFMT_UNKNOWN}};
  for (const Row& r : rows) {
    image.texture_format = r.texture_format;
    EXPECT_EQ(D3D9ImageTextureFormat(&image), r.expected) << r.texture_format;
  }
  EXPECT_NE(b.format_table[6], D3DFMT_UNKNOWN);
  const D3DFORMAT kExplicit[23] = {0,  20, 21, 22, 23, 24, 25, 26, 27, 29,  30,  31,
                                   34, 32, 33, 35, 36, 111, 112, 113, 114, 115, 116};
  for (int i = 0; i <= 22; ++i) EXPECT_EQ(D3D9ExplicitTextureFormat(i), kExplicit[i]) << i;
  EXPECT_EQ(D3D9ExplicitTextureFormat(23), D3DFMT_UNKNOWN);
  // Colour layouts: masks of the mask formats, channels of the others, none for the rest.
  struct Layout {
    D3DFORMAT format;
    int bytes;
    uint32_t red, alpha;
    int channels;
  };
  const Layout layouts[] = {{21, 4, 0xFF0000, 0xFF000000u, 0}, {23, 2, 0xF800, 0, 0},  {26, 2, 0xF00, 0xF000, 0},
                            {31, 4, 0x3FF, 0xC0000000u, 0},    {32, 4, 0xFF, 0xFF000000u, 0},
                            {113, 8, 0, 0, 4},                 {114, 4, 0, 0, 1}};
  for (const Layout& l : layouts) {
    const ColorFormat* f = Graphics_D3D9_GetFormatColorData(l.format);
    ASSERT_NE(f, nullptr) << l.format;
    EXPECT_EQ(f->bytes_per_pixel, l.bytes) << l.format;
    EXPECT_EQ(f->red_mask, l.red) << l.format;
    EXPECT_EQ(f->alpha_mask, l.alpha) << l.format;
    EXPECT_EQ(f->channel_count, l.channels) << l.format;
  }
  EXPECT_EQ(Graphics_D3D9_GetFormatColorData(D3DFMT_DXT1), nullptr);
  EXPECT_EQ(Graphics_D3D9_GetFormatColorData(28), nullptr);
}

// Every device format that has a colour layout, by name: the colour bits and the red, green,
// blue and alpha masks of the mask formats (no channels), the channel count, channel bits and
// float switch of the others; the formats between and around them have none.
TEST(D3D9FormatLayouts, EachDeviceFormatRowGivesItsBitsMasksOrChannels) {
  struct Row {
    const char* name;
    D3DFORMAT format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channel_bits, float_flag;
  };
  const Row rows[] = {
      {"R8G8B8", 20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {"A8R8G8B8", 21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
      {"X8R8G8B8", 22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
      {"R5G6B5", 23, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
      {"X1R5G5B5", 24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
      {"A1R5G5B5", 25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
      {"A4R4G4B4", 26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
      {"R3G3B2", 27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
      {"A8R3G3B2", 29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
      {"X4R4G4B4", 30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
      {"A2B10G10R10", 31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
      {"A8B8G8R8", 32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
      {"X8B8G8R8", 33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
      {"A2R10G10B10", 35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
      {"G16R16", 34, -1, 0, 0, 0, 0, 2, 16, 0},
      {"A16B16G16R16", 36, -1, 0, 0, 0, 0, 4, 16, 0},
      {"L8", 50, -1, 0, 0, 0, 0, 1, 8, 0},
      {"A8L8", 51, -1, 0, 0, 0, 0, 2, 8, 0},
      {"V8U8", 60, -1, 0, 0, 0, 0, 2, 8, 0},
      {"L16", 81, -1, 0, 0, 0, 0, 1, 16, 0},
      {"R16F", 111, -1, 0, 0, 0, 0, 1, 16, 1},
      {"G16R16F", 112, -1, 0, 0, 0, 0, 2, 16, 1},
      {"A16B16G16R16F", 113, -1, 0, 0, 0, 0, 4, 16, 1},
      {"R32F", 114, -1, 0, 0, 0, 0, 1, 32, 1},
      {"G32R32F", 115, -1, 0, 0, 0, 0, 2, 32, 1},
      {"A32B32G32R32F", 116, -1, 0, 0, 0, 0, 4, 32, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ColorFormat* f = Graphics_D3D9_GetFormatColorData(r.format);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->channel_count, r.channels);
    if (r.channels == 0) {
      EXPECT_EQ(f->color_bits, r.bits);
      EXPECT_EQ(f->red_mask, r.red);
      EXPECT_EQ(f->green_mask, r.green);
      EXPECT_EQ(f->blue_mask, r.blue);
      EXPECT_EQ(f->alpha_mask, r.alpha);
    } else {
      EXPECT_EQ(f->bits_per_channel, r.channel_bits);
      EXPECT_EQ(f->float_flag, r.float_flag);
    }
  }
  for (const D3DFORMAT none : {0u, 19u, 28u, 37u, 40u, 41u, 49u, 52u, 59u, 61u, 80u, 82u, 110u, 117u, 1000u})
    EXPECT_EQ(Graphics_D3D9_GetFormatColorData(none), nullptr) << none;
}

// An image's explicit texture format is the one its texture (and a drawable one's surface of
// several samples) is made in; transfers still convert into the format of its colour-format
// row. An explicit format the device does not make leaves the image without a texture.
TEST_F(TextureTest, AnExplicitFormatIsWhatTheTexturesAreMadeIn) {
  const auto made_format = [](IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    return desc.format;
  };
  for (const int drawable : {0, 1}) {
    SCOPED_TRACE(drawable != 0 ? "drawable" : "plain");
    GraphCreateSettings settings;
    ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
    settings.drawable = drawable;
    settings.multisample_count = drawable != 0 ? 4 : 0;
    settings.platform_format = 2;  // A8R8G8B8
    const int graph = MakeGraphFromSettings(&settings, 9, 5, 0, 0, 0);
    ASSERT_GE(graph, 0);
    const GraphOrigImage* image = GetGraphData(graph)->image;
    EXPECT_EQ(D3D9ImageTextureFormat(image), D3DFMT_X8R8G8B8);
    const auto* o = static_cast<const D3D9TextureObjects*>(image->pieces[0].objects);
    EXPECT_EQ(made_format(o->surfaces[0]), D3DFMT_A8R8G8B8);
    if (o->multisample_surface != nullptr) {
      EXPECT_EQ(made_format(o->multisample_surface), D3DFMT_A8R8G8B8);
    }
    DeleteHandle(graph);
  }
  GraphCreateSettings settings;
  ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
  settings.drawable = 0;
  settings.platform_format = 1;  // R8G8B8: not made by this device
  EXPECT_LT(MakeGraphFromSettings(&settings, 9, 5, 0, 0, 0), 0);
}

// A drawable image's textures made (again) start cleared to 0: the texture and, when the image
// has one, its surface of several samples a pixel, which drawing fills.
TEST_F(TextureTest, ADrawableImagesTextureAndSampledSurfaceStartCleared) {
  GraphCreateSettings settings;
  ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
  settings.multisample_count = 4;
  const int graph = MakeGraphFromSettings(&settings, 8, 6, 0, 0, 0);
  ASSERT_GE(graph, 0);
  GraphOrigImage* image = GetGraphData(graph)->image;
  auto* o = static_cast<D3D9TextureObjects*>(image->pieces[0].objects);
  if (o->multisample_surface == nullptr) GTEST_SKIP() << "the device offers no surface of four samples";
  ASSERT_EQ(D3D9Api_ColorFill(o->surfaces[0], nullptr, 0xFF102030u), S_OK);
  ASSERT_EQ(D3D9Api_ColorFill(o->multisample_surface, nullptr, 0xFF405060u), S_OK);
  ASSERT_EQ(Graphics_D3D9_CreateImageTextures(image, 0), 0);
  for (IDirect3DSurface9* surface : {o->surfaces[0], o->multisample_surface}) {
    const std::vector<uint32_t> pixels = ReadSurfaceColours(surface);
    ASSERT_EQ(pixels.size(), 8u * 6u);
    for (const uint32_t p : pixels) EXPECT_EQ(p, 0u);
  }
  DeleteHandle(graph);
}

// On a screen of one sample a pixel, a drawable image gets a depth surface of its own when it
// asks for one, or when it has several samples a pixel (the screen's depth surface cannot serve
// it), with its own sample count; otherwise none.
TEST_F(TextureTest, ADrawableImageHasItsOwnDepthSurfaceWhenItAsksOrItsSamplesDifferFromTheScreens) {
  ASSERT_EQ(GetGraphicsSystemState().screen_multisample_count, 0);
  const struct {
    const char* name;
    int depth_buffer, samples;
    bool own_depth;
  } cases[] = {{"neither", 0, 0, false},
               {"asks for one", 1, 0, true},
               {"four samples", 0, 4, true},
               {"both", 1, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
    settings.depth_buffer = c.depth_buffer;
    settings.multisample_count = c.samples;
    const int graph = MakeGraphFromSettings(&settings, 13, 9, 0, 0, 0);
    ASSERT_GE(graph, 0);
    const auto* o = static_cast<D3D9TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
    if (c.samples != 0 && o->multisample_surface == nullptr) GTEST_SKIP() << "the device offers no four samples";
    EXPECT_EQ(o->depth_surface != nullptr, c.own_depth);
    if (o->depth_surface != nullptr) {
      D3DSURFACE_DESC depth{};
      ASSERT_EQ(o->depth_surface->GetDesc(&depth), S_OK);
      EXPECT_EQ(depth.multisample_type != 0, c.samples != 0);
    }
    DeleteHandle(graph);
  }
}

TEST_F(TextureTest, BlockImagesGoInUnchangedOnlyIntoTheirOwnBlockFormat) {
  GraphOrigImage image{};
  image.format.on_device = 1;
  image.texture_format = 12;
  D3D9BackendState& b = GetD3D9BackendState();
  const D3DFORMAT saved = b.format_table[12];
  b.format_table[12] = D3DFMT_DXT1;
  struct Case {
    int image_code, alpha_code, expected;
  };
  // BC7 (6, and 7 for its sRGB form) has no texture format on this device: always decoded.
  const Case cases[] = {{1, -1, 0}, {3, -1, 1}, {0, -1, 0}, {6, -1, 1}, {7, -1, 1}, {1, 1, 0}, {1, 6, 1}, {1, 5, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(Graphics_D3D9_SelectTextureFormat(&image, c.image_code, c.alpha_code), c.expected)
        << c.image_code << "," << c.alpha_code;
  image.format.on_device = 0;
  EXPECT_EQ(Graphics_D3D9_SelectTextureFormat(&image, 7, -1), 1);
  EXPECT_EQ(Graphics_D3D9_SelectTextureFormat(&image, 8, -1), 0);
  b.format_table[12] = saved;
}

// Managed textures are written in place; default-pool ones through pooled system-memory
// surfaces, given back after the transfer.
TEST_F(TextureTest, AnUploadRepeatsTheLastColumnAndRowAndLeavesTheRestAlone) {
  GetGraphicsSystemState().power_of_two_required = 1;
  GetGraphicsSystemState().non_power_of_two_conditional = 0;
  const int graph = PatternGraph(20, 12);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(g->image->piece_count, 1);
  const GraphTexturePiece& piece = g->image->pieces[0];
  ASSERT_EQ(piece.texture_width, 32);
  ASSERT_EQ(piece.texture_height, 16);
  // The start's read-back may have left a surface in the pool: it times the lock and the copy
  // route and takes the faster, and only the copy goes through the pool. The pool starts empty.
  ASSERT_EQ(Graphics_D3D9_ReleaseSurfacePool(0), 0);
  ASSERT_EQ(GetD3D9TransferPools().surface_count, 0);
  for (int managed : {1, 0}) {
    SCOPED_TRACE(managed);
    if (managed == 0) {
      ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
      g->image->format.managed = 0;
      ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
    }
    auto* o = static_cast<D3D9TextureObjects*>(piece.objects);
    ASSERT_NE(o->texture, nullptr);
    D3DSURFACE_DESC desc{};
    o->surfaces[0]->GetDesc(&desc);
    EXPECT_EQ(desc.pool, managed != 0 ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT);
    Mark(piece, 0x00123456u);
    BASEIMAGE image{};
    ASSERT_EQ(CreateBaseImageXRGB8(20, 12, &image), 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) SetBaseImagePixel(&image, x, y, x * 10, y * 20, 7, 255);
    const IntRect whole{0, 0, 20, 12};
    ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0), 0);
    // A part at an offset reaches only its own texels.
    const IntRect part{0, 0, 3, 2};
    ASSERT_EQ(BltBaseImageToGraphRect(&part, 4, 5, graph, &image, nullptr, 0, 0, 0), 0);
    ReleaseBaseImage(&image);
    const std::vector<uint32_t> texels = ReadPiece(piece);
    ASSERT_EQ(texels.size(), 32u * 16u);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) {
        uint32_t expected = x <= 20 && y <= 12 ? PatternAt(x < 20 ? x : 19, y < 12 ? y : 11) : 0x123456u;
        if (x >= 4 && x < 7 && y >= 5 && y < 7) expected = PatternAt(x - 4, y - 5);
        if (texels[static_cast<size_t>(y) * 32 + x] != expected && ++wrong <= 4)
          ADD_FAILURE() << x << "," << y << std::hex << ": " << texels[static_cast<size_t>(y) * 32 + x] << " not "
                        << expected;
      }
    EXPECT_EQ(wrong, 0);
    const D3D9TransferPools& pools = GetD3D9TransferPools();
    EXPECT_EQ(pools.surface_count, managed != 0 ? 0 : 2);
    for (const D3D9PoolSurfaceEntry& e : pools.surfaces) EXPECT_EQ(e.in_use, 0);
  }
}

// A float graph holds its picture's floats as they are, below 0 and above 1 included: its
// texture of 32-bit floats, read back through a lock, equals the picture texel for texel
// (tolerance 0). The noise graph holds the noise picture; a 5 x 3 picture goes into a texture
// of 8 x 4 (powers of two), whose column 5 and row 3 repeat the picture's last column and row.
// A blend graph holds each pixel's red as its alpha, every channel clamped to 0..1, exactly;
// with an alpha image the alpha is the image's red / 255.
TEST_F(TextureTest, AFloatGraphHoldsItsPicturesFloatsBelowZeroAndAboveOne) {
  GetGraphicsSystemState().power_of_two_required = 1;
  GetGraphicsSystemState().non_power_of_two_conditional = 0;
  const struct {
    testsupport::FloatPicture picture;
    bool noise_graph;
    int texture_width, texture_height;
    int blend_graph;
    bool alpha_image;
  } cases[] = {{testsupport::NoisePicture(), true, 4, 4, 0, false},
               {testsupport::OddFloatPicture(), false, 8, 4, 0, false},
               {testsupport::OddFloatPicture(), false, 8, 4, 1, false},
               {testsupport::OddFloatPicture(), false, 8, 4, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture.name + (c.blend_graph != 0 ? " in a blend graph" : "") + (c.alpha_image ? " with an alpha image" : ""));
    BASEIMAGE alpha = testsupport::AlphaImageFor(c.picture);
    const int graph = c.noise_graph ? GetNoiseGraph4x4() : testsupport::MakeFloatGraph(c.picture, c.blend_graph, c.alpha_image ? &alpha : nullptr);
    ReleaseBaseImage(&alpha);
    ASSERT_GE(graph, 0);
    const GraphOrigImage* image = GetGraphData(graph)->image;
    ASSERT_EQ(image->piece_count, 1);
    ASSERT_EQ(image->pieces[0].texture_width, c.texture_width);
    ASSERT_EQ(image->pieces[0].texture_height, c.texture_height);
    auto* o = static_cast<D3D9TextureObjects*>(image->pieces[0].objects);
    D3DSURFACE_DESC desc{};
    o->surfaces[0]->GetDesc(&desc);
    ASSERT_EQ(desc.format, D3DFMT_A32B32G32R32F);
    ASSERT_EQ(desc.pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(o->surfaces[0], &locked, nullptr, 0), S_OK);
    const int wrong = testsupport::CountTexelsOffThePicture(c.alpha_image     ? testsupport::WithAlphaImage(c.picture)
                                                    : c.blend_graph != 0 ? testsupport::AlphaFromRed(c.picture)
                                                                         : c.picture, static_cast<const uint8_t*>(locked.bits),
                                                            static_cast<size_t>(locked.pitch), c.texture_width,
                                                            c.texture_height);
    D3D9Api_SurfaceUnlockRect(o->surfaces[0]);
    EXPECT_EQ(wrong, 0);
    if (!c.noise_graph) ReleaseGraphHandle(graph);
  }
}

// After a device loss a float graph holds its picture's floats again, exactly: a graph loaded
// from a 5 x 3 picture is refilled from it, and the noise graph (deleted with the old device)
// is made anew with the noise picture; each texture read back through a lock.
TEST_F(TextureTest, AFloatGraphComesBackFromADeviceLossWithItsFloats) {
  const testsupport::FloatPicture odd = testsupport::OddFloatPicture(), noise = testsupport::NoisePicture();
  const int loaded = testsupport::LoadFloatGraphWithSource(odd);
  ASSERT_GE(loaded, 0);
  ASSERT_GE(GetNoiseGraph4x4(), 0);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  for (const auto& [picture, graph] : {std::pair{&odd, loaded}, std::pair{&noise, GetNoiseGraph4x4()}}) {
    SCOPED_TRACE(picture->name);
    ASSERT_GE(graph, 0);
    const GraphTexturePiece& piece = GetGraphData(graph)->image->pieces[0];
    auto* o = static_cast<D3D9TextureObjects*>(piece.objects);
    D3DSURFACE_DESC desc{};
    o->surfaces[0]->GetDesc(&desc);
    ASSERT_EQ(desc.format, D3DFMT_A32B32G32R32F);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(o->surfaces[0], &locked, nullptr, 0), S_OK);
    EXPECT_EQ(testsupport::CountTexelsOffThePicture(*picture, static_cast<const uint8_t*>(locked.bits),
                                                    static_cast<size_t>(locked.pitch), piece.texture_width,
                                                    piece.texture_height),
              0);
    D3D9Api_SurfaceUnlockRect(o->surfaces[0]);
  }
  ReleaseGraphHandle(loaded);
}

// A graph of channels wider than 8 bits holds a picture of its own layout byte for byte: every
// layout of 16-bit integers, half floats and floats with one, two and four channels, a 9 x 3
// picture in a texture of 16 x 4 (powers of two: column 9 and row 3 repeat the last column and
// row) and cut into pieces of at most 4 x 4 (4, 4 and 1 wide, each 4 high with the last row
// repeated); each texture read back through a lock. Where the device has no texture of the
// picture's channel count (one 16-bit integer: two), the further channels hold 0xFFFF.
TEST_F(TextureTest, AWideChannelGraphHoldsAPictureOfItsLayoutByteForByteInEveryPiece) {
  GetGraphicsSystemState().power_of_two_required = 1;
  GetGraphicsSystemState().non_power_of_two_conditional = 0;
  for (const testsupport::ChannelPicture& picture : testsupport::WideChannelPictures(9, 3))
    for (const auto& [max_texture, pieces] : {std::pair{0, 1}, std::pair{4, 3}}) {
      SCOPED_TRACE(std::string(picture.name) + ", textures at most " + std::to_string(max_texture));
      const int graph = testsupport::MakeChannelGraph(picture, max_texture);
      ASSERT_GE(graph, 0);
      const GraphOrigImage* image = GetGraphData(graph)->image;
      ASSERT_EQ(image->texture_format, picture.texture_format);
      ASSERT_EQ(image->piece_count, pieces);
      for (int i = 0; i < image->piece_count; ++i) {
        const GraphTexturePiece& piece = image->pieces[i];
        SCOPED_TRACE("piece " + std::to_string(i));
        auto* o = static_cast<D3D9TextureObjects*>(piece.objects);
        D3DSURFACE_DESC desc{};
        o->surfaces[0]->GetDesc(&desc);
        const ColorFormat* layout = Graphics_D3D9_GetFormatColorData(desc.format);
        ASSERT_NE(layout, nullptr);
        // The device's layout has the picture's kind of channel, as many or more of them.
        ASSERT_EQ(layout->float_flag, picture.is_float);
        ASSERT_EQ(layout->bits_per_channel, picture.bits);
        ASSERT_GE(layout->channel_count, picture.channels);
        const std::vector<uint8_t> expected = testsupport::WidenedChannelBytes(picture, layout->channel_count);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(D3D9Api_SurfaceLockRect(o->surfaces[0], &locked, nullptr, 0), S_OK);
        EXPECT_EQ(testsupport::CountTexelsOffThePictureBytes(
                      expected.data(), picture.width, layout->bytes_per_pixel, piece.x, piece.y, piece.used_width,
                      piece.used_height, static_cast<const uint8_t*>(locked.bits), static_cast<size_t>(locked.pitch),
                      piece.texture_width, piece.texture_height),
                  0);
        D3D9Api_SurfaceUnlockRect(o->surfaces[0]);
      }
      ReleaseGraphHandle(graph);
    }
}

TEST_F(TextureTest, FillsReachDrawableImagesOnlyAndBlockTexturesRefusePlainPixels) {
  const int plain = PatternGraph(8, 8), drawable = MakeScreenGraph(8, 8, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(drawable, 0);
  EXPECT_EQ(Graphics_D3D9_FillImage(GetGraphData(plain)->image, 1, 2, 3, 4, 0), 2);
  EXPECT_EQ(Graphics_D3D9_FillImage(GetGraphData(drawable)->image, 10, 20, 30, 255, 0), 0);
  const std::vector<uint32_t> filled = ReadPiece(GetGraphData(drawable)->image->pieces[0]);
  ASSERT_FALSE(filled.empty());
  EXPECT_EQ(filled[0], 0x0A141Eu);
  EXPECT_EQ(filled.back(), 0x0A141Eu);
  // A block texture would drop plain pixels: the transfer reports the failure.
  GraphHandleData* g = GetGraphData(plain);
  D3D9BackendState& b = GetD3D9BackendState();
  const int row = g->image->texture_format;
  const D3DFORMAT saved = b.format_table[row];
  b.format_table[row] = D3DFMT_DXT1;
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(8, 8, &image), 0);
  const IntRect whole{0, 0, 8, 8};
  EXPECT_EQ(Graphics_D3D9_BltImageToTexture(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, 0), -1);
  b.format_table[row] = saved;
  ReleaseBaseImage(&image);
  const std::vector<uint32_t> kept = ReadPiece(g->image->pieces[0]);
  ASSERT_GT(kept.size(), 9u);
  EXPECT_EQ(kept[9], PatternAt(1, 1));
}

TEST_F(TextureTest, AfterTheDeviceIsMadeAgainEveryGraphHasItsTexturesAndPixels) {
  const int graph = PatternGraph(20, 12);
  ASSERT_GE(graph, 0);
  const std::vector<uint32_t> before = ReadPiece(GetGraphData(graph)->image->pieces[0]);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const GraphTexturePiece& piece = GetGraphData(graph)->image->pieces[0];
  ASSERT_NE(static_cast<D3D9TextureObjects*>(piece.objects)->texture, nullptr);
  EXPECT_TRUE(ReadPiece(piece) == before);
  // The pools held objects of the old device only.
  EXPECT_EQ(GetD3D9TransferPools().surface_count, 0);
}

// A pooled surface that cannot be made (the device's memory gone for good) ends an upload into a
// default-pool graph with -1 after a bounded wait, said in the log: each of the wait's tries asks
// the pool, which tries the creation twice (the second time after letting its idle entries go).
TEST_F(TextureTest, AnUploadWhosePooledSurfaceCannotBeMadeFailsAfterABoundedWait) {
  const int graph = PatternGraph(8, 8);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
  g->image->format.managed = 0;
  ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(8, 8, &image), 0);
  const IntRect whole{0, 0, 8, 8};
  log_folder::LogFolder log;
  platform::d3d9::FailD3D9CreationsFromForTest(1);
  EXPECT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(platform::d3d9::D3D9CreationsForTest(), 2 * kD3D9PoolWaitTries);
  platform::d3d9::FailD3D9CreationForTest(0);
  ReleaseBaseImage(&image);
  EXPECT_NE(log.Read().find("画像転送用のシステムメモリテクスチャの作成に失敗しました"), std::string::npos) << log.Read();
  // The pool holds nothing in use, and the graph takes an upload again once surfaces can be made.
  for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
  ASSERT_EQ(CreateBaseImageXRGB8(8, 8, &image), 0);
  EXPECT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0), 0);
  ReleaseBaseImage(&image);
}

// A drawable image takes a rectangle through a system-memory plain surface made for the transfer
// (the pools untouched); when none can be made, an image of one piece goes through a one-level
// system-memory texture of the piece's size instead, only the rectangle reaching the image; when
// neither can be made, the transfer fails with its line and the image is left as it was.
TEST_F(TextureTest, ADrawableImageTakesARectangleThroughAPlainSurfaceElseASpareTexture) {
  struct Case {
    const char* name;
    int fail_from;  // 0 none; 1 the first creation only; 2 the first and every later one
    int result;
    int creations;
    bool logged;
  };
  const Case cases[] = {{"plain surface", 0, 0, 1, false},
                        {"spare texture", 1, 0, 2, false},
                        {"neither", 2, -1, 2, true}};
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(9, 7, &image), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) SetBaseImagePixel(&image, x, y, x * 10, y * 20, 7, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 13 x 9 of four samples a pixel: odd sides; the rectangle 5 x 3 from (2, 1) of the image
    // goes to (3, 4), into the texture and into the surface of several samples alike.
    GraphCreateSettings settings;
    ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
    settings.multisample_count = 4;
    const int graph = MakeGraphFromSettings(&settings, 13, 9, 0, 0, 0);
    ASSERT_GE(graph, 0);
    GraphHandleData* g = GetGraphData(graph);
    ASSERT_EQ(g->image->piece_count, 1);
    auto* o = static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects);
    ASSERT_NE(o->multisample_surface, nullptr);
    for (IDirect3DSurface9* surface : {o->surfaces[0], o->multisample_surface})
      ASSERT_EQ(D3D9Api_ColorFill(surface, nullptr, 0xFF123456u), S_OK);
    ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
    const IntRect part{2, 1, 7, 4};
    log_folder::LogFolder log;
    if (c.fail_from == 1) platform::d3d9::FailD3D9CreationForTest(1);
    if (c.fail_from == 2) platform::d3d9::FailD3D9CreationsFromForTest(1);
    if (c.fail_from == 0) platform::d3d9::FailD3D9CreationForTest(0);
    EXPECT_EQ(BltBaseImageToGraphRect(&part, 3, 4, graph, &image, nullptr, 0, 0, 0), c.result);
    EXPECT_EQ(platform::d3d9::D3D9CreationsForTest(), c.creations);
    platform::d3d9::FailD3D9CreationForTest(0);
    EXPECT_EQ(log.Read().find("画像転送用のシステムメモリテクスチャの作成に失敗しました") != std::string::npos, c.logged)
        << log.Read();
    EXPECT_EQ(GetD3D9TransferPools().surface_count, 0);
    EXPECT_EQ(GetD3D9TransferPools().texture_count, 0);
    for (IDirect3DSurface9* surface : {o->surfaces[0], o->multisample_surface}) {
      SCOPED_TRACE(surface == o->surfaces[0] ? "texture" : "samples");
      D3DSURFACE_DESC desc{};
      ASSERT_EQ(surface->GetDesc(&desc), S_OK);
      const int tw = static_cast<int>(desc.width);
      const std::vector<uint32_t> texels = ReadSurfaceColours(surface);
      ASSERT_EQ(texels.size(), static_cast<size_t>(tw) * desc.height);
      ASSERT_GE(desc.height, 9u);
      int wrong = 0;
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) {
          const bool inside = c.result == 0 && x >= 3 && x < 8 && y >= 4 && y < 7;
          const uint32_t expected = inside ? PatternAt(x - 3 + 2, y - 4 + 1) : 0x123456u;
          const uint32_t got = texels[static_cast<size_t>(y) * static_cast<size_t>(tw) + static_cast<size_t>(x)] & 0xFFFFFFu;
          if (got != expected && ++wrong <= 4)
            ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " not " << expected;
        }
      EXPECT_EQ(wrong, 0);
    }
    DeleteHandle(graph);
  }
  ReleaseBaseImage(&image);
}

// A pixel read back through a copy takes a pooled system-memory surface of its size and gives it
// back when the read ends, the same entry serving the next read; when none can be had (the
// device's memory gone for good) the read fails after a bounded wait with its line, holding
// nothing.
TEST_F(TextureTest, AReadBackCopiesThroughAPooledSurfaceAndGivesItBack) {
  GetD3D9BackendState().back_buffer_lock = 0;
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  SetBackgroundColor(30, 60, 90, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(3, 4)), 0xFF1E3C5Au);
  const D3D9TransferPools& pools = GetD3D9TransferPools();
  ASSERT_EQ(pools.surface_count, 1);
  const auto entry = [&pools]() -> const D3D9PoolSurfaceEntry& {
    for (const D3D9PoolSurfaceEntry& e : pools.surfaces)
      if (e.occupied != 0) return e;
    return pools.surfaces[0];
  };
  EXPECT_EQ(entry().width, 1);
  EXPECT_EQ(entry().height, 1);
  EXPECT_EQ(entry().in_use, 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(10, 11)), 0xFF1E3C5Au);
  EXPECT_EQ(pools.surface_count, 1);
  EXPECT_EQ(entry().use_count, 2);
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  log_folder::LogFolder log;
  platform::d3d9::FailD3D9CreationsFromForTest(2);  // the intermediate render target is made
  EXPECT_EQ(Graphics_D3D9_GetPixel(3, 4), -1);
  platform::d3d9::FailD3D9CreationForTest(0);
  EXPECT_NE(log.Read().find("バックバッファロック用システムメモリサーフェスの作成に失敗しました"), std::string::npos);
  EXPECT_EQ(pools.surface_count, 0);
  EXPECT_EQ(GetD3D9BackendState().lock_copy, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(3, 4)), 0xFF1E3C5Au);
}

// A read-back whose intermediate render target cannot be made fails with that target's own line
// (ended by the text's own line end), takes no pooled surface, holds no lock and leaves no
// device object behind; the next read is whole.
TEST_F(TextureTest, AReadBackWhoseRenderTargetCannotBeMadeSaysSoAndHoldsNothing) {
  GetD3D9BackendState().back_buffer_lock = 0;
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  SetBackgroundColor(30, 60, 90, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  const int live = platform::d3d9::LiveD3D9ObjectCount();
  std::string text;
  {
    log_folder::LogFolder log;
    platform::d3d9::FailD3D9CreationForTest(1);  // the first creation of the read is its render target
    EXPECT_EQ(Graphics_D3D9_GetPixel(3, 4), -1);
    platform::d3d9::FailD3D9CreationForTest(0);
    text = log.Read();
  }
  EXPECT_NE(text.find("バックバッファロック用描画可能サーフェスの作成に失敗しました\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("システムメモリサーフェス"), std::string::npos) << "no pooled surface was asked for";
  EXPECT_EQ(GetD3D9TransferPools().surface_count, 0);
  EXPECT_EQ(GetD3D9BackendState().lock_copy, nullptr);
  EXPECT_EQ(GetD3D9BackendState().lock_direct, nullptr);
  EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(3, 4)), 0xFF1E3C5Au);
}

// A read-back that finds no pooled surface asks the message pump once between tries; when the
// pump says the program must end, the read ends at once with the system-memory line, holding
// nothing.
int g_pump_passes = 0;
int PumpThatAsksToEnd() {
  ++g_pump_passes;
  return 1;
}

TEST_F(TextureTest, AReadBackWaitingForAPooledSurfaceEndsWhenThePumpAsksToEnd) {
  GetD3D9BackendState().back_buffer_lock = 0;
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  NeighbourHooks& hooks = GetNeighbourHooks();
  const auto kept = hooks.pump_messages_body;
  hooks.pump_messages_body = PumpThatAsksToEnd;
  g_pump_passes = 0;
  const int live = platform::d3d9::LiveD3D9ObjectCount();
  std::string text;
  {
    log_folder::LogFolder log;
    platform::d3d9::FailD3D9CreationsFromForTest(2);  // the render target is made, no pooled surface
    EXPECT_EQ(Graphics_D3D9_GetPixel(3, 4), -1);
    platform::d3d9::FailD3D9CreationForTest(0);
    text = log.Read();
  }
  hooks.pump_messages_body = kept;
  EXPECT_EQ(g_pump_passes, 1);
  EXPECT_NE(text.find("バックバッファロック用システムメモリサーフェスの作成に失敗しました\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(GetD3D9TransferPools().surface_count, 0);
  EXPECT_EQ(GetD3D9BackendState().lock_copy, nullptr);
  EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live);
}

// A rectangle of a drawable image that the device will not copy in fails the transfer with its
// line: here the piece's texture is, for the moment, one in system memory, into which no
// UpdateSurface copies.
TEST_F(TextureTest, ADrawableImageWhoseTextureRefusesTheCopySaysSoAndFails) {
  GraphCreateSettings settings;
  ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 0), 0);
  const int graph = MakeGraphFromSettings(&settings, 13, 9, 0, 0, 0);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(g->image->format.drawable, 1);
  auto* o = static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(o->surfaces[0]->GetDesc(&desc), S_OK);
  IDirect3DTexture9* in_memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateTexture(desc.width, desc.height, 1, 0, desc.format, D3DPOOL_SYSTEMMEM, &in_memory, nullptr),
            S_OK);
  IDirect3DTexture9* own = o->texture;
  o->texture = in_memory;
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(5, 3, &image), 0);
  const IntRect part{0, 0, 5, 3};
  std::string text;
  int result = 0;
  {
    log_folder::LogFolder log;
    result = BltBaseImageToGraphRect(&part, 3, 4, graph, &image, nullptr, 0, 0, 0);
    text = log.Read();
  }
  o->texture = own;
  in_memory->Release();
  EXPECT_EQ(result, -1);
  EXPECT_NE(text.find("描画可能テクスチャへの画像の転送に失敗しました\r\n"), std::string::npos) << text;
  // With its own texture back the same transfer goes in, saying nothing.
  {
    log_folder::LogFolder log;
    EXPECT_EQ(BltBaseImageToGraphRect(&part, 3, 4, graph, &image, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(log.Read().find("描画可能テクスチャへの画像の転送に失敗しました"), std::string::npos);
  }
  ReleaseBaseImage(&image);
  DeleteHandle(graph);
}

// A rectangle sent into a graph of several mip levels goes level by level through pooled
// surfaces; when none can be made and the pump asks the program to end, the wait stops at once
// and the upload fails with its line, holding no pooled surface.
TEST_F(TextureTest, ALevelUploadWaitingForAPooledSurfaceEndsWithItsLineWhenThePumpAsksToEnd) {
  const int graph = PatternGraph(8, 8);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
  g->image->format.managed = 0;
  g->image->mip_count = 3;
  ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
  ASSERT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(5, 3, &image), 0);
  // Not the whole texture: no pooled texture, each level through a pooled surface.
  const IntRect part{0, 0, 5, 3};
  NeighbourHooks& hooks = GetNeighbourHooks();
  const auto kept = hooks.pump_messages_body;
  hooks.pump_messages_body = PumpThatAsksToEnd;
  g_pump_passes = 0;
  std::string text;
  int result = 0;
  {
    log_folder::LogFolder log;
    platform::d3d9::FailD3D9CreationsFromForTest(1);
    result = BltBaseImageToGraphRect(&part, 1, 2, graph, &image, nullptr, 0, 0, 0);
    platform::d3d9::FailD3D9CreationForTest(0);
    text = log.Read();
  }
  hooks.pump_messages_body = kept;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(g_pump_passes, 1);
  EXPECT_NE(text.find("ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\r\n"), std::string::npos) << text;
  for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
  ReleaseBaseImage(&image);
  DeleteHandle(graph);
}

// ---- Pools ----

int g_now = 0;
int Now() { return g_now; }

class PoolTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    // The start reads the back buffer through a pooled surface when its lock test finds the copy
    // faster, which a busy machine decides: the pools start empty whatever it chose.
    Graphics_D3D9_ReleaseSurfacePool(1);
    Graphics_D3D9_ReleaseTexturePool(1);
    ASSERT_EQ(GetD3D9TransferPools().surface_count, 0);
    ASSERT_EQ(GetD3D9TransferPools().texture_count, 0);
    InitAsyncLoadSystem(QueryCurrentThreadId());
    GetNeighbourHooks().millisecond_count = Now;
    g_now = 100000;
  }
  void TearDown() override {
    GetNeighbourHooks().millisecond_count = nullptr;
    TerminateAsyncLoadSystem();
    TextureTest::TearDown();
  }
};

// The re-creation after a new device makes the object of every occupied entry again (texture
// pool first, then surfaces), the entries keeping their keys, uses and marks.
TEST_F(PoolTest, ReCreationMakesEveryOccupiedEntrysObjectAgain) {
  const int surface = Graphics_D3D9_GetPoolSurface(8, 6, D3DFMT_X8R8G8B8, 0);
  const int texture = Graphics_D3D9_GetPoolTexture(0, 16, 8, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(surface, 0);
  ASSERT_GE(texture, 0);
  ASSERT_EQ(Graphics_D3D9_ReturnPoolSurface(surface, 0), 0);
  D3D9TransferPools& pools = GetD3D9TransferPools();
  D3D9PoolSurfaceEntry& s = pools.surfaces[surface];
  D3D9PoolTextureEntry& t = pools.textures[texture];
  // The objects of an old device gone.
  D3DApi_Release9(s.surface);
  s.surface = nullptr;
  D3DApi_Release9(t.texture);
  t.texture = nullptr;
  ASSERT_EQ(Graphics_D3D9_RecreateDeviceObjects(), 0);
  ASSERT_NE(s.surface, nullptr);
  ASSERT_NE(t.texture, nullptr);
  D3DSURFACE_DESC desc{};
  s.surface->GetDesc(&desc);
  EXPECT_EQ(desc.width, 8u);
  EXPECT_EQ(desc.height, 6u);
  EXPECT_EQ(desc.pool, D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(s.in_use, 0);
  EXPECT_EQ(t.in_use, 1);
  EXPECT_EQ(t.texture->GetLevelCount(), 1u);
  ASSERT_EQ(Graphics_D3D9_ReturnPoolTexture(texture, 0), 0);
}

// Entries whose objects are still there when the re-creation runs give them up for the new
// ones: the number of live device objects stays the same.
TEST_F(PoolTest, ReCreationOverLiveObjectsLeavesNoneBehind) {
  const int surface = Graphics_D3D9_GetPoolSurface(9, 5, D3DFMT_X8R8G8B8, 0);
  const int texture = Graphics_D3D9_GetPoolTexture(0, 7, 3, 1, D3DFMT_A8R8G8B8, 0);
  const int cube = Graphics_D3D9_GetPoolTexture(1, 5, 5, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(surface, 0);
  ASSERT_GE(texture, 0);
  ASSERT_GE(cube, 0);
  const int live = platform::d3d9::LiveD3D9ObjectCount();
  ASSERT_EQ(Graphics_D3D9_RecreateDeviceObjects(), 0);
  EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), live);
  D3D9TransferPools& pools = GetD3D9TransferPools();
  EXPECT_NE(pools.surfaces[surface].surface, nullptr);
  EXPECT_NE(pools.textures[texture].texture, nullptr);
  EXPECT_NE(pools.textures[cube].cube_texture, nullptr);
  Graphics_D3D9_ReturnPoolSurface(surface, 0);
  Graphics_D3D9_ReturnPoolTexture(texture, 0);
  Graphics_D3D9_ReturnPoolTexture(cube, 0);
}

TEST_F(PoolTest, SixteenOfAKeyAreHandedOutAtOnceAndAReturnedOneIsTakenAgain) {
  std::vector<int> taken;
  for (int i = 0; i < 16; ++i) taken.push_back(Graphics_D3D9_GetPoolSurface(256, 256, D3DFMT_X8R8G8B8, 0));
  for (int i = 0; i < 16; ++i) {
    EXPECT_GE(taken[i], 0);
    for (int k = 0; k < i; ++k) EXPECT_NE(taken[i], taken[k]);
  }
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(256, 256, D3DFMT_X8R8G8B8, 0), -1);
  // Another key is not limited by this one.
  EXPECT_GE(Graphics_D3D9_GetPoolSurface(256, 128, D3DFMT_X8R8G8B8, 0), 0);
  Graphics_D3D9_ReturnPoolSurface(taken[5], 0);
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(256, 256, D3DFMT_X8R8G8B8, 0), taken[5]);
  EXPECT_EQ(GetD3D9TransferPools().surfaces[taken[5]].use_count, 2u);
  // Returning twice, or an entry never handed out, changes nothing.
  Graphics_D3D9_ReturnPoolSurface(taken[5], 0);
  const int32_t time = GetD3D9TransferPools().surfaces[taken[5]].return_time;
  g_now += 50;
  Graphics_D3D9_ReturnPoolSurface(taken[5], 0);
  Graphics_D3D9_ReturnPoolSurface(2000, 0);
  Graphics_D3D9_ReturnPoolSurface(-1, 0);
  EXPECT_EQ(GetD3D9TransferPools().surfaces[taken[5]].return_time, time);
  // Textures: the key includes the level count.
  const int t1 = Graphics_D3D9_GetPoolTexture(0, 64, 64, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(t1, 0);
  EXPECT_NE(GetD3D9TransferPools().textures[t1].texture, nullptr);
  Graphics_D3D9_ReturnPoolTexture(t1, 0);
  EXPECT_EQ(Graphics_D3D9_GetPoolTexture(0, 64, 64, 1, D3DFMT_A8R8G8B8, 0), t1);
  // A cube texture of the same size is an entry of its own, with the cube object in it.
  const int c1 = Graphics_D3D9_GetPoolTexture(1, 64, 64, 1, D3DFMT_A8R8G8B8, 0);
  ASSERT_GE(c1, 0);
  EXPECT_NE(c1, t1);
  EXPECT_EQ(GetD3D9TransferPools().texture_count, 2);
  EXPECT_NE(GetD3D9TransferPools().textures[c1].cube_texture, nullptr);
  EXPECT_EQ(GetD3D9TransferPools().textures[c1].texture, nullptr);
  Graphics_D3D9_ReturnPoolTexture(c1, 0);
  EXPECT_EQ(Graphics_D3D9_GetPoolTexture(1, 64, 64, 1, D3DFMT_A8R8G8B8, 0), c1);
}

TEST_F(PoolTest, TheTrimReleasesEntriesIdleTwoSecondsOnTheMainThreadOnly) {
  const int a = Graphics_D3D9_GetPoolSurface(32, 32, D3DFMT_X8R8G8B8, 0);
  const int b = Graphics_D3D9_GetPoolSurface(16, 16, D3DFMT_X8R8G8B8, 0);
  const int c = Graphics_D3D9_GetPoolSurface(8, 8, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(c, 0);
  Graphics_D3D9_ReturnPoolSurface(a, 0);
  g_now += 1;
  Graphics_D3D9_ReturnPoolSurface(b, 0);
  g_now += 1999;  // a returned 2000 ms ago, b 1999 ms ago; c still in use
  int off_thread = 0;
  std::thread([&] { off_thread = Graphics_D3D9_TrimSurfacePool(); }).join();
  EXPECT_EQ(off_thread, -1);
  EXPECT_EQ(GetD3D9TransferPools().surface_count, 3);
  EXPECT_EQ(Graphics_D3D9_TrimSurfacePool(), 0);
  const D3D9TransferPools& p = GetD3D9TransferPools();
  EXPECT_EQ(p.surface_count, 2);
  EXPECT_EQ(p.surfaces[a].occupied, 0);
  EXPECT_EQ(p.surfaces[a].surface, nullptr);
  EXPECT_EQ(p.surfaces[b].occupied, 1);
  EXPECT_EQ(p.surfaces[c].occupied, 1);
  // The counter wraps: ages are signed 32-bit differences.
  Graphics_D3D9_ReturnPoolSurface(c, 0);
  const int32_t returned = p.surfaces[c].return_time;
  g_now = static_cast<int>(static_cast<uint32_t>(returned) + 1000u);
  EXPECT_EQ(Graphics_D3D9_TrimSurfacePool(), 0);
  EXPECT_EQ(p.surfaces[c].occupied, 1);
  // A free slot below the last entry is used again.
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(4, 4, D3DFMT_X8R8G8B8, 0), a);
}

// Work textures idle for two seconds go at the message pump's next pass, with nothing presented
// in between (as while a game waits for a key, or shows its error band): the pump asks the
// dispatch's idle release, which trims both pools.
TEST_F(PoolTest, AnIdleWorkTextureGoesAtAPumpPassWithNothingPresented) {
  InstallGraphicsModule();
  const int texture = Graphics_D3D9_GetPoolTexture(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0);
  const int surface = Graphics_D3D9_GetPoolSurface(16, 8, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(texture, 0);
  ASSERT_GE(surface, 0);
  Graphics_D3D9_ReturnPoolTexture(texture, 0);
  Graphics_D3D9_ReturnPoolSurface(surface, 0);
  const D3D9TransferPools& p = GetD3D9TransferPools();
  g_now += 1999;
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(p.textures[texture].occupied, 1);
  EXPECT_EQ(p.surfaces[surface].occupied, 1);
  g_now += 1;
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(p.textures[texture].occupied, 0);
  EXPECT_EQ(p.textures[texture].texture, nullptr);
  EXPECT_EQ(p.surfaces[surface].occupied, 0);
  EXPECT_EQ(p.surfaces[surface].surface, nullptr);
  EXPECT_EQ(p.texture_count, 0);
  EXPECT_EQ(p.surface_count, 0);
}

// A loader thread's get and return are carried out on the main thread: each waits until the
// main thread serves it, and the pool changes only then. Rows: the surface pool, the texture pool.
std::atomic<int> g_loader_stage{0};
std::atomic<int> g_loader_go{0};
std::atomic<int> g_loader_index{-2};
std::atomic<int> g_loader_textures{0};

void PoolFromLoader(AsyncLoadData*) {
  const bool textures = g_loader_textures != 0;
  g_loader_stage = 1;
  g_loader_index = textures ? Graphics_D3D9_GetPoolTexture(0, 5, 3, 1, D3DFMT_X8R8G8B8, 1)
                            : Graphics_D3D9_GetPoolSurface(5, 3, D3DFMT_X8R8G8B8, 1);
  g_loader_stage = 2;
  for (int waited = 0; g_loader_go == 0 && waited < 10000; ++waited) SleepMilliseconds(1);
  g_loader_stage = 3;
  if (textures) Graphics_D3D9_ReturnPoolTexture(g_loader_index, 1);
  else Graphics_D3D9_ReturnPoolSurface(g_loader_index, 1);
  g_loader_stage = 4;
}

TEST_F(PoolTest, ALoaderThreadsGetAndReturnWaitForTheMainThread) {
  ASSERT_EQ(CreateAsyncLoadThreads(1), 0);
  const D3D9TransferPools& p = GetD3D9TransferPools();
  // Waits until the loader reaches `stage`, serving the main thread's requests when asked to.
  auto reach = [](int stage, bool serve) {
    for (int waited = 0; g_loader_stage < stage && waited < 10000; ++waited) {
      if (serve) RunMainThreadRequests();
      SleepMilliseconds(1);
    }
    return g_loader_stage >= stage;
  };
  struct Seen {
    int count, in_use, width, return_time;
  };
  const struct {
    const char* row;
    int textures;
    Seen (*seen)(const D3D9TransferPools&, int index);
  } rows[] = {
      {"surface pool", 0,
       [](const D3D9TransferPools& pools, int i) {
         const D3D9PoolSurfaceEntry& e = pools.surfaces[i];
         return Seen{pools.surface_count, e.in_use, e.width, e.return_time};
       }},
      {"texture pool", 1,
       [](const D3D9TransferPools& pools, int i) {
         const D3D9PoolTextureEntry& e = pools.textures[i];
         return Seen{pools.texture_count, e.in_use, e.width, e.return_time};
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    g_loader_stage = 0;
    g_loader_go = 0;
    g_loader_index = -2;
    g_loader_textures = r.textures;
    AsyncLoadData* data = AllocAsyncLoadData(0);
    ASSERT_NE(data, nullptr);
    data->function = PoolFromLoader;
    ASSERT_EQ(QueueAsyncLoadData(data), 0);
    EXPECT_TRUE(reach(1, false));
    for (int waited = 0; waited < 50; ++waited) SleepMilliseconds(1);
    EXPECT_EQ(g_loader_stage, 1) << "the get ran on the loader thread";
    EXPECT_EQ(r.seen(p, 0).count, 0);
    EXPECT_TRUE(reach(2, true));
    // (The index is checked before use; the loader is let go whatever happens.)
    const int index = g_loader_index;
    EXPECT_GE(index, 0);
    const int at = index >= 0 ? index : 0;
    EXPECT_EQ(r.seen(p, at).in_use, 1);
    EXPECT_EQ(r.seen(p, at).width, 5);
    g_loader_go = 1;
    EXPECT_TRUE(reach(3, false));
    for (int waited = 0; waited < 50; ++waited) SleepMilliseconds(1);
    EXPECT_EQ(g_loader_stage, 3) << "the return ran on the loader thread";
    EXPECT_EQ(r.seen(p, at).in_use, 1);
    EXPECT_TRUE(reach(4, true));
    EXPECT_EQ(r.seen(p, at).in_use, 0);
    EXPECT_EQ(r.seen(p, at).return_time, g_now);
  }
  StopAsyncLoadThreads();
}

TEST_F(PoolTest, AFullTableEvictsItsLeastUsedFreeEntryOrRefuses) {
  D3D9TransferPools& p = GetD3D9TransferPools();
  for (int i = 0; i < kD3D9PoolEntryCount; ++i)
    ASSERT_EQ(Graphics_D3D9_GetPoolSurface(i + 1, 1, D3DFMT_X8R8G8B8, 0), i);
  EXPECT_EQ(p.surface_count, kD3D9PoolEntryCount);
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(1, 2, D3DFMT_X8R8G8B8, 0), -1);
  // Two free entries: entry 7 used twice, entry 9 once; the less used one goes.
  Graphics_D3D9_ReturnPoolSurface(7, 0);
  ASSERT_EQ(Graphics_D3D9_GetPoolSurface(8, 1, D3DFMT_X8R8G8B8, 0), 7);
  Graphics_D3D9_ReturnPoolSurface(7, 0);
  Graphics_D3D9_ReturnPoolSurface(9, 0);
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(1, 2, D3DFMT_X8R8G8B8, 0), 9);
  EXPECT_EQ(p.surfaces[9].width, 1);
  EXPECT_EQ(p.surfaces[9].height, 2);
  EXPECT_EQ(p.surfaces[9].use_count, 1u);
  EXPECT_EQ(p.surface_count, kD3D9PoolEntryCount);
  // Two free entries used once each (3 and 5): the later one goes.
  Graphics_D3D9_ReturnPoolSurface(3, 0);
  Graphics_D3D9_ReturnPoolSurface(5, 0);
  EXPECT_EQ(Graphics_D3D9_GetPoolSurface(3, 3, D3DFMT_X8R8G8B8, 0), 5);
  EXPECT_EQ(p.surfaces[5].width, 3);
  EXPECT_EQ(p.surfaces[3].width, 4);
  ASSERT_EQ(Graphics_D3D9_GetPoolSurface(4, 1, D3DFMT_X8R8G8B8, 0), 3);
  // Release keeping entries in use spares them; the full release leaves nothing.
  Graphics_D3D9_ReleaseSurfacePool(1);
  EXPECT_EQ(p.surface_count, kD3D9PoolEntryCount - 1);
  EXPECT_EQ(p.surfaces[7].occupied, 0);
  EXPECT_NE(p.surfaces[8].surface, nullptr);
  EXPECT_GE(Graphics_D3D9_GetPoolTexture(0, 8, 8, 1, D3DFMT_X8R8G8B8, 0), 0);
  EXPECT_EQ(Graphics_D3D9_ReleaseTransferPools(), 0);
  EXPECT_EQ(p.surface_count, 0);
  EXPECT_EQ(p.texture_count, 0);
  for (const D3D9PoolSurfaceEntry& e : p.surfaces) ASSERT_EQ(e.surface, nullptr);
}

TEST_F(PoolTest, AFailedCreationFreesIdleEntriesAndTriesOnceMore) {
  const int idle = Graphics_D3D9_GetPoolSurface(16, 16, D3DFMT_X8R8G8B8, 0);
  const int busy = Graphics_D3D9_GetPoolSurface(8, 8, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(busy, 0);
  Graphics_D3D9_ReturnPoolSurface(idle, 0);
  // The next creation fails: idle entries go, the second try succeeds.
  FailD3D9CreationForTest(1);
  const int fresh = Graphics_D3D9_GetPoolSurface(4, 4, D3DFMT_X8R8G8B8, 0);
  FailD3D9CreationForTest(0);
  EXPECT_GE(fresh, 0);
  const D3D9TransferPools& p = GetD3D9TransferPools();
  EXPECT_EQ(p.surfaces[idle].occupied, 0);
  EXPECT_EQ(p.surfaces[busy].occupied, 1);
  EXPECT_EQ(p.surface_count, 2);
}

// Graphs ask for the managed pool by default. The 9Ex device has no managed pool: there the
// texture is made in the default pool (its pixels sent through the transfer pools); the plain
// device makes it managed. Either way the picture arrives.
class ManagedPoolTest : public DeviceTest, public testing::WithParamInterface<int> {};

TEST_P(ManagedPoolTest, OnTheExDeviceAManagedGraphIsMadeInTheDefaultPool) {
  const bool ex = GetParam() == 2;
  OpenWindow(64, 48);
  ASSERT_EQ(Start(64, 48, GetParam()), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  ASSERT_EQ(D3D9Api_IsDirect3D9Ex(), ex ? 1 : 0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(7, 5, &image), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) SetBaseImagePixel(&image, x, y, x * 30, y * 40, 9, 255);
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  ASSERT_GE(graph, 0);
  const GraphOrigImage* orig = GetGraphData(graph)->image;
  ASSERT_EQ(orig->format.managed, 1);
  const auto* o = static_cast<const D3D9TextureObjects*>(orig->pieces[0].objects);
  ASSERT_NE(o, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(o->surfaces[0]->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.pool, ex ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
  const std::vector<uint32_t> read = ReadSurfaceColours(o->surfaces[0]);
  ASSERT_GE(read.size(), desc.width * 4 + 6);
  EXPECT_EQ(read[desc.width * 4 + 6] & 0xFFFFFFu, 6u * 30 << 16 | 4u * 40 << 8 | 9u);
  DeleteHandle(graph);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEx, ManagedPoolTest, testing::Values(1, 2));

// A pooled object that cannot be made is logged with its error code, key and the tracked
// memory in use; the first failure of each kind in the process also dumps that pool's entries
// (a plain texture's line repeated before its dump; a cube texture's never dumps), and every
// failed get tries once more after freeing the idle entries, logging again.
TEST_F(PoolTest, AFailedCreationLogsItsKeyAndMemoryAndDumpsThePoolOnce) {
  D3D9TransferPools& pools = GetD3D9TransferPools();
  pools.surface_dumped = 0;
  pools.texture_dumped = 0;
  const int held = Graphics_D3D9_GetPoolSurface(8, 6, D3DFMT_X8R8G8B8, 0);
  ASSERT_GE(held, 0);
  std::string text;
  {
    log_folder::LogFolder log;
    FailD3D9CreationsFromForTest(1);
    EXPECT_EQ(Graphics_D3D9_GetPoolSurface(5, 3, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(Graphics_D3D9_GetPoolSurface(7, 9, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(Graphics_D3D9_GetPoolTexture(0, 16, 8, 1, D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(Graphics_D3D9_GetPoolTexture(1, 8, 8, 2, D3DFMT_A8R8G8B8, 0), -1);
    FailD3D9CreationForTest(0);
    text = log.Read();
  }
  Graphics_D3D9_ReturnPoolSurface(held, 0);
  // The lines without their time stamps; the memory figures checked (kilobytes the bytes / 1024)
  // and then written as "M".
  std::vector<std::string> lines;
  const std::regex stamp("^(\xEF\xBB\xBF)?[0-9]+:");
  const std::regex memory("総メモリ確保数:([0-9]+) 総確保メモリサイズ:([0-9]+)Byte\\(([0-9]+)KByte\\)");
  size_t from = 0;
  for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line = std::regex_replace(text.substr(from, end - from), stamp, "");
    std::smatch m;
    if (std::regex_search(line, m, memory)) {
      EXPECT_GT(std::stoll(m[1].str()), 0) << line;
      EXPECT_EQ(std::stoll(m[3].str()), std::stoll(m[2].str()) / 1024) << line;
      line = std::regex_replace(line, memory, "M");
    }
    lines.push_back(line);
  }
  EXPECT_EQ(from, text.size());
  const std::string surface = "メモリサーフェスの作成に失敗しました PosNo.";
  const std::string code = "  エラーコード:0x8876017c ";
  const std::string texture = "メモリテクスチャの作成に失敗しました" + code + "SizeX:16 SizeY:8 Format:21 M";
  const std::string cube = "メモリキューブマップテクスチャの作成に失敗しました" + code + "SizeX:8 SizeY:8 Format:21 M";
  const std::vector<std::string> expected = {
      surface + "1" + code + "SizeX:5 SizeY:3 Format:21 M",
      surface + "2" + code + "SizeX:5 SizeY:3 Format:21 M",
      "非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：1",
      "No" + std::to_string(held) + ". UseFlag:1 UseCount:1 SizeX:8 SizeY:6 Format:22",
      surface + "1" + code + "SizeX:5 SizeY:3 Format:21 M",
      surface + "1" + code + "SizeX:7 SizeY:9 Format:21 M",
      surface + "1" + code + "SizeX:7 SizeY:9 Format:21 M",
      texture,
      texture,
      "非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：0",
      texture,
      cube,
      cube,
  };
  EXPECT_EQ(lines, expected) << text;
}

}  // namespace
}  // namespace d3d9_test
