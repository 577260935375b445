#pragma once
// Shadow maps on the device: the shader constants of the front end's three shadow-map slots,
// and a shadow map as the target of drawing (its colour texture, with its own depth buffer).
#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

// Pixel-shader constants of the slots, eight floats each: depth bias, gradation range, then
// whether each of the first three device lights takes the slot's map (1.0 beyond the lights in
// use). An empty slot gives 1, 0, 1, 1, 1. -1 without a device.
int Graphics_D3D11_UpdateShadowMapParams();
// Vertex-shader constants of the slots: each map's view-projection matrix transposed; an empty
// slot gives four rows (0, 0, 0, -1). -1 without a device.
int Graphics_D3D11_UpdateShadowMapMatrices();

// The colour texture and render-target view of a shadow-map record whose objects exist.
bool D3D11ShadowMapTarget(void* shadow_map, d3d::ID3D11Texture2D** texture, d3d::ID3D11RenderTargetView** view);
// The render-target view of a live shadow-map handle, or null.
d3d::ID3D11RenderTargetView* D3D11ShadowMapTargetView(int handle);
// When the draw target is a live shadow map: binds its depth buffer as the depth target and
// returns true.
bool D3D11BindShadowMapDepth();

}  // namespace ZiDiv
