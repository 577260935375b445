// The graph-filter modes on the device: per mode its shader from the cache, its constants and
// one pass draw. A step returns -1 without a device, when its shader cannot be made, or when
// its pass draw fails (then nothing is copied into the destination).
#include <cstring>
#include <string>
#include <utility>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/graphics/graphics_system.h"

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_image.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace d3d11_filter_modes_detail {

// Cache slots.
constexpr int kSlotGauss = 0, kSlotBrightClip = 3, kSlotBrightScale = 11, kSlotDownScale = 13, kSlotHsb = 16,
              kSlotMono = 22, kSlotInvert = 23, kSlotLevel = 25, kSlotTwoColor = 29, kSlotGradient = 31,
              kSlotReplacement = 35, kSlotPremultiply = 37, kSlotInterpolate = 38, kSlotFloatScale = 49;

const float kLuma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

int Shader(int slot, const char* name) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  return GraphFilter_D3D11_GetShader(slot, name);
}

// One point-sampled pass of divisor 1 with the shader; its result.
int PointPass(int shader, GraphFilterInfo* info, int extra = -1) {
  return GraphFilter_D3D11_DrawPass(shader, info, 0, 1, extra, 0, nullptr, -1, 0);
}

int TextureSizeOf(int graph, float* width, float* height) {
  int w = 0, h = 0;
  if (GetGraphTextureSize(graph, &w, &h) != 0 || w < 1 || h < 1) return -1;
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
  return 0;
}

}  // namespace d3d11_filter_modes_detail

using namespace d3d11_filter_modes_detail;

int GraphFilter_D3D11_Mono(GraphFilterInfo* info, float cb, float cr) {
  const int shader = Shader(kSlotMono, "Mono.pso");
  if (shader < 0) return -1;
  const float c[8] = {kLuma[0], kLuma[1], kLuma[2], kLuma[3],
                      cr * 1.402f, cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f};
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Gauss(GraphFilterInfo* info, int kernel_size, float, const float* weights) {
  const int index = kernel_size <= 8 ? 0 : kernel_size <= 16 ? 1 : 2;
  static const char* const kNames[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
  const int shader = Shader(kSlotGauss + index, kNames[index]);
  if (shader < 0) return -1;
  float tw, th;
  if (TextureSizeOf(info->source, &tw, &th) != 0) return -1;
  float c[48] = {};
  const int taps = kernel_size <= 8 ? 4 : kernel_size <= 16 ? 8 : 16;
  for (int k = 0; k < taps && weights != nullptr; ++k) c[k] = weights[k];
  for (int k = 0; k < 16; ++k) {
    const float d = k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f;
    c[16 + 2 * k] = info->pass == 0 ? d / tw : 0.0f;
    c[17 + 2 * k] = info->pass == 0 ? 0.0f : d / th;
  }
  GraphFilter_D3D11_SetConstants(0, c, 12);
  const int result = GraphFilter_D3D11_DrawPass(shader, info, 1, 1, -1, 0, nullptr, -1, 0);
  if (result < 0) return -1;
  if (info->pass == 0) {
    // Below the blurred area the vertical pass reads the last row repeated, not stale texels.
    int ow = 0, oh = 0;
    const int h = info->y2 - info->y1, w = info->x2 - info->x1;
    if (GetGraphTextureSize(info->dest, &ow, &oh) == 0 && info->dest_y + h != oh && info->dest != kDrawScreenBack) {
      GraphHandleData* from = GetGraphData(info->source);
      GraphHandleData* to = GetGraphData(info->dest);
      D3D11TextureObjects* s = from != nullptr && from->tile_count > 0 && GraphTiles(from)->piece != nullptr
                                   ? static_cast<D3D11TextureObjects*>(GraphTiles(from)->piece->objects)
                                   : nullptr;
      D3D11TextureObjects* d = to != nullptr && to->tile_count > 0 && GraphTiles(to)->piece != nullptr
                                   ? static_cast<D3D11TextureObjects*>(GraphTiles(to)->piece->objects)
                                   : nullptr;
      if (s != nullptr && d != nullptr && d->target_view != nullptr) {
        const D3D11CopyRect row{info->x1, info->y2 - 1, info->x2, info->y2};
        const D3D11CopyRect below{info->dest_x, info->dest_y + h, info->dest_x + w, oh};
        Graphics_D3D11_StretchRect(s->texture, s->view, &row, d->texture, d->target_view, &below, 0, 0);
      }
    }
  }
  return 0;
}

int GraphFilter_D3D11_DownScale(GraphFilterInfo* info, int factor) {
  const int index = factor <= 2 ? 0 : factor <= 4 ? 1 : 2;
  const int f = 2 << index;
  static const char* const kNames[3] = {"DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso"};
  const int shader = Shader(kSlotDownScale + index, kNames[index]);
  if (shader < 0) return -1;
  float tw, th;
  if (TextureSizeOf(info->source, &tw, &th) != 0) return -1;
  float c[32] = {};
  int n = 0;
  if (f == 2) {
    n = 1;
  } else {
    const int reach = f == 4 ? 1 : 3;
    for (int y = -reach; y <= reach; y += 2)
      for (int x = -reach; x <= reach; x += 2) {
        c[2 * n] = static_cast<float>(x) / tw;
        c[2 * n + 1] = static_cast<float>(y) / th;
        ++n;
      }
  }
  GraphFilter_D3D11_SetConstants(0, c, (n + 1) / 2);
  return GraphFilter_D3D11_DrawPass(shader, info, 1, f, -1, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fill, const float* color,
                                 int pma) {
  const bool greater = comparison == 5, filled = fill == 1;
  const int pm = pma != 0 ? 1 : 0;
  static const char* const kNames[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                        "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                        "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                        "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
  const int index = ((greater ? 2 : 0) + (filled ? 1 : 0)) * 2 + pm;
  const int shader = Shader(kSlotBrightClip + index, kNames[index]);
  if (shader < 0) return -1;
  float c[12] = {threshold, threshold, threshold, threshold, kLuma[0], kLuma[1], kLuma[2], kLuma[3]};
  int count = 2;
  if (filled && color != nullptr) {
    std::memcpy(c + 8, color, 16);
    count = 3;
  }
  GraphFilter_D3D11_SetConstants(0, c, count);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma) {
  const int pm = pma != 0 ? 1 : 0;
  const int shader = Shader(kSlotBrightScale + pm, pm ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso");
  if (shader < 0) return -1;
  // An empty range scales as the processor's does: by one step.
  const int range = high - low != 0 ? high - low : 1;
  const float c[4] = {static_cast<float>(low) / 255.0f, 255.0f / static_cast<float>(range), 0.0f, 0.0f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright, int pma) {
  const int index = (type == 1 ? 2 : 0) + (pma != 0 ? 1 : 0);
  static const char* const kNames[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                        "Hsb_HSB_HLOCK_PMA.pso"};
  const int shader = Shader(kSlotHsb + index, kNames[index]);
  if (shader < 0) return -1;
  const float c[12] = {hue_sixths, saturation > 0.0f ? saturation * 5.0f : saturation, bright, 0.0f,
                       0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
  GraphFilter_D3D11_SetConstants(0, c, 3);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Invert(GraphFilterInfo* info, int pma) {
  const int pm = pma != 0 ? 1 : 0;
  const int shader = Shader(kSlotInvert + pm, pm ? "Invert_PMA.pso" : "Invert.pso");
  if (shader < 0) return -1;
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Level(GraphFilterInfo* info, float minimum, float maximum, float, float after_minimum,
                            float after_maximum, int pma, int gamma_graph) {
  const int pm = pma != 0 ? 1 : 0;
  const int shader = Shader(kSlotLevel + pm, pm ? "Level_PMA.pso" : "Level.pso");
  if (shader < 0) return -1;
  // An empty input range splits at the minimum (at it and below: the curve's start, above: its
  // end) in place of dividing by zero: the split sits half a step above it, so that a texel
  // read back as the minimum falls below it.
  const float range = maximum - minimum;
  const float c[4] = {range > 0.0f ? minimum : minimum + 0.5f / 255.0f, range > 0.0f ? 1.0f / range : 1.0e30f,
                      after_minimum, after_maximum};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return GraphFilter_D3D11_DrawPass(shader, info, 1, 1, gamma_graph, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_TwoColor(GraphFilterInfo* info, float threshold, const float* color1, const float* color2,
                               int pma) {
  const int pm = pma != 0 ? 1 : 0;
  const int shader = Shader(kSlotTwoColor + pm, pm ? "TwoColor_PMA.pso" : "TwoColor.pso");
  if (shader < 0) return -1;
  float c[12] = {kLuma[0], kLuma[1], kLuma[2], threshold / 255.0f};
  if (color1 != nullptr) std::memcpy(c + 4, color1, 16);
  if (color2 != nullptr) std::memcpy(c + 8, color2, 16);
  GraphFilter_D3D11_SetConstants(0, c, 3);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse, int pma) {
  const int index = (reverse != 0 ? 2 : 0) + (pma != 0 ? 1 : 0);
  static const char* const kNames[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                        "GradientMapRev_PMA.pso"};
  const int shader = Shader(kSlotGradient + index, kNames[index]);
  if (shader < 0) return -1;
  GraphFilter_D3D11_SetConstants(0, kLuma, 1);
  return PointPass(shader, info, gradient_graph);
}

int GraphFilter_D3D11_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma) {
  const int pm = pma != 0 ? 1 : 0;
  const int shader = Shader(kSlotReplacement + pm, pm ? "Replacement_PMA.pso" : "Replacement.pso");
  if (shader < 0) return -1;
  auto unpack = [](uint32_t v, float* out) {
    out[0] = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(v & 0xFF) / 255.0f;
    out[3] = static_cast<float>(v >> 24) / 255.0f;
  };
  float c[8];
  unpack(target, c);
  unpack(replacement, c + 4);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_PremultipliedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(kSlotPremultiply, "PremultipliedAlpha.pso");
  return shader < 0 ? -1 : PointPass(shader, info);
}

int GraphFilter_D3D11_InterpolatedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(kSlotInterpolate, "InterpolatedAlpha.pso");
  return shader < 0 ? -1 : PointPass(shader, info);
}

int GraphFilter_D3D11_FloatColorScale(GraphFilterInfo* info, const float* reals) {
  const int shader = Shader(kSlotFloatScale, "FloatColorScale.pso");
  if (shader < 0) return -1;
  float c[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  if (reals != nullptr) std::memcpy(c, reals, sizeof c);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_YuvToRgb(GraphFilterInfo* info, int chroma_graph) {
  const bool right_alpha = info->mode == kGraphFilterYuvToRgbRightAlpha || info->mode == kGraphFilterYuvToRgbChromaRightAlpha;
  const bool separate = chroma_graph >= 0;
  static const char* const kNames[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso"};
  const int index = (right_alpha ? 2 : 0) + (separate ? 1 : 0);
  const int shader = Shader(39 + index, kNames[index]);
  if (shader < 0) return -1;
  int sw = 0, sh = 0;
  float stw, sth;
  if (GetGraphDimensions(info->source, &sw, &sh) != 0 || TextureSizeOf(info->source, &stw, &sth) != 0) return -1;
  const float s = static_cast<float>(sw) / stw;
  if (separate) {
    int uw = 0, uh = 0;
    float utw, uth;
    if (GetGraphDimensions(chroma_graph, &uw, &uh) != 0 || TextureSizeOf(chroma_graph, &utw, &uth) != 0) return -1;
    const float c[4] = {(static_cast<float>(uw) / utw) / s,
                        (static_cast<float>(uh) / uth) / (static_cast<float>(sh) / sth), s * 0.5f,
                        (static_cast<float>(uw) / utw) * 0.5f};
    GraphFilter_D3D11_SetConstants(0, c, 1);
  } else if (right_alpha) {
    const float c[4] = {0.0f, 0.0f, s * 0.5f, 0.0f};
    GraphFilter_D3D11_SetConstants(0, c, 1);
  }
  // Mode 13 leaves the constants as the previous step left them.
  return PointPass(shader, info, separate ? chroma_graph : -1);
}

namespace d3d11_filter_modes_detail {

// The custom quad of the scaling modes: the whole source texture over (0, 0)-(W, H) of the
// output; `pairs` fills the eight coordinate pairs of a corner from its base (u, v).
template <typename F>
int ScalingPass(int shader, GraphFilterInfo* info, int width, int height, float z, F pairs) {
  float v[4 * 21] = {};
  for (int i = 0; i < 4; ++i) {
    const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
    float* p = v + i * 21;
    p[0] = right ? static_cast<float>(width) : 0.0f;
    p[1] = bottom ? static_cast<float>(height) : 0.0f;
    p[2] = z;
    p[3] = 1.0f;
    pairs(right ? 1.0f : 0.0f, bottom ? 1.0f : 0.0f, p + 5);
  }
  return GraphFilter_D3D11_DrawPass(shader, info, 0, 1, -1, 0, v, -1, 0) < 0 ? -1 : 0;
}

}  // namespace d3d11_filter_modes_detail

int GraphFilter_D3D11_Bicubic(GraphFilterInfo* info, int width, int height) {
  const int shader = Shader(43, "Bicubic.pso");
  if (shader < 0) return -1;
  float tw, th;
  if (TextureSizeOf(info->source, &tw, &th) != 0) return -1;
  const float c[4] = {tw, th, 2.0f / tw, 0.0f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return ScalingPass(shader, info, width, height, 0.2f, [&](float u, float v, float* pairs) {
    for (int j = 0; j < 4; ++j) {
      const float e = (static_cast<float>(j) - 1.5f) / th;
      pairs[2 * j] = u - 1.5f / tw;
      pairs[2 * j + 1] = v + e;
      pairs[8 + 2 * j] = u - 0.5f / tw;
      pairs[8 + 2 * j + 1] = v + e;
    }
  });
}

int GraphFilter_D3D11_Lanczos3(GraphFilterInfo* info, int width, int height) {
  const int shader = Shader(44, "Lanczos3.pso");
  if (shader < 0) return -1;
  float tw, th;
  if (TextureSizeOf(info->source, &tw, &th) != 0) return -1;
  const float c[4] = {tw, th, 1.0f / tw, 0.0f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return ScalingPass(shader, info, width, height, 0.0f, [&](float u, float v, float* pairs) {
    for (int j = 0; j < 6; ++j) {
      pairs[2 * j] = u - 0.5f / tw;
      pairs[2 * j + 1] = v + (static_cast<float>(j) - 2.5f) / th;
    }
  });
}

// ---- the graph blend ----

namespace d3d11_filter_modes_detail {

const char* const kBlendNames[17] = {
    "Normal", nullptr, "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge", "Burn", "Darken", "Lighten",
    "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"};

// The channel-mix shader of a cache slot from the named file, or (name null) from the
// back end's all-source code `number`.
int MixShader(int slot, const char* name, int number) {
  if (name != nullptr) {
    const int handle = GraphFilter_D3D11_GetShader(slot, name);
    return handle;
  }
  int* cache = GetGraphFilterShaderCache();
  if (cache[slot] >= 0 && GetShaderData(cache[slot]) != nullptr) return cache[slot];
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  if (packs.open == 0 || packs.mix[number].code == nullptr) return -1;
  const int handle = CreatePixelShaderFromCode(packs.mix[number].code, static_cast<int>(packs.mix[number].size));
  if (handle < 0) {
    LogAddUtf16Text(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
    return -1;
  }
  cache[slot] = handle;
  SetHandleLostFlag(handle, &cache[slot]);
  return handle;
}

}  // namespace d3d11_filter_modes_detail

int GraphFilter_D3D11_Blend(GraphFilterInfo* info) {
  const int kind = info->mode;
  if (kind < 0 || kind > 33 || kind == 1 || kind == 18 || D3D11Api_IsDeviceCreated() == 0) return -1;
  const bool pma = kind >= 17;
  const std::string name = std::string("BasBF_") + kBlendNames[pma ? kind - 17 : kind] + (pma ? "_PMA.pso" : ".pso");
  const int shader = GraphFilter_D3D11_GetShader(50 + kind, name.c_str());
  if (shader < 0) return -1;
  const float c[4] = {info->blend_ratio, info->blend_ratio, info->blend_ratio, info->blend_ratio};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return GraphFilter_D3D11_DrawPass(shader, info, info->linear_sampling, 1, -1, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_ChannelMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const int p = pma != 0 ? 1 : 0;
  int sel[4] = {red, green, blue, alpha};
  for (int& v : sel)
    if (v < 0 || v > 15) v = 15;
  const char* letters = "RGBA";
  bool swap = false;
  int slot = -1, number = -1;
  std::string name;
  auto all_below = [&](int limit) { return sel[0] < limit && sel[1] < limit && sel[2] < limit && sel[3] < limit; };
  auto all_from = [&](int low, int high) {
    for (int v : sel)
      if (v < low || v > high) return false;
    return true;
  };
  const bool any_general = !all_below(8);
  if (!any_general && all_below(4)) {
    number = (((sel[0] * 4 + sel[1]) * 4 + sel[2]) * 4 + sel[3]) * 2 + p;
    slot = 126 + number;
  } else if (!any_general && all_from(4, 7)) {
    swap = true;
    for (int& v : sel) v -= 4;
    number = (((sel[0] * 4 + sel[1]) * 4 + sel[2]) * 4 + sel[3]) * 2 + p;
    slot = 126 + number;
  } else if (!any_general && sel[0] == sel[1] && sel[1] == sel[2] && sel[0] != 3 && sel[0] != 7 &&
             (sel[0] < 4 ? sel[3] >= 4 : sel[3] < 4)) {
    if (sel[0] >= 4) {
      swap = true;
      for (int i = 0; i < 3; ++i) sel[i] -= 4;
      sel[3] += 4;
    }
    name = std::string("RGBAMix_S") + letters[sel[0]] + "S" + letters[sel[1]] + "S" + letters[sel[2]] + "B" +
           letters[sel[3] - 4] + (p ? "_PMA.pso" : ".pso");
    slot = 86 + (sel[0] * 4 + (sel[3] - 4)) * 2 + p;
  } else if (!any_general && ((sel[0] == 0 && sel[1] == 1 && sel[2] == 2 && sel[3] >= 4) ||
                              (sel[0] == 4 && sel[1] == 5 && sel[2] == 6 && sel[3] < 4))) {
    if (sel[0] == 4) {
      swap = true;
      for (int i = 0; i < 3; ++i) sel[i] -= 4;
      sel[3] += 4;
    }
    name = std::string("RGBAMix_SRSGSBB") + letters[sel[3] - 4] + (p ? "_PMA.pso" : ".pso");
    // Slots of their own: 78 + alpha selector x 2 would share 86-93 with the greys of red.
    slot = 110 + (sel[3] - 4) * 2 + p;
  } else {
    name = p ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso";
    slot = 84 + p;
  }
  const int shader = MixShader(slot, name.empty() ? nullptr : name.c_str(), number);
  if (shader < 0) return -1;
  const float c[4] = {sel[0] + 0.5f, sel[1] + 0.5f, sel[2] + 0.5f, sel[3] + 0.5f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  if (swap) std::swap(info->source, info->blend_graph);
  const int result = GraphFilter_D3D11_DrawPass(shader, info, info->linear_sampling, 1, -1, 0, nullptr, -1, 0);
  if (swap) std::swap(info->source, info->blend_graph);
  return result < 0 ? -1 : 0;
}

}  // namespace ZiDiv
