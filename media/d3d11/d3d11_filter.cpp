// The graph filters' pass framework on the device: work targets, the filter shader cache, the
// pass draw, and user shaders.
#include "media/d3d11/d3d11_filter.h"

#include <cstring>
#include <new>
#include <string>

#include "media/core/handle.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_pass_states.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/file/archive_open.h"
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_filter_detail {

// ---- user shaders ----

// The device object behind a Shader handle.
struct UserShaderObjects {
  ID3D11VertexShader* vertex;
  ID3D11PixelShader* pixel;
  ID3D11GeometryShader* geometry;
};
static_assert(sizeof(UserShaderObjects) <= kBackEndObjectBytes);

UserShaderObjects* ObjectsOf(ShaderHandleData* shader) {
  return shader != nullptr && shader->backend != nullptr ? static_cast<UserShaderObjects*>(shader->backend)
                                                         : nullptr;
}

// ---- work targets: [float flag][log2 width][log2 height][slot] ----

constexpr int kSizeClasses = kFilterSizeClasses;
// Slots 0 and 1 are the passes' ping-pong targets; slot 2 holds the Gauss blur's edge-padded
// source (see GraphFilter_D3D11_GaussPaddedSource).
int g_work[2][kSizeClasses][kSizeClasses][3];
bool g_work_ready = false;

int (&WorkTable())[2][kSizeClasses][kSizeClasses][3] {
  if (!g_work_ready) {
    std::memset(g_work, 0xFF, sizeof g_work);
    g_work_ready = true;
  }
  return g_work;
}

int SizeClass(int size) { return FilterSizeClass(size); }
int WorkSlot(int slot) { return slot < 0 ? 0 : slot > 2 ? 2 : slot; }

// ---- the pass draw's own objects ----

struct PassObjects {
  ID3D11BlendState* copy_blend;
  ID3D11BlendState* alpha_blend;
  ID3D11SamplerState* point;
  ID3D11SamplerState* linear;
  ID3D11SamplerState* point_wrap;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depth_stencil;
  ID3D11VertexShader* vertex_shader;
  ID3D11InputLayout* layout;
  ID3D11Buffer* vertices;
};
PassObjects g_pass{};

// Position in clip space, then eight texture-coordinate pairs. The filter shaders read them as
// tex0 to tex7; the copy-style shaders (the channel-mix codes) as uv and uv2.
constexpr int kPassVertexFloats = 18;

const char kPassVertexShader[] =
    "//!stage vertex\n"
    "//!input POSITION 0 in_position\n"
    "//!input TEXCOORD 0 in_uv0\n//!input TEXCOORD 1 in_uv1\n//!input TEXCOORD 2 in_uv2\n"
    "//!input TEXCOORD 3 in_uv3\n//!input TEXCOORD 4 in_uv4\n//!input TEXCOORD 5 in_uv5\n"
    "//!input TEXCOORD 6 in_uv6\n//!input TEXCOORD 7 in_uv7\n"
    "#version 330 core\n"
    "in vec2 in_position;\n"
    "in vec2 in_uv0;\nin vec2 in_uv1;\nin vec2 in_uv2;\nin vec2 in_uv3;\n"
    "in vec2 in_uv4;\nin vec2 in_uv5;\nin vec2 in_uv6;\nin vec2 in_uv7;\n"
    "out vec2 tex0;\nout vec2 tex1;\nout vec2 tex2;\nout vec2 tex3;\n"
    "out vec2 tex4;\nout vec2 tex5;\nout vec2 tex6;\nout vec2 tex7;\n"
    "out vec2 uv;\nout vec2 uv2;\n"
    "void main() {\n"
    "  uv = in_uv0; uv2 = in_uv1;\n"
    "  tex0 = in_uv0; tex1 = in_uv1; tex2 = in_uv2; tex3 = in_uv3;\n"
    "  tex4 = in_uv4; tex5 = in_uv5; tex6 = in_uv6; tex7 = in_uv7;\n"
    "  gl_Position = vec4(in_position, 0.0, 1.0);\n"
    "}\n";

bool MakePassObjects() {
  if (g_pass.vertices != nullptr) return true;
  bool ok = true;
  const D3D11_BLEND_DESC copy = PassBlend(D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
  const D3D11_BLEND_DESC alpha = PassBlend(D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
  ok = ok && D3D11Api_CreateBlendState(&copy, &g_pass.copy_blend) == S_OK;
  ok = ok && D3D11Api_CreateBlendState(&alpha, &g_pass.alpha_blend) == S_OK;
  // The passes read the first level of their textures only.
  D3D11_SAMPLER_DESC point = PassSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  D3D11_SAMPLER_DESC linear = PassSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP);
  D3D11_SAMPLER_DESC wrap = PassSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP);
  point.max_lod = linear.max_lod = wrap.max_lod = 0.0f;
  ok = ok && D3D11Api_CreateSamplerState(&point, &g_pass.point) == S_OK;
  ok = ok && D3D11Api_CreateSamplerState(&linear, &g_pass.linear) == S_OK;
  ok = ok && D3D11Api_CreateSamplerState(&wrap, &g_pass.point_wrap) == S_OK;
  const D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
  ok = ok && D3D11Api_CreateRasterizerState(&raster, &g_pass.rasterizer) == S_OK;
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                       D3D11_COMPARISON_ALWAYS};
  const D3D11_DEPTH_STENCIL_DESC depth{0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, 0, 0xFF, 0xFF,
                                       keep, keep};
  ok = ok && D3D11Api_CreateDepthStencilState(&depth, &g_pass.depth_stencil) == S_OK;
  ok = ok && D3D11Api_CreateVertexShader(kPassVertexShader, sizeof kPassVertexShader - 1, &g_pass.vertex_shader) ==
                 S_OK;
  D3D11_INPUT_ELEMENT_DESC elements[9];
  elements[0] = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
  for (uint32_t i = 0; i < 8; ++i)
    elements[i + 1] = {"TEXCOORD", i, DXGI_FORMAT_R32G32_FLOAT, 0, 8 + 8 * i, D3D11_INPUT_PER_VERTEX_DATA, 0};
  ok = ok && D3D11Api_CreateInputLayout(elements, 9, kPassVertexShader, sizeof kPassVertexShader - 1,
                                        &g_pass.layout) == S_OK;
  D3D11_BUFFER_DESC desc{4 * kPassVertexFloats * 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                         D3D11_CPU_ACCESS_WRITE, 0, 0};
  ok = ok && D3D11Api_CreateBuffer(&desc, nullptr, &g_pass.vertices) == S_OK;
  if (!ok) {
    GraphFilter_D3D11_ReleasePassObjects();
    return false;
  }
  return true;
}

// The texture objects under a graph's first draw tile.
D3D11TextureObjects* FirstTileObjects(GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->format.on_device == 0 || graph->tile_count < 1)
    return nullptr;
  GraphDrawTile* tile = GraphTiles(graph);
  if (tile->piece == nullptr || tile->piece->objects == nullptr) return nullptr;
  auto* objects = static_cast<D3D11TextureObjects*>(tile->piece->objects);
  return objects->texture != nullptr && objects->view != nullptr ? objects : nullptr;
}

// The filter constants as last written, c0 onward.
float g_constants[kD3D11FilterConstantsSize / 4];

}  // namespace d3d11_filter_detail

using namespace d3d11_filter_detail;

void GraphFilter_D3D11_ReleasePassObjects() {
  ReleaseWith(g_pass.copy_blend, D3D11Api_ReleaseBlendState);
  ReleaseWith(g_pass.alpha_blend, D3D11Api_ReleaseBlendState);
  ReleaseWith(g_pass.point, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_pass.linear, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_pass.point_wrap, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_pass.rasterizer, D3D11Api_ReleaseRasterizerState);
  ReleaseWith(g_pass.depth_stencil, D3D11Api_ReleaseDepthStencilState);
  ReleaseWith(g_pass.layout, D3D11Api_ReleaseInputLayout);
  ReleaseWith(g_pass.vertex_shader, D3D11Api_ReleaseVertexShader);
  ReleaseWith(g_pass.vertices, D3D11Api_ReleaseBuffer);
}

// ---- user shaders ----

namespace d3d11_filter_detail {

bool g_fail_code_copy = false;

// Releases what a failed creation made and, when the caller handed its code over, frees it.
int FailUserShader(UserShaderObjects* objects, const void* code, int free_code) {
  ReleaseWith(objects->vertex, D3D11Api_ReleaseVertexShader);
  ReleaseWith(objects->pixel, D3D11Api_ReleasePixelShader);
  ReleaseWith(objects->geometry, D3D11Api_ReleaseGeometryShader);
  if (free_code != 0) ZIDIV_FREE(const_cast<void*>(code));
  return -1;
}

}  // namespace d3d11_filter_detail

void FailUserShaderCodeCopyForTest(bool fail) { d3d11_filter_detail::g_fail_code_copy = fail; }

int Graphics_D3D11_CreateUserShader(int handle, int kind, const void* code, int size, int free_code, int async) {
  // A loader thread makes the handle's own pending load: it must not wait for itself.
  ShaderHandleData* shader = GetShaderData(handle, async != 0 ? 1 : 0);
  UserShaderObjects* objects = ObjectsOf(shader);
  if (objects == nullptr) return -1;
  *objects = UserShaderObjects{};
  if (code == nullptr || size <= 0) return FailUserShader(objects, code, free_code);
  const size_t bytes = static_cast<size_t>(size);
  switch (kind) {
    case 0:
      if (D3D11Api_CreateVertexShaderAsync(code, bytes, &objects->vertex, async) == S_OK) break;
      objects->vertex = nullptr;
      LogAddUtf16Text(u"頂点シェーダーの作成に失敗しました\n");
      return FailUserShader(objects, code, free_code);
    case 1:
      if (D3D11Api_CreatePixelShaderAsync(code, bytes, &objects->pixel, async) == S_OK) break;
      objects->pixel = nullptr;
      LogAddUtf16Text(u"ピクセルシェーダーの作成に失敗しました\n");
      return FailUserShader(objects, code, free_code);
    case 2:
      if (D3D11Api_CreateGeometryShaderAsync(code, bytes, &objects->geometry, async) == S_OK) break;
      objects->geometry = nullptr;
      LogAddUtf16Text(u"ジオメトリシェーダーの作成に失敗しました\n");
      return FailUserShader(objects, code, free_code);
    default: return FailUserShader(objects, code, free_code);
  }
  // The handle keeps a copy of the code (its object is made again from it after a device
  // loss); a re-creation from that copy keeps it as it is.
  if (code != shader->code) {
    void* copy = d3d11_filter_detail::g_fail_code_copy ? nullptr : ZIDIV_ALLOC(bytes);
    if (copy == nullptr) {
      LogAddUtf16Text(u"メモリの確保に失敗しました");
      return FailUserShader(objects, code, free_code);
    }
    std::memcpy(copy, code, bytes);
    if (shader->code != nullptr) ZIDIV_FREE(shader->code);
    shader->code = copy;
  }
  shader->kind = kind;
  shader->code_size = size;
  if (free_code != 0 && code != shader->code) ZIDIV_FREE(const_cast<void*>(code));
  return 0;
}

// Binds the device object of a Shader handle of the stage's kind (0 vertex, 1 pixel, 2
// geometry): -1 for an invalid handle, one of another kind or one without its object.
int Graphics_D3D11_SetVertexShaderFromHandle(int handle) {
  ShaderHandleData* shader = GetShaderData(handle);
  UserShaderObjects* objects = ObjectsOf(shader);
  if (objects == nullptr || shader->kind != 0 || objects->vertex == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetVertexShader(objects->vertex, 1);
}

int Graphics_D3D11_SetPixelShaderFromHandle(int handle) {
  ShaderHandleData* shader = GetShaderData(handle);
  UserShaderObjects* objects = ObjectsOf(shader);
  if (objects == nullptr || shader->kind != 1 || objects->pixel == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetPixelShader(objects->pixel, 1);
}

int Graphics_D3D11_SetGeometryShaderFromHandle(int handle) {
  ShaderHandleData* shader = GetShaderData(handle);
  UserShaderObjects* objects = ObjectsOf(shader);
  if (objects == nullptr || shader->kind != 2 || objects->geometry == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetGeometryShader(objects->geometry);
}

int Graphics_D3D11_ReleaseUserShader(void* record) {
  UserShaderObjects* objects = ObjectsOf(static_cast<ShaderHandleData*>(record));
  if (objects == nullptr) return 0;
  if (objects->pixel != nullptr && GetD3D11StateCache().pixel_shader == objects->pixel)
    Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  if (objects->vertex != nullptr && GetD3D11StateCache().vertex_shader == objects->vertex)
    Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
  if (objects->geometry != nullptr && GetD3D11StateCache().geometry_shader == objects->geometry)
    Graphics_D3D11_StateCache_ResetGeometryShader();
  ReleaseWith(objects->vertex, D3D11Api_ReleaseVertexShader);
  ReleaseWith(objects->pixel, D3D11Api_ReleasePixelShader);
  ReleaseWith(objects->geometry, D3D11Api_ReleaseGeometryShader);
  return 0;
}

// ---- shader cache ----

int GraphFilter_D3D11_ShadersUsable() {
  return D3D11Api_IsDeviceCreated() != 0 && GetD3D11BaseShaders().shaders_usable != 0 ? 1 : 0;
}

int GraphFilter_D3D11_CreateShader(const char* file_name, int kind) {
  D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  if (packs.open == 0 || packs.filter_archive == nullptr || file_name == nullptr) return -1;
  uint64_t position = 0, size = 0;
  if (FindArchiveFileInfo(packs.filter_archive, kCharCodeAscii, file_name, &position, &size) != 0) return -1;
  const auto* image = static_cast<const uint8_t*>(GetArchiveImage(packs.filter_archive));
  if (image == nullptr || size == 0 || size > 0x7FFFFFFF) return -1;
  return CreateShaderFromCode(kind, image + position, static_cast<int>(size), 0);
}

int GraphFilter_D3D11_GetShader(int slot, const char* file_name) {
  return FilterCachedShader(slot, file_name, GraphFilter_D3D11_CreateShader);
}

// ---- work targets ----

int GraphFilter_D3D11_WorkTableEntry(int float_flag, int width, int height, int slot) {
  return WorkTable()[float_flag != 0 ? 1 : 0][SizeClass(width)][SizeClass(height)][WorkSlot(slot)];
}

int GraphFilter_D3D11_GetWorkTexture(int float_flag, int width, int height, int slot) {
  const int i = SizeClass(width), j = SizeClass(height);
  return FilterWorkGraph(WorkTable()[float_flag != 0 ? 1 : 0][i][j][WorkSlot(slot)], float_flag, 0, i, j);
}

int GraphFilter_D3D11_GaussPaddedSource(const GraphFilterInfo* info, int width, int height) {
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  int float_flag = 0;
  if (const GraphHandleData* g = GetGraphData(info->source))
    float_flag = g->image->format.float_channels != 0 ? 1 : 0;
  else if (const ShadowMapHandleData* map = GetShadowMapData(info->source))
    float_flag = map->float_flag != 0 ? 1 : 0;
  else
    return -1;
  const int padded = GraphFilter_D3D11_GetWorkTexture(float_flag, width, height, 2);
  const D3D11FilterTexture from = GraphFilter_D3D11_HandleTexture(info->source);
  const D3D11FilterTexture to = GraphFilter_D3D11_HandleTexture(padded);
  int pw = 0, ph = 0;
  if (padded < 0 || from.texture == nullptr || to.target_view == nullptr ||
      FilterHandleTextureSize(padded, &pw, &ph) != 0)
    return -1;
  // The rectangle, texel for texel, at the corner; then its last column stretched over the
  // columns right of it, its last row over the rows below and its last texel over the rest.
  const auto copy = [&](D3D11CopyRect rect, D3D11CopyRect onto) {
    if (onto.right > onto.left && onto.bottom > onto.top)
      Graphics_D3D11_StretchRect(from.texture, from.view, &rect, to.texture, to.target_view, &onto, 0, 0);
  };
  const int x1 = info->x1, y1 = info->y1, x2 = info->x2, y2 = info->y2;
  copy({x1, y1, x2, y2}, {0, 0, w, h});
  copy({x2 - 1, y1, x2, y2}, {w, 0, pw, h});
  copy({x1, y2 - 1, x2, y2}, {0, h, w, ph});
  copy({x2 - 1, y2 - 1, x2, y2}, {w, h, pw, ph});
  return padded;
}

// ---- passes ----

D3D11FilterTexture GraphFilter_D3D11_HandleTexture(int handle) {
  if (D3D11TextureObjects* o = FirstTileObjects(GetGraphData(handle))) return {o->texture, o->view, o->target_view};
  if (ShadowMapHandleData* map = GetShadowMapData(handle)) {
    const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(map);
    if (o != nullptr && o->texture != nullptr && o->view != nullptr) return {o->texture, o->view, o->target_view};
  }
  return {};
}

int GraphFilter_D3D11_SetupPasses(GraphFilterInfo* info, const GraphFilterParams*) {
  info->pass_count = -1;
  info->work_image = 0;
  if (info->blend_form == 0 && info->mode == kGraphFilterGauss) {
    info->pass_count = 2;
    info->work_image = 1;
  } else if (info->blend_form == 0 && info->mode == kGraphFilterSsao) {
    info->pass_count = 3;
    info->work_image = 1;
  } else {
    info->pass_count = 1;
  }
  if (info->x1 != info->dest_x || info->y1 != info->dest_y) info->work_image = 1;
  return 0;
}

int GraphFilter_D3D11_BeginPass(GraphFilterInfo* info, int* source, int* output) {
  // The call's source and destination may be shadow maps: one whole texture each, drawn into
  // through the map's own target view.
  GraphHandleData* call_source = GetGraphData(info->source);
  ShadowMapHandleData* source_map = call_source == nullptr ? GetShadowMapData(info->source) : nullptr;
  const int dest = info->dest;
  GraphHandleData* dest_graph = dest == kDrawScreenBack ? nullptr : GetGraphData(dest);
  ShadowMapHandleData* dest_map = dest == kDrawScreenBack || dest_graph != nullptr ? nullptr : GetShadowMapData(dest);
  if ((call_source == nullptr && source_map == nullptr) || GraphFilter_D3D11_HandleTexture(*source).texture == nullptr ||
      (dest != kDrawScreenBack && dest_graph == nullptr && dest_map == nullptr))
    return -1;
  const int source_float = call_source != nullptr ? (call_source->image->format.float_channels != 0 ? 1 : 0)
                                                  : (source_map->float_flag != 0 ? 1 : 0);
  const int dest_float = dest_graph != nullptr ? (dest_graph->image->format.float_channels != 0 ? 1 : 0)
                                               : dest_map != nullptr && dest_map->float_flag != 0 ? 1 : 0;
  const bool separate = (dest_graph != nullptr && dest_graph->image->format.drawable == 0) ||
                        (dest != kDrawScreenBack && info->source == dest);
  const FilterPassPlan plan = PlanFilterPass(*info, call_source, separate);
  const bool assemble = plan.assemble;
  const int out_slot = plan.out_slot, copy_slot = plan.copy_slot;
  if (assemble) {
    const int work = GraphFilter_D3D11_GetWorkTexture(source_float, call_source->width, call_source->height, copy_slot);
    D3D11TextureObjects* target = FirstTileObjects(GetGraphData(work));
    if (work < 0 || target == nullptr || target->target_view == nullptr) return -1;
    GraphDrawTile* tiles = GraphTiles(call_source);
    for (int t = 0; t < call_source->tile_count; ++t) {
      const GraphDrawTile& tile = tiles[t];
      auto* objects = tile.piece != nullptr ? static_cast<D3D11TextureObjects*>(tile.piece->objects) : nullptr;
      if (objects == nullptr || objects->texture == nullptr) return -1;
      const D3D11CopyRect from{tile.source_x, tile.source_y, tile.source_x + tile.width, tile.source_y + tile.height};
      const D3D11CopyRect to{tile.dest_x, tile.dest_y, tile.dest_x + tile.width, tile.dest_y + tile.height};
      Graphics_D3D11_StretchRect(objects->texture, objects->view, &from, target->texture, target->target_view, &to, 0,
                                 0);
    }
    *source = work;
  }
  if (out_slot < 0) {
    *output = dest;
    return 0;
  }
  int width = 0, height = 0;
  if (FilterOutputSize(*info, call_source, assemble, *source, &width, &height) != 0) return -1;
  const int work = GraphFilter_D3D11_GetWorkTexture(dest_float, width, height, out_slot);
  if (work < 0) return -1;
  *output = work;
  return 0;
}

int GraphFilter_D3D11_EndPasses() { return 0; }

int GraphFilter_D3D11_EndFilter(GraphFilterInfo* info, int last_output, int last_result) {
  if (last_result < 0) return 0;
  // The info's pass fields name the last pass's source and output; the call's destination is
  // kept apart. A result written straight into the destination needs no copy.
  const int dest = info->call_dest;
  if (last_output == dest || dest == kDrawScreenBack) return 0;
  const int scale = info->scale_factor > 1 ? info->scale_factor : 1;
  const int w = (info->x2 - info->x1) / scale, h = (info->y2 - info->y1) / scale;
  if (GetGraphData(dest) == nullptr) {
    // A shadow map takes the work target's rectangle by a copy draw into its own view.
    const D3D11FilterTexture from = GraphFilter_D3D11_HandleTexture(last_output), to = GraphFilter_D3D11_HandleTexture(dest);
    if (from.texture == nullptr || to.target_view == nullptr) return -1;
    const D3D11CopyRect rect{info->dest_x, info->dest_y, info->dest_x + w, info->dest_y + h};
    FlushPendingDrawing();
    Graphics_D3D11_StretchRect(from.texture, from.view, &rect, to.texture, to.target_view, &rect, 0, 0);
    return 0;
  }
  return CopyGraphRectToGraph(last_output, 0, 0, info->dest_x, info->dest_y, info->dest_x + w, info->dest_y + h,
                              info->dest_x, info->dest_y, dest) < 0
             ? -1
             : 0;
}

// ---- the pass draw ----

void GraphFilter_D3D11_SetConstants(int first, const float* values, int count) {
  D3D11ConstantBuffer* buffer = GetD3D11ConstantBuffers().filter;
  if (first < 0 || count <= 0 || (first + count) * 16 > kD3D11FilterConstantsSize) return;
  std::memcpy(&g_constants[first * 4], values, static_cast<size_t>(count) * 16);
  if (buffer == nullptr) return;
  D3D11WriteConstants(buffer, first * 16, values, count * 16);
  Graphics_D3D11_ConstantBuffer_Upload(buffer);
}

const float* GraphFilter_D3D11_Constants() { return g_constants; }

int GraphFilter_D3D11_DrawPass(int shader, const GraphFilterInfo* info, int linear, int divisor, int extra_graph,
                               int /*extra_is_depth*/, const float* custom, int third_graph, int third_wrap) {
  // A depth graph is read through its colour texture: graphs on this device keep no depth
  // texture of their own, so a depth picture is one drawn or written into a graph's red channel.
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const D3D11FilterTexture source = GraphFilter_D3D11_HandleTexture(info->source);
  if (source.texture == nullptr) return -1;
  ID3D11Texture2D* out_texture = nullptr;
  ID3D11RenderTargetView* out_view = nullptr;
  if (info->dest == kDrawScreenBack) {
    const D3D11ScreenResources& screen = GetD3D11ScreenResources();
    if (screen.sub_rtv != nullptr) {
      out_texture = screen.sub_texture;
      out_view = screen.sub_rtv;
    } else {
      out_texture = GetD3D11OutputWindows().records[0].back_buffer;
      out_view = GetD3D11OutputWindows().records[0].back_buffer_rtv;
    }
  } else {
    const D3D11FilterTexture out = GraphFilter_D3D11_HandleTexture(info->dest);
    out_texture = out.texture;
    out_view = out.target_view;
  }
  if (out_texture == nullptr || out_view == nullptr) return -1;
  UserShaderObjects* objects = ObjectsOf(GetShaderData(shader));
  if (objects == nullptr || objects->pixel == nullptr) return -1;
  ID3D11ShaderResourceView* extra_view = nullptr;
  ID3D11Texture2D* extra_texture = nullptr;
  D3D11CopyRect extra_rect{0, 0, 1, 1};
  const int extra = info->blend_form != 0 ? info->blend_graph : extra_graph;
  if (extra >= 0) {
    GraphHandleData* g = GetGraphData(extra);
    D3D11TextureObjects* e = FirstTileObjects(g);
    if (e == nullptr) return -1;
    extra_view = e->view;
    extra_texture = e->texture;
    const GraphDrawTile& tile = GraphTiles(g)[0];
    extra_rect = {tile.source_x, tile.source_y, tile.source_x + tile.width, tile.source_y + tile.height};
    if (info->blend_form != 0) {
      extra_rect.left += info->blend_x;
      extra_rect.top += info->blend_y;
      extra_rect.right = extra_rect.left + (info->x2 - info->x1);
      extra_rect.bottom = extra_rect.top + (info->y2 - info->y1);
    }
  }
  ID3D11ShaderResourceView* third_view = nullptr;
  if (third_graph >= 0) {
    D3D11TextureObjects* t = FirstTileObjects(GetGraphData(third_graph));
    if (t == nullptr) return -1;
    third_view = t->view;
  }
  if (!MakePassObjects()) return -1;
  FlushPendingDrawing();

  float sw, sh, dw, dh, ew = 1.0f, eh = 1.0f;
  PassTextureSize(source.texture, &sw, &sh);
  PassTextureSize(out_texture, &dw, &dh);
  if (extra_texture != nullptr) PassTextureSize(extra_texture, &ew, &eh);
  const int div = divisor > 1 ? divisor : 1;
  const int ox1 = info->dest_x, oy1 = info->dest_y;
  const int ox2 = ox1 + (info->x2 - info->x1) / div, oy2 = oy1 + (info->y2 - info->y1) / div;
  // Top-left, top-right, bottom-left, bottom-right.
  float vertices[4][kPassVertexFloats];
  for (int i = 0; i < 4; ++i) {
    const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
    float x, y;
    float pairs[8][2];
    if (custom != nullptr) {
      const float* v = custom + i * 21;
      x = v[0];
      y = v[1];
      for (int k = 0; k < 8; ++k) {
        pairs[k][0] = v[5 + 2 * k];
        pairs[k][1] = v[6 + 2 * k];
      }
    } else {
      x = static_cast<float>(right ? ox2 : ox1);
      y = static_cast<float>(bottom ? oy2 : oy1);
      const float u = static_cast<float>(right ? info->x2 : info->x1) / sw;
      const float v = static_cast<float>(bottom ? info->y2 : info->y1) / sh;
      for (auto& p : pairs) {
        p[0] = u;
        p[1] = v;
      }
      pairs[1][0] = static_cast<float>(right ? extra_rect.right : extra_rect.left) / ew;
      pairs[1][1] = static_cast<float>(bottom ? extra_rect.bottom : extra_rect.top) / eh;
    }
    vertices[i][0] = 2.0f * (x / dw) - 1.0f;
    vertices[i][1] = -(2.0f * (y / dh) - 1.0f);
    for (int k = 0; k < 8; ++k) {
      vertices[i][2 + 2 * k] = pairs[k][0];
      vertices[i][3 + 2 * k] = pairs[k][1];
    }
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(g_pass.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
  std::memcpy(mapped.data, vertices, sizeof vertices);
  D3D11Api_UnmapAsync(g_pass.vertices, 0, 0);

  D3D11ConstantBuffer* constants = GetD3D11ConstantBuffers().filter;
  Graphics_D3D11_SetPSConstantBufferRecords(3, 1, &constants);
  D3D11StateCache& cache = GetD3D11StateCache();
  D3D11Api_OMSetRenderTargets(1, &out_view, nullptr);
  ID3D11ShaderResourceView* views[3] = {source.view, extra_view, third_view};
  D3D11Api_PSSetShaderResources(0, 3, views);
  const D3D11_VIEWPORT viewport{0, 0, dw, dh, 0, 1};
  D3D11Api_RSSetViewports(1, &viewport);
  ID3D11SamplerState* main_sampler = linear != 0 ? g_pass.linear : g_pass.point;
  ID3D11SamplerState* samplers[3] = {main_sampler, main_sampler, third_wrap != 0 ? g_pass.point_wrap : g_pass.point};
  D3D11Api_PSSetSamplers(0, 3, samplers);
  D3D11Api_RSSetState(g_pass.rasterizer);
  D3D11Api_OMSetDepthStencilState(g_pass.depth_stencil, 0);
  D3D11Api_OMSetBlendState(info->output_write_mode == 1 ? g_pass.alpha_blend : g_pass.copy_blend, cache.blend_factor,
                           0xFFFFFFFFu);
  D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  D3D11Api_IASetInputLayout(g_pass.layout);
  D3D11Api_VSSetShader(g_pass.vertex_shader);
  D3D11Api_PSSetShader(objects->pixel);
  const uint32_t stride = kPassVertexFloats * 4, offset = 0;
  D3D11Api_IASetVertexBuffers(0, 1, &g_pass.vertices, &stride, &offset);
  D3D11Api_Draw(4, 0);

  RestoreCachedPipeline(3);
  return 0;
}

// ---- the tables ----

namespace d3d11_filter_detail {

const GraphFilterBackend kFilterTable = [] {
  GraphFilterBackend t{};
  t.shaders_usable = GraphFilter_D3D11_ShadersUsable;
  t.setup_passes = GraphFilter_D3D11_SetupPasses;
  t.begin_pass = GraphFilter_D3D11_BeginPass;
  t.end_passes = GraphFilter_D3D11_EndPasses;
  t.end_filter = GraphFilter_D3D11_EndFilter;
  t.mono = GraphFilter_D3D11_Mono;
  t.gauss = GraphFilter_D3D11_Gauss;
  t.down_scale = GraphFilter_D3D11_DownScale;
  t.bright_clip = GraphFilter_D3D11_BrightClip;
  t.brightness_scale = GraphFilter_D3D11_BrightnessScale;
  t.hsb = GraphFilter_D3D11_Hsb;
  t.invert = GraphFilter_D3D11_Invert;
  t.level = GraphFilter_D3D11_Level;
  t.two_color = GraphFilter_D3D11_TwoColor;
  t.gradient_map = GraphFilter_D3D11_GradientMap;
  t.replacement = GraphFilter_D3D11_Replacement;
  t.premultiplied_alpha = GraphFilter_D3D11_PremultipliedAlpha;
  t.interpolated_alpha = GraphFilter_D3D11_InterpolatedAlpha;
  t.float_color_scale = GraphFilter_D3D11_FloatColorScale;
  t.ssao = GraphFilter_D3D11_SsaoStep;
  t.blend = GraphFilter_D3D11_Blend;
  t.yuv_to_rgb = GraphFilter_D3D11_YuvToRgb;
  t.bicubic = GraphFilter_D3D11_Bicubic;
  t.lanczos3 = GraphFilter_D3D11_Lanczos3;
  t.channel_mix = GraphFilter_D3D11_ChannelMix;
  return t;
}();

}  // namespace d3d11_filter_detail

const GraphFilterBackend* GetD3D11GraphFilterBackend() { return &kFilterTable; }

void InstallD3D11GraphFilterEntries(GraphicsBackend* table) {
  table->graph_filter = &kFilterTable;
  table->create_user_shader = Graphics_D3D11_CreateUserShader;
  table->release_user_shader = Graphics_D3D11_ReleaseUserShader;
}

}  // namespace ZiDiv
