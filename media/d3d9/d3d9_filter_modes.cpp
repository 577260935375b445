// The graph-filter modes on the older device: per mode its shader from the cache, its constants
// in layer 1 of the pixel registers (in this device's register layout) and its pass draws.
// A step returns -1 without a device, when its shader cannot be made or when its pass draw
// fails (then nothing is copied into the destination).
#include <cstring>
#include <utility>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_filter.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace d3d9_filter_modes_detail {

int Shader(int slot, const char* name) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  return GraphFilter_D3D9_GetShader(slot, name);
}

int Shader(const FilterShaderRef& ref) { return Shader(ref.slot, ref.name); }

// Writes the constants, draws one pass and lets the registers go; the pass's result.
int Pass(int shader, const GraphFilterInfo* info, const float* constants, int registers, int linear = 0,
         int divisor = 1, int extra = -1, const float* custom = nullptr) {
  GraphFilter_D3D9_SetConstants(constants, registers);
  const int result = GraphFilter_D3D9_DrawPass(shader, info, linear, divisor, extra, custom);
  GraphFilter_D3D9_ClearConstants(registers);
  return result < 0 ? -1 : 0;
}

}  // namespace d3d9_filter_modes_detail

using namespace d3d9_filter_modes_detail;

int GraphFilter_D3D9_Mono(GraphFilterInfo* info, float cb, float cr) {
  const int shader = Shader(PlainFilterShader(kGraphFilterMono, 0));
  if (shader < 0) return -1;
  float c[8];
  MonoFilterConstants(cb, cr, c);
  return Pass(shader, info, c, 2);
}

int GraphFilter_D3D9_Gauss(GraphFilterInfo* info, int kernel_size, float, const float* weights) {
  const int shader = Shader(GaussFilterShader(kernel_size));
  if (shader < 0) return -1;
  // The blur works at the corner of its work targets, where the top and left edges are the
  // texture's and the bottom and right ones are repeated out to the texture's edges: every tap
  // beyond the rectangle reads its edge texel. The horizontal pass reads the padded copy of the
  // source and writes the corner of its output; the vertical pass reads that corner and writes
  // the destination position.
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  GraphFilterInfo pass = *info;
  if (info->pass == 0) {
    pass.source = GraphFilter_D3D9_GaussPaddedSource(info);
    if (pass.source < 0) return -1;
    pass.dest_x = 0;
    pass.dest_y = 0;
  }
  pass.x1 = 0;
  pass.y1 = 0;
  pass.x2 = w;
  pass.y2 = h;
  float tw, th;
  if (FilterTextureSize(pass.source, &tw, &th) != 0) return -1;
  // c0 the texture size, c1-c4 the weights, c5-c20 one tap a register.
  float c[21 * 4] = {tw, th, 0.0f, 0.0f};
  const int taps = kernel_size <= 8 ? 4 : kernel_size <= 16 ? 8 : 16;
  for (int k = 0; k < taps && weights != nullptr; ++k) c[4 + k] = weights[k];
  for (int k = 0; k < 16; ++k) {
    const float d = GaussTapDistance(k);
    c[20 + 4 * k] = info->pass == 0 ? d / tw : 0.0f;
    c[21 + 4 * k] = info->pass == 0 ? 0.0f : d / th;
  }
  if (Pass(shader, &pass, c, 21, 1) < 0) return -1;
  if (info->pass == 0) {
    // Below the blurred rows the vertical pass reads the last one repeated, drawn from the pass
    // output itself down to the bottom of its texture. The row is read point-sampled at its
    // texel centres, so every row below is that row exactly; a linear read at the row's upper
    // edge would give the mean of it and the row above.
    float ow, oh;
    if (FilterTextureSize(info->dest, &ow, &oh) == 0 && static_cast<float>(h) != oh) {
      const int copy = GraphFilter_D3D9_GetShader(48, "Copy.pso");
      if (copy < 0) return -1;
      GraphFilterInfo row = pass;
      row.source = info->dest;
      row.blend_form = 0;
      float quad[4 * 21] = {};
      for (int i = 0; i < 4; ++i) {
        const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
        float* p = quad + i * 21;
        p[0] = static_cast<float>(right ? w : 0) - 0.5f;
        p[1] = (bottom ? oh : static_cast<float>(h)) - 0.5f;
        p[3] = 1.0f;
        // The last row's texel centres.
        p[5] = static_cast<float>(right ? w : 0) / ow;
        p[6] = (static_cast<float>(h) - 0.5f) / oh;
      }
      if (GraphFilter_D3D9_DrawPass(copy, &row, 0, 1, -1, quad) < 0) return -1;
    }
  }
  return 0;
}

int GraphFilter_D3D9_DownScale(GraphFilterInfo* info, int factor) {
  const FilterShaderRef ref = DownScaleFilterShader(factor);
  const int shader = Shader(ref);
  if (shader < 0) return -1;
  float tw, th;
  if (FilterTextureSize(info->source, &tw, &th) != 0) return -1;
  float offsets[16][2];
  const int n = DownScaleFilterOffsets(factor, offsets);
  float c[16 * 4] = {};
  for (int i = 0; i < n; ++i) {
    c[4 * i] = offsets[i][0] / tw;
    c[4 * i + 1] = offsets[i][1] / th;
  }
  return Pass(shader, info, c, n, 1, 2 << (ref.slot - 13));
}

int GraphFilter_D3D9_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fill, const float* color,
                                int pma) {
  const int shader = Shader(BrightClipFilterShader(comparison, fill, pma));
  if (shader < 0) return -1;
  float c[12] = {};
  BrightClipFilterConstants(threshold, fill, color, c);
  return Pass(shader, info, c, 3);
}

int GraphFilter_D3D9_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterBrightScale, pma));
  if (shader < 0) return -1;
  float c[4];
  BrightnessScaleFilterConstants(low, high, c);
  return Pass(shader, info, c, 1);
}

int GraphFilter_D3D9_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright, int pma) {
  static const char* const kNames[6] = {"Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                        "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso"};
  const int index = (type == 1 ? 2 : (info->pass > 0 ? 1 : 0)) * 2 + (pma != 0 ? 1 : 0);
  const int shader = Shader(16 + index, kNames[index]);
  if (shader < 0) return -1;
  float c[12];
  HsbFilterConstants(hue_sixths, saturation, bright, c);
  return Pass(shader, info, c, 3);
}

int GraphFilter_D3D9_Invert(GraphFilterInfo* info, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterInvert, pma));
  return shader < 0 ? -1 : Pass(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_Level(GraphFilterInfo* info, float minimum, float maximum, float, float after_minimum,
                           float after_maximum, int pma, int gamma_graph) {
  const int shader = Shader(PlainFilterShader(kGraphFilterLevel, pma));
  if (shader < 0) return -1;
  float c[8];
  LevelFilterConstants(minimum, maximum, after_minimum, after_maximum, c);
  FilterLookupRectangle(gamma_graph, c + 4);
  return Pass(shader, info, c, 2, 1, 1, gamma_graph);
}

int GraphFilter_D3D9_TwoColor(GraphFilterInfo* info, float threshold, const float* color1, const float* color2,
                              int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterTwoColor, pma));
  if (shader < 0) return -1;
  float c[12];
  TwoColorFilterConstants(threshold, color1, color2, c);
  return Pass(shader, info, c, 3);
}

int GraphFilter_D3D9_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse, int pma) {
  const int shader = Shader(GradientMapFilterShader(reverse, pma));
  if (shader < 0) return -1;
  float c[8] = {kFilterLuma[0], kFilterLuma[1], kFilterLuma[2], kFilterLuma[3]};
  FilterLookupRectangle(gradient_graph, c + 4);
  return Pass(shader, info, c, 2, 0, 1, gradient_graph);
}

int GraphFilter_D3D9_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma) {
  const int shader = Shader(PlainFilterShader(kGraphFilterReplacement, pma));
  if (shader < 0) return -1;
  float c[8];
  ReplacementFilterConstants(target, replacement, c);
  return Pass(shader, info, c, 2);
}

int GraphFilter_D3D9_PremultipliedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(PlainFilterShader(kGraphFilterPremultipliedAlpha, 0));
  return shader < 0 ? -1 : Pass(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_InterpolatedAlpha(GraphFilterInfo* info) {
  const int shader = Shader(PlainFilterShader(kGraphFilterInterpolatedAlpha, 0));
  return shader < 0 ? -1 : Pass(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_YuvToRgb(GraphFilterInfo* info, int chroma_graph) {
  const bool separate = chroma_graph >= 0;
  const bool right_alpha =
      info->mode == kGraphFilterYuvToRgbRightAlpha || info->mode == kGraphFilterYuvToRgbChromaRightAlpha;
  const int shader = Shader(YuvFilterShader(info->mode, separate ? 1 : 0));
  if (shader < 0) return -1;
  int sw = 0, sh = 0;
  float stw, sth;
  if (GetGraphDimensions(info->source, &sw, &sh) != 0 || FilterTextureSize(info->source, &stw, &sth) != 0) return -1;
  const float s = static_cast<float>(sw) / stw;
  float c[4] = {};
  int registers = 0;
  if (separate) {
    int uw = 0, uh = 0;
    float utw, uth;
    if (GetGraphDimensions(chroma_graph, &uw, &uh) != 0 || FilterTextureSize(chroma_graph, &utw, &uth) != 0) return -1;
    const float v[4] = {(static_cast<float>(uw) / utw) / s, (static_cast<float>(uh) / uth) / (static_cast<float>(sh) / sth),
                        s * 0.5f, (static_cast<float>(uw) / utw) * 0.5f};
    std::memcpy(c, v, sizeof v);
    registers = 1;
  } else if (right_alpha) {
    c[2] = s * 0.5f;
    registers = 1;
  }
  // Mode 13 leaves the registers as the previous step left them.
  if (registers > 0) GraphFilter_D3D9_SetConstants(c, registers);
  const int result = GraphFilter_D3D9_DrawPass(shader, info, 0, 1, separate ? chroma_graph : -1, nullptr);
  if (separate) GraphFilter_D3D9_ClearConstants(registers);
  return result < 0 ? -1 : 0;
}

namespace d3d9_filter_modes_detail {

int ScalingPass(GraphFilterInfo* info, int bicubic, int width, int height) {
  const int shader = bicubic != 0 ? Shader(43, "Bicubic.pso") : Shader(44, "Lanczos3.pso");
  if (shader < 0) return -1;
  float tw, th;
  if (FilterTextureSize(info->source, &tw, &th) != 0) return -1;
  const float c[8] = {tw, th, 0.0f, 0.0f, (bicubic != 0 ? 2.0f : 1.0f) / tw, 0.0f, 0.0f, 0.0f};
  float quad[4 * 21];
  ScalingFilterQuad(bicubic, -0.5f, -0.5f, static_cast<float>(width) - 0.5f, static_cast<float>(height) - 0.5f, 0.0f,
                    tw, th, quad);
  return Pass(shader, info, c, 2, 0, 1, -1, quad);
}

}  // namespace d3d9_filter_modes_detail

int GraphFilter_D3D9_Bicubic(GraphFilterInfo* info, int width, int height) { return ScalingPass(info, 1, width, height); }

int GraphFilter_D3D9_Lanczos3(GraphFilterInfo* info, int width, int height) {
  return ScalingPass(info, 0, width, height);
}

// The ambient-occlusion filter (mode 19) and the float colour scale (mode 20) belong to the newer
// device alone: the hardware filters' dispatch gives them to this device as entries that draw
// nothing and answer 0, so that a game asking for them here goes on with its graph unchanged.
int GraphFilter_D3D9_Ssao(GraphFilterInfo*, const GraphFilterParams*) { return 0; }
int GraphFilter_D3D9_FloatColorScale(GraphFilterInfo*, const float*) { return 0; }

// ---- the graph blend ----

int GraphFilter_D3D9_Blend(GraphFilterInfo* info) {
  const int kind = info->mode;
  const char* name = GraphBlendShaderName(kind);
  if (name == nullptr || D3D9Api_IsDeviceCreated() == 0) return -1;
  const int shader = GraphFilter_D3D9_GetShader(50 + kind, name);
  if (shader < 0) return -1;
  const float r = info->blend_ratio;
  const float c[8] = {r, r, r, r, 1.0f, 1.0f, 1.0f, 1.0f};
  return Pass(shader, info, c, 2, 1);
}

namespace d3d9_filter_modes_detail {

// This device's all-source channel-mix shaders are the general program of the filter archive in
// their own slots (the selectors in c0 pick the channels alike); -2 while the archive is not open
// or lacks the program.
int CreateAllSourceMixShader(int number) {
  const char* name = (number & 1) != 0 ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso";
  D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  uint64_t position = 0, size = 0;
  if (packs.decoded == 0 || packs.filter_image == nullptr ||
      FindArchiveFileInfo(&packs.filter_archive, packs.filter_archive.name_format, name, &position, &size) != 0)
    return -2;
  return GraphFilter_D3D9_CreateShader(name, 1);
}

}  // namespace d3d9_filter_modes_detail

int GraphFilter_D3D9_ChannelMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
  if (D3D9Api_IsDeviceCreated() == 0) return -1;
  const ChannelMixShaderChoice choice = ChooseChannelMixShader(red, green, blue, alpha, pma);
  const int shader = choice.number >= 0
                         ? FilterAllSourceMixShader(choice.slot, choice.number, CreateAllSourceMixShader)
                         : FilterCachedShader(choice.slot, choice.name, GraphFilter_D3D9_CreateShader,
                                              choice.named != 0 ? kChannelMixShaderFailure : kFilterShaderFailure);
  if (shader < 0) return -1;
  const int* sel = choice.selectors;
  const float c[4] = {sel[0] + 0.5f, sel[1] + 0.5f, sel[2] + 0.5f, sel[3] + 0.5f};
  if (choice.swap != 0) std::swap(info->source, info->blend_graph);
  const int result = Pass(shader, info, c, 1);
  if (choice.swap != 0) std::swap(info->source, info->blend_graph);
  return result;
}

}  // namespace ZiDiv
