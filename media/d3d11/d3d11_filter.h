#pragma once
// The graph filters on the device: the pass framework (which texture each pass reads and
// writes, the power-of-two work targets they ping-pong between, the assembly of a source made
// of several texture pieces, the copy of a work result into the destination), the cache of
// filter pixel shaders made from the filter archive, the pass draw, the per-mode steps, and
// user shaders (the back end's half of shader handles).
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

struct GraphFilterBackend;
struct GraphFilterInfo;
struct GraphFilterParams;
struct GraphicsBackend;

// The filter table of this back end.
const GraphFilterBackend* GetD3D11GraphFilterBackend();
// Fills the entries of a back-end table that route the graph filters and user shaders here:
// the one switch that puts the filters on the device.
void InstallD3D11GraphFilterEntries(GraphicsBackend* table);

// User shaders: kind 0 vertex, 1 pixel, 2 geometry. The handle keeps a copy of the code with
// its kind and size; with `free_code` set the code given (from the tracked allocator) is freed
// whatever the outcome, once the handle is found. -1 (logged) when the code is refused or the
// copy cannot be made, with nothing made.
int Graphics_D3D11_CreateUserShader(int handle, int kind, const void* code, int size, int free_code, int async);
// Makes the copy of a user shader's code fail as if memory ran out, until called with false.
void FailUserShaderCodeCopyForTest(bool fail);
int Graphics_D3D11_ReleaseUserShader(void* record);
// Bind the device object of a Shader handle of that stage's kind; -1 (nothing bound) for an
// invalid handle or one of another kind.
int Graphics_D3D11_SetVertexShaderFromHandle(int handle);
int Graphics_D3D11_SetPixelShaderFromHandle(int handle);
int Graphics_D3D11_SetGeometryShaderFromHandle(int handle);


int GraphFilter_D3D11_ShadersUsable();
// A Shader handle of the named member of the filter archive, or -1.
int GraphFilter_D3D11_CreateShader(const char* file_name, int kind);
// The filter shader of a cache slot, made on first use; -1 (logged) when it cannot be made.
int GraphFilter_D3D11_GetShader(int slot, const char* file_name);
// The work kind of a handle's picture: 0 integer channels, 1 float channels, 2 float channels
// of 32 bits (a graph; a shadow map's float colour counts as 1).
int GraphFilter_D3D11_WorkKind(int handle);
// The work target of a work kind, size class and slot (0 or 1), made on first use; -1.
int GraphFilter_D3D11_GetWorkTexture(int work_kind, int width, int height, int slot);
// The work-target handle stored for a size class (for tests); -1 when none.
int GraphFilter_D3D11_WorkTableEntry(int work_kind, int width, int height, int slot);
// The Gauss blur's first-pass source: the source rectangle copied to the corner of work slot 2
// (taken at the given size), its last column repeated to the target's right edge and its last
// row to the bottom edge, so that every tap beyond the rectangle reads its edge texel (the
// texture's own clamp gives the top and left edges). The work target, or -1.
int GraphFilter_D3D11_GaussPaddedSource(const GraphFilterInfo* info, int width, int height);

// What a pass reads from or draws into: a graph's first texture piece, or a shadow map's colour
// texture. All null for anything else or when the objects are missing.
struct D3D11FilterTexture {
  d3d::ID3D11Texture2D* texture = nullptr;
  d3d::ID3D11ShaderResourceView* view = nullptr;
  d3d::ID3D11RenderTargetView* target_view = nullptr;
};
D3D11FilterTexture GraphFilter_D3D11_HandleTexture(int handle);

int GraphFilter_D3D11_SetupPasses(GraphFilterInfo* info, const GraphFilterParams* params);
int GraphFilter_D3D11_BeginPass(GraphFilterInfo* info, int* source, int* output);
int GraphFilter_D3D11_EndPasses();
int GraphFilter_D3D11_EndFilter(GraphFilterInfo* info, int last_output, int last_result);

// One pass: the source rectangle of the info drawn with the shader into the output at the
// destination position, through the filter constants; the extra and third graphs are textures
// 1 and 2 (-1 none). Custom vertices (four filter vertices of 21 floats) replace both
// rectangles. -1 without drawing when a graph or the shader is bad.
int GraphFilter_D3D11_DrawPass(int shader, const GraphFilterInfo* info, int linear, int divisor, int extra_graph,
                               int extra_is_depth, const float* custom_vertices, int third_graph, int third_wrap);

// The filter constants: writes `count` float4 registers from c`first` and uploads them.
void GraphFilter_D3D11_SetConstants(int first, const float* values, int count);
// The float4 registers as last written (for tests).
const float* GraphFilter_D3D11_Constants();

int GraphFilter_D3D11_Mono(GraphFilterInfo* info, float cb, float cr);
int GraphFilter_D3D11_Gauss(GraphFilterInfo* info, int kernel_size, float strength, const float* weights);
int GraphFilter_D3D11_DownScale(GraphFilterInfo* info, int factor);
int GraphFilter_D3D11_BrightClip(GraphFilterInfo* info, int comparison, float threshold, int fill,
                                 const float* color, int pma);
int GraphFilter_D3D11_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma);
int GraphFilter_D3D11_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation, float bright,
                          int pma);
int GraphFilter_D3D11_Invert(GraphFilterInfo* info, int pma);
int GraphFilter_D3D11_Level(GraphFilterInfo* info, float minimum, float maximum, float gamma, float after_minimum,
                            float after_maximum, int pma, int gamma_graph);
int GraphFilter_D3D11_TwoColor(GraphFilterInfo* info, float threshold, const float* color1, const float* color2,
                               int pma);
int GraphFilter_D3D11_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse, int pma);
int GraphFilter_D3D11_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma);
int GraphFilter_D3D11_PremultipliedAlpha(GraphFilterInfo* info);
int GraphFilter_D3D11_InterpolatedAlpha(GraphFilterInfo* info);
int GraphFilter_D3D11_FloatColorScale(GraphFilterInfo* info, const float* reals);
// YUV to RGB (modes 13 to 16): the Y image is the source, the UV graph (or -1) the extra texture.
int GraphFilter_D3D11_YuvToRgb(GraphFilterInfo* info, int chroma_graph);
// The whole source texture scaled into (0, 0)-(width, height) of the output.
int GraphFilter_D3D11_Bicubic(GraphFilterInfo* info, int width, int height);
int GraphFilter_D3D11_Lanczos3(GraphFilterInfo* info, int width, int height);
// Ambient occlusion, one pass per call by the info's pass index: 0 the occlusion of the depth
// graph (its depth read from the red channel: graphs on this device keep no depth texture of
// their own) with the four floats (radius, bias, not read, not read), 1 its blur, 2 the mix of
// the occlusion colour (0xRRGGBB) by the strength into the colour graph.
int GraphFilter_D3D11_Ssao(GraphFilterInfo* info, int depth_graph, const float* reals, int color, float strength,
                           int color_graph);
int GraphFilter_D3D11_SsaoStep(GraphFilterInfo* info, const GraphFilterParams* params);
// The 64 sample vectors of the occlusion pass, four floats each.
const float* GraphFilter_D3D11_SsaoKernel();
// The graph blend of the info's kind (0 to 33 but 1 and 18), and the channel mix of kinds 1
// and 18 (selectors 0-3 source, 4-7 blend image channels).
int GraphFilter_D3D11_Blend(GraphFilterInfo* info);
int GraphFilter_D3D11_ChannelMix(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma);

}  // namespace ZiDiv
