#include "media/d3d9/d3d9_draw.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>
#include <cstring>

#include "media/core/memory_arith.h"
#include "media/core/system_services.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/camera.h"
#include "media/graphics/device_quads.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shader_select.h"
#include "media/image/color_pack.h"
#include "media/model/model_layer.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_draw_detail {

D3D9DrawState g_draw{};

using Vertex = D3D9BatchVertex;
static_assert(sizeof(Vertex) == kD3D9BatchStride);

D3D9TextureObjects* Objects(const GraphTexturePiece* piece) {
  return static_cast<D3D9TextureObjects*>(piece->objects);
}

uint32_t DrawFlags(const GraphHandleData* graph, int transparent, bool integer) {
  return ImageDrawFlags(graph, transparent, integer);
}

// The plain texture a flat draw of the piece reads: its texture, or a cube map's first face.
IDirect3DTexture9* FlatTexture(D3D9TextureObjects* o) {
  if (o == nullptr) return nullptr;
  if (o->texture != nullptr || o->cube_texture == nullptr) return o->texture;
  // The face copy is refreshed at each draw; batched quads that read the copy go first.
  if (o->face_texture != nullptr && g_draw.draw_texture == o->face_texture) FlushPendingDrawing();
  return D3D9CubeFaceTexture(o);
}

// 1 to draw, 0 when the graph has nothing on the device, -1 without a device. A cube graph
// draws its first face.
int Open(GraphHandleData* graph, uint32_t flags) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->tile_count < 1) return 0;
  IDirect3DTexture9* texture = FlatTexture(Objects(GraphTiles(graph)[0].piece));
  if (texture == nullptr) return 0;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetDrawTexture(texture);
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  return 1;
}

void NextTile(GraphHandleData* graph, int index, uint32_t flags) {
  if (index == 0) return;
  Graphics_D3D9_SetDrawTexture(FlatTexture(Objects(GraphTiles(graph)[index].piece)));
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
}

constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
constexpr int kBlendBatchLimit = kD3D9BatchLimit * kD3D9BatchStride / kD3D9BlendStride;

// The blend graph set for the draws, when it has an image on the device.
GraphHandleData* ActiveBlendGraph() {
  const int handle = GetDrawSettings().pattern_graph;
  if (handle <= 0 || g_draw.blend_texture == nullptr) return nullptr;
  GraphHandleData* g = GetGraphData(handle);
  return g != nullptr && g->image != nullptr && g->tile_count > 0 ? g : nullptr;
}

// Binds the blend tile that goes with tile `index` of the graph (the same tile of a blend
// graph cut alike, else its first); null when there is none.
const GraphDrawTile* BindBlendTile(const GraphHandleData* graph, int index) {
  GraphHandleData* blend = ActiveBlendGraph();
  if (blend == nullptr) return nullptr;
  const GraphDrawTile* tiles = GraphTiles(blend);
  const GraphDrawTile* tile = blend->tile_count == graph->tile_count ? &tiles[index] : &tiles[0];
  const D3D9TextureObjects* o = tile->piece != nullptr ? Objects(tile->piece) : nullptr;
  if (o == nullptr || o->texture == nullptr) return nullptr;
  if (o->texture != g_draw.blend_texture) {
    FlushPendingDrawing();
    g_draw.blend_texture = o->texture;
    g_draw.blend_inverse_width = 1.0f / static_cast<float>(tile->piece->texture_width);
    g_draw.blend_inverse_height = 1.0f / static_cast<float>(tile->piece->texture_height);
    Graphics_D3D9_PrepareDraw(g_draw.prepared_flags);
  }
  return tile;
}

// Room for `count` pattern-blend vertices at the batch's end (a batch of plain vertices, or one
// without room, is drawn first); null when the draw is suppressed.
D3D9BlendVertex* ReserveBlendBatch(int count) {
  if (g_draw.draw_suppressed != 0) return nullptr;
  MV1_FlushPendingDraw();
  if (g_draw.count > 0 && (g_draw.batch_blend == 0 || g_draw.primitive != D3DPT_TRIANGLELIST ||
                           g_draw.count + count >= kBlendBatchLimit))
    Graphics_D3D9_FlushVertexBatch(0);
  g_draw.batch_blend = 1;
  g_draw.batch_plain = 0;
  g_draw.primitive = D3DPT_TRIANGLELIST;
  auto* out = reinterpret_cast<D3D9BlendVertex*>(g_draw.vertices) + g_draw.count;
  g_draw.count += count;
  return out;
}

// Writes the six vertices top-left, top-right, bottom-left, bottom-right, bottom-left,
// top-right of four placed corners. Under a blend graph each corner also gets the blend
// texture's coordinates, by the pattern's placement in the draw settings: on the screen from
// the corner's screen position (the vertex plus the half pixel every vertex of this device is
// placed back by), or over the graph from the corner's graph pixel; gx, gy (when given) are
// the corners' graph pixels, else they follow from u and v. With `by_corner`, over the graph,
// each corner is measured from the blend tile's corner of the same place (top-left, top-right,
// bottom-left, bottom-right) rather than from its top-left one.
void WriteCorners(const float x[4], const float y[4], const float u[4], const float v[4],
                  GraphHandleData* graph = nullptr, int tile_index = 0, const float* gx = nullptr,
                  const float* gy = nullptr, bool by_corner = false) {
  const float z = GetDrawSettings().depth_2d;
  if (graph != nullptr && g_draw.blend_vertices != 0) {
    const GraphDrawTile* blend_tile = BindBlendTile(graph, tile_index);
    D3D9BlendVertex* out = ReserveBlendBatch(6);
    if (out == nullptr) return;
    const GraphDrawTile& t = GraphTiles(graph)[tile_index];
    // A pattern fixed to the screen is measured from the blend tile's top-left corner.
    const bool on_screen = GetDrawSettings().pattern_position_mode == 1;
    for (int i = 0; i < 6; ++i) {
      const int k = kOrder[i];
      const int corner = by_corner && !on_screen ? k : 0;
      const float bx = blend_tile != nullptr ? blend_tile->vertex_x[corner] : 0.0f;
      const float by = blend_tile != nullptr ? blend_tile->vertex_y[corner] : 0.0f;
      const float px = gx != nullptr ? gx[k] : t.vertex_x[0] + (u[k] - t.vertex_u[0]) * t.piece->texture_width;
      const float py = gy != nullptr ? gy[k] : t.vertex_y[0] + (v[k] - t.vertex_v[0]) * t.piece->texture_height;
      float bu = 0.0f, bv = 0.0f;
      if (blend_tile != nullptr)
        PlacePatternCorner(x[k] + 0.5f, y[k] + 0.5f, px, py, bx, by, g_draw.blend_inverse_width,
                           g_draw.blend_inverse_height, &bu, &bv);
      out[i] = D3D9BlendVertex{x[k], y[k], z, 1.0f, g_draw.color, 0u, bu, bv, u[k], v[k]};
    }
    return;
  }
  Vertex* out = Graphics_D3D9_ReserveBatch(D3DPT_TRIANGLELIST, 6);
  if (out == nullptr) return;
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[i];
    out[i] = Vertex{x[k], y[k], z, 1.0f, g_draw.color, u[k], v[k]};
  }
}

// Appends the two triangles of a quad, its edges moved by `shift` (pixel centres of
// pre-transformed vertices lie on whole coordinates: an edge on a pixel's edge moves back by
// half a pixel, unless the quad was placed so already).
void WriteQuad(const DeviceQuad& q, GraphHandleData* graph, int tile_index, float shift = -0.5f) {
  const float x[4] = {q.left + shift, q.right + shift, q.left + shift, q.right + shift};
  const float y[4] = {q.top + shift, q.top + shift, q.bottom + shift, q.bottom + shift};
  const float u[4] = {q.u_left, q.u_right, q.u_left, q.u_right};
  const float v[4] = {q.v_top, q.v_top, q.v_bottom, q.v_bottom};
  WriteCorners(x, y, u, v, graph, tile_index);
}

// The primitives `count` vertices (at least one) make in a list or strip of the type; 0 for a
// type there is none of.
uint32_t PrimitiveCount(int primitive_type, int count) {
  const auto n = static_cast<uint32_t>(count);
  switch (primitive_type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n - 1;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n >= 2 ? n - 2 : 0;
    default: return 0;
  }
}

}  // namespace d3d9_draw_detail

using namespace d3d9_draw_detail;

D3D9DrawState& GetD3D9DrawState() { return g_draw; }

void ResetD3D9DrawForTest() {
  g_draw.prepared_flags = 0;
  g_draw.draw_texture = nullptr;
  g_draw.draw_suppressed = 0;
  g_draw.prepared_modulate = 0;
  g_draw.color = 0xFFFFFFFFu;
  g_draw.count = 0;
  g_draw.primitive = D3DPT_TRIANGLELIST;
  g_draw.draw_calls = 0;
  g_draw.preparations = 0;
  g_draw.blend_texture = nullptr;
  g_draw.blend_kind = 0;
  g_draw.blend_values[0] = g_draw.blend_values[1] = 0;
  g_draw.blend_vertices = 0;
  g_draw.batch_blend = 0;
  g_draw.batch_plain = 0;
  g_draw.draw_target_flag = 0;
}

void Graphics_D3D9_BeginSceneIfNeeded() {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || b.scene_open != 0) return;
  D3D9Api_BeginScene();
  b.scene_open = 1;
  g_draw.prepared_flags = 0;
}

void Graphics_D3D9_EndSceneIfNeeded() {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || b.scene_open == 0) return;
  D3D9Api_EndScene();
  b.scene_open = 0;
}

int Graphics_D3D9_FlushVertexBatch(int async) {
  // A loader thread's flush runs on the main thread, which owns the batch.
  if (async != 0) return D3D9Api_RunOnMainThread(async, [](void*) { return Graphics_D3D9_FlushVertexBatch(0); }, nullptr);
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (g_draw.count > 0 && GetEndRequest() == 0) {
    Graphics_D3D9_BeginSceneIfNeeded();
    Graphics_D3D9_StateCache_SetFVF(g_draw.batch_blend != 0   ? kD3D9BlendFvf
                                    : g_draw.batch_plain != 0 ? kD3D9PlainFvf
                                                              : kD3D9BatchFvf);
    const int per_primitive = g_draw.primitive == D3DPT_LINELIST ? 2 : 3;
    D3D9Api_DrawPrimitiveUP(g_draw.primitive, static_cast<uint32_t>(g_draw.count / per_primitive), g_draw.vertices,
                            g_draw.batch_blend != 0   ? kD3D9BlendStride
                            : g_draw.batch_plain != 0 ? kD3D9PlainStride
                                                      : kD3D9BatchStride);
    ++g_draw.draw_calls;
  }
  g_draw.count = 0;
  return 0;
}

int Graphics_D3D9_ApplyDrawColor() {
  const DrawSettings& s = GetDrawSettings();
  // The plain mode draws opaque whatever its value; the others carry their value as alpha.
  int alpha = s.blend_mode == 0 ? 255 : s.blend_param;
  alpha = std::clamp(alpha, 0, 255);
  const uint32_t color = static_cast<uint32_t>(alpha) << 24 | (s.brightness & 0xFFFFFFu);
  // Each vertex carries the colour it was written with, so what is batched stays as it is. Only
  // a colour the last preparation does not modulate by (anything but white) needs a new one;
  // modulating by white changes nothing, so a preparation that modulates serves every colour.
  if ((color & 0xFFFFFFu) != 0xFFFFFFu && g_draw.prepared_modulate == 0) GetD3D9StateCache().prepare_needed = 1;
  g_draw.color = color;
  return 0;
}

namespace {

// Room for `count` vertices of the batch kind `plain` (untextured 20-byte vertices, or textured
// ones), of at most `limit` in the batch: a batch of another primitive or kind, a blend batch or
// one that would pass the limit is drawn first.
template <typename Vertex>
Vertex* ReserveBatchOf(uint32_t primitive, int count, int plain, int limit) {
  if (g_draw.draw_suppressed != 0) return nullptr;
  MV1_FlushPendingDraw();
  if ((g_draw.count > 0 && (g_draw.primitive != primitive || g_draw.batch_blend != 0 || g_draw.batch_plain != plain)) ||
      g_draw.count + count >= limit)
    Graphics_D3D9_FlushVertexBatch(0);
  g_draw.batch_blend = 0;
  g_draw.batch_plain = plain;
  g_draw.primitive = primitive;
  auto* out = reinterpret_cast<Vertex*>(g_draw.vertices) + g_draw.count;
  g_draw.count += count;
  return out;
}

}  // namespace

D3D9BatchVertex* Graphics_D3D9_ReserveBatch(uint32_t primitive, int count) {
  return ReserveBatchOf<D3D9BatchVertex>(primitive, count, 0, kD3D9BatchLimit);
}

D3D9PlainVertex* Graphics_D3D9_ReservePlainBatch(uint32_t primitive, int count) {
  return ReserveBatchOf<D3D9PlainVertex>(primitive, count, 1, kD3D9PlainBatchLimit);
}

void Graphics_D3D9_SetDrawTexture(IDirect3DTexture9* texture) {
  D3D9StateCache& cache = GetD3D9StateCache();
  if (texture == g_draw.draw_texture && cache.reapply == 0) return;
  if (cache.reapply == 0) FlushPendingDrawing();
  // Between none and some the blend choice changes; between two textures only the binding. A
  // re-apply binds it again at the next draw.
  g_draw.draw_texture = texture;
  cache.prepare_needed = 1;
  if (cache.reapply != 0) D3D9MarkBlendDirty();
}

int Graphics_D3D9_SetBlendImageSettingsFor(GraphHandleData* blend, int kind, const int values[2]) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  IDirect3DTexture9* texture = nullptr;
  float inverse_w = 0.0f, inverse_h = 0.0f;
  if (blend != nullptr && blend->image != nullptr && blend->image->piece_count > 0) {
    const GraphTexturePiece& piece = blend->image->pieces[0];
    const D3D9TextureObjects* o = Objects(&piece);
    if (o != nullptr && o->texture != nullptr) {
      texture = o->texture;
      inverse_w = 1.0f / static_cast<float>(piece.texture_width);
      inverse_h = 1.0f / static_cast<float>(piece.texture_height);
    }
  }
  // Without a graph on the device (the filter draw clears the blend texture this way) the front
  // end's blend graph is forgotten too, so that nothing later takes it up again.
  if (texture == nullptr && (blend == nullptr || blend->image == nullptr || blend->image->format.on_device == 0) &&
      GetDrawSettings().pattern_graph > 0)
    SetPatternGraphStored(-1, -1, -1);
  const int none[2] = {0, 0};
  if (values == nullptr || texture == nullptr) values = none;
  const int v0 = kind != 2 ? values[0] : 0, v1 = kind == 1 ? values[1] : 0;
  if (texture == g_draw.blend_texture && kind == g_draw.blend_kind && v0 == g_draw.blend_values[0] &&
      v1 == g_draw.blend_values[1])
    return 0;
  FlushPendingDrawing();
  g_draw.blend_texture = texture;
  g_draw.blend_kind = kind;
  g_draw.blend_values[0] = v0;
  g_draw.blend_values[1] = v1;
  g_draw.blend_inverse_width = inverse_w;
  g_draw.blend_inverse_height = inverse_h;
  GetD3D9StateCache().prepare_needed = 1;
  return 0;
}

void Graphics_D3D9_ForgetTexture(IDirect3DTexture9* texture) {
  if (texture == nullptr) return;
  if (g_draw.draw_texture == texture) {
    FlushPendingDrawing();
    g_draw.draw_texture = nullptr;
    GetD3D9StateCache().prepare_needed = 1;
  }
  if (g_draw.blend_texture == texture) {
    FlushPendingDrawing();
    g_draw.blend_texture = nullptr;
    GetD3D9StateCache().prepare_needed = 1;
  }
  // The blend situation kept for the next application names it no more.
  D3D9BlendSituation& kept = GetD3D9BlendMarks().situation;
  if (kept.draw_texture == texture || kept.blend_texture == texture) {
    if (kept.draw_texture == texture) kept.draw_texture = nullptr, kept.has_draw_texture = 0;
    if (kept.blend_texture == texture) kept.blend_texture = nullptr, kept.blend_texture_mode = -1;
    D3D9MarkBlendDirty();
  }
  // A stage still holding it is emptied, so that a later texture at the same address is bound.
  D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
  for (int i = 0; i < kD3D9BlendStages; ++i)
    if (blend.textures[i] == texture) {
      FlushPendingDrawing();
      if (D3D9Api_IsDeviceCreated() != 0) D3D9Api_SetTexture(static_cast<uint32_t>(i), nullptr);
      blend.textures[i] = nullptr;
      GetD3D9StateCache().prepare_needed = 1;
    }
}

namespace d3d9_draw_detail {

// The draw's blend: the alpha-channel and colour-key switches from the flags, then the row and
// the stage program (or base shader) chosen for this draw.
void PrepareBlend(uint32_t flags, int allow_shader) {
  const DrawSettings& s = GetDrawSettings();
  int channel = 0, key = 0;
  if ((flags & 0x8000) != 0 && (flags & 0x1) != 0 && (flags & 0x30000) != 0) {
    if ((s.blend_mode != 0 && s.blend_mode != 8) || ((flags & 0x2) == 0 && s.filter_mode == 1)) {
      channel = 1;
    } else {
      channel = (flags & 0x10000) != 0 ? 1 : 0;
      key = (flags & 0x20000) != 0 ? 1 : 0;
    }
  }
  const D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
  D3D9BlendSituation in{};
  in.blend_mode = s.blend_mode;
  for (int i = 0; i < 7; ++i) in.custom[i] = s.custom_blend[i];
  in.draw_target_is_texture = g_draw.draw_target_flag;
  in.draw_texture = (flags & 0x8000) != 0 ? g_draw.draw_texture : nullptr;
  in.has_draw_texture = in.draw_texture != nullptr ? 1 : 0;
  in.blend_texture_mode = -1;
  if (in.draw_texture != nullptr && ActiveBlendGraph() != nullptr) {
    in.blend_texture = g_draw.blend_texture;
    in.blend_texture_mode = g_draw.blend_kind;
    in.mode0_value = g_draw.blend_values[0];
    in.threshold = g_draw.blend_values[0];
    in.border_width = g_draw.blend_values[1];
  }
  in.alpha_channel = channel;
  in.color_key = key;
  in.modulate = (flags & 0x20) != 0 || (s.brightness & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
  in.use_alpha = (flags & 0x40) != 0 || s.blend_mode != 0 || s.add_red != 0 || s.add_green != 0 || s.add_blue != 0
                     ? 1
                     : 0;
  in.blend_ops_supported = 1;
  // Z testing as the depth settings just sent it: a texture without alpha channel or key then
  // gives its alpha (texture-alpha mode 2).
  in.z_test = GetD3D9StateCache().z_enable == 1 ? 1 : 0;
  // The front end's alpha-test mode (-1: none) takes the alpha test over.
  in.alpha_test_override_func = s.alpha_test_mode;
  in.alpha_test_override_ref = s.alpha_test_ref;
  in.cached_alpha_ref = blend.alpha_ref;
  in.cached_alpha_func = blend.alpha_func;
  g_draw.prepared_modulate = in.modulate;
  D3D9SetBlendSituation(in, allow_shader);
  Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, allow_shader);
  g_draw.draw_suppressed = GetD3D9BlendMarks().draw_suppressed;
  g_draw.blend_vertices = GetD3D9BlendMarks().vertex_type == 2 ? 1 : 0;
}

}  // namespace d3d9_draw_detail

void Graphics_D3D9_PrepareDraw(uint32_t flags) {
  if (D3D9Api_IsDeviceCreated() == 0) return;
  const DrawSettings& s = GetDrawSettings();
  D3D9StateCache& cache = GetD3D9StateCache();
  ++g_draw.preparations;
  // What is batched was prepared under the states about to change.
  FlushPendingDrawing();
  cache.prepare_needed = 0;
  ClearDrawSettingsChanged();
  // No user shaders (base shaders stay) unless the draw keeps the bound ones; either way the
  // buffers the next draw from buffers binds are sent.
  if ((flags & 0x2000) == 0) {
    Graphics_D3D9_StateCache_ClearVertexShader(1);
    Graphics_D3D9_StateCache_ClearPixelShader(1);
  }
  cache.index_buffer = nullptr;
  cache.vertex_buffer = nullptr;
  cache.vertex_stride = 0;
  // Lighting, for the draws that ask and while the front end has it on: the front end's lights
  // (sent when they changed) and material; the vertices keep their own colours, as the draw
  // settings hold no switch that takes the material's in their place. Other draws carry their
  // colours unlit.
  if ((flags & 0x200) != 0 && GetLightingEnable() != 0) {
    RefreshLightsToDevice();
    if (s.material_changed != 0) {
      ClearDrawSettingsMaterialChanged();
      D3DMATERIAL9 material{};
      const MaterialParam& m = s.material;
      std::memcpy(&material.diffuse, m.diffuse, sizeof material.diffuse);
      std::memcpy(&material.ambient, m.ambient, sizeof material.ambient);
      std::memcpy(&material.specular, m.specular, sizeof material.specular);
      std::memcpy(&material.emissive, m.emissive, sizeof material.emissive);
      material.power = m.power;
      Graphics_D3D9_StateCache_SetMaterial(material, s.material_extension);
    }
    if (cache.use_vertex_diffuse != 1) Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
    if (cache.use_vertex_specular != 1) Graphics_D3D9_StateCache_SetUseVertexSpecular(1);
  } else if (cache.lighting != 0) {
    Graphics_D3D9_StateCache_SetLighting(0);
  }
  const int specular = (flags & 0x400) != 0 ? 1 : 0;
  if (cache.specular != specular) Graphics_D3D9_StateCache_SetSpecularEnable(specular);
  // The fixed-function path, with its specular colour, for 3D draws that light specularly.
  const int allow_shader = (flags & 0x800) != 0 && specular != 0 ? 0 : 1;
  // Depth: the 3D settings for draws that ask, else the 2D ones.
  const bool depth_3d = (flags & 0x800) != 0;
  const int32_t* depth = depth_3d ? s.depth_3d_state : s.depth_2d_state;
  if (depth[0] != 0) {
    Graphics_D3D9_StateCache_SetZEnable(depth[0]);
    Graphics_D3D9_StateCache_SetZWriteEnable(depth[1]);
    Graphics_D3D9_StateCache_SetZFunc(depth[2]);
    Graphics_D3D9_StateCache_SetDepthBias(depth[3]);
  } else {
    if (cache.z_enable != 0) Graphics_D3D9_StateCache_SetZEnable(0);
    if (!depth_3d && cache.z_write != 0) Graphics_D3D9_StateCache_SetZWriteEnable(0);
  }
  if (cache.fill_mode != s.fill_mode) Graphics_D3D9_StateCache_SetFillMode(s.fill_mode);
  const int fog = (flags & 0x80) != 0 ? s.fog_enable : 0;
  if (cache.fog_enable != fog) Graphics_D3D9_StateCache_SetFogEnable(fog);
  // The blend. A draw that keeps the blend set up only has the choice between the base shaders
  // and the stages made again where it no longer fits.
  if ((flags & 0x100) != 0) {
    if (GetD3D9BackendState().shaders_usable != 0) {
      const int base = cache.base_pixel_shader;
      if ((base == 0 && allow_shader != 0) || (base != 0 && allow_shader == 0))
        Graphics_D3D9_ApplyBlendInfo(nullptr, 0, 0, allow_shader);
    }
  } else {
    PrepareBlend(flags, allow_shader);
  }
  Graphics_D3D9_StateCache_SetShadeMode((flags & 0x8) != 0 ? 2 : 1);
  if (cache.draw_mode != s.filter_mode && s.filter_mode >= 0 && s.filter_mode <= 2)
    Graphics_D3D9_StateCache_SetDrawMode(s.filter_mode);
  if (cache.anisotropy_all != s.max_anisotropy) Graphics_D3D9_StateCache_SetMaxAnisotropy(s.max_anisotropy, -1);
  const int cull = (flags & 0x4000) != 0 ? s.cull_mode : 0;
  if (cache.cull_mode != cull) Graphics_D3D9_StateCache_SetCullMode(cull);
  // The texture-coordinate transform of the first four stages, once after it changed.
  if (s.texture_transform_sent == 0) {
    D3DMATRIX matrix{};
    std::memcpy(matrix.m, s.texture_matrix, sizeof matrix.m);
    Graphics_D3D9_StateCache_SetTextureTransform(s.texture_transform, matrix, -1);
    MarkTextureTransformSent();
  }
  // Addressing: the draw settings' modes for draws that ask, else clamp on the first samplers.
  if ((flags & 0x1000) != 0) {
    for (int i = 0; i < 8; ++i) {
      if (cache.address_u[i] != s.address_u[i]) Graphics_D3D9_StateCache_SetTextureAddressU(s.address_u[i], i);
      if (cache.address_v[i] != s.address_v[i]) Graphics_D3D9_StateCache_SetTextureAddressV(s.address_v[i], i);
    }
  } else {
    for (int i = 0; i < 4; ++i)
      if (cache.address_u[i] != D3DTADDRESS_CLAMP || cache.address_v[i] != D3DTADDRESS_CLAMP)
        Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, i);
  }
  Graphics_D3D9_ApplyDrawColor();
  cache.prepare_needed = 0;
  g_draw.prepared_flags = flags;
}

void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags) {
  if (GetDrawSettings().changed != 0 || GetD3D9StateCache().prepare_needed != 0 || g_draw.prepared_flags != flags)
    Graphics_D3D9_PrepareDraw(flags);
}

int Graphics_D3D9_PrepareShaderDraw(uint32_t flags, int declaration, int vertex_shader, int constant_sets) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDrawIfNeeded(flags | 0x7500u);
  Graphics_D3D9_ShaderConstants_SetActiveMask(&GetD3D9ShaderConstants(), constant_sets != 0 ? 3 : 9);
  Graphics_D3D9_StateCache_SetVertexDeclaration(nullptr);
  // The alpha test and the blend of the front end's settings; the texture factor as it is; the
  // shader-texture slots on the stages of their numbers.
  const D3D9BlendRecordCache& held = GetD3D9BlendRecordCache();
  D3D9BlendInfo r{};
  r.alpha_test_enable = 1;
  r.alpha_func = s.alpha_test_mode != -1 ? s.alpha_test_mode : D3DCMP_GREATER;
  r.alpha_ref = s.alpha_test_mode != -1 ? s.alpha_test_ref : 0;
  const int mode = s.blend_mode >= 0 && s.blend_mode < kDrawBlendModeCount ? s.blend_mode : 0;
  const DrawBlendModeRow& row = GetDrawBlendModeTable()[mode];
  r.src_blend = row.color_source, r.dest_blend = row.color_dest, r.blend_op = row.color_op;
  r.src_blend_alpha = row.alpha_source, r.dest_blend_alpha = row.alpha_dest, r.blend_op_alpha = row.alpha_op;
  r.alpha_blend_enable = row.blending;
  r.separate_alpha_enable = row.separate_alpha;
  if (mode == 3 && GetD3D9BackendState().native_subtract != 0) {
    r.src_blend = D3DBLEND_SRCALPHA, r.dest_blend = D3DBLEND_ONE, r.blend_op = D3DBLENDOP_REVSUBTRACT;
  }
  r.texture_factor = held.texture_factor_constant_word;
  for (int i = 0; i < kD3D9BlendStages; ++i) {
    D3D9StageEntry& e = r.stages[i];
    e = D3D9StageEntry{static_cast<uint32_t>(GetShaderTextureGraph(i)), i, -1, -1, -1, -1, -1, -1, -1};
    if (e.texture != 0) r.stage_count = i + 1;
  }
  Graphics_D3D9_StateCache_SetBlendInfo(&r, 1, 1, 1);
  Graphics_D3D9_StateCache_ResetTexCoordIndices();
  if (declaration < 0) {
    Graphics_D3D9_StateCache_ClearVertexShader(1);
    Graphics_D3D9_StateCache_SetFVF(vertex_shader != 0 ? 0x2C4u : 0x2D2u);
  } else if (declaration <= 1) {
    Graphics_D3D9_StateCache_SetVertexDeclaration(GetD3D9BaseShaders().user_declarations[declaration]);
    Graphics_D3D9_SetVertexShaderFromHandle(s.vertex_shader);
  }
  return Graphics_D3D9_SetPixelShaderFromHandle(s.pixel_shader);
}

int Graphics_D3D9_DrawVerticesForFilter(const void* vertices, int count, int primitive_type, const GraphOrigImage* image,
                                        int shadow_map, uint32_t flags, int kind, int depth, int flip_u, int flip_v,
                                        int piece, int handle) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (vertices == nullptr || count <= 0) return 0;
  FlushPendingDrawing();
  MV1_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  // The filter's draw reads no blend graph.
  if (g_draw.blend_texture != nullptr || GetD3D9StateCache().reapply != 0) Graphics_D3D9_SetBlendImageSettingsFor(nullptr, 0, nullptr);
  flags |= 0x58F8u;
  if (kind == 1) flags &= ~0x4078u;
  if (depth == 0) flags &= ~0x880u;
  const GraphTexturePiece* drawn = nullptr;
  if (handle == 0) {
    if (image == nullptr || piece < 0 || piece >= image->piece_count) return 0;
    drawn = &image->pieces[piece];
    Graphics_D3D9_SetDrawTexture(FlatTexture(Objects(drawn)));
    flags |= 0x8000u | (image->format.alpha_channel != 0 ? 0x10000u : 0u) | (image->format.alpha_test != 0 ? 0x20000u : 0u);
    Graphics_D3D9_PrepareDrawIfNeeded(flags);
  } else if (IDirect3DTexture9* texture = Graphics_D3D9_ShadowMapTexture(shadow_map)) {
    Graphics_D3D9_SetDrawTexture(texture);
    Graphics_D3D9_PrepareDrawIfNeeded(flags | 0x8000u);
  }
  const auto* in = static_cast<const D3D9BatchVertex*>(vertices);
  std::vector<D3D9BatchVertex> placed;
  if (kind == 1 && drawn != nullptr && count >= 6) {
    // Each six vertices the two triangles of the piece's rectangle.
    float left = 0.0f, top = 0.0f;
    float right = static_cast<float>(drawn->used_width) / static_cast<float>(drawn->texture_width);
    float bottom = static_cast<float>(drawn->used_height) / static_cast<float>(drawn->texture_height);
    if (flip_u != 0) std::swap(left, right);
    if (flip_v != 0) std::swap(top, bottom);
    const float u[6] = {left, right, left, right, left, right}, v[6] = {top, top, bottom, bottom, bottom, top};
    placed.assign(in, in + count);
    for (int i = 0; i + 6 <= count; i += 6)
      for (int k = 0; k < 6; ++k) placed[static_cast<size_t>(i + k)].u = u[k], placed[static_cast<size_t>(i + k)].v = v[k];
    in = placed.data();
  }
  const uint32_t primitives = PrimitiveCount(primitive_type, count);
  if (primitives == 0) return 0;
  Graphics_D3D9_StateCache_SetFVF(kD3D9BatchFvf);
  D3D9Api_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive_type), primitives, in, kD3D9BatchStride);
  ++g_draw.draw_calls;
  return 0;
}

int Graphics_D3D9_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr) return -1;
  const uint32_t flags = DrawFlags(graph, transparent, integer != 0);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  // Each corner half a pixel back from (xf, yf) and its tile corner, then cut to the draw area.
  PlaceTilesAt(
      graph, x, y, xf, yf,
      [&](int i, const DeviceQuad& q) {
        NextTile(graph, i, flags);
        WriteQuad(q, graph, i, 0.0f);
      },
      -0.5f);
  return 0;
}

int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                     GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr || x1 == x2 || y1 == y2) return -1;
  const bool exact = integer != 0 && GetDrawSettings().filter_mode != 1;
  const uint32_t flags = DrawFlags(graph, transparent, exact);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  PlaceTilesStretched(graph, x1, y1, x2, y2, xf1, yf1, xf2, yf2, [&](int i, const DeviceQuad& q) {
    NextTile(graph, i, flags);
    WriteQuad(q, graph, i);
  });
  return 0;
}

// ---- Turned draws, quads and grids ----

namespace d3d9_draw_detail {

void DrawTurned(GraphHandleData* graph, uint32_t flags, const TurnedPlacement& placement) {
  GraphDrawTile* tiles = GraphTiles(graph);
  PlaceTurnedTiles(graph, placement, [&](int i, const float px[4], const float py[4]) {
    NextTile(graph, i, flags);
    const GraphDrawTile& t = tiles[i];
    const float u[4] = {t.vertex_u[0], t.vertex_u[1], t.vertex_u[0], t.vertex_u[1]};
    const float v[4] = {t.vertex_v[0], t.vertex_v[0], t.vertex_v[2], t.vertex_v[2]};
    WriteCorners(px, py, u, v, graph, i);
  });
}

// One tile onto four corners: one quad into the batch, or a grid drawn at once.
void Graphics_D3D9_DrawImageQuadTile(GraphHandleData* graph, int index, uint32_t flags, const float corners[8]) {
  const GraphDrawTile& tile = GraphTiles(graph)[index];
  NextTile(graph, index, flags);
  TileOnQuad placed;
  MapTileOntoQuad(corners, tile, &placed);
  const float z = GetDrawSettings().depth_2d;
  if (placed.single) {
    Vertex* out = Graphics_D3D9_ReserveBatch(D3DPT_TRIANGLELIST, 6);
    if (out == nullptr) return;
    for (int i = 0; i < 6; ++i)
      out[i] = Vertex{placed.x[i], placed.y[i], z, 1.0f, g_draw.color, placed.u[i], placed.v[i]};
    return;
  }
  if (g_draw.draw_suppressed != 0) return;
  Vertex grid[64];
  for (int i = 0; i < 64; ++i)
    grid[i] = Vertex{placed.gx[i], placed.gy[i], z, 1.0f, g_draw.color, placed.gu[i], placed.gv[i]};
  Graphics_D3D9_DrawVertexGrid(grid, 8, 8);
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace d3d9_draw_detail

int Graphics_D3D9_DrawImageRotated(int x, int y, float xf, float yf, double scale, double angle,
                                   GraphHandleData* graph, int transparent, int turn_x, int turn_y) {
  if (D3D9Api_IsDeviceCreated() == 0 || graph == nullptr || scale == 0.0) return -1;
  // Positions, scales and angles come from game data: what is not finite draws nothing.
  if (!Finite({xf, yf, scale, angle})) return -1;
  const uint32_t flags = DrawFlags(graph, transparent, false);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  const float s = static_cast<float>(scale);
  float sine = 0.0f, cosine = 1.0f;
  if (angle != 0.0) SinCosFloat(static_cast<float>(angle), &sine, &cosine);
  const int W = graph->width, H = graph->height;
  const float tx = static_cast<float>(x), ty = static_cast<float>(y);
  TurnedPlacement p{xf - 0.5f, yf - 0.5f, graph->widthf * 0.5f, graph->heightf * 0.5f,
                    turn_x == 1 ? -s : s, turn_y == 1 ? -s : s, sine, cosine, true, false};
  if (GetDrawSettings().filter_mode == 0) {
    // Nearest-point filtering: the placement keeps whole texels on whole pixels.
    p.half_w = W * 0.5f;
    p.half_h = H * 0.5f;
    const bool odd_w = (W & 1) != 0, odd_h = (H & 1) != 0;
    if (std::fabs(xf - tx) >= 0.00001f || std::fabs(yf - ty) >= 0.00001f) {
      // A fractional position keeps the whole one; edges on whole pixels move back by a half.
      p.cx = tx;
      p.cy = ty;
      p.mirror = false;
      // Under a blend graph the corners stay where they fall.
      p.snap = angle != 0.0 && g_draw.blend_vertices == 0;
    } else if (scale == 1.0 && !odd_w && !odd_h) {
      p.cx = tx - 0.5f;
      p.cy = ty - 0.5f;
      p.half_w = static_cast<float>(W / 2);
      p.half_h = static_cast<float>(H / 2);
      p.mirror = false;
    } else if (scale == 1.0 && odd_w && odd_h) {
      p.cx = tx;
      p.cy = ty;
    } else if (scale == 1.0) {
      p.cx = tx;
      p.cy = ty;
      if (!odd_w) p.half_w -= 0.5f;
      if (!odd_h) p.half_h -= 0.5f;
      p.mirror = false;
    } else {
      p.cx = tx - 0.5f;
      p.cy = ty - 0.5f;
    }
  }
  DrawTurned(graph, flags, p);
  return 0;
}

int Graphics_D3D9_DrawImageRotatedFast(float xf, float yf, float scale, float sine, float cosine,
                                       GraphHandleData* graph, int transparent, int turn_x, int turn_y) {
  if (D3D9Api_IsDeviceCreated() == 0 || graph == nullptr || scale == 0.0f) return -1;
  if (!Finite({xf, yf, scale, sine, cosine})) return -1;
  const uint32_t flags = DrawFlags(graph, transparent, false);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  DrawTurned(graph, flags,
             TurnedPlacement{xf - 0.5f, yf - 0.5f, graph->widthf * 0.5f, graph->heightf * 0.5f,
                             turn_x == 1 ? -scale : scale, turn_y == 1 ? -scale : scale, sine, cosine, true, false});
  return 0;
}

int Graphics_D3D9_DrawImageQuadInt(const int c[8], GraphHandleData* graph, int transparent) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->tile_count < 1) return -1;
  float f[8], fx[4], fy[4];
  switch (ChooseAffineQuadRoute(c, f, fx, fy)) {
    case AffineQuadRoute::kStretched:
      return Graphics_D3D9_DrawImageStretched(c[0], c[1], c[6], c[7], f[0], f[1], f[6], f[7], graph, transparent, 1);
    case AffineQuadRoute::kPlainQuad:
      return Graphics_D3D9_DrawImageQuad(f, graph, transparent);
    case AffineQuadRoute::kAffine:
      break;
  }
  // What is batched goes first, a pending model draw with it.
  FlushPendingDrawing();
  const uint32_t flags = DrawFlags(graph, transparent, true);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  GraphDrawTile* tiles = GraphTiles(graph);
  const float W = graph->widthf, H = graph->heightf;
  for (int i = 0; i < graph->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    NextTile(graph, i, flags);
    float px[4], py[4];
    AffineTileCorners(t, W, H, fx, fy, px, py);
    const bool forward = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]) > 0;
    // Forward: TL, TR, BL, BR, BL, TR; otherwise TL, BL, TR, BR, TR, BL.
    const int order[4] = {0, forward ? 1 : 2, forward ? 2 : 1, 3};
    float x[4], y[4], u[4], v[4], gx[4], gy[4];
    for (int k = 0; k < 4; ++k) {
      const int j = order[k];
      // Pixel centres lie on whole coordinates: the edges move back by half a pixel.
      x[k] = px[j] - 0.5f;
      y[k] = py[j] - 0.5f;
      u[k] = t.vertex_u[j];
      v[k] = t.vertex_v[j];
      gx[k] = t.vertex_x[j];
      gy[k] = t.vertex_y[j];
    }
    WriteCorners(x, y, u, v, graph, i, gx, gy);
  }
  return 0;
}

int Graphics_D3D9_DrawImageQuad(const float corners[8], GraphHandleData* graph, int transparent) {
  if (D3D9Api_IsDeviceCreated() == 0 || graph == nullptr) return -1;
  for (int i = 0; i < 8; ++i)
    if (!std::isfinite(corners[i])) return -1;
  // With a blend graph the quad goes through the affine path on truncated corners.
  if (GetDrawSettings().pattern_graph > 0) {
    int c[8];
    for (int i = 0; i < 8; ++i) c[i] = static_cast<int>(std::clamp(corners[i], -1.0e9f, 1.0e9f));
    return Graphics_D3D9_DrawImageQuadInt(c, graph, transparent);
  }
  const uint32_t flags = DrawFlags(graph, transparent, false);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  if (graph->tile_count == 1) {
    Graphics_D3D9_DrawImageQuadTile(graph, 0, flags, corners);
    return 0;
  }
  for (int i = 0; i < graph->tile_count; ++i) {
    float placed[8];
    MapTileIntoQuad(graph, corners, i, placed);
    Graphics_D3D9_DrawImageQuadTile(graph, i, flags, placed);
  }
  return 0;
}

int Graphics_D3D9_DrawImageQuadBatch(const float* quads, int quad_count, GraphHandleData* graph, int transparent) {
  if (graph == nullptr || graph->tile_count != 1 || quads == nullptr) return -1;
  const int open = Open(graph, DrawFlags(graph, transparent, false));
  if (open <= 0) return open;
  // 16 floats a quad: x, y, u, v of the top-left, top-right, bottom-left and bottom-right
  // corners, written as they are (the caller placed them, half-pixel offset included).
  for (int q = 0; q < quad_count; ++q, quads += 16) {
    const float x[4] = {quads[0], quads[4], quads[8], quads[12]};
    const float y[4] = {quads[1], quads[5], quads[9], quads[13]};
    const float u[4] = {quads[2], quads[6], quads[10], quads[14]}, v[4] = {quads[3], quads[7], quads[11], quads[15]};
    // Under a blend graph every quad takes the same blend coordinates: each corner those of the
    // graph tile's corner of its place from the blend tile's corner of the same place.
    const GraphDrawTile& t = GraphTiles(graph)[0];
    WriteCorners(x, y, u, v, graph, 0, t.vertex_x, t.vertex_y, true);
  }
  return 0;
}

int Graphics_D3D9_DrawVertexList2D(const void* vertices, int count, int primitive_type, GraphHandleData* graph,
                                   int flags, int depth_and_fog, int tile) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (vertices == nullptr || count <= 0 || primitive_type < 1 || primitive_type > 6)
    return -1;
  IDirect3DTexture9* texture = nullptr;
  // Culling and addressing by the settings and Gouraud shading; with depth and fog also the 3D
  // depth settings (0x800) and the fog (0x80).
  uint32_t draw_flags = (depth_and_fog != 0 ? 0x58F8u : 0x5078u) | (flags != 0 ? 0x1u : 0u);
  if (graph != nullptr) {
    if (graph->image == nullptr || tile < 0 || tile >= graph->tile_count) return -1;
    texture = FlatTexture(Objects(GraphTiles(graph)[tile].piece));
    if (texture == nullptr) return -1;
    const GraphImageFormat& f = graph->image->format;
    draw_flags |= 0x8000u | (f.alpha_channel != 0 ? 0x10000u : 0u) | (f.alpha_test != 0 ? 0x20000u : 0u);
  }
  FlushPendingDrawing();
  Graphics_D3D9_BeginSceneIfNeeded();
  // The list reads no blend graph: one set (or any, while the mirror is re-applied) goes, and
  // the next blend application chooses again.
  if (g_draw.blend_texture != nullptr || GetD3D9StateCache().reapply != 0) {
    if (g_draw.blend_texture != nullptr) D3D9MarkBlendDirty();
    g_draw.blend_texture = nullptr;
    GetD3D9BlendMarks().texture_changed = 1;
    GetD3D9StateCache().prepare_needed = 1;
  }
  Graphics_D3D9_SetDrawTexture(texture);
  Graphics_D3D9_PrepareDrawIfNeeded(draw_flags);
  const uint32_t primitives = PrimitiveCount(primitive_type, count);
  if (primitives == 0 || g_draw.draw_suppressed != 0) return 0;
  Graphics_D3D9_StateCache_SetFVF(kD3D9BatchFvf);
  D3D9Api_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive_type), primitives, vertices, kD3D9BatchStride);
  ++g_draw.draw_calls;
  return 0;
}

int Graphics_D3D9_DrawVertexGrid(const D3D9BatchVertex* vertices, int columns, int rows) {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  if (columns < 2 || rows < 2 || vertices == nullptr) return -1;
  FlushPendingDrawing();
  MV1_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_StateCache_SetFVF(kD3D9BatchFvf);
  // The rows' strips joined by repeated indices, at most 1,000 indices a call.
  const auto vertex_count = static_cast<uint32_t>(columns * rows);
  for (const std::vector<uint16_t>& indices : GridStripIndices(columns, rows)) {
    D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, vertex_count, static_cast<uint32_t>(indices.size() - 2),
                                   indices.data(), D3DFMT_INDEX16, vertices, kD3D9BatchStride);
    ++g_draw.draw_calls;
  }
  return 0;
}

}  // namespace ZiDiv
