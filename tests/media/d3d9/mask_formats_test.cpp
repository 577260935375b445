// The mask screen's textures on the older device: each mask format with alpha carries the mask
// bytes in its alpha, so a masked box shows only where the mask byte is 0; a device without a
// usable format names the missing buffer in the log and makes no mask texture.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_masks.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/image_fixtures.h"

namespace d3d9_test {
namespace mask_formats {

using namespace ZiDiv;
using namespace platform::d3d9;

class MaskFormatTest : public StartedDeviceTest {
 protected:
  // A blue screen, then a red box over it drawn through a mask screen cleared to `mask_byte`
  // whose texture has `format`; the distinct colours of the whole screen afterwards.
  static std::set<uint32_t> MaskedBoxColours(D3DFORMAT format, int mask_byte) {
    GetD3D9BackendState().mask_alpha_format = format;
    SetDrawTargetScreen(kDrawScreenBack);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(0, 0, 255));
    MakeMaskScreen();
    ClearMaskScreen(mask_byte);
    EnableMaskScreen(1);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(255, 0, 0));
    EnableMaskScreen(0);
    ReleaseMaskScreen();
    Graphics_D3D9_FlushVertexBatch(0);
    const std::vector<uint32_t> pixels = ReadSurfaceColours(D3D9ScreenSurface());
    std::set<uint32_t> colours;
    for (const uint32_t p : pixels) colours.insert(p & 0xFFFFFFu);
    return colours;
  }
};

TEST_F(MaskFormatTest, EachMaskFormatHidesTheMaskedPixelsAndShowsTheOthers) {
  struct Case {
    const char* name;
    D3DFORMAT format;
  };
  const Case cases[] = {{"A8R8G8B8", D3DFMT_A8R8G8B8}, {"A1R5G5B5", D3DFMT_A1R5G5B5}, {"A4R4G4B4", D3DFMT_A4R4G4B4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskedBoxColours(c.format, 1), (std::set<uint32_t>{0x0000FFu}));
    EXPECT_EQ(MaskedBoxColours(c.format, 0), (std::set<uint32_t>{0xFF0000u}));
  }
}

// Any mask byte other than 0 protects its pixel, whatever its value: a mask picture of grey
// levels stamped onto the mask screen keeps the target under every grey, in each format (the
// 16-bit ones hold only one or four bits of alpha, which a grey below their step would leave 0).
TEST_F(MaskFormatTest, EveryNonZeroMaskByteProtectsItsPixelInEachFormat) {
  const struct {
    const char* name;
    D3DFORMAT format;
  } formats[] = {{"A8R8G8B8", D3DFMT_A8R8G8B8}, {"A1R5G5B5", D3DFMT_A1R5G5B5}, {"A4R4G4B4", D3DFMT_A4R4G4B4}};
  // A 7 x 1 picture whose blues are the mask bytes (odd width: the rows are padded).
  const uint8_t bytes[7] = {0, 1, 15, 16, 127, 128, 255};
  testsupport::BmpLayout layout;
  layout.width = 7;
  layout.height = 1;
  std::string data;
  for (const uint8_t b : bytes) data += {static_cast<char>(b), 0, 0};
  data += std::string(3, '\0');
  const std::string bmp = testsupport::BuildBmpFile(layout, "", data);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    GetD3D9BackendState().mask_alpha_format = f.format;
    SetDrawTargetScreen(kDrawScreenBack);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(0, 0, 255));
    MakeMaskScreen();
    const int mask = LoadMaskFromMemory(bmp.data(), static_cast<int>(bmp.size()));
    ASSERT_GT(mask, 0);
    ClearMaskScreen(0);
    ASSERT_EQ(DrawMaskToMaskScreen(3, 5, mask, 2), 0);
    EnableMaskScreen(1);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(255, 0, 0));
    EnableMaskScreen(0);
    ReleaseMaskScreen();
    ReleaseMaskHandle(mask);
    Graphics_D3D9_FlushVertexBatch(0);
    const std::vector<uint32_t> pixels = ReadSurfaceColours(D3D9ScreenSurface());
    ASSERT_EQ(pixels.size(), 64u * 48u);
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(pixels[5 * 64 + 3 + x] & 0xFFFFFFu, bytes[x] == 0 ? 0xFF0000u : 0x0000FFu) << "byte " << int{bytes[x]};
    EXPECT_EQ(pixels[4 * 64 + 4] & 0xFFFFFFu, 0xFF0000u);
  }
}

// A mask screen made again for a draw target larger than it grows: its textures take the next
// powers of two of the new size, and what its screen texture held is kept in the top-left
// corner of the new one, at the old size.
TEST_F(MaskFormatTest, AGrownMaskScreenKeepsItsOldContentInTheTopLeftCorner) {
  ASSERT_EQ(MakeMaskScreen(), 0);
  const D3D9MaskObjects& mask = GetD3D9MaskObjects();
  ASSERT_NE(mask.screen_surface, nullptr);
  EXPECT_EQ(mask.texture_width, 64);
  EXPECT_EQ(mask.texture_height, 64);
  ASSERT_EQ(D3D9Api_ColorFill(mask.screen_surface, nullptr, 0xFF336699u), S_OK);
  // An odd-sized graph, wider and higher than the screen.
  GraphCreateSettings settings;
  InitGraphCreateSettingsForFilter(&settings, 32, 1);
  const int graph = MakeGraphFromSettings(&settings, 75, 53, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  ASSERT_EQ(RecreateMaskScreen(), 0);
  EXPECT_EQ(mask.width, 75);
  EXPECT_EQ(mask.height, 53);
  EXPECT_EQ(mask.texture_width, 128);
  EXPECT_EQ(mask.texture_height, 64);
  const std::vector<uint32_t> grown = ReadSurfaceColours(mask.screen_surface);
  ASSERT_EQ(grown.size(), 128u * 64u);
  int kept = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) kept += (grown[static_cast<size_t>(y) * 128 + x] & 0xFFFFFFu) == 0x336699u ? 1 : 0;
  EXPECT_EQ(kept, 64 * 48);
  SetDrawTargetScreen(kDrawScreenBack);
  ReleaseMaskScreen();
}

TEST_F(MaskFormatTest, AMissingMaskFormatIsLoggedAndNoMaskTextureIsMade) {
  struct Case {
    const char* name;
    bool colour_missing;
    const char* logged;
  };
  const Case cases[] = {
      {"no colour buffer", true, "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
      {"no mask alpha", false, "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
  };
  const D3D9BackendState probed = GetD3D9BackendState();
  ASSERT_NE(probed.mask_color_format, D3DFMT_UNKNOWN);
  ASSERT_NE(probed.mask_alpha_format, D3DFMT_UNKNOWN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    D3D9BackendState& backend = GetD3D9BackendState();
    backend.mask_color_format = c.colour_missing ? D3DFMT_UNKNOWN : probed.mask_color_format;
    backend.mask_alpha_format = c.colour_missing ? probed.mask_alpha_format : D3DFMT_UNKNOWN;
    MakeMaskScreen();
    EXPECT_EQ(GetD3D9MaskObjects().mask_texture, nullptr);
    EXPECT_EQ(GetD3D9MaskObjects().screen_texture, nullptr);
    EXPECT_NE(log.Read().find(c.logged), std::string::npos) << log.Read();
    // Masked drawing then changes the target as if no mask were on.
    SetDrawTargetScreen(kDrawScreenBack);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(0, 0, 255));
    ClearMaskScreen(1);
    EnableMaskScreen(1);
    DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(255, 0, 0));
    EnableMaskScreen(0);
    Graphics_D3D9_FlushVertexBatch(0);
    std::set<uint32_t> colours;
    for (const uint32_t p : ReadSurfaceColours(D3D9ScreenSurface())) colours.insert(p & 0xFFFFFFu);
    EXPECT_EQ(colours, (std::set<uint32_t>{0xFF0000u}));
    ReleaseMaskScreen();
  }
  GetD3D9BackendState().mask_color_format = probed.mask_color_format;
  GetD3D9BackendState().mask_alpha_format = probed.mask_alpha_format;
}

// A mask texture that the device cannot make logs its line as the line is, without a line end
// of its own, and leaves no mask texture behind.
TEST_F(MaskFormatTest, AMaskTextureTheDeviceCannotMakeLogsItsLine) {
  struct Case {
    const char* name;
    int failing_creation;
    const char* logged;
  };
  const Case cases[] = {
      {"the mask texture", 1, "マスク用イメージテクスチャの作成に失敗しました"},
      {"the mask screen texture", 2, "マスク用スクリーンテクスチャの作成に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    FailD3D9CreationForTest(c.failing_creation);
    MakeMaskScreen();
    FailD3D9CreationForTest(0);
    const std::string text = log.Read();
    const size_t at = text.find(c.logged);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = at + std::string(c.logged).size();
    EXPECT_TRUE(end == text.size() || text[end] != '\r') << text.substr(at);
    EXPECT_EQ(GetD3D9MaskObjects().screen_texture, nullptr);
    ReleaseMaskScreen();
  }
}

}  // namespace mask_formats
}  // namespace d3d9_test
