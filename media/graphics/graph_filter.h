#pragma once
// Graph filters and the graph blend: the public entry points, the dispatcher that checks and
// clips a request and runs its passes, the per-call records, the moves of pixels between
// graphs and base images for the processor kernels, and the GraphFilter_Platform_ dispatch to
// the device back ends.
//
// Each mode has its step here: with a back end whose filter shaders are usable it hands its
// converted values to the device twin; otherwise it prepares base images, runs its kernel
// (media/image/image_filter.h) and stores the result.
#include <cstdint>
#include <initializer_list>

#include "media/image/base_image.h"

namespace ZiDiv {

struct GraphHandleData;

// Filter modes; 21 to 28 are modes 3 to 10 on premultiplied-alpha images.
enum GraphFilterMode : int {
  kGraphFilterMono = 0,
  kGraphFilterGauss = 1,
  kGraphFilterDownScale = 2,
  kGraphFilterBrightClip = 3,
  kGraphFilterBrightScale = 4,
  kGraphFilterHsb = 5,
  kGraphFilterInvert = 6,
  kGraphFilterLevel = 7,
  kGraphFilterTwoColor = 8,
  kGraphFilterGradientMap = 9,
  kGraphFilterReplacement = 10,
  kGraphFilterPremultipliedAlpha = 11,
  kGraphFilterInterpolatedAlpha = 12,
  kGraphFilterYuvToRgb = 13,
  kGraphFilterYuvToRgbChroma = 14,
  kGraphFilterYuvToRgbRightAlpha = 15,
  kGraphFilterYuvToRgbChromaRightAlpha = 16,
  kGraphFilterBicubic = 17,
  kGraphFilterLanczos3 = 18,
  kGraphFilterSsao = 19,
  kGraphFilterFloatColorScale = 20,
  kGraphFilterPmaFirst = 21,
  kGraphFilterModeLast = 28,
};

// One argument of a filter call: an int or a real, in the order the mode lists them. A real
// read where an int is expected is truncated (held to the int range); a missing one reads 0.
struct GraphFilterArg {
  constexpr GraphFilterArg() : is_real(0), int_value(0), real_value(0.0) {}
  constexpr GraphFilterArg(int value) : is_real(0), int_value(value), real_value(value) {}
  // Colour values (0xRRGGBB and the like) keep their bits.
  constexpr GraphFilterArg(unsigned value)
      : is_real(0), int_value(static_cast<int>(value)), real_value(static_cast<int>(value)) {}
  constexpr GraphFilterArg(double value) : is_real(1), int_value(0), real_value(value) {}
  int is_real;
  int int_value;
  double real_value;
};

// The arguments of one call (the most any mode takes; further ones are ignored).
struct GraphFilterArgs {
  static constexpr int kMax = 12;
  GraphFilterArgs() = default;
  GraphFilterArgs(std::initializer_list<GraphFilterArg> list) {
    for (const GraphFilterArg& a : list)
      if (count < kMax) items[count++] = a;
  }
  GraphFilterArgs(const GraphFilterArg* first, int n) {
    for (int i = 0; i < n && count < kMax; ++i) items[count++] = first[i];
  }
  int Int(int index) const;
  double Real(int index) const;
  GraphFilterArg items[kMax];
  int count = 0;
};

// The converted parameters of one call.
struct GraphFilterParams {
  int gauss_pixel_width;
  float gauss_strength;  // strength / 100
  int clip_comparison;
  float clip_threshold;
  int clip_fill;
  float clip_fill_color[4];  // red, green, blue, alpha, 0..1
  int scale_minimum;
  int scale_maximum;
  int hsb_type;
  float hsb_hue;
  float hsb_saturation;  // x 100 / 255
  float hsb_bright;      // x 100 / 255
  float mono_cb;         // x 100 / 255
  float mono_cr;
  float level_minimum;
  float level_maximum;
  float level_gamma;  // gamma / 100
  float level_after_minimum;
  float level_after_maximum;
  float two_threshold;
  float two_color1[4];
  float two_color2[4];
  int gradient_graph;
  int gradient_reverse;
  int chroma_graph;
  int scale_width;
  int scale_height;
  uint32_t replace_target;  // 0xAARRGGBB
  uint32_t replace_color;
  int ssao_depth_graph;
  float ssao_reals[4];
  int ssao_color;
  float ssao_strength;
  int ssao_depth_graph2;
  float float_scale[8];
  int channel_selectors[4];  // blend kinds 1 and 18
  int pma;                   // premultiplied-alpha switch
};

// The record of one call, handed to every step and to the device path.
struct GraphFilterInfo {
  int linear_sampling;
  int output_write_mode;
  int blend_form;  // 0 filter, 1 graph blend
  int mode;        // GraphFilterMode, or the blend kind
  int source;
  int blend_graph;
  int dest;
  int call_dest;  // the call's destination, kept while the passes move `dest` to work targets
  int down_scale;
  float blend_ratio;
  int pass;
  int x1, y1, x2, y2;
  int scale_factor;
  int blend_x, blend_y;
  // Four ints the public filter calls leave 0 and the blend form passes on unchanged: whether
  // the blend position is given, the blend end point (x, y) and whether it is given (the
  // kBlendExtra indices below).
  int extra[4];
  int dest_x, dest_y;
  int pass_count;
  int work_image;
  int output_width, output_height;
  BASEIMAGE source_image;
  BASEIMAGE blend_image;
  BASEIMAGE dest_image;
  GraphHandleData* source_graph;
  GraphHandleData* dest_graph;
  GraphHandleData* blend_graph_data;
  GraphHandleData* draw_target_graph;
};

inline constexpr int kBlendExtraPositionGiven = 0;
inline constexpr int kBlendExtraEndX = 1;
inline constexpr int kBlendExtraEndY = 2;
inline constexpr int kBlendExtraEndGiven = 3;

// ---- public entry points: 0 (also when nothing was left to filter) or -1 ----

int RunGraphFilter(int graph, int mode, GraphFilterArgs args = {});
int RunGraphFilterToGraph(int source, int dest, int mode, GraphFilterArgs args = {});
int RunGraphFilterRectToGraph(int source, int dest, int x1, int y1, int x2, int y2, int dest_x,
                              int dest_y, int mode, GraphFilterArgs args = {});
// The dispatcher. The source may be a graph or a shadow map; the destination also -2 (the back
// screen). The blend form (blend_form 1) takes a blend graph, a ratio of 0..255 and a blend
// kind 0 to 33 as the mode; kinds 1 and 18 read four channel selectors.
int RunGraphFilterCore(int blend_form, int source, int blend_graph, int dest, int blend_ratio,
                       int mode, int x1, int y1, int x2, int y2, int blend_x, int blend_y,
                       const int extra[4], int dest_x, int dest_y, GraphFilterArgs args);

// Fills the info's base images for a processor kernel: the source rectangle (the info's, or
// `rect` = x1, y1, x2, y2), the blend graph's same rectangle in the blend form, and a blank
// destination image (make_blank) or the destination's pixels at the destination position.
// The output size is the rectangle's, or width x height when both are 0 or more. 0 or -1.
int PrepareFilterImages(GraphFilterInfo* info, int make_blank, int width, int height,
                        const int* rect);
// Releases the images, writing the destination image into the destination first. 0.
int FinishFilterImages(GraphFilterInfo* info);
// Releases the images without writing anything.
void DropFilterImages(GraphFilterInfo* info);
// Reads a rectangle (x1, y1, x2, y2; null: the whole graph) of a graph or the back screen (-2)
// into a new ARGB image; parts outside the graph read as transparent black. 0 or -1.
int ReadGraphRectToBaseImage(int handle, BASEIMAGE* image, const int* rect);
int ResetGraphFilterShaderCache();
// Entry i of the device filter shader cache (638 entries).
int* GetGraphFilterShaderCache();

// ---- mode steps (kernels with their device twins) ----

int ApplyGaussFilter(GraphFilterInfo* info, int pixel_width, float strength);
int ApplyHsbFilter(GraphFilterInfo* info, int type, float hue, float saturation, float bright,
                   int pma);
int ApplyInvertFilter(GraphFilterInfo* info, int pma);
int ApplyLevelFilter(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                     float after_minimum, float after_maximum, int pma);
int ApplyMonoFilter(GraphFilterInfo* info, float cb, float cr);
int ApplyDownScaleFilter(GraphFilterInfo* info, int factor);
int ApplyBrightClipFilter(GraphFilterInfo* info, int comparison, float threshold, int fill,
                          const float fill_color[4], int pma);
int ApplyBrightScaleFilter(GraphFilterInfo* info, int minimum, int maximum, int pma);
int ApplyTwoColorFilter(GraphFilterInfo* info, float threshold, const float color1[4],
                        const float color2[4], int pma);
int ApplyGradientMapFilter(GraphFilterInfo* info, int gradient_graph, int reverse, int pma);
int ApplyReplacementFilter(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma);
int ApplyPremultiplyAlphaFilter(GraphFilterInfo* info);
int ApplyInterpolatedAlphaFilter(GraphFilterInfo* info);
int ApplyYuvToRgbFilter(GraphFilterInfo* info, int chroma_graph);
int ApplyBicubicFilter(GraphFilterInfo* info, int width, int height);
int ApplyLanczos3Filter(GraphFilterInfo* info, int width, int height);
int ApplySsaoFilter(GraphFilterInfo* info, const GraphFilterParams* params);
int ApplyFloatColorScaleFilter(GraphFilterInfo* info, const float reals[8]);
int GraphBlendByKind(GraphFilterInfo* info, int pma);
int ChannelMixBlend(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

// ---- device back ends ----

// What a device back end offers the filters; it hangs off GraphicsBackend::graph_filter.
// A null entry (or no table) makes the dispatch return -1.
struct GraphFilterBackend {
  int (*shaders_usable)();
  int (*setup_passes)(GraphFilterInfo* info, const GraphFilterParams* params);
  int (*begin_pass)(GraphFilterInfo* info, int* source, int* output);
  int (*end_passes)();
  int (*end_filter)(GraphFilterInfo* info, int last_output, int last_result);
  int (*blend)(GraphFilterInfo* info);
  int (*channel_mix)(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);
  int (*mono)(GraphFilterInfo* info, float cb, float cr);
  int (*gauss)(GraphFilterInfo* info, int kernel_size, float strength, const float* weights);
  int (*down_scale)(GraphFilterInfo* info, int factor);
  int (*bright_clip)(GraphFilterInfo* info, int comparison, float threshold, int fill,
                     const float* color, int pma);
  int (*brightness_scale)(GraphFilterInfo* info, int low, int high, int pma);
  int (*hsb)(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright,
             int pma);
  int (*invert)(GraphFilterInfo* info, int pma);
  int (*level)(GraphFilterInfo* info, float minimum, float maximum, float gamma,
               float after_minimum, float after_maximum, int pma, int gamma_graph);
  int (*two_color)(GraphFilterInfo* info, float threshold, const float* color1,
                   const float* color2, int pma);
  int (*gradient_map)(GraphFilterInfo* info, int gradient_graph, int reverse, int pma);
  int (*replacement)(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma);
  int (*premultiplied_alpha)(GraphFilterInfo* info);
  int (*interpolated_alpha)(GraphFilterInfo* info);
  int (*yuv_to_rgb)(GraphFilterInfo* info, int chroma_graph);
  int (*bicubic)(GraphFilterInfo* info, int width, int height);
  int (*lanczos3)(GraphFilterInfo* info, int width, int height);
  int (*ssao)(GraphFilterInfo* info, const GraphFilterParams* params);
  int (*float_color_scale)(GraphFilterInfo* info, const float* reals);
};

// 1 when the active back end runs the filters on the device.
int GraphFilterShadersUsable();
// 1 when filters run on the processor: in software mode, and over the graphs of a device back
// end whose filter shaders are not usable (the graphs are read back, filtered and sent again).
int GraphFilterOnProcessor();
int GraphFilter_Platform_SetupPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_Platform_BeginPass(GraphFilterInfo* info, int* source, int* output);
int GraphFilter_Platform_EndPasses();
int GraphFilter_Platform_EndFilter(GraphFilterInfo* info, int last_output, int last_result);
int GraphFilter_Platform_Blend(GraphFilterInfo* info);
int GraphFilter_Platform_ChannelMix(GraphFilterInfo* info, int red, int green, int blue,
                                    int alpha, int pma);
int GraphFilter_Platform_Mono(GraphFilterInfo* info, float cb, float cr);
int GraphFilter_Platform_Gauss(GraphFilterInfo* info, int kernel_size, float strength,
                               const float* weights);
int GraphFilter_Platform_DownScale(GraphFilterInfo* info, int factor);
int GraphFilter_Platform_BrightClip(GraphFilterInfo* info, int comparison, float threshold,
                                    int fill, const float* color, int pma);
int GraphFilter_Platform_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma);
int GraphFilter_Platform_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation,
                             float bright, int pma);
int GraphFilter_Platform_Invert(GraphFilterInfo* info, int pma);
int GraphFilter_Platform_Level(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                               float after_minimum, float after_maximum, int pma,
                               int gamma_graph);
int GraphFilter_Platform_TwoColor(GraphFilterInfo* info, float threshold, const float* color1,
                                  const float* color2, int pma);
int GraphFilter_Platform_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse,
                                     int pma);
int GraphFilter_Platform_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement,
                                     int pma);
int GraphFilter_Platform_PremultipliedAlpha(GraphFilterInfo* info);
int GraphFilter_Platform_InterpolatedAlpha(GraphFilterInfo* info);
int GraphFilter_Platform_YuvToRgb(GraphFilterInfo* info, int chroma_graph);
int GraphFilter_Platform_Bicubic(GraphFilterInfo* info, int width, int height);
int GraphFilter_Platform_Lanczos3(GraphFilterInfo* info, int width, int height);
int GraphFilter_Platform_Ssao(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_Platform_FloatColorScale(GraphFilterInfo* info, const float* reals);

}  // namespace ZiDiv
