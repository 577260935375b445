#pragma once
// The back end's targets of the front end's state setters (additive colour, draw filter mode,
// fog, texture address modes).
#include <cstdint>

namespace ZiDiv {

struct GraphicsBackend;

// -1 without a device; the pixel constants take the colour / 255 and are marked for upload.
int Graphics_D3D11_SetAdditiveColor(int red, int green, int blue);
int Graphics_D3D11_SetDrawFilterMode(int mode);
int Graphics_D3D11_SetFogColor(uint32_t color);
// Nothing when the cached switch already holds the value (unless the cache forces); else the
// batch is drawn, the value stored and the draw preparation asked for again.
int Graphics_D3D11_SetFogEnable(int on);
int Graphics_D3D11_SetFogMode(int mode);
int Graphics_D3D11_SetFogStartEnd(float start, float end);
int Graphics_D3D11_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler);

// Fills the setter entries of a back-end table with the above.
void InstallD3D11ForwardedStateEntries(GraphicsBackend* table);

}  // namespace ZiDiv
