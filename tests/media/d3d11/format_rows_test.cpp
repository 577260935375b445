// The device's format table, over Mesa's software rasteriser: each row's choice is the first of
// its candidates that the device's own support query passes (a model written from the row's
// candidates and test, asking the device directly), each choice is logged with its row's text in
// the row order, and graphs of every colour row hold their pictures in the row's format on 16-
// and 32-bit screens.
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_texture_formats.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace format_rows {

using namespace ZiDiv;
using namespace platform::d3d11;

// The names the log gives the formats.
std::string Name(int format) {
  static const struct {
    int format;
    const char* name;
  } kNames[] = {
      {DXGI_FORMAT_R32G32B32A32_FLOAT, "DXGI_FORMAT_R32G32B32A32_FLOAT"},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, "DXGI_FORMAT_R16G16B16A16_FLOAT"},
      {DXGI_FORMAT_R16G16B16A16_UNORM, "DXGI_FORMAT_R16G16B16A16_UNORM"},
      {DXGI_FORMAT_R32G32_FLOAT, "DXGI_FORMAT_R32G32_FLOAT"},
      {DXGI_FORMAT_R8G8B8A8_UNORM, "DXGI_FORMAT_R8G8B8A8_UNORM"},
      {DXGI_FORMAT_R16G16_FLOAT, "DXGI_FORMAT_R16G16_FLOAT"},
      {DXGI_FORMAT_R16G16_UNORM, "DXGI_FORMAT_R16G16_UNORM"},
      {DXGI_FORMAT_R32_FLOAT, "DXGI_FORMAT_R32_FLOAT"},
      {DXGI_FORMAT_R8G8_UNORM, "DXGI_FORMAT_R8G8_UNORM"},
      {DXGI_FORMAT_R16_FLOAT, "DXGI_FORMAT_R16_FLOAT"},
      {DXGI_FORMAT_D16_UNORM, "DXGI_FORMAT_D16_UNORM"},
      {DXGI_FORMAT_D24_UNORM_S8_UINT, "DXGI_FORMAT_D24_UNORM_S8_UINT"},
      {DXGI_FORMAT_D32_FLOAT, "DXGI_FORMAT_D32_FLOAT"},
      {DXGI_FORMAT_R16_UNORM, "DXGI_FORMAT_R16_UNORM"},
      {DXGI_FORMAT_R8_UNORM, "DXGI_FORMAT_R8_UNORM"},
      {DXGI_FORMAT_B5G6R5_UNORM, "DXGI_FORMAT_B5G6R5_UNORM"},
      {DXGI_FORMAT_B5G5R5A1_UNORM, "DXGI_FORMAT_B5G5R5A1_UNORM"},
      {DXGI_FORMAT_B8G8R8X8_UNORM, "DXGI_FORMAT_B8G8R8X8_UNORM"},
      {DXGI_FORMAT_B4G4R4A4_UNORM, "DXGI_FORMAT_B4G4R4A4_UNORM"},
  };
  for (const auto& n : kNames)
    if (n.format == format) return n.name;
  return "?";
}

enum Test { T, R, Q };

bool Passes(int format, Test test) {
  uint32_t support = 0;
  if (D3D11Api_CheckFormatSupport(static_cast<DXGI_FORMAT>(format), &support) != S_OK) return false;
  if (test == Q) return true;
  return (support & 0x20) != 0 && (test == T || (support & 0x4000) != 0);
}

int FirstPassing(const std::vector<int>& candidates, Test test) {
  for (int f : candidates)
    if (Passes(f, test)) return f;
  return 0;
}

struct Row {
  int row;
  std::vector<int> candidates;
  Test test;
  const char* success;  // with %s for the chosen name
  const char* failure;
};

constexpr int B565 = DXGI_FORMAT_B5G6R5_UNORM, B5551 = DXGI_FORMAT_B5G5R5A1_UNORM, B4444 = DXGI_FORMAT_B4G4R4A4_UNORM,
              RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM, BGRX8 = DXGI_FORMAT_B8G8R8X8_UNORM,
              RGBA16 = DXGI_FORMAT_R16G16B16A16_UNORM, RGBA16F = DXGI_FORMAT_R16G16B16A16_FLOAT,
              RGBA32F = DXGI_FORMAT_R32G32B32A32_FLOAT, R8 = DXGI_FORMAT_R8_UNORM, RG8 = DXGI_FORMAT_R8G8_UNORM,
              R16 = DXGI_FORMAT_R16_UNORM, RG16 = DXGI_FORMAT_R16G16_UNORM, R16F = DXGI_FORMAT_R16_FLOAT,
              RG16F = DXGI_FORMAT_R16G16_FLOAT, R32F = DXGI_FORMAT_R32_FLOAT, RG32F = DXGI_FORMAT_R32G32_FLOAT;

// The channel and draw-target rows, in the order they are probed and logged.
const Row kChannelRows[] = {
    {24, {RGBA16}, T, "ABGR 整数 16 ビット型カラーフォーマットは %s です",
     "使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {25, {RGBA16F}, T, "ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {26, {RGBA32F, RGBA16F}, T, "ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {27, {R8, RG8, RGBA8}, T, "１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {28, {R16, RG16, RGBA16}, T, "１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {29, {R16F, RG16F, RGBA16F, RGBA32F}, T, "１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {30, {R32F, RG32F, RGBA32F, RGBA16F}, T, "１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {31, {RG8, RGBA8}, T, "２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {32, {RG16, RGBA16}, T, "２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {33, {RG16F, RGBA16F, RGBA32F}, T, "２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {34, {RG32F, RGBA32F, RGBA16F}, T, "２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {35, {B565, BGRX8, RGBA8}, Q, "描画用 16bit カラーフォーマットは %s です",
     "使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, {BGRX8, RGBA8}, Q, "描画用 32bit カラーフォーマットは %s です",
     "使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, {RGBA8}, Q, "描画用アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, {RGBA16}, R, "描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, {RGBA16F}, R, "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, {RGBA32F, RGBA16F}, R, "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, {R8, RG8, RGBA8}, R, "描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, {R16, RG16, RGBA16}, R, "描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43, {R16F, RG16F, RGBA16F, RGBA32F}, R, "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44, {R32F, RG32F, RGBA32F, RGBA16F}, R, "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, {RG8, RGBA8}, R, "描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, {RG16, RGBA16}, R, "描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, {RG16F, RGBA16F, RGBA32F}, R, "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, {RG32F, RGBA32F, RGBA16F}, R, "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

std::string Fill(const char* text, const std::string& name) {
  std::string s = text;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, name);
  return s;
}

class FormatRowsTest : public SceneTest {
 protected:
  // Starts the device on a screen of `bits` colour bits with the log in `log`'s folder.
  void StartAt(int bits) {
    if (window_ == 0) OpenWindow(kSceneWidth, kSceneHeight);
    ASSERT_EQ(Start(kSceneWidth, kSceneHeight, bits), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
};

// Each line the probe writes is found after the one before it: the texts of the screen, depth
// and colour rows, then every channel and draw-target row's success text with the chosen name,
// or its failure text when no candidate passes.
TEST_F(FormatRowsTest, TheProbeChoosesAndLogsEveryRowInOrder) {
  log_folder::LogFolder log;
  StartAt(32);
  const int32_t* t = GetD3D11Formats().texture;
  std::vector<std::string> lines;
  lines.push_back(Fill("画面のフォーマットは %s です", "DXGI_FORMAT_R8G8B8A8_UNORM"));
  lines.push_back(Fill("16bit Zバッファフォーマットは %s です", "DXGI_FORMAT_D16_UNORM"));
  uint32_t support = 0;
  const bool d24 = D3D11Api_CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support) == S_OK &&
                   (support & 0x10000) != 0;
  const bool d32 = D3D11Api_CheckFormatSupport(DXGI_FORMAT_D32_FLOAT, &support) == S_OK && (support & 0x10000) != 0;
  const int depth24 = d24 ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_D16_UNORM;
  lines.push_back(Fill("24bit Zバッファフォーマットは %s です", Name(depth24)));
  lines.push_back(Fill("32bit Zバッファフォーマットは %s です", Name(d32 ? DXGI_FORMAT_D32_FLOAT : depth24)));
  EXPECT_EQ(GetD3D11Formats().depth[1].depth_view, depth24);

  const int row6 = FirstPassing({B565, B5551, RGBA8}, T);
  const int row7 = Passes(BGRX8, T) ? BGRX8 : row6;
  const int row8 = FirstPassing({B4444, RGBA8}, T);
  const int row10 = FirstPassing({B5551, RGBA8}, T);
  const struct {
    int row, format;
    const char* text;
  } colour[] = {
      {6, row6, "16bit カラーフォーマットは %s です"},
      {7, row7, "32bit カラーフォーマットは %s です"},
      {8, row8, "アルファ付き 16bit カラーフォーマットは %s です"},
      {9, RGBA8, "アルファ付き 32bit カラーフォーマットは %s です"},
      {10, row10, "アルファテスト用 16bit カラーフォーマットは %s です"},
      {11, RGBA8, "アルファテスト用 32bit カラーフォーマットは %s です"},
  };
  for (const auto& c : colour) {
    EXPECT_EQ(t[c.row], c.format) << "row " << c.row;
    lines.push_back(Fill(c.text, Name(c.format)));
  }
  for (int row = 0; row <= 5; ++row) EXPECT_EQ(t[row], RGBA8) << "row " << row;
  // The block rows: the block format when the device samples it, else the fallback row's.
  const struct {
    int row, format, fallback;
    const char* text;
    const char* name;
  } blocks[] = {
      {12, DXGI_FORMAT_BC1_UNORM, 10, "ＤＸＴ１テクスチャフォーマットは%s", " DXGI_FORMAT_BC1_UNORM です"},
      {13, 0, 9, "ＤＸＴ２テクスチャフォーマットは使えません", nullptr},
      {14, DXGI_FORMAT_BC2_UNORM, 9, "ＤＸＴ３テクスチャフォーマットは%s", " DXGI_FORMAT_BC2_UNORM です"},
      {15, 0, 9, "ＤＸＴ４テクスチャフォーマットは使えません", nullptr},
      {16, DXGI_FORMAT_BC3_UNORM, 9, "ＤＸＴ５テクスチャフォーマットは%s", " DXGI_FORMAT_BC3_UNORM です"},
      {17, DXGI_FORMAT_BC7_UNORM, 9, "BC7_UNORM テクスチャフォーマットは%s", " DXGI_FORMAT_BC7_UNORM です"},
      {18, DXGI_FORMAT_BC7_UNORM_SRGB, 9, "BC7_UNORM_SRGB テクスチャフォーマットは%s",
       " DXGI_FORMAT_BC7_UNORM_SRGB です"},
  };
  for (const auto& b : blocks) {
    const bool usable = b.format != 0 && Passes(b.format, T);
    EXPECT_EQ(t[b.row], usable ? b.format : t[b.fallback]) << "row " << b.row;
    lines.push_back(b.name == nullptr ? b.text : Fill(b.text, usable ? b.name : "使えません"));
  }
  for (int row = 19; row <= 23; ++row) EXPECT_EQ(t[row], 0) << "row " << row;
  for (const Row& r : kChannelRows) {
    const int chosen = FirstPassing(r.candidates, r.test);
    EXPECT_EQ(t[r.row], chosen) << "row " << r.row;
    lines.push_back(chosen != 0 ? Fill(r.success, Name(chosen)) : std::string(r.failure));
  }
  EXPECT_EQ(t[49], t[36]) << "a 32-bit screen draws in the drawable 32-bit row's format";
  EXPECT_EQ(t[50], R8);
  // The colour records: the seventeen formats have one each (their masks and channel forms),
  // any other format none.
  const struct {
    int format, bytes;
    uint32_t red, alpha;
    int channels;
  } records[] = {
      {B565, 2, 0xF800, 0, 0},     {B5551, 2, 0x7C00, 0x8000, 0}, {B4444, 2, 0x0F00, 0xF000, 0},
      {RGBA8, 4, 0xFF, 0xFF000000u, 0}, {BGRX8, 4, 0xFF0000, 0, 0}, {DXGI_FORMAT_B8G8R8A8_UNORM, 4, 0xFF0000, 0xFF000000u, 0},
      {RGBA16, 8, 0, 0, 4},        {RGBA16F, 8, 0, 0, 4},        {RGBA32F, 16, 0, 0, 4},
      {R8, 1, 0, 0, 1},            {R16, 2, 0, 0, 1},            {R16F, 2, 0, 0, 1},
      {R32F, 4, 0, 0, 1},          {RG8, 2, 0, 0, 2},            {RG16, 4, 0, 0, 2},
      {RG16F, 4, 0, 0, 2},         {RG32F, 8, 0, 0, 2},
  };
  for (const auto& r : records) {
    const ColorFormat* f = Graphics_D3D11_GetFormatColorData(r.format);
    ASSERT_NE(f, nullptr) << r.format;
    EXPECT_EQ(f->bytes_per_pixel, r.bytes) << r.format;
    EXPECT_EQ(f->channel_count, r.channels) << r.format;
    if (r.channels == 0) {
      EXPECT_EQ(f->red_mask, r.red) << r.format;
      EXPECT_EQ(f->alpha_mask, r.alpha) << r.format;
    }
  }
  EXPECT_EQ(Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_BC1_UNORM), nullptr);
  EXPECT_EQ(Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_D24_UNORM_S8_UINT), nullptr);
  EndScene();
  const std::string text = log.Read();
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text.substr(from, 2000);
    from = at + line.size();
  }
}

// Row 49 follows the screen: on a 16-bit screen it is the drawable 16-bit row's format, and the
// 16-bit colour row's graphs are 5-6-5.
TEST_F(FormatRowsTest, OnA16BitScreenRow49IsTheDrawable16BitRow) {
  StartAt(16);
  const int32_t* t = GetD3D11Formats().texture;
  EXPECT_EQ(t[49], t[35]);
  EXPECT_EQ(t[49], FirstPassing({B565, BGRX8, RGBA8}, Q));
  EXPECT_NE(t[49], t[36]) << "the device offers 5-6-5 and 8-bit formats: the rows differ";
  EndScene();
}

// The picture's pixel at (x, y): every channel's top bits change from one pixel to the next.
uint32_t Texel(int x, int y) {
  return static_cast<uint32_t>((x * 53 + y * 11) & 0xFF) << 16 | static_cast<uint32_t>((x * 7 + y * 67) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 29 ^ y * 13) & 0xFF);
}

// A graph of every colour row, made on a screen of the row's depth, is held in the format the
// table gives the row and reads back as its picture in that format's bits (the top 5, 6 or 4 bits
// of each channel, all 8 for 32-bit rows). The size, 13 x 7, divides by no block or power of two.
TEST_F(FormatRowsTest, GraphsOfEveryColourRowHoldTheirPictureInTheRowsFormat) {
  const struct {
    const char* name;
    int row, bits, alpha, alpha_test, drawable;
    uint32_t mask;  // the bits of each channel the format keeps
  } rows[] = {
      {"6: 16-bit colour", 6, 16, 0, 0, 0, 0xF8FCF8},
      {"7: 32-bit colour", 7, 32, 0, 0, 0, 0xFFFFFF},
      {"8: 16-bit colour with alpha", 8, 16, 1, 0, 0, 0xF0F0F0},
      {"9: 32-bit colour with alpha", 9, 32, 1, 0, 0, 0xFFFFFF},
      {"10: 16-bit alpha-test colour", 10, 16, 0, 1, 0, 0xF8F8F8},
      {"11: 32-bit alpha-test colour", 11, 32, 0, 1, 0, 0xFFFFFF},
      {"35: drawable 16-bit", 35, 16, 0, 0, 1, 0xF8FCF8},
      {"36: drawable 32-bit", 36, 32, 0, 0, 1, 0xFFFFFF},
      {"37: drawable 32-bit with alpha", 37, 32, 1, 0, 1, 0xFFFFFF},
  };
  constexpr int kW = 13, kH = 7;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    StartAt(r.bits);
    GraphCreateSettings settings;
    InitGraphCreateSettingsFixed(&settings, r.bits, r.alpha, r.alpha_test);
    settings.drawable = r.drawable;
    settings.drawable_alpha_channel = r.alpha;
    const int graph = MakeFilledGraph(settings, kW, kH, Texel, 0, 0);
    ASSERT_GT(graph, 0);
    GraphOrigImage* image = GetGraphData(graph)->image;
    EXPECT_EQ(image->texture_format, r.row);
    const auto* o = static_cast<D3D11TextureObjects*>(image->pieces[0].objects);
    D3D11_TEXTURE2D_DESC desc{};
    o->texture->GetDesc(&desc);
    EXPECT_EQ(static_cast<int>(desc.format), GetD3D11Formats().texture[r.row]);
    EXPECT_NE(static_cast<int>(desc.format), DXGI_FORMAT_B8G8R8A8_UNORM) << "no row of the table holds B8G8R8A8";
    const IntRect whole{0, 0, kW, kH};
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(graph), &whole, &view), 0);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t p = GetBaseImagePixelARGB(&view, x, y);
        if ((p & r.mask) != (Texel(x, y) & r.mask) && ++wrong <= 4)
          ADD_FAILURE() << x << "," << y << std::hex << ": " << p << " not " << Texel(x, y);
      }
    EXPECT_EQ(wrong, 0);
    Graphics_D3D11_UnlockDrawTarget();
    EndScene();
  }
}

}  // namespace format_rows
}  // namespace d3d11_test

namespace d3d11_test {
namespace format_rows {

// A pixel read from a 16-bit draw target has each channel widened as value x 255 / (2^width - 1)
// (a 5-bit 16 is 131, not 128); from a one-byte target it reads as black.
TEST_F(FormatRowsTest, APixelOfANarrowTargetIsWidenedAndOfAOneByteTargetBlack) {
  StartAt(16);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  const int wide = MakeGraphFromSettings(&settings, 5, 3, 0, 0, 0);
  settings.drawable_channel_count = 1;
  settings.channel_count = 1;
  settings.channel_bits = 8;
  const int single = MakeGraphFromSettings(&settings, 5, 3, 0, 0, 0);
  ASSERT_GT(wide, 0);
  ASSERT_GT(single, 0);
  ASSERT_EQ(GetGraphData(wide)->image->texture_format, 35);
  ASSERT_EQ(GetGraphData(single)->image->texture_format, 41);
  // 132, 130 and 66 lie within a hundredth of a step of 16, 32 and 8 in 5, 6 and 5 bits.
  SetBackgroundColor(132, 130, 66, 255);
  ASSERT_EQ(SetDrawTargetScreen(wide), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(4, 2)), 0xFF838141u);
  SetBackgroundColor(255, 255, 255, 255);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(0, 0)), 0xFFFFFFFFu);
  ASSERT_EQ(SetDrawTargetScreen(single), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(1, 1)), 0xFF000000u);
  SetDrawTargetScreen(kDrawScreenBack);
  EndScene();
}

}  // namespace format_rows
}  // namespace d3d11_test
