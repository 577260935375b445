/*
 * Keeps a mirror of what the Direct3D 9 device holds, so that a request repeating a held value can
 * usually return without a device call. A typical setter checks for a device, compares with the
 * mirror, flushes queued vertices and a pending model draw so that they are drawn under the old
 * state, makes the call and stores the value once the device has taken it. Fog, light, material
 * and matrix setters also write shader constants, so shaders see the same values as the
 * fixed-function path. While the reapply flag is set the comparisons mostly give way and values
 * are sent regardless, which is how the restore at the end brings a device back in line with the
 * mirror.
 */
#include "media/d3d9/d3d9_state_cache.h"

#include <cmath>
#include <cstring>

#include "media/core/log.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace {

// The single mirror behind the setters here; GetD3D9StateCache hands out this same object, so a
// write through it changes what the next comparison sees without telling the device.
D3D9StateCache g_cache;

// Render state numbers as Direct3D 9 defines them. They go straight to D3D9Api_SetRenderState, so
// a wrong number would set some other state instead of failing here.
constexpr DWORD kCullMode = 22, kZFunc = 23, kZWrite = 14, kFillMode = 8, kShadeMode = 9, kLighting = 137,
                kSpecular = 29, kFogEnable = 28, kFogColor = 34, kFogStart = 36, kFogEnd = 37, kFogDensity = 38,
                kFogVertexMode = 140, kDepthBias = 195;
// Sampler states are numbered apart from render states; these go to D3D9Api_SetSamplerState only.
constexpr DWORD kAddressU = 1, kAddressV = 2, kAddressW = 3, kMagFilter = 5, kMinFilter = 6, kMipFilter = 7;
// The magnification, minification and mip filters of draw modes 0 (point), 1 (bilinear) and 2
// (anisotropic), alike on a new device and after a change of mode.
constexpr int kDrawModeFilters[3][3] = {{1, 1, 1}, {2, 2, 2}, {2, 3, 2}};
// The samplers' filters a new device starts with: anisotropic filtering magnifies
// anisotropically too, until the first draw-mode request sends the mode's own filters.
constexpr int kInitialFilters[3][3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 2}};

// Without a device the setters leave the mirror alone, but what the caller gets back differs: some
// return 0, others -1. Keep each one's value when changing them, since callers may depend on it.
bool NoDevice() { return D3D9Api_IsDeviceCreated() == 0; }

// Pending vertices and a pending model draw reach the device under the state they were made in.
// An empty batch has nothing to send, so the front end's flush is only called for vertices.
void FlushPending() {
  // Counts requests to flush, not draws: it goes up even when nothing is queued.
  ++g_cache.flush_count;
  if (GetD3D9DrawState().count > 0) Graphics_Platform_FlushVertices(0);
  // Called only with a model draw pending, the same rule as for the vertices above.
  if (MV1_GetPendingDraw() != nullptr) MV1_FlushPendingDraw();
}
void FlushUnlessReapplying() {
  // During a restore the values sent are the mirror's own, so setters using this variant do not
  // flush then. Those calling FlushPending directly flush in both cases.
  if (g_cache.reapply == 0) FlushPending();
}

// Render states are passed as 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000. A plain cast would send 1 instead, and memcpy avoids reading the float through a
// pointer of another type.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// One render state through the common rule: unchanged → 0 without a call; otherwise the flush
// (under re-apply only when flush_always), the call, and the value kept only when the device
// took it. Returns the call's outcome as 0 or -1.
inline int SetState(int& field, int value, DWORD state, DWORD sent, bool flush_always, bool mark = true) {
  if (field == value && g_cache.reapply == 0) return 0;
  if (flush_always) FlushPending(); else FlushUnlessReapplying();
  // A refusal returns before the mirror is written, so the same request is not mistaken for a
  // repeat next time and reaches the device again.
  if (D3D9Api_SetRenderState(state, sent) != S_OK) return -1;
  field = value;
  if (mark) g_cache.prepare_needed = 1;
  return 0;
}

// Writes the fog range, the density and a constant close to e into vertex register 10 together. It
// reads the mirror, so a setter must store its new value before calling it.
void FogRegister() {
  float a, b;
  D3D9FogRange(g_cache.fog_start, g_cache.fog_end, &a, &b);
  D3D9SetVertexFloat(10, a, b, g_cache.fog_density, 2.7182817f);
}

void EndOpenScene() {
  D3D9BackendState& b = GetD3D9BackendState();
  // The flag drops with the call, so a second call in a row does nothing. Nothing here opens the
  // scene again; that has to happen before the next draw.
  if (b.scene_open != 0) {
    D3D9Api_EndScene();
    b.scene_open = 0;
  }
}

// Sends one sampler state and mirrors it in the array the caller pairs with that state. It neither
// flushes nor raises prepare_needed; both are left to the caller. With compare false the call is
// made even when the mirror already matches.
int SetSampler(int sampler, DWORD state, int value, int* cached, bool compare) {
  if (compare && cached[sampler] == value) return 0;
  if (D3D9Api_SetSamplerState(static_cast<uint32_t>(sampler), state, static_cast<uint32_t>(value)) != S_OK) return -1;
  cached[sampler] = value;
  return 0;
}

// Shared body of the U, V and W setters; a negative sampler means all of them.
int SetAddress(int mode, int sampler, DWORD state, int* cached) {
  if (NoDevice()) return 0;
  // Checked before the mirror array is indexed.
  if (sampler > 15) return -1;
  if (g_cache.reapply == 0) {
    if (sampler >= 0 && cached[sampler] == mode) return 0;
    if (sampler < 0) {
      // One differing sampler is enough to send all of them again: if only sampler 5 differs, the
      // loop below still makes a call for each.
      bool all = true;
      for (int i = 0; i < kD3D9Samplers; ++i) all = all && cached[i] == mode;
      if (all) return 0;
    }
  }
  // Placed after the comparison, so a request that changes nothing does not break up the vertex
  // batch.
  FlushPending();
  g_cache.prepare_needed = 1;
  if (sampler >= 0) return SetSampler(sampler, state, mode, cached, false);
  int result = 0;
  for (int i = 0; i < kD3D9Samplers; ++i) {
    const int r = SetSampler(i, state, mode, cached, false);
    // For a request to all samplers the outcome of sampler 0 stands for the whole; a refusal by a
    // later one shows only in its mirror entry, which keeps the old value.
    if (i == 0) result = r;
  }
  return result;
}

// Writes exactly four floats, one shader register, which is why callers step their offsets by 4.
void PutColour(float* out, const D3DCOLORVALUE& c) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }

// The matrix's columns as four registers (the shaders multiply a column vector).
void Transposed(const D3DMATRIX& m, float out[16]) {
  // Direct3D matrices keep the translation in the fourth row; after the swap m[3][0] lands in
  // out[3], the last component of the first register.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = m.m[c][r];
}

// A point (w = 1) or a direction (w = 0) through a matrix, row vector on the left.
void Through(const D3DMATRIX& m, const D3DVECTOR& v, float w, float out[4]) {
  // The fourth row is scaled by w, so a point picks up the translation and a direction does not.
  // The fourth column is not read: w is passed through as given, which suits matrices without
  // projection.
  for (int c = 0; c < 3; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + w * m.m[3][c];
  out[3] = w;
}

// The seven registers describing a light to the shaders.
void LightBlock(const D3DLIGHT9& light, const D3DMATRIX& view, float block[28]) {
  // The order is a contract with the callers: registers 0-1 hold position and direction in view
  // space, 2-4 the diffuse, specular and ambient colours, 5-6 range, falloff, attenuation and
  // cone. SetLight also sends the three colours alone, and SetViewMatrix rewrites just the first
  // two registers.
  Through(view, light.position, 1.0f, block);
  Through(view, light.direction, 0.0f, block + 4);
  PutColour(block + 8, light.diffuse);
  PutColour(block + 12, light.specular);
  PutColour(block + 16, light.ambient);
  // The range goes in squared, so 10 is stored as 100 and has to be weighed against a squared
  // distance.
  block[20] = light.range * light.range, block[21] = light.falloff;
  block[22] = light.attenuation0, block[23] = light.attenuation1;
  // Theta and phi are the full angles of the inner and outer cone, so half of each is the angle
  // from the light's axis.
  const float inner = std::cos(light.theta / 2.0f), outer = std::cos(light.phi / 2.0f);
  const float spread = inner - outer;
  block[24] = light.attenuation2, block[25] = outer;
  // With this scale, (cosine - outer) * scale runs from 0 at the outer cone to 1 at the inner.
  // Cones of 60 and 90 degrees give cosines 0.866 and 0.707, a spread of 0.159 and a scale of
  // about 6.3. Equal cones, including both angles 0, would divide by zero; the large scale makes a
  // nearly hard edge instead.
  block[26] = std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread;
  block[27] = 0.0f;
}

// Both switches share vertex register 43, so changing one sends both. They are read from the
// mirror, which must be up to date first.
void MaterialSourceRegister() {
  D3D9SetVertexFloat(43, g_cache.use_vertex_diffuse != 0 ? 1.0f : 0.0f, g_cache.use_vertex_specular != 0 ? 1.0f : 0.0f,
                     0.0f, 0.0f);
}

}  // namespace

D3D9StateCache& GetD3D9StateCache() { return g_cache; }

// Turns a fog range into two factors so that scale_end + d * scale equals (end - d) / (end -
// start). For 100 to 300 they are 1.5 and -0.005: a distance of 100 gives 1, 200 gives 0.5 and 300
// gives 0.
void D3D9FogRange(float start, float end, float* scale_end, float* scale) {
  const float range = end - start;
  // An empty range would divide by zero; the pair 1 and 0 gives 1 at any distance.
  if (range == 0.0f) {
    *scale_end = 1.0f;
    *scale = 0.0f;
    return;
  }
  *scale_end = end / range;
  *scale = -1.0f / range;
}

// Resets the mirror alone and makes no device call, so it is right only when the device is about
// to be brought to the same values, as D3D9SetInitialDeviceState does next.
void D3D9StateCache_InitialValues(int screen_width, int screen_height) {
  D3D9StateCache& c = g_cache;
  // Clears the whole mirror first, including reapply and the bindings; fields not set below keep
  // the struct's defaults.
  c = D3D9StateCache{};
  c.lighting = 1;
  c.anisotropy_all = 1;
  c.shade_mode = 1;
  c.z_enable = 1;
  // 4 is Direct3D's less-or-equal comparison, and fill mode 3 below is solid.
  c.z_func = 4;
  c.fill_mode = 3;
  c.specular = 1;
  c.fog_end = 1.0f;
  c.fog_density = 1.0f;  // the device starts with density 1
  // 3 is no real mode: it marks filters that may match none of the three, so the first request for
  // mode 0, 1 or 2 gets past the early return and compares sampler by sampler.
  c.draw_mode = 3;
  for (int i = 0; i < kD3D9Samplers; ++i) {
    c.anisotropy[i] = 1;
    // 3 is clamp and filter 1 is point. D3D9SendInitialStates replaces these entries with values
    // taken from the draw settings.
    c.address_u[i] = c.address_v[i] = c.address_w[i] = 3;
    c.mag_filter[i] = c.min_filter[i] = c.mip_filter[i] = 1;
  }
  // The whole screen, with the full depth range 0 to 1.
  c.viewport = {0, 0, static_cast<DWORD>(screen_width), static_cast<DWORD>(screen_height), 0.0f, 1.0f};
  c.scissor = {0, 0, screen_width, screen_height};
}

// For a device whose bindings are no longer those of the mirror: pointers and base-shader marks
// are dropped, so the next request for any object counts as a change. Nothing is unbound or
// released here.
void D3D9ForgetDeviceBindings(IDirect3DSurface9* back_buffer) {
  D3D9StateCache& c = g_cache;
  c.fvf = 0;
  c.index_buffer = nullptr;
  c.pixel_shader = nullptr;
  c.vertex_declaration = nullptr;
  c.vertex_shader = nullptr;
  c.vertex_buffer = nullptr;
  c.vertex_stride = 0;
  c.base_vertex_shader = c.base_pixel_shader = 0;
  for (IDirect3DSurface9*& target : c.render_targets) target = nullptr;
  // A new or reset Direct3D 9 device draws to its back buffer, so target 0 is recorded as bound
  // already and asking for it makes no call.
  c.render_targets[0] = back_buffer;
  // These states have no mirror entry to be restored from, so they are sent outright.
  D3D9SendUnmirroredStates();
  // Not sent yet: the next request of either switch reaches the device.
  c.use_vertex_diffuse = c.use_vertex_specular = 255;
  c.prepare_needed = 1;
  D3D9ForgetBlendTextures();
}

// The order matters. The mirror gets its defaults first, because the next step overwrites its
// sampler entries from the draw settings; the restore then sends the finished mirror. The scene is
// begun after that, since setting the viewport or scissor ends an open one.
void D3D9SetInitialDeviceState(int screen_width, int screen_height) {
  D3D9StateCache_InitialValues(screen_width, screen_height);
  D3D9SendInitialStates();
  D3D9BlendRecordCache_InitialValues();
  // The reset above cleared the targets, while the device already draws to the back buffer.
  g_cache.render_targets[0] = GetD3D9BackendState().back_buffer;
  // Read from the device before the restore, which sends this mirrored material back and derives
  // shader constants from it.
  D3D9Api_GetMaterial(&g_cache.material);
  Graphics_D3D9_RestoreStateCache();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_PrepareDraw(0);
}

// Sends without comparing or flushing and ignores the outcomes; meant for a device on which
// nothing has been drawn yet.
void D3D9SendInitialStates() {
  D3D9StateCache& c = g_cache;
  const DrawSettings& s = GetDrawSettings();
  // Every sampler the stages read: the draw settings' addressing (0 there means clamp) and the
  // filters of their draw mode, one degree of anisotropy; the mirror says as much.
  const int (&kFilters)[3][3] = kInitialFilters;
  // A filter mode outside 0-2 falls back to 0, point filtering, which also keeps the table index
  // in range.
  const int mode = s.filter_mode >= 0 && s.filter_mode <= 2 ? s.filter_mode : 0;
  for (int i = 0; i < kD3D9Samplers; ++i) {
    const auto sampler = static_cast<uint32_t>(i);
    c.address_u[i] = s.address_u[i] != 0 ? s.address_u[i] : 3;
    c.address_v[i] = s.address_v[i] != 0 ? s.address_v[i] : 3;
    c.address_w[i] = s.address_w[i] != 0 ? s.address_w[i] : 3;
    c.mag_filter[i] = kFilters[mode][0];
    c.min_filter[i] = kFilters[mode][1];
    c.mip_filter[i] = kFilters[mode][2];
    c.anisotropy[i] = 1;
    D3D9Api_SetSamplerState(sampler, kAddressU, static_cast<DWORD>(c.address_u[i]));
    D3D9Api_SetSamplerState(sampler, kAddressV, static_cast<DWORD>(c.address_v[i]));
    D3D9Api_SetSamplerState(sampler, kAddressW, static_cast<DWORD>(c.address_w[i]));
    D3D9Api_SetSamplerState(sampler, kMagFilter, static_cast<DWORD>(c.mag_filter[i]));
    D3D9Api_SetSamplerState(sampler, kMinFilter, static_cast<DWORD>(c.min_filter[i]));
    D3D9Api_SetSamplerState(sampler, kMipFilter, static_cast<DWORD>(c.mip_filter[i]));
    D3D9Api_SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, 1);
  }
  c.anisotropy_all = 1;
  D3D9Api_SetRenderState(kCullMode, 1);  // none
  // Lighting, flat shading, specular and the fog end repeat what D3D9StateCache_InitialValues puts
  // in the mirror. Change them in both places, or later comparisons will rest on a wrong value.
  D3D9Api_SetRenderState(kLighting, 1);
  D3D9Api_SetRenderState(kShadeMode, 1);  // flat
  D3D9Api_SetRenderState(kSpecular, 1);
  D3D9Api_SetRenderState(kFogEnable, 0);
  D3D9Api_SetRenderState(kFogVertexMode, 0);
  D3D9Api_SetRenderState(kFogColor, 0);
  D3D9Api_SetRenderState(kFogStart, FloatBits(0.0f));
  D3D9Api_SetRenderState(kFogEnd, FloatBits(1.0f));
}

void D3D9SendUnmirroredStates() {
  // The vertex shaders' samplers: clamped, point filters, no level choice.
  for (uint32_t i = 0; i < 4; ++i) {
    // Direct3D 9 numbers the vertex shaders' samplers in a range of their own, far above the pixel
    // samplers 0-15 that the mirror's arrays cover.
    const uint32_t sampler = D3DVERTEXTEXTURESAMPLER0 + i;
    for (const DWORD state : {kAddressU, kAddressV, kAddressW}) D3D9Api_SetSamplerState(sampler, state, 3);
    D3D9Api_SetSamplerState(sampler, kMagFilter, 1);
    D3D9Api_SetSamplerState(sampler, kMinFilter, 1);
    D3D9Api_SetSamplerState(sampler, kMipFilter, 0);
  }
  D3D9Api_SetRenderState(D3DRS_DITHERENABLE, 0);
  D3D9Api_SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, 0);  // the material's
  // Normals are brought back to unit length after the transform, so a scaled world matrix does not
  // change the strength of the lighting.
  D3D9Api_SetRenderState(D3DRS_NORMALIZENORMALS, 1);
}

int Graphics_D3D9_StateCache_SetCullMode(int mode) {
  if (NoDevice()) return 0;
  static constexpr DWORD kSent[3] = {1, 3, 2};  // none, counter-clockwise, clockwise
  // A mode outside 0-2 turns culling off, while the mirror keeps the number as requested: 7 sends
  // 1 and stores 7, so a second request for 7 is a repeat.
  const DWORD sent = mode >= 0 && mode <= 2 ? kSent[mode] : 1;
  SetState(g_cache.cull_mode, mode, kCullMode, sent, false);
  return 0;
}

int Graphics_D3D9_StateCache_SetDepthBias(int value) {
  if (NoDevice()) return -1;
  SetState(g_cache.depth_bias, value, kDepthBias, static_cast<DWORD>(value), false);
  return 0;
}

int Graphics_D3D9_StateCache_SetFillMode(int mode) {
  // With a device present, this setter and the cull, depth-bias and depth-test setters return 0
  // even if the call is refused. SetShadeMode and SetSpecularEnable pass the refusal on.
  if (NoDevice()) return -1;
  SetState(g_cache.fill_mode, mode, kFillMode, static_cast<DWORD>(mode), false);
  return 0;
}

int Graphics_D3D9_StateCache_SetShadeMode(int mode) {
  if (NoDevice()) return 0;
  return SetState(g_cache.shade_mode, mode, kShadeMode, static_cast<DWORD>(mode), false);
}

int Graphics_D3D9_StateCache_SetZEnable(int enable) {
  if (NoDevice()) return -1;
  // Only exactly 1 switches the depth test on; any other number sends 0 but is mirrored as given.
  SetState(g_cache.z_enable, enable, D3DRS_ZENABLE, enable == 1 ? 1 : 0, false);
  return 0;
}

int Graphics_D3D9_StateCache_SetZFunc(int func) {
  if (NoDevice()) return -1;
  SetState(g_cache.z_func, func, kZFunc, static_cast<DWORD>(func), false);
  return 0;
}

int Graphics_D3D9_StateCache_SetZWriteEnable(int enable) {
  if (NoDevice()) return -1;
  SetState(g_cache.z_write, enable, kZWrite, static_cast<DWORD>(enable), false);
  return 0;
}

int Graphics_D3D9_StateCache_SetSpecularEnable(int enable) {
  if (NoDevice()) return 0;
  return SetState(g_cache.specular, enable, kSpecular, static_cast<DWORD>(enable), false);
}

int Graphics_D3D9_StateCache_SetLighting(int enable) {
  if (NoDevice()) return 0;
  if (g_cache.lighting == enable && g_cache.reapply == 0) return 0;
  if (D3D9Api_SetRenderState(kLighting, static_cast<DWORD>(enable)) != S_OK) return -1;
  g_cache.lighting = enable;
  g_cache.prepare_needed = 1;
  // Runs once the mirror holds the new value; the lighting, fog-switch, fog-mode and light setters
  // all finish this way.
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

int Graphics_D3D9_StateCache_SetFogEnable(int enable) {
  if (NoDevice()) return 0;
  if (g_cache.fog_enable == enable && g_cache.reapply == 0) return 0;
  FlushPending();
  // Boolean register 3 is shared with SetFogVertexMode, which sets it for any mode but 0;
  // whichever setter ran last decides it.
  D3D9SetVertexBool(3, enable != 0);
  if (D3D9Api_SetRenderState(kFogEnable, static_cast<DWORD>(enable)) != S_OK) return -1;
  g_cache.fog_enable = enable;
  g_cache.prepare_needed = 1;
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

int Graphics_D3D9_StateCache_SetFogVertexMode(int mode) {
  if (NoDevice()) return 0;
  if (g_cache.fog_vertex_mode == mode && g_cache.reapply == 0) return 0;
  FlushPending();
  // Registers 0-2 name the fog formula, at most one of them true, and 3 says whether there is any:
  // mode 3 sets 0 and 3 and clears 1 and 2. They are written only when shaders are in use.
  if (GetD3D9BackendState().shaders_usable != 0) {
    D3D9SetVertexBool(0, mode == 3);  // linear
    D3D9SetVertexBool(1, mode == 1);  // exp
    D3D9SetVertexBool(2, mode == 2);  // exp2
    D3D9SetVertexBool(3, mode != 0);
  }
  if (D3D9Api_SetRenderState(kFogVertexMode, static_cast<DWORD>(mode)) != S_OK) return -1;
  g_cache.fog_vertex_mode = mode;
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

int Graphics_D3D9_StateCache_SetFogColor(uint32_t color) {
  if (NoDevice()) return 0;
  if (g_cache.fog_color == color && g_cache.reapply == 0) return 0;
  FlushPending();
  // Splits the packed colour into 0-1 floats: 0xFF8000 gives 1.0, 0.502 and 0.0. The top byte is
  // ignored and the fourth component is fixed at 1.
  D3D9SetPixelFloat(8, static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
                    1.0f);
  if (D3D9Api_SetRenderState(kFogColor, color) != S_OK) return -1;
  g_cache.fog_color = color;
  return 0;
}

int Graphics_D3D9_StateCache_SetFogDensity(float density) {
  if (NoDevice()) return 0;
  if (g_cache.fog_density == density && g_cache.reapply == 0) return 0;
  FlushPending();
  const float old = g_cache.fog_density;
  // Stored ahead of the device call, unlike in most setters, because FogRegister takes the density
  // from the mirror.
  g_cache.fog_density = density;
  FogRegister();
  if (D3D9Api_SetRenderState(kFogDensity, FloatBits(density)) != S_OK) {
    // On a refusal both the mirror and the register go back to the old density, so shaders and
    // fixed-function fog stay in step.
    g_cache.fog_density = old;
    FogRegister();
    return -1;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end) {
  if (NoDevice()) return 0;
  // Comes before the comparisons, so even an unchanged range flushes the batch.
  FlushPending();
  int result = 0;
  if (g_cache.fog_start != start || g_cache.reapply != 0) {
    if (D3D9Api_SetRenderState(kFogStart, FloatBits(start)) == S_OK)
      g_cache.fog_start = start;
    else
      result = -1;
    // The register depends on start and end together, so it is recomputed after each is handled.
    // Going from 0-1 to 100-300 passes through 100-1 for a moment; the second update settles it.
    // After a refusal the old mirrored value is used.
    FogRegister();
  }
  if (g_cache.fog_end != end || g_cache.reapply != 0) {
    if (D3D9Api_SetRenderState(kFogEnd, FloatBits(end)) == S_OK)
      g_cache.fog_end = end;
    else
      result = -1;
    FogRegister();
  }
  return result;
}

int Graphics_D3D9_StateCache_SetDrawMode(int mode) {
  if (NoDevice()) return -1;
  if (g_cache.draw_mode == mode && g_cache.reapply == 0) return 0;
  FlushUnlessReapplying();
  // The mark 3 is turned away here too. A restore with 3 in the mirror therefore gets -1 and
  // leaves the sampler filters as they are.
  if (mode < 0 || mode > 2) return -1;
  const int (&kFilters)[3][3] = kDrawModeFilters;
  bool all_taken = true;
  for (int i = 0; i < kD3D9Samplers; ++i) {
    // Under re-apply the mirror proves nothing about the device, so each filter is sent without
    // comparing.
    const bool compare = g_cache.reapply == 0;
    // The compound assignment evaluates its right side every time, so a refusal does not stop the
    // remaining samplers and filters from being set.
    all_taken &= SetSampler(i, kMagFilter, kFilters[mode][0], g_cache.mag_filter, compare) == 0;
    all_taken &= SetSampler(i, kMinFilter, kFilters[mode][1], g_cache.min_filter, compare) == 0;
    all_taken &= SetSampler(i, kMipFilter, kFilters[mode][2], g_cache.mip_filter, compare) == 0;
  }
  // A sampler that refused its filter leaves the samplers unlike the mode.
  g_cache.draw_mode = all_taken ? mode : 3;
  g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int filter) {
  if (NoDevice() || sampler < 0 || sampler > 15) return 0;
  // One sampler may now differ from the others, so no draw mode describes them all. The mark makes
  // the next SetDrawMode check each sampler rather than return early.
  g_cache.draw_mode = 3;
  g_cache.prepare_needed = 1;
  switch (kind) {
    // Kinds 16, 17 and 18 select the magnification, minification and mip filter; any other kind
    // sends nothing.
    case 16: SetSampler(sampler, kMagFilter, filter, g_cache.mag_filter, true); break;
    case 17: SetSampler(sampler, kMinFilter, filter, g_cache.min_filter, true); break;
    case 18: SetSampler(sampler, kMipFilter, filter, g_cache.mip_filter, true); break;
    default: break;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler) {
  return SetAddress(mode, sampler, kAddressU, g_cache.address_u);
}
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler) {
  return SetAddress(mode, sampler, kAddressV, g_cache.address_v);
}
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler) {
  return SetAddress(mode, sampler, kAddressW, g_cache.address_w);
}

int Graphics_D3D9_StateCache_SetTextureAddressModeUVW(int mode_u, int mode_v, int mode_w, int sampler) {
  // All three axes are attempted before the outcomes are combined, so a refusal on one does not
  // keep the others from being set.
  const int u = Graphics_D3D9_StateCache_SetTextureAddressU(mode_u, sampler);
  const int v = Graphics_D3D9_StateCache_SetTextureAddressV(mode_v, sampler);
  const int w = Graphics_D3D9_StateCache_SetTextureAddressW(mode_w, sampler);
  return u != 0 || v != 0 || w != 0 ? -1 : 0;
}

// Sets one mode on all three axes with a single comparison and a single flush, where three
// separate calls could flush three times.
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler) {
  if (NoDevice()) return 0;
  if (sampler > 15) return -1;
  if (g_cache.reapply == 0) {
    bool same = true;
    // A negative sampler covers the whole array; otherwise the loop runs once, from 5 up to but
    // not including 6 for sampler 5.
    for (int i = sampler < 0 ? 0 : sampler; i < (sampler < 0 ? kD3D9Samplers : sampler + 1); ++i)
      same = same && g_cache.address_u[i] == mode && g_cache.address_v[i] == mode && g_cache.address_w[i] == mode;
    if (same) return 0;
  }
  FlushPending();
  g_cache.prepare_needed = 1;
  int result = 0;
  for (int i = sampler < 0 ? 0 : sampler; i < (sampler < 0 ? kD3D9Samplers : sampler + 1); ++i) {
    const int r = SetSampler(i, kAddressU, mode, g_cache.address_u, false);
    // The result is that of the U axis on the first sampler handled; other refusals show only in
    // the mirror.
    if (i == (sampler < 0 ? 0 : sampler)) result = r;
    SetSampler(i, kAddressV, mode, g_cache.address_v, false);
    SetSampler(i, kAddressW, mode, g_cache.address_w, false);
  }
  return result;
}

int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9& viewport) {
  if (NoDevice()) return -1;
  const D3DVIEWPORT9& c = g_cache.viewport;
  // The depth range is part of the viewport: a change of it alone reaches the device.
  if (g_cache.reapply == 0 && c.x == viewport.x && c.y == viewport.y && c.width == viewport.width &&
      c.height == viewport.height && c.min_z == viewport.min_z && c.max_z == viewport.max_z)
    return 0;
  // The flush precedes the end of the scene, because queued vertices belong to the old viewport
  // and Direct3D draws them only inside a scene.
  FlushUnlessReapplying();
  EndOpenScene();
  const HRESULT hr = D3D9Api_SetViewport(&viewport);
  if (hr != S_OK) {
    // The message says that setting the viewport failed and gives the HRESULT in hexadecimal.
    LogFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
    return -1;
  }
  g_cache.viewport = viewport;
  return 0;
}

int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2) {
  // The second corner is exclusive: 10, 20, 110, 220 gives a viewport of 100 by 200. It must not
  // lie left of or above the first, since the differences are cast to unsigned. The depth range
  // goes back to 0 to 1.
  const D3DVIEWPORT9 v{static_cast<DWORD>(x1), static_cast<DWORD>(y1), static_cast<DWORD>(x2 - x1),
                       static_cast<DWORD>(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D9_StateCache_SetViewport(v);
}

int Graphics_D3D9_StateCache_SetScissorRect(const RECT& rect) {
  if (NoDevice()) return -1;
  const RECT& c = g_cache.scissor;
  if (g_cache.reapply == 0 && c.left == rect.left && c.top == rect.top && c.right == rect.right &&
      c.bottom == rect.bottom)
    return 0;
  // The same order as for the viewport: draw what is queued, then end the scene, then change the
  // rectangle.
  FlushUnlessReapplying();
  EndOpenScene();
  if (D3D9Api_SetScissorRect(&rect) != S_OK) return -1;
  g_cache.scissor = rect;
  return 0;
}

int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index) {
  if (NoDevice() || index < 0 || index > 7) return -1;
  if (g_cache.render_targets[index] == surface && g_cache.reapply == 0) return 0;
  FlushPending();
  if (D3D9Api_SetRenderTarget(static_cast<uint32_t>(index), surface) != S_OK) return -1;
  g_cache.render_targets[index] = surface;
  // Direct3D 9 sets the viewport to the whole surface when target 0 changes, so the mirror has to
  // follow; the mirrored depth range is kept. If the size cannot be read, the viewport step is
  // left out and the call still reports success.
  if (index == 0 && surface != nullptr) {
    D3DSURFACE_DESC desc{};
    if (surface->GetDesc(&desc) == S_OK)
      Graphics_D3D9_StateCache_SetViewport({0, 0, desc.width, desc.height, g_cache.viewport.min_z,
                                            g_cache.viewport.max_z});
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetFVF(uint32_t fvf) {
  if (NoDevice()) return -1;
  // A code describes the vertices only once no declaration does: a bound one is let go first, so
  // that the next request for it reaches the device again.
  if (g_cache.vertex_declaration != nullptr || g_cache.reapply != 0) {
    if (D3D9Api_SetVertexDeclaration(nullptr) != S_OK) return -1;
    g_cache.vertex_declaration = nullptr;
  }
  // Cleared before the call, so a refused code leaves 0 in the mirror rather than the previous
  // one. There is no comparison with the mirror: each code other than 0 is sent, while 0 is sent
  // only under re-apply.
  g_cache.fvf = 0;
  g_cache.prepare_needed = 1;
  if (fvf != 0 || g_cache.reapply != 0) {
    if (D3D9Api_SetFVF(fvf) != S_OK) return -1;
    g_cache.fvf = fvf;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler) {
  if (NoDevice()) return 0;
  const int largest = static_cast<int>(GetD3D9BackendState().device_caps.max_anisotropy);
  // Keeps the value between 1 and the device's limit: 16 on a device that allows 8 becomes 8. A
  // limit of 0 is taken as unknown and not applied.
  if (value < 1) value = 1;
  else if (largest > 0 && value > largest) value = largest;
  constexpr DWORD kMaxAnisotropy = 10;
  if (sampler >= kD3D9Samplers) return 0;
  if (sampler >= 0) {
    if (g_cache.anisotropy[sampler] == value && g_cache.reapply == 0) return 0;
    if (SetSampler(sampler, kMaxAnisotropy, value, g_cache.anisotropy, false) != 0) return 0;
    // The samplers may differ now. Values are at least 1 after the clamp, so -1 matches no later
    // request to all samplers and each is then compared on its own.
    g_cache.anisotropy_all = -1;
    g_cache.prepare_needed = 1;
    return 0;
  }
  if (g_cache.anisotropy_all == value && g_cache.reapply == 0) return 0;
  FlushPending();
  const int in_use = GetD3D9BlendRecordCache().stages_in_use;
  // At least four samplers and at most the mirrored number: 2 stages in use give 4, and 6 give 6.
  const int count = in_use > 4 ? (in_use > kD3D9Samplers ? kD3D9Samplers : in_use) : 4;
  bool all_taken = true;
  const bool compare = g_cache.reapply == 0;
  for (int i = 0; i < count; ++i) all_taken &= SetSampler(i, kMaxAnisotropy, value, g_cache.anisotropy, compare) == 0;
  g_cache.anisotropy_all = all_taken ? value : -1;
  return 0;
}

int Graphics_D3D9_StateCache_ResetTexCoordIndices() {
  if (NoDevice()) return 0;
  // The stages no longer hold what blend application left.
  D3D9MarkBlendDirty();
  // Makes each stage read the coordinate set of its own number again. The indices are mirrored in
  // the blend record, so a stage already right is passed over and a refused one stays marked with
  // its old index.
  D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
  const int stages = GetD3D9BackendState().texture_blend_stages;
  // Bounded both by the stages the device offers and by the length of the record.
  for (int s = 0; s < stages && s < kD3D9BlendStages; ++s) {
    if (blend.stages[s].coord_index == s && g_cache.reapply == 0) continue;
    if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s)) == S_OK)
      blend.stages[s].coord_index = s;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int enable) {
  if (NoDevice()) return 0;
  if (g_cache.use_vertex_diffuse == enable && g_cache.reapply == 0) return 0;
  FlushUnlessReapplying();
  // 1 takes the diffuse colour from the vertex's first colour, 0 from the material.
  if (D3D9Api_SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, enable != 0 ? 1 : 0) != S_OK) return -1;
  g_cache.use_vertex_diffuse = enable;
  MaterialSourceRegister();
  g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetUseVertexSpecular(int enable) {
  if (NoDevice()) return 0;
  if (g_cache.use_vertex_specular == enable && g_cache.reapply == 0) return 0;
  FlushUnlessReapplying();
  // 2 is the vertex's second colour, the one that carries specular.
  if (D3D9Api_SetRenderState(D3DRS_SPECULARMATERIALSOURCE, enable != 0 ? 2 : 0) != S_OK) return -1;
  g_cache.use_vertex_specular = enable;
  MaterialSourceRegister();
  g_cache.prepare_needed = 1;
  return 0;
}

// Stores each enabled light's ambient colour already multiplied by the material's, so it has to
// run after a change of either one. The ambient colour is the fifth register of a seven-register
// light block, hence 14 + 4 and 32 + 4, and the third of the pixel shaders' short block, hence 9 +
// 2. For light 2 that is vertex register 32 and pixel registers 17 and 50.
void Graphics_D3D9_RefreshAmbientConstants() {
  const D3DCOLORVALUE& material = g_cache.material.ambient;
  for (int i = 0; i <= g_cache.highest_light && i < kD3D9Lights; ++i) {
    // A light that is off keeps whatever its registers hold; SetLightEnable runs this again when
    // the light comes on.
    if (g_cache.light_enable[i] == 0) continue;
    const D3DCOLORVALUE& l = g_cache.lights[i].ambient;
    const float v[4] = {l.r * material.r, l.g * material.g, l.b * material.b, l.a * material.a};
    if (i < 4) {
      D3D9SetVertexFloats(18 + 7 * i, v, 1);
      D3D9SetPixelFloats(11 + 3 * i, v, 1);
    }
    if (i < 6) D3D9SetPixelFloats(36 + 7 * i, v, 1);
  }
  const D3DCOLORVALUE& e = g_cache.material.emissive;
  const float* a = g_cache.ambient;
  // Global ambient times the material's ambient, plus emissive: 0.5 * 0.8 + 0.1 gives 0.5. Lights
  // play no part, so it is written even when none is on.
  const float global[4] = {a[0] * material.r + e.r, a[1] * material.g + e.g, a[2] * material.b + e.b,
                           a[3] * material.a + e.a};
  D3D9SetVertexFloats(1, global, 1);
  D3D9SetPixelFloats(1, global, 1);
}

int Graphics_D3D9_StateCache_SetAmbient(uint32_t color) {
  if (NoDevice()) return 0;
  // There is no comparison here, as the mirror keeps the colour as four floats and not as the
  // packed value; each call flushes and sends.
  FlushPending();
  if (D3D9Api_SetRenderState(D3DRS_AMBIENT, color) != S_OK) return -1;
  g_cache.ambient[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  g_cache.ambient[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  g_cache.ambient[2] = static_cast<float>(color & 0xFF) / 255.0f;
  g_cache.ambient[3] = static_cast<float>(color >> 24) / 255.0f;
  Graphics_D3D9_RefreshAmbientConstants();
  return 0;
}

int Graphics_D3D9_StateCache_SetLightEnable(int index, int enable) {
  if (NoDevice()) return 0;
  FlushPending();
  if (D3D9Api_LightEnable(static_cast<uint32_t>(index), enable) != S_OK) return -1;
  // The device is asked first, with whatever index was given; an index outside the mirror changes
  // nothing in these arrays.
  if (index >= 0 && index < kD3D9Lights) {
    g_cache.light_enable[index] = enable;
    if (enable == 1 && g_cache.highest_light < index) {
      g_cache.highest_light = index;
    } else if (enable == 0 && g_cache.highest_light == index) {
      // Searches downwards for the next light still on: with 0, 2 and 5 on, switching 5 off tries
      // 4, 3, then finds 2. The result 0 covers both light 0 alone and no light at all, which is
      // harmless because the ambient refresh tests the switch of each light itself.
      int highest = 0;
      for (int i = index - 1; i > 0 && highest == 0; --i)
        if (g_cache.light_enable[i] != 0) highest = i;
      g_cache.highest_light = highest;
    }
  }
  Graphics_D3D9_RefreshAmbientConstants();
  // Each of the first four lights has three boolean registers after the four for fog: on, has a
  // position, is a spot. Light 1 uses 7, 8 and 9, and light 3 ends at 15.
  if (GetD3D9BackendState().shaders_usable != 0 && index >= 0 && index < 4) D3D9SetVertexBool(4 + 3 * index, enable);
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9& light) {
  if (NoDevice()) return 0;
  FlushPending();
  if (D3D9Api_SetLight(static_cast<uint32_t>(index), &light) != S_OK) return -1;
  if (index >= 0 && index < kD3D9Lights) g_cache.lights[index] = light;
  // Lights 0-3 reach the vertex shaders and both pixel register sets, 4 and 5 only the pixel
  // shaders' full blocks, and higher ones just the device and the mirror.
  if (index >= 0 && index < 6) {
    float block[28];
    // Position and direction are placed with the view matrix held now; SetViewMatrix places them
    // again whenever it changes.
    LightBlock(light, g_cache.view_matrix, block);
    if (index < 4) {
      D3D9SetVertexFloats(14 + 7 * index, block, 7);
      // Skips position and direction: from float 8 on come the diffuse, specular and ambient
      // colours, three registers in all.
      D3D9SetPixelFloats(9 + 3 * index, block + 8, 3);
    }
    D3D9SetPixelFloats(32 + 7 * index, block, 7);
  }
  // The blocks above carry the light's plain ambient colour. This replaces it with the product
  // with the material's for an enabled light, so it must come after them.
  Graphics_D3D9_RefreshAmbientConstants();
  if (index >= 0 && index < 4) {
    // A directional light leaves both registers false.
    D3D9SetVertexBool(5 + 3 * index, light.type == D3DLIGHT_POINT || light.type == D3DLIGHT_SPOT);
    D3D9SetVertexBool(6 + 3 * index, light.type == D3DLIGHT_SPOT);
  }
  Graphics_D3D9_RefreshShaderSelection();
  return 0;
}

int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9& material, const int source[4]) {
  if (NoDevice()) return 0;
  // Compares bytes, so 0.0 and -0.0 count as different; the cost is one needless send. The
  // caller's source array must hold four entries, because the comparison and the copy below cover
  // the whole mirrored array.
  if (g_cache.reapply == 0 && std::memcmp(&g_cache.material, &material, sizeof material) == 0 &&
      std::memcmp(g_cache.material_source, source, sizeof g_cache.material_source) == 0)
    return 0;
  FlushUnlessReapplying();
  if (D3D9Api_SetMaterial(&material) != S_OK) return -1;
  g_cache.material = material;
  std::memcpy(g_cache.material_source, source, sizeof g_cache.material_source);
  float registers[12];
  PutColour(registers, material.diffuse);
  PutColour(registers + 4, material.specular);
  // The third register packs the specular power with the first three source entries; the fourth
  // entry is mirrored but not sent to the shaders.
  registers[8] = material.power;
  for (int i = 0; i < 3; ++i) registers[9 + i] = static_cast<float>(source[i]);
  D3D9SetVertexFloats(11, registers, 3);
  D3D9SetPixelFloats(2, registers, 3);
  // The material's ambient and emissive colours reach the shaders only through these products.
  Graphics_D3D9_RefreshAmbientConstants();
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureTransform(int enable, const D3DMATRIX& matrix, int stage) {
  if (NoDevice()) return 0;
  const DWORD on = enable == 1 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE;
  // Stage -1 means the first four stages together, sent without comparing. When switching off, the
  // matrix is mirrored but not sent.
  if (stage == -1) {
    FlushPending();
    for (int s = 0; s < 4; ++s) {
      D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), D3DTSS_TEXTURETRANSFORMFLAGS, on);
      if (enable == 1) D3D9Api_SetTransform(D3DTS_TEXTURE0 + static_cast<uint32_t>(s), &matrix);
      g_cache.texture_transform[s] = enable;
      g_cache.texture_matrix[s] = matrix;
    }
    return 0;
  }
  if (stage < 0 || stage >= GetD3D9BackendState().texture_blend_stages || stage >= kD3D9Samplers) return 0;
  // Under re-apply the mirror's switch says nothing of what the device holds: both are sent.
  if (g_cache.texture_transform[stage] == 0 && enable == 0 && g_cache.reapply == 0) return 0;
  FlushPending();
  if (enable != 1) {
    D3D9Api_SetTextureStageState(static_cast<uint32_t>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  } else {
    // The flag is sent only when the stage was off or under re-apply, while the matrix goes out on
    // each enabled call because it may have changed.
    if (g_cache.texture_transform[stage] == 0 || g_cache.reapply != 0)
      D3D9Api_SetTextureStageState(static_cast<uint32_t>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    D3D9Api_SetTransform(D3DTS_TEXTURE0 + static_cast<uint32_t>(stage), &matrix);
  }
  g_cache.texture_transform[stage] = enable;
  g_cache.texture_matrix[stage] = matrix;
  return 0;
}

int Graphics_D3D9_StateCache_SetViewMatrix(const D3DMATRIX& matrix) {
  if (NoDevice()) return 0;
  if (D3D9Api_SetTransform(D3DTS_VIEW, &matrix) != S_OK) return -1;
  g_cache.view_matrix = matrix;
  float columns[16];
  Transposed(matrix, columns);
  D3D9SetVertexFloats(6, columns, 4);
  // The light registers hold view-space positions and directions, so the first two registers of
  // each block are placed anew. All six lights are covered, on or off, so one switched on later is
  // already in place.
  for (int i = 0; i < 6; ++i) {
    float placed[8];
    Through(matrix, g_cache.lights[i].position, 1.0f, placed);
    Through(matrix, g_cache.lights[i].direction, 0.0f, placed + 4);
    if (i < 4) D3D9SetVertexFloats(14 + 7 * i, placed, 2);
    D3D9SetPixelFloats(32 + 7 * i, placed, 2);
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetWorldMatrix(const D3DMATRIX& matrix) {
  if (NoDevice()) return 0;
  if (D3D9Api_SetTransform(D3DTS_WORLD, &matrix) != S_OK) return -1;
  float columns[16];
  Transposed(matrix, columns);
  D3D9SetVertexFloats(94, columns, 4);
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (NoDevice()) return -1;
  // The comparison guards only the device call; the two lines after it run even for a declaration
  // already bound.
  if (g_cache.vertex_declaration != declaration || g_cache.reapply != 0) {
    if (D3D9Api_SetVertexDeclaration(declaration) != S_OK) return -1;
    g_cache.vertex_declaration = declaration;
  }
  // A declaration takes the place of a vertex-format code on the device, so the mirrored code no
  // longer holds.
  g_cache.fvf = 0;
  g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int variant, int skinning, int sets) {
  if (NoDevice()) return -1;
  // The limits are those of the declaration table indexed next, so they have to change along with
  // it.
  if (variant < 0 || variant > 1 || skinning < 0 || skinning > 2 || sets < 0 || sets > 8) return -1;
  IDirect3DVertexDeclaration9* declaration = GetD3D9BaseShaders().model_declarations[variant][skinning][sets];
  // A declaration that was not created is refused, so this path cannot unbind the current one by
  // passing null.
  if (declaration == nullptr) return -1;
  return Graphics_D3D9_StateCache_SetVertexDeclaration(declaration);
}

int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int base) {
  // The comparison comes before the device check, so repeating the held shader succeeds even
  // without a device.
  if (g_cache.vertex_shader == shader && g_cache.reapply == 0) return 0;
  if (NoDevice()) return -1;
  if (D3D9Api_SetVertexShader(shader) != S_OK) return -1;
  g_cache.vertex_shader = shader;
  g_cache.base_vertex_shader = base;
  g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int base) {
  if (g_cache.pixel_shader == shader && g_cache.reapply == 0) return 0;
  if (NoDevice()) return -1;
  if (D3D9Api_SetPixelShader(shader) != S_OK) return -1;
  g_cache.pixel_shader = shader;
  g_cache.base_pixel_shader = base;
  // Binding a base pixel shader leaves prepare_needed as it was; the vertex setter above raises it
  // for either kind.
  if (base == 0) g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  if (g_cache.index_buffer == buffer && g_cache.reapply == 0) return 0;
  if (NoDevice()) return -1;
  // Null is recorded but not sent: the device keeps its old buffer while the mirror forgets it, so
  // asking for that buffer again binds it anew.
  if (buffer != nullptr && D3D9Api_SetIndices(buffer) != S_OK) return -1;
  g_cache.index_buffer = buffer;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, int stride) {
  // The stride is sent with the buffer, so the same buffer under another stride must be bound
  // again.
  if (g_cache.vertex_buffer == buffer && g_cache.vertex_stride == stride && g_cache.reapply == 0) return 0;
  if (NoDevice()) return -1;
  if (buffer != nullptr && D3D9Api_SetStreamSource(0, buffer, 0, static_cast<uint32_t>(stride)) != S_OK) return -1;
  g_cache.vertex_buffer = buffer;
  g_cache.vertex_stride = stride;
  return 0;
}

namespace {

// The user shader of a handle of the given kind, its pending load finished first.
const D3D9UserShader* UserShaderOf(int handle, int kind) {
  const ShaderHandleData* shader = GetShaderData(handle);
  // Kind 0 is a vertex shader and 1 a pixel shader. This test is what makes the callers' cast of
  // the object valid.
  if (shader == nullptr || shader->kind != kind || shader->backend == nullptr) return nullptr;
  const auto* user = static_cast<const D3D9UserShader*>(shader->backend);
  return user->object != nullptr ? user : nullptr;
}

}  // namespace

int Graphics_D3D9_SetVertexShaderFromHandle(int handle) {
  const D3D9UserShader* user = UserShaderOf(handle, 0);
  if (user == nullptr) return -1;
  return Graphics_D3D9_StateCache_SetVertexShader(static_cast<IDirect3DVertexShader9*>(user->object), 0);
}

int Graphics_D3D9_SetPixelShaderFromHandle(int handle) {
  const D3D9UserShader* user = UserShaderOf(handle, 1);
  if (user == nullptr) return -1;
  return Graphics_D3D9_StateCache_SetPixelShader(static_cast<IDirect3DPixelShader9*>(user->object), 0);
}

int Graphics_D3D9_StateCache_ClearVertexShader(int keep_base) {
  if (g_cache.reapply == 0) {
    // With keep_base set, a base shader stays bound and only a user's shader is removed.
    if (g_cache.base_vertex_shader != 0 && keep_base != 0) return 0;
    // Skipped under re-apply, where empty mirror entries do not prove that the device has nothing
    // bound.
    if (g_cache.vertex_shader == nullptr && g_cache.vertex_declaration == nullptr) return 0;
  }
  if (NoDevice()) return -1;
  if (g_cache.vertex_shader != nullptr || g_cache.reapply != 0) {
    if (D3D9Api_SetVertexShader(nullptr) == S_OK) g_cache.vertex_shader = nullptr;
  }
  if (g_cache.vertex_declaration != nullptr || g_cache.reapply != 0) {
    if (D3D9Api_SetVertexDeclaration(nullptr) == S_OK) g_cache.vertex_declaration = nullptr;
  }
  g_cache.base_vertex_shader = 0;
  g_cache.fvf = 0;
  g_cache.prepare_needed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_ClearPixelShader(int keep_base) {
  if (g_cache.reapply == 0) {
    // The same rule as for the vertex shader, with no declaration to let go.
    if (g_cache.base_pixel_shader != 0 && keep_base != 0) return 0;
    if (g_cache.pixel_shader == nullptr) return 0;
  }
  if (NoDevice()) return -1;
  if (D3D9Api_SetPixelShader(nullptr) == S_OK) g_cache.pixel_shader = nullptr;
  g_cache.base_pixel_shader = 0;
  g_cache.prepare_needed = 1;
  return 0;
}

// Puts the device into a plain fixed-function baseline: four stages with known coordinate sets, no
// culling, no shaders, no remembered buffers. The blend record is marked dirty because the stage
// states written here replace what blending had set.
int Graphics_D3D9_StateCache_SetBaseState() {
  if (NoDevice()) return -1;
  D3D9MarkBlendDirty();
  FlushUnlessReapplying();
  for (int i = 0; i < 4; ++i) {
    D3D9Api_SetSamplerState(static_cast<uint32_t>(i), kAddressU, static_cast<DWORD>(g_cache.address_u[i]));
    D3D9Api_SetSamplerState(static_cast<uint32_t>(i), kAddressV, static_cast<DWORD>(g_cache.address_v[i]));
  }
  D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
  // Stages 0 and 3 read coordinate set 0, and stages 1 and 2 read set 1. The choice is kept in the
  // blend record, so later comparisons know what the stages hold.
  static constexpr int kCoordinateSets[4] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s)
    if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), D3DTSS_TEXCOORDINDEX,
                                     static_cast<DWORD>(kCoordinateSets[s])) == S_OK)
      blend.stages[s].coord_index = kCoordinateSets[s];
  // The result argument is sent only on a device that has the temporary register; there each stage
  // is pointed back at the current result.
  if (GetD3D9BackendState().temp_register != 0)
    for (int s = 0; s < 4; ++s)
      if (D3D9Api_SetTextureStageState(static_cast<uint32_t>(s), D3DTSS_RESULTARG, D3DTA_CURRENT) == S_OK)
        blend.stages[s].result = 0;
  D3D9Api_SetRenderState(kShadeMode, static_cast<DWORD>(g_cache.shade_mode));
  D3D9Api_SetRenderState(kLighting, static_cast<DWORD>(g_cache.lighting));
  D3D9Api_SetRenderState(kCullMode, 1);  // none; the mirrored cull mode stays
  D3D9Api_SetRenderState(D3DRS_DITHERENABLE, 0);
  D3D9SetVertexFloat(0, 0.0f, 1.0f, 0.0f, 0.0f);
  D3D9SetPixelFloat(0, 0.0f, 0.5f, 1.0f, 2.0f);
  // Passing 0 removes base shaders as well as user shaders.
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  // The buffers are forgotten, so that the next draw from buffers binds its own.
  g_cache.index_buffer = nullptr;
  // The stride goes with the buffer, so neither can match by chance in the next comparison.
  g_cache.vertex_buffer = nullptr;
  g_cache.vertex_stride = 0;
  return 0;
}

// Sends the mirror to a device that may hold other values, by calling the ordinary setters with
// their own stored values.
void Graphics_D3D9_RestoreStateCache() {
  if (NoDevice()) return;
  D3D9StateCache& c = g_cache;
  c.reapply = 1;
  c.prepare_needed = 1;
  Graphics_D3D9_StateCache_SetFogEnable(c.fog_enable);
  Graphics_D3D9_StateCache_SetViewport(c.viewport);
  Graphics_D3D9_StateCache_SetScissorRect(c.scissor);
  Graphics_D3D9_SetDrawTexture(GetD3D9DrawState().draw_texture);
  // Must come before the setters below: it switches culling off on the device without mirroring
  // that, and SetCullMode then sends the real mode.
  Graphics_D3D9_StateCache_SetBaseState();
  Graphics_D3D9_StateCache_SetDrawMode(c.draw_mode);
  // Follows the base state, which has just overwritten stage states that blending uses.
  D3D9ReapplyBlendRecord();
  Graphics_D3D9_StateCache_SetZEnable(c.z_enable);
  Graphics_D3D9_StateCache_SetZWriteEnable(c.z_write);
  Graphics_D3D9_StateCache_SetZFunc(c.z_func);
  Graphics_D3D9_StateCache_SetDepthBias(c.depth_bias);
  Graphics_D3D9_StateCache_SetFillMode(c.fill_mode);
  Graphics_D3D9_StateCache_SetCullMode(c.cull_mode);
  Graphics_D3D9_StateCache_SetShadeMode(c.shade_mode);
  // Works on copies because the setter writes its arguments back into the mirror, and a memcpy of
  // an array onto itself is undefined.
  const D3DMATERIAL9 material = c.material;
  int source[4];
  std::memcpy(source, c.material_source, sizeof source);
  Graphics_D3D9_StateCache_SetMaterial(material, source);
  Graphics_D3D9_StateCache_SetSpecularEnable(c.specular);
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(c.use_vertex_diffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(c.use_vertex_specular);
  // Comes last: the setters above have written their own registers by now, and each kind of
  // constant is then sent in full, starting at register 0.
  D3D9ShaderConstantSet& constants = GetD3D9ShaderConstants();
  for (int kind = 0; kind < kD3D9ConstantKinds; ++kind)
    Graphics_D3D9_ShaderConstants_Upload(&constants, kind, 0, constants.device_copy[kind], D3D9ConstantCount(kind));
  // Has to be cleared again; left set, later setters would send repeated values and some would
  // skip the flush that queued vertices need.
  c.reapply = 0;
}

}  // namespace ZiDiv
