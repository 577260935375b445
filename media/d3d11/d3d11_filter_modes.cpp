// The graph-filter modes on the device: per mode its shader from the cache, its constants and
// one pass draw. A step returns -1 without a device, when its shader cannot be made, or when
// its pass draw fails (then nothing is copied into the destination).
#include <cstring>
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
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace d3d11_filter_modes_detail {

// Cache slots of the shaders only this device has.
constexpr int kSlotHsb = 16, kSlotFloatScale = 49;

int Shader(int slot, const char* name) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  return GraphFilter_D3D11_GetShader(slot, name);
}

int Shader(const FilterShaderRef& ref) { return Shader(ref.slot, ref.name); }

// One point-sampled pass of divisor 1 with the shader; its result.
int PointPass(int shader, GraphFilterInfo* info, int extra = -1) {
  return GraphFilter_D3D11_DrawPass(shader, info, 0, 1, extra, 0, nullptr, -1, 0);
}

}  // namespace d3d11_filter_modes_detail

using namespace d3d11_filter_modes_detail;

int GraphFilter_D3D11_Mono(GraphFilterInfo* info, float cb, float cr) {
  const int shader = Shader(PlainFilterShader(kGraphFilterMono, 0));
  if (shader < 0) return -1;
  float c[8];
  MonoFilterConstants(cb, cr, c);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Gauss(GraphFilterInfo* info, int kernel_size, float, const float* weights) {
  const int shader = Shader(GaussFilterShader(kernel_size));
  if (shader < 0) return -1;
  // The blur works at the corner of its work targets, where the top and left edges are the
  // texture's and the bottom and right ones are repeated out to the texture's edges: every tap
  // beyond the rectangle reads its edge texel. The horizontal pass reads the padded copy of the
  // source (of its output's size) and writes the corner of its output down to the bottom edge,
  // so that the rows below repeat the blurred last row; the vertical pass reads that corner and
  // writes the destination position.
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  GraphFilterInfo pass = *info;
  pass.x1 = 0;
  pass.y1 = 0;
  pass.x2 = w;
  pass.y2 = h;
  if (info->pass == 0) {
    int ow = 0, oh = 0;
    if (FilterHandleTextureSize(info->dest, &ow, &oh) != 0 || ow < w || oh < h) return -1;
    pass.source = GraphFilter_D3D11_GaussPaddedSource(info, ow, oh);
    if (pass.source < 0) return -1;
    pass.dest_x = 0;
    pass.dest_y = 0;
    pass.y2 = oh;
  }
  float tw, th;
  if (FilterTextureSize(pass.source, &tw, &th) != 0) return -1;
  float c[48] = {};
  const int taps = kernel_size <= 8 ? 4 : kernel_size <= 16 ? 8 : 16;
  for (int k = 0; k < taps && weights != nullptr; ++k) c[k] = weights[k];
  for (int k = 0; k < 16; ++k) {
    const float d = GaussTapDistance(k);
    c[16 + 2 * k] = info->pass == 0 ? d / tw : 0.0f;
    c[17 + 2 * k] = info->pass == 0 ? 0.0f : d / th;
  }
  GraphFilter_D3D11_SetConstants(0, c, 12);
  return GraphFilter_D3D11_DrawPass(shader, &pass, 1, 1, -1, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_DownScale(GraphFilterInfo* info, int factor) {
  const FilterShaderRef ref = DownScaleFilterShader(factor);
  const int f = 2 << (ref.slot - 13);
  const int shader = Shader(ref);
  if (shader < 0) return -1;
  float tw, th;
  if (FilterTextureSize(info->source, &tw, &th) != 0) return -1;
  float offsets[16][2];
  const int n = DownScaleFilterOffsets(factor, offsets);
  float c[32] = {};
  for (int i = 0; i < n; ++i) {
    c[2 * i] = offsets[i][0] / tw;
    c[2 * i + 1] = offsets[i][1] / th;
  }
  GraphFilter_D3D11_SetConstants(0, c, (n + 1) / 2);
  return GraphFilter_D3D11_DrawPass(shader, info, 1, f, -1, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fill, const float* color,
                                 int pma) {
  const int shader = Shader(BrightClipFilterShader(comparison, fill, pma));
  if (shader < 0) return -1;
  float c[12] = {};
  const int count = BrightClipFilterConstants(threshold, fill, color, c);
  GraphFilter_D3D11_SetConstants(0, c, count);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterBrightScale, pma));
  if (shader < 0) return -1;
  float c[4];
  BrightnessScaleFilterConstants(low, high, c);
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright, int pma) {
  const int index = (type == 1 ? 2 : 0) + (pma != 0 ? 1 : 0);
  static const char* const kNames[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                        "Hsb_HSB_HLOCK_PMA.pso"};
  const int shader = Shader(kSlotHsb + index, kNames[index]);
  if (shader < 0) return -1;
  float c[12];
  HsbFilterConstants(hue_sixths, saturation, bright, c);
  GraphFilter_D3D11_SetConstants(0, c, 3);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Invert(GraphFilterInfo* info, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterInvert, pma));
  if (shader < 0) return -1;
  return PointPass(shader, info);
}

int GraphFilter_D3D11_Level(GraphFilterInfo* info, float minimum, float maximum, float, float after_minimum,
                            float after_maximum, int pma, int gamma_graph) {
  const int shader = Shader(PlainFilterShader(kGraphFilterLevel, pma));
  if (shader < 0) return -1;
  float c[8];
  LevelFilterConstants(minimum, maximum, after_minimum, after_maximum, c);
  FilterLookupRectangle(gamma_graph, c + 4);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return GraphFilter_D3D11_DrawPass(shader, info, 1, 1, gamma_graph, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_TwoColor(GraphFilterInfo* info, float threshold, const float* color1, const float* color2,
                               int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterTwoColor, pma));
  if (shader < 0) return -1;
  float c[12];
  TwoColorFilterConstants(threshold, color1, color2, c);
  GraphFilter_D3D11_SetConstants(0, c, 3);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse, int pma) {
  const int shader = Shader(GradientMapFilterShader(reverse, pma));
  if (shader < 0) return -1;
  float c[8] = {kFilterLuma[0], kFilterLuma[1], kFilterLuma[2], kFilterLuma[3]};
  FilterLookupRectangle(gradient_graph, c + 4);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info, gradient_graph);
}

int GraphFilter_D3D11_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterReplacement, pma));
  if (shader < 0) return -1;
  float c[8];
  ReplacementFilterConstants(target, replacement, c);
  GraphFilter_D3D11_SetConstants(0, c, 2);
  return PointPass(shader, info);
}

int GraphFilter_D3D11_PremultipliedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(PlainFilterShader(kGraphFilterPremultipliedAlpha, 0));
  return shader < 0 ? -1 : PointPass(shader, info);
}

int GraphFilter_D3D11_InterpolatedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(PlainFilterShader(kGraphFilterInterpolatedAlpha, 0));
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
  const int shader = Shader(YuvFilterShader(info->mode, separate ? 1 : 0));
  if (shader < 0) return -1;
  int sw = 0, sh = 0;
  float stw, sth;
  if (GetGraphDimensions(info->source, &sw, &sh) != 0 || FilterTextureSize(info->source, &stw, &sth) != 0) return -1;
  const float s = static_cast<float>(sw) / stw;
  if (separate) {
    int uw = 0, uh = 0;
    float utw, uth;
    if (GetGraphDimensions(chroma_graph, &uw, &uh) != 0 || FilterTextureSize(chroma_graph, &utw, &uth) != 0) return -1;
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
// output.
int ScalingPass(GraphFilterInfo* info, int bicubic, int width, int height) {
  const int shader = bicubic != 0 ? Shader(43, "Bicubic.pso") : Shader(44, "Lanczos3.pso");
  if (shader < 0) return -1;
  float tw, th;
  if (FilterTextureSize(info->source, &tw, &th) != 0) return -1;
  const float c[4] = {tw, th, (bicubic != 0 ? 2.0f : 1.0f) / tw, 0.0f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  float v[4 * 21];
  ScalingFilterQuad(bicubic, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                    bicubic != 0 ? 0.2f : 0.0f, tw, th, v);
  return GraphFilter_D3D11_DrawPass(shader, info, 0, 1, -1, 0, v, -1, 0) < 0 ? -1 : 0;
}

}  // namespace d3d11_filter_modes_detail

int GraphFilter_D3D11_Bicubic(GraphFilterInfo* info, int width, int height) {
  return ScalingPass(info, 1, width, height);
}

int GraphFilter_D3D11_Lanczos3(GraphFilterInfo* info, int width, int height) {
  return ScalingPass(info, 0, width, height);
}

// ---- the graph blend ----

namespace d3d11_filter_modes_detail {

// An all-source channel-mix shader from the back end's 512 precompiled codes; -2 while the pack
// is not open or holds no code for it.
int CreateAllSourceMixShader(int number) {
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  if (packs.open == 0 || packs.mix[number].code == nullptr) return -2;
  return CreatePixelShaderFromCode(packs.mix[number].code, static_cast<int>(packs.mix[number].size));
}

// The channel-mix shader of a cache slot from the named file, or (name null) from the
// back end's all-source code `number`.
int MixShader(int slot, const char* name, int number, int named) {
  if (name != nullptr)
    return FilterCachedShader(slot, name, GraphFilter_D3D11_CreateShader,
                              named != 0 ? kChannelMixShaderFailure : kFilterShaderFailure);
  return FilterAllSourceMixShader(slot, number, CreateAllSourceMixShader);
}

}  // namespace d3d11_filter_modes_detail

int GraphFilter_D3D11_Blend(GraphFilterInfo* info) {
  const int kind = info->mode;
  const char* name = GraphBlendShaderName(kind);
  if (name == nullptr || D3D11Api_IsDeviceCreated() == 0) return -1;
  const int shader = GraphFilter_D3D11_GetShader(50 + kind, name);
  if (shader < 0) return -1;
  const float c[4] = {info->blend_ratio, info->blend_ratio, info->blend_ratio, info->blend_ratio};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  return GraphFilter_D3D11_DrawPass(shader, info, info->linear_sampling, 1, -1, 0, nullptr, -1, 0) < 0 ? -1 : 0;
}

int GraphFilter_D3D11_ChannelMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
  if (D3D11Api_IsDeviceCreated() == 0) return -1;
  const ChannelMixShaderChoice choice = ChooseChannelMixShader(red, green, blue, alpha, pma);
  const int* sel = choice.selectors;
  const bool swap = choice.swap != 0;
  const int shader = MixShader(choice.slot, choice.number >= 0 ? nullptr : choice.name, choice.number, choice.named);
  if (shader < 0) return -1;
  const float c[4] = {sel[0] + 0.5f, sel[1] + 0.5f, sel[2] + 0.5f, sel[3] + 0.5f};
  GraphFilter_D3D11_SetConstants(0, c, 1);
  if (swap) std::swap(info->source, info->blend_graph);
  const int result = GraphFilter_D3D11_DrawPass(shader, info, info->linear_sampling, 1, -1, 0, nullptr, -1, 0);
  if (swap) std::swap(info->source, info->blend_graph);
  return result < 0 ? -1 : 0;
}

}  // namespace ZiDiv
