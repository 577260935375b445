#pragma once
// What the device holds of the 3D transforms of the draw settings (world, view, projection with
// the viewport, and the texture-coordinate transform): each is marked sent when it goes to the
// device and unsent when it changes without going there, and the device counts as holding them
// all only while nothing changed since RestoreDeviceTransforms sent what was stale. The model
// renderer calls RestoreDeviceTransforms before it draws, and hands its own per-mesh world and
// texture matrices straight to the device, which makes the stored ones stale. The fog switch
// and the flush of pending drawing for the same callers are here too. All of it does nothing in
// software mode.
namespace ZiDiv {

// Whether the texture-coordinate transform was sent is the draw settings' own record
// (DrawSettings::texture_transform_sent), which the device's draw preparation reads too.
struct DeviceTransformState {
  int world_sent, view_sent, projection_sent;
  int current;  // the device holds every transform the draw settings have
};
const DeviceTransformState& GetDeviceTransformState();

// Sends what the device lacks, in this order: the world matrix (unless keep_world is set), the
// view, the projection (leaving the 2D transform) and the texture transform. The device then
// counts as holding them all exactly when the world matrix is marked sent. Nothing happens
// when it already holds them or no device draws. 0.
int RestoreDeviceTransforms(int keep_world);
// A world matrix of the caller's own to the device; the stored one is then stale there.
int SetWorldMatrixToDevice(const float matrix[16]);
// A texture-coordinate transform of the caller's own (switch, matrix) for one texture stage, or
// for the first four with stage -1; the stored one is then stale on the device.
int SetIndexedMatrixToDevice(int enable, const float matrix[16], int stage);
// A view of the caller's own went to the device by another way: the stored one is stale there.
void ForgetDeviceViewMatrix();
// Marks the stored world matrix stale on the device, and with it the whole set (a model draw
// that ends sets its own world matrices from here on).
void ForgetDeviceWorldMatrix();
// Hands the draw settings' fog switch to the device, whose state cache takes it only when it
// holds another value. 0.
int ApplyFogSwitch();
// Draws the batched vertices and then a pending model draw. 0.
int FlushAllPendingDraws();

// The camera's side: a matrix was stored; with a device it goes there at once (world, view), or
// the projection is marked for the next restore.
void SendWorldMatrixToDevice(const float matrix[16]);
void SendViewMatrixToDevice(const float matrix[16]);
void SendProjectionToDevice();
// The 2D transform took the device's projection over.
void MarkProjectionReplacedBy2D();
// Everything unsent, the texture transform off (draw-settings reset).
void ResetDeviceTransforms();

// The dispatch to the device's state cache: its world and view matrices and the texture
// transform (switch, matrix, stage or -1 for the first four). In software mode 0.
int Graphics_Platform_CacheWorldMatrix(const float matrix[16]);
int Graphics_Platform_CacheViewMatrix(const float matrix[16]);
int Graphics_Platform_SetTextureTransform(int enable, const float matrix[16], int stage);

}  // namespace ZiDiv
