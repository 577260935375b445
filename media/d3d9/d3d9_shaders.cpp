/*
 * Unpacks the embedded shader packs, turns their code into Direct3D 9 shaders and vertex
 * declarations, and works out which shader variant fits the current lights, fog and shadow maps.
 * Three process-wide records carry the state: the decoded packs, the device's objects and the
 * selected indices. Decoding comes first, since both shader creation and index selection read the
 * packs, and it runs on demand from either. The decoded packs do not depend on a device, while
 * shaders and declarations must be released before theirs goes away. User shaders follow a
 * separate path and live in the back-end area of their handle.
 */
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_shaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/file/archive_codec.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

// Written at build time (tools/pack_shaders).
extern const char kD3D9BaseShaderArchiveText[];
extern const size_t kD3D9BaseShaderArchiveTextLength;
extern const char kD3D9BaseShaderSlotPackText[];
extern const size_t kD3D9BaseShaderSlotPackTextLength;
extern const char kD3D9FilterShaderArchiveText[];
extern const size_t kD3D9FilterShaderArchiveTextLength;

using namespace platform::d3d9;

namespace {

D3D9ShaderPacks g_packs{};
// Objects of the current device. The release functions put each pointer back to null, so a later
// creation starts from empty slots.
D3D9BaseShaders g_shaders{};
D3D9ShaderSelection g_selection{};

// The packs' LZ streams, turned back from their text the first time in the process.
EmbeddedPack g_streams[3] = {{kD3D9BaseShaderArchiveText, &kD3D9BaseShaderArchiveTextLength, {}, false},
                             {kD3D9BaseShaderSlotPackText, &kD3D9BaseShaderSlotPackTextLength, {}, false},
                             {kD3D9FilterShaderArchiveText, &kD3D9FilterShaderArchiveTextLength, {}, false}};

// The decoded pack in a block of tracked memory of its own, or null.
uint8_t* DecodePack(int which, size_t* size) {
  uint8_t* block = DecodeEmbeddedPack(&g_streams[which], size, __FILE__, __LINE__);
  // Mirrors whether the text of this pack has been converted, so the record can be inspected
  // without reaching the private streams.
  g_packs.text_decoded[which] = g_streams[which].converted ? 1 : 0;
  return block;
}

// Non-increasing sequences of `Length` digits below `values`, numbered in enumeration order
// (first digit slowest), looked up by the digits read as a number in base `values`.
template <int Length>
void BuildNumbering(int values, int16_t* lookup, int lookup_size, uint8_t (*digits_of)[Length], bool two_as_three) {
  // With 3 digits below 3 the accepted codes run 000, 100, 110, 111, 200, 210 and so on to 222,
  // numbered 0 to 9. The caller's digit table therefore needs 10 rows for that case, 20 for 3
  // digits below 4 and 84 for 6 digits below 4.
  int number = 0;
  for (int code = 0; code < lookup_size; ++code) {
    int digits[Length];
    int rest = code;
    // The last digit is the lowest one: code 21 in base 3 splits into 2, 1, 0.
    for (int d = Length - 1; d >= 0; --d) digits[d] = rest % values, rest /= values;
    bool falling = true;
    for (int d = 1; d < Length; ++d) falling = falling && digits[d] <= digits[d - 1];
    // A code whose digits rise anywhere gets -1, so readers must sort their digits in falling
    // order before looking up.
    lookup[code] = static_cast<int16_t>(falling ? number : -1);
    if (!falling) continue;
    // With two_as_three the recorded digit 2 becomes 3, the reverse of the selection's mapping of
    // light type 3 to kind 2. The lookup itself still works with the digits 0 to 2.
    for (int d = 0; d < Length; ++d)
      digits_of[number][d] = static_cast<uint8_t>(two_as_three && digits[d] == 2 ? 3 : digits[d]);
    ++number;
  }
}

// The archives are opened in place on their images, so they are closed before the memory goes. A
// non-null image is taken to mean an open archive: a caller whose open failed has to free and null
// that image before coming here.
void FreePacks() {
  if (g_packs.base_image != nullptr) CloseArchive(&g_packs.base_archive);
  if (g_packs.filter_image != nullptr) CloseArchive(&g_packs.filter_archive);
  FreeTrackedMemory(g_packs.base_image);
  FreeTrackedMemory(g_packs.slot_image);
  FreeTrackedMemory(g_packs.filter_image);
  g_packs.base_image = g_packs.slot_image = g_packs.filter_image = nullptr;
  g_packs.base_size = g_packs.slot_size = g_packs.filter_size = 0;
  std::memset(&g_packs.slots, 0, sizeof g_packs.slots);
  // Clearing the flag makes the next decode start over, while the streams already converted from
  // text stay as they are.
  g_packs.decoded = 0;
}

// Opens a decoded image as an archive in place with the reader's default key.
bool OpenImage(ArchiveState* archive, uint8_t* image, size_t size) {
  InitArchiveRecord(archive);
  return OpenArchiveMemory(archive, image, size, 0, 0, nullptr, nullptr) == 0;
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice does nothing the
// second time.
template <class Object>
void ReleaseObject(Object*& object) {
  if (object != nullptr) D3DApi_Release9(object);
  object = nullptr;
}

// One pixel shader from the base archive: skipped when its file is missing; false when a file
// found fails to become a shader.
bool CreatePixelShader(const std::string& name, IDirect3DPixelShader9** shader) {
  size_t size = 0;
  const uint8_t* code = D3D9FindBaseShaderCode(name.c_str(), &size);
  if (code == nullptr) return true;
  if (D3D9Api_CreatePixelShader(code, static_cast<uint32_t>(size), shader) == S_OK) return true;
  *shader = nullptr;
  return false;
}

}  // namespace

// The three getters hand out the live records, not copies, so writes through them are seen here at
// once.
D3D9ShaderPacks& GetD3D9ShaderPacks() { return g_packs; }
D3D9BaseShaders& GetD3D9BaseShaders() { return g_shaders; }
D3D9ShaderSelection& GetD3D9ShaderSelection() { return g_selection; }

// All or nothing: returns 1 with every pack ready, or 0 after undoing whatever had been decoded.
// Calls after a success return at once, which lets the selection code call it on each refresh.
int Graphics_D3D9_DecodeShaderPacks() {
  if (g_packs.decoded != 0) return 1;
  // The lookup sizes are the full code ranges: 4 to the 6th is 4096, 4 cubed is 64 and 3 cubed is
  // 27.
  BuildNumbering<6>(4, g_packs.table_a, 4096, g_packs.table_a_digits, false);
  BuildNumbering<3>(4, g_packs.table_b, 64, g_packs.table_b_digits, false);
  BuildNumbering<3>(3, g_packs.table_c, 27, g_packs.table_c_digits, true);
  g_packs.base_image = DecodePack(0, &g_packs.base_size);
  if (g_packs.base_image == nullptr || !OpenImage(&g_packs.base_archive, g_packs.base_image, g_packs.base_size)) {
    // The image is freed and nulled here because its archive never opened, and FreePacks would
    // otherwise try to close it.
    FreeTrackedMemory(g_packs.base_image);
    g_packs.base_image = nullptr;
    FreePacks();
    return 0;
  }
  g_packs.slot_image = DecodePack(1, &g_packs.slot_size);
  // The slot pack is no archive, so on failure its image can stay set and FreePacks frees it along
  // with the base pack.
  if (g_packs.slot_image == nullptr || D3D9DecodeSlotPack(g_packs.slot_image, g_packs.slot_size, &g_packs.slots) < 0) {
    FreePacks();
    return 0;
  }
  g_packs.filter_image = DecodePack(2, &g_packs.filter_size);
  if (g_packs.filter_image == nullptr ||
      !OpenImage(&g_packs.filter_archive, g_packs.filter_image, g_packs.filter_size)) {
    FreeTrackedMemory(g_packs.filter_image);
    g_packs.filter_image = nullptr;
    FreePacks();
    return 0;
  }
  // Set last, because the flag is what lets D3D9FindBaseShaderCode read the base archive.
  g_packs.decoded = 1;
  return 1;
}

int Graphics_D3D9_ReleaseShaderPacks() {
  if (g_packs.decoded != 0) FreePacks();
  return 1;
}

// The result points into the decoded base image and is valid only until the packs are released.
// The size is written on success alone.
const uint8_t* D3D9FindBaseShaderCode(const char* name, size_t* size) {
  if (g_packs.decoded == 0) return nullptr;
  uint64_t position = 0, length = 0;
  if (FindArchiveFileInfo(&g_packs.base_archive, g_packs.base_archive.name_format, name, &position, &length) != 0)
    return nullptr;
  // The position is tested first so that the subtraction cannot wrap. With an image of 100 bytes
  // and a position of 90, a length of 20 fails against the 10 bytes left, and no sum is formed
  // that could overflow.
  if (position > g_packs.base_size || length > g_packs.base_size - position) return nullptr;
  *size = static_cast<size_t>(length);
  return g_packs.base_image + position;
}

// Returns 1 whatever happens; the outcome is in shaders_usable, which the selection code checks
// before doing any work.
int Graphics_D3D9_CreateShaders() {
  // This releases the vertex declarations too, so Graphics_D3D9_CreateVertexDeclarations has to
  // run after this function, not before it.
  Graphics_D3D9_ReleaseShaders();
  // The filter shaders are made again for the new device on their next use.
  ResetGraphFilterShaderCache();
  D3D9BackendState& b = GetD3D9BackendState();
  b.shaders_usable = 0;
  // Vertex and pixel support must come from the same shader model: 3.0 for vertices with only 2.0
  // for pixels does not pass unless 2.0 is also there for vertices.
  if ((b.vs30 != 0 && b.ps30 != 0) || (b.vs20 != 0 && b.ps20 != 0)) {
    b.shaders_usable = 1;
    if (Graphics_D3D9_DecodeShaderPacks() == 0) {
      LogAddUtf16Text(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
      b.shaders_usable = 0;
    } else {
      size_t size = 0;
      const uint8_t* code = D3D9FindBaseShaderCode(kD3D9Base2DVertexShaderName, &size);
      if (code != nullptr &&
          D3D9Api_CreateVertexShader(code, static_cast<uint32_t>(size), &g_shaders.base_2d_vertex) != S_OK) {
        g_shaders.base_2d_vertex = nullptr;
        LogAddUtf16Text(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
        b.shaders_usable = 0;
      }
      // The results are gathered with &=, which does not short-circuit, so one failure does not
      // stop the remaining shaders from being tried. Up to 7 * 2 = 14 untextured and 4 * 7 * 2 * 2
      // * 2 = 224 textured shaders share a single log line.
      bool base_ok = true;
      for (int v = 0; v < 7; ++v)
        for (int ach = 0; ach < 2; ++ach)
          base_ok &= CreatePixelShader(D3D9NoTextureShaderName(v, ach), &g_shaders.no_texture[v][ach]);
      for (int blend = 0; blend < 4; ++blend)
        for (int v = 0; v < 7; ++v)
          for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 2; ++t)
              for (int ach = 0; ach < 2; ++ach)
                base_ok &= CreatePixelShader(D3D9TexturedShaderName(blend, v, c, t, ach),
                                             &g_shaders.textured[blend][v][c][t][ach]);
      if (!base_ok) {
        LogAddUtf16Text(u"基本シェーダーオブジェクトの作成に失敗しました\n");
        b.shaders_usable = 0;
      }
      bool mask_ok = true;
      for (int i = 0; i < kD3D9MaskShaders; ++i) mask_ok &= CreatePixelShader(D3D9MaskShaderName(i), &g_shaders.mask[i]);
      if (!mask_ok) {
        LogAddUtf16Text(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
        b.shaders_usable = 0;
      }
    }
  }
  LogAddUtf16Text(b.shaders_usable != 0 ? u"プログラマブルシェーダーを使用します\n" : u"プログラマブルシェーダーを使用しません\n");
  // These constants are set in either case, even when shaders are not usable.
  D3D9SetVertexFloat(0, 0.0f, 1.0f, 0.0f, 0.0f);
  D3D9SetPixelFloat(0, 0.0f, 0.5f, 1.0f, 2.0f);
  return 1;
}

namespace {

// One vertex element without its offset, which Laid derives from the order of the list.
struct Element {
  uint8_t type, usage, index;
};
// Byte sizes indexed by D3DDECLTYPE: FLOAT2 takes 8, FLOAT3 12, FLOAT4 16, D3DCOLOR and UBYTE4 4
// each. An Element may use only these types, since the running offset depends on this table.
constexpr int kTypeBytes[6] = {0, 8, 12, 16, 4, 4};

// Packs the elements without gaps in stream 0. Position4, colour and one texture coordinate land
// at offsets 0, 16 and 20, for a vertex of 24 bytes. Reordering a list moves the offsets, so the
// vertex data must change with it.
std::vector<D3DVERTEXELEMENT9> Laid(std::initializer_list<Element> elements, std::vector<Element> more = {}) {
  std::vector<D3DVERTEXELEMENT9> out;
  uint16_t offset = 0;
  auto put = [&](const Element& e) {
    out.push_back(D3DVERTEXELEMENT9{0, offset, e.type, 0, e.usage, e.index});
    offset = static_cast<uint16_t>(offset + kTypeBytes[e.type]);
  };
  for (const Element& e : elements) put(e);
  for (const Element& e : more) put(e);
  // The device call gets no element count, so this end marker is what tells it where the list
  // stops.
  out.push_back(D3DDECL_END);
  return out;
}

constexpr Element kPosition3{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0};
constexpr Element kPosition4{D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0};
constexpr Element kNormal{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0};
constexpr Element kTangent{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0};
constexpr Element kBinormal{D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0};
constexpr Element kColour0{D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0};
constexpr Element kColour1{D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1};
constexpr Element Uv(uint8_t index) { return Element{D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, index}; }

template <class Object>
void Drop(Object*& object) {
  if (object != nullptr) D3DApi_Release9(object);
  object = nullptr;
}

// A failure gives null and no log line; callers store that null in the slot.
IDirect3DVertexDeclaration9* MakeDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (D3D9Api_CreateVertexDeclaration(elements.data(), &declaration) != S_OK) return nullptr;
  return declaration;
}

}  // namespace

// Each skinning level adds four indices and four weights, with all indices ahead of all weights,
// and variant 1 adds a tangent and binormal. Variant 0 with one skinning level and one set gives
// position 0, indices 12, weights 16, normal 32, colours 44 and 48, texture coordinates 52, 68
// bytes in all.
std::vector<D3DVERTEXELEMENT9> D3D9ModelDeclarationElements(int variant, int skinning, int sets) {
  std::vector<Element> list{kPosition3};
  if (skinning >= 1) list.push_back({D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0});
  if (skinning >= 2) list.push_back({D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 1});
  if (skinning >= 1) list.push_back({D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0});
  if (skinning >= 2) list.push_back({D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 1});
  if (variant == 1) list.insert(list.end(), {kTangent, kBinormal});
  list.insert(list.end(), {kNormal, kColour0, kColour1});
  // Model texture coordinates are four floats per set, unlike the two floats of the base formats.
  for (int k = 0; k < sets; ++k)
    list.push_back({D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(k)});
  return Laid({}, list);
}

std::vector<D3DVERTEXELEMENT9> D3D9BaseDeclarationElements(int format) {
  switch (format) {
    case 0: case 2: return Laid({kPosition4, kColour0, Uv(0)});
    case 1: return Laid({kPosition4, kColour0});
    case 3: case 4: return Laid({kPosition4, kColour0, kColour1, Uv(0), Uv(1)});
    case 5: return Laid({kPosition3, kColour0});
    case 6: return Laid({kPosition3, kColour0, Uv(0)});
    case 7: return Laid({kPosition3, kNormal, kColour0, kColour1, Uv(0), Uv(1)});
    case 8:
      // Two elements share the POSITION usage and differ only by usage index 0 and 1, which a
      // shader's input semantics must match.
      return Laid({kPosition3, {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 1}, kNormal, kTangent, kBinormal, kColour0,
                   kColour1, Uv(0), Uv(1)});
    // Reached by format 9 from the creation loop: position, colour and eight coordinate sets, 16 +
    // 4 + 8 * 8 = 84 bytes.
    default: {
      std::vector<Element> sets;
      for (uint8_t k = 0; k < 8; ++k) sets.push_back(Uv(k));
      return Laid({kPosition4, kColour0}, sets);
    }
  }
}

int Graphics_D3D9_CreateVertexDeclarations() {
  Graphics_D3D9_ReleaseVertexDeclarations();
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  // Two variants, three skinning levels and zero to eight texture sets make 54 declarations,
  // indexed by the same numbers that describe them.
  for (int v = 0; v < 2; ++v)
    for (int k = 0; k < 3; ++k)
      for (int t = 0; t < 9; ++t)
        g_shaders.model_declarations[v][k][t] = MakeDeclaration(D3D9ModelDeclarationElements(v, k, t));
  for (int f = 0; f < 10; ++f) g_shaders.base_declarations[f] = MakeDeclaration(D3D9BaseDeclarationElements(f));
  // The two user declarations repeat the layouts of base formats 7 and 8 as objects of their own.
  for (int u = 0; u < 2; ++u) g_shaders.user_declarations[u] = MakeDeclaration(D3D9BaseDeclarationElements(7 + u));
  return 0;
}

int Graphics_D3D9_ReleaseVertexDeclarations() {
  // Without a device nothing is released and the pointers stay as they are, so this has to be
  // called while the device still exists.
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  // The shaders are unbound through the state cache before any object is dropped.
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  for (auto& v : g_shaders.model_declarations)
    for (auto& k : v)
      for (auto*& d : k) Drop(d);
  for (auto*& d : g_shaders.base_declarations) Drop(d);
  for (auto*& d : g_shaders.user_declarations) Drop(d);
  return 0;
}

int Graphics_D3D9_ReleaseShaders() {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  Graphics_D3D9_ReleaseModelShaders();
  Graphics_D3D9_ReleaseVertexDeclarations();
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  ReleaseObject(g_shaders.base_2d_vertex);
  for (auto& row : g_shaders.no_texture)
    for (auto& s : row) ReleaseObject(s);
  for (auto& a : g_shaders.textured)
    for (auto& b : a)
      for (auto& c : b)
        for (auto& d : c)
          for (auto& s : d) ReleaseObject(s);
  for (auto& s : g_shaders.mask) ReleaseObject(s);
  return 0;
}

namespace {

static_assert(sizeof(D3D9UserShader) <= kBackEndObjectBytes, "the record lives in the handle's back-end area");

// Test switch: when set, the copy of a user shader's code is treated as a failed allocation.
bool g_fail_code_copy = false;

D3D9UserShader* UserShaderRecord(ShaderHandleData* shader) {
  return shader != nullptr && shader->backend != nullptr ? static_cast<D3D9UserShader*>(shader->backend) : nullptr;
}

// Compiled code whose second word is a comment block carries a constant table: its count at
// byte 24 and its descriptions from byte 40. Code too short to hold them carries none.
void ReadConstantTable(const uint8_t* code, size_t size, D3D9UserShader* user) {
  // Cleared first, so code without a table leaves a count of 0 and a null pointer. The bytes FE FF
  // are the low half of a Direct3D comment token as stored in little-endian order.
  user->constant_count = 0;
  user->constants = nullptr;
  if (code == nullptr || size < 44 || code[4] != 0xFE || code[5] != 0xFF) return;
  int32_t count;
  // Copied bytewise, since the code buffer need not be aligned for a 32-bit read.
  std::memcpy(&count, code + 24, 4);
  user->constant_count = count;
  // Points into the code buffer, so the record is valid only as long as that buffer.
  user->constants = code + 40;
}

}  // namespace

void FailD3D9UserShaderCodeCopyForTest(bool fail) { g_fail_code_copy = fail; }

int Graphics_D3D9_CreateUserShader(int handle, int kind, const void* code, int size, int free_code, int async) {
  // A loader thread makes the handle's own pending load: it must not wait for itself.
  ShaderHandleData* shader = GetShaderData(handle, async != 0 ? 1 : 0);
  D3D9UserShader* user = UserShaderRecord(shader);
  if (user == nullptr) return -1;
  *user = D3D9UserShader{};
  // A failure releases what was made (on the main thread) and frees the code handed over.
  const auto fail = [&](IUnknown9* made) {
    if (made != nullptr) D3D9Api_ReleaseAsync(made, async);
    if (free_code != 0) ZIDIV_FREE(const_cast<void*>(code));
    return -1;
  };
  if (code == nullptr || size <= 0) return fail(nullptr);
  const auto length = static_cast<uint32_t>(size);
  IUnknown9* object = nullptr;
  // Kind 0 is a vertex shader and 1 a pixel shader. Both end up as a plain COM pointer, so the
  // failure path and the later release need not know the kind.
  switch (kind) {
    case 0: {
      IDirect3DVertexShader9* vertex = nullptr;
      if (D3D9Api_CreateVertexShaderAsync(code, length, &vertex, async) != S_OK || vertex == nullptr) {
        LogAddUtf16Text(u"頂点シェーダーの作成に失敗しました\n");
        return fail(nullptr);
      }
      object = vertex;
      break;
    }
    case 1: {
      IDirect3DPixelShader9* pixel = nullptr;
      if (D3D9Api_CreatePixelShaderAsync(code, length, &pixel, async) != S_OK || pixel == nullptr) {
        LogAddUtf16Text(u"ピクセルシェーダーの作成に失敗しました\n");
        return fail(nullptr);
      }
      object = pixel;
      break;
    }
    default:
      LogAddUtf16Text(u"対応していないタイプのシェーダーを作成しようとしました\n");
      return fail(nullptr);
  }
  // The handle keeps a zeroed copy of the code with its kind (a re-creation from that copy
  // keeps it as it is).
  if (code != shader->code) {
    void* copy = g_fail_code_copy ? nullptr : ZIDIV_ALLOC_ZEROED(static_cast<size_t>(size));
    if (copy == nullptr) {
      LogAddUtf16Text(u"メモリの確保に失敗しました");
      return fail(object);
    }
    // The old code is freed only once the new copy is complete, so a failed allocation leaves the
    // handle's earlier code in place.
    std::memcpy(copy, code, static_cast<size_t>(size));
    if (shader->code != nullptr) ZIDIV_FREE(shader->code);
    shader->code = copy;
  }
  shader->kind = kind;
  shader->code_size = size;
  // The table is read from the handle's own copy, which lives as long as the handle.
  ReadConstantTable(static_cast<const uint8_t*>(shader->code), static_cast<size_t>(size), user);
  user->object = object;
  // When the handle's own copy was passed in, it is kept even if free_code is set, because the
  // constant table now points into it.
  if (free_code != 0 && code != shader->code) ZIDIV_FREE(const_cast<void*>(code));
  return 0;
}

// Releases only the device object and its record. The handle's code, kind and size stay, which is
// what a re-creation on a new device needs.
int Graphics_D3D9_ReleaseUserShader(void* record) {
  D3D9UserShader* user = UserShaderRecord(static_cast<ShaderHandleData*>(record));
  if (user == nullptr || user->object == nullptr) return 0;
  // A bound shader is unbound first, so that the mirror never names a released object.
  D3D9StateCache& cache = GetD3D9StateCache();
  // Unbinding goes through the device, so it is skipped when there is none, while the object
  // itself is released either way.
  if (D3D9Api_IsDeviceCreated() != 0) {
    if (static_cast<IUnknown9*>(cache.vertex_shader) == user->object) Graphics_D3D9_StateCache_ClearVertexShader(0);
    if (static_cast<IUnknown9*>(cache.pixel_shader) == user->object) Graphics_D3D9_StateCache_ClearPixelShader(0);
  }
  D3DApi_Release9(user->object);
  *user = D3D9UserShader{};
  return 0;
}

int Graphics_D3D9_RefreshShaderIndex() {
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

// The indices are recomputed at once, but blend and draw state are only marked for a later update.
int Graphics_D3D9_InvalidateShaderState() {
  Graphics_D3D9_RefreshShaderSelection();
  D3D9MarkBlendDirty();
  GetD3D9StateCache().prepare_needed = 1;
  return 0;
}

void Graphics_D3D9_RefreshShaderSelection() {
  // Leaving early keeps the indices of the previous selection.
  if (GetD3D9BackendState().shaders_usable == 0) return;
  if (Graphics_D3D9_DecodeShaderPacks() == 0) return;
  const D3D9StateCache& c = GetD3D9StateCache();
  int t[6] = {};
  g_selection.more_than_three_lights = 0;
  if (c.lighting != 0) {
    // Direct3D light types are 1 point, 2 spot and 3 directional, so two bits hold them and 0
    // stands for a light that is off.
    for (int i = 0; i < 6; ++i) t[i] = c.light_enable[i] != 0 ? static_cast<int>(c.lights[i].type) & 3 : 0;
    // Depends on lights 3 to 5 being on, not on a count: light 3 alone sets it.
    g_selection.more_than_three_lights = c.light_enable[3] != 0 || c.light_enable[4] != 0 || c.light_enable[5] != 0;
  }
  // A shadow map in any of the front end's three slots; drawing into one moves the light's
  // numbering to its own variants.
  const ShadowMapSlots& slots = GetShadowMapSlots();
  int shadow = 0;
  for (const int32_t handle : slots.handles) shadow |= handle > 0 ? 1 : 0;
  // Gives 0, 1, 4 or 5: the low bit for a shadow map in use, 4 for drawing into one.
  const int h = shadow + (slots.draw_mode != 0 ? 4 : 0);
  const int fog = c.fog_enable != 0 ? c.fog_vertex_mode : 0;
  auto lookup = [](const int16_t* table, int code) { return table[code] < 0 ? 0 : table[code]; };
  // Folds point and spot into kind 1 and makes directional kind 2, giving the base 3 digits that
  // table_c expects.
  auto light_kind = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
  int three[3] = {t[0], t[1], t[2]};
  std::sort(three, three + 3, [](int x, int y) { return x > y; });
  int kinds[3] = {light_kind(t[0]), light_kind(t[1]), light_kind(t[2])};
  std::sort(kinds, kinds + 3, [](int x, int y) { return x > y; });
  // Types 1, 3, 0 sort to 3, 1, 0, code 52, number 11. With no fog and one shadow map in use the
  // index is (11 + 24 * 20) * 2 = 982. Each fog value spans the table's 20 numbers, and fog must
  // stay below 24 to keep clear of the next shadow block.
  g_selection.index[0] = (lookup(g_packs.table_b, three[0] * 16 + three[1] * 4 + three[2]) + (fog + h * 24) * 20) * 2;
  // The same lights have kinds 2, 1, 0, code 21, number 5, so with h at 1 the index is (5 + 9600)
  // * 2 = 19210.
  g_selection.index[1] = (lookup(g_packs.table_c, kinds[0] * 9 + kinds[1] * 3 + kinds[2]) + h * 9600) * 2;
  g_selection.index[2] = fog + shadow * 24;
  // The tables number the types in falling order, whatever lights carry them.
  int sorted[6];
  std::copy(t, t + 6, sorted);
  std::sort(sorted, sorted + 6, [](int x, int y) { return x > y; });
  int code = 0;
  for (int i = 0; i < 6; ++i) code = code * 4 + sorted[i];
  // Unlike the first two indices this one covers all six lights. Types 3, 1 and four zeros give
  // code 3 * 1024 + 256 = 3328, number 29, and so index 58 without a shadow map.
  g_selection.index[3] = (lookup(g_packs.table_a, code) + shadow * 40320) * 2;
}

}  // namespace ZiDiv
