// The beginning of a model draw on Direct3D 9 and the matrices it hands the model shaders: a
// rigid list's world rows, a skinned list's bone matrices and packed instances' matrices, three
// vertex registers each from register 94 on (54 matrices reach the last register, 255).
#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_forwarding.h"
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/core/vector_math.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

namespace {

constexpr int kAlphaMultiplyRegister = 22;
constexpr int kProjectionRegister = 2;

void WriteMatrixSlot(void*, int slot, const float rows[12]) {
  D3D9SetVertexFloats(kD3D9ModelMatrixRegister + 3 * slot, rows, 3);
}

// A camera-relative draw: the world rows already hold the view's translation.
void SetIdentityView() {
  platform::d3d9::D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  Graphics_D3D9_StateCache_SetViewMatrix(identity);
  ForgetDeviceViewMatrix();
}

}  // namespace

void MV1_D3D9_SetRigidWorldMatrix(const void* frame_matrix, int shadow) {
  float rows[12];
  MV1_ShaderMatrixRows(rows, frame_matrix, shadow);
  WriteMatrixSlot(nullptr, 0, rows);
  if (MV1_CameraRelative(shadow)) SetIdentityView();
}

int MV1_D3D9_SetSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow) {
  if (MV1_GatherSkinningMatrices(frame, list, shadow, WriteMatrixSlot, nullptr) != 0) return -1;
  if (MV1_CameraRelative(shadow)) SetIdentityView();
  return 0;
}

int MV1_D3D9_SetPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count) {
  return MV1_GatherPackedMatrices(frame, list, first, count, WriteMatrixSlot, nullptr);
}

void MV1_D3D9_RestoreViewMatrix() {
  const MatrixD& view = GetViewMatrixD();
  platform::d3d9::D3DMATRIX m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(view.m[r * 4 + c]);
  Graphics_D3D9_StateCache_SetViewMatrix(m);
}

void MV1_D3D9_SetProjectionRegisters() {
  // The front end's projection and viewport end in screen pixels; the device viewport's own
  // mapping is undone so the shaders hand on clip space.
  const platform::d3d9::D3DVIEWPORT9& vp = GetD3D9StateCache().viewport;
  MatrixD screen, undo, projected, clip;
  BuildViewportMatrixD(&screen, vp.x + vp.width / 2.0, vp.y + vp.height / 2.0, vp.width, vp.height);
  InvertMatrixD(&undo, &screen);
  MultiplyMatrixD(&projected, &GetProjectionMatrixD(), &GetViewportMatrixD());
  MultiplyMatrixD(&clip, &projected, &undo);
  float columns[16];
  platform::d3d9::D3DMATRIX device{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      columns[c * 4 + r] = static_cast<float>(clip.m[r * 4 + c]);
      device.m[r][c] = static_cast<float>(clip.m[r * 4 + c]);
    }
  D3D9SetVertexFloats(kProjectionRegister, columns, 4);
  // The fixed-function pipeline draws the memory vertices through the same projection; the front
  // end's own goes back before its next draw.
  D3D9Api_SetTransform(platform::d3d9::D3DTS_PROJECTION, &device);
  MarkProjectionReplacedBy2D();
}

void InstallD3D9LightEntries(GraphicsBackend* table) {
  table->set_lighting = [](int on) { return Graphics_D3D9_StateCache_SetLighting(on != 0 ? 1 : 0); };
  table->set_light_enable = Graphics_D3D9_SetLightEnable;
  table->set_light_state = Graphics_D3D9_SetLightState;
}

void InstallD3D9FogEntries(GraphicsBackend* table) {
  table->set_fog_enable = Graphics_D3D9_SetFogEnable;
  table->set_fog_mode = Graphics_D3D9_SetFogMode;
  table->set_fog_color = Graphics_D3D9_SetFogColor;
  table->set_fog_start_end = Graphics_D3D9_SetFogStartEnd;
}

int MV1_D3D9_BeginModelDraw(ModelHandleData* model) {
  // Constant sets 0 and 2: the model's own registers and the material's.
  Graphics_D3D9_ShaderConstants_SetActiveMask(&GetD3D9ShaderConstants(), 5);
  // Under the mask screen the model's pixels go through one masked draw over the draw area,
  // left open until the next draw or change ends it.
  if (IsMaskScreenActive() != 0 && IsMaskedDrawPending() == 0) BeginMaskedDrawLeftOpen();
  FlushAllPendingDraws();
  RefreshLightsToDevice();
  MV1_D3D9_ClearIdentityWorldMark();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_StateCache_SetZEnable(model->depth_test);
  Graphics_D3D9_StateCache_SetZWriteEnable(model->depth_write);
  Graphics_D3D9_StateCache_SetZFunc(model->depth_func);
  Graphics_D3D9_StateCache_SetDepthBias(model->depth_bias);
  Graphics_D3D9_StateCache_SetShadeMode(2);
  for (int sampler = 0; sampler < 3; ++sampler)
    Graphics_D3D9_StateCache_SetMaxAnisotropy(model->max_anisotropy, sampler);
  Graphics_D3D9_StateCache_SetFillMode(model->wireframe != 0 ? 2 : 3);
  ApplyFogSwitch();
  // The front end's transforms on the device (what it lacks of them), then the projection for
  // the model shaders; the meshes then set world matrices of their own.
  RestoreDeviceTransforms(0);
  ForgetDeviceWorldMatrix();
  MV1_D3D9_SetProjectionRegisters();
  // The next 2D draw prepares its sampler settings and texture again.
  D3D9StateCache& cache = GetD3D9StateCache();
  cache.draw_mode = 3;
  cache.prepare_needed = 1;
  GetD3D9DrawState().draw_texture = nullptr;
  int red = 0, green = 0, blue = 0;
  GetAdditiveColor(&red, &green, &blue);
  D3D9SetPixelFloat(kAlphaMultiplyRegister, model->alpha_multiply != 0 ? 1.0f : 0.0f, red / 255.0f, green / 255.0f,
                    blue / 255.0f);
  return 0;
}

}  // namespace ZiDiv
