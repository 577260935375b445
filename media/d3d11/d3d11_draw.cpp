/*
 * Turns the front end's drawing settings into bound Direct3D 11 state and issues the 2D and
 * user-primitive draws. The setters store a change in shared globals, after drawing whatever is
 * still queued under the old values, and ask for a new preparation. Preparing a draw compares the
 * settings with the state cache, sends the differences and, when the blend settings are marked,
 * picks the pixel shader, alpha test, factor colour and blend row. Vertices then travel through a
 * mapped batch that is drawn on a flush, or are copied into general buffers that grow on demand
 * and drawn at once. Shaders, constant buffers and layouts have to exist before the first draw.
 */
#include "media/d3d11/d3d11_draw.h"

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/d3d11/d3d11_blend_table.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_layer.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_draw_detail {

// These are handed out by reference, so other code can change a field without the flush and the
// dirty mark that the setters perform. Whoever does that has to set the marks itself.
D3D11BlendSettings g_blend{};
D3D11VertexBatch g_batch{};
D3D11GeneralBuffers g_general{};
D3D11DrawPreparation g_prepare{};
// Set while the preparation runs: the setters it calls do not ask for another preparation.
bool g_preparing = false;

// Without this test PrepareDraw would finish with reprepare raised by its own setters, and
// PrepareDrawIfNeeded would then prepare again for the next draw although nothing had changed.
void AskForPreparation() {
  if (!g_preparing) g_prepare.reprepare = 1;
}

bool NoDrawDevice() { return D3D11Api_IsDeviceCreated() == 0; }

// What every setter does on a change: draw what is queued, then mark the blend settings.
void BlendChanged() {
  // Callers store their new values only after this function, so the flush still draws the queued
  // vertices with the old ones.
  FlushPendingDrawing();
  g_blend.dirty = 1;
  GetD3D11StateCache().changed = 1;
  AskForPreparation();
}

// The common opening of the setters: -1 without a device, 1 when nothing is to be done.
int BlendUnchanged(bool same) {
  // The device test comes first, so a setter without a device stores nothing. While the cache's
  // force is set, equal values count as changed too, which is how a restore sends everything
  // again.
  if (NoDrawDevice()) return -1;
  if (same && GetD3D11StateCache().force == 0) return 1;
  return 0;
}

// Does nothing when the batch is already mapped, so vertices being collected are not thrown away.
// If the map fails, mapped stays null and BatchAppend hands out no space.
void MapBatch() {
  ID3D11Buffer* buffer = Graphics_D3D11_CommonVertexBuffer();
  if (buffer == nullptr || g_batch.mapped != nullptr) return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Write-discard gives fresh memory, so the GPU can go on reading vertices of earlier draws while
  // new ones are written.
  if (D3D11Api_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
    g_batch.mapped = static_cast<uint8_t*>(mapped.data);
}

int FlushOnMainThread(MainThreadRequest* request);

// The base has to stay the first member: FlushOnMainThread gets a pointer to it and casts that
// back to the whole request.
struct FlushRequest {
  MainThreadRequest base;
  int kind;
};

int FlushOnMainThread(MainThreadRequest* request) {
  // The async argument is 0 here, so the flush runs directly and does not forward itself a second
  // time.
  return Graphics_D3D11_FlushVertexBatch(reinterpret_cast<FlushRequest*>(request)->kind, 0);
}

// Keeps the buffer when it is large enough, otherwise releases it and makes a larger one. Old
// contents are not carried over, so callers grow first and copy afterwards. After a failed
// creation the old buffer is gone as well; a null buffer with size 0 makes the next call try
// again.
int GrowBuffer(ID3D11Buffer*& buffer, uint32_t& size, int64_t needed, uint32_t bind, const char16_t* failure) {
  if (needed <= static_cast<int64_t>(size)) return 0;
  // Rounds up to a multiple of 16 and adds 16384 spare bytes, so slightly longer lists do not
  // recreate the buffer each time: 100 needed bytes give 16499 / 16 * 16 = 16496.
  const int64_t grown = D3D11GeneralBufferGrowth(needed);
  if (buffer != nullptr) {
    D3D11StateCache& cache = GetD3D11StateCache();
    // A binding to the old buffer has to leave the cache before the release; otherwise the cache
    // would keep a dead pointer, and a later restore would bind it again.
    if (bind == D3D11_BIND_VERTEX_BUFFER && cache.vertex_buffer == buffer)
      Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
    if (bind == D3D11_BIND_INDEX_BUFFER && cache.index_buffer == buffer) {
      cache.index_buffer = nullptr;
      cache.index_format = DXGI_FORMAT_R16_UINT;
    }
    D3D11Api_ReleaseBuffer(buffer);
    buffer = nullptr;
    size = 0;
  }
  // A caller's long list can ask for more than the device holds: refused, not wrapped.
  D3D11_BUFFER_DESC desc{};
  desc.byte_width = static_cast<uint32_t>(grown);
  desc.usage = D3D11_USAGE_DYNAMIC;
  desc.bind_flags = bind;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_WRITE;
  // The size limit is tested before the creation call, so an oversized request does not reach the
  // device.
  if (grown > kD3D11MaxBufferBytes || D3D11Api_CreateBuffer(&desc, nullptr, &buffer) != S_OK || buffer == nullptr) {
    buffer = nullptr;
    // The message prints a 32-bit int, so a larger request is shown as 0x7FFFFFFF instead of a
    // wrapped number.
    LogFormatUtf16(failure, static_cast<int>(needed > 0x7FFFFFFF ? 0x7FFFFFFF : needed));
    return -1;
  }
  size = static_cast<uint32_t>(grown);
  return 0;
}

// Replaces the buffer's whole contents. The caller must have grown the buffer to at least this
// many bytes, as the copy itself does not compare sizes.
bool CopyInto(ID3D11Buffer* buffer, const void* data, size_t bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.data == nullptr) return false;
  std::memcpy(mapped.data, data, bytes);
  D3D11Api_UnmapAsync(buffer, 0, 0);
  return true;
}

// Binds the layout and, when asked, the vertex shader of a base format; -1 when the standard
// 3D shaders cannot be set up.
int BindFormat(int format, bool set_shader, bool drop_geometry) {
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  // The layout is bound even when the caller keeps its own vertex shader, because it has to match
  // the vertex data about to be drawn.
  Graphics_D3D11_StateCache_SetInputLayout(shaders.layouts[format]);
  if (!set_shader) return 0;
  // This setup call reports success with a non-zero value, the reverse of the 0 used here, hence
  // the translation. The geometry shader step below is not reached for this format.
  if (format == VERTEX3D) return Graphics_D3D11_Shader_Normal3DDraw_Setup() != 0 ? 0 : -1;
  Graphics_D3D11_StateCache_SetVertexShader(shaders.vertex[format], 1);
  // A geometry shader left from an earlier draw would still run between the vertex and pixel
  // stages and change the primitives.
  if (drop_geometry && GetD3D11StateCache().geometry_shader != nullptr) Graphics_D3D11_StateCache_ResetGeometryShader();
  return 0;
}

}  // namespace d3d11_draw_detail

using namespace d3d11_draw_detail;

D3D11BlendSettings& GetD3D11BlendSettings() { return g_blend; }
D3D11VertexBatch& GetD3D11VertexBatch() { return g_batch; }
D3D11GeneralBuffers& GetD3D11GeneralBuffers() { return g_general; }
D3D11DrawPreparation& GetD3D11DrawPreparation() { return g_prepare; }

// ---- Blend settings ------------------------------------------------------------------------------

int Graphics_D3D11_StateCache_SetDrawBlendMode(int mode, int param, const int values[6], int alpha_test_use,
                                               int alpha_channel_use) {
  // The comparison happens before the device test, so values must point to six readable ints even
  // when there is no device.
  const bool same = g_blend.blend_mode == mode && g_blend.blend_param == param &&
                    std::memcmp(g_blend.blend_values, values, sizeof g_blend.blend_values) == 0 &&
                    g_blend.alpha_test_use == alpha_test_use && g_blend.alpha_channel_use == alpha_channel_use;
  if (const int u = BlendUnchanged(same); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.blend_mode = mode;
  g_blend.blend_param = param;
  std::memcpy(g_blend.blend_values, values, sizeof g_blend.blend_values);
  g_blend.alpha_test_use = alpha_test_use;
  g_blend.alpha_channel_use = alpha_channel_use;
  return 0;
}

int Graphics_D3D11_SetDrawTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
  if (const int u = BlendUnchanged(g_blend.draw_texture == texture && g_blend.draw_view == view); u != 0)
    return u < 0 ? -1 : 0;
  // Going between a texture and none changes the shader family and vertex format, so it marks the
  // blend dirty. Swapping one texture for another raises only texture_changed. PrepareDraw applies
  // the blend settings on either mark.
  const bool presence = (g_blend.draw_texture == nullptr) != (texture == nullptr);
  FlushPendingDrawing();
  GetD3D11StateCache().changed = 1;
  AskForPreparation();
  g_blend.texture_changed = 1;
  if (presence) g_blend.dirty = 1;
  // The pointers are stored without taking a reference, so the owner of the texture must clear
  // them here before releasing it.
  g_blend.draw_texture = texture;
  g_blend.draw_view = view;
  return 0;
}

int Graphics_D3D11_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                   int height) {
  const bool same = g_blend.blend_texture == texture && g_blend.blend_view == view && g_blend.blend_width == width &&
                    g_blend.blend_height == height;
  if (const int u = BlendUnchanged(same); u != 0) return u < 0 ? -1 : 0;
  const bool presence = (g_blend.blend_texture == nullptr) != (texture == nullptr);
  FlushPendingDrawing();
  GetD3D11StateCache().changed = 1;
  AskForPreparation();
  g_blend.texture_changed = 1;
  if (presence) g_blend.dirty = 1;
  g_blend.blend_texture = texture;
  g_blend.blend_view = view;
  g_blend.blend_width = width;
  g_blend.blend_height = height;
  // A size of 0 gives an inverse of 0 instead of a division by zero; a width of 256 gives
  // 0.00390625.
  g_blend.blend_inverse_width = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
  g_blend.blend_inverse_height = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  return 0;
}

int Graphics_D3D11_SetBlendImageSettings(int kind, const int values[2]) {
  // Only the values a kind uses take part: kind 0 compares the first, kind 1 both, and other kinds
  // neither. A difference in an unused value therefore causes no flush.
  bool same = g_blend.blend_image_kind == kind;
  if (same && kind == 0) same = g_blend.blend_image_values[0] == values[0];
  if (same && kind == 1) same = g_blend.blend_image_values[0] == values[0] && g_blend.blend_image_values[1] == values[1];
  if (const int u = BlendUnchanged(same); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.blend_image_kind = kind;
  // Values a kind does not use are stored as 0. For kind 2 the array is not read at all.
  g_blend.blend_image_values[0] = kind != 2 ? values[0] : 0;
  g_blend.blend_image_values[1] = kind == 1 ? values[1] : 0;
  return 0;
}

// Mode -1 means the front end asks for no test; ApplyBlendSettings then decides from the alpha
// switches and the blend row. Any other mode is passed on together with its reference.
int Graphics_D3D11_SetAlphaTestSettings(int mode, int reference) {
  if (const int u = BlendUnchanged(g_blend.alpha_test_mode == mode && g_blend.alpha_test_ref == reference); u != 0)
    return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.alpha_test_mode = mode;
  g_blend.alpha_test_ref = reference;
  return 0;
}

int Graphics_D3D11_SetKeepDestAlpha(int keep) {
  if (const int u = BlendUnchanged(g_blend.keep_dest_alpha == keep); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.keep_dest_alpha = keep;
  return 0;
}

int Graphics_D3D11_SetTextureColorSwitch(int on) {
  if (const int u = BlendUnchanged(g_blend.texture_color == on); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.texture_color = on;
  // The switch also selects a shader variant in ApplyBlendSettings, while these three floats, 4
  // bytes apart, carry it to the shader as a constant. Both have to follow the same value.
  for (int i = 0; i < 3; ++i)
    D3D11WriteConstantFloat(GetD3D11ConstantBuffers().pixel, kPixelTextureColor + 4 * i, on != 0 ? 1.0f : 0.0f);
  return 0;
}

int Graphics_D3D11_SetTextureAlphaSwitch(int on) {
  if (const int u = BlendUnchanged(g_blend.texture_alpha == on); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.texture_alpha = on;
  D3D11WriteConstantFloat(GetD3D11ConstantBuffers().pixel, kPixelTextureAlpha, on != 0 ? 1.0f : 0.0f);
  return 0;
}

int Graphics_D3D11_SetPixelModeSwitch(int on) {
  if (const int u = BlendUnchanged(g_blend.pixel_mode == on); u != 0) return u < 0 ? -1 : 0;
  BlendChanged();
  g_blend.pixel_mode = on;
  D3D11WriteConstantInt(GetD3D11ConstantBuffers().pixel, kPixelModeSwitch, on != 0 ? 1 : 0);
  return 0;
}

void D3D11SoftBorderFactor(int h, int b, float factor[4]) {
  // Integer steps truncating toward zero, as the border has always been computed.
  int scale_steps, threshold, scale_back;
  float s;
  // The border width selects one of three step sizes. In each the steps exceed the threshold by
  // 256, so the non-negative branch below runs from 256 down to 0 whichever row is used.
  if (b <= 64) {
    scale_steps = 1280, threshold = 1024, scale_back = 64, s = 4.0f;
  } else if (b <= 128) {
    scale_steps = 768, threshold = 512, scale_back = 128, s = 2.0f;
  } else {
    scale_steps = 512, threshold = 256, scale_back = 255, s = 1.0f;
  }
  // For b = 64: h = 0 gives n = 1280 and o = 64 / 255; h = 51 gives n = 1024 and o = 0; h = 255
  // gives n = 0 and o = -1. The offset falls as h rises, crossing zero where the two branches
  // meet.
  const int n = scale_steps - h * scale_steps / 255;
  float o;
  if (n < threshold) {
    o = -static_cast<float>(255 - n * 255 / threshold) / 255.0f;
  } else {
    o = static_cast<float>((256 - h * scale_steps / 255) * scale_back / 256) / 255.0f;
  }
  factor[0] = 0.0f;
  factor[1] = 0.0f;
  factor[2] = s;
  factor[3] = o;
}

// Derives the whole blend state from the stored settings in one pass: first the table row, then
// shader, alpha test and factor according to the textures present, and last the calls into the
// state cache. The choices sit in locals until then, so a later case can override an earlier one.
int Graphics_D3D11_ApplyBlendSettings() {
  if (NoDrawDevice()) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  // The marks go down before the setters run, so a mark raised during this pass is kept for the
  // next one.
  g_blend.dirty = 0;
  g_blend.texture_changed = 0;
  cache.changed = 1;
  g_batch.skip = 0;

  const bool texture = g_blend.draw_texture != nullptr;
  // A blend texture counts only together with a draw texture; alone it is ignored and the
  // untextured path is taken.
  const bool blend = texture && g_blend.blend_texture != nullptr;
  const int kind = g_blend.blend_image_kind;
  const bool either_alpha = g_blend.alpha_test_use != 0 || g_blend.alpha_channel_use != 0;
  // A mode outside the table falls back to row 0, and mode 3 uses row 16. Row 0 is then refined
  // below.
  int row = g_blend.blend_mode < 0 || g_blend.blend_mode >= kD3D11BlendRowCount ? 0 : g_blend.blend_mode;
  if (row == 3) row = 16;
  if (row == 0) {
    row = g_blend.draw_target_flag != 0 ? 14 : 0;
    // Row 1 replaces both 0 and 14 when the texture needs it: a lone texture with
    // alpha_channel_use 1, any kind 1 blend, or a kind 0 or 2 blend with either alpha switch on.
    if (texture && ((!blend && g_blend.alpha_channel_use == 1) || (blend && kind == 1) ||
                    (blend && (kind == 0 || kind == 2) && either_alpha)))
      row = 1;
  }
  const int depth_off = cache.depth_stencil.depth_enable == 0 ? 1 : 0;
  const int t_bit = !either_alpha && (blend || depth_off != 0) ? 1 : 0;
  const int c_bit = g_blend.texture_color != 0 ? 1 : 0;
  const int variant = kD3D11BlendTable[row][0];
  const bool row_enable = kD3D11BlendTable[row][1] == 1;
  const bool row_flag = kD3D11BlendTable[row][9] == 1;
  // -1 is the only value that means no request; mode 0 still counts as one.
  const bool front_test = g_blend.alpha_test_mode != -1;

  bool test = false;
  int test_mode = 5, test_ref = 0, r_bit = 0;
  bool send_factor = false;
  float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int format = 0, texture_mode = 0, views = 0;
  ID3D11PixelShader* pixel = nullptr;
  // The front end's own test has priority where this is called. Mode 5 keeps the shader variant
  // with r_bit 0; other modes need the one with r_bit 1.
  auto take_front = [&] {
    test = true;
    test_mode = g_blend.alpha_test_mode;
    test_ref = g_blend.alpha_test_ref;
    r_bit = test_mode != 5 ? 1 : 0;
  };
  // Leaves r_bit at 0, so a caller that passes a mode other than 5 has to set the bit itself, as
  // the hard border does.
  auto take = [&](int mode, int reference) {
    test = true;
    test_mode = mode;
    test_ref = reference;
  };
  if (!texture) {
    if (front_test) take_front();
    // The untextured table has two shaders per variant: variant 1 with r_bit 1 is entry 3.
    pixel = shaders.no_texture[2 * variant + r_bit];
  } else if (!blend) {
    format = 1, texture_mode = 1, views = 1;
    // The first match wins: the front end's test, then the alpha switch with reference 16, then
    // the row's own flag with reference 0. With none of them the test is reset below.
    if (front_test) take_front();
    else if (g_blend.alpha_test_use == 1) take(5, 16);
    else if (row_enable && row_flag) take(5, 0);
    // Eight shaders per variant, one bit for each choice: variant 1 with texture colour on, t_bit
    // 0 and r_bit 1 is entry 8 + 4 + 0 + 1 = 13.
    pixel = shaders.textured[0][8 * variant + 4 * c_bit + 2 * t_bit + r_bit];
  } else {
    format = 2, texture_mode = 2, views = 2;
    int table = 1;
    if (kind == 0) {
      if (front_test) take_front();
      else if (either_alpha || row_enable) take(5, 0);
      send_factor = true;
      // The ratio runs from 0 to 255 and is sent as 0 to 1, so 128 becomes about 0.502.
      factor[3] = static_cast<float>(g_blend.blend_image_values[0]) / 255.0f;
    } else if (kind == 1) {
      table = 2;
      const int h = g_blend.blend_image_values[0], b = g_blend.blend_image_values[1];
      // At 255 the flush drops the queued vertices instead of drawing them. The flag was cleared
      // at the top, so it lasts only until the next apply.
      g_batch.skip = h == 255 ? 1 : 0;
      send_factor = true;
      // A border under 2 is a hard edge, done with an alpha test against h and plain row 0. Wider
      // borders use the factor colour and no alpha test. The front end's alpha test has no effect
      // in either case.
      if (b < 2) {
        row = 0;
        // A reference of 0 is raised to 1 while either alpha switch is on; for all other inputs it
        // is h itself, such as 100 for h = 100.
        take(7, h == 0 && either_alpha ? 1 : h);
        r_bit = 1;
        factor[0] = factor[1] = factor[3] = 0.0f;
      } else {
        D3D11SoftBorderFactor(h, b, factor);
      }
    } else {
      table = 3;
      if (front_test) take_front();
      else if (row_enable) take(5, 0);
    }
    pixel = shaders.textured[table][8 * variant + 4 * c_bit + 2 * t_bit + r_bit];
  }
  g_batch.texture_mode = texture_mode;
  // The write position is reset only with a new mapping; resetting it for a live one would
  // overwrite vertices already collected.
  if (g_batch.mapped == nullptr) {
    MapBatch();
    g_batch.write = g_batch.mapped;
  }
  if (views > 0) {
    // Two entries are always prepared but only the first views of them are bound. Without a
    // texture no call is made and the earlier bindings stay.
    ID3D11ShaderResourceView* const bound[2] = {g_blend.draw_view, g_blend.blend_view};
    Graphics_D3D11_StateCache_SetPSShaderResources(0, views, bound);
  }
  if (test) {
    if (cache.alpha_test_ref != test_ref) Graphics_D3D11_StateCache_SetAlphaTestRef(test_ref);
    if (cache.alpha_test_mode != test_mode) Graphics_D3D11_StateCache_SetAlphaTestMode(test_mode);
  } else {
    // Reference -1 with mode 5 is the state for no test. It must be written, as the values of an
    // earlier draw would otherwise stay in force.
    Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
    Graphics_D3D11_StateCache_SetAlphaTestMode(5);
  }
  if (send_factor) Graphics_D3D11_StateCache_SetFactorColor(factor);
  // The blend parameter goes first, the six custom values follow, and keep_dest_alpha takes the
  // eighth place.
  const int values[8] = {g_blend.blend_param,     g_blend.blend_values[0], g_blend.blend_values[1],
                         g_blend.blend_values[2], g_blend.blend_values[3], g_blend.blend_values[4],
                         g_blend.blend_values[5], g_blend.keep_dest_alpha};
  Graphics_D3D11_StateCache_SetBlendMode(row, values);
  // An equal pointer is not enough: when the cache names another owner, the shader is set again so
  // that it is recorded under owner 1.
  if (pixel != cache.pixel_shader || cache.pixel_shader_owner != 1) Graphics_D3D11_StateCache_SetPixelShader(pixel, 1);
  g_blend.applied_row = row;
  g_blend.applied_vertex_format = format;
  g_blend.applied_pixel_shader = pixel;
  return 0;
}

// ---- Vertex batch --------------------------------------------------------------------------------

int D3D11BatchVertexFormat(int kind, int texture_mode) {
  static const int kFormats[2][3] = {{VERTEX_NOTEX_2D, VERTEX2D, VERTEX_BLENDTEX_2D},
                                     {VERTEX_NOTEX_3D, VERTEX_3D, VERTEX_NOTEX_2D}};
  // Any non-zero kind counts as 1 and the texture mode is clamped to 0..2, so the lookup stays
  // inside the table for every input.
  const int k = kind != 0 ? 1 : 0;
  const int t = texture_mode < 0 ? 0 : texture_mode > 2 ? 2 : texture_mode;
  return kFormats[k][t];
}

// Draws the collected vertices and leaves the batch empty and mapped for new ones. A negative kind
// keeps the current kind. On a thread other than the main one, an async caller has the work done
// on the main thread and gets its result.
int Graphics_D3D11_FlushVertexBatch(int kind, int async) {
  if (async != 0 && IsAsyncLoadSystemInitialised() != 0 && IsMainThread() == 0) {
    // The request lives on this stack frame and its result is read right after the call, so the
    // main thread must have finished with it by then.
    FlushRequest request{{FlushOnMainThread, 0, 0}, kind};
    RequestMainThreadCall(&request.base);
    return request.base.result;
  }
  if (NoDrawDevice()) return -1;
  ID3D11Buffer* buffer = Graphics_D3D11_CommonVertexBuffer();
  const int count = g_batch.count;
  // Cleared first: the setters below may flush again.
  g_batch.count = 0;
  // When one of these conditions fails, the vertices are discarded, not kept for later, because
  // the count is already 0.
  if (count > 0 && GetEndRequest() == 0 && g_batch.skip == 0 && buffer != nullptr) {
    // The format comes from the current texture mode, so that mode must not change while vertices
    // written in another format are still queued.
    const int format = D3D11BatchVertexFormat(g_batch.kind, g_batch.texture_mode);
    if (g_batch.mapped != nullptr) {
      // Direct3D 11 does not allow drawing from a buffer that is still mapped.
      D3D11Api_UnmapAsync(buffer, 0, 0);
      g_batch.mapped = nullptr;
    }
    Graphics_D3D11_StateCache_SetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(g_batch.topology));
    // This exit leaves the batch unmapped. BatchAppend can hand out no space until a later flush
    // or ApplyBlendSettings maps it again.
    if (BindFormat(format, true, true) != 0) return -1;
    Graphics_D3D11_StateCache_SetVertexBuffer(buffer, static_cast<uint32_t>(kBaseVertexStride[format]));
    Graphics_D3D11_ApplyStateChanges();
    D3D11Api_Draw(static_cast<uint32_t>(count), 0);
    ++g_batch.draw_calls;
  }
  if (kind >= 0) g_batch.kind = kind;
  MapBatch();
  // Writing restarts at the beginning, also when nothing was drawn and the old mapping is still in
  // use.
  g_batch.write = g_batch.mapped;
  return 0;
}

// Reserves room for count vertices and returns where the caller must write them, in the format of
// the current texture mode. The pointer is good only until the next flush. Null means that nothing
// was reserved.
uint8_t* Graphics_D3D11_BatchAppend(int topology, int count) {
  if (count <= 0) return nullptr;
  // A model draw put off until now comes before these vertices.
  if (ModelPendingDrawFlag != 0) MV1_FlushPendingDraw();
  const int format = D3D11BatchVertexFormat(0, g_batch.texture_mode);
  // The limit itself is not reached: with a capacity of 100, 60 queued and 40 new vertices cause a
  // flush first. A single request for 100 is turned down below.
  if (g_batch.kind != 0 || g_batch.topology != topology || g_batch.count + count >= kD3D11BatchCapacity[format]) {
    // The flush draws with the batch's old topology, so the new one is stored only afterwards.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    g_batch.topology = topology;
  }
  if (g_batch.mapped == nullptr || g_batch.write == nullptr || count >= kD3D11BatchCapacity[format]) return nullptr;
  uint8_t* at = g_batch.write;
  g_batch.write += static_cast<size_t>(count) * kBaseVertexStride[format];
  g_batch.count += count;
  return at;
}

// Copies the vertices into the general vertex buffer and draws them at once, without entering the
// batch. With set_shader 0 the caller's vertex shader stays bound, and a bound geometry shader is
// kept either way.
int Graphics_D3D11_DrawFromCommonBuffer(int format, int topology, const void* vertices, int count, int set_shader) {
  if (format < 0 || format >= kBaseVertexFormatCount || count <= 0 || vertices == nullptr) return -1;
  // The product is formed in 64 bits, so a long list reaches the growth check with its true size
  // instead of an overflowed one.
  const int64_t bytes = static_cast<int64_t>(count) * kBaseVertexStride[format];
  if (Graphics_D3D11_SetupGeneralVertexBuffer(bytes) != 0) return -1;
  if (!CopyInto(g_general.vertex, vertices, static_cast<size_t>(bytes))) return -1;
  if (NoDrawDevice()) return 0;
  Graphics_D3D11_StateCache_SetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  if (BindFormat(format, set_shader != 0, false) != 0) return -1;
  Graphics_D3D11_StateCache_SetVertexBuffer(g_general.vertex, static_cast<uint32_t>(kBaseVertexStride[format]));
  Graphics_D3D11_ApplyStateChanges();
  D3D11Api_Draw(static_cast<uint32_t>(count), 0);
  ++g_batch.draw_calls;
  return 0;
}

// ---- General-purpose buffers ---------------------------------------------------------------------

int64_t D3D11GeneralBufferGrowth(int64_t needed) { return (needed + 16399) / 16 * 16; }

int Graphics_D3D11_SetupGeneralVertexBuffer(int64_t needed) {
  return GrowBuffer(g_general.vertex, g_general.vertex_size, needed, D3D11_BIND_VERTEX_BUFFER,
                    u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int Graphics_D3D11_SetupGeneralIndexBuffer(int64_t needed) {
  return GrowBuffer(g_general.index, g_general.index_size, needed, D3D11_BIND_INDEX_BUFFER,
                    u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

// The buffer is unbound before its release, so that the cache does not keep a pointer to it.
int Graphics_D3D11_ReleaseGeneralVertexBuffer() {
  if (g_general.vertex != nullptr && GetD3D11StateCache().vertex_buffer == g_general.vertex &&
      D3D11Api_IsDeviceCreated() != 0)
    Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 0);
  ReleaseWith(g_general.vertex, D3D11Api_ReleaseBuffer);
  // The size has to fall to 0 with the pointer; a leftover size would make GrowBuffer report a
  // missing buffer as large enough.
  g_general.vertex_size = 0;
  return 0;
}

int Graphics_D3D11_ReleaseGeneralIndexBuffer() {
  if (g_general.index != nullptr && GetD3D11StateCache().index_buffer == g_general.index) {
    GetD3D11StateCache().index_buffer = nullptr;
    GetD3D11StateCache().index_format = DXGI_FORMAT_R16_UINT;
  }
  ReleaseWith(g_general.index, D3D11Api_ReleaseBuffer);
  g_general.index_size = 0;
  return 0;
}

// Copies vertices and indices into the two general buffers and draws them at once. Bad arguments,
// a failed growth or a failed copy return -1 before any state is set. With select_shader 0 the
// caller's vertex and geometry shaders stay bound.
int Graphics_D3D11_DrawIndexedUserPrimitive(int format, int topology, const void* vertices, int vertex_count,
                                            const void* indices, int index_count, int index_format, int select_shader) {
  if (format < 0 || format >= kBaseVertexFormatCount || vertices == nullptr || indices == nullptr ||
      vertex_count <= 0 || index_count <= 0)
    return -1;
  const int index_size = index_format == DXGI_FORMAT_R32_UINT ? 4 : index_format == DXGI_FORMAT_R16_UINT ? 2 : 0;
  // An index format the device does not read draws nothing (and maps no missing buffer).
  if (index_size == 0) return -1;
  const int64_t vertex_bytes = static_cast<int64_t>(vertex_count) * kBaseVertexStride[format];
  const int64_t index_bytes = static_cast<int64_t>(index_count) * index_size;
  // Both buffers get their final size before either is filled, as growing one discards what it
  // held.
  if (Graphics_D3D11_SetupGeneralVertexBuffer(vertex_bytes) != 0 ||
      Graphics_D3D11_SetupGeneralIndexBuffer(index_bytes) != 0)
    return -1;
  if (!CopyInto(g_general.vertex, vertices, static_cast<size_t>(vertex_bytes)) ||
      !CopyInto(g_general.index, indices, static_cast<size_t>(index_bytes)))
    return -1;
  Graphics_D3D11_StateCache_SetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  if (BindFormat(format, select_shader != 0, true) != 0) return -1;
  Graphics_D3D11_StateCache_SetVertexBuffer(g_general.vertex, static_cast<uint32_t>(kBaseVertexStride[format]));
  Graphics_D3D11_StateCache_SetIndexBuffer(g_general.index, static_cast<DXGI_FORMAT>(index_format));
  Graphics_D3D11_ApplyStateChanges();
  D3D11Api_DrawIndexed(static_cast<uint32_t>(index_count), 0, 0);
  ++g_batch.draw_calls;
  return 0;
}

// Builds the packed vertex colour from the brightness, read as 0xRRGGBB, and an alpha taken from
// the blend parameter. Brightness 0xFF8040 with parameter 128 gives 0x80FF8040 in the BGRA order
// and 0x804080FF otherwise.
uint32_t Graphics_D3D11_GetVertexDiffuseColor() {
  const DrawSettings& s = GetDrawSettings();
  // Without a blend mode the parameter is ignored and the colour is opaque.
  int alpha = s.blend_mode != 0 ? s.blend_param : 255;
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  const uint32_t red = (s.brightness >> 16) & 0xFF, green = (s.brightness >> 8) & 0xFF, blue = s.brightness & 0xFF;
  const uint32_t a = static_cast<uint32_t>(alpha);
  if (GetGraphicsSystemState().vertex_color_bgra != 0) return a << 24 | red << 16 | green << 8 | blue;
  return a << 24 | blue << 16 | green << 8 | red;
}

int Graphics_D3D11_UpdateDrawColor() {
  // This is a stored copy: after a change of brightness, blend mode or parameter it stays old
  // until this runs again.
  g_batch.color = Graphics_D3D11_GetVertexDiffuseColor();
  return 0;
}

// ---- Draw preparation ----------------------------------------------------------------------------

void Graphics_D3D11_PrepareDraw(uint32_t flags) {
  // Brings the cache in line with the settings for one kind of draw, described by the flag bits.
  // Most steps compare first, so a setter that would flush queued vertices is not called without
  // need.
  const DrawSettings& s = GetDrawSettings();
  D3D11StateCache& cache = GetD3D11StateCache();
  ++g_prepare.count;
  // Cleared at the start, not at the end, because the depth and culling steps below may raise it
  // again.
  g_prepare.reprepare = 0;
  g_preparing = true;
  ClearDrawSettingsChanged();
  // Lighting for a lit draw unless the front end switched it off: the light table goes over
  // when it changed (which switches lighting on), else lighting is switched on; off otherwise.
  if ((flags & 0x200) != 0 && GetLightingEnable() != 0) {
    RefreshLightsToDevice();
    if (cache.lighting != 1) Graphics_D3D11_StateCache_SetLighting(1);
  } else if (cache.lighting != 0) {
    Graphics_D3D11_StateCache_SetLighting(0);
  }
  if (s.material_changed != 0) {
    const MaterialParam& m = s.material;
    // The layout is diffuse, ambient, specular and emissive with four floats each, then the power
    // at index 16.
    float material[17];
    std::memcpy(&material[0], m.diffuse, 16);
    std::memcpy(&material[4], m.ambient, 16);
    std::memcpy(&material[8], m.specular, 16);
    std::memcpy(&material[12], m.emissive, 16);
    material[16] = m.power;
    Graphics_D3D11_StateCache_SetMaterial(material, s.material_extension);
    ClearDrawSettingsMaterialChanged();
  }
  if (cache.use_vertex_diffuse != 1) Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
  if (cache.use_vertex_specular != 1) Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
  const int specular = (flags & 0x400) != 0 ? 1 : 0;
  if (cache.specular != specular) Graphics_D3D11_StateCache_SetSpecularEnable(specular);
  // Depth.
  const int32_t* depth = (flags & 0x800) != 0 ? s.depth_3d_state : s.depth_2d_state;
  // The four entries are enable, write mask, comparison and bias. With depth off only the first
  // two matter, and comparison and bias keep their cached values.
  if (depth[0] == 0) {
    if (cache.depth_stencil.depth_enable != 0) Graphics_D3D11_StateCache_SetZEnable(0);
    if (cache.depth_stencil.depth_write_mask != D3D11_DEPTH_WRITE_MASK_ZERO && !NoDrawDevice()) {
      // The cache is written directly here, so the queue has to be drawn and the dirty mark set by
      // hand. The repeated preparation finds the mask already zero and does not ask again.
      FlushPendingDrawing();
      cache.depth_stencil.depth_write_mask = D3D11_DEPTH_WRITE_MASK_ZERO;
      cache.depth_stencil_dirty = 1;
      g_prepare.reprepare = 1;
    }
  } else {
    Graphics_D3D11_StateCache_SetZEnable(depth[0]);
    Graphics_D3D11_StateCache_SetZWriteEnable(depth[1]);
    Graphics_D3D11_StateCache_SetZFunc(depth[2]);
    Graphics_D3D11_StateCache_SetDepthBias(depth[3]);
  }
  // Fill mode 0 means that none was chosen, so the cached one stays.
  if (cache.rasterizer.fill_mode != static_cast<D3D11_FILL_MODE>(s.fill_mode) && s.fill_mode != 0)
    Graphics_D3D11_StateCache_SetFillMode(s.fill_mode);
  const int fog = (flags & 0x80) != 0 ? s.fog_enable : 0;
  if (cache.fog_enable != fog) Graphics_D3D11_StateCache_SetFogEnable(fog);
  // Blend.
  if ((flags & 0x100) == 0) {
    // With flags 0x28001, filter mode 0 and blend mode 0, the last case gives test 1 and channel
    // 0. The same flags with blend mode 1 give channel 1 and test 0, since blending takes
    // precedence over the requested test.
    int channel = 0, test = 0;
    if ((flags & 0x8000) != 0 && (flags & 0x1) != 0 && (flags & 0x30000) != 0) {
      if (s.blend_mode != 0 && s.blend_mode != 8) {
        channel = 1;
      } else if ((flags & 0x2) == 0 && s.filter_mode == 1) {
        channel = 1;
      } else {
        channel = (flags & 0x10000) != 0 ? 1 : 0;
        test = (flags & 0x20000) != 0 ? 1 : 0;
      }
    }
    int values[6];
    for (int i = 0; i < 6; ++i) values[i] = s.custom_blend[i];
    Graphics_D3D11_StateCache_SetDrawBlendMode(s.blend_mode, s.blend_param, values, test, channel);
    Graphics_D3D11_SetAlphaTestSettings(s.alpha_test_mode, s.alpha_test_ref);
    // A missing pixel shader also forces the apply, so that a draw does not go out without one
    // when the settings are unchanged.
    if (g_blend.dirty != 0 || g_blend.texture_changed != 0 || cache.pixel_shader == nullptr)
      Graphics_D3D11_ApplyBlendSettings();
  }
  // Filter modes outside 0..2 are ignored and the last valid one stays in use.
  if (cache.draw_mode != s.filter_mode && s.filter_mode >= 0 && s.filter_mode <= 2)
    Graphics_D3D11_StateCache_SetDrawMode(s.filter_mode);
  if (s.max_anisotropy > 0 && cache.all_anisotropy != s.max_anisotropy)
    Graphics_D3D11_StateCache_SetMaxAnisotropy(s.max_anisotropy, -1);
  // Culling.
  if ((flags & 0x4000) != 0) {
    // Translates the cached Direct3D value into the front end's numbering, 0 none, 1 back and 2
    // front, so that the two can be compared.
    const int cached = cache.rasterizer.cull_mode == D3D11_CULL_FRONT ? 2 : cache.rasterizer.cull_mode == D3D11_CULL_BACK ? 1 : 0;
    if (cached != s.cull_mode) Graphics_D3D11_StateCache_SetCullMode(s.cull_mode);
  } else if (cache.rasterizer.cull_mode != D3D11_CULL_NONE && !NoDrawDevice()) {
    FlushPendingDrawing();
    cache.rasterizer.cull_mode = D3D11_CULL_NONE;
    cache.rasterizer_dirty = 1;
    g_prepare.reprepare = 1;
  }
  // The front end's texture-coordinate transform, once after it changed (a model draw sets its
  // own). The setter draws what was queued before it; like draws after it still prepare once.
  if (s.texture_transform_sent == 0) {
    Graphics_D3D11_StateCache_SetTextureTransform(s.texture_transform, s.texture_matrix);
    MarkTextureTransformSent();
  }
  // Texture addressing.
  if ((flags & 0x1000) != 0) {
    for (int i = 0; i < kD3D11SamplerCount; ++i) {
      const int u = s.address_u[i], v = s.address_v[i];
      // Equal directions are set in one call that passes the cached w address through unchanged;
      // otherwise only the direction that differs is set.
      if (u == v) {
        if (static_cast<int>(cache.sampler[i].address_u) != u || static_cast<int>(cache.sampler[i].address_v) != v)
          Graphics_D3D11_StateCache_SetTextureAddressModeUVW(u, v, static_cast<int>(cache.sampler[i].address_w), i);
      } else {
        if (static_cast<int>(cache.sampler[i].address_u) != u) Graphics_D3D11_StateCache_SetTextureAddressU(u, i);
        if (static_cast<int>(cache.sampler[i].address_v) != v) Graphics_D3D11_StateCache_SetTextureAddressV(v, i);
      }
    }
  } else {
    // Without the flag only the first four samplers go back to clamping, which is the value 3.
    // Their w address is kept.
    for (int i = 0; i < 4; ++i)
      if (cache.sampler[i].address_u != D3D11_TEXTURE_ADDRESS_CLAMP ||
          cache.sampler[i].address_v != D3D11_TEXTURE_ADDRESS_CLAMP)
        Graphics_D3D11_StateCache_SetTextureAddressModeUVW(3, 3, static_cast<int>(cache.sampler[i].address_w), i);
  }
  // Kept for PrepareDrawIfNeeded, which prepares again when the next draw has other flags.
  g_prepare.flags = flags;
  g_preparing = false;
}

// Consecutive draws of the same kind cost only these three tests. A changed setting, a reprepare
// request or different flags lead to a full preparation.
void Graphics_D3D11_PrepareDrawIfNeeded(uint32_t flags) {
  if (GetDrawSettings().changed != 0 || g_prepare.reprepare != 0 || g_prepare.flags != flags)
    Graphics_D3D11_PrepareDraw(flags);
}

// ---- Start and end -------------------------------------------------------------------------------

int Graphics_D3D11_CreateDrawObjects() {
  // A mapping from an earlier device means nothing for the new buffers, so the batch starts
  // unmapped and empty.
  g_batch.mapped = nullptr;
  g_batch.write = nullptr;
  g_batch.count = 0;
  if (Graphics_D3D11_CreateBaseShaders() != 0) return -1;
  if (Graphics_D3D11_CreateConstantBuffers() != 0) return -1;
  // Direct3D 11 checks an input layout against vertex shader bytecode, so the layouts come after
  // the shaders.
  if (Graphics_D3D11_CreateBaseInputLayouts() != 0) return -1;
  return 0;
}

int Graphics_D3D11_ReleaseDrawObjects() {
  if (D3D11Api_IsDeviceCreated() != 0) {
    Graphics_D3D11_ReleaseBaseInputLayouts();
    Graphics_D3D11_ReleaseModelInputLayouts();
  }
  Graphics_D3D11_ReleaseBaseShaders();
  Graphics_D3D11_ReleaseGeneralVertexBuffer();
  Graphics_D3D11_ReleaseGeneralIndexBuffer();
  Graphics_D3D11_ReleaseConstantBuffers();
  // The mapped memory goes with its buffer, so the pointers are dropped to keep later appends from
  // writing there.
  g_batch.mapped = nullptr;
  g_batch.write = nullptr;
  g_batch.count = 0;
  // These textures are only forgotten, not released, as they belong to others. The dirty mark
  // makes the next preparation build the blend state anew.
  g_blend.draw_texture = nullptr;
  g_blend.draw_view = nullptr;
  g_blend.blend_texture = nullptr;
  g_blend.blend_view = nullptr;
  g_blend.dirty = 1;
  return 0;
}

// The general buffers are left alone: clearing that record would lose the pointers needed to
// release them.
void ResetD3D11DrawForTest() {
  g_blend = D3D11BlendSettings{};
  g_batch = D3D11VertexBatch{};
  g_prepare = D3D11DrawPreparation{};
}

}  // namespace ZiDiv
