/*
 * Keeps the state of the 3D pipeline: the four matrices with their products and view volume, and a
 * table of lights that callers know by handle. A matrix setter flushes queued drawing, stores the
 * matrix, rebuilds what depends on it and sends it to the device; the camera and projection
 * functions build their matrices and go through those setters. Adding or deleting a light only
 * marks the table, and RefreshLightsToDevice later sends the differences in one pass. Both halves
 * live in globals that take no lock here, so concurrent calls have to be kept apart by the caller.
 */
#include "media/graphics/camera.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shadow_maps.h"

namespace ZiDiv {

namespace camera_detail {

struct Transforms {
  // Each matrix in double precision with its float copy.
  MatrixD world, view, projection, viewport;
  MatrixF world_f, view_f, projection_f, viewport_f;
  // The products: world·view, view·projection·viewport, and the combined matrix
  // world·view·projection·viewport with its inverse, each of the last two with a float copy.
  MatrixD world_view, view_projection_viewport;
  MatrixD combined, inverse;
  MatrixF combined_f, inverse_f;
  // combined_valid covers the products, corners and planes. inverse_valid is separate because the
  // inverse is computed only when a screen position is converted.
  int combined_valid, inverse_valid;
  // The transpose of the view matrix's rotation (its upper 3 x 3), the fourth row and column 0.
  MatrixD view_rotation;
  MatrixF view_rotation_f;
  // 0 builds a perspective matrix from fov, 1 an orthographic one from ortho_size, and any other
  // value uses explicit_matrix as it stands.
  int kind;
  double fov, ortho_size, near_z, far_z, aspect_multiplier;
  MatrixD explicit_matrix;
  // Corners 0 to 3 lie at screen depth 0 and 4 to 7 at depth 1, in the order left top, right top,
  // left bottom, right bottom. They are in the space the world matrix takes as input, since
  // inverting the combined matrix undoes the world matrix too.
  VectorD corners[8];
  PlaneD planes[6];
  CameraRecord camera;
};

Transforms Make() {
  Transforms t{};
  for (MatrixD* m : {&t.world, &t.view, &t.projection, &t.viewport, &t.explicit_matrix, &t.world_view,
                     &t.view_projection_viewport, &t.combined, &t.inverse, &t.view_rotation})
    SetIdentityMatrixD(m);
  for (MatrixF* m : {&t.world_f, &t.view_f, &t.projection_f, &t.viewport_f, &t.combined_f, &t.inverse_f,
                     &t.view_rotation_f})
    SetIdentityMatrix(m);
  // 60 degrees in radians at float precision, the same value ResetCameraFor2D sets.
  t.fov = static_cast<double>(1.0471975803375244f);
  t.ortho_size = 1.0;
  t.near_z = 10.0;
  t.far_z = 10000.0;
  t.aspect_multiplier = 1.0;
  SetIdentityMatrixD(&t.camera.view);
  t.camera.viewport_scale = 1.0;
  return t;
}
Transforms g_t = Make();

// Points are row vectors: translation sits in elements 12 to 14, and a product applies its left
// factor first. The division by w gives perspective; for an affine matrix w is 1 and changes
// nothing.
VectorD Transform(VectorD p, const MatrixD& m) {
  const double* a = m.m;
  const double x = p.x * a[0] + p.y * a[4] + p.z * a[8] + a[12];
  const double y = p.x * a[1] + p.y * a[5] + p.z * a[9] + a[13];
  const double z = p.x * a[2] + p.y * a[6] + p.z * a[10] + a[14];
  const double w = p.x * a[3] + p.y * a[7] + p.z * a[11] + a[15];
  return VectorD{x / w, y / w, z / w};
}
VectorD Sub(VectorD a, VectorD b) { return VectorD{a.x - b.x, a.y - b.y, a.z - b.z}; }
VectorD Cross(VectorD a, VectorD b) {
  return VectorD{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Does nothing while combined_valid is set, so whoever changes a matrix has to clear it first, as
// Store does. The draw area is not watched: a change there reaches the corners and planes only at
// the next rebuild.
void UpdateCombined() {
  Transforms& t = g_t;
  if (t.combined_valid != 0) return;
  MultiplyMatrixD(&t.world_view, &t.world, &t.view);
  MatrixD vp{};
  MultiplyMatrixD(&vp, &t.view, &t.projection);
  MultiplyMatrixD(&t.view_projection_viewport, &vp, &t.viewport);
  MultiplyMatrixD(&t.combined, &t.world, &t.view_projection_viewport);
  MatrixDoubleToFloat(&t.combined_f, &t.combined);
  t.view_rotation = MatrixD{};
  // Transposing a pure rotation inverts it, so this turns directions from view space back to world
  // space as long as the view matrix carries no scale.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) t.view_rotation.m[row * 4 + column] = t.view.m[column * 4 + row];
  MatrixDoubleToFloat(&t.view_rotation_f, &t.view_rotation);
  // Has to be cleared before the corners are computed below: ConvertScreenPosToWorldPosD would
  // otherwise reuse the inverse of the previous combined matrix.
  t.inverse_valid = 0;
  t.combined_valid = 1;
  const IntRect a = GetDrawSettings().draw_area;
  // An empty draw area has no volume. With the planes all zero, the test in IsBoxOutsideView never
  // finds a point outside, so nothing is culled.
  if (a.right <= a.left || a.bottom <= a.top) {
    std::memset(t.corners, 0, sizeof(t.corners));
    std::memset(t.planes, 0, sizeof(t.planes));
    return;
  }
  const double l = a.left, r = a.right, tp = a.top, b = a.bottom;
  const VectorD screen[8] = {{l, tp, 0}, {r, tp, 0}, {l, b, 0}, {r, b, 0},
                             {l, tp, 1}, {r, tp, 1}, {l, b, 1}, {r, b, 1}};
  for (int i = 0; i < 8; ++i) t.corners[i] = ConvertScreenPosToWorldPosD(screen[i]);
  const VectorD* c = t.corners;
  const struct {
    int at, a1, a0, b1, b0;
  } sides[6] = {{0, 4, 0, 2, 0}, {1, 3, 1, 5, 1}, {2, 6, 2, 3, 2},
                {0, 1, 0, 4, 0}, {0, 2, 0, 1, 0}, {4, 5, 4, 6, 4}};
  // The order of the two edges makes the normal point into the volume, so a negative plane value
  // means outside. On the left side, with depth along +z and screen-down along -y, (0,0,1) x
  // (0,-1,0) gives (1,0,0), which points right into the view. Swapping the edges of a row would
  // turn its plane around.
  for (int i = 0; i < 6; ++i) {
    const VectorD n = Cross(Sub(c[sides[i].a1], c[sides[i].a0]), Sub(c[sides[i].b1], c[sides[i].b0]));
    MakeNormalizedPlaneD(&t.planes[i], &c[sides[i].at], &n);
  }
}

void Store(MatrixD* where, MatrixF* where_f, const MatrixD* m) {
  // Drawing already queued belongs to the old matrix, so it has to go out before the matrix
  // changes.
  FlushPendingDrawing();
  *where = *m;
  MatrixDoubleToFloat(where_f, m);
  g_t.combined_valid = 0;
  UpdateCombined();
}

// ---- lights ----

struct LightRecord {
  int check;
  int handle;
  LightDescription light;
  // The index the light was last sent under, or -1 before that, which matches no index and so
  // forces the first send.
  int device_index;
  int enabled;
  int changed;
  int use_shadow_map[3];  // per shadow-map slot: the light's shading takes that map
};

struct LightTable {
  LightRecord* slots[kLightSlotCount];
  int count;
  // One past the highest slot in use, which bounds the scans; free slots may lie below it.
  int used_end;
  int next_check;
  int default_light;
  int table_changed;
  // Makes the next refresh send the enabled lights again even where neither their index nor their
  // content changed.
  int resend_all;
  int device_order[256];     // table slots by device index
  int highest_device_index;  // -1 while no device light is on
  int device_count;
  // Held inverted so that a zeroed table means lighting is on.
  int lighting_off;
};
LightTable g_lights = [] {
  LightTable t{};
  t.highest_device_index = -1;
  return t;
}();

constexpr int kLightHandleType = 11;
// A handle holds the slot in bits 0 to 17, a check number in bits 18 to 25 and the type in bits 26
// to 30. Slot 5 with check 3 gives 0xB03 << 18 | 5 = 0x2C0C0005, which splits back into 5, 3 and
// type 11.
int SlotOf(int handle) { return handle & 0x3FFFF; }
int CheckOf(int handle) { return (handle >> 18) & 0xFF; }
bool IsLightHandle(int handle) { return handle >= 0 && ((handle >> 26) & 0x1F) == kLightHandleType; }

// Returns null for a handle that names no living light. When a slot is reused its new record gets
// another check number, so an old handle finds nothing unless the counter has come round to the
// same value.
LightRecord* Lookup(int handle) {
  if (!IsLightHandle(handle)) return nullptr;
  const int slot = SlotOf(handle);
  if (slot >= kLightSlotCount) return nullptr;
  LightRecord* r = g_lights.slots[slot];
  return r != nullptr && r->check == CheckOf(handle) ? r : nullptr;
}

// Set by the tests to make a light record's memory fail as if it ran out.
bool g_fail_light_room = false;

// A new light with the defaults, or -1 when every slot is taken or memory runs out.
int AllocLightRecord() {
  LightTable& t = g_lights;
  // Slots are taken from the end while there is room; gaps left by deleted lights are searched
  // only once the end has reached the table's limit.
  int slot = t.used_end;
  if (slot >= kLightSlotCount) {
    slot = -1;
    for (int i = 0; i < kLightSlotCount; ++i)
      if (t.slots[i] == nullptr) {
        slot = i;
        break;
      }
    // Every slot in use: there is no light to give.
    if (slot < 0) return -1;
  }
  auto* r = g_fail_light_room ? nullptr
                              : static_cast<LightRecord*>(AllocTrackedMemoryZeroed(sizeof(LightRecord), __FILE__, __LINE__));
  if (r == nullptr) {
    LogAddUtf16Text(u"ライト用のメモリの確保に失敗しました");
    return -1;
  }
  LightDescription& l = r->light;
  for (int i = 0; i < 4; ++i) {
    l.diffuse[i] = 1.0f;
    l.specular[i] = 1.0f;
    l.ambient[i] = 0.33f;
  }
  l.range = 2000.0f;
  l.falloff = 1.0f;
  l.attenuation[0] = 0.1f;
  l.theta = 2.0f;
  l.phi = 2.0f;
  r->device_index = -1;
  r->enabled = 1;
  r->changed = 1;
  for (int& use : r->use_shadow_map) use = 1;
  r->check = t.next_check;
  // Runs from 0 to 254 and then starts again, which fits the 8 bits a handle has for it.
  t.next_check = t.next_check >= 254 ? 0 : t.next_check + 1;
  r->handle = slot | (r->check | 0xB00) << 18;
  t.slots[slot] = r;
  ++t.count;
  if (slot >= t.used_end) t.used_end = slot + 1;
  t.table_changed = 1;
  MarkDrawSettingsChanged();
  return r->handle;
}

}  // namespace camera_detail

using camera_detail::g_t;

int SetWorldMatrixD(const MatrixD* m) {
  camera_detail::Store(&g_t.world, &g_t.world_f, m);
  SendWorldMatrixToDevice(g_t.world_f.m);
  return 0;
}
int SetWorldMatrixF(const MatrixF* m) {
  MatrixD d{};
  MatrixFloatToDouble(&d, m);
  return SetWorldMatrixD(&d);
}
int SetViewMatrixD(const MatrixD* m) {
  camera_detail::Store(&g_t.view, &g_t.view_f, m);
  SendViewMatrixToDevice(g_t.view_f.m);
  return 0;
}
int SetViewMatrixF(const MatrixF* m) {
  MatrixD d{};
  MatrixFloatToDouble(&d, m);
  return SetViewMatrixD(&d);
}
// A new projection or viewport goes to the device at once, which leaves the 2D transform: the
// next 2D draw sends its transform again.
int SetProjectionMatrixD(const MatrixD* m) {
  camera_detail::Store(&g_t.projection, &g_t.projection_f, m);
  SendProjectionToDevice();
  return 0;
}
int SetViewportMatrixD(const MatrixD* m) {
  camera_detail::Store(&g_t.viewport, &g_t.viewport_f, m);
  SendProjectionToDevice();
  return 0;
}

void ResendTransformsToDevice() {
  // Copies: each setter stores into the matrix the getter reads.
  const MatrixD world = GetWorldMatrixD(), view = GetViewMatrixD(), projection = GetProjectionMatrixD(),
                viewport = GetViewportMatrixD();
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  SetProjectionMatrixD(&projection);
  SetViewportMatrixD(&viewport);
}

int RunWithCameraKept(int (*body)(void* context), void* context) {
  // The whole struct is copied, so projection parameters and the camera record return along with
  // the matrices. Lights are held elsewhere and keep whatever body did to them.
  const camera_detail::Transforms kept = g_t;
  const int result = body(context);
  g_t = kept;
  // The products and the view volume are made again from the draw area as it stands now.
  g_t.combined_valid = 0;
  ResendTransformsToDevice();
  return result;
}

// Storing the matrix as explicit_matrix makes it last: later calls to UpdateProjectionMatrix send
// it again. One given straight to SetProjectionMatrixD is replaced at the next such call.
int SetProjectionMatrixDirect(const MatrixD* m) {
  g_t.kind = 2;
  g_t.explicit_matrix = *m;
  return UpdateProjectionMatrix();
}

int UpdateProjectionMatrix() {
  const DrawSettings& s = GetDrawSettings();
  // Height over width, so a 640 by 480 target gives 0.75 times the multiplier. A target without a
  // width would divide by zero and uses the multiplier alone.
  const double aspect = s.target_width != 0
                            ? static_cast<double>(s.target_height) / s.target_width * g_t.aspect_multiplier
                            : g_t.aspect_multiplier;
  // Both builders overwrite explicit_matrix, so changing to kind 2 through SetProjectionKind keeps
  // the last matrix built here.
  if (g_t.kind == 0)
    BuildPerspectiveFovMatrixD(&g_t.explicit_matrix, g_t.fov, g_t.near_z, g_t.far_z, aspect);
  else if (g_t.kind == 1)
    BuildOrthoMatrixD(&g_t.explicit_matrix, g_t.ortho_size, g_t.near_z, g_t.far_z, aspect);
  const MatrixD m = g_t.explicit_matrix;
  return SetProjectionMatrixD(&m);
}

int SetProjectionKind(int kind) {
  g_t.kind = kind;
  return UpdateProjectionMatrix();
}
int SetProjectionFov(double fov) {
  g_t.fov = fov;
  return UpdateProjectionMatrix();
}
int SetProjectionNearFar(double near_z, double far_z) {
  g_t.near_z = near_z;
  g_t.far_z = far_z;
  return UpdateProjectionMatrix();
}
int SetProjectionAspect(double multiplier) {
  g_t.aspect_multiplier = multiplier;
  return UpdateProjectionMatrix();
}

int SetProjectionOrthoSize(double size) {
  g_t.ortho_size = size;
  return UpdateProjectionMatrix();
}

int ResetTransforms() {
  FlushPendingDrawing();
  g_t = camera_detail::Make();
  camera_detail::UpdateCombined();
  ResetDeviceTransforms();
  return 0;
}

// The getters return references into the shared state, so what they refer to changes with the next
// setter. Copy the value to keep it, as ResendTransformsToDevice does.
const MatrixD& GetWorldMatrixD() { return g_t.world; }
const MatrixD& GetViewMatrixD() { return g_t.view; }
const MatrixD& GetProjectionMatrixD() { return g_t.projection; }
const MatrixD& GetViewportMatrixD() { return g_t.viewport; }
const MatrixF& GetWorldMatrixF() { return g_t.world_f; }
const MatrixF& GetViewMatrixF() { return g_t.view_f; }
const MatrixF& GetProjectionMatrixF() { return g_t.projection_f; }
const MatrixF& GetViewportMatrixF() { return g_t.viewport_f; }
const MatrixD& GetWorldViewMatrixD() { return g_t.world_view; }
const MatrixD& GetViewProjectionViewportMatrixD() { return g_t.view_projection_viewport; }
const MatrixF& GetCombinedMatrixF() { return g_t.combined_f; }
const MatrixD& GetViewRotationMatrixD() { return g_t.view_rotation; }
const MatrixF& GetViewRotationMatrixF() { return g_t.view_rotation_f; }
const CameraRecord& GetCameraRecord() { return g_t.camera; }

ProjectionParams GetProjectionParams() {
  return ProjectionParams{g_t.kind,      g_t.fov,   g_t.ortho_size,        g_t.near_z,
                          g_t.far_z,     g_t.aspect_multiplier, g_t.explicit_matrix};
}

int SetCameraEyeTargetUpD(VectorD eye, VectorD target, VectorD up) {
  using namespace camera_detail;
  CameraRecord& camera = g_t.camera;
  camera.set = 1;
  camera.eye = eye;
  camera.target = target;
  const VectorD forward = Sub(target, eye);
  // Removes the part of up that lies along the line of sight. Forward (0,0,2) and up (0,1,1) give
  // (-2,0,0), then (0,4,0), which is scaled to (0,1,0). If up is parallel to forward the result is
  // zero and the scaling is skipped.
  VectorD u = Cross(Cross(forward, up), forward);
  const double length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  if (length > 0.0) u = VectorD{u.x / length, u.y / length, u.z / length};
  camera.up = u;
  MatrixD view{};
  BuildLookAtMatrixD(&view, &eye, &target, &u);
  SetViewMatrixD(&view);
  // The record holds the view made here; a matrix passed directly to SetViewMatrixD does not
  // update it.
  camera.view = view;
  return 0;
}

int SetCameraEyeTargetUp(VectorF eye, VectorF target, VectorF up) {
  return SetCameraEyeTargetUpD(VectorD{eye.x, eye.y, eye.z}, VectorD{target.x, target.y, target.z},
                               VectorD{up.x, up.y, up.z});
}

int SetCameraScreenCenterPoint(double x, double y) {
  const DrawSettings& s = GetDrawSettings();
  CameraRecord& camera = g_t.camera;
  camera.centre_x = x;
  camera.centre_y = y;
  MatrixD viewport{};
  BuildViewportMatrixD(&viewport, x, y, s.target_width * camera.viewport_scale, s.target_height * camera.viewport_scale);
  return SetViewportMatrixD(&viewport);
}

int ResetCameraFor2D(int width, int height) {
  g_t.aspect_multiplier = 1.0;
  UpdateProjectionMatrix();
  MatrixD identity{};
  SetIdentityMatrixD(&identity);
  SetWorldMatrixD(&identity);
  SetCameraScreenCenterPoint(width * 0.5, height * 0.5);
  // 0.57735026 is the tangent of 30 degrees, half the field of view set below. For a height of
  // 480, d is 240 / 0.57735026, about 415.69, and from there a view 60 degrees high spans 480
  // units at z = 0, one per pixel. The near and far planes then come to about 41.57 and 20415.69.
  const float d = static_cast<float>((height / 2) / 0.57735026);
  SetCameraEyeTargetUpD(VectorD{width * 0.5, height * 0.5, -d},
                        VectorD{width * 0.5, height * 0.5, -d + 1.0}, VectorD{0, 1, 0});
  g_t.kind = 0;
  g_t.fov = 1.0471975803375244;
  g_t.near_z = d * 0.1;
  g_t.far_z = d + 20000.0;
  return UpdateProjectionMatrix();
}

const MatrixD& GetCombinedMatrixD() { return g_t.combined; }

VectorD ConvertWorldPosToScreenPosD(VectorD p) { return camera_detail::Transform(p, g_t.combined); }

VectorD ConvertScreenPosToWorldPosD(VectorD p) {
  if (g_t.inverse_valid == 0) {
    // A combined matrix that cannot be inverted gives (-1,-1,-1). The flag stays clear, so the
    // next call tries again.
    if (InvertMatrixD(&g_t.inverse, &g_t.combined) != 0) return VectorD{-1, -1, -1};
    MatrixDoubleToFloat(&g_t.inverse_f, &g_t.inverse);
    g_t.inverse_valid = 1;
  }
  return camera_detail::Transform(p, g_t.inverse);
}

// Returns 1 only when the eight corners lie outside one and the same plane. A box larger than the
// view may have its corners outside different planes and still cross it, so that case returns 0.
// The result can be 0 for a box that is not visible, but a visible one is not reported as outside.
int IsBoxOutsideView(const VectorF corners[8]) {
  const PlaneD* planes = g_t.planes;
  const auto outside = [&](int point, int plane) {
    const PlaneD& q = planes[plane];
    return q.a * corners[point].x + q.b * corners[point].y + q.c * corners[point].z + q.d < 0.0;
  };
  for (int i = 0; i < 8; ++i) {
    bool inside = true;
    for (int k = 0; k < 6 && inside; ++k) inside = !outside(i, k);
    if (inside) return 0;
  }
  for (int k = 0; k < 6; ++k) {
    bool all = true;
    for (int i = 0; i < 8 && all; ++i) all = outside(i, k);
    if (all) return 1;
  }
  return 0;
}

int AddDirectionalLight(float x, float y, float z) {
  using namespace camera_detail;
  const int handle = AllocLightRecord();
  LightRecord* r = Lookup(handle);
  // A failed allocation gives -1, which is no light handle, so this test catches it as well.
  if (r == nullptr) return -1;
  r->light.kind = 3;
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero vector cannot be normalized; the direction then stays zero, as the record's memory was
  // cleared.
  if (length > 0.0f) {
    r->light.direction[0] = x / length;
    r->light.direction[1] = y / length;
    r->light.direction[2] = z / length;
  }
  return handle;
}

int DeleteLight(int handle) {
  using namespace camera_detail;
  LightRecord* r = Lookup(handle);
  if (r == nullptr) return -1;
  LightTable& t = g_lights;
  const int slot = SlotOf(handle);
  --t.count;
  FreeTrackedMemory(r);
  t.slots[slot] = nullptr;
  // Deleting the last used slot also gives back the gaps below it: with slots 0 and 3 in use,
  // deleting 3 moves the end from 4 to 1.
  if (slot + 1 == t.used_end) {
    int end = slot;
    while (end > 0 && t.slots[end - 1] == nullptr) --end;
    t.used_end = end;
  }
  if (handle == t.default_light) t.default_light = -1;
  t.table_changed = 1;
  MarkDrawSettingsChanged();
  return 0;
}

int DeleteAllLights() {
  using namespace camera_detail;
  // Goes downwards because DeleteLight may lower used_end on the way. The default light is kept.
  for (int i = g_lights.used_end - 1; i >= 0; --i) {
    LightRecord* r = g_lights.slots[i];
    if (r != nullptr && r->handle != g_lights.default_light) DeleteLight(r->handle);
  }
  return 0;
}

void FailLightRoomForTest(bool fail) { camera_detail::g_fail_light_room = fail; }

int GetLightCount() { return camera_detail::g_lights.count; }
int GetDefaultLight() { return camera_detail::g_lights.default_light; }

int GetLightDirection(int handle, VectorF* direction) {
  const camera_detail::LightRecord* r = camera_detail::Lookup(handle);
  if (r == nullptr) return -1;
  *direction = VectorF{r->light.direction[0], r->light.direction[1], r->light.direction[2]};
  return 0;
}

int SetLightingEnable(int on) {
  camera_detail::g_lights.lighting_off = on == 0 ? 1 : 0;
  Graphics_Platform_SetLighting(on != 0 ? 1 : 0);
  camera_detail::g_lights.table_changed = 1;
  MarkDrawSettingsChanged();
  return 0;
}

int GetLightingEnable() { return camera_detail::g_lights.lighting_off != 0 ? 0 : 1; }

int RefreshLightsToDevice() {
  using namespace camera_detail;
  LightTable& t = g_lights;
  const int lighting = t.lighting_off == 0 ? 1 : 0;
  Graphics_Platform_SetLighting(lighting);
  // table_changed is cleared only after a full pass, so a return for lack of a device leaves the
  // work pending.
  if (t.table_changed == 0 && t.resend_all == 0) return 0;
  // Without a device nothing can take the lights: the table stays to be sent, so that the
  // device that comes later receives every light.
  if (Graphics_Platform_IsDeviceCreated() == 0) return 0;
  const int previous_highest = t.highest_device_index;
  int next = 0;
  constexpr int kKindOrder[3] = {3, 2, 1};  // directional, spot, point
  for (const int kind : kKindOrder) {
    for (int slot = 0; slot < t.used_end; ++slot) {
      LightRecord* r = t.slots[slot];
      if (r == nullptr || r->enabled == 0 || r->light.kind != kind) continue;
      const int index = next++;
      if (index < 256) t.device_order[index] = slot;
      // A light that keeps its index and content needs no new send. One that moved is sent again,
      // because the device still holds another light's data at that index.
      if (r->device_index == index && r->changed == 0 && t.resend_all == 0) continue;
      r->device_index = index;
      r->changed = 0;
      Graphics_Platform_SetLightState(index, &r->light);
      Graphics_Platform_SetLightEnable(index, 1);
    }
  }
  // Indices are handed out without gaps, so what the last pass used beyond the new count is stale.
  // Going from three lights to two leaves index 2 to be switched off.
  for (int i = next; i <= previous_highest; ++i) Graphics_Platform_SetLightEnable(i, 0);
  t.highest_device_index = next - 1;
  t.device_count = next;
  t.table_changed = 0;
  t.resend_all = 0;
  MarkDrawSettingsChanged();
  Graphics_Platform_SetLighting(lighting);
  // The shadow-map switches follow the lights' device order.
  if (GetShadowMapSlots().count != 0) RefreshShadowMapConstants();
  return 0;
}

void ResendAllLightsToDevice() {
  camera_detail::g_lights.resend_all = 1;
  MarkDrawSettingsChanged();
}

int GetDeviceLightCount() { return camera_detail::g_lights.device_count; }

int SetLightShadowMapSwitch(int handle, int slot, int on) {
  camera_detail::LightRecord* r = camera_detail::Lookup(handle);
  if (r == nullptr || slot < 0 || slot >= 3) return -1;
  r->use_shadow_map[slot] = on != 0 ? 1 : 0;
  RefreshShadowMapConstants();
  return 0;
}

// Answers from the order of the last refresh. A light deleted since then may have left its slot
// empty, which gives -1, like an index or map slot out of range.
int GetDeviceLightShadowMapSwitch(int device_index, int slot) {
  using namespace camera_detail;
  const LightTable& t = g_lights;
  if (device_index < 0 || device_index >= t.device_count || device_index >= 256 || slot < 0 || slot >= 3) return -1;
  const LightRecord* r = t.slots[t.device_order[device_index]];
  return r != nullptr ? r->use_shadow_map[slot] : -1;
}

// Succeeds without a change while the default light exists. Otherwise a handle of 0 or -1 fails
// the lookup and a new light is made.
int CreateDefaultLight() {
  if (camera_detail::Lookup(camera_detail::g_lights.default_light) != nullptr) return 0;
  camera_detail::g_lights.default_light = AddDirectionalLight(1.0f, -1.0f, 1.0f);
  return camera_detail::g_lights.default_light >= 0 ? 0 : -1;
}

// Frees the records directly instead of through DeleteLight, since the whole table is replaced
// afterwards. The transforms return to their defaults too, with their products marked stale until
// the next setter; nothing is sent to the device here.
void ReleaseAllLights() {
  using namespace camera_detail;
  for (LightRecord*& r : g_lights.slots) {
    if (r != nullptr) FreeTrackedMemory(r);
    r = nullptr;
  }
  g_lights = LightTable{};
  g_lights.default_light = -1;
  g_lights.highest_device_index = -1;
  g_t = Make();
}

}  // namespace ZiDiv
