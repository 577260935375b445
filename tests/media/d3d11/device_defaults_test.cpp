// The default state the set-up writes after a device start, whatever was set before it: each
// value of the rasteriser, depth-stencil and sampler descriptions, the front end's address
// modes, lighting, material, fog, ambient colour, viewport, render target, blend and topology.
#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_forwarding.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;

class DeviceDefaultsTest : public DeviceTest {};

TEST_F(DeviceDefaultsTest, TheSetUpWritesEachDefaultOverWhatWasSetBefore) {
  StartRecorded();
  if (HasFatalFailure()) return;
  // Every value moved off its default first.
  D3D11StateCache& c = GetD3D11StateCache();
  Graphics_D3D11_StateCache_SetFillMode(2);
  Graphics_D3D11_StateCache_SetCullMode(1);
  Graphics_D3D11_StateCache_SetDepthBias(5);
  Graphics_D3D11_StateCache_SetZEnable(1);
  Graphics_D3D11_StateCache_SetZWriteEnable(1);
  Graphics_D3D11_StateCache_SetZFunc(D3D11_COMPARISON_GREATER_EQUAL);
  Graphics_D3D11_StateCache_SetDrawMode(1);
  Graphics_D3D11_StateCache_SetMaxAnisotropy(3, -1);
  Graphics_D3D11_StateCache_SetTextureAddressMode(1, -1);
  Graphics_D3D11_StateCache_SetLighting(0);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(0);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(0);
  Graphics_D3D11_StateCache_SetSpecularEnable(0);
  const float material[17] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.3f, 0.3f, 0.3f, 0.3f, 7.0f};
  const int32_t extension[4] = {0, 0, 0, 0};
  Graphics_D3D11_StateCache_SetMaterial(material, extension);
  Graphics_D3D11_StateCache_SetFogEnable(1);
  Graphics_D3D11_SetFogMode(2);
  Graphics_D3D11_StateCache_SetFogColor(0x123456);
  Graphics_D3D11_StateCache_SetFogStartEnd(5.0f, 50.0f);
  c.fog_density = 0.25f;
  for (float& a : c.ambient) a = 0.5f;
  Graphics_D3D11_SetViewportRect(3, 5, 101, 77);
  const int blend[8] = {1, 5, 6, 1, 5, 6, 1, 0};
  Graphics_D3D11_StateCache_SetBlendMode(9, blend);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  DrawSettings& settings = const_cast<DrawSettings&>(GetDrawSettings());
  settings.address_u[0] = 0;
  settings.address_v[7] = 0;
  settings.address_w[15] = 0;
  settings.address_u[3] = 2;  // a mode already given stays

  ASSERT_EQ(Graphics_D3D11_SetupDeviceState(), 0);
  const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const struct {
    const char* row;
    double actual, expected;
  } rows[] = {
      {"rasteriser fill solid", c.rasterizer.fill_mode, D3D11_FILL_SOLID},
      {"rasteriser cull none", c.rasterizer.cull_mode, D3D11_CULL_NONE},
      {"rasteriser front counter-clockwise off", static_cast<double>(c.rasterizer.front_counter_clockwise), 0},
      {"rasteriser depth bias 0", c.rasterizer.depth_bias, 0},
      {"rasteriser bias clamp 0", c.rasterizer.depth_bias_clamp, 0},
      {"rasteriser slope-scaled bias 0", c.rasterizer.slope_scaled_depth_bias, 0},
      {"rasteriser depth clip on", static_cast<double>(c.rasterizer.depth_clip_enable), 1},
      {"rasteriser scissor off", static_cast<double>(c.rasterizer.scissor_enable), 0},
      {"rasteriser multisample on", static_cast<double>(c.rasterizer.multisample_enable), 1},
      {"rasteriser antialiased lines off", static_cast<double>(c.rasterizer.antialiased_line_enable), 0},
      {"depth test off", static_cast<double>(c.depth_stencil.depth_enable), 0},
      {"depth write off", c.depth_stencil.depth_write_mask, 0},
      {"depth function less-or-equal", c.depth_stencil.depth_func, 4},
      {"stencil off", static_cast<double>(c.depth_stencil.stencil_enable), 0},
      {"stencil read mask 255", c.depth_stencil.stencil_read_mask, 255},
      {"stencil write mask 255", c.depth_stencil.stencil_write_mask, 255},
      {"front face keep on fail", c.depth_stencil.front_face.stencil_fail_op, D3D11_STENCIL_OP_KEEP},
      {"front face keep on depth fail", c.depth_stencil.front_face.stencil_depth_fail_op, D3D11_STENCIL_OP_KEEP},
      {"front face keep on pass", c.depth_stencil.front_face.stencil_pass_op, D3D11_STENCIL_OP_KEEP},
      {"front face function always", c.depth_stencil.front_face.stencil_func, D3D11_COMPARISON_ALWAYS},
      {"back face keep on fail", c.depth_stencil.back_face.stencil_fail_op, D3D11_STENCIL_OP_KEEP},
      {"back face keep on depth fail", c.depth_stencil.back_face.stencil_depth_fail_op, D3D11_STENCIL_OP_KEEP},
      {"back face keep on pass", c.depth_stencil.back_face.stencil_pass_op, D3D11_STENCIL_OP_KEEP},
      {"back face function always", c.depth_stencil.back_face.stencil_func, D3D11_COMPARISON_ALWAYS},
      {"front-end address U of sampler 0 made clamp", settings.address_u[0], 3},
      {"front-end address V of sampler 7 made clamp", settings.address_v[7], 3},
      {"front-end address W of sampler 15 made clamp", settings.address_w[15], 3},
      {"front-end address U of sampler 3 kept", settings.address_u[3], 2},
      {"draw mode point", c.draw_mode, 0},
      {"texture transform off", c.texture_transform, 0},
      {"lighting on", c.lighting, 1},
      {"use-vertex-diffuse", c.use_vertex_diffuse, 1},
      {"use-vertex-specular", c.use_vertex_specular, 1},
      {"specular enable", c.specular, 1},
      {"material diffuse red", c.material[0], 0.8f},
      {"material diffuse alpha", c.material[3], 1.0f},
      {"material ambient red", c.material[4], 0},
      {"material ambient alpha", c.material[7], 0},
      {"material specular blue", c.material[10], 0.8f},
      {"material specular alpha", c.material[11], 0},
      {"material emissive green", c.material[13], 0},
      {"material power", c.material[16], 20},
      {"fog off", c.fog_enable, 0},
      {"fog mode 0", c.fog_mode, 0},
      {"fog colour 0", c.fog_color, 0},
      {"fog start 0", c.fog_start, 0},
      {"fog end 1", c.fog_end, 1},
      {"fog density 1", c.fog_density, 1},
      {"ambient red 0", c.ambient[0], 0},
      {"ambient alpha 0", c.ambient[3], 0},
      {"viewport x 0", c.viewport.top_left_x, 0},
      {"viewport y 0", c.viewport.top_left_y, 0},
      {"viewport width", c.viewport.width, g.screen_width},
      {"viewport height", c.viewport.height, g.screen_height},
      {"viewport depth from 0", c.viewport.min_depth, 0},
      {"viewport depth to 1", c.viewport.max_depth, 1},
      {"render target 0 is window 0's back buffer", c.targets[0].texture == window.back_buffer ? 1.0 : 0.0, 1},
      {"render target 0's view is window 0's", c.targets[0].view == window.back_buffer_rtv ? 1.0 : 0.0, 1},
      {"blend number 0", c.blend_number, 0},
      {"blend value 0", c.blend_values[0], 0},
      {"blend value 7", c.blend_values[7], 0},
      {"topology triangle list", c.topology, 4},
  };
  for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.row;
  for (int i = 0; i < kD3D11SamplerCount; ++i) {
    const D3D11_SAMPLER_DESC& s = c.sampler[i];
    const std::string at = "sampler " + std::to_string(i);
    EXPECT_EQ(s.filter, 0) << at << " point";
    EXPECT_EQ(s.address_u, 3) << at;
    EXPECT_EQ(s.address_v, 3) << at;
    EXPECT_EQ(s.address_w, 3) << at;
    EXPECT_EQ(s.mip_lod_bias, 0.0f) << at;
    EXPECT_EQ(s.max_anisotropy, 16u) << at;
    EXPECT_EQ(s.comparison_func, D3D11_COMPARISON_ALWAYS) << at;
    for (float b : s.border_color) EXPECT_EQ(b, 0.0f) << at;
    EXPECT_EQ(s.min_lod, -FLT_MAX) << at;
    EXPECT_EQ(s.max_lod, FLT_MAX) << at;
  }
  EXPECT_EQ(c.force, 0);
}

}  // namespace
}  // namespace d3d11_test
