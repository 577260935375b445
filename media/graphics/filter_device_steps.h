#pragma once
// What the two device back ends' filter passes choose alike: the work-target size classes, the
// filter shader of each mode (its cache slot and archive name), the constants the modes write
// (the same values on both devices, only the register layout differs), the down-scale and
// scaling-quad coordinates, the blend shader names and the channel-mix shader rule.
#include <cstdint>

namespace ZiDiv {

struct GraphFilterInfo;
struct GraphHandleData;
struct GraphImageFormat;

// Size classes of the work targets: the smallest n with 2^n >= size (0 for 1), at most 17.
inline constexpr int kFilterSizeClasses = 18;
int FilterSizeClass(int size);

// The work target of a table entry: the graph the entry names while it lives, else a new
// drawable graph of 2^class_w x 2^class_h (float when asked, with `float_channel_bits` bits a
// channel where that is above 0) kept in the entry, which the graph's loss resets to -1. -1 when
// the graph cannot be made (logged).
int FilterWorkGraph(int& entry, int float_flag, int float_channel_bits, int class_w, int class_h);
// The bits a channel of a float image holds: its channel bits where it names them, else its
// colour bits shared among its channels (four where it names none): 16 or 32.
int FilterFloatChannelBits(const GraphImageFormat& format);

// A graph's texture size as floats (a shadow map's: its own size); -1 when the handle has none.
int FilterTextureSize(int graph, float* width, float* height);
// The same in whole texels.
int FilterHandleTextureSize(int handle, int* width, int* height);

// What a pass draws through: whether the call's source is first assembled into one work target
// (the first pass over a graph of several pieces or one cut from a larger texture), the work slot
// of the pass's output (-1: straight into the destination) and the slot of the assembled copy.
// `separate`: the destination cannot be drawn into while it is read.
struct FilterPassPlan {
  bool assemble;
  int out_slot;
  int copy_slot;
};
// `call_source`: the call's source graph, or null for a source that is one whole texture (a
// shadow map), which is never assembled.
FilterPassPlan PlanFilterPass(const GraphFilterInfo& info, const GraphHandleData* call_source, bool separate);
// Whether a pass into `dest` would read `dest` too: the call's source, or the blend image of a
// blend, is the destination or a graph cut from the same image. A device cannot sample a
// texture while it draws into it, so such a pass draws into a work target that is copied back
// at the end.
bool FilterPassReadsItsDestination(const GraphFilterInfo& info, int dest);

// The size a pass's output work target needs: the assembled source's, or the current source's
// texture (a graph's or a shadow map's), grown to hold the output rectangle at its destination
// position. -1 when the source has no texture.
int FilterOutputSize(const GraphFilterInfo& info, const GraphHandleData* call_source, bool assemble, int source,
                     int* width, int* height);

// The filter shader of a cache slot: the cached handle while it lives, else one made by `create`
// (from the archive member `file_name`, as a pixel shader) and kept in the slot, which the
// handle's loss resets. -1 for a bad slot or name, or when the shader cannot be made (logged
// with `failure_format`, whose %s takes the name).
inline constexpr const char16_t* kFilterShaderFailure = u"フィルター用シェーダーの作成に失敗しました %s";
inline constexpr const char16_t* kChannelMixShaderFailure = u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s";
int FilterCachedShader(int slot, const char* file_name, int (*create)(const char* file_name, int kind),
                       const char16_t* failure_format = kFilterShaderFailure);
// The all-source channel-mix shader `number` (0 to 511) in its cache slot: the cached handle while
// it lives, else one made by `create` and kept. `create` answers -2 when the back end's pack holds
// no code for it (nothing is made and nothing logged), -1 when the shader cannot be made (logged
// with kChannelMixAllSourceFailure, which names nothing).
inline constexpr const char16_t* kChannelMixAllSourceFailure = u"RGBAMixS フィルター用シェーダーの作成に失敗しました";
int FilterAllSourceMixShader(int slot, int number, int (*create)(int number));

// The rectangle of the blend graph's texture, in texels, that a blend pass samples over its
// output: the blend graph's first draw tile; with the blend position given, from the tile's
// corner plus that position to the tile's corner plus the end point when it is given, else to
// the start plus the size of the source rectangle. -1 when the graph has no draw tile.
struct FilterTexelRect {
  int left, top, right, bottom;
};
int FilterBlendRectangle(const GraphFilterInfo& info, const GraphHandleData* blend, FilterTexelRect* out);

// A filter shader: its slot in the shader cache and its name in the filter archive.
struct FilterShaderRef {
  int slot;
  const char* name;
};
FilterShaderRef GaussFilterShader(int kernel_size);
FilterShaderRef DownScaleFilterShader(int factor);
// Any comparison but 5 (greater) counts as less; any fill flag but 0 fills.
FilterShaderRef BrightClipFilterShader(int comparison, int fill, int pma);
FilterShaderRef GradientMapFilterShader(int reverse, int pma);
// Modes 13 to 16 by the mode and whether a UV graph is given.
FilterShaderRef YuvFilterShader(int mode, int separate);
// The one-shader modes with a premultiplied form: mono, brightness scale, invert, level, two
// colour, replacement (by mode number 0 to 12; the slot adds the premultiplied switch).
FilterShaderRef PlainFilterShader(int mode, int pma);

// Constants both devices write, in float4 registers from c0.
void MonoFilterConstants(float cb, float cr, float out[8]);
void BrightnessScaleFilterConstants(int low, int high, float out[4]);
void HsbFilterConstants(float hue_sixths, float saturation, float bright, float out[12]);
void LevelFilterConstants(float minimum, float maximum, float after_minimum, float after_maximum, float out[4]);
void TwoColorFilterConstants(float threshold, const float* color1, const float* color2, float out[12]);
void ReplacementFilterConstants(uint32_t target, uint32_t replacement, float out[8]);
// The registers of the bright clip: 2, or 3 with a fill colour (filled and given).
int BrightClipFilterConstants(float threshold, int fill, const float* color, float out[12]);
inline constexpr float kFilterLuma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// The lookup constants of the gradient map and the level: c0 the luminance weights (or the
// level's values, already in out[0..3]), c1 the lookup graph's first draw tile inside its
// texture in texture fractions (left, top, right, bottom), the same rectangle the pass puts
// into the extra texture coordinates; the whole texture when the graph has no tile or texture.
void FilterLookupRectangle(int graph, float out[4]);

// The down-scale's sample offsets in texels (x, y), rows of x first: 1, 4 or 16 of them.
int DownScaleFilterOffsets(int factor, float out[16][2]);
// The Gauss tap distance of tap k (0 to 15) in texels: 0, then 2k - 0.5.
float GaussTapDistance(int k);

// The custom quad of the scaling modes, four filter vertices of 21 floats (top-left, top-right,
// bottom-left, bottom-right): corners at (x0, y0)-(x1, y1), z, 1/w 1, and each corner's
// coordinate pairs from its base (0 or 1) with the bicubic's or the Lanczos-3's taps.
void ScalingFilterQuad(int bicubic, float x0, float y0, float x1, float y1, float z, float texture_width,
                       float texture_height, float out[4 * 21]);

// The shader of a blend kind (0 to 33), null for 1, 18 and any other value.
const char* GraphBlendShaderName(int kind);

// The channel-mix shader of four selectors (as adjusted: the images swapped when `swap`): the
// all-source code `number` (0-511) when it is 0 or more, else the named member `name`.
struct ChannelMixShaderChoice {
  int slot;
  int number;
  int swap;
  int named;  // one of the shaders made by name (not the general one): its own failure text
  int selectors[4];
  char name[64];
};
ChannelMixShaderChoice ChooseChannelMixShader(int red, int green, int blue, int alpha, int pma);

}  // namespace ZiDiv
