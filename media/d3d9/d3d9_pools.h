#pragma once
// System-memory transfer objects kept for reuse: offscreen plain surfaces and textures, keyed by
// size and format, handed out for one transfer and given back afterwards. Main-thread data.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"

namespace ZiDiv {

struct GraphOrigImage;
struct GraphTexturePiece;

inline constexpr int kD3D9PoolEntryCount = 2048;
// At most this many objects of one key are handed out at once.
inline constexpr int kD3D9PoolKeyInUseLimit = 16;
// Idle entries older than this are released by a trim.
inline constexpr int kD3D9PoolIdleMilliseconds = 2000;
// An upload waiting for a pooled object asks this many times, 1 ms apart, before it fails.
inline constexpr int kD3D9PoolWaitTries = 300;

struct D3D9PoolSurfaceEntry {
  uint8_t occupied;
  uint8_t in_use;
  int16_t width;
  int16_t height;
  D3DFORMAT format;
  uint32_t use_count;
  int32_t return_time;
  IDirect3DSurface9* surface;
};

struct D3D9PoolTextureEntry {
  uint8_t occupied;
  uint8_t in_use;
  uint8_t cube_map;
  uint8_t mip_count;
  int16_t width;
  int16_t height;
  D3DFORMAT format;
  uint32_t use_count;
  int32_t return_time;
  IDirect3DTexture9* texture;            // plain entries
  IDirect3DCubeTexture9* cube_texture;  // cube-map entries
};

struct D3D9TransferPools {
  D3D9PoolSurfaceEntry surfaces[kD3D9PoolEntryCount];
  int surface_count;
  D3D9PoolTextureEntry textures[kD3D9PoolEntryCount];
  int texture_count;
  uint8_t surface_dumped;
  uint8_t texture_dumped;
};
D3D9TransferPools& GetD3D9TransferPools();

// Entry index, or -1 (16 of the key in use, every entry in use, or creation failed twice).
int Graphics_D3D9_GetPoolSurface(int width, int height, D3DFORMAT format, int async);
int Graphics_D3D9_GetPoolTexture(int cube_map, int width, int height, int mip_count, D3DFORMAT format, int async);
// The pooled texture that matches a texture piece of an image: its cube flag, the piece's
// texture size, the image's levels and device format.
int Graphics_D3D9_GetPoolTextureForPiece(const GraphOrigImage* image, const GraphTexturePiece* piece, int async);
int Graphics_D3D9_ReturnPoolSurface(int index, int async);
int Graphics_D3D9_ReturnPoolTexture(int index, int async);
// Release idle entries returned 2000 ms ago or earlier; -1 off the main thread.
int Graphics_D3D9_TrimSurfacePool();
int Graphics_D3D9_TrimTexturePool();
int Graphics_D3D9_ReleaseSurfacePool(int keep_in_use);
int Graphics_D3D9_ReleaseTexturePool(int keep_in_use);
int Graphics_D3D9_ReleaseTransferPools();
int Graphics_D3D9_CreatePoolSurface(D3D9PoolSurfaceEntry* entry);
int Graphics_D3D9_CreatePoolTexture(D3D9PoolTextureEntry* entry);
// After a new device: every kept entry gets its object again.
int Graphics_D3D9_RecreatePoolObjects();

}  // namespace ZiDiv
