// The format probe on a recording device that refuses formats, answers without the render-target
// or the depth-stencil flag: the rows the table falls back to and the lines the log gives each
// row then, line ends included.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/d3d11/d3d11_device.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;
using testsupport::RecordingDeviceSetup;

// Adds nothing to the fixture; the name alone gives these tests a suite of their own.
class FormatFallbackTest : public DeviceTest {};

// Runs one whole start and end of the graphics system per case. While the system runs, the format
// table is compared with the case's rows; once it has ended, the log is searched for the case's
// lines. Both are needed, because a row can hold a usable fallback while its line says the format
// is unusable: with BC1 refused, row 12 holds B5G5R5A1 and the DXT1 line reports nothing usable.
TEST_F(FormatFallbackTest, RowsTheDeviceCannotServeFallBackAndLogTheirOwnLines) {
  // The first case refuses nothing and so gives the baseline, in which the DXT2 and DXT4 lines
  // already say unusable. Each later case takes away just the formats named in its sets.
  const struct {
    const char* name;
    // A refused format is lost to sampled and drawn rows alike. One in not_renderable is lost only
    // to rows that ask for the render-target flag: in the "nothing renderable" case row 24 keeps
    // R16G16B16A16_UNORM while row 38 drops to 0, and rows 35 to 37 still get a format. An empty
    // set changes nothing.
    std::set<int> refused, not_renderable, not_depth;
    // Format 0 means that no candidate was left for the row. Some fallbacks follow another row's
    // choice: with B8G8R8X8 and B5G6R5 both refused, row 6 settles on B5G5R5A1 and row 7 takes the
    // same. Row 50 stays R8_UNORM even where that format is refused. The depth cases leave this
    // empty, since their results are held in the depth entries.
    std::vector<std::pair<int, int>> rows;  // row, format
    // A case lists only the lines it is about; other lines may stand between them in the log. The
    // order must be that of the log, not that of importance.
    std::vector<const char*> lines;         // each found in the log, in this order
  } cases[] = {
      {"every format",
       {},
       {},
       {},
       {{12, DXGI_FORMAT_BC1_UNORM}, {18, DXGI_FORMAT_BC7_UNORM_SRGB}, {38, DXGI_FORMAT_R16G16B16A16_UNORM}},
       {"24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n",
        "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です\r\n",
        "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です\r\n",
        "ＤＸＴ２テクスチャフォーマットは使えません\r\n",
        "ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です\r\n",
        "ＤＸＴ４テクスチャフォーマットは使えません\r\n",
        "ＤＸＴ５テクスチャフォーマットは DXGI_FORMAT_BC3_UNORM です\r\n",
        "BC7_UNORM テクスチャフォーマットは DXGI_FORMAT_BC7_UNORM です\r\n",
        "BC7_UNORM_SRGB テクスチャフォーマットは DXGI_FORMAT_BC7_UNORM_SRGB です\r\n"}},
      {"no block compression",
       {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC7_UNORM,
        DXGI_FORMAT_BC7_UNORM_SRGB},
       {},
       {},
       {{12, DXGI_FORMAT_B5G5R5A1_UNORM},
        {14, DXGI_FORMAT_R8G8B8A8_UNORM},
        {16, DXGI_FORMAT_R8G8B8A8_UNORM},
        {17, DXGI_FORMAT_R8G8B8A8_UNORM},
        {18, DXGI_FORMAT_R8G8B8A8_UNORM}},
       {"ＤＸＴ１テクスチャフォーマットは使えません\r\n", "ＤＸＴ２テクスチャフォーマットは使えません\r\n",
        "ＤＸＴ３テクスチャフォーマットは使えません\r\n", "ＤＸＴ４テクスチャフォーマットは使えません\r\n",
        "ＤＸＴ５テクスチャフォーマットは使えません\r\n", "BC7_UNORM テクスチャフォーマットは使えません\r\n",
        "BC7_UNORM_SRGB テクスチャフォーマットは使えません\r\n"}},
      {"no 16-bit colour and no block compression for DXT1",
       {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_BC1_UNORM},
       {},
       {},
       {{6, DXGI_FORMAT_R8G8B8A8_UNORM}, {7, DXGI_FORMAT_B8G8R8X8_UNORM}, {10, DXGI_FORMAT_R8G8B8A8_UNORM},
        {12, DXGI_FORMAT_R8G8B8A8_UNORM}},
       {"16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n",
        "32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です\r\n",
        "アルファテスト用 16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n",
        "ＤＸＴ１テクスチャフォーマットは使えません\r\n"}},
      {"no 32-bit colour without alpha: the 16-bit colour row's format",
       {DXGI_FORMAT_B8G8R8X8_UNORM},
       {},
       {},
       {{6, DXGI_FORMAT_B5G6R5_UNORM}, {7, DXGI_FORMAT_B5G6R5_UNORM}, {35, DXGI_FORMAT_B5G6R5_UNORM},
        {36, DXGI_FORMAT_R8G8B8A8_UNORM}},
       {"16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
        "32bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
        "描画用 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n"}},
      {"no 32-bit colour without alpha nor 5-6-5: the 5-5-5-1 format for both",
       {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B5G6R5_UNORM},
       {},
       {},
       {{6, DXGI_FORMAT_B5G5R5A1_UNORM}, {7, DXGI_FORMAT_B5G5R5A1_UNORM}, {35, DXGI_FORMAT_R8G8B8A8_UNORM}},
       {"16bit カラーフォーマットは DXGI_FORMAT_B5G5R5A1_UNORM です\r\n",
        "32bit カラーフォーマットは DXGI_FORMAT_B5G5R5A1_UNORM です\r\n",
        "描画用 16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n"}},
      {"no 16-bit colour with alpha: the 32-bit format with alpha",
       {DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM},
       {},
       {},
       {{6, DXGI_FORMAT_B5G6R5_UNORM}, {8, DXGI_FORMAT_R8G8B8A8_UNORM}, {10, DXGI_FORMAT_R8G8B8A8_UNORM},
        {12, DXGI_FORMAT_BC1_UNORM}},
       {"16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
        "アルファ付き 16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n",
        "アルファテスト用 16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n"}},
      {"no four-channel 16-bit integers",
       {DXGI_FORMAT_R16G16B16A16_UNORM},
       {},
       {},
       {{24, 0}, {32, DXGI_FORMAT_R16G16_UNORM}, {38, 0}},
       {"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n"}},
      {"no 16-bit floats",
       {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
       {},
       {},
       {{25, 0}, {26, DXGI_FORMAT_R32G32B32A32_FLOAT}, {29, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {33, DXGI_FORMAT_R32G32B32A32_FLOAT}, {39, 0}, {40, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {43, DXGI_FORMAT_R32G32B32A32_FLOAT}, {47, DXGI_FORMAT_R32G32B32A32_FLOAT}},
       {"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\r\n",
        "１チャンネル浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です\r\n",
        "使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\r\n"}},
      {"no 32-bit floats",
       {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
       {},
       {},
       {{26, DXGI_FORMAT_R16G16B16A16_FLOAT}, {30, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {34, DXGI_FORMAT_R16G16B16A16_FLOAT}, {40, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {44, DXGI_FORMAT_R16G16B16A16_FLOAT}, {48, DXGI_FORMAT_R16G16B16A16_FLOAT}},
       {"ABGR 浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\r\n",
        "２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\r\n",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\r\n"}},
      {"no one-channel formats",
       {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT},
       {},
       {},
       {{27, DXGI_FORMAT_R8G8_UNORM}, {28, DXGI_FORMAT_R16G16_UNORM}, {29, DXGI_FORMAT_R16G16_FLOAT},
        {30, DXGI_FORMAT_R32G32_FLOAT}, {41, DXGI_FORMAT_R8G8_UNORM}, {42, DXGI_FORMAT_R16G16_UNORM},
        {43, DXGI_FORMAT_R16G16_FLOAT}, {44, DXGI_FORMAT_R32G32_FLOAT}, {50, DXGI_FORMAT_R8_UNORM}},
       {"１チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8_UNORM です\r\n",
        "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です\r\n"}},
      {"no one- or two-channel formats",
       {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT,
        DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT},
       {},
       {},
       {{27, DXGI_FORMAT_R8G8B8A8_UNORM}, {28, DXGI_FORMAT_R16G16B16A16_UNORM}, {29, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {30, DXGI_FORMAT_R32G32B32A32_FLOAT}, {31, DXGI_FORMAT_R8G8B8A8_UNORM}, {32, DXGI_FORMAT_R16G16B16A16_UNORM},
        {33, DXGI_FORMAT_R16G16B16A16_FLOAT}, {34, DXGI_FORMAT_R32G32B32A32_FLOAT}, {41, DXGI_FORMAT_R8G8B8A8_UNORM},
        {42, DXGI_FORMAT_R16G16B16A16_UNORM}, {43, DXGI_FORMAT_R16G16B16A16_FLOAT}, {44, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {45, DXGI_FORMAT_R8G8B8A8_UNORM}, {46, DXGI_FORMAT_R16G16B16A16_UNORM}, {47, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {48, DXGI_FORMAT_R32G32B32A32_FLOAT}},
       {"２チャンネル整数 8 ビット型カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32B32A32_FLOAT です\r\n"}},
      {"nothing renderable",
       {},
       {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
        DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16_UNORM,
        DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32_FLOAT,
        DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM},
       {},
       {{35, DXGI_FORMAT_B5G6R5_UNORM}, {36, DXGI_FORMAT_B8G8R8X8_UNORM}, {37, DXGI_FORMAT_R8G8B8A8_UNORM},
        {38, 0}, {39, 0}, {40, 0}, {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}, {47, 0}, {48, 0},
        {24, DXGI_FORMAT_R16G16B16A16_UNORM}},
       {"描画用 16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
        "描画用 32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です\r\n",
        "描画用アルファ付き 32bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n",
        "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\r\n",
        "使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\r\n"}},
      {"depth formats answered without the depth-stencil flag",
       {},
       {},
       {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT},
       {},
       {"16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n",
        "24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n",
        "32bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n"}},
      {"only 32-bit depth without the flag",
       {},
       {},
       {DXGI_FORMAT_D32_FLOAT},
       {},
       {"24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n",
        "32bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n"}},
  };
  for (const auto& c : cases) {
    // The checks on the depth entries and the log do not name the case themselves, so the trace
    // adds it to their failures.
    SCOPED_TRACE(c.name);
    // Made before the start, so that the lines of this pass's probe go to it, and made anew in
    // each pass, so that an earlier case's lines cannot satisfy this one.
    log_folder::LogFolder log;
    // The system is started again in every pass, so what the last start left in the globals is
    // cleared first.
    ResetGraphicsGlobals();
    // A new setup in each pass keeps one case's sets out of the next. It has to be filled before
    // the start, which is when the formats are probed.
    RecordingDeviceSetup setup;
    setup.refused_formats = c.refused;
    setup.not_renderable = c.not_renderable;
    setup.not_depth = c.not_depth;
    // A fatal failure inside a helper returns only from that helper. The macro passes it on and
    // ends this test too, so the table is not read after a failed start.
    ASSERT_NO_FATAL_FAILURE(StartRecorded(setup));
    // All uses of this reference come before the system is ended below.
    const D3D11Formats& f = GetD3D11Formats();
    // EXPECT rather than ASSERT, so one run reports every wrong row of the case.
    for (const auto& [row, format] : c.rows) EXPECT_EQ(f.texture[row], format) << "row " << row;
    // Worked out from not_depth alone, which is enough while no case puts a depth format in its
    // refused set. A case that did would have to be counted here as well.
    const bool depth24 = c.not_depth.count(DXGI_FORMAT_D24_UNORM_S8_UINT) == 0;
    const bool depth32 = c.not_depth.count(DXGI_FORMAT_D32_FLOAT) == 0;
    // Entry 1 is the 24-bit depth buffer. Its three formats change together, so each is checked
    // against the same flag.
    EXPECT_EQ(f.depth[1].depth_view, depth24 ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_D16_UNORM);
    // With D24 the texture is typeless, which lets the depth view and the R24 view each read the
    // same storage as its own type.
    EXPECT_EQ(f.depth[1].texture, depth24 ? DXGI_FORMAT_R24G8_TYPELESS : DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(f.depth[1].view, depth24 ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : DXGI_FORMAT_R16_UNORM);
    // The 32-bit entry falls back to whatever entry 1 chose, not to a fixed format. With only D32
    // stripped it becomes D24_UNORM_S8_UINT; with D24 stripped too, both become D16_UNORM.
    EXPECT_EQ(f.depth[2].depth_view, depth32 ? DXGI_FORMAT_D32_FLOAT : f.depth[1].depth_view);
    // Comes before the log checks, whose ASSERT leaves the test at once, so a missing line does
    // not skip the end of the system.
    EndGraphicsSystem();
    const std::string text = log.Read();
    // Byte offset just past the last line found. Searching from here is what makes the check one
    // of order as well as presence.
    size_t from = 0;
    for (const char* line : c.lines) {
      const size_t at = text.find(line, from);
      // Stops the whole test, later cases included, and prints the full log, since a line that is
      // present but too early looks the same to the search as one that is absent.
      ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
      // Steps over the whole match, so the same text cannot be counted twice. The size is in
      // bytes, as find's offsets are, which matters for these multi-byte texts.
      from = at + std::string(line).size();
    }
  }
}

}  // namespace
}  // namespace d3d11_test
