// Draw targets, the screen depth surface, clears and read-back.
#include <cstring>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/thread.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_forwarding.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/d3d9/d3d9_masks.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/movie/movie.h"
#include "media/movie/theora_decoder.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_targets_detail {

void CloseBatch() {
  D3D9BackendState& b = GetD3D9BackendState();
  FlushPendingDrawing();
  if (b.scene_open != 0 && D3D9Api_IsDirect3DCreated() != 0 && D3D9Api_IsDeviceCreated() != 0) D3D9Api_EndScene();
  b.scene_open = 0;
}

void SetViewport(int left, int top, int width, int height) {
  Graphics_D3D9_SetViewportRect(left, top, left + width, top + height);
}

// The colour record of a screen format, or of a shadow map's one-channel format.
void ColorFormatOf(D3DFORMAT format, ColorFormat* out) {
  *out = ColorFormat{};
  if (format == D3DFMT_R5G6B5) {
    InitColorFormatR5G6B5(out);
  } else if (format == D3DFMT_X1R5G5B5) {
    InitColorFormatX1R5G5B5(out);
  } else if (format == D3DFMT_A8R8G8B8) {
    InitColorFormatARGB8(out);
  } else if (format == D3DFMT_X8R8G8B8 || InitColorFormatFromFormatNumber(out, format) != 0) {
    InitColorFormatXRGB8(out);
  }
}

// The lock the front end asked for is on the screen when the draw target is neither a graph
// nor a shadow map.
bool ScreenIsTarget() {
  const int32_t target = GetDrawSettings().draw_target;
  return target < 0 || (HandleTypeOf(target) != HandleType::Graph && HandleTypeOf(target) != HandleType::ShadowMap);
}

// The shadow map the draw target names, when it has its surfaces on this device.
ShadowMapHandleData* TargetShadowMap() {
  const int32_t target = GetDrawSettings().draw_target;
  if (target <= 0) return nullptr;
  ShadowMapHandleData* map = GetShadowMapData(target, 1);
  const D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(map);
  return o != nullptr && o->surface != nullptr && o->depth_surface != nullptr ? map : nullptr;
}

// The surface drawing goes to: a shadow map's level surface, the screen's, or level 0 of a
// drawable graph's first texture (null when the graph has none); its format with it.
IDirect3DSurface9* TargetSurface(D3DFORMAT* format) {
  if (ShadowMapHandleData* map = TargetShadowMap()) {
    *format = GetD3D9BackendState().format_table[map->texture_format];
    return Graphics_D3D9_ShadowMapObjects(map)->surface;
  }
  if (ScreenIsTarget()) {
    *format = GetD3D9BackendState().screen_format;
    return D3D9ScreenSurface();
  }
  const DrawSettings& s = GetDrawSettings();
  return D3D9GraphDrawSurface(GetGraphData(s.draw_target, 1), s.target_surface, format);
}

// The graph piece and face drawn into through a slot, after the piece that was there has given
// what was drawn into its samples to its texture.
void NoteSlot(int slot, D3D9TextureObjects* objects, int face) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (b.slot_objects[slot] != nullptr)
    Graphics_D3D9_CopyRenderTargetToTextureSurface(b.slot_objects[slot], b.slot_faces[slot]);
  b.slot_objects[slot] = objects;
  b.slot_faces[slot] = face;
}

// The depth surface of a graph's first texture piece, or null.
IDirect3DSurface9* GraphDepthSurface(const GraphHandleData* graph) {
  const D3D9TextureObjects* o = D3D9GraphObjects(graph);
  return o != nullptr ? o->depth_surface : nullptr;
}

uint8_t ChannelOf(uint32_t value, uint32_t mask, int shift, int width) {
  if (mask == 0 || width == 0) return 0;
  const uint32_t v = (value & mask) >> shift;
  const uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  return static_cast<uint8_t>(static_cast<uint64_t>(v) * 255 / max);
}

int FloatChannel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<int>(v * 255.0f);
}

}  // namespace d3d9_targets_detail

using namespace d3d9_targets_detail;

IDirect3DSurface9* D3D9ScreenSurface() {
  const D3D9BackendState& b = GetD3D9BackendState();
  return b.sub_surface != nullptr ? b.sub_surface : b.back_buffer;
}

int D3D9BindRenderTarget(IDirect3DSurface9* surface) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (surface == nullptr || D3D9Api_IsDeviceCreated() == 0) return -1;
  if (Graphics_D3D9_StateCache_SetRenderTarget(surface, 0) != 0) return -1;
  b.bound_target = surface;
  return 0;
}

int DepthSurfaceSide(int side) {
  int p = 1;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

int Graphics_D3D9_MakeDepthSurface() {
  D3D9BackendState& b = GetD3D9BackendState();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  D3D9ReleaseAndClear(b.depth_surface);
  LogAddUtf16Text(u"Ｚバッファを作成します.... ");
  b.depth_width = DepthSurfaceSide(g.screen_width);
  b.depth_height = DepthSurfaceSide(g.screen_height);
  b.depth_bits = 16;
  if (D3D9Api_CreateDepthStencilSurface(b.depth_width, b.depth_height, b.format_table[51],
                                        static_cast<uint32_t>(g.screen_multisample_count),
                                        static_cast<uint32_t>(g.screen_multisample_quality), 1, &b.depth_surface,
                                        nullptr) != S_OK) {
    b.depth_surface = nullptr;
    LogAddUtf16Text(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  D3D9Api_SetDepthStencilSurface(b.depth_surface);
  D3D9Api_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  LogAddUtf16Text(u"成功\n");
  return 0;
}

int Graphics_D3D9_ClearDrawScreen(const IntRect* rect) {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  const D3D9BackendState& b = GetD3D9BackendState();
  const DrawSettings& s = GetDrawSettings();
  CloseBatch();
  D3DFORMAT format = 0;
  IDirect3DSurface9* target = TargetSurface(&format);
  if (target == nullptr) return 0;
  if (b.bound_target != target) D3D9BindRenderTarget(target);
  SetViewport(0, 0, s.target_width, s.target_height);
  const RECT r = rect != nullptr ? RECT{rect->left, rect->top, rect->right, rect->bottom} : RECT{};
  const D3DCOLOR colour = static_cast<D3DCOLOR>(s.background[3] & 0xFF) << 24 |
                          static_cast<D3DCOLOR>(s.background[0] & 0xFF) << 16 |
                          static_cast<D3DCOLOR>(s.background[1] & 0xFF) << 8 | static_cast<D3DCOLOR>(s.background[2] & 0xFF);
  D3D9Api_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &r : nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // The depth drawing goes with is cleared too (the target's own, the depth target's or the
  // screen's, as bound with the target; a shadow map's own): a target drawn into again starts
  // from an empty depth as from an empty picture. A graph too large for any has none.
  if (ShadowMapHandleData* target = TargetShadowMap()) {
    D3D9Api_SetDepthStencilSurface(Graphics_D3D9_ShadowMapObjects(target)->depth_surface);
    D3D9Api_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &r : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  } else if (b.depth_surface != nullptr) {
    D3D9Api_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &r : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  // The real target was cleared; while a mask is in use drawing goes on into the mask screen.
  if (IDirect3DSurface9* mask = D3D9MaskScreenSurfaceInUse()) D3D9BindRenderTarget(mask);
  const IntRect& area = s.draw_area;
  if (area.right > area.left && area.bottom > area.top)
    SetViewport(area.left, area.top, area.right - area.left, area.bottom - area.top);
  return 0;
}

uint32_t ReadPixelAsScreenColor(const BASEIMAGE& image) {
  const ColorFormat& f = image.color_format;
  int red = 0, green = 0, blue = 0;
  const uint8_t* p = static_cast<const uint8_t*>(image.pixels);
  if (f.float_flag != 0) {
    const int bits = f.bits_per_channel;
    auto channel = [&](int i) -> float {
      if (bits == 32) {
        float v;
        std::memcpy(&v, p + i * 4, 4);
        return v;
      }
      uint16_t h;
      std::memcpy(&h, p + i * 2, 2);
      return HalfFloatToFloat(h);
    };
    if (bits == 32 || bits == 16) {
      red = FloatChannel(channel(0));
      green = f.channel_count >= 2 ? FloatChannel(channel(1)) : 255;
      blue = f.channel_count >= 3 ? FloatChannel(channel(2)) : 255;
    }
  } else if (f.channel_count != 0 && f.bits_per_channel == 16) {
    // Integer channels of 16 bits (a shadow map's colour): red first, then green and blue.
    auto channel = [&](int i) -> int {
      uint16_t h;
      std::memcpy(&h, p + i * 2, 2);
      return h * 255 / 65535;
    };
    red = channel(0);
    green = f.channel_count >= 2 ? channel(1) : 255;
    blue = f.channel_count >= 3 ? channel(2) : 255;
  } else if (f.color_bits == 16 || f.color_bits == 32) {
    uint32_t v = 0;
    if (f.color_bits == 16) {
      uint16_t h;
      std::memcpy(&h, p, 2);
      v = h;
    } else {
      std::memcpy(&v, p, 4);
    }
    red = ChannelOf(v, f.red_mask, f.red_shift, f.red_width);
    green = ChannelOf(v, f.green_mask, f.green_shift, f.green_width);
    blue = ChannelOf(v, f.blue_mask, f.blue_shift, f.blue_width);
  }
  return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
}

int Graphics_D3D9_GetPixel(int x, int y) {
  CloseBatch();
  const IntRect rect{x, y, x + 1, y + 1};
  BASEIMAGE image{};
  if (Graphics_D3D9_LockDrawTarget(&rect, &image) != 0) return -1;
  const uint32_t colour = ReadPixelAsScreenColor(image);
  Graphics_D3D9_UnlockDrawTarget();
  return static_cast<int>(colour);
}

// -1 when no decoded frame (or no texture to take it) is there: nothing was copied, and a copy
// not made is not reported as made.
int Graphics_D3D9_CopyMovieFrameToImage(int movie, int graph) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const MovieHandleData* m = GetMovieRecord(movie);
  GraphHandleData* g = GetGraphData(graph);
  auto* frame = m != nullptr && m->is_theora != 0 && m->theora != nullptr
                    ? static_cast<IDirect3DSurface9*>(GetTheoraDecodeSurface(m->theora))
                    : nullptr;
  const D3D9TextureObjects* objects = D3D9GraphObjects(g);
  if (frame == nullptr || objects == nullptr || objects->texture == nullptr) return -1;
  IDirect3DSurface9* level = nullptr;
  if (D3D9Api_GetSurfaceLevel(objects->texture, 0, &level) != S_OK) return -1;
  const RECT whole{0, 0, g->image->width, g->image->height};
  const HRESULT copied = D3D9Api_StretchRect(frame, &whole, level, &whole, D3DTEXF_NONE);
  D3D9ReleaseAndClear(level);
  return copied == S_OK ? 0 : -1;
}

// Reads a rectangle of a surface: locked in place when it allows, else copied through a
// render target into system memory; the unlock ends either.
static int LockSurfaceRect(IDirect3DSurface9* source, D3DFORMAT format, bool direct, const IntRect* rect, BASEIMAGE* out) {
  D3D9BackendState& b = GetD3D9BackendState();
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0 || source == nullptr) return -1;
  const RECT r{rect->left, rect->top, rect->right, rect->bottom};
  D3DLOCKED_RECT locked{};
  bool done = false;
  if (direct && D3D9Api_SurfaceLockRect(source, &locked, &r, D3DLOCK_READONLY) == S_OK) {
    b.lock_direct = source;
    done = true;
  }
  if (!done) {
    IDirect3DSurface9* target = nullptr;
    if (D3D9Api_CreateRenderTarget(width, height, format, 0, 0, 0, &target, nullptr) != S_OK) {
      LogAddUtf16Text(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
      return -1;
    }
    // A pooled system-memory surface of the rectangle's size takes the copy. While none is free
    // the message pump runs once and the thread sleeps 1 ms; a quit request, or no surface in a
    // bounded number of tries (one that cannot be made never comes), ends the read.
    int entry = -1;
    for (int tries = 0; tries < kD3D9PoolWaitTries && entry < 0; ++tries) {
      entry = Graphics_D3D9_GetPoolSurface(width, height, format, 0);
      if (entry >= 0) break;
      if (NeighbourPumpMessagesBody() != 0) break;
      SleepMilliseconds(1);
    }
    if (entry < 0) {
      LogAddUtf16Text(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
      D3D9ReleaseAndClear(target);
      return -1;
    }
    IDirect3DSurface9* copy = GetD3D9TransferPools().surfaces[entry].surface;
    const RECT whole{0, 0, width, height};
    // Every step's result is tested: a copy that did not happen is never read as the picture.
    if (D3D9Api_StretchRect(source, &r, target, &whole, D3DTEXF_NONE) != S_OK ||
        D3D9Api_GetRenderTargetData(target, copy) != S_OK ||
        D3D9Api_SurfaceLockRect(copy, &locked, nullptr, D3DLOCK_READONLY) != S_OK) {
      D3D9ReleaseAndClear(target);
      Graphics_D3D9_ReturnPoolSurface(entry, 0);
      return -1;
    }
    D3D9ReleaseAndClear(target);
    b.lock_copy = copy;
    b.lock_copy_entry = entry;
  }
  *out = BASEIMAGE{};
  ColorFormatOf(format, &out->color_format);
  out->width = width;
  out->height = height;
  out->pitch = locked.pitch;
  out->pixels = locked.bits;
  return 0;
}

int Graphics_D3D9_LockDrawTarget(const IntRect* rect, BASEIMAGE* out) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || rect == nullptr || out == nullptr) return -1;
  if (b.lock_copy != nullptr || b.lock_direct != nullptr) return -1;
  CloseBatch();
  D3DFORMAT format = 0;
  IDirect3DSurface9* source = TargetSurface(&format);
  return LockSurfaceRect(source, format, b.back_buffer_lock == 1 && ScreenIsTarget(), rect, out);
}

int Graphics_D3D9_LockBackScreen(const IntRect* rect, BASEIMAGE* out) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || rect == nullptr || out == nullptr) return -1;
  if (b.lock_copy != nullptr || b.lock_direct != nullptr) return -1;
  CloseBatch();
  // The screen whatever the draw target is: the sub back buffer when there is one, else the back
  // buffer, which alone may be locked in place (never while it is multisampled); the copy route
  // resolves the samples. The rectangle lies on the surface.
  IDirect3DSurface9* screen = D3D9ScreenSurface();
  if (screen == nullptr) return -1;
  D3DSURFACE_DESC desc{};
  screen->GetDesc(&desc);
  if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int>(desc.width) ||
      rect->bottom > static_cast<int>(desc.height))
    return -1;
  return LockSurfaceRect(screen, b.screen_format, b.back_buffer_lock == 1 && screen == b.back_buffer, rect, out);
}

int Graphics_D3D9_LockGraph(GraphHandleData* graph, const IntRect* rect, BASEIMAGE* out) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || graph == nullptr || graph->image == nullptr || rect == nullptr ||
      out == nullptr || graph->image->piece_count < 1)
    return -1;
  if (b.lock_copy != nullptr || b.lock_direct != nullptr) return -1;
  CloseBatch();
  // The graph's rectangle in its image, which must lie in one texture piece (a graph over
  // several pieces is read one draw tile at a time).
  const IntRect r{rect->left + graph->x, rect->top + graph->y, rect->right + graph->x, rect->bottom + graph->y};
  const GraphTexturePiece* holding = nullptr;
  for (int i = 0; i < graph->image->piece_count && holding == nullptr; ++i) {
    const GraphTexturePiece& p = graph->image->pieces[i];
    if (r.left >= p.x && r.top >= p.y && r.right <= p.x + p.used_width && r.bottom <= p.y + p.used_height)
      holding = &p;
  }
  if (holding == nullptr) return -1;
  const GraphTexturePiece& piece = *holding;
  const IntRect in_piece{r.left - piece.x, r.top - piece.y, r.right - piece.x, r.bottom - piece.y};
  const auto* o = static_cast<const D3D9TextureObjects*>(piece.objects);
  if (o == nullptr || o->surfaces[0] == nullptr) return -1;
  D3DSURFACE_DESC desc{};
  o->surfaces[0]->GetDesc(&desc);
  return LockSurfaceRect(o->surfaces[0], desc.format, desc.pool != D3DPOOL_DEFAULT, &in_piece, out);
}

int Graphics_D3D9_LockGraphSurface(GraphHandleData* graph, int face, int level, const IntRect* rect, BASEIMAGE* out) {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0 || graph == nullptr || graph->image == nullptr || rect == nullptr ||
      out == nullptr || graph->image->piece_count < 1 || face < 0 || level < 0)
    return -1;
  if (b.lock_copy != nullptr || b.lock_direct != nullptr) return -1;
  CloseBatch();
  const auto* o = static_cast<const D3D9TextureObjects*>(graph->image->pieces[0].objects);
  if (o == nullptr) return -1;
  IDirect3DSurface9* surface = nullptr;
  if (o->cube_texture != nullptr) {
    if (face > 5 || D3D9Api_GetCubeMapSurfaceAsync(o->cube_texture, static_cast<uint32_t>(face),
                                                   static_cast<uint32_t>(level), &surface, 0) != S_OK)
      return -1;
  } else if (face != 0 || o->texture == nullptr ||
             D3D9Api_GetSurfaceLevel(o->texture, static_cast<uint32_t>(level), &surface) != S_OK) {
    return -1;
  }
  // The level surface lives as long as its texture: the reference taken here is given back at
  // once, and a lock in place stays valid until the unlock.
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  D3DApi_Release9(surface);
  if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int>(desc.width) ||
      rect->bottom > static_cast<int>(desc.height))
    return -1;
  return LockSurfaceRect(surface, desc.format, desc.pool != D3DPOOL_DEFAULT, rect, out);
}

int Graphics_D3D9_BltImageToImage(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* source,
                                  int face, int level, GraphHandleData* dest) {
  if (D3D9Api_IsDeviceCreated() == 0 || source_rect == nullptr || dest == nullptr || dest->image == nullptr)
    return -1;
  CloseBatch();
  D3DFORMAT format = 0;
  IDirect3DSurface9* to = D3D9GraphTargetSurface(dest, &format);
  if (to != nullptr) {
    D3DFORMAT from_format = 0;
    // The source graph's face asked for (a plain graph has face 0 only).
    IDirect3DSurface9* from = source != nullptr ? D3D9GraphDrawSurface(source, face, &from_format) : D3D9ScreenSurface();
    if (from == nullptr) return -1;
    const RECT s{source_rect->left, source_rect->top, source_rect->right, source_rect->bottom};
    const RECT d{dest_x, dest_y, dest_x + s.right - s.left, dest_y + s.bottom - s.top};
    return D3D9Api_StretchRect(from, &s, to, &d, D3DTEXF_NONE) == S_OK ? 0 : -1;
  }
  // A graph that cannot be drawn to gets the pixels through a read and a transfer: of the
  // source graph's face and level asked for, or of the draw target.
  BASEIMAGE view{};
  const int locked = source == nullptr                 ? Graphics_D3D9_LockDrawTarget(source_rect, &view)
                     : face == 0 && level == 0 ? Graphics_D3D9_LockGraph(source, source_rect, &view)
                                               : Graphics_D3D9_LockGraphSurface(source, face, level, source_rect, &view);
  if (locked != 0) return -1;
  const IntRect whole{0, 0, view.width, view.height};
  const int result = Graphics_D3D9_BltImageToTexture(&whole, dest_x, dest_y, dest, &view, nullptr, 0, 0, 0, 0);
  Graphics_D3D9_UnlockDrawTarget();
  return result;
}

int Graphics_D3D9_UnlockDrawTarget() {
  D3D9BackendState& b = GetD3D9BackendState();
  if (b.lock_copy != nullptr) {
    D3D9Api_SurfaceUnlockRect(b.lock_copy);
    Graphics_D3D9_ReturnPoolSurface(b.lock_copy_entry, 0);
    b.lock_copy = nullptr;
    b.lock_copy_entry = -1;
  } else if (b.lock_direct != nullptr) {
    D3D9Api_SurfaceUnlockRect(b.lock_direct);
    b.lock_direct = nullptr;
  }
  return 0;
}

int Graphics_D3D9_ApplyDrawArea(const IntRect* area) {
  if (D3D9Api_IsDeviceCreated() == 0 || area == nullptr || area->right == area->left || area->bottom == area->top)
    return -1;
  Graphics_D3D9_SetViewportRect(area->left, area->top, area->right, area->bottom);
  Graphics_D3D9_StateCache_SetScissorRect({area->left, area->top, area->right, area->bottom});
  // The transform takes vertices through the new area.
  return Graphics_D3D9_ApplyProjectionMatrix();
}

int Graphics_D3D9_SetScreenRenderTarget() {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  CloseBatch();
  return D3D9BindRenderTarget(D3D9ScreenSurface());
}

int Graphics_D3D9_ApplyDrawTargetDepth() {
  D3D9BackendState& b = GetD3D9BackendState();
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  // A shadow map draws with its own depth. After a new device the screen was bound first: the
  // map, whose surfaces were made again, takes the drawing back.
  if (ShadowMapHandleData* target = TargetShadowMap()) {
    const D3D9ShadowMapObjects* map = Graphics_D3D9_ShadowMapObjects(target);
    if (D3D9MaskScreenSurfaceInUse() == nullptr && b.bound_target != map->surface) {
      CloseBatch();
      D3D9BindRenderTarget(map->surface);
    }
    D3D9Api_SetDepthStencilSurface(map->depth_surface);
    return 0;
  }
  const DrawSettings& s = GetDrawSettings();
  GraphHandleData* target = s.draw_target > 0 ? GetGraphData(s.draw_target, 1) : nullptr;
  GraphHandleData* depth = s.depth_target > 0 ? GetGraphData(s.depth_target, 1) : nullptr;
  IDirect3DSurface9* bound = b.depth_surface;
  if (D3D9MaskScreenSurfaceInUse() != nullptr) {
    // Drawing goes into the mask screen, which the screen's depth serves.
  } else if (target != nullptr) {
    if (depth != nullptr && depth->width >= target->width && depth->height >= target->height) {
      bound = GraphDepthSurface(depth);
    } else if (IDirect3DSurface9* own = GraphDepthSurface(target)) {
      bound = own;
    } else if (target->width > b.depth_width || target->height > b.depth_height) {
      bound = nullptr;
    }
  } else if (depth != nullptr && depth->width >= s.target_width && depth->height >= s.target_height) {
    bound = GraphDepthSurface(depth);
  }
  D3D9Api_SetDepthStencilSurface(bound);
  return 0;
}

}  // namespace ZiDiv

namespace ZiDiv {

IDirect3DSurface9* D3D9GraphTargetSurface(GraphHandleData* graph, D3DFORMAT* format) {
  if (graph == nullptr || graph->image == nullptr || graph->image->format.drawable == 0 ||
      graph->image->piece_count < 1)
    return nullptr;
  const auto* o = static_cast<const D3D9TextureObjects*>(graph->image->pieces[0].objects);
  if (o == nullptr) return nullptr;
  *format = D3D9ImageTextureFormat(graph->image);
  return o->surfaces[0];
}

IDirect3DSurface9* D3D9GraphFaceTargetSurface(GraphHandleData* graph, int face, D3DFORMAT* format) {
  if (face == 0) return D3D9GraphTargetSurface(graph, format);
  if (face < 0 || face > 5 || graph == nullptr || graph->image == nullptr || graph->image->format.drawable == 0 ||
      graph->image->format.cube_map == 0 || graph->image->piece_count < 1)
    return nullptr;
  const auto* o = static_cast<const D3D9TextureObjects*>(graph->image->pieces[0].objects);
  if (o == nullptr) return nullptr;
  *format = D3D9ImageTextureFormat(graph->image);
  return o->surfaces[face];
}

IDirect3DSurface9* D3D9GraphDrawSurface(GraphHandleData* graph, int face, D3DFORMAT* format) {
  IDirect3DSurface9* surface = D3D9GraphFaceTargetSurface(graph, face, format);
  const D3D9TextureObjects* o = surface != nullptr ? D3D9GraphObjects(graph) : nullptr;
  return o != nullptr && o->multisample_surface != nullptr ? o->multisample_surface : surface;
}

void D3D9ForgetTargetObjects(const D3D9TextureObjects* objects) {
  D3D9BackendState& b = GetD3D9BackendState();
  for (D3D9TextureObjects*& o : b.slot_objects)
    if (o == objects) o = nullptr;
}

int Graphics_D3D9_CheckDrawTargetImage(int, GraphHandleData* graph) {
  if (graph == nullptr) return 0;
  const D3D9TextureObjects* o = D3D9GraphObjects(graph);
  return graph->image != nullptr && graph->image->format.drawable != 0 && o != nullptr && o->depth_surface != nullptr
             ? 0
             : -1;
}

int Graphics_D3D9_SetShaderRenderTarget(int slot, int graph, int surface, int mip) {
  if (D3D9Api_IsDeviceCreated() == 0 || GetD3D9BackendState().shaders_usable == 0 || slot < 0 ||
      slot >= kRenderTargetSlotLimit)
    return -1;
  // Level 0 is what is drawn into.
  if (mip != 0) return -1;
  D3DFORMAT format = 0;
  GraphHandleData* g = graph > 0 ? GetGraphData(graph) : nullptr;
  // A graph that cannot be drawn into (or lacks the face) leaves the slot as it was.
  if (g != nullptr && (g->image == nullptr || g->image->format.drawable == 0)) return -1;
  IDirect3DSurface9* target = g != nullptr ? D3D9GraphDrawSurface(g, surface, &format) : nullptr;
  if (g != nullptr && target == nullptr) return -1;
  // The draw target itself is always bound.
  if (slot == 0 && target == nullptr) return -1;
  CloseBatch();
  Graphics_D3D9_SetDrawTexture(nullptr);
  NoteSlot(slot, g != nullptr ? D3D9GraphObjects(g) : nullptr, surface);
  if (slot != 0) {
    // A further target of the draws of pixel shaders; anything that names no graph empties the
    // slot and the front end's record of it.
    if (g == nullptr) const_cast<DrawSettings&>(GetDrawSettings()).render_targets[slot] = RenderTargetSlot{0, 0, 0};
    return Graphics_D3D9_StateCache_SetRenderTarget(target, slot);
  }
  // While a mask is in use, drawing goes into the mask screen.
  if (IDirect3DSurface9* mask = D3D9MaskScreenSurfaceInUse()) target = mask;
  D3D9BindRenderTarget(target);
  return Graphics_D3D9_ApplyDrawTargetDepth();
}

int Graphics_D3D9_SetDrawTargets(int, int previous_surface, int, GraphHandleData* graph, GraphHandleData* previous_graph,
                                 void* shadow_map) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  CloseBatch();
  Graphics_D3D9_SetDrawTexture(nullptr);
  // What was drawn into the samples of the graph drawing leaves reaches its texture.
  D3D9BackendState& b = GetD3D9BackendState();
  if (previous_graph != nullptr && b.slot_objects[0] != D3D9GraphObjects(previous_graph))
    Graphics_D3D9_CopyRenderTargetToTextureSurface(D3D9GraphObjects(previous_graph), previous_surface);
  // A shadow map draws into its texture's level surface with its own depth surface; a map
  // without them on this device is refused as a graph without a surface is.
  const D3D9ShadowMapObjects* map =
      shadow_map != nullptr ? Graphics_D3D9_ShadowMapObjects(static_cast<ShadowMapHandleData*>(shadow_map)) : nullptr;
  if (shadow_map != nullptr && (map == nullptr || map->surface == nullptr || map->depth_surface == nullptr))
    return -1;
  D3DFORMAT format = 0;
  const int face = GetDrawSettings().target_surface;
  IDirect3DSurface9* surface = map != nullptr      ? map->surface
                               : graph != nullptr ? D3D9GraphDrawSurface(graph, face, &format)
                                                  : D3D9ScreenSurface();
  if (surface == nullptr) return -1;
  NoteSlot(0, map == nullptr ? D3D9GraphObjects(graph) : nullptr, face);
  // While a mask is in use, drawing goes into the mask screen.
  if (IDirect3DSurface9* mask = D3D9MaskScreenSurfaceInUse()) surface = mask;
  D3D9BindRenderTarget(surface);
  ReapplyDrawTarget();
  return 0;
}

}  // namespace ZiDiv
