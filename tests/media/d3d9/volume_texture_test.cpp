// Volume textures on the OpenGL device: the back end's full-brightness volume read back by a
// pixel shader sampling it on stage 6 at a table of texels, compared with a plain model of the
// table; and what the device refuses of volume textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_textures.h"
#include "platform/d3d9/d3d9_runtime.h"

namespace d3d9_volume_texture_test {
namespace {

using namespace platform::d3d9;

// The number serves as the width of the render target, the count of shader constants and the count
// of table points, so column i, constant i and points[i] belong together. It has to stay within
// the 224 constants the pixel shader declares.
constexpr int kPoints = 24;

// Three packed floats, 12 bytes, matching the FLOAT3 at offset 0 in kElements; sizeof(Vertex) is
// the stride of the draw.
struct Vertex {
  float x, y, z;
};
constexpr D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    D3DDECL_END,
};
// Positions pass through unchanged, so the test gives its quad directly in clip space.
const char kVertexShader[] =
    "//!stage vertex\n#version 330 core\nin vec3 in_position0;\n"
    "void main() { gl_Position = vec4(in_position0, 1.0); }\n";
// Pixel column i shows the texel of stage 6 at the whole coordinates in ps_c[i].
const char kPixelShader[] =
    "//!stage pixel\n#version 330 core\nuniform vec4 ps_c[224];\nuniform sampler3D stage_texture6;\n"
    "out vec4 colour;\n"
    "void main() { colour = texelFetch(stage_texture6, ivec3(ps_c[int(gl_FragCoord.x)].xyz), 0); }\n";

// The plain model of the table at (x, y, z) as 0xRRGGBB: white for the corner below 8 on every
// axis and for greys, else the same hue at full brightness.
uint32_t Model(int x, int y, int z) {
  // The table has 128 steps on an axis, so doubling an index 0..127 gives a channel value 0..254.
  const int in[3] = {2 * x, 2 * y, 2 * z};
  // Greys must leave here: with high equal to low the divisions below would divide by zero. Past
  // this line high is above low, and so above 0 too.
  if ((x < 8 && y < 8 && z < 8) || (in[0] == in[1] && in[1] == in[2])) return 0xFFFFFF;
  const int high = std::max({in[0], in[1], in[2]}), low = std::min({in[0], in[1], in[2]});
  // Whole-number division truncates at each step, so the order of the operations is part of the
  // expected value. Texel (100, 50, 7) gives channels 200, 100, 14 and a saturation of 186 * 255 /
  // 200 = 237.
  const int saturation = (high - low) * 255 / high;
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    // For the middle channel 100 of that example: 86 * 255 / 186 = 117, then 237 * 138 / 255 =
    // 128, so v = 127. The high channel gives 255 and the low one 18, together 0xFF7F12.
    int v = 255 - saturation * (255 - (in[c] - low) * 255 / (high - low)) / 255;
    if (in[c] == high) v = 255;
    if (in[c] == low) v = 255 - saturation;
    // The first axis ends in the red byte, the second in green, the third in blue.
    out = out << 8 | static_cast<uint32_t>(v);
  }
  return out;
}

// Gives each test its own device, also entered in the back end's global state, and checks at the
// end that no device object outlives it.
class VolumeTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // with some members still null.
    if (OpenGlD3D9Available() == 0) GTEST_SKIP() << "no OpenGL 3.3 context";
    direct3d_ = OpenGlD3D9Runtime().create9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d_, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.back_buffer_width = kPoints, p.back_buffer_height = 1;
    p.back_buffer_format = D3DFMT_X8R8G8B8;
    p.back_buffer_count = 1;
    p.swap_effect = D3DSWAPEFFECT_DISCARD;
    p.windowed = 1;
    ASSERT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &p, &device_), S_OK);
    ZiDiv::ResetDirect3D9ForTest();
    // The back end's functions take no device argument and find it here. No AddRef goes with the
    // assignment; the fixture's own pointer is the one released.
    ZiDiv::GetD3D9ApiState().device = device_;
  }
  void TearDown() override {
    // The volume belongs to the back end's state, so it is released there, while the device still
    // exists.
    ZiDiv::D3D9ReleaseAndClear(ZiDiv::GetD3D9BackendState().max_brightness_volume);
    ZiDiv::ResetDirect3D9ForTest();
    // What the device made goes first, then the device, then the Direct3D object that made it.
    for (IUnknown9* object : std::initializer_list<IUnknown9*>{pixel_shader_, vertex_shader_, declaration_, target_,
                                                               device_, direct3d_})
      if (object != nullptr) object->Release();
    EXPECT_EQ(LiveD3D9ObjectCount(), 0);
  }

  // All start null, so TearDown can tell what a test or a SetUp that stopped early really created.
  IDirect3D9* direct3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* vertex_shader_ = nullptr;
  IDirect3DPixelShader9* pixel_shader_ = nullptr;
};

// Draws one row of pixels, each fetching one table texel, and compares the row with Model.
TEST_F(VolumeTexture, AShaderReadsTheFullBrightnessTableAsAPlainModelGivesIt) {
  ASSERT_EQ(ZiDiv::Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
  // A borrowed pointer: TearDown releases the volume through the back end's state.
  IDirect3DVolumeTexture9* volume = ZiDiv::GetD3D9BackendState().max_brightness_volume;
  ASSERT_NE(volume, nullptr);
  D3DVOLUME_DESC desc{};
  ASSERT_EQ(volume->GetLevelDesc(0, &desc), S_OK);
  EXPECT_EQ(desc.pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(desc.format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.width * desc.height * desc.depth, 128u * 128u * 128u);
  // The white corner's edges, the axes, greys, mixed hues and the far corner.
  const int points[kPoints][3] = {{0, 0, 0},   {7, 7, 7},      {8, 7, 7},     {7, 8, 7},     {7, 7, 8},
                                  {8, 8, 8},   {8, 0, 0},      {0, 9, 0},     {0, 0, 100},   {127, 0, 0},
                                  {127, 127, 0}, {10, 20, 30}, {100, 50, 7},  {3, 127, 64},  {126, 127, 125},
                                  {127, 127, 127}, {64, 1, 127}, {127, 64, 0}, {9, 8, 8},    {0, 7, 8},
                                  {127, 0, 127}, {0, 127, 127}, {1, 2, 127},  {7, 0, 0}};
  // Four floats to a constant; the fourth stays 0, as the shader reads only xyz.
  std::vector<float> constants(kPoints * 4, 0.0f);
  for (int i = 0; i < kPoints; ++i)
    for (int c = 0; c < 3; ++c) constants[static_cast<size_t>(i) * 4 + c] = static_cast<float>(points[i][c]);
  // The 1 after the multisample quality makes the target lockable, which the read-back below
  // needs.
  ASSERT_EQ(device_->CreateRenderTarget(kPoints, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target_, nullptr),
            S_OK);
  ASSERT_EQ(device_->SetRenderTarget(0, target_), S_OK);
  ASSERT_EQ(device_->CreateVertexDeclaration(kElements, &declaration_), S_OK);
  ASSERT_EQ(device_->CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, &vertex_shader_), S_OK);
  ASSERT_EQ(device_->CreatePixelShader(kPixelShader, sizeof kPixelShader - 1, &pixel_shader_), S_OK);
  ASSERT_EQ(device_->SetVertexShader(vertex_shader_), S_OK);
  ASSERT_EQ(device_->SetPixelShader(pixel_shader_), S_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration_), S_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  ASSERT_EQ(device_->SetPixelShaderConstantF(0, constants.data(), kPoints), S_OK);
  // The stage number must match the sampler name stage_texture6 in the pixel shader.
  ASSERT_EQ(device_->SetTexture(6, volume), S_OK);
  // Strip order: top left, top right, bottom left, bottom right; the two triangles cover the whole
  // target.
  const Vertex quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(target_->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  for (int i = 0; i < kPoints; ++i) {
    uint32_t v = 0;
    // The target is one row high, so pixel i lies at byte i * 4 and the pitch is not needed. The
    // comparison masks off the top byte, which the model does not give.
    std::memcpy(&v, static_cast<const uint8_t*>(locked.bits) + i * 4, 4);
    EXPECT_EQ(v & 0xFFFFFF, Model(points[i][0], points[i][1], points[i][2]))
        << points[i][0] << "," << points[i][1] << "," << points[i][2] << std::hex << " read " << v;
  }
  ASSERT_EQ(target_->UnlockRect(), S_OK);
  // Null empties the stage.
  ASSERT_EQ(device_->SetTexture(6, nullptr), S_OK);
}

// Three volumes take part: one in the default pool, a system-memory one of the same size, and a
// system-memory one of half the depth.
TEST_F(VolumeTexture, TheDeviceRefusesLocksCopiesAndBindingsThatDoNotFit) {
  IDirect3DVolumeTexture9* shown = nullptr;
  IDirect3DVolumeTexture9* twin = nullptr;
  IDirect3DVolumeTexture9* odd = nullptr;
  ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shown, nullptr), S_OK);
  ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &twin, nullptr), S_OK);
  ASSERT_EQ(device_->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &odd, nullptr), S_OK);
  D3DLOCKED_BOX box{};
  // A default-pool volume is not open to locking.
  EXPECT_NE(shown->LockBox(0, &box, nullptr, 0), S_OK);
  // The last two numbers are front and back: back 5 lies beyond the depth of 4.
  const D3DBOX outside{0, 0, 4, 4, 0, 5};
  EXPECT_NE(twin->LockBox(0, &box, &outside, 0), S_OK);
  ASSERT_EQ(twin->LockBox(0, &box, nullptr, 0), S_OK);
  // Four texels of 4 bytes make a row of 16 bytes, and four rows a slice of 64.
  EXPECT_EQ(box.row_pitch, 16);
  EXPECT_EQ(box.slice_pitch, 64);
  EXPECT_NE(device_->UpdateTexture(twin, shown), S_OK);  // still locked
  ASSERT_EQ(twin->UnlockBox(0), S_OK);
  // The same copy as the one refused above; only the unlock lies between them.
  EXPECT_EQ(device_->UpdateTexture(twin, shown), S_OK);
  // The depths differ, 2 against 4.
  EXPECT_NE(device_->UpdateTexture(odd, shown), S_OK);
  // The copy goes from system memory to the default pool, not the other way.
  EXPECT_NE(device_->UpdateTexture(shown, twin), S_OK);
  // A system-memory volume cannot be bound for drawing.
  EXPECT_NE(device_->SetTexture(0, twin), S_OK);
  EXPECT_EQ(device_->SetTexture(0, shown), S_OK);
  EXPECT_EQ(device_->SetTexture(0, nullptr), S_OK);
  IDirect3DVolumeTexture9* refused = nullptr;
  // Two refusals: a volume of two levels, then one in a depth format. The check after them shows
  // that neither wrote the out pointer.
  EXPECT_NE(device_->CreateVolumeTexture(4, 4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &refused, nullptr), S_OK);
  EXPECT_NE(device_->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_D16, D3DPOOL_DEFAULT, &refused, nullptr), S_OK);
  EXPECT_EQ(refused, nullptr);
  // The test owns these three; one left over would fail the live-object count in TearDown.
  odd->Release();
  twin->Release();
  shown->Release();
}

}  // namespace
}  // namespace d3d9_volume_texture_test
