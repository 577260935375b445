#pragma once
// The 3D transforms of drawing: world, view, projection and viewport matrices and their
// products, the projection built from its kind and parameters, the camera, the view volume,
// conversions between world and screen positions, and the table of lights.
//
// Matrices are row-major with row vectors (media/core/vector_math.h). Every setter brings
// the combined matrix and the view volume up to date before it returns.
#include <cstdint>

#include "media/core/vector_math.h"

namespace ZiDiv {

int SetWorldMatrixD(const MatrixD* m);
int SetWorldMatrixF(const MatrixF* m);
int SetViewMatrixD(const MatrixD* m);
int SetViewMatrixF(const MatrixF* m);
int SetProjectionMatrixD(const MatrixD* m);
int SetViewportMatrixD(const MatrixD* m);
// Projection kind 2: the matrix as given.
int SetProjectionMatrixDirect(const MatrixD* m);
// Rebuilds the projection from its kind (0 perspective, 1 orthographic, 2 explicit).
int UpdateProjectionMatrix();
int SetProjectionKind(int kind);
int SetProjectionFov(double fov);
int SetProjectionNearFar(double near_z, double far_z);
int SetProjectionAspect(double multiplier);
int SetCameraEyeTargetUpD(VectorD eye, VectorD target, VectorD up);
int SetCameraEyeTargetUp(VectorF eye, VectorF target, VectorF up);
int SetCameraScreenCenterPoint(double x, double y);
int SetProjectionOrthoSize(double size);
// The camera that matches 2D drawing on a target of this size: one unit one pixel at depth 0.
int ResetCameraFor2D(int width, int height);
// Hands the four matrices as they stand to the device again through their setters (a device
// made anew after a loss has none of them).
void ResendTransformsToDevice();
// Runs `body` and then puts the whole camera back as it was before (matrices, projection
// settings, eye, target and up), handing the matrices to the device again; body's result. For
// work that changes the draw target for a moment, which resets the camera.
int RunWithCameraKept(int (*body)(void* context), void* context);
// Every matrix identity, the projection perspective at 60 degrees with near 10, far 10,000 and
// aspect multiplier 1; what graphics start with.
int ResetTransforms();

// The projection as its setters left it: the kind (0 perspective, 1 orthographic, 2 the
// explicit matrix) and what each kind is built from.
struct ProjectionParams {
  int kind;
  double fov, ortho_size, near_z, far_z, aspect_multiplier;
  MatrixD explicit_matrix;
};
const MatrixD& GetWorldMatrixD();
const MatrixD& GetViewMatrixD();
const MatrixD& GetProjectionMatrixD();
const MatrixD& GetViewportMatrixD();
ProjectionParams GetProjectionParams();

// The float copies of the four matrices, made by their setters.
const MatrixF& GetWorldMatrixF();
const MatrixF& GetViewMatrixF();
const MatrixF& GetProjectionMatrixF();
const MatrixF& GetViewportMatrixF();
// The products every setter brings up to date: world·view, view·projection·viewport, and the
// combined world·view·projection·viewport with its float copy.
const MatrixD& GetWorldViewMatrixD();
const MatrixD& GetViewProjectionViewportMatrixD();
const MatrixF& GetCombinedMatrixF();
// The view's rotation turned back: the transpose of the view matrix's upper 3 x 3, the fourth
// row and column 0 (what turns a direction of the view into one of the world).
const MatrixD& GetViewRotationMatrixD();
const MatrixF& GetViewRotationMatrixF();
// The camera: eye, target and up (up made square to the line of sight and of length 1), whether
// a camera was set, the view matrix built from them (kept when the view is set directly
// afterwards), the screen centre and the viewport scale (1).
struct CameraRecord {
  VectorD eye, target, up;
  int set;
  MatrixD view;
  double centre_x, centre_y;
  double viewport_scale;
};
const CameraRecord& GetCameraRecord();

const MatrixD& GetCombinedMatrixD();
VectorD ConvertWorldPosToScreenPosD(VectorD p);
// (-1, -1, -1) when the combined matrix cannot be inverted.
VectorD ConvertScreenPosToWorldPosD(VectorD p);
// 1 when the box of eight corners lies wholly outside the view volume.
int IsBoxOutsideView(const VectorF corners[8]);

// Lights: handles of type 11, kept in a table of 4,096 slots.
inline constexpr int kLightSlotCount = 4096;
// A light as the back ends take it (104 bytes): its kind (1 point, 2 spot, 3 directional),
// colours, position and direction in world space, range, falloff, attenuation 0 to 2 and the
// inner and outer cone angles.
struct LightDescription {
  int32_t kind;
  float diffuse[4], specular[4], ambient[4];
  float position[3], direction[3];
  float range, falloff, attenuation[3], theta, phi;
};
int AddDirectionalLight(float x, float y, float z);
int DeleteLight(int handle);
// Deletes every light but the default one.
int DeleteAllLights();
int GetLightCount();
// Makes the memory of the next lights fail as if it ran out, until called with false.
void FailLightRoomForTest(bool fail);
int GetDefaultLight();
// Direction of a directional light; -1 for a bad handle.
int GetLightDirection(int handle, VectorF* direction);
// Lighting on or off: the back end takes the switch and the table is handed over again.
int SetLightingEnable(int on);
// 1 unless lighting was switched off.
int GetLightingEnable();
// Hands the lighting switch and, when the table changed, the enabled lights to the back end:
// directional lights first, then spot, then point lights, on device indices from 0; a light
// whose index, parameters or enable did not change is not sent again; device indices no
// longer used are switched off.
int RefreshLightsToDevice();
// A new device holds none of the lights: the next hand-over sends every light again.
void ResendAllLightsToDevice();
// The number of lights the last hand-over put on the device.
int GetDeviceLightCount();
// Whether the light's shading takes the shadow map of slot 0, 1 or 2 (on for a new light); the
// device's shadow-map constants follow. -1 for a bad handle or slot.
int SetLightShadowMapSwitch(int handle, int slot, int on);
// That switch of the light on a device index of the last hand-over; -1 past the device count.
int GetDeviceLightShadowMapSwitch(int device_index, int slot);
// Makes the default light (direction (1, -1, 1) normalised) when there is none.
int CreateDefaultLight();
// For graphics end and tests: every light gone, the table as new.
void ReleaseAllLights();

}  // namespace ZiDiv
