/*
 * Turns graph handles into records, waiting for pending loads where asked, and answers size and
 * validity questions about them. A derived graph shares its source's image: SetupDerivedGraph
 * takes a reference on it and DeleteGraphHandleData gives it back, the last one freeing the image.
 * For an image on the device, BuildGraphDrawTiles cuts the graph's rectangle along the image's
 * texture pieces into one tile per overlapped piece, with ready vertex data. The image and the
 * rectangle must be set before the tiles are built. The clip functions at the end map a pixel
 * transfer onto such a tile or piece.
 */
#include "media/graphics/graph_handle.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace graph_handle_detail {

// Half-open ranges, so neighbours that merely touch do not overlap: 0 to 256 and 256 to 512 give
// false. An empty range lying at the very start of the other one does not overlap it either.
bool Overlaps(int a, int a_size, int b, int b_size) { return a < b + b_size && b < a + a_size; }
bool OverlapsF(float a, float a_size, float b, float b_size) {
  return a < b + b_size && b < a + a_size;
}

// One axis of a tile, integer form.
void TileAxis(int graph_pos, int graph_size, int piece_pos, int piece_used, int* dest,
              int* source, int* size) {
  // Graph from 200, 100 long, over pieces 0 to 256 and 256 to 512: the first piece takes the other
  // branch with dest 0, source 200, size 56; the second comes here with dest 56, source 0, size
  // 300 - 256 = 44.
  if (graph_pos < piece_pos) {
    *dest = piece_pos - graph_pos;
    *source = 0;
    *size = piece_used;
    if (graph_pos + graph_size < piece_pos + piece_used) *size = graph_pos + graph_size - piece_pos;
  } else {
    *dest = 0;
    *source = graph_pos - piece_pos;
    *size = graph_size;
    if (piece_pos + piece_used < graph_pos + graph_size) *size = piece_pos + piece_used - graph_pos;
  }
}

// One axis of a tile, float form: the float values, their truncations, and one more pixel
// when the float size reaches noticeably past the truncated one.
void TileAxisF(float graph_pos, float graph_size, int piece_pos, int piece_used, int* dest,
               int* source, int* size, float* destf, float* sourcef, float* sizef) {
  const float pp = static_cast<float>(piece_pos);
  const float pu = static_cast<float>(piece_used);
  // Same cases as TileAxis, with the fractions kept in the float outputs.
  if (graph_pos < pp) {
    *destf = pp - graph_pos;
    *sourcef = 0.0f;
    *sizef = pu;
    if (graph_pos + graph_size < pp + pu) *sizef = graph_pos + graph_size - pp;
  } else {
    *destf = 0.0f;
    *sourcef = graph_pos - pp;
    *sizef = graph_size;
    if (pp + pu < graph_pos + graph_size) *sizef = pp + pu - graph_pos;
  }
  *dest = static_cast<int>(*destf);
  *source = static_cast<int>(*sourcef);
  *size = static_cast<int>(*sizef);
  // Source 10.5 with size 4.0 truncates to 10 and 4, which would stop at 14 while the range runs
  // to 14.5, so the integer size grows to 5. The 0.01 keeps float rounding noise from adding a
  // pixel.
  if ((*sourcef + *sizef) - static_cast<float>(*source) > static_cast<float>(*size) + 0.01f) {
    *size += 1;
    // The added pixel must not read past the used part of the piece.
    if (*source + *size > piece_used) *size = piece_used - *source;
  }
}

// Adding 3 and clearing the two low bits: 5 gives 8, while 8 stays 8.
int RoundUp4(int v) { return (v + 3) & ~3; }

// Intersects the transfer with the area in their common coordinates, then writes the result once
// relative to the texture and once relative to the source pixels. Area x 56, width 44, at texture
// x 0, with a transfer to x 50, width 20, from source x 8: the common part is 56 to 70, so the
// texture range is 0 to 14 and the source range 14 to 28.
int ClipTransfer(int area_x, int area_y, int area_w, int area_h, int tex_x, int tex_y,
                 int source_x, int source_y, int x, int y, int width, int height,
                 IntRect* texture_rect, IntRect* source_rect, int round_to_4) {
  const int left = x > area_x ? x : area_x;
  const int top = y > area_y ? y : area_y;
  const int right = x + width < area_x + area_w ? x + width : area_x + area_w;
  const int bottom = y + height < area_y + area_h ? y + height : area_y + area_h;
  // Nothing in common: both output rectangles stay untouched.
  if (left >= right || top >= bottom) return -1;
  IntRect t{left - area_x + tex_x, top - area_y + tex_y, right - area_x + tex_x,
            bottom - area_y + tex_y};
  IntRect s{left - x + source_x, top - y + source_y, right - x + source_x, bottom - y + source_y};
  // Edges are rounded one by one after the clipping, so a texture range of 0 to 14 becomes 0 to
  // 16.
  if (round_to_4 != 0) {
    t = IntRect{RoundUp4(t.left), RoundUp4(t.top), RoundUp4(t.right), RoundUp4(t.bottom)};
    s = IntRect{RoundUp4(s.left), RoundUp4(s.top), RoundUp4(s.right), RoundUp4(s.bottom)};
  }
  *texture_rect = t;
  *source_rect = s;
  return 0;
}

}  // namespace graph_handle_detail

namespace graph_handle_detail {

// The record in its slot, and its pending load's entry (-1 for none, or for loads that no
// entry names), read under the type's lock.
HandleHeader* LockedRecord(HandleManager* manager, int handle, bool* pending, int* load_index) {
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  HandleHeader* record = HandleRecordIn(*manager, handle);
  *pending = record != nullptr && record->async_load_count > 0;
  *load_index = *pending ? record->async_load_index : -1;
  // Left before returning, so GetReadyHandleRecord does not hold the lock while it waits for a
  // load.
  LeaveTrackedCriticalSection(&manager->lock);
  return record;
}

}  // namespace graph_handle_detail

// Returns null for a handle of another type or a manager that is not initialised. With no_wait
// set, the record comes back even while its load is pending, so its fields may not be filled yet.
HandleHeader* GetReadyHandleRecord(HandleType type, int handle, int no_wait) {
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0 || handle < 0 || HandleTypeOf(handle) != type)
    return nullptr;
  bool pending = false;
  int load_index = -1;
  HandleHeader* record = graph_handle_detail::LockedRecord(manager, handle, &pending, &load_index);
  if (!pending || no_wait != 0) return record;
  // A load still queued runs now on the loader's own thread; then every pending load is waited
  // for, running the requests a loader thread hands to this one meanwhile.
  if (load_index >= 0 && IsMainThread() != 0) CompleteAsyncLoadData(load_index);
  WaitHandleAsyncLoad(handle);
  // Looked up again because the record may have been moved or deleted during the wait; the earlier
  // pointer must not be used.
  return graph_handle_detail::LockedRecord(manager, handle, &pending, &load_index);
}

// The cast relies on the header being the first part of the graph record.
GraphHandleData* GetGraphData(int handle, int no_wait) {
  return reinterpret_cast<GraphHandleData*>(GetReadyHandleRecord(HandleType::Graph, handle, no_wait));
}

int IsGraphHandleValid(int handle) { return GetGraphData(handle) != nullptr ? 1 : 0; }

int GetGraphHandleCount() {
  HandleManager* manager = GetHandleManager(HandleType::Graph);
  return manager != nullptr && manager->initialised != 0 ? manager->count : 0;
}

int ReleaseGraphHandle(int handle) { return DeleteHandle(handle); }

namespace graph_handle_detail {
// 1 with the size for a shadow-map handle, -1 for a dead one, 0 for other handles.
int ShadowMapSize(int handle, int* w, int* h) {
  // Negative values, such as the back screen's -2, are answered with 0 here and left to the
  // caller.
  if (handle < 0 || HandleTypeOf(handle) != HandleType::ShadowMap) return 0;
  auto* map = reinterpret_cast<ShadowMapHandleData*>(GetReadyHandleRecord(HandleType::ShadowMap, handle, 0));
  if (map == nullptr) return -1;
  *w = map->width;
  *h = map->height;
  return 1;
}
}  // namespace graph_handle_detail

int GetGraphDimensions(int handle, int* width, int* height) {
  int w = 0, h = 0;
  const int shadow = graph_handle_detail::ShadowMapSize(handle, &w, &h);
  if (shadow < 0) return -1;
  if (handle == kDrawScreenBack || handle == kDrawScreenFront) {
    GetScreenSize(&w, &h, nullptr);
  } else if (shadow == 0) {
    GraphHandleData* graph = GetGraphData(handle);
    if (graph == nullptr) return -1;
    w = graph->width;
    h = graph->height;
  }
  // Either pointer may be null; on failure neither is written.
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// For an image on the device this is the full texture size of the image's first piece, which can
// differ from the graph's size and ignores further pieces. An image in memory reports the graph's
// own size.
int GetGraphTextureSize(int handle, int* width, int* height) {
  int w = 0, h = 0;
  const int shadow = graph_handle_detail::ShadowMapSize(handle, &w, &h);
  if (shadow < 0) return -1;
  if (shadow == 0) {
    GraphHandleData* graph = GetGraphData(handle);
    if (graph == nullptr || graph->image == nullptr) return -1;
    if (graph->image->format.on_device != 0) {
      w = graph->image->pieces[0].texture_width;
      h = graph->image->pieces[0].texture_height;
    } else {
      w = graph->width;
      h = graph->height;
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// Integer form: the float values merely mirror the integers, and use_float 0 makes the tiles come
// from the integers.
int MakeDerivedGraph(int x, int y, int width, int height, int source) {
  return MakeDerivedGraphF(0, x, static_cast<float>(x), y, static_cast<float>(y), width,
                           static_cast<float>(width), height, static_cast<float>(height), source);
}

int MakeDerivedGraphF(int use_float, int x, float xf, int y, float yf, int width, float widthf,
                      int height, float heightf, int source, int inside_load) {
  const int graph = CreateHandle(HandleType::Graph, 0, -1);
  if (graph < 0) return -1;
  if (SetupDerivedGraph(graph, use_float, x, xf, y, yf, width, widthf, height, heightf, source,
                        inside_load) != 0) {
    // The half-made graph is deleted, so the caller gets either a complete graph or -1.
    DeleteHandle(graph);
    return -1;
  }
  return graph;
}

int SetupDerivedGraph(int graph, int use_float, int x, float xf, int y, float yf, int width,
                      float widthf, int height, float heightf, int source, int inside_load) {
  // inside_load is passed as no_wait, so code running within a load gets the records without
  // waiting for that load.
  GraphHandleData* g = GetGraphData(graph, inside_load);
  GraphHandleData* s = GetGraphData(source, inside_load);
  // The new graph must still be without an image; overwriting one would lose the reference it
  // holds.
  if (g == nullptr || s == nullptr || s->image == nullptr || g->image != nullptr) return -1;
  if (x < 0 || y < 0 || x >= s->width || y >= s->height) return -1;
  if (xf < 0.0f || yf < 0.0f || xf >= s->widthf || yf >= s->heightf) return -1;
  // Written as a negated comparison so that NaN is refused too.
  if (width < 0 || height < 0 || !(widthf >= 0.0f) || !(heightf >= 0.0f)) return -1;
  // An oversized request is cut, not refused: x 80 and width 50 in a source 100 wide leaves 20.
  // The sum is taken in 64 bits because x + width could overflow an int.
  if (int64_t{x} + width > s->width) width = s->width - x;
  if (int64_t{y} + height > s->height) height = s->height - y;
  if (xf + widthf > s->widthf) widthf = s->widthf - xf;
  if (yf + heightf > s->heightf) heightf = s->heightf - yf;
  g->image = s->image;
  // One reference per graph sharing the image; DeleteGraphHandleData takes it back. The restore
  // source below is counted the same way.
  ++s->image->ref_count;
  g->restore_source = s->restore_source;
  if (g->restore_source != nullptr) ++g->restore_source->ref_count;
  g->source_x = s->source_x + x;
  g->source_y = s->source_y + y;
  g->source_xf = s->source_xf + xf;
  g->source_yf = s->source_yf + yf;
  // Positions add up along a chain of derived graphs, so x and y stay relative to the shared
  // image: x 30 within a graph at x 100 gives 130.
  g->x = s->x + x;
  g->y = s->y + y;
  g->xf = s->xf + xf;
  g->yf = s->yf + yf;
  g->width = width;
  g->height = height;
  g->widthf = widthf;
  g->heightf = heightf;
  g->keep = s->keep;
  g->conditional_keep = s->conditional_keep;
  // By now the references are taken, so on -1 the graph has to be deleted, as MakeDerivedGraphF
  // does.
  return BuildGraphDrawTiles(graph, use_float);
}

// Works in two passes: the first marks and counts the overlapped pieces, the second writes the
// tiles once the record is known to have room for them.
int BuildGraphDrawTiles(int graph, int use_float) {
  using namespace graph_handle_detail;
  GraphHandleData* g = GetGraphData(graph, 1);
  if (g == nullptr || g->image == nullptr) return -1;
  GraphOrigImage* image = g->image;
  // An image in memory has no pieces to cut along; a view of the graph's rectangle in it is
  // enough.
  if (image->format.on_device == 0) {
    MakeDerivedMemImg(&g->mem_img, &image->mem_img, g->x, g->y, g->width, g->height);
    return IsMemImgValid(&g->mem_img) != 0 ? 0 : -1;
  }
  // Mark the pieces the graph's rectangle overlaps; an image has at most 256 pieces.
  if (image->piece_count > kMaxTexturePieces) {
    LogAddUtf16Text(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  uint8_t marks[kMaxTexturePieces] = {};
  int count = 0;
  for (int i = 0; i < image->piece_count; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    const bool hit =
        use_float != 0
            ? OverlapsF(g->xf, g->widthf, static_cast<float>(p.x), static_cast<float>(p.used_width)) &&
                  OverlapsF(g->yf, g->heightf, static_cast<float>(p.y),
                            static_cast<float>(p.used_height))
            : Overlaps(g->x, g->width, p.x, p.used_width) &&
                  Overlaps(g->y, g->height, p.y, p.used_height);
    if (hit) {
      marks[i] = 1;
      ++count;
    }
  }
  // Reached, for instance, by a zero-width graph that starts exactly at a piece's left edge.
  if (count == 0) {
    LogAddUtf16Text(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  // Up to four tiles are taken to fit the record as created; a larger count may need it to grow.
  if (count > 4 && g->header.record_size < GraphRecordSize(count)) {
    if (ResizeHandleRecord(graph, GraphRecordSize(count)) != 0) {
      LogAddUtf16Text(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    g = GetGraphData(graph, 1);  // the record may have moved
  }
  // Equals the number of marks, so the second pass fills exactly this many tiles, in piece order.
  g->tile_count = count;
  GraphDrawTile* tile = GraphTiles(g);
  for (int i = 0; i < image->piece_count; ++i) {
    if (marks[i] == 0) continue;
    GraphTexturePiece* p = &image->pieces[i];
    GraphDrawTile t{};
    if (use_float != 0) {
      TileAxisF(g->xf, g->widthf, p->x, p->used_width, &t.dest_x, &t.source_x, &t.width,
                &t.dest_xf, &t.source_xf, &t.widthf);
      TileAxisF(g->yf, g->heightf, p->y, p->used_height, &t.dest_y, &t.source_y, &t.height,
                &t.dest_yf, &t.source_yf, &t.heightf);
    } else {
      TileAxis(g->x, g->width, p->x, p->used_width, &t.dest_x, &t.source_x, &t.width);
      TileAxis(g->y, g->height, p->y, p->used_height, &t.dest_y, &t.source_y, &t.height);
      // The vertex code below reads floats alone, so the integer form copies its results over.
      t.dest_xf = static_cast<float>(t.dest_x);
      t.dest_yf = static_cast<float>(t.dest_y);
      t.source_xf = static_cast<float>(t.source_x);
      t.source_yf = static_cast<float>(t.source_y);
      t.widthf = static_cast<float>(t.width);
      t.heightf = static_cast<float>(t.height);
    }
    const float x0 = t.dest_xf, x1 = t.dest_xf + t.widthf;
    const float y0 = t.dest_yf, y1 = t.dest_yf + t.heightf;
    const float tw = static_cast<float>(p->texture_width);
    const float th = static_cast<float>(p->texture_height);
    // Texture coordinates are fractions of the whole texture, not of its used part: 44 pixels from
    // 0 in a texture 256 wide give u from 0 to 0.171875.
    const float u0 = t.source_xf / tw, u1 = (t.source_xf + t.widthf) / tw;
    const float v0 = t.source_yf / th, v1 = (t.source_yf + t.heightf) / th;
    // Corner order is upper left, upper right, lower left, lower right, the same in the four
    // arrays.
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1};
    const float vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
      t.vertex_x[k] = xs[k];
      t.vertex_y[k] = ys[k];
      t.vertex_u[k] = us[k];
      t.vertex_v[k] = vs[k];
      // 1 for a corner on or above the diagonal from the graph's upper right to its lower left. A
      // graph 100 x 50 in a single tile gets 1, 1, 1, 0, since only (100, 50) lies beyond it. The
      // width test comes first to avoid dividing by zero.
      t.upper_left[k] = g->widthf > 0.0f && ys[k] <= g->heightf - xs[k] * g->heightf / g->widthf ? 1 : 0;
    }
    // Points into the shared image's pieces, so the tile is usable only as long as the graph holds
    // its image.
    t.piece = p;
    *tile++ = t;
  }
  return 0;
}

int SetGraphDeleteOnDeviceLoss(int handle, int flag) {
  GraphHandleData* g = GetGraphData(handle, 1);
  if (g == nullptr) return -1;
  g->delete_on_device_loss = flag != 0 ? 1 : 0;
  return 0;
}

// The int is cleared here and set to 1 by DeleteGraphHandleData, so it must outlive the graph
// unless the pointer is replaced or set to null first.
int SetGraphLostFlagPointer(int handle, int* flag) {
  GraphHandleData* g = GetGraphData(handle);
  if (g == nullptr) return -1;
  g->lost_flag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

namespace graph_handle_detail {
// A graph that has no image yet is kept even when it is marked.
int KeepUnlessMarked(HandleHeader* record) {
  auto* g = reinterpret_cast<GraphHandleData*>(record);
  return g->image != nullptr && g->delete_on_device_loss != 0 ? 0 : 1;
}
}  // namespace graph_handle_detail

int DeleteGraphsMarkedForDeviceLoss() {
  DeleteAllHandlesOfType(HandleType::Graph, graph_handle_detail::KeepUnlessMarked);
  return 0;
}

// Applies in software mode only, where a missing pattern graph, or one smaller in either
// direction, gives -1: a 64 x 64 pattern does not cover a 64 x 65 graph.
int CheckPatternGraphSize(const GraphHandleData* graph) {
  if (IsHardwareImageMode() != 0) return 0;
  const GraphHandleData* pattern = GetGraphData(GetDrawSettings().pattern_graph);
  if (pattern == nullptr || pattern->width < graph->width || pattern->height < graph->height)
    return -1;
  return 0;
}

int IsGraphRenderTargetSeparate(int handle) {
  GraphHandleData* g = GetGraphData(handle);
  if (g == nullptr || g->image == nullptr) return 0;
  return g->image->format.on_device != 0 && g->image->format.multisample_count != 0 ? 1 : 0;
}

// Detaches the graph from the drawing state first and frees its pixels afterwards, so that no draw
// target or depth setting still names it when the image goes.
int DeleteGraphHandleData(HandleHeader* record) {
  auto* g = reinterpret_cast<GraphHandleData*>(record);
  const int handle = g->header.handle;
  // Drawing leaves the graph: as the draw target for the front screen; the device's further
  // render-target slots are emptied.
  if (GetDrawTargetScreen() == handle) SetDrawTargetScreen(kDrawScreenFront);
  const int slots = GetGraphicsSystemState().render_target_count;
  // Slot 0 is left out; the draw target itself was dealt with just above.
  for (int slot = 1; slot < slots && slot < kRenderTargetSlotLimit; ++slot) {
    if (GetDrawSettings().render_targets[slot].handle != handle || IsHardwareImageMode() == 0) continue;
    ClearRenderTargetSlot(slot);
    Graphics_Platform_UpdateDrawTargetFlag();
    Graphics_Platform_SetShaderRenderTarget(slot, -1, 0, 0);
  }
  // A graph that was the depth target leaves drawing to the draw target's own depth.
  if (GetDrawSettings().depth_target == g->header.handle && IsGraphicsStarted() != 0) {
    WaitWhileInactive();
    if (Graphics_Platform_CheckDrawTargetImage(kDrawScreenBack, nullptr) == 0) {
      const_cast<DrawSettings&>(GetDrawSettings()).depth_target = kDrawScreenBack;
      Graphics_Platform_ApplyDrawTargetDepth();
    }
  }
  // The graph's own view goes before the image memory it was made from.
  if (IsMemImgValid(&g->mem_img) != 0) ReleaseMemImg(&g->mem_img);
  GraphOrigImage* image = g->image;
  g->image = nullptr;
  // A graph with two derived ones holds three references, and the image survives until the third
  // is dropped, whatever the order of deletion.
  if (image != nullptr && --image->ref_count <= 0) {
    if (image->movie >= 0) {
      const int movie = image->movie;
      // Cleared before the deletion, so the image no longer names the movie while that is going
      // away.
      image->movie = -1;
      DeleteHandle(movie);
    }
    if (image->format.on_device != 0) {
      Graphics_Platform_ReleaseOrigImageTextures(image);
    } else if (IsMemImgValid(&image->mem_img) != 0) {
      ReleaseMemImg(&image->mem_img);
    }
    ZIDIV_FREE(image);
  }
  ReleaseGraphRestoreSource(g->restore_source);
  g->restore_source = nullptr;
  if (g->lost_flag != nullptr) *g->lost_flag = 1;
  return 0;
}

int IsGraphKeptOnReleaseAll(HandleHeader* record) {
  auto* g = reinterpret_cast<GraphHandleData*>(record);
  if (g->keep != 0) return 1;
  // Conditional keeping holds only until the system is ending; the plain keep flag above holds
  // even then.
  return g->conditional_keep != 0 && GetGraphicsSystemState().ending == 0 ? 1 : 0;
}

// x and y are positions within the graph; the tile's source offset turns them into texture
// positions.
int ClipTransferRectToGraphTile(const GraphDrawTile* tile, int source_x, int source_y, int x,
                                int y, int width, int height, IntRect* texture_rect,
                                IntRect* source_rect, int round_to_4) {
  return graph_handle_detail::ClipTransfer(tile->dest_x, tile->dest_y, tile->width, tile->height,
                                           tile->source_x, tile->source_y, source_x, source_y, x,
                                           y, width, height, texture_rect, source_rect,
                                           round_to_4);
}

// Here x and y are positions in the whole image, and the piece's pixels start at 0 in its texture.
// Piece x 256 with a transfer to x 250, width 20, from source x 0 gives texture 0 to 14 and source
// 6 to 20.
int ClipTransferRectToOrigTexture(const GraphTexturePiece* piece, int source_x, int source_y,
                                  int x, int y, int width, int height, IntRect* texture_rect,
                                  IntRect* source_rect, int round_to_4) {
  return graph_handle_detail::ClipTransfer(piece->x, piece->y, piece->used_width,
                                           piece->used_height, 0, 0, source_x, source_y, x, y,
                                           width, height, texture_rect, source_rect, round_to_4);
}

}  // namespace ZiDiv
