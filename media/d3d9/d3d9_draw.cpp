#include "media/d3d9/d3d9_draw.h"

#include <algorithm>
#include <cstring>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"
#include "media/core/system_services.h"
#include "media/image/color_pack.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_draw_detail {

D3D9DrawState g_draw{};

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(Vertex) == kD3D9BatchStride);

D3D9TextureObjects* Objects(const GraphTexturePiece* piece) {
  return static_cast<D3D9TextureObjects*>(piece->objects);
}

// Corner positions and texture coordinates of one quad, in pixel edges.
struct Quad {
  float left, right, top, bottom;
  float u_left, u_right, v_top, v_bottom;
};

void ClampEdge(float* x, float* u, float low, float high, float per_pixel) {
  if (*x < low) {
    *u += (low - *x) * per_pixel;
    *x = low;
  } else if (*x > high) {
    *u -= (*x - high) * per_pixel;
    *x = high;
  }
}

void ClipQuad(Quad* q, float u_per_pixel, float v_per_pixel) {
  const float* a = GetDrawSettings().draw_areaf;
  ClampEdge(&q->left, &q->u_left, a[0], a[2], u_per_pixel);
  ClampEdge(&q->right, &q->u_right, a[0], a[2], u_per_pixel);
  ClampEdge(&q->top, &q->v_top, a[1], a[3], v_per_pixel);
  ClampEdge(&q->bottom, &q->v_bottom, a[1], a[3], v_per_pixel);
}

uint32_t DrawFlags(const GraphHandleData* graph, int transparent, bool integer) {
  const GraphImageFormat& f = graph->image->format;
  return (transparent != 0 ? 0x1u : 0u) | (integer ? 0x2u : 0u) | 0x8000u | (f.alpha_channel != 0 ? 0x10000u : 0u) |
         (f.alpha_test != 0 ? 0x20000u : 0u);
}

// 1 to draw, 0 when the graph has nothing on the device, -1 without a device.
int Open(GraphHandleData* graph, uint32_t flags) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->tile_count < 1) return 0;
  const D3D9TextureObjects* o = Objects(GraphTiles(graph)[0].piece);
  if (o == nullptr || o->texture == nullptr) return 0;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetDrawTexture(o->texture);
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  return 1;
}

void NextTile(GraphHandleData* graph, int index, uint32_t flags) {
  if (index == 0) return;
  Graphics_D3D9_SetDrawTexture(Objects(GraphTiles(graph)[index].piece)->texture);
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
}

// Appends the two triangles of a quad; pixel centres of pre-transformed vertices lie on whole
// coordinates, so the edges move back by half a pixel.
void WriteQuad(const Quad& q, uint32_t color) {
  if (g_draw.draw_suppressed != 0) return;
  MV1_FlushPendingDraw();
  if (g_draw.count + 6 >= kD3D9BatchLimit) Graphics_D3D9_FlushVertexBatch(0);
  const float x[4] = {q.left - 0.5f, q.right - 0.5f, q.left - 0.5f, q.right - 0.5f};
  const float y[4] = {q.top - 0.5f, q.top - 0.5f, q.bottom - 0.5f, q.bottom - 0.5f};
  const float u[4] = {q.u_left, q.u_right, q.u_left, q.u_right};
  const float v[4] = {q.v_top, q.v_top, q.v_bottom, q.v_bottom};
  static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
  auto* out = reinterpret_cast<Vertex*>(g_draw.vertices) + g_draw.count;
  const float z = GetDrawSettings().depth_2d;
  for (int i = 0; i < 6; ++i) {
    const int k = kOrder[i];
    out[i] = Vertex{x[k], y[k], z, 1.0f, color, u[k], v[k]};
  }
  g_draw.count += 6;
}

// A shape's colour: each channel of the draw colour scaled by the shape's, the draw colour's
// alpha kept.
uint32_t ShapeColor(uint32_t colour) {
  int r = 0, g = 0, b = 0;
  UnpackScreenColor(colour, &r, &g, &b);
  const uint32_t draw = g_draw.color;
  const uint32_t red = ((draw >> 16) & 0xFF) * static_cast<uint32_t>(r) / 255;
  const uint32_t green = ((draw >> 8) & 0xFF) * static_cast<uint32_t>(g) / 255;
  const uint32_t blue = (draw & 0xFF) * static_cast<uint32_t>(b) / 255;
  return (draw & 0xFF000000u) | red << 16 | green << 8 | blue;
}

// The opening of an untextured shape: false without a device.
bool OpenShape() {
  if (D3D9Api_IsDeviceCreated() == 0) return false;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDrawIfNeeded(0x20);
  return true;
}

void WriteRect(float left, float top, float right, float bottom, uint32_t colour) {
  WriteQuad(Quad{left, right, top, bottom, 0, 0, 0, 0}, colour);
}

}  // namespace d3d9_draw_detail

using namespace d3d9_draw_detail;

D3D9DrawState& GetD3D9DrawState() { return g_draw; }

void ResetD3D9DrawForTest() {
  g_draw.prepared_flags = 0;
  g_draw.draw_texture = nullptr;
  g_draw.draw_suppressed = 0;
  g_draw.color = 0xFFFFFFFFu;
  g_draw.count = 0;
  g_draw.draw_calls = 0;
  g_draw.preparations = 0;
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

int Graphics_D3D9_FlushVertexBatch(int) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  if (g_draw.count > 0 && GetEndRequest() == 0) {
    Graphics_D3D9_BeginSceneIfNeeded();
    Graphics_D3D9_StateCache_SetFVF(kD3D9BatchFvf);
    D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(g_draw.count / 3), g_draw.vertices,
                            kD3D9BatchStride);
    ++g_draw.draw_calls;
  }
  g_draw.count = 0;
  return 0;
}

int Graphics_D3D9_ApplyDrawColor() {
  const DrawSettings& s = GetDrawSettings();
  const bool plain = s.blend_mode == 0 && s.add_red == 0 && s.add_green == 0 && s.add_blue == 0;
  int alpha = plain ? 255 : s.blend_param;
  alpha = std::clamp(alpha, 0, 255);
  const uint32_t color = static_cast<uint32_t>(alpha) << 24 | (s.brightness & 0xFFFFFFu);
  if (color != g_draw.color) {
    FlushPendingDrawing();
    g_draw.color = color;
  }
  return 0;
}

void Graphics_D3D9_SetDrawTexture(IDirect3DTexture9* texture) {
  if (texture == g_draw.draw_texture) return;
  FlushPendingDrawing();
  // Between none and some the blend choice changes; between two textures only the binding.
  g_draw.draw_texture = texture;
  GetD3D9StateCache().prepare_needed = 1;
}

void Graphics_D3D9_ForgetTexture(IDirect3DTexture9* texture) {
  if (texture == nullptr) return;
  if (g_draw.draw_texture == texture) {
    FlushPendingDrawing();
    g_draw.draw_texture = nullptr;
    GetD3D9StateCache().prepare_needed = 1;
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

void Graphics_D3D9_PrepareDraw(uint32_t flags) {
  if (D3D9Api_IsDeviceCreated() == 0) return;
  const DrawSettings& s = GetDrawSettings();
  D3D9StateCache& cache = GetD3D9StateCache();
  ++g_draw.preparations;
  // What is batched was prepared under the states about to change.
  FlushPendingDrawing();
  cache.prepare_needed = 0;
  ClearDrawSettingsChanged();
  // Fixed-function 2D: no user shaders, no lighting, no specular.
  Graphics_D3D9_StateCache_ClearVertexShader(1);
  if (cache.lighting != 0) Graphics_D3D9_StateCache_SetLighting(0);
  if (cache.specular != 0) Graphics_D3D9_StateCache_SetSpecularEnable(0);
  const int32_t* depth = s.depth_2d_state;
  if (depth[0] != 0) {
    Graphics_D3D9_StateCache_SetZEnable(depth[0]);
    Graphics_D3D9_StateCache_SetZWriteEnable(depth[1]);
    Graphics_D3D9_StateCache_SetZFunc(depth[2]);
    Graphics_D3D9_StateCache_SetDepthBias(depth[3]);
  } else {
    if (cache.z_enable != 0) Graphics_D3D9_StateCache_SetZEnable(0);
    if (cache.z_write != 0) Graphics_D3D9_StateCache_SetZWriteEnable(0);
  }
  if (cache.fog_enable != 0) Graphics_D3D9_StateCache_SetFogEnable(0);
  // The blend: the alpha-channel and colour-key switches from the flags, then the row and the
  // stage program chosen for this draw.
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
  in.draw_target_is_texture = s.draw_target >= 0 ? 1 : 0;
  in.draw_texture = (flags & 0x8000) != 0 ? g_draw.draw_texture : nullptr;
  in.has_draw_texture = in.draw_texture != nullptr ? 1 : 0;
  in.blend_texture_mode = -1;
  in.alpha_channel = channel;
  in.color_key = key;
  in.modulate = (flags & 0x20) != 0 || (s.brightness & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
  in.use_alpha = (flags & 0x40) != 0 || s.blend_mode != 0 || s.add_red != 0 || s.add_green != 0 || s.add_blue != 0
                     ? 1
                     : 0;
  in.blend_ops_supported = 1;
  in.alpha_test_override_func = -1;
  in.cached_alpha_ref = blend.alpha_ref;
  in.cached_alpha_func = blend.alpha_func;
  const D3D9BlendChoice choice = D3D9ChooseBlend(in, 1);
  D3D9ApplyBlendChoice(choice);
  g_draw.draw_suppressed = choice.draw_suppressed;
  Graphics_D3D9_StateCache_SetShadeMode((flags & 0x8) != 0 ? 2 : 1);
  if (cache.draw_mode != s.filter_mode && s.filter_mode >= 0 && s.filter_mode <= 2)
    Graphics_D3D9_StateCache_SetDrawMode(s.filter_mode);
  if (cache.cull_mode != 0) Graphics_D3D9_StateCache_SetCullMode(0);
  for (int i = 0; i < 4; ++i)
    if (cache.address_u[i] != D3DTADDRESS_CLAMP || cache.address_v[i] != D3DTADDRESS_CLAMP)
      Graphics_D3D9_StateCache_SetTextureAddress(D3DTADDRESS_CLAMP, i);
  Graphics_D3D9_ApplyDrawColor();
  cache.prepare_needed = 0;
  g_draw.prepared_flags = flags;
}

void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags) {
  if (GetDrawSettings().changed != 0 || GetD3D9StateCache().prepare_needed != 0 || g_draw.prepared_flags != flags)
    Graphics_D3D9_PrepareDraw(flags);
}

int Graphics_D3D9_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr) return -1;
  const uint32_t flags = DrawFlags(graph, transparent, integer != 0);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  const IntRect& area = GetDrawSettings().draw_area;
  const bool inside =
      x >= area.left && y >= area.top && x + graph->width <= area.right && y + graph->height <= area.bottom;
  GraphDrawTile* tiles = GraphTiles(graph);
  for (int i = 0; i < graph->tile_count; ++i) {
    NextTile(graph, i, flags);
    const GraphDrawTile& t = tiles[i];
    Quad q{t.vertex_x[0] + xf, t.vertex_x[1] + xf, t.vertex_y[0] + yf, t.vertex_y[2] + yf,
           t.vertex_u[0],      t.vertex_u[1],      t.vertex_v[0],      t.vertex_v[2]};
    if (!inside) ClipQuad(&q, 1.0f / t.piece->texture_width, 1.0f / t.piece->texture_height);
    WriteQuad(q, g_draw.color);
  }
  return 0;
}

int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                     GraphHandleData* graph, int transparent, int integer) {
  if (graph == nullptr || x1 == x2 || y1 == y2) return -1;
  const bool exact = integer != 0 && GetDrawSettings().filter_mode != 1;
  const uint32_t flags = DrawFlags(graph, transparent, exact);
  const int open = Open(graph, flags);
  if (open <= 0) return open;
  const float sx = (xf2 - xf1) / graph->widthf, sy = (yf2 - yf1) / graph->heightf;
  const IntRect& area = GetDrawSettings().draw_area;
  const bool inside = std::min(x1, x2) >= area.left && std::min(y1, y2) >= area.top &&
                      std::max(x1, x2) <= area.right && std::max(y1, y2) <= area.bottom;
  GraphDrawTile* tiles = GraphTiles(graph);
  for (int i = 0; i < graph->tile_count; ++i) {
    NextTile(graph, i, flags);
    const GraphDrawTile& t = tiles[i];
    Quad q{t.vertex_x[0] * sx + xf1, t.vertex_x[1] * sx + xf1, t.vertex_y[0] * sy + yf1, t.vertex_y[2] * sy + yf1,
           t.vertex_u[0],           t.vertex_u[1],           t.vertex_v[0],           t.vertex_v[2]};
    if (!inside) {
      // A mirrored quad has its left corner on the right: the clamp works on the ordered pair.
      if (q.left > q.right) {
        std::swap(q.left, q.right);
        std::swap(q.u_left, q.u_right);
      }
      if (q.top > q.bottom) {
        std::swap(q.top, q.bottom);
        std::swap(q.v_top, q.v_bottom);
      }
      ClipQuad(&q, (q.u_right - q.u_left) / (q.right - q.left), (q.v_bottom - q.v_top) / (q.bottom - q.top));
    }
    WriteQuad(q, g_draw.color);
  }
  return 0;
}

}  // namespace ZiDiv

namespace ZiDiv {

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!OpenShape()) return -1;
  IntRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ClipRectToRect(&rect, &GetDrawSettings().draw_area);
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  WriteRect(static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
            static_cast<float>(rect.bottom), ShapeColor(colour));
  return 0;
}

int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!OpenShape()) return -1;
  // Each axis is put in order on its own: one reversed axis alone would draw the sides outside
  // the box.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const uint32_t c = ShapeColor(colour);
  const float l = static_cast<float>(x1), t = static_cast<float>(y1), r = static_cast<float>(x2),
              b = static_cast<float>(y2);
  const IntRect& a = GetDrawSettings().draw_area;
  const auto side = [&](float left, float top, float right, float bottom) {
    // Each side is cut to the draw area, so that nothing beside it reaches its edge.
    left = std::max(left, static_cast<float>(a.left));
    top = std::max(top, static_cast<float>(a.top));
    right = std::min(right, static_cast<float>(a.right));
    bottom = std::min(bottom, static_cast<float>(a.bottom));
    if (left < right && top < bottom) WriteRect(left, top, right, bottom, c);
  };
  side(l, t, r, t + 1);
  side(r - 1, t + 1, r, b);
  side(l, t + 1, l + 1, b);
  side(l + 1, b - 1, r - 1, b);
  return 0;
}

}  // namespace ZiDiv
