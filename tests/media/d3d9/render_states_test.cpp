// What the older device's OpenGL stand-in takes and what it refuses: the README's list of its
// refusals is exactly what it refuses (each item probed); every render state of the interface
// takes the value a new device holds; and the states it carries out beyond the back end's own
// needs do what they say: colour write masks, the constant blend factor and the factors of both
// alphas, mirror-once addressing, the sample mask and multisampling switched off, clipping
// switched off, and vertex streams past the first.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gl/gl_context.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/source_dir.h"

namespace d3d9_test {
namespace render_states {

using namespace ZiDiv;
using namespace platform::d3d9;

using Vertex = ScreenTexturedVertex;
// Has to describe the same layout as Vertex, because the draws below hand over raw Vertex arrays
// with sizeof(Vertex) as the stride and the device reads the fields through this format.
constexpr DWORD kFvf = kScreenTexturedFvf;
// Screen tests draw and read inside these bounds; the multisampling test draws on a 16 by 16
// target of its own.
constexpr int kWidth = 64, kHeight = 48;

// Render states are passed as DWORDs, so a float state travels as its bit pattern, not as a
// converted number: 1.0f becomes 0x3F800000, while a cast would give 1.
DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The README's list of what the stand-in refuses: the items between the colon of its sentence and
// the sentence's end, separated by semicolons.
std::vector<std::string> ReadmeRefusals() {
  // Nothing checks that the file opened. If it did not, the text is empty, the opening sentence is
  // not found, and the empty list that comes back fails the comparison with the probes.
  std::ifstream in(std::string(testsupport::SourceDir()) + "/README.md");
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  const std::string opening = "- The Direct3D 9 back end's OpenGL stand-in refuses";
  const size_t start = text.find(opening);
  if (start == std::string::npos) return {};
  // The item runs to the next item of the list or the end of the paragraph.
  size_t end = text.find("\n- ", start + 1);
  // A search that finds nothing gives npos, the largest size_t, so the minimum picks whichever end
  // exists. When neither does, end stays npos and the loop below stops at the text's size.
  end = std::min(end, text.find("\n\n", start));
  std::string item;
  for (size_t i = start; i < end && i < text.size(); ++i) {
    // Undoes the README's line wrapping: a newline and the indentation after it become one space,
    // so that "bump\n  mapping" reads "bump mapping" and can equal a probe's name.
    if (text[i] == '\n') {
      item += ' ';
      while (i + 1 < end && text[i + 1] == ' ') ++i;
    } else {
      item += text[i];
    }
  }
  // The list starts after the first colon and stops at the first full stop followed by a space, so
  // no item may contain ". " itself. If either mark is missing the result is an empty list.
  const size_t colon = item.find(": ");
  const size_t stop = item.find(". ", colon);
  if (colon == std::string::npos || stop == std::string::npos) return {};
  const std::string list = item.substr(colon + 2, stop - colon - 2);
  std::vector<std::string> refusals;
  size_t from = 0;
  // The last item sets from to the list's size plus 2, which ends the loop. An empty list still
  // makes one pass and yields one empty name.
  while (from <= list.size()) {
    size_t to = list.find("; ", from);
    if (to == std::string::npos) to = list.size();
    std::string one = list.substr(from, to - from);
    // The last item of the sentence is introduced by "and": "a; b; and c" gives a, b and c. An
    // item whose own name began with "and " would lose that word too.
    if (one.rfind("and ", 0) == 0) one = one.substr(4);
    refusals.push_back(one);
    from = to + 2;
  }
  return refusals;
}

// Gives each test a started Direct3D 9 back end with the screen as target and a texture stage that
// shows plain vertex colour. Tests drive the device directly through device_ and read the result
// back with Pixel.
class RenderStatesTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(kWidth, kHeight);
    ASSERT_EQ(Start(kWidth, kHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    DrawOnScreen(kWidth, kHeight, kFvf);
    // A fatal assertion inside a helper only returns from that helper, so SetUp has to look for it
    // here before it uses the device. The test framework then skips the test body as well.
    if (HasFatalFailure()) return;
    // Borrowed from the call layer: the fixture neither adds a reference nor releases one.
    device_ = GetD3D9ApiState().device;
    // Stage 0 hands the vertex colour on.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  // A quad over the pixels [left, right) x [top, bottom), its coordinates running from u0 to u1
  // across and 0 to 1 down.
  HRESULT Quad(float left, float top, float right, float bottom, uint32_t diffuse, float u0 = 0, float u1 = 1) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the corners move back by half a pixel
    // to enclose exactly the wanted ones. Left 5 and right 18 span 4.5 to 17.5, which covers the
    // centres 5 to 17. The corners go top left, top right, bottom left, bottom right, as a strip
    // of two triangles needs.
    const Vertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, diffuse, u0, 0},
                         {right - 0.5f, top - 0.5f, 0, 1, diffuse, u1, 0},
                         {left - 0.5f, bottom - 0.5f, 0, 1, diffuse, u0, 1},
                         {right - 0.5f, bottom - 0.5f, 0, 1, diffuse, u1, 1}};
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  }
  // The screen's pixel as 0xRRGGBB.
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y)) & 0xFFFFFF; }
  // Takes 0xAARRGGBB, whereas Pixel gives the colour back without its alpha. The assertion inside
  // ends only this helper, not the test that calls it.
  void Fill(uint32_t colour) { ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), S_OK); }
  IDirect3DDevice9* device_ = nullptr;
};

// Each item of the README's list, and the calls that ask the device for it: every one of them is
// refused with one of the interface's errors, and the README lists nothing else.
TEST_F(RenderStatesTest, TheReadmesListOfRefusalsIsWhatTheDeviceRefuses) {
  // A local copy, so that the probes can capture the pointer by value instead of capturing the
  // fixture.
  IDirect3DDevice9* d = device_;
  using Probe = std::function<std::vector<HRESULT>()>;
  // The keys must match the README's items word for word, brackets included. Building the map
  // calls nothing on the device; each probe runs when the loop at the end of the test reaches its
  // name. A probe returns one result for each call that must be refused, and leaves the device fit
  // for the probes after it.
  const std::map<std::string, Probe> probes = {
      {"generated texture coordinates",
       [d] { return std::vector<HRESULT>{d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL)}; }},
      {"bump mapping and premodulation",
       [d] {
         // The matrix and scale entries are asked for with values other than zero, since zero is
         // what a new device holds and is accepted, as the next test checks.
         return std::vector<HRESULT>{d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP),
                                     d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_PREMODULATE),
                                     d->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatBits(1.0f)),
                                     d->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatBits(2.0f))};
       }},
      {"the stage constant argument",
       [d] {
         // Both ways in are tried: naming the constant as an argument, and giving it a value other
         // than zero.
         return std::vector<HRESULT>{d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CONSTANT),
                                     d->SetTextureStageState(0, D3DTSS_CONSTANT, 0xFF00FF00u)};
       }},
      {"vertices blended by weights",
       [d] {
         // The tween factor is one half because zero, the value a new device holds, is taken.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_VERTEXBLEND, 1),
                                     d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 1),
                                     d->SetRenderState(D3DRS_TWEENFACTOR, FloatBits(0.5f))};
       }},
      {"point sizes and point sprites",
       [d] {
         // A size of 1 is the accepted default, so the probe asks for 2.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_POINTSIZE, FloatBits(2.0f)),
                                     d->SetRenderState(D3DRS_POINTSPRITEENABLE, 1),
                                     d->SetRenderState(D3DRS_POINTSCALEENABLE, 1)};
       }},
      {"a second world matrix",
       [d] {
         // World matrices are numbered from 256, so 257 is the second. An identity matrix leaves
         // the index as the only ground for refusing it.
         D3DMATRIX m{};
         for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
         return std::vector<HRESULT>{d->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(257), &m)};
       }},
      {"more than 8 lights at once",
       [d] {
         // Setting nine lights is allowed; only enabling the ninth while eight are on is the
         // refusal, so its result alone is returned. All nine are disabled afterwards so that
         // later probes start with no light on.
         D3DLIGHT9 light{};
         light.type = D3DLIGHT_DIRECTIONAL;
         light.direction = {0, 0, 1};
         for (DWORD i = 0; i < 9; ++i) d->SetLight(i, &light);
         for (DWORD i = 0; i < 8; ++i) d->LightEnable(i, 1);
         const HRESULT ninth = d->LightEnable(8, 1);
         for (DWORD i = 0; i < 9; ++i) d->LightEnable(i, 0);
         return std::vector<HRESULT>{ninth};
       }},
      {"positional lights that do not weaken with distance (all attenuations zero)",
       [d] {
         // The zeroed structure leaves all three attenuation factors at 0. Direct3D divides a
         // light's strength by a sum built from them, so such a light has no defined falloff.
         D3DLIGHT9 light{};
         light.type = D3DLIGHT_POINT;
         light.range = 10;
         return std::vector<HRESULT>{d->SetLight(0, &light)};
       }},
      {"stencil (its depth surfaces hold none, so stencil clears fail)",
       [d] {
         // The clear asks for stencil alone, so nothing but the missing stencil can make it fail.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_STENCILENABLE, 1),
                                     d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 1),
                                     d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0)};
       }},
      {"dithering", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_DITHERENABLE, 1)}; }},
      {"sRGB reads and writes",
       [d] {
         return std::vector<HRESULT>{d->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1),
                                     d->SetRenderState(D3DRS_SRGBWRITEENABLE, 1)};
       }},
      {"cylindrical texture wrapping",
       [d] {
         // The sixteen wrap states lie in two separate runs of eight, and this tries the first
         // state of the first run and the last of the second.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_WRAP0, D3DWRAPCOORD_0),
                                     d->SetRenderState(D3DRS_WRAP8 + 7, D3DWRAPCOORD_0)};
       }},
      {"user clip planes", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1)}; }},
      {"tessellation",
       [d] {
         // Each value differs from the default the device does accept: the position degree is 3 on
         // a new device, and the highest tessellation level 1.0.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_PATCHEDGESTYLE, 1),
                                     d->SetRenderState(D3DRS_ENABLEADAPTIVETESSELLATION, 1),
                                     d->SetRenderState(D3DRS_POSITIONDEGREE, 1),
                                     d->SetRenderState(D3DRS_MAXTESSELLATIONLEVEL, FloatBits(4.0f))};
       }},
      {"a slope-scaled depth bias",
       [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(1.0f))}; }},
      {"anti-aliased lines", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 1)}; }},
      {"w-buffering", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW)}; }},
      {"Phong shading", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_PHONG)}; }},
      {"a pixel shader's second colour as a blend factor",
       [d] {
         // The value after D3DBLEND_SRCCOLOR2 is its inverse, so both forms of the second colour
         // are covered, one as source factor and one as destination factor.
         return std::vector<HRESULT>{d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR2),
                                     d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR2 + 1)};
       }},
      {"lines that leave out their last pixel",
       [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_LASTPIXEL, 0)}; }},
      {"the debug monitor token", [d] { return std::vector<HRESULT>{d->SetRenderState(D3DRS_DEBUGMONITORTOKEN, 1)}; }},
      {"pyramidal and Gaussian texture filters",
       [d] {
         return std::vector<HRESULT>{d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_PYRAMIDALQUAD),
                                     d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_GAUSSIANQUAD)};
       }},
      {"multi-element textures and displacement maps",
       [d] {
         return std::vector<HRESULT>{d->SetSamplerState(0, D3DSAMP_ELEMENTINDEX, 1),
                                     d->SetSamplerState(0, D3DSAMP_DMAPOFFSET, 1)};
       }},
      {"volume textures of more than one level",
       [d] {
         // A level count of 0 asks for the whole chain, which for a 4x4x4 volume is three levels
         // (4, 2, 1); the second call asks for two outright. Both ways of getting more than one
         // level have to be refused.
         IDirect3DVolumeTexture9* chain = nullptr;
         IDirect3DVolumeTexture9* two = nullptr;
         const HRESULT whole = d->CreateVolumeTexture(4, 4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &chain, nullptr);
         const HRESULT levels = d->CreateVolumeTexture(4, 4, 4, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &two, nullptr);
         return std::vector<HRESULT>{whole, levels};
       }},
      {"non-maskable multisampling (render targets, depth surfaces and the back buffer may have 2 samples or more)",
       [d] {
         // Type 1 is the non-maskable kind. It is tried both for a new device's back buffer and
         // for a render target, with otherwise ordinary parameters so that the sample type decides
         // the outcome.
         IDirect3D9* direct3d = GetD3D9ApiState().direct3d;
         D3DPRESENT_PARAMETERS p{};
         p.back_buffer_width = 16, p.back_buffer_height = 16;
         p.back_buffer_format = D3DFMT_X8R8G8B8;
         p.back_buffer_count = 1;
         p.multisample_type = static_cast<D3DMULTISAMPLE_TYPE>(1);
         p.swap_effect = D3DSWAPEFFECT_DISCARD;
         p.windowed = 1;
         IDirect3DDevice9* other = nullptr;
         IDirect3DSurface9* surface = nullptr;
         return std::vector<HRESULT>{
             direct3d->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &p, &other),
             d->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(1), 0, 0, &surface,
                                   nullptr)};
       }},
      {"vertices read from a stream other than the first (other streams may be bound)",
       [d] {
         // The declaration takes the position from stream 1, while DrawPrimitiveUP supplies its
         // vertices as stream 0, so the shader's only input comes from a stream this draw does not
         // feed.
         static const char kVertex[] =
             "//!stage vertex\n#version 330 core\nin vec4 in_position0;\nvoid main() { gl_Position = in_position0; }\n";
         const D3DVERTEXELEMENT9 elements[] = {{1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
         IDirect3DVertexDeclaration9* declaration = nullptr;
         IDirect3DVertexShader9* shader = nullptr;
         d->CreateVertexDeclaration(elements, &declaration);
         // The size leaves out the string's terminating zero.
         d->CreateVertexShader(kVertex, sizeof kVertex - 1, &shader);
         d->SetVertexShader(shader);
         d->SetVertexDeclaration(declaration);
         const float corners[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1}};
         const HRESULT result = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, 16);
         // The format is set last because a vertex declaration and an FVF replace each other on
         // the device; clearing the declaration afterwards could undo it. The two objects are
         // unbound before they are released.
         d->SetVertexDeclaration(nullptr);
         d->SetVertexShader(nullptr);
         d->SetFVF(kFvf);
         if (declaration != nullptr) declaration->Release();
         if (shader != nullptr) shader->Release();
         return std::vector<HRESULT>{result};
       }},
      {"a bound on the frames queued ahead of the display (the maximum frame latency)",
       [d] { return std::vector<HRESULT>{d->SetMaximumFrameLatency(1)}; }},
  };
  const std::vector<std::string> listed = ReadmeRefusals();
  std::vector<std::string> probed;
  // The map iterates in key order, so these names are already sorted; only the README's list needs
  // sorting below.
  for (const auto& [name, probe] : probes) probed.push_back(name);
  std::vector<std::string> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  // Compares whole lists, so an item without a probe, a probe without an item and an item listed
  // twice each fail here.
  EXPECT_EQ(sorted, probed);
  for (const std::string& name : listed) {
    const auto found = probes.find(name);
    // A name without a probe has already failed the comparison above, so it is passed over and the
    // other items are still probed.
    if (found == probes.end()) continue;
    // The probes run in the README's order. Either of the two errors counts as a refusal; S_OK
    // does not.
    for (const HRESULT result : found->second())
      EXPECT_TRUE(result == D3DERR_INVALIDCALL || result == D3DERR_NOTAVAILABLE) << name << ": " << std::hex << result;
  }
}

// Every render state of the interface with the value a new device holds, written from the
// interface: each is taken at that value, and a state number the interface has not is refused.
TEST_F(RenderStatesTest, EveryRenderStateOfTheInterfaceTakesTheValueANewDeviceHolds) {
  // kOne is the bit pattern of 1.0f, for the states that hold floats.
  constexpr DWORD kOne = 0x3F800000u, kAll = 0xFFFFFFFFu;
  // Includes states whose other values the device refuses. The position degree, for instance, is
  // taken here at 3 and refused at 1 in the test above, so a refusal has to depend on the value
  // and not on the state alone.
  std::map<DWORD, DWORD> defaults = {
      {D3DRS_ZENABLE, 0}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_LASTPIXEL, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_DITHERENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0},
      {D3DRS_FOGENABLE, 0}, {D3DRS_SPECULARENABLE, 0}, {D3DRS_FOGCOLOR, 0}, {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRS_FOGSTART, 0}, {D3DRS_FOGEND, kOne}, {D3DRS_FOGDENSITY, kOne}, {D3DRS_RANGEFOGENABLE, 0},
      {D3DRS_STENCILENABLE, 0}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILREF, 0},
      {D3DRS_STENCILMASK, kAll}, {D3DRS_STENCILWRITEMASK, kAll}, {D3DRS_TEXTUREFACTOR, kAll},
      {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1}, {D3DRS_AMBIENT, 0}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
      {D3DRS_COLORVERTEX, 1}, {D3DRS_LOCALVIEWER, 1}, {D3DRS_NORMALIZENORMALS, 0},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_VERTEXBLEND, 0}, {D3DRS_CLIPPLANEENABLE, 0}, {D3DRS_POINTSIZE, kOne}, {D3DRS_POINTSIZE_MIN, kOne},
      {D3DRS_POINTSPRITEENABLE, 0}, {D3DRS_POINTSCALEENABLE, 0}, {D3DRS_POINTSCALE_A, kOne},
      {D3DRS_POINTSCALE_B, 0}, {D3DRS_POINTSCALE_C, 0}, {D3DRS_MULTISAMPLEANTIALIAS, 1},
      {D3DRS_MULTISAMPLEMASK, kAll}, {D3DRS_PATCHEDGESTYLE, 0}, {D3DRS_DEBUGMONITORTOKEN, 0},
      {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)}, {D3DRS_INDEXEDVERTEXBLENDENABLE, 0}, {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_TWEENFACTOR, 0}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_POSITIONDEGREE, 3}, {D3DRS_NORMALDEGREE, 1},
      {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_SLOPESCALEDEPTHBIAS, 0}, {D3DRS_ANTIALIASEDLINEENABLE, 0},
      {D3DRS_MINTESSELLATIONLEVEL, kOne}, {D3DRS_MAXTESSELLATIONLEVEL, kOne}, {D3DRS_ADAPTIVETESS_X, 0},
      {D3DRS_ADAPTIVETESS_Y, 0}, {D3DRS_ADAPTIVETESS_Z, kOne}, {D3DRS_ADAPTIVETESS_W, 0},
      {D3DRS_ENABLEADAPTIVETESSELLATION, 0}, {D3DRS_TWOSIDEDSTENCILMODE, 0},
      {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
      {D3DRS_COLORWRITEENABLE1, 0xF}, {D3DRS_COLORWRITEENABLE2, 0xF}, {D3DRS_COLORWRITEENABLE3, 0xF},
      {D3DRS_BLENDFACTOR, kAll}, {D3DRS_SRGBWRITEENABLE, 0}, {D3DRS_DEPTHBIAS, 0},
      {D3DRS_SEPARATEALPHABLENDENABLE, 0}, {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
      {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD}};
  // Adds the sixteen wrap states, whose two runs of eight are not next to each other.
  for (DWORD i = 0; i < 8; ++i) defaults[D3DRS_WRAP0 + i] = defaults[D3DRS_WRAP8 + i] = 0;
  // Guards the table itself: a map silently drops a repeated key, so a state written twice in
  // place of another would show as a smaller count. The wrap states make up 16 of the 103.
  ASSERT_EQ(defaults.size(), 103u);
  // Walks every number up to 255, gaps included, so a number missing from the table must be
  // refused even with the harmless value 0.
  for (DWORD state = 0; state < 256; ++state) {
    const auto found = defaults.find(state);
    if (found != defaults.end()) {
      EXPECT_EQ(device_->SetRenderState(state, found->second), S_OK) << state;
    } else {
      EXPECT_EQ(device_->SetRenderState(state, 0), D3DERR_INVALIDCALL) << state;
    }
  }
  // One past the range walked above, where a lookup limited to 256 entries would end.
  EXPECT_EQ(device_->SetRenderState(256, 0), D3DERR_INVALIDCALL);
  // The bump-mapping and stage-constant states of a stage take the value a new device holds.
  for (const DWORD state : {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT00 + 1, D3DTSS_BUMPENVMAT00 + 2, D3DTSS_BUMPENVMAT11,
                            D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET, D3DTSS_CONSTANT})
    EXPECT_EQ(device_->SetTextureStageState(3, state, 0), S_OK) << state;
}

// The colour write masks keep the channels they leave out at the target's value, on an opaque
// quad drawn over a filled screen; clipping switched off draws the same.
TEST_F(RenderStatesTest, ColourWriteMasksKeepTheChannelsTheyLeaveOut) {
  // The mask's bits are 1 for red, 2 for green, 4 for blue and 8 for alpha; want is 0xRRGGBB.
  struct Case {
    const char* name;
    DWORD mask;
    DWORD clipping;
    uint32_t want;
  };
  // Mask 0x9 writes red and alpha, so red comes from the quad (C0) while green and blue stay as
  // filled (20 and 30), giving C02030. Mask 0x6 leaves only red as filled: 10D0E0.
  const Case cases[] = {{"all channels", 0xF, 1, 0xC0D0E0},    {"red and alpha", 0x9, 1, 0xC02030},
                        {"green alone", 0x2, 1, 0x10D030},     {"blue and green", 0x6, 1, 0x10D0E0},
                        {"none", 0x0, 1, 0x102030},            {"all channels, clipping off", 0xF, 0, 0xC0D0E0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask of the case before is still set here. The fill gives a whole background all the
    // same, because a clear ignores the mask, which the end of this test checks.
    Fill(0xFF102030u);
    ASSERT_EQ(device_->SetRenderState(D3DRS_COLORWRITEENABLE, c.mask), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_CLIPPING, c.clipping), S_OK);
    ASSERT_EQ(Quad(5, 7, 18, 16, 0xFFC0D0E0u), S_OK);
    // Reads one pixel beyond the quad on every side, so a quad that is shifted or a pixel too
    // large fails too.
    for (int y = 6; y <= 16; ++y)
      for (int x = 4; x <= 18; ++x) {
        const bool inside = x >= 5 && x < 18 && y >= 7 && y < 16;
        EXPECT_EQ(Pixel(x, y), inside ? c.want : 0x102030u) << x << "," << y;
      }
  }
  ASSERT_EQ(device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF), S_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_CLIPPING, 1), S_OK);
  // A clear writes every channel whatever the masks say.
  ASSERT_EQ(device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1), S_OK);
  // Pixel (10, 10) holds C0D0E0 from the last quad. If the red-only mask applied to clears, it
  // would now read 40D0E0 instead of 405060.
  Fill(0xFF405060u);
  EXPECT_EQ(Pixel(10, 10), 0x405060u);
  ASSERT_EQ(device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF), S_OK);
}

// The constant blend factor and the factors that set both at once mix source and target by the
// model's weights, each channel within the one step of a device's rounding.
TEST_F(RenderStatesTest, TheConstantBlendFactorAndBothAlphasMixByTheirWeights) {
  // The source's alpha, 0x60, is about 0.376, far enough from one half that an alpha weight and
  // its inverse cannot be mistaken for each other.
  const uint32_t target = 0xFF2080C0u, source = 0x60E04010u;
  // Picks one 8-bit channel and scales it to 0 to 1; the shift binds tighter than the mask. Shift
  // 24 reads the alpha.
  const auto channel = [](uint32_t c, int shift) { return static_cast<double>(c >> shift & 0xFF) / 255.0; };
  struct Case {
    const char* name;
    DWORD source_factor, destination_factor, blend_factor;
    // The weights of the source and the target for a channel (shift 16, 8, 0).
    std::function<double(int)> source_weight, target_weight;
  };
  // Its four channels all differ, so a swapped channel, or the alpha used in place of a colour,
  // would shift the result well beyond the tolerance.
  const DWORD factor = 0x33805AC0u;
  // The two "both" cases set the destination factor to zero on purpose, since the source factor
  // has to override it. For red with the source alpha, 224 * 0.376 + 32 * 0.624 is about 104; if
  // the zero were obeyed, the pixel would show about 84.
  const Case cases[] = {
      {"the constant and its inverse", D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, factor,
       [&](int shift) { return channel(factor, shift); }, [&](int shift) { return 1.0 - channel(factor, shift); }},
      {"the inverse constant and one", D3DBLEND_INVBLENDFACTOR, D3DBLEND_ONE, 0xFF404040u,
       [&](int) { return 1.0 - 0x40 / 255.0; }, [&](int) { return 1.0; }},
      {"both the source alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, factor,
       [&](int) { return channel(source, 24); }, [&](int) { return 1.0 - channel(source, 24); }},
      {"both the inverse source alpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, factor,
       [&](int) { return 1.0 - channel(source, 24); }, [&](int) { return channel(source, 24); }},
  };
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(target);
    ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, c.source_factor), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, c.destination_factor), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_BLENDFACTOR, c.blend_factor), S_OK);
    ASSERT_EQ(Quad(3, 3, 12, 9, source), S_OK);
    // A pixel well inside the quad, which covers x from 3 to 11 and y from 3 to 8.
    const uint32_t shown = Pixel(7, 5);
    for (const int shift : {16, 8, 0}) {
      // The limit of 1.0 follows the target's own clamping. It matters for the case with a
      // destination weight of one, whose weights add up to more than 1.
      const double model =
          255.0 * std::min(1.0, channel(source, shift) * c.source_weight(shift) + channel(target, shift) * c.target_weight(shift));
      EXPECT_NEAR(static_cast<double>(shown >> shift & 0xFF), model, 1.0) << "channel " << shift;
    }
    // The first column right of the quad must still show the fill.
    EXPECT_EQ(Pixel(12, 5), target & 0xFFFFFFu);
  }
  // Puts blending and its two factors back to the values a new device holds.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
}

// Mirror-once addressing reads the texture mirrored about 0 once and then clamped to its edge:
// coordinates from -1 to 2 across twelve pixels of a four-texel texture show its texels 3, 2,
// 1, 0, then 0, 1, 2, 3, then texel 3 four times. The device offers it exactly where it takes it.
TEST_F(RenderStatesTest, MirrorOnceAddressingMirrorsAboutZeroOnceThenClamps) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), S_OK);
  // Tried before the capability is looked at, so that both outcomes are checked: a device that
  // does not offer the mode must refuse it, and one that does must take it.
  const HRESULT taken = device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE);
  if ((caps.texture_address_caps & D3DPTADDRESSCAPS_MIRRORONCE) == 0) {
    EXPECT_EQ(taken, D3DERR_INVALIDCALL);
    GTEST_SKIP() << "the OpenGL driver has no mirror-once addressing";
  }
  ASSERT_EQ(taken, S_OK);
  IDirect3DTexture9* texture = nullptr;
  // A texture in the default pool cannot be locked without dynamic usage, so its texels go through
  // a surface in system memory and are copied across with UpdateSurface.
  ASSERT_EQ(device_->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  const uint32_t texels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(memory->LockRect(&locked, nullptr, 0), S_OK);
  // The image is a single row, so the surface's pitch plays no part in the copy.
  std::memcpy(locked.bits, texels, sizeof texels);
  // The surface has to be unlocked before the device may copy from it.
  memory->UnlockRect();
  ASSERT_EQ(device_->UpdateSurface(memory, nullptr, level, nullptr), S_OK);
  ASSERT_EQ(device_->SetTexture(0, texture), S_OK);
  // The fixture's stage shows the vertex colour; this test needs the texture's colour instead.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Point sampling from the one level makes each pixel exactly one texel, so colours can be
  // compared for equality.
  device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // Each pixel advances u by 3/12 = 0.25, one texel. Pixel 0 has its centre at u = -0.875,
  // mirrored to 0.875, which is texel 3; pixel 3 is at -0.125, so texel 0; pixel 8 is at 1.125,
  // beyond the edge, so texel 3 again.
  ASSERT_EQ(Quad(0, 2, 12, 3, 0xFFFFFFFFu, -1.0f, 2.0f), S_OK);
  const int shown_texel[12] = {3, 2, 1, 0, 0, 1, 2, 3, 3, 3, 3, 3};
  for (int x = 0; x < 12; ++x) EXPECT_EQ(Pixel(x, 2), texels[shown_texel[x]] & 0xFFFFFFu) << x;
  // The device holds a reference to a bound texture, so it is unbound before the releases below.
  device_->SetTexture(0, nullptr);
  device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  memory->Release();
  level->Release();
  texture->Release();
}

// On a target of four samples a pixel: a sample mask of two samples gives a white quad over black
// half its weight in the resolved pixel; multisampling switched off gives a slanted edge no pixel
// between black and white, where with it on some pixel lies between.
TEST_F(RenderStatesTest, TheSampleMaskAndMultisamplingOffReachTheSamples) {
  // Four samples a pixel is optional for a driver, so a failure to create this target skips the
  // test instead of failing it.
  IDirect3DSurface9* samples = nullptr;
  if (device_->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(4), 0, 0, &samples, nullptr) !=
      S_OK)
    GTEST_SKIP() << "no render target of four samples a pixel";
  IDirect3DSurface9* resolved = nullptr;
  // A multisampled target cannot be read directly. This one has a single sample and is created
  // lockable, to receive the averaged samples for reading back.
  ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &resolved, nullptr), S_OK);
  // Setting a render target also resets the viewport to the whole of it, so the quad's coordinates
  // now count within 16 by 16.
  ASSERT_EQ(device_->SetRenderTarget(0, samples), S_OK);
  // Uses EXPECT because the fatal assertions return without a value, which a lambda that returns
  // the colours does not allow.
  const auto resolve = [&] {
    EXPECT_EQ(device_->StretchRect(samples, nullptr, resolved, nullptr, D3DTEXF_NONE), S_OK);
    return ReadSurfaceColours(resolved);
  };
  Fill(0xFF000000u);
  // Set after the fill, so all four samples start black; the quad then writes only samples 0 and
  // 1.
  ASSERT_EQ(device_->SetRenderState(D3DRS_MULTISAMPLEMASK, 0x3), S_OK);
  ASSERT_EQ(Quad(0, 0, 16, 16, 0xFFFFFFFFu), S_OK);
  // Opened again before the copy so that neither the resolve nor the later draws run under the
  // narrow mask.
  ASSERT_EQ(device_->SetRenderState(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu), S_OK);
  std::vector<uint32_t> pixels = resolve();
  ASSERT_EQ(pixels.size(), 256u);
  // Two white samples of four average 255 * 2 / 4 = 127.5, so rounding to either 127 or 128 is
  // accepted.
  for (const uint32_t p : pixels)
    for (const int shift : {16, 8, 0}) EXPECT_NEAR(static_cast<double>(p >> shift & 0xFF), 127.5, 0.5) << std::hex << p;
  // A triangle with an edge of slope 1/3 across the target.
  const Vertex slanted[3] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                             {15.5f, 4.83f, 0, 1, 0xFFFFFFFFu, 0, 0},
                             {-0.5f, 15.5f, 0, 1, 0xFFFFFFFFu, 0, 0}};
  // Ends with multisampling on, which is what a new device holds, so nothing has to be put back.
  for (const DWORD on : {DWORD{0}, DWORD{1}}) {
    SCOPED_TRACE(on);
    Fill(0xFF000000u);
    ASSERT_EQ(device_->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, on), S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, slanted, sizeof(Vertex)), S_OK);
    pixels = resolve();
    // White and black have three equal channels, so looking at blue alone is enough.
    const bool between = std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) {
      return (p & 0xFF) != 0 && (p & 0xFF) != 0xFF;
    });
    // With multisampling off, all samples of a pixel are covered or missed together and resolve to
    // 0 or 255. With it on, the slanted edge splits some pixel's samples, which average to a value
    // between.
    EXPECT_EQ(between, on == 1);
  }
  // The screen becomes the target again before the surfaces go, so the device no longer holds the
  // multisampled one when it is released.
  ASSERT_EQ(device_->SetRenderTarget(0, D3D9ScreenSurface()), S_OK);
  resolved->Release();
  samples->Release();
}

// Streams past the first are bound and held as the interface holds them (up to the sixteenth);
// a declaration whose elements read one of them is refused at the draw.
TEST_F(RenderStatesTest, StreamsPastTheFirstAreHeldButADrawThatReadsOneIsRefused) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &buffer), S_OK);
  // Counted after the buffer is created, so the buffer is part of the number.
  const int live = LiveD3D9ObjectCount();
  ASSERT_EQ(device_->SetStreamSource(1, buffer, 0, 16), S_OK);
  // Fifteen is the sixteenth and last stream, counting from 0; the next line goes one past it.
  ASSERT_EQ(device_->SetStreamSource(15, buffer, 0, 16), S_OK);
  EXPECT_EQ(device_->SetStreamSource(16, buffer, 0, 16), D3DERR_INVALIDCALL);
  // Held by the device: the caller's release leaves it alive.
  EXPECT_EQ(buffer->Release(), 2u);
  EXPECT_EQ(LiveD3D9ObjectCount(), live);
  ASSERT_EQ(device_->SetStreamSource(1, nullptr, 0, 0), S_OK);
  // Drops the last reference and destroys the buffer, so the pointer must not be used after this
  // line; the live count falls by one.
  ASSERT_EQ(device_->SetStreamSource(15, nullptr, 0, 0), S_OK);
  EXPECT_EQ(LiveD3D9ObjectCount(), live - 1);
}

}  // namespace render_states
}  // namespace d3d9_test
