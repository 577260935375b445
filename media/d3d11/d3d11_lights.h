#pragma once
// Lights on the Direct3D 11 device: the state cache's six device lights with their enable
// flags, the light part of the common shader constants, and the back end's targets of the
// front end's light hand-over.
#include "media/d3d11/d3d11_state_cache.h"

namespace ZiDiv {

struct GraphicsBackend;
struct LightDescription;

// Device light `index` (0 to 5) on or off: the highest enabled index follows, the light
// constants are written again and the cache marked changed. -1 without a device or for an
// index outside 0 to 5; 0 with nothing done when the flag already holds the value.
int Graphics_D3D11_StateCache_SetLightEnable(int index, int on);
// The description of device light `index` (0 to 5); nothing when it is the cached one.
int Graphics_D3D11_StateCache_SetLightState(int index, const D3D11LightDesc& light);
// The material (diffuse, ambient, specular, emissive, four each, and power) with its four
// extension values: the material constants (power at least 1e-11, the first three extension
// values after it) and the light constants, which take the material's ambient. Nothing when
// both equal the cached ones; -1 without a device.
int Graphics_D3D11_StateCache_SetMaterial(const float material[17], const int32_t extension[4]);
// The six device lights into the common constants: positions and directions in the view
// space of the state cache's view matrix, each enabled light's ambient times the material's.
void Graphics_D3D11_WriteLightConstants();

int Graphics_D3D11_SetLighting(int on);
int Graphics_D3D11_SetLightEnable(int index, int on);
int Graphics_D3D11_SetLightState(int index, const LightDescription* light);

// Fills the lighting entries of a back-end table with the above.
void InstallD3D11LightEntries(GraphicsBackend* table);

}  // namespace ZiDiv
