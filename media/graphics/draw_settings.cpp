/*
 * Holds the current draw settings in one shared record and passes each change to the side that
 * draws, the device back end or the software image code. A typical setter returns early when
 * nothing changes, flushes pending drawing that still relies on the old value, stores the new one,
 * raises `changed` and then calls the back end. Changing the draw target also resets the draw area
 * and, except for shadow maps, the 2D camera, so callers restore those afterwards. Saving,
 * restoring and resetting work on the same record, and the software screens and the lock on the
 * target's pixels are kept beside it.
 */
#include "media/graphics/draw_settings.h"

#include "media/graphics/device_transforms.h"

#include <cstring>
#include <utility>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_select.h"
#include "media/graphics/shadow_maps.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_load.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace draw_settings_detail {

// Short names for the factors and operations, so that a row of the table below fits on one line.
constexpr int32_t Z = kBlendZero, O = kBlendOne, SC = kBlendSrcColor, ISC = kBlendInvSrcColor,
                  SA = kBlendSrcAlpha, ISA = kBlendInvSrcAlpha, IDA = kBlendInvDestAlpha,
                  DC = kBlendDestColor, IDC = kBlendInvDestColor;
constexpr int32_t ADD = kBlendOpAdd, RSUB = kBlendOpReverseSubtract;

// colour source, destination, operation; alpha source, destination, operation; variant,
// blending, separate alpha, unused, discard.
const DrawBlendModeRow kBlendTable[kDrawBlendModeCount] = {
    {O, Z, ADD, O, Z, ADD, 0, 0, 0, 0, 1},          // 0
    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 0, 1},    // 1
    {SA, O, ADD, SA, O, ADD, 0, 1, 0, 0, 1},        // 2
    {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0, 1},      // 3
    {Z, SC, ADD, Z, SA, ADD, 0, 1, 0, 0, 0},        // 4
    {SA, O, ADD, SA, O, ADD, 0, 1, 0, 0, 1},        // 5
    {O, Z, ADD, O, Z, ADD, 0, 0, 0, 0, 1},          // 6
    {O, Z, ADD, O, Z, ADD, 0, 0, 0, 0, 1},          // 7
    {Z, O, ADD, Z, O, ADD, 0, 1, 0, 0, 0},          // 8
    {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0, 0},      // 9
    {SA, ISA, ADD, SA, ISA, ADD, 2, 1, 0, 0, 1},    // 10
    {Z, SC, ADD, Z, SA, ADD, 1, 1, 0, 0, 1},        // 11
    {SA, ISA, ADD, SA, ISA, ADD, 3, 1, 0, 0, 1},    // 12
    {SA, O, ADD, SA, O, ADD, 3, 1, 0, 0, 1},        // 13
    {O, Z, ADD, O, Z, ADD, 0, 1, 0, 0, 0},          // 14
    {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0, 0},      // 15
    {SA, O, RSUB, SA, O, RSUB, 0, 1, 0, 0, 1},      // 16
    {O, ISA, ADD, O, ISA, ADD, 4, 1, 0, 0, 1},      // 17
    {O, O, ADD, O, O, ADD, 4, 1, 0, 0, 1},          // 18
    {O, O, RSUB, O, O, RSUB, 4, 1, 0, 0, 1},        // 19
    {O, ISA, ADD, O, ISA, ADD, 5, 1, 0, 0, 1},      // 20
    {O, ISA, ADD, O, ISA, ADD, 6, 1, 0, 0, 1},      // 21
    {O, O, ADD, O, O, ADD, 6, 1, 0, 0, 1},          // 22
    {Z, Z, ADD, Z, Z, ADD, 0, 1, 0, 0, 0},          // 23
    {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0, 0},      // 24
    {O, O, ADD, Z, O, ADD, 0, 1, 0, 0, 0},          // 25
    {DC, ISA, ADD, Z, O, ADD, 0, 1, 1, 0, 0},       // 26
    {Z, ISC, ADD, Z, ISA, ADD, 0, 1, 1, 0, 0},      // 27
    {SA, ISA, ADD, O, ISA, ADD, 0, 1, 1, 0, 0},     // 28
    {SA, O, ADD, O, O, ADD, 0, 1, 1, 0, 0},         // 29
    {DC, ISA, ADD, ISA, ISA, ADD, 0, 1, 1, 0, 0},   // 30
    {O, ISC, ADD, ISA, ISA, ADD, 0, 1, 1, 0, 0},    // 31
    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 0, 0},    // 32: the custom factors replace it
};

DrawSettings g_settings{};
MEMIMG g_screen{};
MEMIMG g_auxiliary{};
MEMIMG g_work_plain{};
MEMIMG g_work_alpha{};
// 1 from a successful LockDrawTargetImage until UnlockDrawTargetImage, in hardware and software
// mode alike.
int g_locked = 0;

bool Hardware() { return IsHardwareImageMode() != 0; }

void InactiveWait() { WaitWhileInactive(); }

int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace draw_settings_detail

const DrawBlendModeRow* GetDrawBlendModeTable() { return draw_settings_detail::kBlendTable; }
// The reference is to the live record, so a value read through it changes with the next setter
// call; copy what has to outlast one.
const DrawSettings& GetDrawSettings() { return draw_settings_detail::g_settings; }

int SetBlendModeAndParam(int mode, int param) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // The stored parameter is the clamped one, so repeating a call with 300 does not match the
  // stored 255 and goes through again with the same result.
  if (s.blend_mode == mode && s.blend_param == param) return 0;
  InactiveWait();
  // A new parameter alone does not raise `changed`; it reaches the device through the draw colour
  // applied below.
  if (s.blend_mode != mode) {
    s.blend_mode = mode;
    s.changed = 1;
  }
  s.blend_param = Clamp255(param);
  SetMemImgBlendMode(s.blend_mode, s.blend_param);
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
  return 0;
}

void ClearDrawSettingsChanged() { draw_settings_detail::g_settings.changed = 0; }
void ClearDrawSettingsMaterialChanged() { draw_settings_detail::g_settings.material_changed = 0; }
void MarkDrawSettingsChanged() { draw_settings_detail::g_settings.changed = 1; }
// Takes the four extension values along with the flag, so that whoever sees material_changed finds
// the values already stored.
void MarkDrawSettingsMaterialChanged(const int32_t extension[4]) {
  DrawSettings& s = draw_settings_detail::g_settings;
  for (int i = 0; i < 4; ++i) s.material_extension[i] = extension[i];
  s.material_changed = 1;
}

void MarkTextureTransformSent() { draw_settings_detail::g_settings.texture_transform_sent = 1; }
void MarkTextureTransformUnsent() { draw_settings_detail::g_settings.texture_transform_sent = 0; }

int GetBlendModeAndParam(int* mode, int* param) {
  if (mode != nullptr) *mode = draw_settings_detail::g_settings.blend_mode;
  if (param != nullptr) *param = draw_settings_detail::g_settings.blend_param;
  return 0;
}

int SetBrightnessRGB(int red, int green, int blue) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // Packed as 0xRRGGBB after clamping: (300, 128, -5) becomes 0xFF8000. The comparison below uses
  // the packed value, so inputs that clamp to the same colour count as unchanged.
  const uint32_t packed = static_cast<uint32_t>(Clamp255(red)) << 16 |
                          static_cast<uint32_t>(Clamp255(green)) << 8 |
                          static_cast<uint32_t>(Clamp255(blue));
  if (packed == s.brightness) return 0;
  s.brightness = packed;
  // Just one side is told, depending on the mode; the software drawing keeps its own copy of the
  // brightness.
  if (Hardware()) {
    Graphics_Platform_ApplyDrawColor();
  } else {
    SetMemImgDrawBrightness(packed);
  }
  return 0;
}

int GetBrightnessRGB(int* red, int* green, int* blue) {
  const uint32_t b = draw_settings_detail::g_settings.brightness;
  if (red != nullptr) *red = static_cast<int>((b >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((b >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(b & 0xFF);
  return 0;
}

int SetAdditiveColor(int red, int green, int blue) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  if (s.add_red == red && s.add_green == green && s.add_blue == blue) return 0;
  s.add_red = red;
  s.add_green = green;
  s.add_blue = blue;
  // The integers are stored as given, without a clamp, and the floats are the same values over
  // 255: 51 gives 0.2, and a negative input stays negative.
  s.add_redf = static_cast<float>(red) / 255.0f;
  s.add_greenf = static_cast<float>(green) / 255.0f;
  s.add_bluef = static_cast<float>(blue) / 255.0f;
  if (Hardware()) Graphics_Platform_SetAdditiveColor(red, green, blue);
  return 0;
}

int GetAdditiveColor(int* red, int* green, int* blue) {
  const DrawSettings& s = draw_settings_detail::g_settings;
  if (red != nullptr) *red = s.add_red;
  if (green != nullptr) *green = s.add_green;
  if (blue != nullptr) *blue = s.add_blue;
  return 0;
}

int SetAlphaTestMode(int mode, int reference) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // As with the blend parameter, the reference is compared with the clamped value stored by the
  // last call.
  if (s.alpha_test_mode == mode && s.alpha_test_ref == reference) return 0;
  InactiveWait();
  s.alpha_test_mode = mode;
  s.changed = 1;
  s.alpha_test_ref = Clamp255(reference);
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
  return 0;
}

int SetDrawFilterMode(int mode) {
  using namespace draw_settings_detail;
  if (g_settings.filter_mode == mode) return 0;
  g_settings.filter_mode = mode;
  g_settings.changed = 1;
  if (Hardware()) Graphics_Platform_SetDrawFilterMode(mode);
  return 0;
}

int SetFogSwitch(int on) {
  using namespace draw_settings_detail;
  if (g_settings.fog_enable == on) return 0;
  // Vertices already batched were meant for the old fog state, so they are drawn before the switch
  // changes.
  FlushPendingDrawing();
  g_settings.fog_enable = on;
  g_settings.changed = 1;
  if (Hardware()) Graphics_Platform_SetFogEnable(on);
  return 0;
}

int SetUseDepthTest(int on) {
  using namespace draw_settings_detail;
  if (g_settings.depth_3d_state[0] == on) return 0;
  FlushPendingDrawing();
  // Only the first of the four depth state values changes. Nothing is sent to the device here; the
  // raised `changed` flag is what announces it.
  g_settings.depth_3d_state[0] = on;
  g_settings.changed = 1;
  return 0;
}

int SetSamplerAddressModes(int mode_u, int mode_v, int sampler) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // A sampler of -1 stands for all of them. One outside the range is ignored with the same 0 as
  // success.
  if (sampler < -1 || sampler >= kSamplerCount) return 0;
  const int first = sampler == -1 ? 0 : sampler;
  const int last = sampler == -1 ? kSamplerCount - 1 : sampler;
  bool same = true;
  // Checked over the whole range first, so that a call which changes nothing does not break up the
  // current batch with a flush.
  for (int i = first; i <= last; ++i)
    if (s.address_u[i] != mode_u || s.address_v[i] != mode_v) same = false;
  if (same) return 0;
  FlushPendingDrawing();
  for (int i = first; i <= last; ++i) {
    s.address_u[i] = mode_u;
    s.address_v[i] = mode_v;
  }
  s.changed = 1;
  // The sampler goes on as given, so -1 reaches the back end as a single call for all samplers.
  if (Hardware()) Graphics_Platform_SetTextureAddressModeUV(mode_u, mode_v, sampler);
  return 0;
}

int SetTransparentColor(int red, int green, int blue) {
  int bits = 0;
  GetScreenSize(nullptr, nullptr, &bits);
  // On an 8-bit screen the call changes nothing yet returns 0, while GetTransparentColor returns
  // -1 there.
  if (bits == 8) return 0;
  // The components are masked, not clamped: 256 becomes 0, unlike in SetBrightnessRGB.
  const uint32_t color = static_cast<uint32_t>(red & 0xFF) << 16 |
                         static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
  draw_settings_detail::g_settings.transparent_color = color;
  // Graph creation and image loading each get their own copy of the colour, so both have to be
  // told along with the record.
  SetGraphCreateColorKey(color);
  SetImageLoadTransparentColor(color);
  return 0;
}

int GetTransparentColor(int* red, int* green, int* blue) {
  int bits = 0;
  GetScreenSize(nullptr, nullptr, &bits);
  // The outputs are left untouched in this case, so a caller has to look at the result before
  // using them.
  if (bits == 8) return -1;
  const uint32_t c = draw_settings_detail::g_settings.transparent_color;
  if (red != nullptr) *red = static_cast<int>((c >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((c >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(c & 0xFF);
  return 0;
}

int SetBackgroundColor(int red, int green, int blue, int alpha) {
  DrawSettings& s = draw_settings_detail::g_settings;
  s.background[0] = red;
  s.background[1] = green;
  s.background[2] = blue;
  s.background[3] = alpha;
  // Marks the colour as explicitly set. The components are stored unclamped and without a device
  // call; the software clear packs them for the target's format when it runs.
  s.background_set = 1;
  return 0;
}

int SetCustomBlendFactors(int color_source, int color_dest, int color_op, int alpha_source,
                          int alpha_dest, int alpha_op, int separate_alpha) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  const int32_t values[7] = {color_source, color_dest, color_op, alpha_source,
                             alpha_dest,   alpha_op,   separate_alpha};
  // Compares all seven values at once in the order of the parameters, which is therefore the order
  // custom_blend is stored in. Reordering one means reordering the other.
  if (std::memcmp(values, s.custom_blend, sizeof(values)) == 0) return 0;
  FlushPendingDrawing();
  std::memcpy(s.custom_blend, values, sizeof(values));
  s.changed = 1;
  if (Hardware()) Graphics_Platform_ApplyDrawColor();
  return 0;
}

namespace draw_settings_detail {
// Copies all sixteen doubles in memory order, without a transpose; ToMatrix is the exact reverse,
// so a saved matrix comes back bit for bit.
void CopyMatrix(double to[4][4], const MatrixD& from) { std::memcpy(to, from.m, sizeof(from.m)); }
MatrixD ToMatrix(const double from[4][4]) {
  MatrixD m{};
  std::memcpy(m.m, from, sizeof(m.m));
  return m;
}
}  // namespace draw_settings_detail

int SaveDrawSettings(DrawSettingsSnapshot* snapshot) {
  using namespace draw_settings_detail;
  const DrawSettings& s = g_settings;
  DrawSettingsSnapshot& o = *snapshot;
  // Once graphics runs, the mode in use is saved; before that there is none, so the mode asked for
  // is saved: hardware unless software was requested.
  o.hardware = IsGraphicsStarted() != 0 ? IsHardwareImageMode()
                                        : (GetGraphicsSystemState().software_requested == 0 ? 1 : 0);
  std::memcpy(o.background, s.background, sizeof(o.background));
  o.blend_mode = s.blend_mode;
  o.blend_param = s.blend_param;
  o.filter_mode = s.filter_mode;
  o.vsync_wait = IsWaitVSyncOnFlip();
  o.draw_target = s.draw_target;
  CopyMatrix(o.view, GetViewMatrixD());
  CopyMatrix(o.projection, GetProjectionMatrixD());
  CopyMatrix(o.viewport, GetViewportMatrixD());
  CopyMatrix(o.world, GetWorldMatrixD());
  // The projection is saved as its kind and parameters besides the finished matrix, because
  // RestoreDrawSettings rebuilds it from these.
  const ProjectionParams p = GetProjectionParams();
  o.projection_kind = p.kind;
  o.fov = p.fov;
  o.ortho_size = p.ortho_size;
  o.near_z = p.near_z;
  o.far_z = p.far_z;
  o.aspect = p.aspect_multiplier;
  CopyMatrix(o.explicit_projection, p.explicit_matrix);
  o.draw_area = s.draw_area;
  std::memcpy(o.address_u, s.address_u, sizeof(o.address_u));
  std::memcpy(o.address_v, s.address_v, sizeof(o.address_v));
  o.max_anisotropy = s.max_anisotropy;
  o.cull_mode = s.cull_mode;
  return 0;
}

int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  const DrawSettingsSnapshot& o = *snapshot;
  std::memcpy(s.background, o.background, sizeof(s.background));
  // A restored background counts as explicitly set, even when the snapshot was taken before a
  // colour had been chosen.
  s.background_set = 1;
  SetBlendModeAndParam(o.blend_mode, o.blend_param);
  if (s.filter_mode != o.filter_mode) {
    s.filter_mode = o.filter_mode;
    s.changed = 1;
    if (Hardware()) Graphics_Platform_SetDrawFilterMode(o.filter_mode);
  }
  // The flip's wait for the vertical blank is fixed once the library is initialised; before,
  // it is put back.
  SetWaitVSyncOnFlip(o.vsync_wait);
  // The change of target resets the area and the camera; what follows puts the saved ones back.
  SetDrawTargetScreen(o.draw_target);
  // The mode can be put back just before the start; with graphics running the saved value is
  // passed over.
  if (IsGraphicsStarted() == 0) SetHardwareDrawBeforeInit(o.hardware);
  // Has to follow the change of target: the area is clamped to the size of the target bound at
  // that moment, and the change itself sets the area to the whole target.
  SetDrawAreaRect(o.draw_area.left, o.draw_area.top, o.draw_area.right, o.draw_area.bottom);
  const MatrixD world = ToMatrix(o.world), view = ToMatrix(o.view), viewport = ToMatrix(o.viewport);
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  // The projection is built again from its kind and parameters, not copied.
  if (o.projection_kind == 2) {
    // Kind 2 is a matrix given directly, so it is handed back as it was; kinds 0 and 1 are rebuilt
    // below from the field of view or the orthographic size.
    const MatrixD explicit_matrix = ToMatrix(o.explicit_projection);
    SetProjectionMatrixDirect(&explicit_matrix);
  } else {
    SetProjectionKind(o.projection_kind);
    if (o.projection_kind == 0)
      SetProjectionFov(o.fov);
    else
      SetProjectionOrthoSize(o.ortho_size);
  }
  SetProjectionNearFar(o.near_z, o.far_z);
  SetProjectionAspect(o.aspect);
  SetViewportMatrixD(&viewport);
  // One sampler at a time, because the saved modes may differ between samplers, and -1 would give
  // them all the same pair. Unchanged samplers return early.
  for (int i = 0; i < kSamplerCount; ++i) SetSamplerAddressModes(o.address_u[i], o.address_v[i], i);
  // The cull mode has no call to the back end here and relies on `changed`, whereas the anisotropy
  // below is also sent at once.
  if (s.cull_mode != o.cull_mode) {
    s.cull_mode = o.cull_mode;
    s.changed = 1;
  }
  if (s.max_anisotropy != o.max_anisotropy) {
    s.max_anisotropy = o.max_anisotropy;
    s.changed = 1;
    if (Hardware()) Graphics_Platform_SetMaxAnisotropyAll(o.max_anisotropy);
  }
  return 0;
}

int ResetDrawSettings() {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // The requested area, the transparent colour, the background with its flag and the texture
  // address modes survive a reset. They are copied out because the assignment below wipes the
  // whole record; a further setting meant to survive has to be added to both halves.
  const IntRect requested = s.requested_area;
  const uint32_t transparent = s.transparent_color;
  const int32_t background[4] = {s.background[0], s.background[1], s.background[2], s.background[3]};
  const int32_t background_set = s.background_set;
  int32_t u[kSamplerCount], v[kSamplerCount], w[kSamplerCount];
  std::memcpy(u, s.address_u, sizeof(u));
  std::memcpy(v, s.address_v, sizeof(v));
  std::memcpy(w, s.address_w, sizeof(w));
  s = DrawSettings{};
  s.requested_area = requested;
  s.transparent_color = transparent;
  std::memcpy(s.background, background, sizeof(background));
  s.background_set = background_set;
  for (int i = 0; i < kSamplerCount; ++i) {
    // An address mode of 0 is replaced by 3 and others are kept, so a first reset on a zeroed
    // record gives valid modes and later ones respect the caller's choice: 0 and 1 come out as 3
    // and 1.
    s.address_u[i] = u[i] == 0 ? 3 : u[i];
    s.address_v[i] = v[i] == 0 ? 3 : v[i];
    s.address_w[i] = w[i] == 0 ? 3 : w[i];
  }
  s.pattern_graph = -1;
  s.depth_target = kDrawScreenBack;
  const int32_t depth[4] = {0, 0, 4, 0};
  std::memcpy(s.depth_2d_state, depth, sizeof(depth));
  std::memcpy(s.depth_3d_state, depth, sizeof(depth));
  s.depth_2d = 0.2f;
  s.fill_mode = 3;
  s.filter_mode = 0;
  s.max_anisotropy = 1;
  // Every fifth of the sixteen elements, at 0, 5, 10 and 15, lies on the diagonal, which makes
  // this the identity.
  for (int i = 0; i < 16; ++i) s.texture_matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  s.blend_mode = 0;
  s.alpha_test_mode = -1;
  s.changed = 1;
  ResetGraphCreateDefaults();
  SetImageLoadColorKeyMode(1);
  if (s.brightness != 0xFFFFFF) {
    s.brightness = 0xFFFFFF;
    if (Hardware()) Graphics_Platform_ApplyDrawColor(); else SetMemImgDrawBrightness(0xFFFFFF);
  }
  if (s.add_red != 0 || s.add_green != 0 || s.add_blue != 0) {
    s.add_red = s.add_green = s.add_blue = 0;
    if (Hardware()) Graphics_Platform_SetAdditiveColor(0, 0, 0);
  }
  s.add_redf = s.add_greenf = s.add_bluef = 0.0f;
  if (s.fog_mode != 3) {
    // Each fog value that differs is set after a flush, so that batched drawing keeps the fog it
    // was issued with.
    FlushPendingDrawing();
    s.fog_mode = 3;
    if (Hardware()) Graphics_Platform_SetFogMode(3);
  }
  if (s.fog_color != 0xFFFFFFFFu) {
    FlushPendingDrawing();
    s.fog_color = 0xFFFFFFFFu;
    if (Hardware()) Graphics_Platform_SetFogColor(0xFFFFFFFFu);
  }
  if (s.fog_start != 0.0f || s.fog_end != 1500.0f) {
    FlushPendingDrawing();
    s.fog_start = 0.0f;
    s.fog_end = 1500.0f;
    if (Hardware()) Graphics_Platform_SetFogStartEnd(0.0f, 1500.0f);
  }
  // Told directly: blend_mode was already set to 0 above, so SetBlendModeAndParam could take its
  // early return and leave the software drawing with the old mode.
  SetMemImgBlendMode(0, 0);
  s.mask_use = 1;
  s.mask_in_use = 0;
  // The record is put on the back screen by hand before the call below. SetDrawTargetScreen flips
  // when it leaves the front screen, and with the back value stored here a reset does not trigger
  // that flip. Before graphics has started the call returns -1 and these values stay.
  s.draw_target = kDrawScreenBack;
  s.target_surface = 0;
  s.target_mip = 0;
  s.render_targets[0] = RenderTargetSlot{kDrawScreenBack, 0, 0};
  SetDrawTargetScreen(kDrawScreenFront);
  CreateDefaultLight();
  ResetTransforms();
  // The double matrices are set first and the float copies derived from them, so each pair always
  // agrees.
  SetIdentityMatrixD(&s.viewport_2d);
  SetIdentityMatrixD(&s.viewport_2d_inverse);
  MatrixDoubleToFloat(&s.viewport_2d_f, &s.viewport_2d);
  MatrixDoubleToFloat(&s.viewport_2d_inverse_f, &s.viewport_2d_inverse);
  s.material = MaterialParam{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
  s.material_changed = 1;
  s.changed = 1;
  ClearShaderTextureSlots();
  return 0;
}

namespace draw_settings_detail {

bool IsScreenValue(int target) {
  return target == kDrawScreenBack || target == kDrawScreenFront || target == kDrawScreenDevice3 ||
         target == kDrawScreenDevice16;
}

// The size of a draw target at a mip level: the screen for -2 and -4, a graph's size halved per
// level; -1 for targets without a size here.
int TargetSizeAt(int target, int mip, int* width, int* height) {
  if (target == kDrawScreenBack || target == kDrawScreenFront) return GetScreenSize(width, height, nullptr);
  GraphHandleData* g = GetGraphData(target);
  // A shadow map handle is not a graph, so its size comes from a second lookup; the mip level
  // plays no part there.
  if (g == nullptr && GetShadowMapData(target) != nullptr) return GetGraphDimensions(target, width, height);
  if (g == nullptr) return -1;
  return HalveSizeByMipLevel(g->width, g->height, mip, width, height);
}

// The graph record of a draw-target value, or null for the screen values and dead handles.
struct GraphicsGraphOrNull {
  // The tests run from left to right, so the screen values are turned away by the sign before
  // their bits are looked at as a handle.
  explicit GraphicsGraphOrNull(int target)
      : graph(target > 0 && HandleTypeOf(target) == HandleType::Graph ? GetGraphData(target) : nullptr) {}
  GraphHandleData* graph;
};

// The draw area over the whole target and the camera of 2D drawing, after a change of target.
void ResetDrawAreaAndCamera(int width, int height) {
  // The area goes first and flushes what is pending, so older drawing is finished before the
  // camera changes under it.
  SetDrawAreaRect(0, 0, width, height);
  ResetCameraFor2D(width, height);
}

}  // namespace draw_settings_detail

int SetDrawTargetScreen(int target) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // Before the start the call is refused and the stored target stays as it is.
  if (IsGraphicsStarted() == 0) return -1;
  InactiveWait();
  // Refused before anything changes: a dead or unfinished graph, one whose image cannot be
  // drawn into, anything that is neither a screen value nor a graph.
  int width = 0, height = 0;
  if (!IsScreenValue(target)) {
    if (target < 0 || HandleTypeOf(target) != HandleType::Graph) return -1;
    GraphHandleData* g = GetGraphData(target);
    // A graph without an image is refused before its format is read, so the order of these tests
    // matters.
    if (g == nullptr || g->image == nullptr || g->image->format.drawable == 0) return -1;
    width = g->width;
    height = g->height;
  } else {
    GetGraphDimensions(target, &width, &height);
  }
  // What was drawn on the front screen is shown as it is left.
  if (s.draw_target == kDrawScreenFront) {
    // Done while the record still names the front screen, so the flip shows the picture drawn
    // there and not the new target.
    if (Hardware()) Graphics_Platform_EnsureSubBackBuffer(1);
    FlipScreenBase();
  }
  // Batched vertices belong to the old target and have to reach it before the record and the back
  // end move on.
  FlushPendingDrawing();
  // The mask screen follows the target: off while it changes, grown to the new size.
  const int mask_use = IsMaskScreenEnabled();
  // The former state is kept in mask_use and put back near the end, once the target, its size and
  // the draw area agree again.
  EnableMaskScreen(0);
  if (IsMaskScreenCreated() != 0) CreateMaskScreenBuffers(1, width, height);
  // The back end gets the old surface and level along with the old graph below, and the record is
  // about to lose them.
  const int previous = s.draw_target, previous_surface = s.target_surface, previous_mip = s.target_mip;
  s.draw_target = target;
  s.target_surface = 0;
  s.target_mip = 0;
  s.render_targets[0] = RenderTargetSlot{target, 0, 0};
  s.target_width = width;
  s.target_height = height;
  s.changed = 1;
  Graphics_Platform_UpdateDrawTargetFlag();
  if (Hardware()) {
    // Both lookups give null for a screen, so the back end can tell a change between graphs from
    // one to or from the screen. The old graph may have been deleted meanwhile, which also gives
    // null.
    GraphicsGraphOrNull next(target), last(previous);
    Graphics_Platform_SetDrawTargets(target, previous_surface, previous_mip, next.graph, last.graph,
                                     nullptr);
  }
  // Resets the area through SetDrawAreaRect, which reads the draw target and level stored above.
  // Moved before those assignments it would clamp to the old target.
  ResetDrawAreaAndCamera(width, height);
  EnableMaskScreen(mask_use);
  Graphics_Platform_AfterSetDrawTarget(target);
  return 0;
}

int GetDrawTargetScreen() { return draw_settings_detail::g_settings.draw_target; }

int IsDrawTargetAlphaDeviceGraph() {
  const DrawSettings& s = draw_settings_detail::g_settings;
  // A further slot in use makes the answer 0, whatever slot 0 holds. Cleared slots have the handle
  // -1 and do not count.
  for (int i = 1; i < kRenderTargetSlotLimit; ++i)
    if (s.render_targets[i].handle > 0) return 0;
  const int target = s.render_targets[0].handle;
  if (target <= 0 || HandleTypeOf(target) != HandleType::Graph) return 0;
  const GraphHandleData* g = GetGraphData(target);
  return g != nullptr && g->image != nullptr && g->image->format.on_device != 0 && g->image->format.alpha_channel != 0
             ? 1
             : 0;
}

int SetDrawTargetShadowMap(int shadow_map) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  // Shadow maps exist as targets on the device alone, so software mode is refused.
  if (IsGraphicsStarted() == 0 || !Hardware()) return -1;
  ShadowMapHandleData* map = GetShadowMapData(shadow_map);
  if (map == nullptr) return -1;
  InactiveWait();
  if (s.draw_target == kDrawScreenFront) {
    Graphics_Platform_EnsureSubBackBuffer(1);
    FlipScreenBase();
  }
  FlushPendingDrawing();
  // Follows SetDrawTargetScreen, but leaves the mask screen and the camera as they are, so a
  // caller who needs another view sets it after this call.
  const int previous = s.draw_target, previous_surface = s.target_surface, previous_mip = s.target_mip;
  s.draw_target = shadow_map;
  s.target_surface = 0;
  s.target_mip = 0;
  s.render_targets[0] = RenderTargetSlot{shadow_map, 0, 0};
  s.target_width = map->width;
  s.target_height = map->height;
  s.changed = 1;
  Graphics_Platform_UpdateDrawTargetFlag();
  // Null when the old target was a screen or another shadow map.
  GraphicsGraphOrNull last(previous);
  Graphics_Platform_SetDrawTargets(shadow_map, previous_surface, previous_mip, nullptr, last.graph, map);
  SetDrawAreaRect(0, 0, map->width, map->height);
  Graphics_Platform_AfterSetDrawTarget(shadow_map);
  return 0;
}

int SetDrawAreaRect(int left, int top, int right, int bottom) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  FlushPendingDrawing();
  // A masked draw still open was set up for the old area, so it is completed before the area
  // changes.
  EndPendingMaskedDraw();
  // Stored exactly as asked for, before the swap and the clamp, and kept even when the target has
  // no size and the call returns -1.
  s.requested_area = IntRect{left, top, right, bottom};
  int width = 0, height = 0;
  if (TargetSizeAt(s.draw_target, s.target_mip, &width, &height) != 0) return -1;
  // Reversed edges are swapped and then clamped. On a 640 x 480 target (100, -20, 50, 900) becomes
  // left 50, top 0, right 100, bottom 480.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const auto clamp = [](int v, int high) { return v < 0 ? 0 : v > high ? high : v; };
  // An area wholly outside the target collapses to zero width or height instead of failing: left
  // 700 and right 800 on a width of 640 both become 640.
  const IntRect area{clamp(left, width), clamp(top, height), clamp(right, width),
                     clamp(bottom, height)};
  SetDrawAreaStored(&area);
  // With an empty area the viewport matrix would have no width or height and could not be
  // inverted, so the old matrices stay and the device is not told. Drawing code has to look at
  // area_empty.
  if (s.area_empty != 0) return 0;
  // The 2D viewport of the area, and its inverse.
  BuildViewportMatrixD(&s.viewport_2d, (area.right - area.left) * 0.5 + area.left,
                       (area.bottom - area.top) * 0.5 + area.top, area.right - area.left,
                       area.bottom - area.top);
  InvertMatrixD(&s.viewport_2d_inverse, &s.viewport_2d);
  MatrixDoubleToFloat(&s.viewport_2d_f, &s.viewport_2d);
  MatrixDoubleToFloat(&s.viewport_2d_inverse_f, &s.viewport_2d_inverse);
  // The 2D transform and the device's projection are sent again for the new area.
  s.transform_2d = 0;
  MarkProjectionReplacedBy2D();
  if (Hardware()) Graphics_Platform_ApplyDrawArea(&area);
  return 0;
}

int Enter2DDrawTransform() {
  using namespace draw_settings_detail;
  // The flag makes repeated 2D draws cheap: the flush and the projection go out on the first one
  // after a 3D draw or a change of area.
  if (!Hardware() || g_settings.transform_2d != 0) return 0;
  FlushPendingDrawing();
  g_settings.transform_2d = 1;
  // The device has one projection, so the 3D one counts as lost from here and
  // RestoreDeviceTransforms sends it again.
  MarkProjectionReplacedBy2D();
  return Graphics_Platform_ApplyProjectionMatrix();
}

// Makes the next Enter2DDrawTransform send its projection again; nothing goes to the device now.
void ForgetDrawTransformSent() { draw_settings_detail::g_settings.transform_2d = 0; }

int Leave2DDrawTransform() {
  using namespace draw_settings_detail;
  // Unlike Enter2DDrawTransform this has no early return: the restore of the 3D projection relies
  // on it to apply the projection even when the 2D transform was already off. Marking the
  // projection as sent is left to the caller.
  g_settings.transform_2d = 0;
  if (!Hardware()) return 0;
  FlushPendingDrawing();
  return Graphics_Platform_ApplyProjectionMatrix();
}

int GetDrawAreaRect(IntRect* rect) {
  *rect = draw_settings_detail::g_settings.draw_area;
  return 0;
}

int SetRenderTargetSlot(int slot, int graph, int surface, int mip) {
  using namespace draw_settings_detail;
  DrawSettings& s = g_settings;
  const int count = GetGraphicsSystemState().render_target_count;
  // Limited by what the device offers and by the size of the array, whichever is smaller.
  if (slot < 0 || slot >= count || slot >= kRenderTargetSlotLimit) return -1;
  // The plain case takes the full path, with its mask, flip and camera handling. A later slot, or
  // a surface or level other than 0, needs the device and continues below.
  if (slot == 0 && surface == 0 && mip == 0) return SetDrawTargetScreen(graph);
  if (!Hardware()) return -1;
  // What a refused slot puts back: the slot, and for slot 0 the draw target and its size, so that
  // drawing, masked or not, goes on to the target the back end still has bound.
  const RenderTargetSlot kept_slot = s.render_targets[slot];
  const int kept_target = s.draw_target, kept_surface = s.target_surface, kept_mip = s.target_mip;
  const int kept_width = s.target_width, kept_height = s.target_height;
  // The record is changed before the back end is asked, because the draw target flag is worked out
  // in between; a refusal undoes it below.
  s.render_targets[slot] = RenderTargetSlot{graph, surface, mip};
  if (slot == 0) {
    s.draw_target = graph;
    s.target_surface = surface;
    s.target_mip = mip;
    int width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    // The size is halved per level, so level 2 of a 256 x 128 graph is recorded as 64 x 32.
    if (mip > 0) HalveSizeByMipLevel(width, height, mip, &width, &height);
    s.target_width = width;
    s.target_height = height;
  }
  Graphics_Platform_UpdateDrawTargetFlag();
  if (Graphics_Platform_SetShaderRenderTarget(slot, graph, surface, mip) != 0) {
    s.render_targets[slot] = kept_slot;
    if (slot == 0) {
      s.draw_target = kept_target;
      s.target_surface = kept_surface;
      s.target_mip = kept_mip;
      s.target_width = kept_width;
      s.target_height = kept_height;
    }
    // Worked out once more from the values put back, since the first update saw the refused
    // target.
    Graphics_Platform_UpdateDrawTargetFlag();
    return -1;
  }
  if (slot == 0) {
    // The area asked for is the graph's whole size; the clamp makes it the level's.
    int width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    SetDrawAreaRect(0, 0, width, height);
    // Uses the recorded size, which is already that of the level, so the 2D camera fits the
    // surface drawn into and not the whole graph.
    ResetCameraFor2D(s.target_width, s.target_height);
  }
  return 0;
}

int ReapplyDrawTarget() { return Graphics_Platform_ApplyDrawTargetDepth(); }

void ClearRenderTargetSlot(int slot) {
  // Slot 0 is left alone because it mirrors draw_target and changes together with it. Slots out of
  // range are ignored.
  if (slot > 0 && slot < kRenderTargetSlotLimit)
    draw_settings_detail::g_settings.render_targets[slot] = RenderTargetSlot{-1, 0, 0};
}

// Keeps the integer area, its float copy, the empty flag and the software drawing's area in step.
// It does not clamp or reorder the edges; SetDrawAreaRect does that before calling.
int SetDrawAreaStored(const IntRect* area) {
  DrawSettings& s = draw_settings_detail::g_settings;
  s.draw_area = *area;
  s.draw_areaf[0] = static_cast<float>(area->left);
  s.draw_areaf[1] = static_cast<float>(area->top);
  s.draw_areaf[2] = static_cast<float>(area->right);
  s.draw_areaf[3] = static_cast<float>(area->bottom);
  s.area_empty = area->right <= area->left || area->bottom <= area->top ? 1 : 0;
  SetMemImgDrawArea(area);
  return 0;
}

void SetPatternGraphStored(int graph, int border, int range) {
  DrawSettings& s = draw_settings_detail::g_settings;
  s.pattern_graph = graph;
  // A negative border or range means keep the stored one, so the graph can be changed by itself.
  if (border >= 0) s.pattern_border = border;
  if (range >= 0) s.pattern_range = range;
}

void SetPatternKindStored(int kind, int fade) {
  DrawSettings& s = draw_settings_detail::g_settings;
  s.pattern_kind = kind;
  // As above, a negative fade leaves the stored value.
  if (fade >= 0) s.pattern_fade = fade;
}

void PlacePatternCorner(float screen_x, float screen_y, float graph_x, float graph_y, float tile_x, float tile_y,
                        float inverse_width, float inverse_height, float* u, float* v) {
  const DrawSettings& s = GetDrawSettings();
  const auto px = static_cast<float>(s.pattern_x), py = static_cast<float>(s.pattern_y);
  // In mode 1 the pattern is fixed to the screen, and its position is subtracted: screen x 110
  // with position 10, tile 0 and a 64-pixel texture gives 100 / 64 = 1.5625. Otherwise it moves
  // with the graph, and the position is added: graph x 32 with position 16 gives 48 / 64 = 0.75.
  if (s.pattern_position_mode == 1) {
    *u = (screen_x - tile_x - px) * inverse_width;
    *v = (screen_y - tile_y - py) * inverse_height;
  } else {
    *u = (graph_x - tile_x + px) * inverse_width;
    *v = (graph_y - tile_y + py) * inverse_height;
  }
}

MEMIMG* GetSoftwareDrawTarget() {
  // While masked drawing is active its backup image takes the place of the real target;
  // GetDrawTargetImage gives the real one regardless.
  if (MEMIMG* backup = GetMaskBackupImageIfActive()) return backup;
  return GetDrawTargetImage();
}

MEMIMG* GetDrawTargetImage() {
  using namespace draw_settings_detail;
  const int target = g_settings.draw_target;
  if (target == kDrawScreenBack || target == kDrawScreenFront)
    return IsMemImgValid(&g_screen) != 0 ? &g_screen : nullptr;
  GraphHandleData* g = GetGraphData(target, 1);
  // A graph held on the device has no pixels to write here, so the callers get null and have to
  // handle it.
  if (g == nullptr || g->image == nullptr || g->image->format.on_device != 0) return nullptr;
  return &g->mem_img;
}

int ClearDrawScreen() {
  using namespace draw_settings_detail;
  const DrawSettings& s = g_settings;
  // An open masked draw is completed first, so that its result is not laid over the cleared screen
  // later.
  EndPendingMaskedDraw();
  // Both modes clear the draw area and not the whole target, so a narrowed area leaves the rest of
  // the picture standing.
  if (Hardware()) return Graphics_Platform_ClearDrawScreen(&s.draw_area);
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr) return -1;
  const uint32_t value = PackColorInFormat(target->base->color_data, s.background[0],
                                           s.background[1], s.background[2], s.background[3]);
  FillMemImgRect(target, &s.draw_area, value);
  return 0;
}

// Describes a rectangle of the image without copying: writes through `out` change the image, and
// the view must not outlive it. The rectangle is not checked here, so callers pass one that lies
// inside.
void ViewMemImgRect(const MEMIMG* image, const IntRect* rect, BASEIMAGE* out) {
  const int size = MemImgPixelSize(image);
  const int pitch = image->base->pitch;
  *out = BASEIMAGE{};
  out->color_format = *image->base->color_data;
  out->width = rect->right - rect->left;
  out->height = rect->bottom - rect->top;
  // The pitch stays that of the whole image, so stepping by it from a pixel of the view leads to
  // the one below.
  out->pitch = pitch;
  // With a pitch of 2560 and 4 bytes a pixel, left 10 and top 2 start at 2 * 2560 + 10 * 4 = 5160
  // bytes. The widening casts keep the products from overflowing an int.
  out->pixels = image->pixels + static_cast<ptrdiff_t>(rect->top) * pitch +
                static_cast<ptrdiff_t>(rect->left) * size;
}

int LockDrawTargetImage(const IntRect* rect, BASEIMAGE* out) {
  // One lock at a time: a second one before the unlock would leave the first unreleased.
  if (draw_settings_detail::g_locked != 0) return -1;
  // The rectangle lies inside the draw target, on every path.
  const DrawSettings& s = draw_settings_detail::g_settings;
  if (rect->left < 0 || rect->top < 0 || rect->right > s.target_width || rect->bottom > s.target_height ||
      rect->left >= rect->right || rect->top >= rect->bottom)
    return -1;
  if (draw_settings_detail::Hardware()) {
    if (Graphics_Platform_LockDrawTarget(rect, out) != 0) return -1;
    // Set after success alone, so a failed lock needs no unlock and does not block the next
    // attempt.
    draw_settings_detail::g_locked = 1;
    return 0;
  }
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr) return -1;
  // Tested again against the image itself, since the pointer below is computed into its memory and
  // the recorded target size is kept separately.
  if (rect->left < 0 || rect->top < 0 || rect->right > target->width ||
      rect->bottom > target->height || rect->left >= rect->right || rect->top >= rect->bottom)
    return -1;
  ViewMemImgRect(target, rect, out);
  draw_settings_detail::g_locked = 1;
  return 0;
}

int UnlockDrawTargetImage() {
  if (draw_settings_detail::g_locked == 0) return 0;
  draw_settings_detail::g_locked = 0;
  // A software lock is a plain view into the image, so there is nothing to release beyond the
  // flag.
  if (draw_settings_detail::Hardware()) Graphics_Platform_UnlockDrawTarget();
  return 0;
}

namespace draw_settings_detail {
// The software screen image the tests make fail as if memory ran out: 0 none, 1 the screen,
// 2 the auxiliary image.
int g_failing_screen = 0;
}  // namespace draw_settings_detail

void FailSoftwareScreenForTest(int image) { draw_settings_detail::g_failing_screen = image; }

int CreateSoftwareScreens() {
  using namespace draw_settings_detail;
  int width = 0, height = 0, bits = 0;
  GetScreenSize(&width, &height, &bits);
  // A 16-bit screen gets RGB565; other depths, 8 included, get 32-bit images.
  const MemImgPixelFormat format = bits == 16 ? kMemImgFormatRgb565 : kMemImgFormatXrgb8888;
  if (g_failing_screen == 1 || CreateMemImgOfFormat(&g_screen, width, height, format) != 0) {
    LogAddUtf16Text(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (g_failing_screen == 2 || CreateMemImgOfFormat(&g_auxiliary, width, height, format) != 0) {
    LogAddUtf16Text(u"補助用の MEMIMG の作成に失敗しました\n");
    // The first image already exists here, so it is released again; the caller ends up with the
    // full set or none.
    ReleaseSoftwareScreens();
    return -1;
  }
  // Emptied first, so that a release after a failure below does not take old contents for a valid
  // image.
  g_work_plain = MEMIMG{};
  g_work_alpha = MEMIMG{};
  // The two work images differ in the last argument alone; their size and format are those of the
  // screen.
  if (CreateMemImg(&g_work_plain, width, height, -1, 0, format, 0, 0) != 0 ||
      CreateMemImg(&g_work_alpha, width, height, -1, 0, format, 0, 1) != 0) {
    ReleaseSoftwareScreens();
    return -1;
  }
  const DrawSettings& s = g_settings;
  FillMemImgRect(&g_screen, nullptr,
                 PackColorInFormat(g_screen.base->color_data, s.background[0], s.background[1],
                                   s.background[2], s.background[3]));
  return 0;
}

int ReleaseSoftwareScreens() {
  using namespace draw_settings_detail;
  for (MEMIMG* image : {&g_screen, &g_auxiliary, &g_work_plain, &g_work_alpha}) {
    // The validity test and the emptying afterwards let this run on a partly created set, and a
    // second time in a row without effect.
    if (IsMemImgValid(image) != 0) ReleaseMemImg(image);
    *image = MEMIMG{};
  }
  return 0;
}

MEMIMG* GetSoftwareScreenImage() {
  using namespace draw_settings_detail;
  // Null until CreateSoftwareScreens has succeeded and again after the release.
  return IsMemImgValid(&g_screen) != 0 ? &g_screen : nullptr;
}

void ClearDrawSettingsForTest() {
  // Puts the record back to its initial values without telling the back end or the software
  // drawing, unlike ResetDrawSettings. A lock still held is forgotten, not released.
  draw_settings_detail::g_settings = DrawSettings{};
  draw_settings_detail::g_locked = 0;
  draw_settings_detail::g_settings.draw_target = kDrawScreenFront;
  ResetShadowMapSlots();
}

void SetPatternPlacementForTest(int x, int y, int mode) {
  DrawSettings& s = draw_settings_detail::g_settings;
  s.pattern_x = x;
  s.pattern_y = y;
  s.pattern_position_mode = mode;
}

}  // namespace ZiDiv
