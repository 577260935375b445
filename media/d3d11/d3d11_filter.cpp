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

// ---- work targets: [work kind][log2 width][log2 height][slot] ----

constexpr int kSizeClasses = kFilterSizeClasses;
// Work kinds: integer channels, float channels, float channels of 32 bits (a graph of 32-bit
// floats filtered into itself keeps them through its work target).
constexpr int kWorkKinds = 3;
// Slots 0 and 1 are the passes' ping-pong targets; slot 2 holds the Gauss blur's edge-padded
// source (see GraphFilter_D3D11_GaussPaddedSource).
int g_work[kWorkKinds][kSizeClasses][kSizeClasses][3];
bool g_work_ready = false;

int (&WorkTable())[kWorkKinds][kSizeClasses][kSizeClasses][3] {
  if (!g_work_ready) {
    std::memset(g_work, 0xFF, sizeof g_work);
    g_work_ready = true;
  }
  return g_work;
}

int SizeClass(int size) { return FilterSizeClass(size); }
int WorkSlot(int slot) { return slot < 0 ? 0 : slot > 2 ? 2 : slot; }
int WorkKindIndex(int kind) { return kind < 0 ? 0 : kind >= kWorkKinds ? kWorkKinds - 1 : kind; }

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

int GraphFilter_D3D11_WorkKind(int handle) {
  if (const GraphHandleData* g = GetGraphData(handle)) {
    if (g->image == nullptr || g->image->format.float_channels == 0) return 0;
    return FilterFloatChannelBits(g->image->format) >= 32 ? 2 : 1;
  }
  const ShadowMapHandleData* map = GetShadowMapData(handle);
  return map != nullptr && map->float_flag != 0 ? 1 : 0;
}

int GraphFilter_D3D11_WorkTableEntry(int work_kind, int width, int height, int slot) {
  return WorkTable()[WorkKindIndex(work_kind)][SizeClass(width)][SizeClass(height)][WorkSlot(slot)];
}

int GraphFilter_D3D11_GetWorkTexture(int work_kind, int width, int height, int slot) {
  const int i = SizeClass(width), j = SizeClass(height), kind = WorkKindIndex(work_kind);
  return FilterWorkGraph(WorkTable()[kind][i][j][WorkSlot(slot)], kind != 0 ? 1 : 0, kind == 2 ? 32 : 0, i, j);
}

int GraphFilter_D3D11_GaussPaddedSource(const GraphFilterInfo* info, int width, int height) {
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  if (GetGraphData(info->source) == nullptr && GetShadowMapData(info->source) == nullptr) return -1;
  const int padded = GraphFilter_D3D11_GetWorkTexture(GraphFilter_D3D11_WorkKind(info->source), width, height, 2);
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
  const int source_kind = GraphFilter_D3D11_WorkKind(info->source);
  const int dest_kind = dest == kDrawScreenBack ? 0 : GraphFilter_D3D11_WorkKind(dest);
  const bool separate = (dest_graph != nullptr && dest_graph->image->format.drawable == 0) ||
                        (dest != kDrawScreenBack && FilterPassReadsItsDestination(*info, dest));
  const FilterPassPlan plan = PlanFilterPass(*info, call_source, separate);
  const bool assemble = plan.assemble;
  const int out_slot = plan.out_slot, copy_slot = plan.copy_slot;
  if (assemble) {
    const int work = GraphFilter_D3D11_GetWorkTexture(source_kind, call_source->width, call_source->height, copy_slot);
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
  const int work = GraphFilter_D3D11_GetWorkTexture(dest_kind, width, height, out_slot);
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
                               int extra_is_depth, const float* custom, int third_graph, int third_wrap) {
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
    // With the depth flag a filter reads the graph's depth buffer. A graph without one that
    // shaders can read (none asked for, or 16-bit depth) gives its colour texture, so that a
    // depth picture may also be drawn or written into a graph's red channel.
    if (info->blend_form == 0 && extra_is_depth != 0 && e->depth_shader_view != nullptr) {
      extra_view = e->depth_shader_view;
      extra_texture = e->depth_texture;
    }
    // The first draw tile's rectangle, or the one from the blend position and end point.
    FilterTexelRect rect{};
    if (FilterBlendRectangle(*info, g, &rect) != 0) return -1;
    extra_rect = {rect.left, rect.top, rect.right, rect.bottom};
  }
  ID3D11ShaderResourceView* third_view = nullptr;
  if (third_graph >= 0) {
    D3D11TextureObjects* t = FirstTileObjects(GetGraphData(third_graph));
    if (t == nullptr) return -1;
    third_view = t->view;
  }
  // A reducing pass reads whole blocks of the divisor's size: the columns and rows left over
  // are not read, so that each output pixel covers its own block and not a stretch of the rest.
  const int div = divisor > 1 ? divisor : 1;
  const int out_w = (info->x2 - info->x1) / div, out_h = (info->y2 - info->y1) / div;
  const D3D11CopyRect from{info->x1, info->y1, info->x1 + out_w * div, info->y1 + out_h * div};
  const D3D11CopyRect to{info->dest_x, info->dest_y, info->dest_x + out_w, info->dest_y + out_h};
  FlushPendingDrawing();
  D3D11ConstantBuffer* constants = GetD3D11ConstantBuffers().filter;
  Graphics_D3D11_SetPSConstantBufferRecords(3, 1, &constants);
  // The image copy draws the pass: its own states, the copy's vertex shaders (the one of eight
  // coordinates for a custom quad), the filter's pixel shader; the alpha blend only for output
  // write mode 1.
  Graphics_D3D11_StretchRect(source.texture, source.view, &from, out_texture, out_view, &to, linear,
                             info->output_write_mode == 1 ? 1 : 0, nullptr, objects->pixel, extra_texture, extra_view,
                             extra_view != nullptr ? &extra_rect : nullptr, custom, third_view != nullptr ? 1 : 0,
                             third_view, static_cast<uint8_t>(third_wrap != 0 ? 1 : 0));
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
