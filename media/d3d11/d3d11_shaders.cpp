/*
 * Turns three embedded shader packs into code slots, then builds from those slots the shader
 * objects and input layouts of the base draw paths. Control runs from the pack text through
 * decoding and D3D11FillShaderSlots to g_packs, whose slots point into the decoded blocks, and
 * from there to the objects held in g_shaders. Graphics_D3D11_CreateBaseShaders decodes the packs
 * itself, but Graphics_D3D11_CreateBaseInputLayouts only reads the slots, so decoding must come
 * first. Slots are valid only until the packs are freed, and both release functions for device
 * objects need a live device.
 */
#include "media/d3d11/d3d11_shaders.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/file/archive_codec.h"
#include "media/file/archive_open.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

// Written at build time (tools/pack_shaders).
extern const char kD3D11Base2DShaderPackText[];
extern const size_t kD3D11Base2DShaderPackTextLength;
extern const char kD3D11BaseShaderSlotPackText[];
extern const size_t kD3D11BaseShaderSlotPackTextLength;
extern const char kD3D11FilterShaderArchiveText[];
extern const size_t kD3D11FilterShaderArchiveTextLength;

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_shaders_detail {

D3D11ShaderPacks g_packs{};
D3D11BaseShaders g_shaders{};
ArchiveState g_filter_archive{};

using namespace d3d11_layout;

// Row f describes the vertices read by the shader in base slot f, so the row order must match both
// BaseVertexFormat and the pack. Offsets are in bytes: the second row has its position at 0,
// colour at 16 and texture coordinates at 20, which makes a stride of 28. Elements left out of a
// row are zero, and their null names end the list. The table is not const because layout creation
// may rewrite the colour formats.
D3D11BaseVertexFormat g_base_formats[kBaseVertexFormatCount] = {
    {u"Base_VERTEX_NOTEX_2D.vso", 20, {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C4, 0, 16, V, 0}}},
    {u"Base_VERTEX2D.vso",
     28,
     {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C4, 0, 16, V, 0}, {"TEXCOORD", 0, F2, 0, 20, V, 0}}},
    {u"Base_VERTEX_BLENDTEX_2D.vso",
     40,
     {{"POSITION", 0, F4, 0, 0, V, 0},
      {"COLOR", 0, C4, 0, 16, V, 0},
      {"COLOR", 1, C4, 0, 20, V, 0},
      {"TEXCOORD", 0, F2, 0, 24, V, 0},
      {"TEXCOORD", 1, F2, 0, 32, V, 0}}},
    {u"Base_VERTEX_NOTEX_3D.vso", 16, {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C4, 0, 12, V, 0}}},
    {u"Base_VERTEX_3D.vso",
     24,
     {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C4, 0, 12, V, 0}, {"TEXCOORD", 0, F2, 0, 16, V, 0}}},
    {u"Base_VERTEX3D.vso",
     48,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"NORMAL", 0, F3, 0, 12, V, 0},
      {"COLOR", 0, C4, 0, 24, V, 0},
      {"COLOR", 1, C4, 0, 28, V, 0},
      {"TEXCOORD", 0, F2, 0, 32, V, 0},
      {"TEXCOORD", 1, F2, 0, 40, V, 0}}},
    {u"Base_VERTEX3DSHADER.vso",
     88,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"POSITION", 1, F4, 0, 12, V, 0},
      {"NORMAL", 0, F3, 0, 28, V, 0},
      {"TANGENT", 0, F3, 0, 40, V, 0},
      {"BINORMAL", 0, F3, 0, 52, V, 0},
      {"COLOR", 0, C4, 0, 64, V, 0},
      {"COLOR", 1, C4, 0, 68, V, 0},
      {"TEXCOORD", 0, F2, 0, 72, V, 0},
      {"TEXCOORD", 1, F2, 0, 80, V, 0}}},
};

// The LZ streams of the packs, turned back from their text once in the process.
EmbeddedPack g_streams[3] = {{kD3D11Base2DShaderPackText, &kD3D11Base2DShaderPackTextLength, {}, false},
                             {kD3D11BaseShaderSlotPackText, &kD3D11BaseShaderSlotPackTextLength, {}, false},
                             {kD3D11FilterShaderArchiveText, &kD3D11FilterShaderArchiveTextLength, {}, false}};
std::mutex g_convert_lock;

// The decoded pack in a block of tracked memory of its own, or null.
uint8_t* DecodePack(EmbeddedPack& stream, size_t* size) {
  // Held over both the decode and the counter, so that two threads can't work on the shared stream
  // records at once.
  std::lock_guard<std::mutex> hold(g_convert_lock);
  uint8_t* block = DecodeEmbeddedPack(&stream, size, __FILE__, __LINE__);
  if (block != nullptr) ++g_packs.lz_decodes;
  return block;
}

// Non-increasing sequences of `length` values below `values`, numbered in lexicographic order;
// looked up by the sequence read as a number in base `values`.
template <int Length, int Rows>
void BuildNumbering(int values, int16_t* lookup, int lookup_size, uint8_t (*list)[Length], bool two_as_three) {
  // Codes that are not non-increasing sequences keep -1, so a lookup can tell them from number 0.
  for (int i = 0; i < lookup_size; ++i) lookup[i] = -1;
  int number = 0;
  for (int code = 0; code < lookup_size; ++code) {
    int digits[Length];
    int rest = code;
    // The last digit is the least significant, which makes counting codes upward the same as
    // lexicographic order. With base 4 and three digits, code 36 is 2, 1, 0; the accepted codes
    // before it are 0, 16, 20, 21 and 32, so it gets number 5.
    for (int d = Length - 1; d >= 0; --d) {
      digits[d] = rest % values;
      rest /= values;
    }
    bool falling = true;
    for (int d = 1; d < Length; ++d) falling = falling && digits[d] <= digits[d - 1];
    // The row limit keeps writes inside `list`. The three calls below pass exactly the number of
    // such sequences: 84, 20 and 10.
    if (!falling || number >= Rows) continue;
    lookup[code] = static_cast<int16_t>(number);
    // Only the listed value is changed by `two_as_three`; the lookup is still indexed with the
    // digit 2. The sequence 2, 1, 0 is then listed as 3, 1, 0.
    for (int d = 0; d < Length; ++d)
      list[number][d] = static_cast<uint8_t>(two_as_three && digits[d] == 2 ? 3 : digits[d]);
    ++number;
  }
}

// Also cleans up after a decode that stopped halfway, when the later blocks are still null. The
// archive reads from filter_block, so it is closed before that block is freed. The numbering
// tables and the decode count are kept.
void FreePacks() {
  FreeTrackedMemory(g_packs.base_block);
  FreeTrackedMemory(g_packs.mix_block);
  if (g_packs.filter_archive != nullptr) CloseArchive(g_packs.filter_archive);
  g_packs.filter_archive = nullptr;
  FreeTrackedMemory(g_packs.filter_block);
  g_packs.base_block = g_packs.mix_block = g_packs.filter_block = nullptr;
  // The slots point into the blocks just freed, so they are emptied along with them.
  std::memset(g_packs.base, 0, sizeof g_packs.base);
  std::memset(g_packs.mix, 0, sizeof g_packs.mix);
  g_packs.open = 0;
}

template <class Object>
void ReleaseShader(Object*& object, uint32_t (*release)(Object*)) {
  ReleaseWith(object, release);
}

}  // namespace d3d11_shaders_detail

using namespace d3d11_shaders_detail;

D3D11BaseVertexFormat* GetD3D11BaseVertexFormats() { return g_base_formats; }
D3D11ShaderPacks& GetD3D11ShaderPacks() { return g_packs; }
D3D11BaseShaders& GetD3D11BaseShaders() { return g_shaders; }

int D3D11FillShaderSlots(const uint8_t* block, size_t size, int count, D3D11ShaderSlot* slots) {
  // Two bytes per entry: the 258 base slots take a table of 516 bytes, and the first code starts
  // right after it.
  const size_t table = static_cast<size_t>(count) * 2;
  if (block == nullptr || size < table) return -1;
  size_t at = table;
  for (int i = 0; i < count; ++i) {
    // Sizes are stored low byte first: the bytes 0x34, 0x12 give 0x1234, or 4660 bytes of code.
    const size_t length = block[2 * i] | static_cast<size_t>(block[2 * i + 1]) << 8;
    if (length == 0) {
      slots[i] = D3D11ShaderSlot{nullptr, 0};
      continue;
    }
    // `at` never exceeds `size`, so the subtraction can't wrap. On this failure the earlier slots
    // stay filled, and the callers here empty them through FreePacks.
    if (length > size - at) return -1;
    slots[i] = D3D11ShaderSlot{block + at, length};
    at += length;
  }
  return 0;
}

// Returns 1 when the packs are open, at once if they already were, and 0 on a failure, after
// freeing whatever had been decoded. A failed call leaves `open` at 0, so a later call starts
// over.
int Graphics_D3D11_DecodeBaseShaderPacks() {
  if (g_packs.open != 0) return 1;
  // Each lookup has one entry per possible code: 4^6 = 4096, 4^3 = 64 and 3^3 = 27.
  BuildNumbering<6, 84>(4, g_packs.six_of_four, 4096, g_packs.six_of_four_list, false);
  BuildNumbering<3, 20>(4, g_packs.three_of_four, 64, g_packs.three_of_four_list, false);
  BuildNumbering<3, 10>(3, g_packs.three_of_three, 27, g_packs.three_of_three_list, true);
  size_t size = 0;
  g_packs.base_block = DecodePack(g_streams[0], &size);
  if (g_packs.base_block == nullptr ||
      D3D11FillShaderSlots(g_packs.base_block, size, kD3D11BaseSlotCount, g_packs.base) != 0) {
    FreePacks();
    return 0;
  }
  g_packs.mix_block = DecodePack(g_streams[1], &size);
  if (g_packs.mix_block == nullptr ||
      D3D11FillShaderSlots(g_packs.mix_block, size, kD3D11ChannelMixSlotCount, g_packs.mix) != 0) {
    FreePacks();
    return 0;
  }
  g_packs.filter_block = DecodePack(g_streams[2], &size);
  InitArchiveRecord(&g_filter_archive);
  if (g_packs.filter_block == nullptr ||
      OpenArchiveMemory(&g_filter_archive, g_packs.filter_block, size, 0, 0, nullptr, nullptr) != 0) {
    FreePacks();
    return 0;
  }
  // Set only once the archive has opened, because FreePacks takes a non-null pointer as an archive
  // to close.
  g_packs.filter_archive = &g_filter_archive;
  g_packs.open = 1;
  return 1;
}

// Returns 1 whether or not the packs were open. Afterwards the base slots are empty, so the packs
// must be decoded again before shaders or layouts can be made from them.
int Graphics_D3D11_ReleaseBaseShaderCode() {
  Graphics_D3D11_ReleaseModelShaderCode();
  Graphics_D3D11_ReleaseNormal3DShaderCode();
  if (g_packs.open != 0) FreePacks();
  return 1;
}

int Graphics_D3D11_CreatePixelShaderArray(const D3D11ShaderSlot* codes, ID3D11PixelShader** shaders, int count) {
  for (int i = 0; i < count; ++i) {
    if (D3D11Api_CreatePixelShader(codes[i].code, codes[i].size, &shaders[i]) != S_OK) {
      // Only the failing entry is cleared: shaders made before it stay in the array for the caller
      // to release, and entries after it are not touched.
      shaders[i] = nullptr;
      return -(i + 1);
    }
  }
  return 0;
}

int Graphics_D3D11_CreateVertexShaderArray(const D3D11ShaderSlot* codes, ID3D11VertexShader** shaders, int count) {
  for (int i = 0; i < count; ++i) {
    if (D3D11Api_CreateVertexShader(codes[i].code, codes[i].size, &shaders[i]) != S_OK) {
      shaders[i] = nullptr;
      return -(i + 1);
    }
  }
  return 0;
}

// A pair is unused when `first` is 0 or `second` is 5: (1, 0) gives 1, while (0, 1) and (1, 5)
// give 0.
int Graphics_D3D11_IsShaderPairUsed(int first, int second) { return first != 0 && second != 5 ? 1 : 0; }

int Graphics_D3D11_CreateBaseShaders() {
  // Old objects go first, since the arrays below are overwritten without looking at what they
  // hold.
  Graphics_D3D11_ReleaseBaseShaders();
  Log(u"シェーダーコード関係の初期化.... ");
  g_shaders.shaders_usable = 1;
  if (Graphics_D3D11_DecodeBaseShaderPacks() == 0) {
    Log(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    g_shaders.shaders_usable = 0;
    return -1;
  }
  // `slot` moves through the pack in its fixed order: 7 vertex shaders, 14 untextured, 224
  // textured, 10 mask and 3 transfer shaders, 258 in all. A group's size can't change without
  // shifting every group after it.
  const D3D11ShaderSlot* slot = g_packs.base;
  auto group_failed = [](int result, const char16_t* message) {
    if (result == 0) return false;
    // Turns the array functions' result back into the index within the group: -3 logs number 2.
    LogFormatUtf16(message, -result - 1);
    return true;
  };
  if (group_failed(Graphics_D3D11_CreateVertexShaderArray(slot, g_shaders.vertex, 7),
                   u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"))
    return -1;
  slot += 7;
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot, g_shaders.no_texture, 14),
                   u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"))
    return -1;
  slot += 14;
  // The 4 by 56 table is filled as one run, so textured[k][i] comes from base slot 21 + 56 * k +
  // i.
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot, &g_shaders.textured[0][0], 224),
                   u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"))
    return -1;
  slot += 224;
  const char16_t* mask_message = u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  const char16_t* inverted_message = u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot, &g_shaders.mask, 1), mask_message)) return -1;
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot + 1, &g_shaders.inverted_mask, 1), inverted_message))
    return -1;
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot + 2, g_shaders.mask4, 4), mask_message)) return -1;
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot + 6, g_shaders.inverted_mask4, 4), inverted_message))
    return -1;
  slot += 10;
  // `slot` is now 255, the same slot the transfer layout reaches as kD3D11BaseSlotCount - 3.
  if (group_failed(Graphics_D3D11_CreateVertexShaderArray(slot, &g_shaders.transfer_vertex, 1),
                   u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"))
    return -1;
  if (group_failed(Graphics_D3D11_CreateVertexShaderArray(slot + 1, &g_shaders.transfer_vertex8, 1),
                   u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"))
    return -1;
  if (group_failed(Graphics_D3D11_CreatePixelShaderArray(slot + 2, &g_shaders.transfer_pixel, 1),
                   u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"))
    return -1;
  Log(u"成功\n");
  return 0;
}

int Graphics_D3D11_ReleaseBaseShaders() {
  // The shaders live only with a device: without one there is nothing to release.
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  // Unbound before the releases, so the state cache is not left naming shaders that are about to
  // go.
  Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D11_StateCache_SetInputLayout(nullptr);
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  // The next draw chooses its shaders again.
  GetD3D11DrawPreparation().reprepare = 1;
  for (auto& s : g_shaders.vertex) ReleaseShader(s, D3D11Api_ReleaseVertexShader);
  for (auto& s : g_shaders.no_texture) ReleaseShader(s, D3D11Api_ReleasePixelShader);
  for (auto& table : g_shaders.textured)
    for (auto& s : table) ReleaseShader(s, D3D11Api_ReleasePixelShader);
  ReleaseShader(g_shaders.mask, D3D11Api_ReleasePixelShader);
  ReleaseShader(g_shaders.inverted_mask, D3D11Api_ReleasePixelShader);
  for (auto& s : g_shaders.mask4) ReleaseShader(s, D3D11Api_ReleasePixelShader);
  for (auto& s : g_shaders.inverted_mask4) ReleaseShader(s, D3D11Api_ReleasePixelShader);
  ReleaseShader(g_shaders.transfer_vertex, D3D11Api_ReleaseVertexShader);
  ReleaseShader(g_shaders.transfer_vertex8, D3D11Api_ReleaseVertexShader);
  ReleaseShader(g_shaders.transfer_pixel, D3D11Api_ReleasePixelShader);
  return 0;
}

// ---- Input layouts ----

int Graphics_D3D11_CreateBaseInputLayouts() {
  Graphics_D3D11_ReleaseBaseInputLayouts();
  Log(u"各種 ID3D11InputLayout の作成.... ");
  // The switch to BGRA is made in the shared table and not turned back here; on a second call the
  // colour elements already have the new format and are left alone.
  const bool bgra = GetGraphicsSystemState().vertex_color_bgra != 0;
  for (int f = 0; f < kBaseVertexFormatCount; ++f) {
    D3D11BaseVertexFormat& format = g_base_formats[f];
    uint32_t count = 0;
    while (count < 12 && format.elements[count].semantic_name != nullptr) {
      if (bgra && format.elements[count].format == DXGI_FORMAT_R8G8B8A8_UNORM)
        format.elements[count].format = DXGI_FORMAT_B8G8R8A8_UNORM;
      ++count;
    }
    // Direct3D checks a layout against the input signature in vertex shader code, so the code of
    // the matching base shader is passed along.
    const D3D11ShaderSlot& code = g_packs.base[f];
    if (D3D11Api_CreateInputLayout(format.elements, count, code.code, code.size, &g_shaders.layouts[f]) != S_OK) {
      g_shaders.layouts[f] = nullptr;
      Log(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  const D3D11_INPUT_ELEMENT_DESC transfer[3] = {
      {"POSITION", 0, F2, 0, 0, V, 0}, {"TEXCOORD", 0, F2, 0, 8, V, 0}, {"TEXCOORD", 1, F2, 0, 16, V, 0}};
  const D3D11ShaderSlot& code3 = g_packs.base[kD3D11BaseSlotCount - 3];
  if (D3D11Api_CreateInputLayout(transfer, 3, code3.code, code3.size, &g_shaders.transfer_layout) != S_OK) {
    g_shaders.transfer_layout = nullptr;
    Log(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  D3D11_INPUT_ELEMENT_DESC transfer8[9];
  transfer8[0] = {"POSITION", 0, F2, 0, 0, V, 0};
  // Each coordinate pair takes 8 bytes after the 8-byte position: i = 7 lands at offset 64, for a
  // vertex of 72 bytes.
  for (uint32_t i = 0; i < 8; ++i) transfer8[i + 1] = {"TEXCOORD", i, F2, 0, 8 + 8 * i, V, 0};
  const D3D11ShaderSlot& code9 = g_packs.base[kD3D11BaseSlotCount - 2];
  if (D3D11Api_CreateInputLayout(transfer8, 9, code9.code, code9.size, &g_shaders.transfer_layout8) != S_OK) {
    g_shaders.transfer_layout8 = nullptr;
    Log(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  Log(u"成功\n");
  return 0;
}

int Graphics_D3D11_ReleaseBaseInputLayouts() {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  for (auto& layout : g_shaders.layouts) {
    // A layout that is currently bound is taken out of the state cache before it is released.
    if (layout != nullptr && GetD3D11StateCache().input_layout == layout) Graphics_D3D11_StateCache_SetInputLayout(nullptr);
    ReleaseWith(layout, D3D11Api_ReleaseInputLayout);
  }
  ReleaseWith(g_shaders.transfer_layout, D3D11Api_ReleaseInputLayout);
  ReleaseWith(g_shaders.transfer_layout8, D3D11Api_ReleaseInputLayout);
  return 0;
}

}  // namespace ZiDiv
