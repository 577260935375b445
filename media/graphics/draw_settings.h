#pragma once
// The process-wide drawing state: blend mode and parameter, brightness, additive colour,
// filter, alpha test, fog, samplers, pattern graph, draw target and area, the 3D matrices;
// the table of blend modes; the setters that pass values on to the software renderer or the
// back end; the snapshot that saves and restores the settings; and the software screens.
#include <cstdint>

#include "media/core/vector_math.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

struct MEMIMG;

inline constexpr int kDrawScreenBack = -2;
inline constexpr int kDrawScreenFront = -4;
// Screen values that only a device back end gives a meaning; accepted as draw targets.
inline constexpr int kDrawScreenDevice3 = -3;
inline constexpr int kDrawScreenDevice16 = -16;
inline constexpr int kSamplerCount = 16;

// One row of the blend-mode table: the blend equation of a DrawBlendMode.
struct DrawBlendModeRow {
  int32_t color_source, color_dest, color_op;
  int32_t alpha_source, alpha_dest, alpha_op;
  int32_t variant;
  int32_t blending;
  int32_t separate_alpha;
  int32_t unused;
  int32_t discard;
};
inline constexpr int kDrawBlendModeCount = 33;
// Blend factors and operations of the table.
enum DrawBlendFactor : int32_t {
  kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3, kBlendInvSrcColor = 4, kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6, kBlendDestAlpha = 7, kBlendInvDestAlpha = 8, kBlendDestColor = 9,
  kBlendInvDestColor = 10,
};
enum DrawBlendOp : int32_t { kBlendOpAdd = 1, kBlendOpSubtract = 2, kBlendOpReverseSubtract = 3 };
const DrawBlendModeRow* GetDrawBlendModeTable();

// The material of lit 3D drawing: colours red, green, blue, alpha.
struct MaterialParam {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

// The most render-target slots any back end offers; slot 0 is the draw target itself.
inline constexpr int kRenderTargetSlotLimit = 8;
struct RenderTargetSlot {
  int32_t handle;
  int32_t surface;
  int32_t mip;
};

struct DrawSettings {
  int32_t blend_mode;
  int32_t blend_param;
  uint32_t brightness;  // 0xRRGGBB
  int32_t add_red, add_green, add_blue;
  float add_redf, add_greenf, add_bluef;
  int32_t alpha_test_mode;
  int32_t alpha_test_ref;
  int32_t filter_mode;
  int32_t max_anisotropy;
  float depth_2d;
  // Blend mode 32's factors: colour source, destination, operation, alpha source,
  // destination, operation, and the separate-alpha switch.
  int32_t custom_blend[7];
  int32_t changed;
  int32_t fog_enable;
  int32_t fog_mode;
  uint32_t fog_color;
  float fog_start, fog_end;
  int32_t depth_2d_state[4];
  int32_t depth_3d_state[4];
  int32_t fill_mode;
  int32_t cull_mode;
  int32_t address_u[kSamplerCount], address_v[kSamplerCount], address_w[kSamplerCount];
  int32_t pattern_graph;
  int32_t pattern_border;
  int32_t pattern_range;
  // The pattern graph's kind (0 cross-fade, 1 border, 2 mask) and the cross-fade's value, kept
  // so that a device made again gets the same blend.
  int32_t pattern_kind;
  int32_t pattern_fade;
  // Where the pattern graph lies: its position (whole pixels) and how it holds it. Position
  // mode 1 fixes the pattern to the screen, its tile's top-left at the position; any other mode
  // fixes it to each drawn graph, moved by the position within the graph's own pixels. No
  // setter changes them, so they stay at the reset's 0 (fixed to the drawn graph, unmoved).
  int32_t pattern_x;
  int32_t pattern_y;
  int32_t pattern_position_mode;
  int32_t draw_target;
  int32_t target_surface;
  int32_t target_mip;
  // The graph whose depth surface drawing uses in place of the draw target's, -2 for none.
  int32_t depth_target;
  RenderTargetSlot render_targets[kRenderTargetSlotLimit];  // slot 0 mirrors the draw target
  int32_t target_width, target_height;
  IntRect draw_area;
  float draw_areaf[4];
  IntRect requested_area;
  int32_t area_empty;
  int32_t background[4];
  int32_t background_set;
  int32_t mask_use;
  int32_t mask_in_use;
  uint32_t transparent_color;
  // The draw area as a viewport (centre, width and height of the area) and its inverse.
  MatrixD viewport_2d, viewport_2d_inverse;
  MatrixF viewport_2d_f, viewport_2d_inverse_f;
  MaterialParam material;
  int32_t material_changed;
  int32_t vertex_shader, pixel_shader, user_shader3;
  // The device draws with the 2D transform (pixels of the draw area) rather than the 3D ones.
  int32_t transform_2d;
  // Four extra values of the material that go to the shaders beside it.
  int32_t material_extension[4];
  // The texture-coordinate transform of the first texture stages: its switch (1 on), its matrix
  // (row-major, identity after a reset), and whether the device was given it since it changed
  // (a device back end's draw preparation hands it over when not).
  int32_t texture_transform;
  float texture_matrix[16];
  int32_t texture_transform_sent;
};

struct DrawSettingsSnapshot {
  int32_t hardware;
  int32_t background[4];
  int32_t blend_mode;
  int32_t blend_param;
  int32_t filter_mode;
  int32_t vsync_wait;
  int32_t draw_target;
  double view[4][4], projection[4][4], viewport[4][4], world[4][4];
  int32_t projection_kind;
  double fov, ortho_size, near_z, far_z, aspect;
  double explicit_projection[4][4];
  IntRect draw_area;
  int32_t address_u[kSamplerCount], address_v[kSamplerCount];
  int32_t max_anisotropy;
  int32_t cull_mode;
};

const DrawSettings& GetDrawSettings();
// A device back end's draw preparation has taken the settings (and the material) over.
void ClearDrawSettingsChanged();
void ClearDrawSettingsMaterialChanged();
// Something the draw preparation reads changed: the next draw prepares again.
void MarkDrawSettingsChanged();
// The device's material was set from elsewhere (a model's): the next draw hands the draw
// settings' material again. The extension takes the values that went with it.
void MarkDrawSettingsMaterialChanged(const int32_t extension[4]);
// A device back end's draw preparation has handed the texture transform to the device.
void MarkTextureTransformSent();
// The texture-coordinate transform went stale on the device (a caller set its own there).
void MarkTextureTransformUnsent();

int SetBlendModeAndParam(int mode, int param);
int GetBlendModeAndParam(int* mode, int* param);
int SetBrightnessRGB(int red, int green, int blue);
int GetBrightnessRGB(int* red, int* green, int* blue);
int SetAdditiveColor(int red, int green, int blue);
int GetAdditiveColor(int* red, int* green, int* blue);
int SetAlphaTestMode(int mode, int reference);
int SetDrawFilterMode(int mode);
int SetFogSwitch(int on);
int SetUseDepthTest(int on);
int SetSamplerAddressModes(int mode_u, int mode_v, int sampler);
int SetTransparentColor(int red, int green, int blue);
int GetTransparentColor(int* red, int* green, int* blue);
int SetBackgroundColor(int red, int green, int blue, int alpha);
// Blend mode 32's factors (0 to 10: zero, one, source colour, its inverse, source alpha, its
// inverse, destination colour, its inverse, destination alpha, its inverse, saturated source
// alpha) and operations (0 to 4), and the separate-alpha switch.
int SetCustomBlendFactors(int color_source, int color_dest, int color_op, int alpha_source,
                          int alpha_dest, int alpha_op, int separate_alpha);
// The world, view, projection and viewport come from the camera and go back through its
// setters.
int SaveDrawSettings(DrawSettingsSnapshot* snapshot);
int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot);
int ResetDrawSettings();

// The draw target: a drawable graph, the back screen (-2), the front screen (-4), or the
// screen values -3 and -16, which only a device back end gives a meaning. It resets the draw
// area to the whole target and the camera to the 2D one; leaving the front screen shows what
// was drawn there. -1, with nothing changed, for graphics not started, a handle that names no
// graph or a graph that cannot be drawn into.
int SetDrawTargetScreen(int target);
int GetDrawTargetScreen();
// 1 when drawing goes into one graph alone (no further render-target slot holds a graph) whose image
// is a device image with an alpha channel, the case in which blend mode 0 writes alpha too.
int IsDrawTargetAlphaDeviceGraph();
// A shadow map as the draw target (a device is needed): its colour texture and its own depth
// buffer are drawn into, over its whole size; the camera is left as it is. 0 or -1.
int SetDrawTargetShadowMap(int shadow_map);
// The draw area, ordered and clamped into the target. -1, with the area kept, for a target
// that has no size here (-3, -16).
int SetDrawAreaRect(int left, int top, int right, int bottom);
int GetDrawAreaRect(IntRect* rect);
// Slot 0 with surface and mip level 0 is the draw target; the other slots and forms need a
// device. 0 or -1.
int SetRenderTargetSlot(int slot, int graph, int surface, int mip);
// Has the back end bind the draw target and its depth target again after it switched them.
int ReapplyDrawTarget();
// Empties a render-target slot other than 0 in the settings (graph -1, surface and level 0),
// without telling the back end.
void ClearRenderTargetSlot(int slot);
// Stores a draw area as it is (already inside the target) and hands it to the software
// renderer, without telling the back end; for draws that narrow the area for one call.
int SetDrawAreaStored(const IntRect* area);
// Stores the pattern graph (-1: none) and, when not negative, its border value and range.
void SetPatternGraphStored(int graph, int border, int range);
// Stores the pattern graph's kind and, when not negative, its cross-fade value.
void SetPatternKindStored(int kind, int fade);
// The pattern texture's coordinates under a corner drawn at screen position (screen_x,
// screen_y) that shows pixel (graph_x, graph_y) of the drawn graph, by the pattern's position
// and position mode; the pattern tile's top-left pixel is (tile_x, tile_y) and the inverse
// sizes are its texture's.
void PlacePatternCorner(float screen_x, float screen_y, float graph_x, float graph_y, float tile_x, float tile_y,
                        float inverse_width, float inverse_height, float* u, float* v);
// The image software draws go into: the mask screen's backup image while the mask is
// active, else the draw target's image. Null when there is none.
MEMIMG* GetSoftwareDrawTarget();
// The draw target's own image: the graph's or the software screen. Null when there is none.
MEMIMG* GetDrawTargetImage();
// Puts the device on the 2D transform before a 2D draw (once until the draw area or the
// projection changes); 0 in software mode.
int Enter2DDrawTransform();
// Leaves the 2D transform: pending drawing is drawn and the device takes the camera's projection
// (with its viewport) again; in software mode only the 2D transform is forgotten.
int Leave2DDrawTransform();
// A new projection: the next 2D draw sends the 2D transform again.
void ForgetDrawTransformSent();
// Fills the draw area with the background colour.
int ClearDrawScreen();
// Makes the rectangle of the current draw target readable as a base image (a view, not a
// copy, on the software path); UnlockDrawTargetImage ends it. 0 or -1.
int LockDrawTargetImage(const IntRect* rect, struct BASEIMAGE* out);
int UnlockDrawTargetImage();
// Describes a rectangle (inside the image) of a software image as a base image that views
// its pixels.
void ViewMemImgRect(const MEMIMG* image, const IntRect* rect, struct BASEIMAGE* out);

// The software screens: the screen image, the auxiliary image and two text work images.
int CreateSoftwareScreens();
int ReleaseSoftwareScreens();
MEMIMG* GetSoftwareScreenImage();

// For tests: the whole record back to zero.
void ClearDrawSettingsForTest();
// For tests: the pattern graph's position and position mode, which no setter changes.
void SetPatternPlacementForTest(int x, int y, int mode);
// Makes the start's software screen image (1) or its auxiliary image (2) fail as if memory ran
// out; 0 makes neither fail.
void FailSoftwareScreenForTest(int image);

}  // namespace ZiDiv
