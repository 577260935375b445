// The choices the two devices' filter passes share.
#include "media/graphics/filter_device_steps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

// Counts n up from 0 until 1 << n reaches the size: 100 gives 7, since 64 is too small and 128 is
// enough. Zero and negative sizes give 0, and all sizes above 65536 share class 17.
// FilterWorkGraph turns the class back into pixels with the same shift.
int FilterSizeClass(int size) {
  int n = 0;
  while (n < kFilterSizeClasses - 1 && (1 << n) < size) ++n;
  return n;
}

// Takes the smallest of the three kernels that holds the requested size, so 12 uses the 16-pixel
// shader in slot 1; anything above 16 uses the last one. The shader choosers here return fixed
// slots that must not overlap, because FilterCachedShader returns whatever live handle a slot
// holds without comparing names.
FilterShaderRef GaussFilterShader(int kernel_size) {
  static const char* const kNames[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
  const int index = kernel_size <= 8 ? 0 : kernel_size <= 16 ? 1 : 2;
  return {index, kNames[index]};
}

// The factor is rounded up to 2, 4 or 8 by the same thresholds as in DownScaleFilterOffsets.
// Change both together, or the shader and its sample offsets will belong to different factors.
FilterShaderRef DownScaleFilterShader(int factor) {
  static const char* const kNames[3] = {"DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso"};
  const int index = factor <= 2 ? 0 : factor <= 4 ? 1 : 2;
  return {13 + index, kNames[index]};
}

// The index is built from three switches, comparison first, then fill, then premultiplied, and the
// name table follows that order. Comparison 5 with fill and no premultiplied alpha gives (2 + 1) *
// 2 = 6, which is slot 9 and BrightClipFillGreater.pso.
FilterShaderRef BrightClipFilterShader(int comparison, int fill, int pma) {
  static const char* const kNames[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                        "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                        "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                        "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
  // Any fill flag but 0 fills, as the processor's kernel and the front's fill colour have it.
  const int index = ((comparison == 5 ? 2 : 0) + (fill != 0 ? 1 : 0)) * 2 + (pma != 0 ? 1 : 0);
  return {3 + index, kNames[index]};
}

FilterShaderRef GradientMapFilterShader(int reverse, int pma) {
  static const char* const kNames[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                        "GradientMapRev_PMA.pso"};
  // Reverse selects the second pair and premultiplied the odd entry, so both together give index 3
  // and slot 34.
  const int index = (reverse != 0 ? 2 : 0) + (pma != 0 ? 1 : 0);
  return {31 + index, kNames[index]};
}

FilterShaderRef YuvFilterShader(int mode, int separate) {
  static const char* const kNames[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso"};
  // Modes 15 and 16 take the RRA pair; any other value falls into the first pair without an error.
  // Mode 16 with a separate UV graph gives index 3, slot 42.
  const int index = (mode == 15 || mode == 16 ? 2 : 0) + (separate != 0 ? 1 : 0);
  return {39 + index, kNames[index]};
}

// Modes 0, 11 and 12 have a single shader and ignore the premultiplied switch. The others keep the
// premultiplied form in the slot right after the plain one.
FilterShaderRef PlainFilterShader(int mode, int pma) {
  const int p = pma != 0 ? 1 : 0;
  switch (mode) {
    case 0: return {22, "Mono.pso"};
    case 4: return {11 + p, p ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso"};
    case 6: return {23 + p, p ? "Invert_PMA.pso" : "Invert.pso"};
    case 7: return {25 + p, p ? "Level_PMA.pso" : "Level.pso"};
    case 8: return {29 + p, p ? "TwoColor_PMA.pso" : "TwoColor.pso"};
    case 10: return {35 + p, p ? "Replacement_PMA.pso" : "Replacement.pso"};
    case 11: return {37, "PremultipliedAlpha.pso"};
    case 12: return {38, "InterpolatedAlpha.pso"};
    // Modes that need more than the premultiplied switch to choose a shader end here too.
    // FilterCachedShader turns this pair down with -1 and logs nothing.
    default: return {-1, nullptr};
  }
}

void MonoFilterConstants(float cb, float cr, float out[8]) {
  // The first register holds the luminance weights, the second what cb and cr add to red, green
  // and blue by the usual YCbCr to RGB factors. With both at 0 the second register is all 0.
  const float c[8] = {kFilterLuma[0], kFilterLuma[1], kFilterLuma[2], kFilterLuma[3],
                      cr * 1.402f, -cb * 0.34414f - cr * 0.71414f, cb * 1.772f, 0.0f};
  std::memcpy(out, c, sizeof c);
}

void BrightnessScaleFilterConstants(int low, int high, float out[4]) {
  // An empty range scales as the processor's does: by one step.
  const int range = high - low != 0 ? high - low : 1;
  // Low becomes a fraction of 255 and the scale is 255 over the range: 64 to 192 gives about 0.251
  // and 1.992. A high below low keeps its sign and yields a negative scale.
  const float c[4] = {static_cast<float>(low) / 255.0f, 255.0f / static_cast<float>(range), 0.0f, 0.0f};
  std::memcpy(out, c, sizeof c);
}

void HsbFilterConstants(float hue_sixths, float saturation, float bright, float out[12]) {
  // Only a positive saturation is stretched, so 0.5 becomes 2.5 while -0.5 stays as it is. The
  // other two registers are fixed.
  const float c[12] = {hue_sixths, saturation > 0.0f ? saturation * 5.0f : saturation, bright, 0.0f,
                       0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::memcpy(out, c, sizeof c);
}

void LevelFilterConstants(float minimum, float maximum, float after_minimum, float after_maximum, float out[4]) {
  // An empty input range splits at the minimum (at it and below: the curve's start, above: its
  // end) in place of dividing by zero: the split sits half a step above it, so that a texel
  // read back as the minimum falls below it.
  const float range = maximum - minimum;
  // Minimum 0.2 and maximum 0.7 give a factor of 2. A maximum below the minimum is treated like an
  // empty range. The large finite factor stands in for infinity, because a difference of 0 times
  // infinity would be NaN.
  const float c[4] = {range > 0.0f ? minimum : minimum + 0.5f / 255.0f, range > 0.0f ? 1.0f / range : 1.0e30f,
                      after_minimum, after_maximum};
  std::memcpy(out, c, sizeof c);
}

void TwoColorFilterConstants(float threshold, const float* color1, const float* color2, float out[12]) {
  // The threshold comes in on the 0 to 255 scale and takes the fourth place of the luminance
  // register. The remaining elements start at 0, so a null colour is written as four zeros.
  float c[12] = {kFilterLuma[0], kFilterLuma[1], kFilterLuma[2], threshold / 255.0f};
  // 16 bytes are four floats, so a colour that is not null must point to at least four of them.
  if (color1 != nullptr) std::memcpy(c + 4, color1, 16);
  if (color2 != nullptr) std::memcpy(c + 8, color2, 16);
  std::memcpy(out, c, sizeof c);
}

void ReplacementFilterConstants(uint32_t target, uint32_t replacement, float out[8]) {
  // Colours are packed with alpha in the top byte, then red, green and blue, and are written out
  // in the order red, green, blue, alpha. 0xFF804000 becomes about 0.502, 0.251, 0, 1.
  auto unpack = [](uint32_t v, float* to) {
    to[0] = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
    to[1] = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
    to[2] = static_cast<float>(v & 0xFF) / 255.0f;
    to[3] = static_cast<float>(v >> 24) / 255.0f;
  };
  unpack(target, out);
  unpack(replacement, out + 4);
}

int BrightClipFilterConstants(float threshold, int fill, const float* color, float out[12]) {
  const float c[8] = {threshold, threshold, threshold, threshold,
                      kFilterLuma[0], kFilterLuma[1], kFilterLuma[2], kFilterLuma[3]};
  std::memcpy(out, c, sizeof c);
  // The third register is written only here. When 2 is returned, out[8] to out[11] keep whatever
  // they held, so the caller must go by the returned count.
  if (fill != 0 && color != nullptr) {
    std::memcpy(out + 8, color, 16);
    return 3;
  }
  return 2;
}

int DownScaleFilterOffsets(int factor, float out[16][2]) {
  const int f = factor <= 2 ? 2 : factor <= 4 ? 4 : 8;
  if (f == 2) {
    out[0][0] = out[0][1] = 0.0f;
    return 1;
  }
  // Offsets run from -reach to reach in steps of 2: -1 and 1 for factor 4, and -3, -1, 1, 3 for
  // factor 8. Each is the centre of a 2x2 texel block, so 4 blocks fill a 4x4 area and 16 fill
  // 8x8, which is also the most rows the array has.
  const int reach = f == 4 ? 1 : 3;
  int n = 0;
  for (int y = -reach; y <= reach; y += 2)
    for (int x = -reach; x <= reach; x += 2) {
      out[n][0] = static_cast<float>(x);
      out[n][1] = static_cast<float>(y);
      ++n;
    }
  return n;
}

// The distances run 0, 1.5, 3.5, 5.5 and so on. Each one after the first lies halfway between two
// neighbouring texels, 1 and 2, then 3 and 4, so a linearly filtered fetch there takes in both.
float GaussTapDistance(int k) { return k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f; }

void ScalingFilterQuad(int bicubic, float x0, float y0, float x1, float y1, float z, float tw, float th,
                       float out[4 * 21]) {
  // Float 4 of each vertex is never written below, nor are the last two coordinate pairs in the
  // Lanczos form, so they rely on this clearing.
  std::memset(out, 0, sizeof(float) * 4 * 21);
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of the index means right and bit 1 means bottom, which gives the order top-left,
    // top-right, bottom-left, bottom-right.
    const bool right = (i & 1) != 0, bottom = (i & 2) != 0;
    float* p = out + i * 21;
    p[0] = right ? x1 : x0;
    p[1] = bottom ? y1 : y0;
    p[2] = z;
    p[3] = 1.0f;
    const float u = right ? 1.0f : 0.0f, v = bottom ? 1.0f : 0.0f;
    float* pairs = p + 5;
    // The eight bicubic pairs are two columns, 1.5 and 0.5 texels left of the corner, each with
    // four rows from -1.5 to 1.5 texels. The texture sizes are divisors here and must not be 0.
    if (bicubic != 0) {
      for (int j = 0; j < 4; ++j) {
        const float e = (static_cast<float>(j) - 1.5f) / th;
        pairs[2 * j] = u - 1.5f / tw;
        pairs[2 * j + 1] = v + e;
        pairs[8 + 2 * j] = u - 0.5f / tw;
        pairs[8 + 2 * j + 1] = v + e;
      }
    } else {
      // The Lanczos form stores one column, half a texel left of the corner, with six rows from
      // -2.5 to 2.5 texels.
      for (int j = 0; j < 6; ++j) {
        pairs[2 * j] = u - 0.5f / tw;
        pairs[2 * j + 1] = v + (static_cast<float>(j) - 2.5f) / th;
      }
    }
  }
}

const char* GraphBlendShaderName(int kind) {
  static const char* const kNames[34] = {
      "BasBF_Normal.pso",           nullptr,
      "BasBF_Multiple.pso",         "BasBF_Difference.pso",
      "BasBF_Add.pso",              "BasBF_Screen.pso",
      "BasBF_Overlay.pso",          "BasBF_Dodge.pso",
      "BasBF_Burn.pso",             "BasBF_Darken.pso",
      "BasBF_Lighten.pso",          "BasBF_SoftLight.pso",
      "BasBF_HardLight.pso",        "BasBF_Exclusion.pso",
      "BasBF_Normal_AlphaCh.pso",   "BasBF_Add_AlphaCh.pso",
      "BasBF_Multiple_AOnly.pso",   "BasBF_Normal_PMA.pso",
      nullptr,                      "BasBF_Multiple_PMA.pso",
      "BasBF_Difference_PMA.pso",   "BasBF_Add_PMA.pso",
      "BasBF_Screen_PMA.pso",       "BasBF_Overlay_PMA.pso",
      "BasBF_Dodge_PMA.pso",        "BasBF_Burn_PMA.pso",
      "BasBF_Darken_PMA.pso",       "BasBF_Lighten_PMA.pso",
      "BasBF_SoftLight_PMA.pso",    "BasBF_HardLight_PMA.pso",
      "BasBF_Exclusion_PMA.pso",    "BasBF_Normal_AlphaCh_PMA.pso",
      "BasBF_Add_AlphaCh_PMA.pso",  "BasBF_Multiple_AOnly_PMA.pso"};
  // A premultiplied form sits 17 places after its plain one: kind 4 is the plain add and kind 21
  // its premultiplied twin. The null entries keep that spacing, so they must stay in the table.
  return kind >= 0 && kind < 34 ? kNames[kind] : nullptr;
}

// Selectors 0 to 3 name the red, green, blue and alpha of the source, 4 to 7 those of the blend
// image. The cases are tried from the most specialised to the general shader. Callers must use the
// returned selectors and swap flag, not their own arguments, since both may have been changed to
// fit the chosen shader.
ChannelMixShaderChoice ChooseChannelMixShader(int red, int green, int blue, int alpha, int pma) {
  ChannelMixShaderChoice out{};
  const int p = pma != 0 ? 1 : 0;
  int* sel = out.selectors;
  sel[0] = red, sel[1] = green, sel[2] = blue, sel[3] = alpha;
  // Out-of-range selectors become 15, which fails the test for values below 8 and so leads to the
  // general shader.
  for (int i = 0; i < 4; ++i)
    if (sel[i] < 0 || sel[i] > 15) sel[i] = 15;
  const char* letters = "RGBA";
  out.number = -1;
  auto all_below = [&](int limit) { return sel[0] < limit && sel[1] < limit && sel[2] < limit && sel[3] < limit; };
  auto all_from = [&](int low, int high) {
    for (int i = 0; i < 4; ++i)
      if (sel[i] < low || sel[i] > high) return false;
    return true;
  };
  // The four selectors are digits in base 4, with the premultiplied switch as the lowest bit.
  // Selectors 0, 1, 2, 3 give 27 * 2 = 54, slot 180; the largest number, 511, gives slot 637.
  auto number = [&] { return (((sel[0] * 4 + sel[1]) * 4 + sel[2]) * 4 + sel[3]) * 2 + p; };
  const bool any_general = !all_below(8);
  if (!any_general && all_below(4)) {
    out.number = number();
    out.slot = 126 + out.number;
  } else if (!any_general && all_from(4, 7)) {
    // When all four channels come from the blend image, swapping the images brings the selectors
    // down to 0 to 3, so the same set of shaders serves both cases.
    out.swap = 1;
    for (int i = 0; i < 4; ++i) sel[i] -= 4;
    out.number = number();
    out.slot = 126 + out.number;
  } else if (!any_general && sel[0] == sel[1] && sel[1] == sel[2] && sel[0] != 3 && sel[0] != 7 &&
             (sel[0] < 4 ? sel[3] >= 4 : sel[3] < 4)) {
    // Here one colour channel feeds red, green and blue while alpha comes from the other image. If
    // the colour is the blend's, the images swap: 5, 5, 5, 2 becomes 1, 1, 1, 6, which names
    // RGBAMix_SGSGSGBB.pso in slot 106.
    if (sel[0] >= 4) {
      out.swap = 1;
      for (int i = 0; i < 3; ++i) sel[i] -= 4;
      sel[3] += 4;
    }
    std::snprintf(out.name, sizeof out.name, "RGBAMix_S%cS%cS%cB%c%s.pso", letters[sel[0]], letters[sel[1]],
                  letters[sel[2]], letters[sel[3] - 4], p ? "_PMA" : "");
    // The blend's selector stays 4 to 7 here: slots 94 to 117 for greys of red, green and blue.
    out.slot = 86 + (sel[0] * 4 + sel[3]) * 2 + p;
    out.named = 1;
  } else if (!any_general && ((sel[0] == 0 && sel[1] == 1 && sel[2] == 2 && sel[3] >= 4) ||
                              (sel[0] == 4 && sel[1] == 5 && sel[2] == 6 && sel[3] < 4))) {
    // Here the colours stay in place and only alpha comes from the other image, with the same swap
    // as for greys: 4, 5, 6, 3 becomes 0, 1, 2, 7 and takes slot 92.
    if (sel[0] == 4) {
      out.swap = 1;
      for (int i = 0; i < 3; ++i) sel[i] -= 4;
      sel[3] += 4;
    }
    std::snprintf(out.name, sizeof out.name, "RGBAMix_SRSGSBB%c%s.pso", letters[sel[3] - 4], p ? "_PMA" : "");
    // The blend's alpha selector 4 to 7: slots 86 to 93, below the greys.
    out.slot = 78 + sel[3] * 2 + p;
    out.named = 1;
  } else {
    // Any other mix, such as 0, 1, 6, 3, keeps its selectors and order of images, and number stays
    // -1 so that the name is used.
    std::snprintf(out.name, sizeof out.name, "%s", p ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
    out.slot = 84 + p;
  }
  return out;
}

int FilterWorkGraph(int& entry, int float_flag, int float_channel_bits, int class_w, int class_h) {
  // A live entry is returned without comparing its size or format with the arguments, so the
  // caller must keep a separate entry for each combination.
  if (entry >= 0 && GetGraphData(entry) != nullptr) return entry;
  const int w = 1 << class_w, h = 1 << class_h;
  GraphCreateSettings settings;
  InitGraphCreateSettingsForFilter(&settings, 32, 1);
  settings.drawable_float = float_flag != 0 ? 1 : 0;
  if (float_flag != 0 && float_channel_bits > 0) {
    // The channel bits count only with a channel count: without one a drawable float image
    // takes half floats whatever the bits, and a graph of 32-bit floats filtered into itself
    // would lose its precision in the work target.
    settings.channel_count = 4;
    settings.drawable_channel_count = 4;
    settings.channel_bits = float_channel_bits;
  }
  entry = MakeGraphFromSettings(&settings, w, h, 0, 0, 0);
  if (entry < 0) {
    LogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", w, h);
    entry = -1;
    return -1;
  }
  // The address of the entry itself is registered, so the entry must stay in place for as long as
  // the graph lives.
  SetHandleLostFlag(entry, &entry);
  return entry;
}

int FilterFloatChannelBits(const GraphImageFormat& format) {
  if (format.channel_bits != 0) return format.channel_bits >= 32 ? 32 : 16;
  const int channels = format.channel_count != 0 ? format.channel_count : 4;
  // With no channel bits named, 128 colour bits over four channels give 32 and 64 give 16.
  // Anything below 32 counts as 16.
  return format.color_bits / channels >= 32 ? 32 : 16;
}

int FilterHandleTextureSize(int handle, int* width, int* height) {
  if (GetGraphTextureSize(handle, width, height) == 0) return 0;
  // A shadow map is one texture of its own size.
  const ShadowMapHandleData* map = GetShadowMapData(handle);
  if (map == nullptr) return -1;
  *width = map->width;
  *height = map->height;
  return 0;
}

int FilterTextureSize(int graph, float* width, float* height) {
  int w = 0, h = 0;
  // Sizes below 1 are refused so that callers can divide by the result, as FilterLookupRectangle
  // does. On failure the outputs are left untouched.
  if (FilterHandleTextureSize(graph, &w, &h) != 0 || w < 1 || h < 1) return -1;
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
  return 0;
}

void FilterLookupRectangle(int graph, float out[4]) {
  // The whole texture is set first, so every early return below leaves a usable rectangle.
  out[0] = out[1] = 0.0f;
  out[2] = out[3] = 1.0f;
  const GraphHandleData* g = GetGraphData(graph);
  float w = 0.0f, h = 0.0f;
  if (g == nullptr || g->tile_count < 1 || FilterTextureSize(graph, &w, &h) != 0) return;
  const GraphDrawTile& t = GraphTiles(g)[0];
  out[0] = static_cast<float>(t.source_x) / w;
  out[1] = static_cast<float>(t.source_y) / h;
  out[2] = static_cast<float>(t.source_x + t.width) / w;
  out[3] = static_cast<float>(t.source_y + t.height) / h;
}

int FilterBlendRectangle(const GraphFilterInfo& info, const GraphHandleData* blend, FilterTexelRect* out) {
  if (blend == nullptr || blend->tile_count < 1) return -1;
  const GraphDrawTile& tile = GraphTiles(blend)[0];
  if (info.extra[kBlendExtraPositionGiven] == 0) {
    *out = {tile.source_x, tile.source_y, tile.source_x + tile.width, tile.source_y + tile.height};
    return 0;
  }
  // In 64 bits, held to the int range: the position and the end point are the caller's.
  auto held = [](int64_t v) {
    return static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  };
  const int64_t left = int64_t{tile.source_x} + info.blend_x, top = int64_t{tile.source_y} + info.blend_y;
  // The end point counts from the tile's corner, not from the shifted start. With the tile at x 10
  // and blend_x 5, an end x of 50 gives 15 to 60; without an end point, a source 100 wide gives 15
  // to 115.
  const bool end = info.extra[kBlendExtraEndGiven] != 0;
  *out = {held(left), held(top),
          held(end ? int64_t{tile.source_x} + info.extra[kBlendExtraEndX] : left + (info.x2 - info.x1)),
          held(end ? int64_t{tile.source_y} + info.extra[kBlendExtraEndY] : top + (info.y2 - info.y1))};
  return 0;
}

bool FilterPassReadsItsDestination(const GraphFilterInfo& info, int dest) {
  // The back screen has no graph data, so for it only an equal handle counts as reading.
  const GraphHandleData* written = dest == kDrawScreenBack ? nullptr : GetGraphData(dest);
  const auto reads = [&](int handle) {
    if (handle == dest) return true;
    const GraphHandleData* read = written != nullptr ? GetGraphData(handle) : nullptr;
    // Graphs cut from one image have different handles but share the image pointer, which is why
    // the handles alone are not enough.
    return read != nullptr && read->image != nullptr && read->image == written->image;
  };
  return reads(info.source) || (info.blend_form != 0 && reads(info.blend_graph));
}

FilterPassPlan PlanFilterPass(const GraphFilterInfo& info, const GraphHandleData* call_source, bool separate) {
  FilterPassPlan plan{false, -1, 0};
  if (call_source != nullptr && info.pass == 0) {
    const GraphDrawTile* first = GraphTiles(call_source);
    plan.assemble = call_source->tile_count > 1 || first->source_x != 0 || first->source_y != 0;
  }
  // With a work image, passes alternate between slot 0 and the destination so that the last one,
  // pass_count - 1, never lands in slot 0. Of three passes only pass 1 writes slot 0; of two, only
  // pass 0. The copy moves to slot 1 in that case, so output and assembled copy never share a
  // slot.
  if (info.work_image != 0 && (info.pass & 1) == (info.pass_count & 1)) {
    plan.out_slot = 0;
    plan.copy_slot = 1;
  } else if (separate) {
    plan.out_slot = 1;
  }
  return plan;
}

int FilterOutputSize(const GraphFilterInfo& info, const GraphHandleData* call_source, bool assemble, int source,
                     int* width, int* height) {
  if (assemble && call_source != nullptr) {
    *width = call_source->width;
    *height = call_source->height;
  } else if (FilterHandleTextureSize(source, width, height) != 0) {
    return -1;
  }
  const int scale = info.scale_factor > 1 ? info.scale_factor : 1;
  // The output shrinks by the scale factor but its position does not: dest_x 10 and a source 200
  // wide at factor 2 need 110 texels. Factors below 1 count as 1, which also keeps the division
  // valid.
  const int need_w = info.dest_x + (info.x2 - info.x1) / scale, need_h = info.dest_y + (info.y2 - info.y1) / scale;
  if (*width < need_w) *width = need_w;
  if (*height < need_h) *height = need_h;
  return 0;
}

int FilterCachedShader(int slot, const char* file_name, int (*create)(const char* file_name, int kind),
                       const char16_t* failure_format) {
  int* cache = GetGraphFilterShaderCache();
  // 638 is one past the highest slot ChooseChannelMixShader can return, 126 + 511. The limit must
  // grow with any new slots, here and in FilterAllSourceMixShader.
  if (slot < 0 || slot >= 638 || file_name == nullptr) return -1;
  if (cache[slot] >= 0 && GetShaderData(cache[slot]) != nullptr) return cache[slot];
  const int handle = create(file_name, 1);
  if (handle < 0) {
    // The name is widened one char at a time, which is correct for ASCII names such as those in
    // the tables above.
    LogFormatUtf16(failure_format, std::u16string(file_name, file_name + std::strlen(file_name)).c_str());
    return -1;
  }
  cache[slot] = handle;
  // The slot is handed over by address, so a lost shader empties its own cache place and the next
  // call makes it again.
  SetHandleLostFlag(handle, &cache[slot]);
  return handle;
}

int FilterAllSourceMixShader(int slot, int number, int (*create)(int number)) {
  int* cache = GetGraphFilterShaderCache();
  if (slot < 0 || slot >= 638 || number < 0 || number > 511) return -1;
  if (cache[slot] >= 0 && GetShaderData(cache[slot]) != nullptr) return cache[slot];
  const int handle = create(number);
  if (handle < 0) {
    // Either failure reaches the caller as -1. Nothing is stored in the slot, so the next request
    // calls create again.
    if (handle != -2) LogFormatUtf16(kChannelMixAllSourceFailure);
    return -1;
  }
  cache[slot] = handle;
  SetHandleLostFlag(handle, &cache[slot]);
  return handle;
}

}  // namespace ZiDiv
