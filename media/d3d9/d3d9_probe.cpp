// Device creation with its retries, and the probe of what the device can do.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "media/core/log.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/mem_img.h"
#include "media/window/main_window.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_probe_detail {

// Creates the Direct3D 9 device and records what it can do. Graphics_D3D9_CreateDeviceAndProbe
// drops the old device, tries up to four times for a new one, takes its back buffer and caps,
// chooses a format for each use and finally times two ways of reading the back buffer. The results
// go into g_backend, which other code reaches through GetD3D9BackendState, and partly into
// GraphicsSystemState. The screen format has to be read from the back buffer first, because both
// the format probe and the lock test depend on it.
D3D9BackendState g_backend = [] {
  D3D9BackendState s{};
  // These fields do not start at zero; the rest of the state does.
  s.span_start_offset = s.span_end_offset = -0.5f;
  s.vblank_period = ~uint64_t{0};
  return s;
}();

struct NamedFormat {
  D3DFORMAT format;
  const char16_t* name;
};
// The formats that can be named in the log. The probe does not choose from this list, so a format
// added to kRows needs an entry here too or its log line shows an empty name.
const NamedFormat kNames[] = {
    {D3DFMT_A8R8G8B8, u"A8R8G8B8"}, {D3DFMT_X8R8G8B8, u"X8R8G8B8"},   {D3DFMT_R5G6B5, u"R5G6B5"},
    {D3DFMT_X1R5G5B5, u"X1R5G5B5"}, {D3DFMT_A1R5G5B5, u"A1R5G5B5"},   {D3DFMT_A4R4G4B4, u"A4R4G4B4"},
    {D3DFMT_G16R16, u"G16R16"},     {D3DFMT_A16B16G16R16, u"A16B16G16R16"}, {D3DFMT_L8, u"L8"},
    {D3DFMT_A8L8, u"A8L8"},         {D3DFMT_L16, u"L16"},             {D3DFMT_R16F, u"R16F"},
    {D3DFMT_G16R16F, u"G16R16F"},   {D3DFMT_A16B16G16R16F, u"A16B16G16R16F"}, {D3DFMT_R32F, u"R32F"},
    {D3DFMT_G32R32F, u"G32R32F"},   {D3DFMT_A32B32G32R32F, u"A32B32G32R32F"}, {D3DFMT_D16, u"D16"},
    {D3DFMT_D24X8, u"D24X8"},       {D3DFMT_D32, u"D32"},             {D3DFMT_DXT1, u"DXT1"},
    {D3DFMT_DXT2, u"DXT2"},         {D3DFMT_DXT3, u"DXT3"},           {D3DFMT_DXT4, u"DXT4"},
    {D3DFMT_DXT5, u"DXT5"},
};

// Returns a literal, never null: a format outside the table, D3DFMT_UNKNOWN included, gives an
// empty text that is harmless to a %s.
const char16_t* NameOf(D3DFORMAT format) {
  for (const NamedFormat& n : kNames)
    if (n.format == format) return n.name;
  return u"";
}

// "D3DFMT_" and the name, with a suffix; valid until the next call.
const char16_t* PrefixedName(D3DFORMAT format, const char16_t* suffix) {
  // One buffer serves every call, so two results cannot be used in the same log line.
  static char16_t text[64];
  std::u16string s = u"D3DFMT_";
  s += NameOf(format);
  s += suffix;
  // At most 63 characters are copied, which leaves room for the ending zero.
  const size_t n = std::min(s.size(), sizeof text / sizeof text[0] - 1);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), text);
  text[n] = 0;
  return text;
}
const char16_t* D3DFormatNameWithPrefix(D3DFORMAT format) { return PrefixedName(format, u""); }
// The text for the %s of a DXT row, such as "D3DFMT_DXT1 です". It shares the buffer of
// D3DFormatNameWithPrefix.
const char16_t* DxtUsableText(D3DFORMAT format) { return PrefixedName(format, u" です"); }

// A row of the texture-format table: its candidates in order (0 ends the list), what it takes
// when none is usable (a row index, -1: the probe fails, -2: 0), and its log lines.
struct FormatRow {
  // The row of format_table that is filled. It also decides the usage asked for: up to 34 an
  // ordinary texture, from 35 on a render target.
  int index;
  D3DFORMAT candidates[5];
  int fallback;
  // Null where a fallback row steps in without a message.
  const char16_t* missing;
  const char16_t* found;
};

// The order matters. A fallback names a row that must already be filled: 7 falls back to 6, 12 to
// 10, and 13 to 16 to 9. Rows 11, 16 and 48 also set off the copies into rows that are not listed
// here, so their sources have to come no later than they do.
const FormatRow kRows[] = {
    {6, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, -1, u"使用できる 16bit カラーフォーマットが見つかりませんでした\n", u"16bit カラーフォーマットは %s です"},
    {7, {D3DFMT_X8R8G8B8}, 6, nullptr, u"32bit カラーフォーマットは %s です"},
    {8, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, -1, u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", u"アルファ付き 16bit カラーフォーマットは %s です"},
    {9, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, -1, u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", u"アルファ付き 32bit カラーフォーマットは %s です"},
    {10, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, -1, u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", u"アルファテスト用 16bit カラーフォーマットは %s です"},
    {11, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, -1, u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", u"アルファテスト用 32bit カラーフォーマットは %s です"},
    {12, {D3DFMT_DXT1}, 10, nullptr, u"ＤＸＴ１テクスチャフォーマットは%s"},
    {13, {D3DFMT_DXT2}, 9, nullptr, u"ＤＸＴ２テクスチャフォーマットは%s"},
    {14, {D3DFMT_DXT3}, 9, nullptr, u"ＤＸＴ３テクスチャフォーマットは%s"},
    {15, {D3DFMT_DXT4}, 9, nullptr, u"ＤＸＴ４テクスチャフォーマットは%s"},
    {16, {D3DFMT_DXT5}, 9, nullptr, u"ＤＸＴ５テクスチャフォーマットは%s"},
    {24, {D3DFMT_A16B16G16R16}, -2, u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", u"ABGR 整数 16 ビット型カラーフォーマットは %s です"},
    {25, {D3DFMT_A16B16G16R16F}, -2, u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {26, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です"},
    {27, {D3DFMT_A8R8G8B8}, -2, u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", u"１チャンネル整数 8 ビット型カラーフォーマットは %s です"},
    {28, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -2, u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", u"１チャンネル整数 16 ビット型カラーフォーマットは %s です"},
    {29, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, -2, u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {30, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"},
    {31, {D3DFMT_A8R8G8B8}, -2, u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", u"２チャンネル整数 8 ビット型カラーフォーマットは %s です"},
    {32, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -2, u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", u"２チャンネル整数 16 ビット型カラーフォーマットは %s です"},
    {33, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, -2, u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {34, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"},
    {35, {0}, -2, u"使用できる描画用 16bit カラーフォーマットがありませんでした\n", u"描画用 16bit カラーフォーマットは %s です"},
    {36, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, -2, u"使用できる描画用 32bit カラーフォーマットがありませんでした\n", u"描画用 32bit カラーフォーマットは %s です"},
    {37, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, -2, u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", u"描画用アルファ付き 32bit カラーフォーマットは %s です"},
    {38, {D3DFMT_A16B16G16R16}, -2, u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です"},
    {39, {D3DFMT_A16B16G16R16F}, -2, u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {40, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です"},
    {41, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, -2, u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です"},
    {42, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -2, u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です"},
    {43, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, -2, u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {44, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"},
    {45, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, -2, u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です"},
    {46, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, -2, u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です"},
    {47, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, -2, u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です"},
    {48, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, -2, u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です"},
};

// Tells the rows whose log line is written whether or not the format is usable.
bool IsDxt(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// The screen's format stands for both the display mode and the render target that the depth buffer
// has to match.
bool DepthUsable(D3DFORMAT screen, D3DFORMAT depth) {
  return Graphics_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, screen, screen, depth) == 0;
}

// The steady clock never runs backwards, so a difference between two readings cannot be spoiled by
// a change of the system time.
int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The four 16-bit formats listed take 2 bytes and anything else counts as 4, so a row of 256
// pixels is 512 or 1024 bytes.
int BytesPerPixel(D3DFORMAT f) {
  return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ? 2 : 4;
}

// One pass of the back-buffer lock test: the two times, -1 for one not measured.
void LockTestPass(int side, int64_t* lock_time, int64_t* copy_time) {
  D3D9BackendState& b = g_backend;
  *lock_time = *copy_time = -1;
  const RECT square{0, 0, side, side};
  const size_t row = static_cast<size_t>(side) * BytesPerPixel(b.screen_format);
  IDirect3DSurface9 *first = nullptr, *second = nullptr, *target = nullptr;
  D3DLOCKED_RECT dest{}, source{};
  bool first_locked = false;
  do {
    // This system-memory surface is the destination of both measured copies and stays locked
    // through them; creating it is outside the timing.
    if (D3D9Api_CreateOffscreenPlainSurface(side, side, b.screen_format, D3DPOOL_SYSTEMMEM, &first, nullptr) != S_OK)
      break;
    if (D3D9Api_SurfaceLockRect(first, &dest, &square, D3DLOCK_READONLY) != S_OK) break;
    first_locked = true;
    int64_t start = NowNanoseconds();
    // A back buffer that cannot be locked ends the pass here with both times at -1, which the
    // caller reads as not lockable.
    if (D3D9Api_SurfaceLockRect(b.back_buffer, &source, &square, D3DLOCK_READONLY) != S_OK) break;
    // Copied row by row, because the two surfaces may have different pitches.
    for (int y = 0; y < side; ++y)
      std::memcpy(static_cast<uint8_t*>(dest.bits) + static_cast<size_t>(y) * dest.pitch,
                  static_cast<const uint8_t*>(source.bits) + static_cast<size_t>(y) * source.pitch, row);
    D3D9Api_SurfaceUnlockRect(b.back_buffer);
    *lock_time = NowNanoseconds() - start;
    // The second clock starts before its surfaces are created, so the cost of making them counts
    // against this route.
    start = NowNanoseconds();
    // A copy route that fails counts as slower than the lock.
    *copy_time = *lock_time + 1;
    // From here on a failure leaves the copy time one nanosecond above the lock time, and the
    // caller's comparison then picks the lock.
    if (D3D9Api_CreateRenderTarget(side, side, b.screen_format, 0, 0, 0, &target, nullptr) != S_OK) break;
    if (D3D9Api_CreateOffscreenPlainSurface(side, side, b.screen_format, D3DPOOL_SYSTEMMEM, &second, nullptr) != S_OK)
      break;
    if (D3D9Api_StretchRect(b.back_buffer, &square, target, nullptr, D3DTEXF_NONE) != S_OK) break;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target,
    // which is why the second surface repeats both.
    if (D3D9Api_GetRenderTargetData(target, second) != S_OK) break;
    if (D3D9Api_SurfaceLockRect(second, &source, nullptr, D3DLOCK_READONLY) != S_OK) break;
    for (int y = 0; y < side; ++y)
      std::memcpy(static_cast<uint8_t*>(dest.bits) + static_cast<size_t>(y) * dest.pitch,
                  static_cast<const uint8_t*>(source.bits) + static_cast<size_t>(y) * source.pitch, row);
    D3D9Api_SurfaceUnlockRect(second);
    // Released inside the timed part, so the measured time covers the whole life of the temporary
    // surfaces. The releases after the loop are for the passes that broke off earlier.
    D3D9ReleaseAndClear(target);
    D3D9ReleaseAndClear(second);
    *copy_time = NowNanoseconds() - start;
  } while (false);
  // Unlocked before its release, and just when the lock succeeded.
  if (first_locked) D3D9Api_SurfaceUnlockRect(first);
  D3D9ReleaseAndClear(target);
  D3D9ReleaseAndClear(second);
  D3D9ReleaseAndClear(first);
}

// Decides whether the back buffer is read by locking it or through a temporary render target. The
// answer, back_buffer_lock, starts at 0 and becomes 1 just when both routes were timed and the
// lock was faster.
void BackBufferLockTest() {
  D3D9BackendState& b = g_backend;
  const GraphicsSystemState& g = GetGraphicsSystemState();
  b.back_buffer_lock = 0;
  if (g.screen_multisample_count != 0) {
    LogAddUtf16Text(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
    return;
  }
  int64_t lock_time = -1, copy_time = -1;
  // Each pass overwrites the times of the one before, so the third pass decides.
  for (int pass = 0; pass < 3; ++pass) {
    // Halved until the square fits the screen: 640 x 480 keeps 256, 320 x 200 gives 128. A screen
    // with a side of 0 brings it down to 0, and the times stay at -1.
    int side = 256;
    while (side > g.screen_width || side > g.screen_height) side /= 2;
    if (side == 0) break;
    LockTestPass(side, &lock_time, &copy_time);
  }
  if (lock_time < 0 || copy_time < 0) {
    LogAddUtf16Text(u"バックバッファはロックできません\n");
    return;
  }
  LogFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                 static_cast<int>(lock_time), static_cast<int>(copy_time));
  // A tie goes to the temporary render target.
  if (lock_time < copy_time) {
    b.back_buffer_lock = 1;
    LogAddUtf16Text(u"バックバッファロックを使用します\n");
  } else {
    LogAddUtf16Text(u"バックバッファロックを使用しません\n");
  }
}

// The shader model of the adapter's caps, as the front end counts it: 300 when both versions
// reach 3.0, 200 when either reaches 2.0, else 0 (also when the caps cannot be read).
int AdapterShaderModel() {
  D3DCAPS9 caps{};
  if (D3D9Api_GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) != S_OK) return 0;
  // The low 16 bits hold the version as major and minor bytes, so 3.0 reads as 0x300; the high
  // half marks the kind of shader.
  const uint32_t vs = caps.vertex_shader_version & 0xFFFF, ps = caps.pixel_shader_version & 0xFFFF;
  if (vs >= 0x300 && ps >= 0x300) return 300;
  return vs >= 0x200 || ps >= 0x200 ? 200 : 0;
}

// Copies up to 511 characters and a zero, so the output must hold 512. Going through unsigned char
// keeps a byte such as 0xE9 at 0x00E9 instead of extending its sign.
void WidenInto(char16_t* out, const char* text) {
  size_t i = 0;
  for (; i < 511 && text[i] != 0; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

}  // namespace d3d9_probe_detail

using namespace d3d9_probe_detail;

D3D9BackendState& GetD3D9BackendState() { return g_backend; }

// Returns 0 when the depth format can be used and -1 when not. Two questions are asked: whether
// the format exists as a depth surface under this display format, and whether it works together
// with the target format.
int Graphics_D3D9_CheckDepthFormat(uint32_t adapter, uint32_t type, D3DFORMAT adapter_format, D3DFORMAT target_format,
                                   D3DFORMAT depth_format) {
  return D3D9Api_CheckDeviceFormat(adapter, type, adapter_format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   depth_format) == S_OK &&
                 D3D9Api_CheckDepthStencilMatch(adapter, type, adapter_format, target_format, depth_format) == S_OK
             ? 0
             : -1;
}

const char16_t* D3D9FormatName(D3DFORMAT format) { return NameOf(format); }

// Fills format_table for the given screen format. Returns -1 at the first row that has neither a
// usable candidate nor a fallback, which can happen for rows 6 and 8 to 11; the rows after it then
// stay unknown. For the other rows a missing format is not an error.
int Graphics_D3D9_ProbeFormats(D3DFORMAT screen, int color_bits) {
  D3DFORMAT* t = g_backend.format_table;
  // Every probe starts from an empty table, so that no row keeps a format of an earlier device.
  std::fill(t, t + kD3D9FormatCount, D3DFMT_UNKNOWN);
  // Entered without asking the device, and also the last resort of the 24-bit row below.
  t[51] = D3DFMT_D16;
  t[52] = DepthUsable(screen, D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthUsable(screen, D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  // The 32-bit row takes the first usable of D32, D24X8 and D16; when none is, it keeps what it
  // holds (nothing, in a table started empty).
  for (const D3DFORMAT depth : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16})
    if (DepthUsable(screen, depth)) {
      t[53] = depth;
      break;
    }
  LogFormatUtf16(u"16bit Zバッファフォーマットは %s です", D3DFormatNameWithPrefix(t[51]));
  LogFormatUtf16(u"24bit Zバッファフォーマットは %s です", D3DFormatNameWithPrefix(t[52]));
  LogFormatUtf16(u"32bit Zバッファフォーマットは %s です", D3DFormatNameWithPrefix(t[53]));
  for (const FormatRow& row : kRows) {
    const uint32_t usage = row.index <= 34 ? 0 : D3DUSAGE_RENDERTARGET;
    // Copied, because the candidates of row 35 depend on the screen and the table is constant.
    D3DFORMAT candidates[5] = {row.candidates[0], row.candidates[1], row.candidates[2], row.candidates[3],
                               row.candidates[4]};
    if (row.index == 35) {
      // The screen's own 16-bit layout is tried first. On an R5G6B5 screen the order is R5G6B5,
      // X1R5G5B5, X8R8G8B8; on any other screen the first two change places.
      candidates[0] = screen == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
      candidates[1] = screen == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
      candidates[2] = D3DFMT_X8R8G8B8;
    }
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    for (D3DFORMAT c : candidates) {
      if (c == D3DFMT_UNKNOWN) break;
      // The first candidate the device accepts wins, so the order in the table is the order of
      // preference.
      if (D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, screen, usage, D3DRTYPE_TEXTURE, c) == S_OK) {
        chosen = c;
        break;
      }
    }
    const bool dxt = IsDxt(candidates[0]);
    // A DXT row logs its one line in both cases, with the format's name or with the text for not
    // usable. The other rows log it just when a format was found.
    if (dxt) LogFormatUtf16(row.found, chosen != D3DFMT_UNKNOWN ? DxtUsableText(chosen) : u"使えません");
    if (chosen != D3DFMT_UNKNOWN) {
      t[row.index] = chosen;
      if (!dxt) LogFormatUtf16(row.found, D3DFormatNameWithPrefix(chosen));
    } else if (row.fallback == -1) {
      LogAddUtf16Text(row.missing);
      // Leaves before the mask formats are set, so those keep their earlier values.
      return -1;
    } else if (row.fallback == -2) {
      t[row.index] = D3DFMT_UNKNOWN;
      LogAddUtf16Text(row.missing);
    } else {
      // Takes what the other row ended up with, which may itself be a second choice: without DXT1,
      // row 12 gets whatever row 10 chose, such as A4R4G4B4.
      t[row.index] = t[row.fallback];
      if (row.missing != nullptr) LogAddUtf16Text(row.missing);
    }
    const bool sixteen = color_bits == 16;
    // Rows 0 to 5 are copies in pairs, made as soon as their sources are complete. At 16 bits they
    // take rows 6, 8 and 10; at any other depth rows 7, 9 and 11.
    if (row.index == 11) {
      t[0] = t[1] = t[sixteen ? 6 : 7];
      t[2] = t[3] = t[sixteen ? 8 : 9];
      t[4] = t[5] = t[sixteen ? 10 : 11];
    } else if (row.index == 16) {
      // These two follow the 32-bit format with alpha whatever the colour depth is.
      t[17] = t[18] = t[9];
    } else if (row.index == 48) {
      // Here the test is for 32, not for 16: a depth of 32 takes rows 36 and 11, any other depth
      // rows 35 and 10.
      t[49] = t[color_bits == 32 ? 36 : 35];
      t[50] = t[color_bits == 32 ? 11 : 10];
    }
  }
  // Whether a vertex shader can read textures of these formats is written to the log and not kept.
  const struct {
    D3DFORMAT format;
    const char16_t* usable;
    const char16_t* unusable;
  } fetch[] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n", u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n", u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n", u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n", u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n", u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  for (const auto& f : fetch)
    LogAddUtf16Text(D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, screen, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                              D3DRTYPE_TEXTURE, f.format) == S_OK
                        ? f.usable
                        : f.unusable);
  // The mask's colour format is the screen's own format when it can be a render-target texture,
  // and unknown otherwise.
  g_backend.mask_color_format =
      D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, screen, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, screen) == S_OK
          ? screen
          : D3DFMT_UNKNOWN;
  g_backend.mask_alpha_format = D3DFMT_UNKNOWN;
  // The mask's alpha format has to work as a dynamic texture. The first of the three that does is
  // taken; with none, it stays unknown.
  for (const D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4})
    if (D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, screen, D3DUSAGE_DYNAMIC, D3DRTYPE_TEXTURE, f) == S_OK) {
      g_backend.mask_alpha_format = f;
      break;
    }
  return 0;
}

// Translates the device's caps into the fields the drawing code reads, some in the back end's
// state and some in the common graphics state. It asks the device nothing, so the caps must have
// been read before.
void Graphics_D3D9_TakeDeviceCaps(const D3DCAPS9& caps) {
  D3D9BackendState& b = g_backend;
  GraphicsSystemState& g = GetGraphicsSystemState();
  b.texture_blend_stages = static_cast<int>(caps.max_texture_blend_stages);
  // Held to 8, the number of target slots that the state mirror is saved and restored with.
  g.render_target_count = std::min(static_cast<int>(caps.num_simultaneous_rts), 8);
  g.no_half_pixel_offset = 0;
  g.vertex_color_bgra = 1;
  b.temp_register = (caps.primitive_misc_caps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
  const uint32_t vs = caps.vertex_shader_version & 0xFFFF, ps = caps.pixel_shader_version & 0xFFFF;
  b.vs20 = vs >= 0x200, b.ps20 = ps >= 0x200;
  // The 3.0 flags are set together or not at all, because Direct3D 9 requires vertex and pixel
  // shaders of model 3.0 to be used as a pair. A device with vertex 3.0 and pixel 2.0 gets both
  // 2.0 flags and neither 3.0 flag.
  b.vs30 = b.ps30 = vs >= 0x300 && ps >= 0x300;
  // Kept in both states under the same name, so the two must change together.
  b.native_subtract = g.native_subtract = (caps.primitive_misc_caps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  g.separate_alpha_blend = (caps.primitive_misc_caps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
  g.power_of_two_required = (caps.texture_caps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
  g.square_textures_only = (caps.texture_caps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
  g.non_power_of_two_conditional = (caps.texture_caps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
  // A reported size of 0 is replaced by 256, so the limits are never zero.
  g.max_texture_width = caps.max_texture_width != 0 ? static_cast<int>(caps.max_texture_width) : 256;
  g.max_texture_height = caps.max_texture_height != 0 ? static_cast<int>(caps.max_texture_height) : 256;
  // The smaller side, so that a square of this size fits both limits: 4096 x 2048 gives 2048.
  g.max_texture_size = std::min(g.max_texture_width, g.max_texture_height);
  g.max_primitive_count = static_cast<int>(caps.max_primitive_count);
  g.max_vertex_index = static_cast<int>(caps.max_vertex_index);
}

// Returns 0 when the device is ready and its abilities are recorded. It returns -1 without a
// Direct3D object, when no attempt creates a device, or when a required texture format is missing;
// in that last case the new device exists already.
int Graphics_D3D9_CreateDeviceAndProbe() {
  D3D9BackendState& b = g_backend;
  GraphicsSystemState& g = GetGraphicsSystemState();
  if (D3D9Api_IsDirect3DCreated() == 0) return -1;
  // Shaders belong to the device that made them, so they go before it does.
  Graphics_D3D9_ReleaseShaders();
  D3D9Api_ReleaseDevice();
  // The old scene went with its device; a flag left at 1 would have EndScene called on a device
  // that never began one.
  b.scene_open = 0;
  // Multisampling needs shader model 2.0. No device exists at this point to ask, so the
  // adapter's own caps give the shader model the device will have.
  if (AdapterShaderModel() < 200) {
    g.screen_multisample_count = 0;
    g.screen_multisample_quality = 0;
  }
  int result = D3D9Api_CreateDevice();
  // The first attempt uses the settings as they are. The retries go to 32-bit colour, then to 800
  // x 600, then to 1024 x 768. Changes add up, so the last two are in 32 bits as well, and
  // whatever succeeds stays in the global screen settings.
  for (int retry = 0; result < 0 && retry < 3; ++retry) {
    if (retry == 0) {
      g.screen_color_bits = 32;
      SetMemImgScreenFormat(kMemImgFormatXrgb8888);
    } else {
      SetScreenSizeValues(retry == 1 ? 800 : 1024, retry == 1 ? 600 : 768);
    }
    result = D3D9Api_CreateDevice();
  }
  if (result < 0) return -1;
  DDraw7Api_MeasureVSyncTiming();
  // The reference to the old back buffer is given up before its pointer is overwritten with the
  // new one.
  D3D9ReleaseAndClear(b.back_buffer);
  b.bound_target = nullptr;
  D3D9Api_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &b.back_buffer);
  // A new device starts with default states, so what is remembered of the old device's bindings no
  // longer holds.
  D3D9ForgetDeviceBindings(b.back_buffer);
  LogAddUtf16Text(u"成功\n");
  // A full screen covers the adapter's monitor: its rectangle is the display's.
  if (GetWindowModeFlag() != 1 && GetFullScreenFitModeInUse() != 0) {
    int* r = g.fullscreen_display_rect;
    GetMonitorRect(D3D9Api_GetAdapterMonitor(0), &r[0], &r[1], &r[2], &r[3]);
  }

  // Asked of the created device and not of the adapter, since the way vertices are processed can
  // change the vertex shader version. Taken before the format probe, which fills other fields and
  // does not need them.
  D3D9Api_GetDeviceCapsOfDevice(&b.device_caps);
  Graphics_D3D9_TakeDeviceCaps(b.device_caps);
  const uint32_t vs = b.device_caps.vertex_shader_version & 0xFFFF, ps = b.device_caps.pixel_shader_version & 0xFFFF;

  D3DADAPTER_IDENTIFIER9 identifier{};
  D3D9Api_GetAdapterIdentifier(0, 0, &identifier);
  WidenInto(b.driver_name, identifier.driver);
  WidenInto(b.driver_description, identifier.description);
  LogFormatUtf16(u"Driver:%s  Description:%s", b.driver_name, b.driver_description);
  size_t i = 0;
  // Cut to the size of device_name, with the last place kept for the ending zero.
  for (; i + 1 < sizeof g.device_name / sizeof g.device_name[0] && b.driver_description[i] != 0; ++i)
    g.device_name[i] = b.driver_description[i];
  g.device_name[i] = 0;

  // Zeroed first, so a missing back buffer gives the format D3DFMT_UNKNOWN and takes the branch
  // for formats that are not supported.
  D3DSURFACE_DESC desc{};
  if (b.back_buffer != nullptr) b.back_buffer->GetDesc(&desc);
  b.screen_format = desc.format;
  // An unexpected format is just logged here; it is the format probe below that can stop the
  // creation.
  if (b.screen_format != D3DFMT_X8R8G8B8 && b.screen_format != D3DFMT_R5G6B5 && b.screen_format != D3DFMT_X1R5G5B5) {
    LogFormatUtf16(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(b.screen_format));
    LogFormatUtf16(u"画面のフォーマットは %s です", u"");
  } else {
    LogFormatUtf16(u"画面のフォーマットは %s です", D3DFormatNameWithPrefix(b.screen_format));
  }
  if (Graphics_D3D9_ProbeFormats(b.screen_format, g.screen_color_bits) != 0) return -1;

  LogFormatUtf16(u"一度に描画できるプリミティブの最大数:%d", g.max_primitive_count);
  LogFormatUtf16(u"対応している最大頂点インデックス:%d", g.max_vertex_index);
  LogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", g.render_target_count);
  LogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", g.max_texture_width, g.max_texture_height);
  LogFormatUtf16(u"テクスチャステージテンポラリレジスタ：%s", b.temp_register != 0 ? u"使用可" : u"使用不可");
  LogFormatUtf16(u"減算合成のハードウェア対応：%s", b.native_subtract != 0 ? u"ネイティブ" : u"エミュレート");
  const D3D9ApiState& api = GetD3D9ApiState();
  // With mixed processing the device's own caps give the hardware version. Otherwise they show the
  // version in use, and the hardware's comes from the value kept at creation.
  if (api.mixed_processing != 0) {
    LogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", vs);
    LogAddUtf16Text(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    LogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", api.creation_vertex_shader_version & 0xFFFF);
    LogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x", vs);
  }
  LogFormatUtf16(u"ピクセルシェーダーバージョンコード：%x", ps);
  // Comes last, as it needs the back buffer and its format. Its outcome chooses a read route and
  // does not affect the return value.
  BackBufferLockTest();
  return 0;
}

}  // namespace ZiDiv
