#pragma once
// The front end's shadow-map slots to the older device's shader registers (the back end's
// entries for the slots' matrices and parameters).

namespace ZiDiv {

// The vertex registers of the slots' matrices, from the front end's slots.
int Graphics_D3D9_RefreshShadowMapVSConstants();
// The pixel registers of the slots' bias, gradation and the first three device lights'
// switches for each slot.
int Graphics_D3D9_RefreshShadowMapPSConstants();

}  // namespace ZiDiv
