/*
 * Carries the front end's state calls to the Direct3D 9 back end. The sampler, light and fog
 * setters hand their values to the state mirror, while the additive colour goes directly to a
 * pixel constant. A changed draw-target flag only marks the state stale, so the work falls to the
 * next draw. For the transform, one function builds the matrix from the current draw settings and
 * another sends it to both the fixed pipeline and the vertex shaders. The front end reaches eight
 * of these functions through the table filled at the end.
 */
#include "media/d3d9/d3d9_forwarding.h"

#include <cstring>

#include "media/core/vector_math.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_present.h"

namespace ZiDiv {

using namespace platform::d3d9;

int Graphics_D3D9_SetAdditiveColor(int red, int green, int blue) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  // Queued drawing belongs to the old colour, so it must go out before the register changes.
  if (GetD3D9StateCache().reapply == 0) FlushPendingDrawing();
  // Components are scaled but not clamped here: 255 gives 1.0 and 128 about 0.502.
  D3D9SetPixelFloat(22, 0.0f, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                    static_cast<float>(blue) / 255.0f);
  return 0;
}

int Graphics_D3D9_SetDrawFilterMode(int mode) { return Graphics_D3D9_StateCache_SetDrawMode(mode); }

int Graphics_D3D9_SetTextureAddressModeUV(int mode_u, int mode_v, int sampler) {
  Graphics_D3D9_StateCache_SetTextureAddressU(mode_u, sampler);
  Graphics_D3D9_StateCache_SetTextureAddressV(mode_v, sampler);
  return 0;
}

int Graphics_D3D9_SetMaxAnisotropyAll(int value) {
  Graphics_D3D9_StateCache_SetMaxAnisotropy(value, -1);
  return 0;
}

int Graphics_D3D9_SetLightEnable(int index, int on) { return Graphics_D3D9_StateCache_SetLightEnable(index, on); }

int Graphics_D3D9_SetLightState(int index, const LightDescription* light) {
  if (light == nullptr) return -1;
  // The front end's light description is laid out as the device's light.
  static_assert(sizeof(LightDescription) == sizeof(D3DLIGHT9));
  // The assertion compares sizes only, so a change to the field order of either struct would pass
  // it and still scramble the light.
  D3DLIGHT9 device{};
  std::memcpy(&device, light, sizeof device);
  return Graphics_D3D9_StateCache_SetLight(index, device);
}

int Graphics_D3D9_SetFogEnable(int enable) {
  Graphics_D3D9_StateCache_SetFogEnable(enable);
  return 0;
}

int Graphics_D3D9_SetFogMode(int mode) {
  Graphics_D3D9_StateCache_SetFogVertexMode(mode);
  return 0;
}

int Graphics_D3D9_SetFogColor(uint32_t color) {
  Graphics_D3D9_StateCache_SetFogColor(color);
  return 0;
}

int Graphics_D3D9_SetFogStartEnd(float start, float end) {
  Graphics_D3D9_StateCache_SetFogStartEnd(start, end);
  return 0;
}

int Graphics_D3D9_ReleaseShaderConstantBufferHandle(void*) { return -1; }

int Graphics_D3D9_UpdateDrawTargetFlag() {
  const int flag = IsDrawTargetAlphaDeviceGraph();
  D3D9DrawState& draw = GetD3D9DrawState();
  // Only a real change costs a new preparation; setting the same kind of target again leaves the
  // prepared state alone.
  if (draw.draw_target_flag != flag) {
    draw.draw_target_flag = flag;
    GetD3D9StateCache().prepare_needed = 1;
    MarkDrawSettingsChanged();
  }
  return 0;
}

int Graphics_D3D9_AfterSetDrawTarget(int target) { return StartFrontScreenPresentTimer(target); }

D3DMATRIX D3D9DrawAreaProjection() {
  const DrawSettings& s = GetDrawSettings();
  MatrixD m{};
  if (s.transform_2d != 0) {
    // Vertices in pixels of the draw target: the draw area's viewport taken back is all.
    m = s.viewport_2d_inverse;
  } else {
    // Projection and viewport lead to target pixels, and the inverse viewport then leads back to
    // clip space, so both branches share the last step.
    MatrixD to_screen{};
    MultiplyMatrixD(&to_screen, &GetProjectionMatrixD(), &GetViewportMatrixD());
    MultiplyMatrixD(&m, &to_screen, &s.viewport_2d_inverse);
  }
  D3DMATRIX out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<float>(m.m[r * 4 + c]);
  return out;
}

int Graphics_D3D9_ApplyProjectionMatrix() {
  if (D3D9Api_IsDeviceCreated() == 0) return 0;
  const D3DMATRIX m = D3D9DrawAreaProjection();
  D3D9Api_SetTransform(D3DTS_PROJECTION, &m);
  float columns[16];
  // Transposed, each register holds one matrix column: m[3][0] lands in columns[3], the fourth
  // component of c2.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) columns[c * 4 + r] = m.m[r][c];
  D3D9SetVertexFloats(2, columns, 4);
  return 0;
}

// The light and fog setters are not entered here, and the table's other entries keep what they
// had.
void InstallD3D9ForwardedStateEntries(GraphicsBackend* table) {
  table->set_additive_color = Graphics_D3D9_SetAdditiveColor;
  table->set_draw_filter_mode = Graphics_D3D9_SetDrawFilterMode;
  table->set_texture_address_mode_uv = Graphics_D3D9_SetTextureAddressModeUV;
  table->set_max_anisotropy_all = Graphics_D3D9_SetMaxAnisotropyAll;
  table->release_shader_constant_buffer_handle = Graphics_D3D9_ReleaseShaderConstantBufferHandle;
  table->update_draw_target_flag = Graphics_D3D9_UpdateDrawTargetFlag;
  table->after_set_draw_target = Graphics_D3D9_AfterSetDrawTarget;
  table->apply_projection_matrix = Graphics_D3D9_ApplyProjectionMatrix;
}

}  // namespace ZiDiv
