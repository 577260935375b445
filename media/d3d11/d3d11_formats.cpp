// The device's screen, depth and texture formats, probed once the device exists.
#include "media/core/log.h"
#include "media/d3d11/d3d11_device.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_formats_detail {

// Picks the DXGI formats the device uses for the screen, depth buffers, masks and texture rows, by
// asking the device what it supports. The probe clears the shared g_formats, then fills it from
// top to bottom; later rows copy earlier ones as fallbacks, so the order of the steps matters.
// Readers get the table by reference and find zeros in it until the probe has run. Apart from
// that, colour layout records for 17 uncompressed formats are built on the first lookup and need
// neither the probe nor a device.
D3D11Formats g_formats{};

// Pairs a format with its text for the log; the names are string literals, so pointers to them
// stay valid for the whole run.
struct FormatName {
  DXGI_FORMAT format;
  const char16_t* name;
};
// Searched from the front by D3D11FormatName. The typeless formats of the depth entries are not
// listed, so looking one up gives the unknown name.
const FormatName kNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, u"DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, u"DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, u"DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, u"DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT_BC7_UNORM_SRGB, u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

// How strict a probe is: kQuery needs only a successful support query, kTexture also the 2D
// texture bit, and kRenderTarget both that bit and the render target bit.
enum Test { kTexture, kRenderTarget, kQuery };

// Works as a ladder: a failed query rejects the format under every test, then each stricter test
// looks at one more support bit. The test for kQuery has to come before the texture bit is looked
// at, or it would act like kTexture.
bool Passes(DXGI_FORMAT format, Test test) {
  uint32_t support = 0;
  if (D3D11Api_CheckFormatSupport(format, &support) != S_OK) return false;
  if (test == kQuery) return true;
  if ((support & D3D11_FORMAT_SUPPORT_TEXTURE2D) == 0) return false;
  return test == kTexture || (support & D3D11_FORMAT_SUPPORT_RENDER_TARGET) != 0;
}

// The first candidate that passes, else 0.
DXGI_FORMAT FirstPassing(std::initializer_list<DXGI_FORMAT> candidates, Test test) {
  // List order is preference order, so the closest match stands first and the wider or less exact
  // substitutes follow.
  for (DXGI_FORMAT f : candidates)
    if (Passes(f, test)) return f;
  // DXGI_FORMAT_UNKNOWN is 0, which lets the probe test a row against 0 to see whether anything
  // was found.
  return DXGI_FORMAT_UNKNOWN;
}

// A row of the channel and draw-target part of the table.
struct ChannelRow {
  // Index into g_formats.texture, not a position in the list of rows.
  int row;
  // Refers to an array made by the braced initializer, which lives as long as the rows array in
  // the probe; a copy of a row must not outlive that array.
  std::initializer_list<DXGI_FORMAT> candidates;
  Test test;
  // Format text with one %s, filled with the chosen format's name.
  const char16_t* success;
  // Complete text with its own line end; it is logged without arguments.
  const char16_t* failure;
};

// A compressed row: the format when supported, else the fallback row's.
void CompressedRow(int row, DXGI_FORMAT format, int fallback, const char16_t* text, const char16_t* name) {
  // The fallback row is read at the moment of the call, so it must already be filled: row 12 needs
  // row 10, and rows 14, 16, 17 and 18 need row 9.
  if (Passes(format, kTexture)) {
    g_formats.texture[row] = format;
    LogFormatUtf16(text, name);
  } else {
    g_formats.texture[row] = g_formats.texture[fallback];
    LogFormatUtf16(text, u"使えません");
  }
}

// Filled by BuildColorRecords; entry i describes kColorRecordFormats[i], and callers receive
// pointers into this array.
ColorFormat g_color_records[17];
// Kept outside g_formats, so a new probe, which clears that table, does not cause the records to
// be rebuilt.
bool g_color_built = false;

void BuildColorRecords() {
  // A format is described in one of two ways: by total bits and channel masks, with the channel
  // fields 0, or by channel count, bits per channel and a float flag, with bits and masks 0.
  struct Mask {
    int bits;
    uint32_t r, g, b, a;
    int channels, channel_bits, is_float;
  };
  // Must stay in step with kColorRecordFormats. Entry 0 has red 0xF800 (5 bits), green 0x07E0 (6)
  // and blue 0x001F (5), which is B5G6R5; entry 3 has red in the lowest byte, which is R8G8B8A8;
  // entry 4 differs from entry 5 only in its missing alpha mask.
  const Mask kMasks[17] = {
      {16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},         {16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
      {16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
      {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0}, {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0},
      {0, 0, 0, 0, 0, 4, 16, 0}, {0, 0, 0, 0, 0, 4, 16, 1}, {0, 0, 0, 0, 0, 4, 32, 1},
      {0, 0, 0, 0, 0, 1, 8, 0},  {0, 0, 0, 0, 0, 1, 16, 0}, {0, 0, 0, 0, 0, 1, 16, 1},
      {0, 0, 0, 0, 0, 1, 32, 1}, {0, 0, 0, 0, 0, 2, 8, 0},  {0, 0, 0, 0, 0, 2, 16, 0},
      {0, 0, 0, 0, 0, 2, 16, 1}, {0, 0, 0, 0, 0, 2, 32, 1},
  };
  for (int i = 0; i < 17; ++i) {
    const Mask& m = kMasks[i];
    InitColorFormatFromMasks(&g_color_records[i], m.bits, m.r, m.g, m.b, m.a, m.channels, m.channel_bits, m.is_float);
  }
  // Set after the loop, so the flag stands for a completely filled array.
  g_color_built = true;
}

// The lookup key for the records: the position found here is the index into g_color_records, so a
// format added or moved here needs the same change in kMasks and in the counts of 17.
constexpr DXGI_FORMAT kColorRecordFormats[17] = {
    DXGI_FORMAT_B5G6R5_UNORM,       DXGI_FORMAT_B5G5R5A1_UNORM,     DXGI_FORMAT_B4G4R4A4_UNORM,
    DXGI_FORMAT_R8G8B8A8_UNORM,     DXGI_FORMAT_B8G8R8X8_UNORM,     DXGI_FORMAT_B8G8R8A8_UNORM,
    DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
    DXGI_FORMAT_R8_UNORM,           DXGI_FORMAT_R16_UNORM,          DXGI_FORMAT_R16_FLOAT,
    DXGI_FORMAT_R32_FLOAT,          DXGI_FORMAT_R8G8_UNORM,         DXGI_FORMAT_R16G16_UNORM,
    DXGI_FORMAT_R16G16_FLOAT,       DXGI_FORMAT_R32G32_FLOAT,
};

}  // namespace d3d11_formats_detail

using namespace d3d11_formats_detail;

// Hands out the table itself, not a copy, so a reference kept by a caller shows the new values
// after another probe.
D3D11Formats& GetD3D11Formats() { return g_formats; }

// Takes a plain int because the table rows are stored as int32_t; the result is never null, so it
// can go straight into a %s.
const char16_t* D3D11FormatName(int dxgi_format) {
  for (const FormatName& n : kNames)
    if (n.format == dxgi_format) return n.name;
  return u"DXGI_FORMAT_UNKNOWN";
}

int Graphics_D3D11_ProbeFormats() {
  // Starts from zeros so that nothing from an earlier probe survives.
  g_formats = D3D11Formats{};
  g_formats.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormatUtf16(u"画面のフォーマットは %s です", D3D11FormatName(g_formats.screen));
  // The 16-bit entry is set without a query, as the last fallback of the two deeper ones.
  g_formats.depth[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  LogFormatUtf16(u"16bit Zバッファフォーマットは %s です", D3D11FormatName(DXGI_FORMAT_D16_UNORM));
  // Depth formats are judged by the depth-stencil bit, which Passes does not look at.
  auto depth_capable = [](DXGI_FORMAT format) {
    uint32_t support = 0;
    return D3D11Api_CheckFormatSupport(format, &support) == S_OK && (support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
  };
  // A typeless resource format lets one texture be seen both as depth and as a shader input, each
  // through a view format of its own.
  g_formats.depth[1] = depth_capable(DXGI_FORMAT_D24_UNORM_S8_UINT)
                           ? D3D11DepthFormat{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                              DXGI_FORMAT_D24_UNORM_S8_UINT}
                           : g_formats.depth[0];
  LogFormatUtf16(u"24bit Zバッファフォーマットは %s です", D3D11FormatName(g_formats.depth[1].depth_view));
  // Falls back to entry 1, which may itself be a copy of entry 0: with neither D32 nor D24
  // supported, all three entries are the D16 one.
  g_formats.depth[2] = depth_capable(DXGI_FORMAT_D32_FLOAT)
                           ? D3D11DepthFormat{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT}
                           : g_formats.depth[1];
  LogFormatUtf16(u"32bit Zバッファフォーマットは %s です", D3D11FormatName(g_formats.depth[2].depth_view));
  // Unlike the screen format, the mask formats have no substitute and become 0 when their test
  // fails.
  g_formats.mask_color = Passes(g_formats.screen, kRenderTarget) ? g_formats.screen : DXGI_FORMAT_UNKNOWN;
  g_formats.mask_alpha = Passes(DXGI_FORMAT_R8_UNORM, kTexture) ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_UNKNOWN;

  int32_t* t = g_formats.texture;
  t[6] = FirstPassing({DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, kTexture);
  LogFormatUtf16(u"16bit カラーフォーマットは %s です", D3D11FormatName(t[6]));
  // Takes row 6 when B8G8R8X8 fails, so the 32-bit row can end up with a 16-bit format such as
  // B5G6R5.
  t[7] = Passes(DXGI_FORMAT_B8G8R8X8_UNORM, kTexture) ? DXGI_FORMAT_B8G8R8X8_UNORM : t[6];
  LogFormatUtf16(u"32bit カラーフォーマットは %s です", D3D11FormatName(t[7]));
  t[8] = FirstPassing({DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, kTexture);
  LogFormatUtf16(u"アルファ付き 16bit カラーフォーマットは %s です", D3D11FormatName(t[8]));
  t[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormatUtf16(u"アルファ付き 32bit カラーフォーマットは %s です", D3D11FormatName(t[9]));
  t[10] = FirstPassing({DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, kTexture);
  LogFormatUtf16(u"アルファテスト用 16bit カラーフォーマットは %s です", D3D11FormatName(t[10]));
  t[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogFormatUtf16(u"アルファテスト用 32bit カラーフォーマットは %s です", D3D11FormatName(t[11]));
  for (int row = 0; row <= 5; ++row) t[row] = DXGI_FORMAT_R8G8B8A8_UNORM;
  CompressedRow(12, DXGI_FORMAT_BC1_UNORM, 10, u"ＤＸＴ１テクスチャフォーマットは%s", u" DXGI_FORMAT_BC1_UNORM です");
  // DXGI has no separate formats for DXT2 and DXT4, so rows 13 and 15 take the 32-bit alpha format
  // of row 9 without a query.
  t[13] = t[9];
  LogAddUtf16Text(u"ＤＸＴ２テクスチャフォーマットは使えません\n");
  CompressedRow(14, DXGI_FORMAT_BC2_UNORM, 9, u"ＤＸＴ３テクスチャフォーマットは%s", u" DXGI_FORMAT_BC2_UNORM です");
  t[15] = t[9];
  LogAddUtf16Text(u"ＤＸＴ４テクスチャフォーマットは使えません\n");
  CompressedRow(16, DXGI_FORMAT_BC3_UNORM, 9, u"ＤＸＴ５テクスチャフォーマットは%s", u" DXGI_FORMAT_BC3_UNORM です");
  CompressedRow(17, DXGI_FORMAT_BC7_UNORM, 9, u"BC7_UNORM テクスチャフォーマットは%s", u" DXGI_FORMAT_BC7_UNORM です");
  CompressedRow(18, DXGI_FORMAT_BC7_UNORM_SRGB, 9, u"BC7_UNORM_SRGB テクスチャフォーマットは%s",
                u" DXGI_FORMAT_BC7_UNORM_SRGB です");
  for (int row = 19; row <= 23; ++row) t[row] = 0;

  using F = DXGI_FORMAT;
  const F rgba16 = DXGI_FORMAT_R16G16B16A16_UNORM, rgba16f = DXGI_FORMAT_R16G16B16A16_FLOAT,
          rgba32f = DXGI_FORMAT_R32G32B32A32_FLOAT, r8 = DXGI_FORMAT_R8_UNORM, rg8 = DXGI_FORMAT_R8G8_UNORM,
          rgba8 = DXGI_FORMAT_R8G8B8A8_UNORM, r16 = DXGI_FORMAT_R16_UNORM, rg16 = DXGI_FORMAT_R16G16_UNORM,
          r16f = DXGI_FORMAT_R16_FLOAT, rg16f = DXGI_FORMAT_R16G16_FLOAT, r32f = DXGI_FORMAT_R32_FLOAT,
          rg32f = DXGI_FORMAT_R32G32_FLOAT;
  // Candidates first keep the bit depth and add channels, then change the depth: row 30 tries
  // r32f, rg32f and rgba32f before it drops to rgba16f. Rows 24 to 34 are for textures, rows 35 to
  // 48 for drawing.
  const ChannelRow rows[] = {
      {24, {rgba16}, kTexture, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {25, {rgba16f}, kTexture, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {26, {rgba32f, rgba16f}, kTexture, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {27, {r8, rg8, rgba8}, kTexture, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
       u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {28, {r16, rg16, rgba16}, kTexture, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {29, {r16f, rg16f, rgba16f, rgba32f}, kTexture, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {30, {r32f, rg32f, rgba32f, rgba16f}, kTexture, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {31, {rg8, rgba8}, kTexture, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
       u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {32, {rg16, rgba16}, kTexture, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {33, {rg16f, rgba16f, rgba32f}, kTexture, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {34, {rg32f, rgba32f, rgba16f}, kTexture, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {35, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, rgba8}, kQuery, u"描画用 16bit カラーフォーマットは %s です",
       u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {36, {DXGI_FORMAT_B8G8R8X8_UNORM, rgba8}, kQuery, u"描画用 32bit カラーフォーマットは %s です",
       u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {37, {rgba8}, kQuery, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
       u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
      {38, {rgba16}, kRenderTarget, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {39, {rgba16f}, kRenderTarget, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {40, {rgba32f, rgba16f}, kRenderTarget, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {41, {r8, rg8, rgba8}, kRenderTarget, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
       u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {42, {r16, rg16, rgba16}, kRenderTarget, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {43, {r16f, rg16f, rgba16f, rgba32f}, kRenderTarget,
       u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {44, {r32f, rg32f, rgba32f, rgba16f}, kRenderTarget,
       u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
      {45, {rg8, rgba8}, kRenderTarget, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
       u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
      {46, {rg16, rgba16}, kRenderTarget, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
      {47, {rg16f, rgba16f, rgba32f}, kRenderTarget, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
       u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
      {48, {rg32f, rgba32f, rgba16f}, kRenderTarget, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
       u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
  };
  for (const ChannelRow& row : rows) {
    // A row without a passing candidate keeps 0 and the probe goes on, so users of the table must
    // expect 0 here.
    t[row.row] = FirstPassing(row.candidates, row.test);
    if (t[row.row] != 0) {
      LogFormatUtf16(row.success, D3D11FormatName(t[row.row]));
    } else {
      LogAddUtf16Text(row.failure);
    }
  }
  // Copies a finished row, so it has to follow the loop: a 32-bit screen takes row 36, any other
  // depth row 35.
  t[49] = GetGraphicsSystemState().screen_color_bits == 32 ? t[36] : t[35];
  t[50] = DXGI_FORMAT_R8_UNORM;
  // The result is 0 even when rows were left empty; a missing format shows only in the table and
  // the log.
  return 0;
}

// The returned pointer refers to a static record and is not to be freed. Formats without a record,
// such as the depth and BC ones, give null.
const ColorFormat* Graphics_D3D11_GetFormatColorData(int dxgi_format) {
  if (!g_color_built) BuildColorRecords();
  for (int i = 0; i < 17; ++i)
    if (kColorRecordFormats[i] == dxgi_format) return &g_color_records[i];
  return nullptr;
}

}  // namespace ZiDiv
