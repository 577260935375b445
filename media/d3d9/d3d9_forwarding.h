#pragma once
// The older device's targets of the front end's state setters and draw-target follow-ups: the
// add colour for the shaders, the draw filter, the address modes and the anisotropy of the
// samplers, the transform of 2D or 3D drawing, whether the draw target takes alpha, and the
// front screen's re-present timer.
#include "media/d3d9/d3d9_api.h"

namespace ZiDiv {

struct GraphicsBackend;
struct LightDescription;

// Pixel-shader register c22 = (0, red, green, blue) / 255 for the shaders; the batch is drawn
// first (unless the state is being sent again whole). -1 without a device.
int Graphics_D3D9_SetAdditiveColor(int red, int green, int blue);
// The draw mode (0 point, 1 bilinear, 2 anisotropic) on every sampler.
int Graphics_D3D9_SetDrawFilterMode(int mode);
// Address U, then V, of a sampler (-1: all); W stays as it is. 0.
int Graphics_D3D9_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler);
// The largest anisotropy of every sampler in use. 0.
int Graphics_D3D9_SetMaxAnisotropyAll(int value);
// A light's switch and its description (laid out as the device's light) into the state mirror;
// the mirror's result. A missing description: -1.
int Graphics_D3D9_SetLightEnable(int index, int on);
int Graphics_D3D9_SetLightState(int index, const LightDescription* light);
// The fog setters of the front end: the state mirror's fog switch, vertex fog mode, colour and
// start and end. 0, whatever the mirror made of the value (it logs what the device refused).
int Graphics_D3D9_SetFogEnable(int enable);
int Graphics_D3D9_SetFogMode(int mode);
int Graphics_D3D9_SetFogColor(uint32_t color);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
// Shader constant buffers have no device object on this back end: -1.
int Graphics_D3D9_ReleaseShaderConstantBufferHandle(void* record);
// The front end's draw-target flag (IsDrawTargetAlphaDeviceGraph) as the blend choice reads it;
// a change makes the next draw prepare again. 0.
int Graphics_D3D9_UpdateDrawTargetFlag();
// The front screen as the new draw target starts the re-present timer. 0.
int Graphics_D3D9_AfterSetDrawTarget(int target);
// The transform of drawing into the draw area: while the 2D transform is in force, pixels of the
// draw target, else the camera's projection and viewport; either taken back through the draw
// area's viewport into the device's clip space. Sent as the projection transform and, transposed,
// to vertex-shader registers c2-c5. 0.
int Graphics_D3D9_ApplyProjectionMatrix();
// The matrix above.
platform::d3d9::D3DMATRIX D3D9DrawAreaProjection();

// Fills the table's entries for the above.
void InstallD3D9ForwardedStateEntries(GraphicsBackend* table);

}  // namespace ZiDiv
