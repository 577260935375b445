// The back end's decisions that need no device: the format rows the probe picks from what a
// device answers, the depth-surface sizes, the multisample quality, the vertical-blank wait,
// the present's placement, the half-pixel test and the read-back of one pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "tests/media/core/log_folder.h"

namespace d3d9_probe_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

// A Direct3D object that answers the format checks from a set and nothing else.
class FormatAnswers final : public IDirect3D9 {
 public:
  explicit FormatAnswers(std::set<D3DFORMAT> usable) : usable_(std::move(usable)) {}
  ~FormatAnswers() override = default;
  UINT AddRef() override { return 1; }
  UINT Release() override { return 1; }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) override {
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && not_drawable_.count(format) != 0) return D3DERR_NOTAVAILABLE;
    return usable_.count(format) != 0 ? S_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) override {
    return usable_.count(depth) != 0 ? S_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return D3DERR_INVALIDCALL; }
  uintptr_t GetAdapterMonitor(UINT) override { return 0; }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, uintptr_t, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateDeviceEx(UINT, D3DDEVTYPE, uintptr_t, DWORD, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*,
                         IDirect3DDevice9**) override {
    return D3DERR_INVALIDCALL;
  }
  std::set<D3DFORMAT> not_drawable_;

 private:
  std::set<D3DFORMAT> usable_;
};

const std::set<D3DFORMAT> kEveryFormat = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
    D3DFMT_G16R16, D3DFMT_A16B16G16R16, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16, D3DFMT_R16F, D3DFMT_G16R16F,
    D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DFMT_D24X8,
    D3DFMT_D32, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};

class ProbeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    GetD3D9ApiState().direct3d = nullptr;
    GetD3D9BackendState() = D3D9BackendState{};
  }
  int Probe(FormatAnswers& answers, D3DFORMAT screen, int bits) {
    GetD3D9ApiState().direct3d = &answers;
    return Graphics_D3D9_ProbeFormats(screen, bits);
  }
  const D3DFORMAT* table() const { return GetD3D9BackendState().format_table; }
};

TEST_F(ProbeTest, RowsTakeTheirFirstUsableCandidateOrTheirFallback) {
  struct Case {
    const char* name;
    std::set<D3DFORMAT> removed;
    D3DFORMAT screen;
    int bits;
    int row;
    D3DFORMAT expected;
  };
  const Case cases[] = {
      {"16-bit colour", {}, D3DFMT_X8R8G8B8, 32, 6, D3DFMT_R5G6B5},
      {"16-bit colour without R5G6B5", {D3DFMT_R5G6B5}, D3DFMT_X8R8G8B8, 32, 6, D3DFMT_X1R5G5B5},
      {"32-bit colour falls back to 16-bit", {D3DFMT_X8R8G8B8}, D3DFMT_R5G6B5, 16, 7, D3DFMT_R5G6B5},
      {"32-bit plain image", {}, D3DFMT_X8R8G8B8, 32, 0, D3DFMT_X8R8G8B8},
      {"16-bit plain image", {}, D3DFMT_R5G6B5, 16, 1, D3DFMT_R5G6B5},
      {"16-bit image with alpha", {}, D3DFMT_R5G6B5, 16, 3, D3DFMT_A4R4G4B4},
      {"16-bit alpha-test image", {}, D3DFMT_R5G6B5, 16, 5, D3DFMT_A1R5G5B5},
      {"DXT1", {}, D3DFMT_X8R8G8B8, 32, 12, D3DFMT_DXT1},
      {"DXT1 missing takes the alpha-test row", {D3DFMT_DXT1}, D3DFMT_X8R8G8B8, 32, 12, D3DFMT_A1R5G5B5},
      {"DXT2 missing takes the alpha row", {}, D3DFMT_X8R8G8B8, 32, 13, D3DFMT_A8R8G8B8},
      {"copies of the alpha row", {}, D3DFMT_X8R8G8B8, 32, 18, D3DFMT_A8R8G8B8},
      {"optional row missing", {D3DFMT_A16B16G16R16}, D3DFMT_X8R8G8B8, 32, 24, D3DFMT_UNKNOWN},
      {"one channel float 16", {D3DFMT_R16F}, D3DFMT_X8R8G8B8, 32, 29, D3DFMT_G16R16F},
      {"drawable 16-bit follows the screen", {}, D3DFMT_R5G6B5, 16, 35, D3DFMT_R5G6B5},
      {"drawable 16-bit on a 32-bit screen", {}, D3DFMT_X8R8G8B8, 32, 35, D3DFMT_X1R5G5B5},
      {"drawable at screen depth 32", {}, D3DFMT_X8R8G8B8, 32, 49, D3DFMT_X8R8G8B8},
      {"drawable at screen depth 16", {}, D3DFMT_R5G6B5, 16, 49, D3DFMT_R5G6B5},
      {"alpha test at screen depth 16", {}, D3DFMT_R5G6B5, 16, 50, D3DFMT_A1R5G5B5},
      {"24-bit depth", {}, D3DFMT_X8R8G8B8, 32, 52, D3DFMT_D24X8},
      {"24-bit depth without D24X8", {D3DFMT_D24X8}, D3DFMT_X8R8G8B8, 32, 52, D3DFMT_D32},
      {"32-bit depth", {}, D3DFMT_X8R8G8B8, 32, 53, D3DFMT_D32},
  };
  for (const Case& c : cases) {
    std::set<D3DFORMAT> usable = kEveryFormat;
    for (D3DFORMAT f : c.removed) usable.erase(f);
    FormatAnswers answers(usable);
    ASSERT_EQ(Probe(answers, c.screen, c.bits), 0) << c.name;
    EXPECT_EQ(table()[c.row], c.expected) << c.name;
  }
}

TEST_F(ProbeTest, ADrawableRowSkipsFormatsThatCannotBeDrawnInto) {
  FormatAnswers answers(kEveryFormat);
  answers.not_drawable_ = {D3DFMT_L8};
  ASSERT_EQ(Probe(answers, D3DFMT_X8R8G8B8, 32), 0);
  EXPECT_EQ(table()[41], D3DFMT_A8L8);
  EXPECT_EQ(table()[27], D3DFMT_A8R8G8B8);
}

// The mask texture takes the first usable of the three formats with alpha; the mask screen's
// colour buffer is the screen's format, when the device can draw into it.
TEST_F(ProbeTest, TheMaskTakesTheFirstUsableAlphaFormatAndTheDrawableScreenFormat) {
  struct Case {
    const char* name;
    std::set<D3DFORMAT> removed;
    std::set<D3DFORMAT> not_drawable;
    D3DFORMAT colour;
    D3DFORMAT alpha;
  };
  const Case cases[] = {
      {"every format", {}, {}, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
      {"no A8R8G8B8 texture", {D3DFMT_A8R8G8B8}, {}, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5},
      {"only A4R4G4B4", {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5}, {}, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4},
      {"screen not drawable", {}, {D3DFMT_X8R8G8B8}, D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<D3DFORMAT> usable = kEveryFormat;
    for (D3DFORMAT f : c.removed) usable.erase(f);
    FormatAnswers answers(usable);
    answers.not_drawable_ = c.not_drawable;
    log_folder::LogFolder log;
    ASSERT_EQ(Probe(answers, D3DFMT_X8R8G8B8, 32), 0);
    EXPECT_EQ(GetD3D9BackendState().mask_color_format, c.colour);
    EXPECT_EQ(GetD3D9BackendState().mask_alpha_format, c.alpha);
  }
}

TEST_F(ProbeTest, AMissingRequiredRowEndsTheProbeWithItsLine) {
  const struct {
    std::set<D3DFORMAT> removed;
    const char* line;
  } cases[] = {
      {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "使用できる 16bit カラーフォーマットが見つかりませんでした"},
      {{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
      {{D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, "使用できるアルファ付き 16bit"},
  };
  for (const auto& c : cases) {
    log_folder::LogFolder log;
    std::set<D3DFORMAT> usable = kEveryFormat;
    for (D3DFORMAT f : c.removed) usable.erase(f);
    FormatAnswers answers(usable);
    EXPECT_EQ(Probe(answers, D3DFMT_X8R8G8B8, 32), -1) << c.line;
    EXPECT_NE(log.Read().find(c.line), std::string::npos) << c.line;
  }
}

TEST_F(ProbeTest, NoDepthFormatOfAnEarlierDeviceStaysInTheTable) {
  FormatAnswers first(kEveryFormat);
  ASSERT_EQ(Probe(first, D3DFMT_X8R8G8B8, 32), 0);
  ASSERT_EQ(table()[53], D3DFMT_D32);
  std::set<D3DFORMAT> without_depth = kEveryFormat;
  for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}) without_depth.erase(f);
  FormatAnswers second(without_depth);
  ASSERT_EQ(Probe(second, D3DFMT_X8R8G8B8, 32), 0);
  // The 16- and 24-bit rows take D16 untested; the 32-bit row takes only a format that passes
  // its test, and keeps none of the earlier device's.
  EXPECT_EQ(table()[51], D3DFMT_D16);
  EXPECT_EQ(table()[52], D3DFMT_D16);
  EXPECT_EQ(table()[53], D3DFMT_UNKNOWN);
  // With D16 alone usable, it is the 32-bit row's.
  std::set<D3DFORMAT> only_d16 = without_depth;
  only_d16.insert(D3DFMT_D16);
  FormatAnswers fourth(only_d16);
  ASSERT_EQ(Probe(fourth, D3DFMT_X8R8G8B8, 32), 0);
  EXPECT_EQ(table()[53], D3DFMT_D16);
}

// The lines the probe logs, in the order it logs them: each depth row, each colour row with the
// name of the format it took or the line of its missing format (a row that falls back to another
// without a line of its own logs nothing), the block-format rows with "D3DFMT_DXTn です" or
// "使えません", and each vertex-fetch format, usable or not.
TEST_F(ProbeTest, EveryRowLogsItsFormatOrItsMissingLineInTheTablesOrder) {
  struct Case {
    const char* name;
    std::set<D3DFORMAT> usable;
    std::vector<const char*> lines;   // in this order
    std::vector<const char*> absent;  // nowhere
  };
  const Case cases[] = {
      {"every format but DXT2 and DXT4",
       kEveryFormat,
       {"16bit Zバッファフォーマットは D3DFMT_D16 です", "24bit Zバッファフォーマットは D3DFMT_D24X8 です",
        "32bit Zバッファフォーマットは D3DFMT_D32 です", "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です", "アルファ付き 16bit カラーフォーマットは D3DFMT_A4R4G4B4 です",
        "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "アルファテスト用 16bit カラーフォーマットは D3DFMT_A1R5G5B5 です",
        "アルファテスト用 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です", "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
        "ＤＸＴ２テクスチャフォーマットは使えません", "ＤＸＴ３テクスチャフォーマットはD3DFMT_DXT3 です",
        "ＤＸＴ４テクスチャフォーマットは使えません", "ＤＸＴ５テクスチャフォーマットはD3DFMT_DXT5 です",
        "ABGR 整数 16 ビット型カラーフォーマットは D3DFMT_A16B16G16R16 です",
        "ABGR 浮動小数点 16 ビット型カラーフォーマットは D3DFMT_A16B16G16R16F です",
        "ABGR 浮動小数点 32 ビット型カラーフォーマットは D3DFMT_A32B32G32R32F です",
        "１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "１チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_G16R16 です",
        "１チャンネル浮動小数点 16 ビット型カラーフォーマットは D3DFMT_R16F です",
        "１チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_R32F です",
        "２チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "２チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_G16R16 です",
        "２チャンネル浮動小数点 16 ビット型カラーフォーマットは D3DFMT_G16R16F です",
        "２チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_G32R32F です",
        "描画用 16bit カラーフォーマットは D3DFMT_X1R5G5B5 です", "描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "描画用アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "描画用 ABGR 整数 16 ビット型カラーフォーマットは D3DFMT_A16B16G16R16 です",
        "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは D3DFMT_A16B16G16R16F です",
        "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは D3DFMT_A32B32G32R32F です",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_L8 です",
        "描画用１チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_L16 です",
        "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは D3DFMT_R16F です",
        "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_R32F です",
        "描画用２チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8L8 です",
        "描画用２チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_G16R16 です",
        "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは D3DFMT_G16R16F です",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_G32R32F です",
        "A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます"},
       {"ありませんでした", "見つかりませんでした", "使用できません"}},
      {"only R5G6B5, A8R8G8B8 and D16",
       {D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_D16},
       {"16bit Zバッファフォーマットは D3DFMT_D16 です", "24bit Zバッファフォーマットは D3DFMT_D16 です",
        "32bit Zバッファフォーマットは D3DFMT_D16 です", "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "アルファ付き 16bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "ＤＸＴ１テクスチャフォーマットは使えません", "ＤＸＴ５テクスチャフォーマットは使えません",
        "使用できるABGR整数16ビット型カラーフォーマットがありませんでした",
        "使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした",
        "１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした",
        "使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした",
        "使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした",
        "使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした",
        "描画用 16bit カラーフォーマットは D3DFMT_R5G6B5 です", "描画用 32bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした",
        "描画用２チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした",
        "使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした",
        "A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません",
        "R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません",
        "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません"},
       // The 32-bit row falls back to the 16-bit one without a line of its own (a log line
       // begins after the time and a colon).
       {":32bit カラーフォーマットは", "見つかりませんでした"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    FormatAnswers answers(c.usable);
    ASSERT_EQ(Probe(answers, D3DFMT_X8R8G8B8, 32), 0);
    const std::string text = log.Read();
    size_t at = 0;
    for (const char* line : c.lines) {
      const size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << text;
      at = found + std::strlen(line);
    }
    for (const char* line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line;
  }
}

// What is kept of the device's capabilities, a row a device: blend operations give native
// subtraction, separate alpha factors the separate-alpha capability, each on its own bit; a
// width or height of 0 reads as 256 and the smaller side is the largest texture; render
// targets stop at 8; the 3.0 shader models count only when both reach them.
TEST(D3D9Values, TheDeviceCapabilitiesKeptAreTheBitsAndLimitsItReports) {
  struct Case {
    const char* name;
    DWORD misc, texture, width, height, targets, vs, ps;
    int subtract, separate_alpha, pow2, square, conditional, max_w, max_h, max_side, rts, vs30;
  };
  const Case cases[] = {
      {"both blend bits, odd sizes", D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND, D3DPTEXTURECAPS_POW2, 4095,
       2047, 4, 0xFFFE0300, 0xFFFF0300, 1, 1, 1, 0, 0, 4095, 2047, 2047, 4, 1},
      {"separate alpha alone", D3DPMISCCAPS_SEPARATEALPHABLEND, D3DPTEXTURECAPS_SQUAREONLY, 0, 1025, 12, 0xFFFE0300,
       0xFFFF0200, 0, 1, 0, 1, 0, 256, 1025, 256, 8, 0},
      {"blend operations alone", D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_TSSARGTEMP, D3DPTEXTURECAPS_NONPOW2CONDITIONAL,
       8192, 0, 1, 0xFFFE0200, 0xFFFF0300, 1, 0, 0, 0, 1, 8192, 256, 256, 1, 0},
      {"neither", 0, 0, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 3, 0, 0},
  };
  GraphicsSystemState& g = GetGraphicsSystemState();
  const GraphicsSystemState kept = g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.native_subtract = g.separate_alpha_blend = -1;
    D3DCAPS9 caps{};
    caps.primitive_misc_caps = c.misc;
    caps.texture_caps = c.texture;
    caps.max_texture_width = c.width;
    caps.max_texture_height = c.height;
    caps.num_simultaneous_rts = c.targets;
    caps.vertex_shader_version = c.vs;
    caps.pixel_shader_version = c.ps;
    Graphics_D3D9_TakeDeviceCaps(caps);
    EXPECT_EQ(g.native_subtract, c.subtract);
    EXPECT_EQ(GetD3D9BackendState().native_subtract, c.subtract);
    EXPECT_EQ(g.separate_alpha_blend, c.separate_alpha);
    EXPECT_EQ(g.power_of_two_required, c.pow2);
    EXPECT_EQ(g.square_textures_only, c.square);
    EXPECT_EQ(g.non_power_of_two_conditional, c.conditional);
    EXPECT_EQ(g.max_texture_width, c.max_w);
    EXPECT_EQ(g.max_texture_height, c.max_h);
    EXPECT_EQ(g.max_texture_size, c.max_side);
    EXPECT_EQ(g.render_target_count, c.rts);
    EXPECT_EQ(GetD3D9BackendState().vs30, c.vs30);
    EXPECT_EQ(GetD3D9BackendState().ps30, c.vs30);
  }
  g = kept;
  GetD3D9BackendState() = D3D9BackendState{};
}

TEST(D3D9Values, DepthSurfaceSides) {
  const int cases[][2] = {{800, 1024}, {600, 1024}, {1024, 1024}, {768, 1024}, {1, 1}, {0, 1}, {640, 1024}, {480, 512}};
  for (const auto& c : cases) EXPECT_EQ(DepthSurfaceSide(c[0]), c[1]) << c[0];
}

TEST(D3D9Values, MultisampleQualityIsOneBelowTheFewerLevelsAndNeverWraps) {
  const struct {
    int quality;
    uint32_t colour, depth;
    int expected;
  } cases[] = {{5, 4, 8, 3}, {2, 4, 8, 2}, {7, 8, 2, 1}, {3, 0, 8, 0}, {3, 8, 0, 0}, {0, 1, 1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(ClampMultisampleQuality(c.quality, c.colour, c.depth), c.expected)
        << c.quality << " " << c.colour << " " << c.depth;
}

TEST(D3D9Values, TheVerticalBlankThresholdNeverWraps) {
  const uint64_t ms = 1000000;  // ticks per millisecond
  EXPECT_EQ(VerticalBlankWaitThreshold(~uint64_t{0}, ms), 4 * ms);
  EXPECT_EQ(VerticalBlankWaitThreshold(16666666, ms), 13666666u);
  EXPECT_EQ(VerticalBlankWaitThreshold(3 * ms, ms), 0u);
  EXPECT_EQ(VerticalBlankWaitThreshold(2 * ms, ms), 0u);
  EXPECT_EQ(VerticalBlankWaitThreshold(0, ms), 0u);
}

TEST(D3D9Values, TheVerticalBlankPeriodIsTheMeanOfTenSteadyIntervals) {
  const uint64_t ms = 1000;
  uint64_t alternating[60];
  for (int i = 0; i < 60; ++i) alternating[i] = i % 2 == 0 ? 16 * ms : 18 * ms;
  EXPECT_EQ(MeasureVerticalBlankPeriod(alternating, 60, ms), ~uint64_t{0});
  uint64_t steady[60];
  for (int i = 0; i < 60; ++i) steady[i] = 16 * ms + (i % 2);
  // The first interval counts against a previous interval of 0 and starts no run.
  EXPECT_EQ(MeasureVerticalBlankPeriod(steady, 60, ms), (16 * ms * 10 + 5) / 10);
  uint64_t late[60];
  for (int i = 0; i < 60; ++i) late[i] = i < 30 ? (i % 2 == 0 ? 10 * ms : 20 * ms) : 17 * ms;
  EXPECT_EQ(MeasureVerticalBlankPeriod(late, 60, ms), 17 * ms);
  EXPECT_EQ(MeasureVerticalBlankPeriod(steady, 10, ms), ~uint64_t{0});
}

// Without a vertical-blank object the creation says so on one line (its start, then the failure
// with its line end) and records the failure's code as the last error; the measurement leaves
// the period unmeasured and the waits return at once.
TEST(D3D9Values, WithoutTheVerticalBlankObjectItsCreationFailsWithItsLineAndCode) {
  std::string text;
  {
    log_folder::LogFolder log;
    EXPECT_EQ(DDraw7Api_Create(), -1);
    text = log.Read();
  }
  EXPECT_NE(text.find("DirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("初期化"), std::string::npos) << "no initialisation follows a failed creation";
  EXPECT_EQ(GetLastErrorCode(), 0x1020001);
  EXPECT_EQ(DDraw7Api_Release(), 0);
  DDraw7Api_MeasureVSyncTiming();
  DDraw7Api_WaitVSync();
}

// Unloading the device library when none is loaded answers 0 and writes nothing to the log.
TEST(D3D9Values, UnloadingWithoutALoadedLibraryAnswersZeroAndSaysNothing) {
  ASSERT_EQ(GetD3D9ApiState().module, nullptr);
  std::string text;
  {
    log_folder::LogFolder log;
    EXPECT_EQ(D3D9Api_UnloadLibrary(), 0);
    text = log.Read();
  }
  EXPECT_EQ(text.find("d3d9.dll"), std::string::npos) << text;
  EXPECT_EQ(GetD3D9ApiState().module, nullptr);
}

TEST(D3D9Values, ThePresentPlacesTheScreenInTheWindow) {
  const struct {
    const char* name;
    int sw, sh, mw, mh;
    double sx, sy;
    bool fit;
    RECT client;
    int toolbar;
    bool bottom_aligned;
    RECT expected;
  } cases[] = {
      {"scale 1", 640, 480, 640, 480, 1, 1, false, {0, 0, 640, 480}, 0, false, {0, 0, 640, 480}},
      {"scale 2", 640, 480, 640, 480, 2, 2, false, {0, 0, 1280, 960}, 0, false, {0, 0, 1280, 960}},
      {"centred", 640, 480, 640, 480, 1, 1, true, {0, 0, 800, 600}, 0, false, {80, 60, 720, 540}},
      // (961 - 960) / 2 = 0 on the left; the right edge 960, a pixel short of 961, snaps.
      {"one pixel right snaps", 640, 480, 640, 480, 1.5, 1.5, true, {0, 0, 961, 720}, 0, false, {0, 0, 961, 720}},
      // (963 - 960) / 2 = 1 on the left snaps to 0; the right edge 961 is two short and stays;
      // (725 - 720) / 2 = 2 on top stays, bottom 722.
      {"one pixel left snaps", 640, 480, 640, 480, 1.5, 1.5, true, {0, 0, 963, 725}, 0, false, {0, 2, 961, 722}},
      // A tool bar 23 high: below it, or (a window the user sizes) at the client area's bottom:
      // 333 x 1.5 = 499.5, so 499 high, 700 - 499 = 201.
      {"below a tool bar", 321, 333, 321, 333, 1.5, 1.5, false, {0, 0, 481, 700}, 23, false, {0, 23, 481, 522}},
      {"on the bottom under a tool bar", 321, 333, 321, 333, 1.5, 1.5, false, {0, 0, 481, 700}, 23, true,
       {0, 201, 481, 700}},
  };
  for (const auto& c : cases) {
    const RECT r = PresentDestinationRect(c.sw, c.sh, c.mw, c.mh, c.sx, c.sy, c.fit, c.client, c.toolbar,
                                          c.bottom_aligned);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

TEST(D3D9Values, TheHalfPixelTestSettlesTheSpanStart) {
  const struct {
    bool l1, r1, l2, r2;
    float expected;
  } cases[] = {
      {false, true, false, false, -0.5f},  // right at -0.5
      {true, true, false, true, -0.1f},    // left lit at -0.5, right at -0.1
      {false, false, false, true, -0.1f},
      {true, true, true, true, 0.0f},  // still wrong at -0.1
      {false, false, false, false, 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseSpanStartOffset(c.l1, c.r1, c.l2, c.r2), c.expected) << c.l1 << c.r1 << c.l2 << c.r2;
}

TEST(D3D9Values, OnePixelReadBackByItsFormat) {
  auto float_image = [](float v, int channels) {
    BASEIMAGE image{};
    image.color_format.float_flag = 1;
    image.color_format.bits_per_channel = 32;
    image.color_format.channel_count = static_cast<uint8_t>(channels);
    static float pixel[4];
    pixel[0] = v, pixel[1] = v, pixel[2] = v, pixel[3] = v;
    image.pixels = pixel;
    return image;
  };
  EXPECT_EQ(ReadPixelAsScreenColor(float_image(0.5f, 1)), 0xFF7FFFFFu);
  EXPECT_EQ(ReadPixelAsScreenColor(float_image(-3.0f, 1)), 0xFF00FFFFu);
  EXPECT_EQ(ReadPixelAsScreenColor(float_image(0.0f, 1)), 0xFF00FFFFu);
  EXPECT_EQ(ReadPixelAsScreenColor(float_image(1.0f, 1)), 0xFFFFFFFFu);
  EXPECT_EQ(ReadPixelAsScreenColor(float_image(0.5f, 3)), 0xFF7F7F7Fu);

  BASEIMAGE xrgb{};
  InitColorFormatXRGB8(&xrgb.color_format);
  uint32_t pixel = 0x00123456;
  xrgb.pixels = &pixel;
  EXPECT_EQ(ReadPixelAsScreenColor(xrgb), 0xFF123456u);
  BASEIMAGE rgb565{};
  InitColorFormatR5G6B5(&rgb565.color_format);
  uint16_t small = 0xF800 | 0x07E0;  // full red and green
  rgb565.pixels = &small;
  EXPECT_EQ(ReadPixelAsScreenColor(rgb565), 0xFFFFFF00u);
  BASEIMAGE rgb24{};
  InitColorFormatRGB24(&rgb24.color_format);
  uint8_t bytes[4] = {1, 2, 3, 4};
  rgb24.pixels = bytes;
  EXPECT_EQ(ReadPixelAsScreenColor(rgb24), 0xFF000000u);
}

// The read-back of one pixel in the formats the first cases leave out: half floats, two float
// channels (blue then stands at full), a float width the read does not know (every channel 0),
// and the channels of a 16-bit integer pixel between their ends, each widened as v x 255 / max
// and truncated: red 16 of 31 is 131.6, green 32 of 63 is 129.5, blue 1 of 31 is 8.2.
TEST(D3D9Values, OnePixelReadBackOfHalfFloatsOddWidthsAndMiddleValues) {
  struct Row {
    const char* format;
    int bits, channels;
    uint16_t halves[4];
    uint32_t expected;
  };
  const Row rows[] = {
      {"one half float 0.5", 16, 1, {0x3800, 0, 0, 0}, 0xFF7FFFFFu},
      {"two half floats 0.5 and 0.25", 16, 2, {0x3800, 0x3400, 0, 0}, 0xFF7F3FFFu},
      {"three half floats 1.5, -2 and 0.25", 16, 3, {0x3E00, 0xC000, 0x3400, 0}, 0xFFFF003Fu},
      {"floats of 8 bits", 8, 3, {0x3800, 0x3800, 0x3800, 0}, 0xFF000000u},
  };
  for (const Row& row : rows) {
    BASEIMAGE image{};
    image.color_format.float_flag = 1;
    image.color_format.bits_per_channel = static_cast<uint8_t>(row.bits);
    image.color_format.channel_count = static_cast<uint8_t>(row.channels);
    uint16_t pixel[4];
    std::memcpy(pixel, row.halves, sizeof pixel);
    image.pixels = pixel;
    EXPECT_EQ(ReadPixelAsScreenColor(image), row.expected) << row.format;
  }
  BASEIMAGE rgb565{};
  InitColorFormatR5G6B5(&rgb565.color_format);
  uint16_t middle = 16 << 11 | 32 << 5 | 1;
  rgb565.pixels = &middle;
  EXPECT_EQ(ReadPixelAsScreenColor(rgb565), 0xFF838108u);
}

}  // namespace
}  // namespace d3d9_probe_test
