#pragma once
// Ordinary draws on the older device: the scene bracket, draw preparation (the blend choice and
// the render states a 2D draw needs, sent through the state mirror), the draw colour, the
// vertex batch flushed in one call per run of equal state, and the image draws.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"

namespace ZiDiv {

struct GraphHandleData;

// Vertices of one textured 2D quad kind: x, y, z, rhw, diffuse, u, v.
inline constexpr int kD3D9BatchStride = 28;
inline constexpr int kD3D9BatchLimit = 2340;
inline constexpr uint32_t kD3D9BatchFvf = 0x144;

struct D3D9DrawState {
  // Flags of the last preparation (0 after a scene begins).
  uint32_t prepared_flags;
  // The texture of the draws, and the blend choice made for it.
  IDirect3DTexture9* draw_texture;
  int draw_suppressed;
  uint32_t color;
  // Batch: vertices written, and how many.
  uint8_t vertices[kD3D9BatchLimit * kD3D9BatchStride];
  int count;
  // Draw calls sent (for the tests of the batch).
  int draw_calls;
  int preparations;
};
D3D9DrawState& GetD3D9DrawState();
void ResetD3D9DrawForTest();

void Graphics_D3D9_BeginSceneIfNeeded();
void Graphics_D3D9_EndSceneIfNeeded();
// Sends the batch (one DrawPrimitiveUP) and empties it; -1 without a device.
int Graphics_D3D9_FlushVertexBatch(int async);
int Graphics_D3D9_ApplyDrawColor();
void Graphics_D3D9_SetDrawTexture(IDirect3DTexture9* texture);
// The texture is going away: nothing keeps using it.
void Graphics_D3D9_ForgetTexture(IDirect3DTexture9* texture);
void Graphics_D3D9_PrepareDraw(uint32_t flags);
void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags);

int Graphics_D3D9_DrawImage(int x, int y, float xf, float yf, GraphHandleData* graph, int transparent, int integer);
int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float xf1, float yf1, float xf2, float yf2,
                                     GraphHandleData* graph, int transparent, int integer);

// Untextured boxes in packed screen colours, filled and outlined.
int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);

}  // namespace ZiDiv
