/*
 * Keeps a record of which 3D transforms the device already holds, so that a draw sends just the
 * stale ones. The Send functions pass a newly stored matrix on and mark it sent or stale; the
 * Forget and Mark functions lower a flag, and RestoreDeviceTransforms later sends what is still
 * lowered. The projection has no matrix sender here: it goes out through Leave2DDrawTransform,
 * which applies it and ends the 2D transform. Lowering a flag must also lower `current`, or the
 * next restore returns early.
 */
#include "media/graphics/device_transforms.h"

#include <cstring>

#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/platform_dispatch.h"

namespace ZiDiv {

namespace device_transforms_detail {

DeviceTransformState g_transforms{};

bool DeviceDraws() { return IsHardwareImageMode() != 0; }

}  // namespace device_transforms_detail

const DeviceTransformState& GetDeviceTransformState() { return device_transforms_detail::g_transforms; }

int Graphics_Platform_CacheWorldMatrix(const float matrix[16]) {
  return DispatchToBackend(&GraphicsBackend::cache_world_matrix, matrix);
}

int Graphics_Platform_CacheViewMatrix(const float matrix[16]) {
  return DispatchToBackend(&GraphicsBackend::cache_view_matrix, matrix);
}

int Graphics_Platform_SetTextureTransform(int enable, const float matrix[16], int stage) {
  return DispatchToBackend(&GraphicsBackend::set_texture_transform, enable, matrix, stage);
}

int RestoreDeviceTransforms(int keep_world) {
  using namespace device_transforms_detail;
  DeviceTransformState& s = g_transforms;
  if (s.current != 0 || !DeviceDraws()) return 0;
  // keep_world skips the send but does not mark the matrix as sent.
  if (s.world_sent == 0 && keep_world == 0) {
    Graphics_Platform_CacheWorldMatrix(GetWorldMatrixF().m);
    s.world_sent = 1;
  }
  if (s.view_sent == 0) {
    Graphics_Platform_CacheViewMatrix(GetViewMatrixF().m);
    s.view_sent = 1;
  }
  if (s.projection_sent == 0) {
    Leave2DDrawTransform();
    s.projection_sent = 1;
  }
  const DrawSettings& settings = GetDrawSettings();
  if (settings.texture_transform_sent == 0) {
    Graphics_Platform_SetTextureTransform(settings.texture_transform, settings.texture_matrix, -1);
    MarkTextureTransformSent();
  }
  // With keep_world set and a stale world matrix, world_sent is still 0, so `current` stays 0 and
  // a later call without keep_world still sends the matrix.
  s.current = s.world_sent;
  return 0;
}

int SetWorldMatrixToDevice(const float matrix[16]) {
  Graphics_Platform_CacheWorldMatrix(matrix);
  ForgetDeviceWorldMatrix();
  return 0;
}

int SetIndexedMatrixToDevice(int enable, const float matrix[16], int stage) {
  using namespace device_transforms_detail;
  Graphics_Platform_SetTextureTransform(enable, matrix, stage);
  MarkTextureTransformUnsent();
  // The texture flag lives in the draw settings, and lowering it there does not touch `current`,
  // so that is done here.
  g_transforms.current = 0;
  return 0;
}

void ForgetDeviceViewMatrix() {
  using namespace device_transforms_detail;
  g_transforms.view_sent = 0;
  g_transforms.current = 0;
}

void ForgetDeviceWorldMatrix() {
  using namespace device_transforms_detail;
  g_transforms.world_sent = 0;
  g_transforms.current = 0;
}

int ApplyFogSwitch() {
  if (device_transforms_detail::DeviceDraws()) Graphics_Platform_SetFogEnable(GetDrawSettings().fog_enable);
  return 0;
}

int FlushAllPendingDraws() {
  FlushPendingDrawing();
  return 0;
}

void SendWorldMatrixToDevice(const float matrix[16]) {
  using namespace device_transforms_detail;
  // Without a device the call is skipped, and with one it may fail; both end in the stale mark, so
  // a later restore sends the matrix.
  if (DeviceDraws() && Graphics_Platform_SetWorldMatrix(matrix) == 0) {
    g_transforms.world_sent = 1;
  } else {
    ForgetDeviceWorldMatrix();
  }
}

void SendViewMatrixToDevice(const float matrix[16]) {
  using namespace device_transforms_detail;
  if (DeviceDraws() && Graphics_Platform_SetViewMatrix(matrix) == 0) {
    g_transforms.view_sent = 1;
  } else {
    ForgetDeviceViewMatrix();
  }
}

void SendProjectionToDevice() {
  using namespace device_transforms_detail;
  // Called in software mode too, where it just clears the 2D flag.
  Leave2DDrawTransform();
  if (DeviceDraws()) {
    g_transforms.projection_sent = 1;
  } else {
    MarkProjectionReplacedBy2D();
  }
}

void MarkProjectionReplacedBy2D() {
  using namespace device_transforms_detail;
  g_transforms.projection_sent = 0;
  g_transforms.current = 0;
}

void ResetDeviceTransforms() {
  device_transforms_detail::g_transforms = DeviceTransformState{};
  MarkTextureTransformUnsent();
}

}  // namespace ZiDiv
