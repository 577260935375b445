// The graph filters' pass framework on the older device: the saved draw state, work targets,
// the filter shader cache, the pass draw and the filter table.
#include "media/d3d9/d3d9_filter.h"

#include <cstring>
#include <string>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shader_select.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_filter_detail {

// ---- work targets: [format class][log2 width][log2 height][slot] ----

// Slots 0 and 1 are the passes' ping-pong targets; slot 2 holds the Gauss blur's edge-padded
// source (see GraphFilter_D3D9_GaussPaddedSource).
int g_filter_work[4][kFilterSizeClasses][kFilterSizeClasses][3];
bool g_filter_work_ready = false;

int& FilterWorkEntry(int float_flag, int channel_bits, int width, int height, int slot) {
  if (!g_filter_work_ready) {
    std::memset(g_filter_work, 0xFF, sizeof g_filter_work);
    g_filter_work_ready = true;
  }
  const int kind = float_flag != 0 ? 2 + (channel_bits >= 32 ? 1 : 0) : 0;
  return g_filter_work[kind][FilterSizeClass(width)][FilterSizeClass(height)][slot < 0 ? 0 : slot > 2 ? 2 : slot];
}

// The float flag and channel bits of a graph's image (float formats 17-19 16-bit, 20-22 32-bit).
void FilterKindsOf(GraphHandleData* graph, int* float_flag, int* channel_bits) {
  *float_flag = 0;
  *channel_bits = 8;
  if (graph == nullptr || graph->image == nullptr) return;
  const GraphImageFormat& f = graph->image->format;
  if (f.platform_format >= 17 && f.platform_format <= 22) {
    *float_flag = 1;
    *channel_bits = f.platform_format <= 19 ? 16 : 32;
    return;
  }
  *float_flag = f.float_channels != 0 ? 1 : 0;
  *channel_bits = f.float_channels != 0 ? FilterFloatChannelBits(f) : f.channel_bits;
}

// The float flag and channel bits of a shadow map's colour: 16-bit integer, 16-bit or 32-bit
// float.
void FilterKindsOfMap(ShadowMapHandleData* map, int* float_flag, int* channel_bits) {
  const bool made = Graphics_D3D9_ShadowMapObjects(map) != nullptr;
  *float_flag = made && map->texture_format != 42 ? 1 : 0;
  *channel_bits = made && map->texture_format == 44 ? 32 : 16;
}

// ---- the saved draw state: one record (filters do not nest) ----

struct FilterSavedDrawState {
  IDirect3DSurface9* targets[8];
  IDirect3DSurface9* depth;
  int depth_test;
  int blend_mode, blend_param;
  int filter_mode;
  int alpha_test_mode, alpha_test_ref;
  int fog;
  int lighting;
};
FilterSavedDrawState g_filter_saved{};

void FilterSaveDrawState(int blend_mode) {
  const D3D9StateCache& cache = GetD3D9StateCache();
  const DrawSettings& s = GetDrawSettings();
  for (int i = 0; i < 8; ++i) g_filter_saved.targets[i] = cache.render_targets[i];
  for (int i = 1; i < 8; ++i)
    if (cache.render_targets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
  g_filter_saved.depth_test = s.depth_3d_state[0];
  g_filter_saved.blend_mode = s.blend_mode;
  g_filter_saved.blend_param = s.blend_param;
  g_filter_saved.filter_mode = s.filter_mode;
  g_filter_saved.alpha_test_mode = s.alpha_test_mode;
  g_filter_saved.alpha_test_ref = s.alpha_test_ref;
  g_filter_saved.fog = s.fog_enable;
  g_filter_saved.lighting = GetLightingEnable();
  SetUseDepthTest(0);
  SetBlendModeAndParam(blend_mode != 0 ? blend_mode : 14, 255);
  SetDrawFilterMode(1);
  SetAlphaTestMode(8, 0);
  SetFogSwitch(0);
  SetLightingEnable(0);
  g_filter_saved.depth = nullptr;
  if (D3D9Api_IsDeviceCreated() != 0 && D3D9Api_GetDepthStencilSurface(&g_filter_saved.depth) == S_OK)
    D3D9Api_SetDepthStencilSurface(nullptr);
}

void FilterRestoreDrawState() {
  if (D3D9Api_IsDeviceCreated() != 0 && g_filter_saved.depth != nullptr) {
    D3D9Api_SetDepthStencilSurface(g_filter_saved.depth);
    g_filter_saved.depth->Release();
  }
  g_filter_saved.depth = nullptr;
  for (int i = 0; i < 8; ++i)
    if (g_filter_saved.targets[i] != nullptr) Graphics_D3D9_StateCache_SetRenderTarget(g_filter_saved.targets[i], i);
  // The viewport goes to the device even when the mirror holds the same values.
  const IntRect& area = GetDrawSettings().draw_area;
  D3D9StateCache& cache = GetD3D9StateCache();
  const int reapply = cache.reapply;
  cache.reapply = 1;
  Graphics_D3D9_SetViewportRect(area.left, area.top, area.right, area.bottom);
  cache.reapply = reapply;
  SetLightingEnable(g_filter_saved.lighting);
  SetFogSwitch(g_filter_saved.fog);
  SetAlphaTestMode(g_filter_saved.alpha_test_mode, g_filter_saved.alpha_test_ref);
  SetDrawFilterMode(g_filter_saved.filter_mode);
  SetBlendModeAndParam(g_filter_saved.blend_mode, g_filter_saved.blend_param);
  SetUseDepthTest(g_filter_saved.depth_test);
  // The next ordinary draw sets its own stages, shaders and samplers again.
  cache.prepare_needed = 1;
}

// ---- the filter constants (layer 1 of the pixel float registers) ----

constexpr int kFilterPixelFloat = 3;
float g_filter_constants[64 * 4];
int g_filter_pass_draws = 0;
// The draw count when the call's passes were set up: a call whose steps drew nothing (the
// modes without a form here) has no work result to copy.
int g_filter_draws_at_setup = 0;

// The 40-byte pass vertex: position with 1/w, diffuse, specular, the source pair and the
// blend pair.
struct FilterPassVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(FilterPassVertex) == 40);
constexpr uint32_t kFilterPassFvf = 0x2C4;
constexpr uint32_t kFilterCustomFvf = 0x844;

// The texture under a graph's first draw tile, with the tile.
D3D9TextureObjects* FilterTileObjects(GraphHandleData* graph) {
  if (graph == nullptr || graph->image == nullptr || graph->image->format.on_device == 0 || graph->tile_count < 1)
    return nullptr;
  GraphDrawTile* tile = GraphTiles(graph);
  if (tile->piece == nullptr || tile->piece->objects == nullptr) return nullptr;
  auto* objects = static_cast<D3D9TextureObjects*>(tile->piece->objects);
  return objects->texture != nullptr ? objects : nullptr;
}

// What a pass reads and draws into for a handle: a graph's first draw tile (its texture, and
// its separate render target or level 0), or a shadow map's one texture and level surface.
struct FilterHandleObjects {
  IDirect3DTexture9* texture;
  IDirect3DSurface9* surface;
  D3D9TextureObjects* graph;  // a graph's objects, resolved after a pass; null for a map
};
FilterHandleObjects FilterObjectsOf(int handle) {
  if (D3D9TextureObjects* o = FilterTileObjects(GetGraphData(handle)))
    return {o->texture, o->multisample_surface != nullptr ? o->multisample_surface : o->surfaces[0], o};
  const D3D9ShadowMapObjects* map = Graphics_D3D9_ShadowMapObjects(GetShadowMapData(handle));
  if (map != nullptr && map->texture != nullptr && map->surface != nullptr) return {map->texture, map->surface, nullptr};
  return {};
}

// The surface a pass draws into: the back screen's, or the handle's (see above).
IDirect3DSurface9* FilterOutputSurface(int output, D3D9TextureObjects** objects) {
  *objects = nullptr;
  if (output == kDrawScreenBack) return D3D9ScreenSurface();
  const FilterHandleObjects o = FilterObjectsOf(output);
  *objects = o.graph;
  return o.surface;
}

// Draws a strip of four vertices into `target` with the filter's pixel shader (a Shader handle)
// reading the source in shader-texture slot 0 and the extra graph (or none, -1) in slot 1, as
// a user-shader draw is prepared; the front end's shader selection is put back afterwards.
int FilterDrawStrip(IDirect3DSurface9* target, int shader, int source, int extra, int linear, const void* vertices,
                    uint32_t fvf, uint32_t stride) {
  if (target == nullptr) return -1;
  const int kept_pixel = GetDrawSettings().pixel_shader;
  const int kept[2] = {GetShaderTextureGraph(0), GetShaderTextureGraph(1)};
  if (SelectPixelShaderHandle(shader) != 0 || SetShaderTextureGraph(0, source) != 0 ||
      SetShaderTextureGraph(1, extra >= 0 ? extra : -1) != 0)
    return -1;
  SetDrawFilterMode(linear != 0 ? 1 : 0);
  Graphics_Platform_FlushVertices(0);
  if (MV1_GetPendingDraw() != nullptr) MV1_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_StateCache_SetRenderTarget(target, 0);
  int result = Graphics_D3D9_PrepareShaderDraw(0, 0, 1, 1);
  // The pass reads its textures clamped, and its vertices are pre-transformed: no vertex shader.
  for (int i = 0; i < 2; ++i) Graphics_D3D9_StateCache_SetTextureAddress(3, i);
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_SetFVF(fvf);
  if (result == 0) {
    result = D3D9Api_DrawPrimitiveUP(5, 2, vertices, stride) == S_OK ? 0 : -1;
    ++GetD3D9DrawState().draw_calls;
    ++g_filter_pass_draws;
  }
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  GetD3D9StateCache().prepare_needed = 1;
  for (int slot = 0; slot < 2; ++slot) SetShaderTextureGraph(slot, kept[slot] != 0 ? kept[slot] : -1);
  SelectPixelShaderHandle(kept_pixel);
  return result;
}

// After a pass into a separate render target, its texture receives the result.
void FilterResolveTarget(D3D9TextureObjects* objects) {
  if (objects == nullptr || objects->multisample_surface == nullptr || objects->surfaces[0] == nullptr) return;
  Graphics_D3D9_EndSceneIfNeeded();
  D3D9Api_StretchRect(objects->multisample_surface, nullptr, objects->surfaces[0], nullptr, 0);
}

D3D9UserShader* FilterUserShader(int handle) {
  ShaderHandleData* shader = GetShaderData(handle);
  return shader != nullptr && shader->backend != nullptr ? static_cast<D3D9UserShader*>(shader->backend) : nullptr;
}

}  // namespace d3d9_filter_detail

using namespace d3d9_filter_detail;

// ---- shader cache ----

int GraphFilter_D3D9_ShadersUsable() {
  return D3D9Api_IsDeviceCreated() != 0 && GetD3D9BackendState().shaders_usable != 0 &&
                 GetD3D9ShaderPacks().filter_image != nullptr
             ? 1
             : 0;
}

int GraphFilter_D3D9_CreateShader(const char* file_name, int kind) {
  D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  if (packs.decoded == 0 || packs.filter_image == nullptr || file_name == nullptr) return -1;
  uint64_t position = 0, size = 0;
  if (FindArchiveFileInfo(&packs.filter_archive, packs.filter_archive.name_format, file_name, &position, &size) != 0)
    return -1;
  if (size == 0 || position > packs.filter_size || size > packs.filter_size - position || size > 0x7FFFFFFF)
    return -1;
  return CreateShaderFromCode(kind, packs.filter_image + position, static_cast<int>(size), 0);
}

int GraphFilter_D3D9_GetShader(int slot, const char* file_name) {
  return FilterCachedShader(slot, file_name, GraphFilter_D3D9_CreateShader);
}

// ---- work targets ----

int GraphFilter_D3D9_WorkTableEntry(int float_flag, int channel_bits, int width, int height, int slot) {
  return FilterWorkEntry(float_flag, channel_bits, width, height, slot);
}

int GraphFilter_D3D9_GetWorkTexture(int float_flag, int channel_bits, int width, int height, int slot) {
  return FilterWorkGraph(FilterWorkEntry(float_flag, channel_bits, width, height, slot), float_flag, channel_bits,
                         FilterSizeClass(width), FilterSizeClass(height));
}

int GraphFilter_D3D9_GaussPaddedSource(const GraphFilterInfo* info) {
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  int float_flag = 0, bits = 8;
  if (GraphHandleData* g = GetGraphData(info->source))
    FilterKindsOf(g, &float_flag, &bits);
  else if (ShadowMapHandleData* map = GetShadowMapData(info->source))
    FilterKindsOfMap(map, &float_flag, &bits);
  else
    return -1;
  const int padded = GraphFilter_D3D9_GetWorkTexture(float_flag, bits, w, h, 2);
  const int copy = GraphFilter_D3D9_GetShader(48, "Copy.pso");
  int sw = 0, sh = 0, pw = 0, ph = 0;
  if (padded < 0 || copy < 0 || FilterHandleTextureSize(info->source, &sw, &sh) != 0 ||
      FilterHandleTextureSize(padded, &pw, &ph) != 0 || sw < 1 || sh < 1)
    return -1;
  // The rectangle, texel for texel, at the corner.
  GraphFilterInfo pass = *info;
  pass.blend_form = 0;
  pass.dest = padded;
  pass.dest_x = 0;
  pass.dest_y = 0;
  if (GraphFilter_D3D9_DrawPass(copy, &pass, 0, 1, -1, nullptr) < 0) return -1;
  if (w < pw) {
    // The rectangle's last column, read at its texel centres, stretched over the columns right of it.
    float quad[4 * 21] = {};
    for (int i = 0; i < 4; ++i) {
      const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
      float* p = quad + i * 21;
      p[0] = static_cast<float>(right ? pw : w) - 0.5f;
      p[1] = static_cast<float>(bottom ? h : 0) - 0.5f;
      p[3] = 1.0f;
      p[5] = (static_cast<float>(info->x2) - 0.5f) / static_cast<float>(sw);
      p[6] = static_cast<float>(bottom ? info->y2 : info->y1) / static_cast<float>(sh);
    }
    if (GraphFilter_D3D9_DrawPass(copy, &pass, 0, 1, -1, quad) < 0) return -1;
  }
  return padded;
}

// ---- passes ----

int GraphFilter_D3D9_SetupPasses(GraphFilterInfo* info, const GraphFilterParams* params) {
  info->pass_count = -1;
  if (info->blend_form != 0) {
    info->pass_count = 1;
  } else {
    const int mode = info->mode;
    if ((mode == kGraphFilterHsb || mode == kGraphFilterHsb + 18) && params != nullptr && params->hsb_type == 1)
      info->pass_count = 1;
    if (mode == kGraphFilterGradientMap || mode == kGraphFilterGradientMap + 18) {
      // A gradient drawn into the current draw target is read with what was drawn into it.
      GraphHandleData* gradient = params != nullptr ? GetGraphData(params->gradient_graph) : nullptr;
      D3D9TextureObjects* o = FilterTileObjects(gradient);
      if (o != nullptr && o->multisample_surface != nullptr && GetDrawSettings().draw_target == params->gradient_graph) {
        // Drawing still waiting in the vertex batch (or a deferred model) goes into it first.
        Graphics_Platform_FlushVertices(0);
        if (MV1_GetPendingDraw() != nullptr) MV1_FlushPendingDraw();
        FilterResolveTarget(o);
      }
    }
    if (info->pass_count < 0)
      info->pass_count = mode == kGraphFilterGauss || mode == kGraphFilterHsb || mode == kGraphFilterHsb + 18 ? 2 : 1;
  }
  info->work_image = 1;
  if (GraphFilter_D3D9_ShadersUsable() == 0) info->pass_count = 1;
  g_filter_draws_at_setup = g_filter_pass_draws;
  Graphics_D3D9_BeginSceneIfNeeded();
  FilterSaveDrawState(info->output_write_mode);
  return 0;
}

int GraphFilter_D3D9_BeginPass(GraphFilterInfo* info, int* source, int* output) {
  const int dest = info->dest;
  if (GraphFilter_D3D9_ShadersUsable() == 0) {
    *output = dest;
    return 0;
  }
  // The call's source and destination may be shadow maps: one whole texture each, drawn into
  // through the map's level surface.
  GraphHandleData* call_source = GetGraphData(info->source);
  ShadowMapHandleData* source_map = call_source == nullptr ? GetShadowMapData(info->source) : nullptr;
  GraphHandleData* dest_graph = dest == kDrawScreenBack ? nullptr : GetGraphData(dest);
  ShadowMapHandleData* dest_map = dest == kDrawScreenBack || dest_graph != nullptr ? nullptr : GetShadowMapData(dest);
  const bool current = GetGraphData(*source) != nullptr || FilterObjectsOf(*source).texture != nullptr;
  if ((call_source == nullptr && source_map == nullptr) || !current ||
      (dest != kDrawScreenBack && dest_graph == nullptr && dest_map == nullptr))
    return -1;
  int source_float = 0, source_bits = 8, dest_float = 0, dest_bits = 8;
  if (call_source != nullptr)
    FilterKindsOf(call_source, &source_float, &source_bits);
  else
    FilterKindsOfMap(source_map, &source_float, &source_bits);
  if (dest_map != nullptr)
    FilterKindsOfMap(dest_map, &dest_float, &dest_bits);
  else
    FilterKindsOf(dest_graph, &dest_float, &dest_bits);
  const bool in_place = FilterPassReadsItsDestination(*info, dest) && info->work_image != 0;
  const bool separate = (dest_graph != nullptr && (dest_graph->image->format.drawable == 0 || in_place)) ||
                        (dest_map != nullptr && in_place);
  const FilterPassPlan plan = PlanFilterPass(*info, call_source, separate);
  const bool assemble = plan.assemble;
  const int out_slot = plan.out_slot, copy_slot = plan.copy_slot;
  if (assemble) {
    // Each tile drawn as a quad into a work target of the graph's own size.
    const int work =
        GraphFilter_D3D9_GetWorkTexture(source_float, source_bits, call_source->width, call_source->height, copy_slot);
    D3D9TextureObjects* target = FilterTileObjects(GetGraphData(work));
    if (work < 0 || target == nullptr) return -1;
    // Each tile copied as it lies in the graph, colour and alpha, in the filter's blend (a plain
    // copy), with point sampling on whole texels.
    Graphics_D3D9_StateCache_SetRenderTarget(target->surfaces[0], 0);
    SetDrawFilterMode(0);
    GraphDrawTile* tiles = GraphTiles(call_source);
    int result = 0;
    for (int t = 0; t < call_source->tile_count && result == 0; ++t) {
      const GraphDrawTile& tile = tiles[t];
      const int piece = tile.piece != nullptr ? static_cast<int>(tile.piece - call_source->image->pieces) : -1;
      D3D9BatchVertex v[4]{};
      for (int i = 0; i < 4; ++i)
        v[i] = {tile.vertex_x[i] - 0.5f, tile.vertex_y[i] - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, tile.vertex_u[i], tile.vertex_v[i]};
      if (piece < 0 || piece >= call_source->image->piece_count) {
        result = -1;
        break;
      }
      result = Graphics_D3D9_DrawVerticesForFilter(v, 4, 5, call_source->image, 0, 0x1, 1, 0, 0, 0, piece, 0);
      ++g_filter_pass_draws;
    }
    if (result != 0) return -1;
    *source = work;
  }
  if (out_slot < 0) {
    *output = dest;
    return 0;
  }
  int width = 0, height = 0;
  if (FilterOutputSize(*info, call_source, assemble, *source, &width, &height) != 0) return -1;
  const int work = GraphFilter_D3D9_GetWorkTexture(dest_float, dest_bits, width, height, out_slot);
  if (work < 0) return -1;
  *output = work;
  return 0;
}

int GraphFilter_D3D9_EndPasses() {
  FilterRestoreDrawState();
  return 0;
}

int GraphFilter_D3D9_EndFilter(GraphFilterInfo* info, int last_output, int last_result) {
  if (last_result < 0 || GraphFilter_D3D9_ShadersUsable() == 0) return 0;
  if (g_filter_pass_draws == g_filter_draws_at_setup) return 0;
  // The call's destination: its graph, a shadow map, or the back screen.
  const int dest = info->dest_graph != nullptr                  ? info->dest_graph->header.handle
                   : GetShadowMapData(info->call_dest) != nullptr ? info->call_dest
                                                                  : kDrawScreenBack;
  const bool in_place = info->source_graph != nullptr && info->source_graph == info->dest_graph;
  if (last_output == dest && !(info->work_image != 0 && in_place)) return 0;
  if (last_output == dest || dest == kDrawScreenBack) return 0;
  const int scale = info->scale_factor > 1 ? info->scale_factor : 1;
  const int w = (info->x2 - info->x1) / scale, h = (info->y2 - info->y1) / scale;
  if (info->dest_graph == nullptr) {
    // A shadow map takes the work target's rectangle into its level surface.
    const FilterHandleObjects from = FilterObjectsOf(last_output), to = FilterObjectsOf(dest);
    IDirect3DSurface9* read = from.graph != nullptr ? from.graph->surfaces[0] : from.surface;
    if (read == nullptr || to.surface == nullptr) return -1;
    const RECT rect{info->dest_x, info->dest_y, info->dest_x + w, info->dest_y + h};
    Graphics_D3D9_EndSceneIfNeeded();
    return D3D9Api_StretchRect(read, &rect, to.surface, &rect, D3DTEXF_NONE) == S_OK ? 0 : -1;
  }
  return CopyGraphRectToGraph(last_output, 0, 0, info->dest_x, info->dest_y, info->dest_x + w, info->dest_y + h,
                              info->dest_x, info->dest_y, dest) < 0
             ? -1
             : 0;
}

// ---- constants ----

void GraphFilter_D3D9_SetConstants(const float* values, int count) {
  D3D9ShaderConstantSet& set = GetD3D9ShaderConstants();
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set, 3);
  if (count <= 0) return;
  if (count > 64) count = 64;
  std::memcpy(g_filter_constants, values, static_cast<size_t>(count) * 16);
  Graphics_D3D9_ShaderConstants_Set(&set, kFilterPixelFloat, 1, 0, values, count, 0);
}

void GraphFilter_D3D9_ClearConstants(int count) {
  if (count > 0) Graphics_D3D9_ShaderConstants_ClearUseArea(&GetD3D9ShaderConstants(), kFilterPixelFloat, 1, 0, count);
}

const float* GraphFilter_D3D9_Constants() { return g_filter_constants; }
int GraphFilter_D3D9_PassDraws() { return g_filter_pass_draws; }

// ---- the pass draw ----

int GraphFilter_D3D9_DrawPass(int shader, const GraphFilterInfo* info, int linear, int divisor, int extra_graph,
                              const float* custom) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const FilterHandleObjects source = FilterObjectsOf(info->source);
  if (source.texture == nullptr) return -1;
  D3D9TextureObjects* out_objects = nullptr;
  IDirect3DSurface9* target = FilterOutputSurface(info->dest, &out_objects);
  const D3D9UserShader* user = FilterUserShader(shader);
  if (target == nullptr || user == nullptr || user->object == nullptr) return -1;
  const int extra = info->blend_form != 0 ? info->blend_graph : extra_graph;
  D3D9TextureObjects* extra_objects = nullptr;
  float eu[2] = {0.0f, 1.0f}, ev[2] = {0.0f, 1.0f};
  if (extra >= 0) {
    GraphHandleData* g = GetGraphData(extra);
    extra_objects = FilterTileObjects(g);
    if (extra_objects == nullptr) return -1;
    const GraphDrawTile& tile = GraphTiles(g)[0];
    if (info->extra[kBlendExtraPositionGiven] != 0) {
      // From the blend position to the end point (or over the source's size), in the texture.
      int ew = 0, eh = 0;
      FilterTexelRect rect{};
      if (GetGraphTextureSize(extra, &ew, &eh) != 0 || ew < 1 || eh < 1 || FilterBlendRectangle(*info, g, &rect) != 0)
        return -1;
      eu[0] = static_cast<float>(rect.left) / static_cast<float>(ew);
      ev[0] = static_cast<float>(rect.top) / static_cast<float>(eh);
      eu[1] = static_cast<float>(rect.right) / static_cast<float>(ew);
      ev[1] = static_cast<float>(rect.bottom) / static_cast<float>(eh);
    } else {
      eu[0] = tile.vertex_u[0], eu[1] = tile.vertex_u[1];
      ev[0] = tile.vertex_v[0], ev[1] = tile.vertex_v[2];
    }
  }
  int result;
  if (custom != nullptr) {
    result = FilterDrawStrip(target, shader, info->source, extra_objects != nullptr ? extra : -1, linear, custom,
                             kFilterCustomFvf, 84);
  } else {
    int sw = 0, sh = 0;
    if (FilterHandleTextureSize(info->source, &sw, &sh) != 0 || sw < 1 || sh < 1) return -1;
    // A reducing pass reads whole blocks of the divisor's size: the columns and rows left over
    // are not read, so that each output pixel covers its own block and not a stretch of the rest.
    const int div = divisor > 1 ? divisor : 1;
    const int out_w = (info->x2 - info->x1) / div, out_h = (info->y2 - info->y1) / div;
    const int read_x2 = info->x1 + out_w * div, read_y2 = info->y1 + out_h * div;
    const float x1 = static_cast<float>(info->dest_x) - 0.5f, y1 = static_cast<float>(info->dest_y) - 0.5f;
    const float x2 = static_cast<float>(info->dest_x + out_w) - 0.5f;
    const float y2 = static_cast<float>(info->dest_y + out_h) - 0.5f;
    FilterPassVertex v[4]{};
    for (int i = 0; i < 4; ++i) {
      const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
      v[i] = {right ? x2 : x1, bottom ? y2 : y1, 0.0f, 1.0f, 0xFFFFFFFFu, 0,
              static_cast<float>(right ? read_x2 : info->x1) / static_cast<float>(sw),
              static_cast<float>(bottom ? read_y2 : info->y1) / static_cast<float>(sh),
              right ? eu[1] : eu[0], bottom ? ev[1] : ev[0]};
    }
    result = FilterDrawStrip(target, shader, info->source, extra_objects != nullptr ? extra : -1, linear, v,
                             kFilterPassFvf, sizeof(FilterPassVertex));
  }
  if (result == 0) FilterResolveTarget(out_objects);
  return result;
}

// ---- the table ----

namespace d3d9_filter_detail {

const GraphFilterBackend kFilterTable = [] {
  GraphFilterBackend t{};
  t.shaders_usable = GraphFilter_D3D9_ShadersUsable;
  t.setup_passes = GraphFilter_D3D9_SetupPasses;
  t.begin_pass = GraphFilter_D3D9_BeginPass;
  t.end_passes = GraphFilter_D3D9_EndPasses;
  t.end_filter = GraphFilter_D3D9_EndFilter;
  t.mono = GraphFilter_D3D9_Mono;
  t.gauss = GraphFilter_D3D9_Gauss;
  t.down_scale = GraphFilter_D3D9_DownScale;
  t.bright_clip = GraphFilter_D3D9_BrightClip;
  t.brightness_scale = GraphFilter_D3D9_BrightnessScale;
  t.hsb = GraphFilter_D3D9_Hsb;
  t.invert = GraphFilter_D3D9_Invert;
  t.level = GraphFilter_D3D9_Level;
  t.two_color = GraphFilter_D3D9_TwoColor;
  t.gradient_map = GraphFilter_D3D9_GradientMap;
  t.replacement = GraphFilter_D3D9_Replacement;
  t.premultiplied_alpha = GraphFilter_D3D9_PremultipliedAlpha;
  t.interpolated_alpha = GraphFilter_D3D9_InterpolatedAlpha;
  t.float_color_scale = GraphFilter_D3D9_FloatColorScale;
  t.ssao = GraphFilter_D3D9_Ssao;
  t.blend = GraphFilter_D3D9_Blend;
  t.yuv_to_rgb = GraphFilter_D3D9_YuvToRgb;
  t.bicubic = GraphFilter_D3D9_Bicubic;
  t.lanczos3 = GraphFilter_D3D9_Lanczos3;
  t.channel_mix = GraphFilter_D3D9_ChannelMix;
  return t;
}();

}  // namespace d3d9_filter_detail

const GraphFilterBackend* GetD3D9GraphFilterBackend() { return &kFilterTable; }

}  // namespace ZiDiv
