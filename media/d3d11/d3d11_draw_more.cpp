#include "media/d3d11/d3d11_draw_more.h"

#include <cstring>
#include <vector>

#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/graphics/device_quads.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

using namespace platform::d3d11;

namespace d3d11_draw_more_detail {

const D3D11TextureObjects* PieceObjects(const GraphTexturePiece* piece) {
  return piece != nullptr ? static_cast<const D3D11TextureObjects*>(piece->objects) : nullptr;
}

struct ListVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(ListVertex) == 28);

// A vertex with a blend texture: the blend texture's coordinates first, the graph's (the draw
// texture's) second; the specular colour is not used.
struct VertexBlend2D {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float blend_u, blend_v, u, v;
};
static_assert(sizeof(VertexBlend2D) == 40);

constexpr int kBlendQuadOrder[6] = {0, 1, 2, 3, 2, 1};

// Binds the blend tile that goes with tile `index` of the graph; null when there is none.
const GraphDrawTile* BindBlendTile(const GraphHandleData* graph, int index, const GraphHandleData* blend) {
  if (blend == nullptr || blend->tile_count < 1) return nullptr;
  const GraphDrawTile* tiles = GraphTiles(const_cast<GraphHandleData*>(blend));
  const GraphDrawTile* tile = blend->tile_count == graph->tile_count ? &tiles[index] : &tiles[0];
  const D3D11TextureObjects* o = PieceObjects(tile->piece);
  if (o == nullptr || o->view == nullptr) return nullptr;
  Graphics_D3D11_SetBlendTexture(o->texture, o->view, tile->piece->texture_width, tile->piece->texture_height);
  const D3D11BlendSettings& b = GetD3D11BlendSettings();
  if (b.dirty != 0 || b.texture_changed != 0) Graphics_D3D11_ApplyBlendSettings();
  return tile;
}

uint32_t AffineDrawFlags(const GraphHandleData* graph, int transparent, bool integer) {
  const GraphImageFormat& f = graph->image->format;
  return (transparent != 0 ? 0x1u : 0u) | (integer ? 0x2u : 0u) | 0x8000u | (f.alpha_channel != 0 ? 0x10000u : 0u) |
         (f.alpha_test != 0 ? 0x20000u : 0u);
}

}  // namespace d3d11_draw_more_detail

using namespace d3d11_draw_more_detail;

GraphHandleData* D3D11ActiveBlendGraph() {
  const int handle = GetDrawSettings().pattern_graph;
  if (handle <= 0 || GetD3D11BlendSettings().blend_texture == nullptr) return nullptr;
  GraphHandleData* g = GetGraphData(handle);
  return g != nullptr && g->image != nullptr ? g : nullptr;
}

int Graphics_D3D11_SetBlendImageSettingsFor(GraphHandleData* blend, int kind, const int values[2]) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const D3D11TextureObjects* o = blend != nullptr && blend->image != nullptr && blend->image->piece_count > 0
                                     ? PieceObjects(&blend->image->pieces[0])
                                     : nullptr;
  if (o != nullptr && o->view != nullptr) {
    const GraphTexturePiece& piece = blend->image->pieces[0];
    Graphics_D3D11_SetBlendTexture(o->texture, o->view, piece.texture_width, piece.texture_height);
    const int none[2] = {0, 0};
    Graphics_D3D11_SetBlendImageSettings(kind, values != nullptr ? values : none);
    return 0;
  }
  if (GetD3D11BlendSettings().blend_texture != nullptr) {
    FlushPendingDrawing();
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
  }
  return 0;
}

void D3D11AppendBlendQuad(GraphHandleData* graph, int tile_index, const float x[4], const float y[4],
                          const float u[4], const float v[4], const float gx[4], const float gy[4],
                          bool by_corner) {
  const GraphDrawTile* blend_tile = BindBlendTile(graph, tile_index, D3D11ActiveBlendGraph());
  const D3D11VertexBatch& batch = GetD3D11VertexBatch();
  const float z = GetDrawSettings().depth_2d;
  if (batch.texture_mode != 2) {
    auto* out = reinterpret_cast<ListVertex*>(Graphics_D3D11_BatchAppend(4, 6));
    if (out == nullptr) return;
    for (int i = 0; i < 6; ++i) {
      const int k = kBlendQuadOrder[i];
      out[i] = ListVertex{x[k], y[k], z, 1.0f, batch.color, u[k], v[k]};
    }
    return;
  }
  auto* out = reinterpret_cast<VertexBlend2D*>(Graphics_D3D11_BatchAppend(4, 6));
  if (out == nullptr) return;
  // The blend graph lies by the pattern's placement in the draw settings: on the screen from
  // the vertex's position, or over the graph from the corner's graph pixel (a batch that still
  // draws with a blend texture whose graph is gone gets its vertices in the same layout).
  const D3D11BlendSettings& b = GetD3D11BlendSettings();
  // A pattern fixed to the screen is measured from the blend tile's top-left corner; one that
  // moves with the graph, with `by_corner`, from the blend tile's corner of the vertex's place.
  const bool on_screen = GetDrawSettings().pattern_position_mode == 1;
  for (int i = 0; i < 6; ++i) {
    const int k = kBlendQuadOrder[i];
    const int corner = by_corner && !on_screen ? k : 0;
    float bu = 0.0f, bv = 0.0f;
    if (blend_tile != nullptr)
      PlacePatternCorner(x[k], y[k], gx[k], gy[k], blend_tile->vertex_x[corner], blend_tile->vertex_y[corner],
                         b.blend_inverse_width, b.blend_inverse_height, &bu, &bv);
    out[i] = VertexBlend2D{x[k], y[k], z, 1.0f, batch.color, 0u, bu, bv, u[k], v[k]};
  }
}

int Graphics_D3D11_DrawImageQuadAffine(const int c[8], GraphHandleData* graph, int transparent) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->image == nullptr || graph->tile_count < 1) return -1;
  float f[8], fx[4], fy[4];
  switch (ChooseAffineQuadRoute(c, f, fx, fy)) {
    case AffineQuadRoute::kStretched:
      return Graphics_D3D11_DrawImageStretched(c[0], c[1], c[6], c[7], f[0], f[1], f[6], f[7], graph, transparent, 1);
    case AffineQuadRoute::kPlainQuad:
      return Graphics_D3D11_DrawImageQuad(f, graph, transparent);
    case AffineQuadRoute::kAffine:
      break;
  }
  GraphDrawTile* tiles = GraphTiles(graph);
  const D3D11TextureObjects* first = PieceObjects(tiles[0].piece);
  if (first == nullptr || first->view == nullptr) return 0;
  if (GetD3D11BlendSettings().draw_view != first->view) Graphics_D3D11_SetDrawTexture(first->texture, first->view);
  Graphics_D3D11_PrepareDrawIfNeeded(AffineDrawFlags(graph, transparent, true));
  const float W = graph->widthf, H = graph->heightf;
  for (int i = 0; i < graph->tile_count; ++i) {
    const GraphDrawTile& t = tiles[i];
    if (i > 0) {
      const D3D11TextureObjects* o = PieceObjects(t.piece);
      if (o == nullptr || o->view == nullptr) continue;
      Graphics_D3D11_SetDrawTexture(o->texture, o->view);
      Graphics_D3D11_ApplyBlendSettings();
    }
    float px[4], py[4];
    AffineTileCorners(t, W, H, fx, fy, px, py);
    const bool forward = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]) > 0;
    // Forward: TL, TR, BL, BR, BL, TR; otherwise TL, BL, TR, BR, TR, BL.
    const int order[4] = {0, forward ? 1 : 2, forward ? 2 : 1, 3};
    float x[4], y[4], u[4], v[4], gx[4], gy[4];
    for (int k = 0; k < 4; ++k) {
      const int j = order[k];
      x[k] = px[j];
      y[k] = py[j];
      u[k] = t.vertex_u[j];
      v[k] = t.vertex_v[j];
      gx[k] = t.vertex_x[j];
      gy[k] = t.vertex_y[j];
    }
    D3D11AppendBlendQuad(graph, i, x, y, u, v, gx, gy, false);
  }
  return 0;
}

int Graphics_D3D11_DrawVertexList2D(const void* vertices, int count, int primitive_type, GraphHandleData* graph,
                                    int flags, int depth_and_fog, int tile) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  if (vertices == nullptr || count <= 0 || primitive_type < 1 || primitive_type > 6) return -1;
  FlushPendingDrawing();
  // Culling and texture addressing by the draw settings; with depth and fog also the 3D depth
  // settings (0x800) and the fog (0x80).
  uint32_t draw_flags = static_cast<uint32_t>(flags) | (depth_and_fog != 0 ? 0x5880u : 0x5000u);
  if (graph != nullptr) {
    if (graph->image == nullptr || tile < 0 || tile >= graph->tile_count) return -1;
    const D3D11TextureObjects* o = PieceObjects(GraphTiles(graph)[tile].piece);
    if (o == nullptr || o->view == nullptr) return -1;
    const GraphImageFormat& f = graph->image->format;
    draw_flags |= 0x8000u | (f.alpha_channel != 0 ? 0x10000u : 0u) | (f.alpha_test != 0 ? 0x20000u : 0u);
    if (GetD3D11BlendSettings().draw_view != o->view) Graphics_D3D11_SetDrawTexture(o->texture, o->view);
  } else if (GetD3D11BlendSettings().draw_texture != nullptr) {
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  }
  Graphics_D3D11_PrepareDrawIfNeeded(draw_flags);
  // The colours arrive in blue-green-red-alpha memory order; a device that reads them the
  // other way round gets a copy with red and blue exchanged. A fan, which the device does not
  // draw, becomes a list of triangles about its first vertex.
  const auto* in = static_cast<const ListVertex*>(vertices);
  const bool swap = GetGraphicsSystemState().vertex_color_bgra == 0;
  std::vector<ListVertex> copy;
  int topology = primitive_type;
  if (primitive_type == 6) {
    if (count < 3) return 0;
    copy.reserve(static_cast<size_t>(count - 2) * 3);
    for (int i = 1; i + 1 < count; ++i) {
      copy.push_back(in[0]);
      copy.push_back(in[i]);
      copy.push_back(in[i + 1]);
    }
    topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
  } else if (swap) {
    copy.assign(in, in + count);
  }
  if (swap) {
    for (ListVertex& v : copy) {
      const uint32_t c = v.diffuse;
      v.diffuse = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | ((c >> 16) & 0xFFu);
    }
  }
  const void* data = copy.empty() ? vertices : copy.data();
  const int n = copy.empty() ? count : static_cast<int>(copy.size());
  return Graphics_D3D11_DrawFromCommonBuffer(VERTEX2D, topology, data, n, 1) != 0 ? -1 : 0;
}

}  // namespace ZiDiv
