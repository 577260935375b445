/*
 * Keeps system-memory surfaces and textures in two fixed tables, so that a transfer can borrow an
 * object of its exact size and format instead of creating one. The gets and returns pass their
 * arguments through D3D9Api_RunOnMainThread to templates that serve both tables. A get marks an
 * entry as in use and gives out its table index; the matching return takes that index and leaves
 * the object alive for the next get of the same key. Trimming frees entries that have been idle
 * long enough, releasing frees them at once, and recreation replaces the objects without moving
 * their entries.
 */
#include "media/d3d9/d3d9_pools.h"

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_records.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_pools_detail {

// Each count must equal the number of occupied entries in its table, because Get stops scanning
// once it has seen that many.
D3D9TransferPools g_pools{};

int TotalKBytes() { return static_cast<int>(GetTrackedAllocTotal() / 1024); }

// Only the object goes: key and flags stay, which lets Graphics_D3D9_RecreatePoolObjects build a
// new one from the same entry.
void ReleaseObject(D3D9PoolSurfaceEntry& e) {
  if (e.surface != nullptr) D3DApi_Release9(e.surface);
  e.surface = nullptr;
}
void ReleaseObject(D3D9PoolTextureEntry& e) {
  if (e.texture != nullptr) D3DApi_Release9(e.texture);
  if (e.cube_texture != nullptr) D3DApi_Release9(e.cube_texture);
  e.texture = nullptr;
  e.cube_texture = nullptr;
}

// The match is exact; a larger surface does not serve a smaller request.
bool SameKey(const D3D9PoolSurfaceEntry& a, const D3D9PoolSurfaceEntry& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format;
}
bool SameKey(const D3D9PoolTextureEntry& a, const D3D9PoolTextureEntry& b) {
  return a.cube_map == b.cube_map && a.mip_count == b.mip_count && a.width == b.width && a.height == b.height &&
         a.format == b.format;
}

// These overloads let the templates reach the right pool through the entry's type.
int Create(D3D9PoolSurfaceEntry* e) { return Graphics_D3D9_CreatePoolSurface(e); }
int Create(D3D9PoolTextureEntry* e) { return Graphics_D3D9_CreatePoolTexture(e); }
// The pointer only selects the overload. The 1 spares entries in use, whose indices callers still
// hold.
int ReleasePool(D3D9PoolSurfaceEntry*) { return Graphics_D3D9_ReleaseSurfacePool(1); }
int ReleasePool(D3D9PoolTextureEntry*) { return Graphics_D3D9_ReleaseTexturePool(1); }

// The shared get: a free entry of the key, else a new one (evicting the least used free entry
// of a full table).
template <class Entry>
int Get(Entry (&table)[kD3D9PoolEntryCount], int& count, const Entry& key) {
  // With a count of 3 and entries 0, 1 and 3 occupied, the scan ends after entry 3 with free_slot
  // at 2 and next at 4.
  int seen = 0, free_slot = -1, in_use_of_key = 0, next = 0;
  for (int i = 0; i < kD3D9PoolEntryCount && seen < count; ++i) {
    Entry& e = table[i];
    next = i + 1;
    if (e.occupied == 0) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    ++seen;
    if (!SameKey(e, key)) continue;
    if (e.in_use == 0) {
      e.in_use = 1;
      ++e.use_count;
      return i;
    }
    // Limits how many objects of one key can be out at a time; the caller gets -1 rather than
    // another object.
    if (++in_use_of_key >= kD3D9PoolKeyInUseLimit) return -1;
  }
  // Fills the first gap, or else the place just after the last occupied entry; in an empty table
  // that is 0.
  int slot = free_slot >= 0 ? free_slot : next;
  if (count >= kD3D9PoolEntryCount) {
    slot = -1;
    for (int i = 0; i < kD3D9PoolEntryCount; ++i) {
      const Entry& e = table[i];
      if (e.in_use != 0) continue;
      // On equal use counts the later entry is chosen, because of the <=.
      if (slot < 0 || e.use_count <= table[slot].use_count) slot = i;
    }
    // Every entry is in use, so nothing can be evicted.
    if (slot < 0) return -1;
    // The object must be released before the entry is cleared, as clearing loses the pointer.
    ReleaseObject(table[slot]);
    table[slot] = Entry{};
    --count;
  }
  if (slot >= kD3D9PoolEntryCount) return -1;
  Entry& e = table[slot];
  // Copies the key only; occupied stays 0 until creation succeeds, so the release below passes
  // over this slot.
  e = key;
  e.use_count = 1;
  if (Create(&e) != 0) {
    // A failed creation frees the idle objects of this pool and is tried once more before giving
    // up.
    ReleasePool(&e);
    if (Create(&e) != 0) {
      e = Entry{};
      return -1;
    }
  }
  e.occupied = 1;
  e.in_use = 1;
  ++count;
  return slot;
}

template <class Entry>
int Return(Entry (&table)[kD3D9PoolEntryCount], int index) {
  // The -1 of a failed get can be passed here and is ignored.
  if (index < 0 || index >= kD3D9PoolEntryCount) return 0;
  Entry& e = table[index];
  // A second return of the same index changes nothing, so the idle time still counts from the
  // first.
  if (e.occupied == 0 || e.in_use == 0) return 0;
  e.in_use = 0;
  e.return_time = NeighbourMillisecondCount();
  return 0;
}

template <class Entry>
int Trim(Entry (&table)[kD3D9PoolEntryCount], int& count) {
  // Trimming runs directly and is not handed over to the main thread, so a call from another
  // thread is refused with -1.
  if (IsMainThread() == 0) return -1;
  const int32_t now = NeighbourMillisecondCount();
  for (Entry& e : table) {
    if (e.occupied == 0 || e.in_use != 0) continue;
    // Subtracting as unsigned keeps the age right when the counter wraps: from 0x7FFFFFF0 to
    // 0x80000010 is 32 milliseconds.
    const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(e.return_time));
    if (age < kD3D9PoolIdleMilliseconds) continue;
    ReleaseObject(e);
    e = Entry{};
    --count;
  }
  return 0;
}

// With keep_in_use at 0, borrowed entries go as well, and indices still held by callers then refer
// to empty slots.
template <class Entry>
int Release(Entry (&table)[kD3D9PoolEntryCount], int& count, int keep_in_use) {
  for (Entry& e : table) {
    if (e.occupied == 0 || (keep_in_use != 0 && e.in_use != 0)) continue;
    ReleaseObject(e);
    e = Entry{};
    --count;
  }
  return 0;
}

// Packs the arguments of a get into the single pointer that a main-thread call carries.
struct SurfaceRequest {
  int width, height;
  D3DFORMAT format;
};
struct TextureRequest {
  int cube_map, width, height, mip_count;
  D3DFORMAT format;
};

// Narrowing to 16 bits loses nothing, since Graphics_D3D9_GetPoolSurface has already refused
// larger sizes.
int GetSurfaceBody(void* data) {
  const auto* r = static_cast<const SurfaceRequest*>(data);
  D3D9PoolSurfaceEntry key{};
  key.width = static_cast<int16_t>(r->width);
  key.height = static_cast<int16_t>(r->height);
  key.format = r->format;
  return Get(g_pools.surfaces, g_pools.surface_count, key);
}
int GetTextureBody(void* data) {
  const auto* r = static_cast<const TextureRequest*>(data);
  D3D9PoolTextureEntry key{};
  key.cube_map = static_cast<uint8_t>(r->cube_map);
  key.mip_count = static_cast<uint8_t>(r->mip_count);
  key.width = static_cast<int16_t>(r->width);
  key.height = static_cast<int16_t>(r->height);
  key.format = r->format;
  return Get(g_pools.textures, g_pools.texture_count, key);
}
int ReturnSurfaceBody(void* data) { return Return(g_pools.surfaces, *static_cast<int*>(data)); }
int ReturnTextureBody(void* data) { return Return(g_pools.textures, *static_cast<int*>(data)); }

}  // namespace d3d9_pools_detail

using namespace d3d9_pools_detail;

D3D9TransferPools& GetD3D9TransferPools() { return g_pools; }

int Graphics_D3D9_GetPoolSurface(int width, int height, D3DFORMAT format, int async) {
  // Keys are kept in 16 bits: larger sizes are no transfer this pool can hold.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return -1;
  // The request lives on this stack frame, so the body must have run by the time the call below
  // returns.
  SurfaceRequest r{width, height, format};
  return D3D9Api_RunOnMainThread(async, GetSurfaceBody, &r);
}

int Graphics_D3D9_GetPoolTexture(int cube_map, int width, int height, int mip_count, D3DFORMAT format, int async) {
  // The mip count is kept in 8 bits, hence its limit of 255.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || mip_count < 0 || mip_count > 255) return -1;
  // SameKey compares cube_map by value, so each nonzero flag is brought to 1 first.
  TextureRequest r{cube_map != 0 ? 1 : 0, width, height, mip_count, format};
  return D3D9Api_RunOnMainThread(async, GetTextureBody, &r);
}

int Graphics_D3D9_GetPoolTextureForPiece(const GraphOrigImage* image, const GraphTexturePiece* piece, int async) {
  if (image == nullptr || piece == nullptr) return -1;
  // Images with a mip count of 0 and of 1 both ask for 1, and so share pool entries.
  return Graphics_D3D9_GetPoolTexture(image->format.cube_map != 0 ? 1 : 0, piece->texture_width,
                                      piece->texture_height, image->mip_count > 1 ? image->mip_count : 1,
                                      D3D9ImageTextureFormat(image), async);
}

int Graphics_D3D9_ReturnPoolSurface(int index, int async) {
  return D3D9Api_RunOnMainThread(async, ReturnSurfaceBody, &index);
}

int Graphics_D3D9_ReturnPoolTexture(int index, int async) {
  return D3D9Api_RunOnMainThread(async, ReturnTextureBody, &index);
}

int Graphics_D3D9_TrimSurfacePool() { return Trim(g_pools.surfaces, g_pools.surface_count); }
int Graphics_D3D9_TrimTexturePool() { return Trim(g_pools.textures, g_pools.texture_count); }

int Graphics_D3D9_ReleaseSurfacePool(int keep_in_use) {
  return Release(g_pools.surfaces, g_pools.surface_count, keep_in_use);
}
int Graphics_D3D9_ReleaseTexturePool(int keep_in_use) {
  return Release(g_pools.textures, g_pools.texture_count, keep_in_use);
}

// Empties both pools, entries in use included.
int Graphics_D3D9_ReleaseTransferPools() {
  Graphics_D3D9_ReleaseTexturePool(0);
  Graphics_D3D9_ReleaseSurfacePool(0);
  return 0;
}

// Returns 0 with the surface set, or -1 with it null. A failure logs the device's code, the
// requested size and the tracked memory totals.
int Graphics_D3D9_CreatePoolSurface(D3D9PoolSurfaceEntry* e) {
  const HRESULT hr = D3D9Api_CreateOffscreenPlainSurface(static_cast<uint32_t>(e->width),
                                                         static_cast<uint32_t>(e->height), e->format,
                                                         D3DPOOL_SYSTEMMEM, &e->surface, nullptr);
  if (hr == S_OK && e->surface != nullptr) return 0;
  e->surface = nullptr;
  const int count = GetTrackedAllocCount();
  const int total = static_cast<int>(GetTrackedAllocTotal());
  LogFormatUtf16(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                 u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                 static_cast<unsigned>(hr), e->width, e->height, static_cast<int>(e->format), count, total,
                 TotalKBytes());
  // The whole table is listed only while the flag is 0, so repeated failures do not fill the log
  // with it.
  if (g_pools.surface_dumped == 0) {
    g_pools.surface_dumped = 1;
    LogFormatUtf16(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                   u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(hr), e->width, e->height, static_cast<int>(e->format), count, total,
                   TotalKBytes());
    LogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", g_pools.surface_count);
    for (int i = 0; i < kD3D9PoolEntryCount; ++i) {
      const D3D9PoolSurfaceEntry& o = g_pools.surfaces[i];
      if (o.occupied == 0) continue;
      LogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, o.in_use,
                     static_cast<int>(o.use_count), o.width, o.height, static_cast<int>(o.format));
    }
  }
  return -1;
}

int Graphics_D3D9_CreatePoolTexture(D3D9PoolTextureEntry* e) {
  HRESULT hr;
  const int count = GetTrackedAllocCount();
  const int total = static_cast<int>(GetTrackedAllocTotal());
  if (e->cube_map != 0) {
    // A cube map has square faces, so only the width is passed.
    hr = D3D9Api_CreateCubeTexture(static_cast<uint32_t>(e->width), e->mip_count, D3DUSAGE_DYNAMIC, e->format,
                                   D3DPOOL_SYSTEMMEM, &e->cube_texture, nullptr);
    if (hr == S_OK && e->cube_texture != nullptr) return 0;
    e->cube_texture = nullptr;
    LogFormatUtf16(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                   u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(hr), e->width, e->height, static_cast<int>(e->format), count, total,
                   TotalKBytes());
    return -1;
  }
  hr = D3D9Api_CreateTexture(static_cast<uint32_t>(e->width), static_cast<uint32_t>(e->height), e->mip_count,
                             D3DUSAGE_DYNAMIC, e->format, D3DPOOL_SYSTEMMEM, &e->texture, nullptr);
  if (hr == S_OK && e->texture != nullptr) return 0;
  e->texture = nullptr;
  // The first failure logs its message twice and then lists the table; later ones log a single
  // line.
  const int repeats = g_pools.texture_dumped == 0 ? 2 : 1;
  for (int k = 0; k < repeats; ++k)
    LogFormatUtf16(u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                   u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                   static_cast<unsigned>(hr), e->width, e->height, static_cast<int>(e->format), count, total,
                   TotalKBytes());
  if (g_pools.texture_dumped == 0) {
    g_pools.texture_dumped = 1;
    LogFormatUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", g_pools.texture_count);
    for (int i = 0; i < kD3D9PoolEntryCount; ++i) {
      const D3D9PoolTextureEntry& o = g_pools.textures[i];
      if (o.occupied == 0) continue;
      LogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                     o.in_use, static_cast<int>(o.use_count), o.cube_map, o.width, o.height, o.mip_count,
                     static_cast<int>(o.format));
    }
  }
  return -1;
}

// Entries keep their slot, key and in-use flag, so an index handed out earlier still names the
// same entry, now with a new object. Contents written to the old object are not carried over.
int Graphics_D3D9_RecreatePoolObjects() {
  // An entry that still holds an object lets it go first: the new one takes its place.
  for (D3D9PoolTextureEntry& e : g_pools.textures) {
    if (e.occupied == 0) continue;
    ReleaseObject(e);
    Graphics_D3D9_CreatePoolTexture(&e);
  }
  for (D3D9PoolSurfaceEntry& e : g_pools.surfaces) {
    if (e.occupied == 0) continue;
    ReleaseObject(e);
    Graphics_D3D9_CreatePoolSurface(&e);
  }
  return 0;
}

}  // namespace ZiDiv
