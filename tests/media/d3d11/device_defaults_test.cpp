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

// Checks that the device set-up overwrites existing state instead of relying on a freshly zeroed
// cache. The single test starts a device, disturbs the state cache and the front end's draw
// settings, runs the set-up again by hand, and then reads the same cache back. One-off values go
// through a table of named rows, and the sampler descriptions through a loop. The order matters:
// the expected and actual values are captured after the set-up returns, because the table holds
// copies, not references.
class DeviceDefaultsTest : public DeviceTest {};

TEST_F(DeviceDefaultsTest, TheSetUpWritesEachDefaultOverWhatWasSetBefore) {
  StartRecorded();
  // A fatal assertion inside a helper leaves the helper but not the test that called it, so the
  // test has to stop here itself. Going on would call the set-up without a started device.
  if (HasFatalFailure()) return;
  // Every value moved off its default first.
  D3D11StateCache& c = GetD3D11StateCache();
  Graphics_D3D11_StateCache_SetFillMode(2);
  Graphics_D3D11_StateCache_SetCullMode(1);
  Graphics_D3D11_StateCache_SetDepthBias(5);
  // Depth test, depth write and fog have 0 as their default, so they are switched to 1 here;
  // lighting, the vertex colour switches and specular have 1, so they are switched to 0. A set-up
  // that skipped one of them would leave the opposite value for its row to catch.
  Graphics_D3D11_StateCache_SetZEnable(1);
  Graphics_D3D11_StateCache_SetZWriteEnable(1);
  Graphics_D3D11_StateCache_SetZFunc(D3D11_COMPARISON_GREATER_EQUAL);
  Graphics_D3D11_StateCache_SetDrawMode(1);
  // The sampler loop at the end expects an anisotropy of 16 and address mode 3, so the 3 and 1
  // passed here must not survive.
  Graphics_D3D11_StateCache_SetMaxAnisotropy(3, -1);
  Graphics_D3D11_StateCache_SetTextureAddressMode(1, -1);
  Graphics_D3D11_StateCache_SetLighting(0);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(0);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(0);
  Graphics_D3D11_StateCache_SetSpecularEnable(0);
  // Seventeen floats: diffuse at 0 to 3, ambient at 4 to 7, specular at 8 to 11, emissive at 12 to
  // 15 and the power at 16. The power, for example, goes from 7 to the default 20, and diffuse red
  // from 0.1 to 0.8.
  const float material[17] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.3f, 0.3f, 0.3f, 0.3f, 7.0f};
  const int32_t extension[4] = {0, 0, 0, 0};
  Graphics_D3D11_StateCache_SetMaterial(material, extension);
  Graphics_D3D11_StateCache_SetFogEnable(1);
  Graphics_D3D11_SetFogMode(2);
  Graphics_D3D11_StateCache_SetFogColor(0x123456);
  Graphics_D3D11_StateCache_SetFogStartEnd(5.0f, 50.0f);
  // Density and ambient are written straight into the cache. As c is a reference to the live
  // cache, the set-up meets these values just as it meets those passed through the setters.
  c.fog_density = 0.25f;
  for (float& a : c.ambient) a = 0.5f;
  Graphics_D3D11_SetViewportRect(3, 5, 101, 77);
  // The blend number 9 and the first value 1 must both come back as 0.
  const int blend[8] = {1, 5, 6, 1, 5, 6, 1, 0};
  Graphics_D3D11_StateCache_SetBlendMode(9, blend);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  // The front end's address modes live outside the state cache and the accessor returns them as
  // const, so the cast is what lets the test plant values there.
  DrawSettings& settings = const_cast<DrawSettings&>(GetDrawSettings());
  // Mode 0 counts as not given, and the set-up turns it into 3 (clamp). One entry per axis at
  // indices 0, 7 and 15 shows that the replacement reaches the first, a middle and a late sampler
  // on U, V and W.
  settings.address_u[0] = 0;
  settings.address_v[7] = 0;
  settings.address_w[15] = 0;
  settings.address_u[3] = 2;  // a mode already given stays

  // Fatal on failure, since the rows below would otherwise report the planted values one after
  // another.
  ASSERT_EQ(Graphics_D3D11_SetupDeviceState(), 0);
  const D3D11OutputWindow& window = GetD3D11OutputWindows().records[0];
  // The viewport is compared with the screen size held here, so the test does not depend on the
  // size the fixture starts with.
  const GraphicsSystemState& g = GetGraphicsSystemState();
  // Every value compared as a double (floats exactly, enums and integers by value).
  const auto D = [](auto value) { return static_cast<double>(value); };
  // Bare numbers in the rows are Direct3D values: 4 is less-or-equal for the depth function and
  // triangle list for the topology, and 3 is the clamp address mode. Pointers cannot be cast to
  // double, so the render target rows store 1 for a match and 0 otherwise.
  const struct {
    const char* row;
    // Expected fractions need the f suffix: 0.8f widened to double is about 0.800000012, which is
    // not equal to 0.8.
    double actual, expected;
  } rows[] = {
      {"rasteriser fill solid", D(c.rasterizer.fill_mode), D(D3D11_FILL_SOLID)},
      {"rasteriser cull none", D(c.rasterizer.cull_mode), D(D3D11_CULL_NONE)},
      {"rasteriser front counter-clockwise off", D(c.rasterizer.front_counter_clockwise), D(0)},
      {"rasteriser depth bias 0", D(c.rasterizer.depth_bias), D(0)},
      {"rasteriser bias clamp 0", D(c.rasterizer.depth_bias_clamp), D(0)},
      {"rasteriser slope-scaled bias 0", D(c.rasterizer.slope_scaled_depth_bias), D(0)},
      {"rasteriser depth clip on", D(c.rasterizer.depth_clip_enable), D(1)},
      {"rasteriser scissor off", D(c.rasterizer.scissor_enable), D(0)},
      {"rasteriser multisample on", D(c.rasterizer.multisample_enable), D(1)},
      {"rasteriser antialiased lines off", D(c.rasterizer.antialiased_line_enable), D(0)},
      {"depth test off", D(c.depth_stencil.depth_enable), D(0)},
      {"depth write off", D(c.depth_stencil.depth_write_mask), D(0)},
      {"depth function less-or-equal", D(c.depth_stencil.depth_func), D(4)},
      {"stencil off", D(c.depth_stencil.stencil_enable), D(0)},
      {"stencil read mask 255", D(c.depth_stencil.stencil_read_mask), D(255)},
      {"stencil write mask 255", D(c.depth_stencil.stencil_write_mask), D(255)},
      {"front face keep on fail", D(c.depth_stencil.front_face.stencil_fail_op), D(D3D11_STENCIL_OP_KEEP)},
      {"front face keep on depth fail", D(c.depth_stencil.front_face.stencil_depth_fail_op), D(D3D11_STENCIL_OP_KEEP)},
      {"front face keep on pass", D(c.depth_stencil.front_face.stencil_pass_op), D(D3D11_STENCIL_OP_KEEP)},
      {"front face function always", D(c.depth_stencil.front_face.stencil_func), D(D3D11_COMPARISON_ALWAYS)},
      {"back face keep on fail", D(c.depth_stencil.back_face.stencil_fail_op), D(D3D11_STENCIL_OP_KEEP)},
      {"back face keep on depth fail", D(c.depth_stencil.back_face.stencil_depth_fail_op), D(D3D11_STENCIL_OP_KEEP)},
      {"back face keep on pass", D(c.depth_stencil.back_face.stencil_pass_op), D(D3D11_STENCIL_OP_KEEP)},
      {"back face function always", D(c.depth_stencil.back_face.stencil_func), D(D3D11_COMPARISON_ALWAYS)},
      {"front-end address U of sampler 0 made clamp", D(settings.address_u[0]), D(3)},
      {"front-end address V of sampler 7 made clamp", D(settings.address_v[7]), D(3)},
      {"front-end address W of sampler 15 made clamp", D(settings.address_w[15]), D(3)},
      {"front-end address U of sampler 3 kept", D(settings.address_u[3]), D(2)},
      {"draw mode point", D(c.draw_mode), D(0)},
      {"texture transform off", D(c.texture_transform), D(0)},
      {"lighting on", D(c.lighting), D(1)},
      {"use-vertex-diffuse", D(c.use_vertex_diffuse), D(1)},
      {"use-vertex-specular", D(c.use_vertex_specular), D(1)},
      {"specular enable", D(c.specular), D(1)},
      {"material diffuse red", D(c.material[0]), D(0.8f)},
      {"material diffuse alpha", D(c.material[3]), D(1.0f)},
      {"material ambient red", D(c.material[4]), D(0)},
      {"material ambient alpha", D(c.material[7]), D(0)},
      {"material specular blue", D(c.material[10]), D(0.8f)},
      {"material specular alpha", D(c.material[11]), D(0)},
      {"material emissive green", D(c.material[13]), D(0)},
      {"material power", D(c.material[16]), D(20)},
      {"fog off", D(c.fog_enable), D(0)},
      {"fog mode 0", D(c.fog_mode), D(0)},
      {"fog colour 0", D(c.fog_color), D(0)},
      {"fog start 0", D(c.fog_start), D(0)},
      {"fog end 1", D(c.fog_end), D(1)},
      {"fog density 1", D(c.fog_density), D(1)},
      {"ambient red 0", D(c.ambient[0]), D(0)},
      {"ambient alpha 0", D(c.ambient[3]), D(0)},
      {"viewport x 0", D(c.viewport.top_left_x), D(0)},
      {"viewport y 0", D(c.viewport.top_left_y), D(0)},
      {"viewport width", D(c.viewport.width), D(g.screen_width)},
      {"viewport height", D(c.viewport.height), D(g.screen_height)},
      {"viewport depth from 0", D(c.viewport.min_depth), D(0)},
      {"viewport depth to 1", D(c.viewport.max_depth), D(1)},
      {"render target 0 is window 0's back buffer", D(c.targets[0].texture == window.back_buffer ? 1.0 : 0.0), D(1)},
      {"render target 0's view is window 0's", D(c.targets[0].view == window.back_buffer_rtv ? 1.0 : 0.0), D(1)},
      {"blend number 0", D(c.blend_number), D(0)},
      {"blend value 0", D(c.blend_values[0]), D(0)},
      {"blend value 7", D(c.blend_values[7]), D(0)},
      {"topology triangle list", D(c.topology), D(4)},
  };
  // Non-fatal, so one run lists every wrong default by its row name.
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
    // The lower limit is -FLT_MAX, not FLT_MIN, which is the smallest positive normal float. With
    // FLT_MAX above, the range leaves the mip level unclamped.
    EXPECT_EQ(s.min_lod, -FLT_MAX) << at;
    EXPECT_EQ(s.max_lod, FLT_MAX) << at;
  }
  // The set-up must not leave force raised in the cache when it returns.
  EXPECT_EQ(c.force, 0);
}

}  // namespace
}  // namespace d3d11_test
