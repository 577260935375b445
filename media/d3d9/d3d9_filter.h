#pragma once
// The graph filters on the older device: the pass framework (the saved draw state around a
// filter call, the work targets each pass reads and writes, the assembly of a source made of
// several texture pieces, the copy of a work result into the destination), the filter shaders
// made from the filter archive, the pass draw (its own quad through the user-pointer draw) and
// the per-mode steps with their constants in layer 1 of the pixel constant registers.
#include <cstdint>

namespace ZiDiv {

struct GraphFilterBackend;
struct GraphFilterInfo;
struct GraphFilterParams;

// The filter table of this back end.
const GraphFilterBackend* GetD3D9GraphFilterBackend();

int GraphFilter_D3D9_ShadersUsable();
// A Shader handle of the named member of the filter archive, or -1.
int GraphFilter_D3D9_CreateShader(const char* file_name, int kind);
// The filter shader of a cache slot, made on first use; -1 (logged) when it cannot be made.
int GraphFilter_D3D9_GetShader(int slot, const char* file_name);
// The work target of a format class (float flag, 32-bit channels), size class and slot.
int GraphFilter_D3D9_GetWorkTexture(int float_flag, int channel_bits, int width, int height, int slot);
// The work-target handle stored for a size class (for tests); -1 when none.
int GraphFilter_D3D9_WorkTableEntry(int float_flag, int channel_bits, int width, int height, int slot);
// The Gauss blur's first-pass source: the source rectangle copied to the corner of work slot 2,
// its last column repeated to the target's right edge, so that the horizontal taps beyond the
// rectangle read its edge texels (the texture's own clamp gives the left edge). The work
// target, or -1.
int GraphFilter_D3D9_GaussPaddedSource(const GraphFilterInfo* info);

int GraphFilter_D3D9_SetupPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_D3D9_BeginPass(GraphFilterInfo* info, int* source, int* output);
int GraphFilter_D3D9_EndPasses();
int GraphFilter_D3D9_EndFilter(GraphFilterInfo* info, int last_output, int last_result);

// One pass: the source rectangle of the info drawn with the shader into the output at the
// destination position (divided by the divisor), the extra graph (or a blend's blend graph) in
// texture stage 1; custom vertices (four filter vertices of 21 floats) replace the quad. The
// filter constants are the pixel registers of layer 1 the step wrote. -1 without drawing when a
// graph or the shader is bad.
int GraphFilter_D3D9_DrawPass(int shader, const GraphFilterInfo* info, int linear, int divisor, int extra_graph,
                              const float* custom_vertices);
// Writes `count` float4 registers from c0 into layer 1 of the pixel constants (layers 0 and 1
// active), and lets them go again.
void GraphFilter_D3D9_SetConstants(const float* values, int count);
void GraphFilter_D3D9_ClearConstants(int count);
// The float4 registers as last written (for tests).
const float* GraphFilter_D3D9_Constants();
// Draw calls the passes made (for tests).
int GraphFilter_D3D9_PassDraws();

int GraphFilter_D3D9_Mono(GraphFilterInfo* info, float cb, float cr);
int GraphFilter_D3D9_Gauss(GraphFilterInfo* info, int kernel_size, float strength, const float* weights);
int GraphFilter_D3D9_DownScale(GraphFilterInfo* info, int factor);
int GraphFilter_D3D9_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fill, const float* color,
                                int pma);
int GraphFilter_D3D9_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma);
// Type 0 in two passes (to hue, saturation and lightness, then back), type 1 in one.
int GraphFilter_D3D9_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright, int pma);
int GraphFilter_D3D9_Invert(GraphFilterInfo* info, int pma);
int GraphFilter_D3D9_Level(GraphFilterInfo* info, float minimum, float maximum, float gamma, float after_minimum,
                           float after_maximum, int pma, int gamma_graph);
int GraphFilter_D3D9_TwoColor(GraphFilterInfo* info, float threshold, const float* color1, const float* color2,
                              int pma);
int GraphFilter_D3D9_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse, int pma);
int GraphFilter_D3D9_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma);
int GraphFilter_D3D9_PremultipliedAlpha(GraphFilterInfo* info);
int GraphFilter_D3D9_InterpolatedAlpha(GraphFilterInfo* info);
int GraphFilter_D3D9_YuvToRgb(GraphFilterInfo* info, int chroma_graph);
int GraphFilter_D3D9_Bicubic(GraphFilterInfo* info, int width, int height);
int GraphFilter_D3D9_Lanczos3(GraphFilterInfo* info, int width, int height);
// No form on this device: 0, nothing drawn.
int GraphFilter_D3D9_Ssao(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_D3D9_FloatColorScale(GraphFilterInfo* info, const float* reals);
int GraphFilter_D3D9_Blend(GraphFilterInfo* info);
int GraphFilter_D3D9_ChannelMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

}  // namespace ZiDiv
