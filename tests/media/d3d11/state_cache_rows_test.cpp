// The device state cache on a recording device, row by row: which setters draw the queued
// vertices before they change anything, which binds the cache holds without sending, the
// sampler calls of one apply, and the targets and viewport a draw target of a lower level gets.
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;
using testsupport::Recording;

class StateCacheRowsTest : public DeviceTest {};

// Three vertices of a triangle list waiting in the batch.
void QueueTriangle() {
  uint8_t* at = Graphics_D3D11_BatchAppend(4, 3);
  ASSERT_NE(at, nullptr);
  ASSERT_EQ(GetD3D11VertexBatch().count, 3);
}

// Each setter is given a value other than the one the cache holds (the fog range setter and the
// alpha multiply flag the same one: they flush always). A setter whose row says it flushes draws
// the three queued vertices before it changes anything; a pure bind leaves them queued. The rows
// that say "changed" set the changed flag the draw preparation reads; a shader bound under an
// owner value other than 0 does not.
TEST_F(StateCacheRowsTest, EachSetterFlushesTheQueuedVerticesAndMarksTheStateChangedAsItsRowSays) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  struct Row {
    const char* name;
    bool flushes;
    int marks_changed;  // 1: the row sets the changed flag; 0: it must not; -1: the row says nothing
    void (*set)(D3D11StateCache& c);
  };
  static float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  const Row rows[] = {
      {"SetFillMode", true, 1,
       [](D3D11StateCache& c) {
         Graphics_D3D11_StateCache_SetFillMode(c.rasterizer.fill_mode == D3D11_FILL_SOLID ? D3D11_FILL_WIREFRAME
                                                                                           : D3D11_FILL_SOLID);
       }},
      {"SetCullMode", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetCullMode(c.rasterizer.cull_mode == D3D11_CULL_BACK ? 2 : 1); }},
      {"SetDepthBias", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetDepthBias(c.rasterizer.depth_bias + 3); }},
      {"SetZEnable", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetZEnable(c.depth_stencil.depth_enable != 0 ? 0 : 1); }},
      {"SetZWriteEnable", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetZWriteEnable(c.depth_stencil.depth_write_mask != 0 ? 0 : 7); }},
      {"SetZFunc", true, 1,
       [](D3D11StateCache& c) {
         Graphics_D3D11_StateCache_SetZFunc(c.depth_stencil.depth_func == D3D11_COMPARISON_LESS ? D3D11_COMPARISON_GREATER
                                                                                              : D3D11_COMPARISON_LESS);
       }},
      {"SetBlendMode", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetBlendMode((c.blend_number + 1) % 32, c.blend_values); }},
      {"SetSamplerFilter", true, -1,
       [](D3D11StateCache& c) {
         Graphics_D3D11_StateCache_SetSamplerFilter(c.sampler[2].filter == 0 ? 21 : 0, 2);
       }},
      {"SetTextureAddressU", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetTextureAddressU(c.sampler[3].address_u == 1 ? 3 : 1, 3); }},
      {"SetTextureAddressV", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetTextureAddressV(c.sampler[3].address_v == 1 ? 3 : 1, 3); }},
      {"SetTextureAddressW", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetTextureAddressW(c.sampler[3].address_w == 1 ? 3 : 1, 3); }},
      {"SetTextureAddressMode", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetTextureAddressMode(c.sampler[4].address_u == 5 ? 4 : 5, 4); }},
      {"SetTextureAddressModeUVW", true, -1,
       [](D3D11StateCache& c) {
         if (c.sampler[6].address_u == 1)
           Graphics_D3D11_StateCache_SetTextureAddressModeUVW(2, 3, 1, 6);
         else
           Graphics_D3D11_StateCache_SetTextureAddressModeUVW(1, 2, 3, 6);
       }},
      {"SetMaxAnisotropy", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetMaxAnisotropy(c.sampler[7].max_anisotropy == 8 ? 5 : 8, 7); }},
      {"SetDrawMode", true, -1, [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetDrawMode(c.draw_mode == 1 ? 2 : 1); }},
      {"SetFogEnable", true, 1, [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetFogEnable(c.fog_enable != 0 ? 0 : 1); }},
      {"SetFogColor", true, 1, [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetFogColor(c.fog_color ^ 0x123457u); }},
      {"SetFogStartEnd (unchanged)", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetFogStartEnd(c.fog_start, c.fog_end); }},
      {"SetLighting", true, 1, [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetLighting(c.lighting != 0 ? 0 : 1); }},
      {"SetLightEnable", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetLightEnable(3, c.light_enable[3] != 0 ? 0 : 1); }},
      {"SetLightState", true, -1,
       [](D3D11StateCache& c) {
         D3D11LightDesc light = c.lights[2];
         light.bytes[40] ^= 0x41;
         Graphics_D3D11_StateCache_SetLightState(2, light);
       }},
      {"SetMaterial", true, 1,
       [](D3D11StateCache& c) {
         float material[17];
         std::memcpy(material, c.material, sizeof material);
         material[16] += 1.5f;
         Graphics_D3D11_StateCache_SetMaterial(material, c.material_extension);
       }},
      {"SetSpecularEnable", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetSpecularEnable(c.specular != 0 ? 0 : 1); }},
      {"SetUseVertexDiffuse", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetUseVertexDiffuse(c.use_vertex_diffuse != 0 ? 0 : 1); }},
      {"SetUseVertexSpecular", true, 1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetUseVertexSpecular(c.use_vertex_specular != 0 ? 0 : 1); }},
      {"SetFactorColor", true, -1,
       [](D3D11StateCache& c) {
         float colour[4];
         std::memcpy(colour, c.factor_color, sizeof colour);
         colour[1] += 0.25f;
         Graphics_D3D11_StateCache_SetFactorColor(colour);
       }},
      {"SetAlphaMultiplyFlag (unchanged)", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetAlphaMultiplyFlag(c.alpha_multiply); }},
      {"SetAlphaTestRef", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetAlphaTestRef((c.alpha_test_ref + 7) % 256); }},
      {"SetAlphaTestMode", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetAlphaTestMode(c.alpha_test_mode + 1); }},
      {"SetShaderFloat4", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetShaderFloat4(c.shader_float4 + 1.0f); }},
      {"SetTextureTransform", true, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetTextureTransform(c.texture_transform != 0 ? 0 : 1, matrix); }},
      {"SetViewport", true, -1,
       [](D3D11StateCache& c) {
         D3D11_VIEWPORT v = c.viewport;
         v.width -= 1.0f;
         Graphics_D3D11_StateCache_SetViewport(v);
       }},
      {"SetBaseState", true, -1, [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetBaseState(); }},
      {"SetRenderTargetSlot", true, -1,
       [](D3D11StateCache& c) {
         if (c.targets[1].texture == nullptr)
           Graphics_D3D11_SetRenderTargetSlot(c.targets[0].texture, c.targets[0].view, 1);
         else
           Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, 1);
       }},
      {"SetDepthStencilTarget", true, -1,
       [](D3D11StateCache& c) {
         if (c.depth_view != nullptr)
           Graphics_D3D11_StateCache_SetDepthStencilTarget(nullptr, nullptr);
         else
           Graphics_D3D11_StateCache_SetDepthStencilTarget(c.targets[0].texture, nullptr);
       }},
      // Pure binds: the cache's own objects under another owner value, stride, format or topology.
      {"SetVertexShader", false, 0,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetVertexShader(c.vertex_shader, c.vertex_shader_owner + 1); }},
      {"SetPixelShader", false, 0,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetPixelShader(c.pixel_shader, c.pixel_shader_owner + 1); }},
      {"SetVertexBuffer", false, -1,
       [](D3D11StateCache& c) { Graphics_D3D11_StateCache_SetVertexBuffer(c.vertex_buffer, c.vertex_stride + 4); }},
      {"SetIndexBuffer", false, -1,
       [](D3D11StateCache& c) {
         Graphics_D3D11_StateCache_SetIndexBuffer(
             c.index_buffer, c.index_format == DXGI_FORMAT_R16_UINT ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT);
       }},
      {"SetPrimitiveTopology", false, -1,
       [](D3D11StateCache& c) {
         Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology == D3D11_PRIMITIVE_TOPOLOGY_LINELIST
                                                            ? D3D11_PRIMITIVE_TOPOLOGY_POINTLIST
                                                            : D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
       }},
      {"SetPSShaderResources", false, -1,
       [](D3D11StateCache& c) {
         ID3D11ShaderResourceView* const view = c.ps_resources[0];
         Graphics_D3D11_StateCache_SetPSShaderResources(9, 1, &view);
       }},
      {"SetVSConstantBuffers", false, -1,
       [](D3D11StateCache& c) {
         ID3D11Buffer* const buffer = c.vs_constants[0];
         Graphics_D3D11_StateCache_SetVSConstantBuffers(11, 1, &buffer);
       }},
      {"SetPSConstantBuffers", false, -1,
       [](D3D11StateCache& c) {
         ID3D11Buffer* const buffer = c.ps_constants[0];
         Graphics_D3D11_StateCache_SetPSConstantBuffers(11, 1, &buffer);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Graphics_D3D11_ApplyStateChanges();
    QueueTriangle();
    if (HasFatalFailure()) return;
    const size_t mark = Recording().calls.size();
    c.changed = 0;
    r.set(c);
    if (r.marks_changed >= 0) {
      EXPECT_EQ(c.changed, r.marks_changed) << "the changed flag";
    }
    const std::vector<std::string> draws = Recording().CallsSince(mark, "Draw");
    if (r.flushes) {
      EXPECT_EQ(GetD3D11VertexBatch().count, 0) << "the queued vertices are drawn first";
      EXPECT_EQ(draws.size(), 1u);
    } else {
      EXPECT_EQ(GetD3D11VertexBatch().count, 3) << "a pure bind leaves the vertices queued";
      EXPECT_TRUE(draws.empty());
      Graphics_Platform_FlushVertices(0);
    }
  }
  EndGraphicsSystem();
}

// A vertex or pixel shader bound under owner value 0 marks the state changed (the draw
// preparation chooses its shaders again); under another owner it does not. Resetting the vertex
// shader with the keep flag leaves an owned shader bound; without it the shader and the input
// layout go. A null input layout, vertex buffer or index buffer is cached and not sent.
TEST_F(StateCacheRowsTest, ShaderAndBufferBindsMarkAndSendAsTheirRowsSay) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  // A first batched draw binds the batch's shaders and layout.
  QueueTriangle();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  ID3D11VertexShader* const vertex = c.vertex_shader;
  ID3D11PixelShader* const pixel = c.pixel_shader;
  ID3D11InputLayout* const layout = c.input_layout;
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  ASSERT_NE(layout, nullptr);
  const struct {
    const char* name;
    int (*set)(ID3D11VertexShader*, ID3D11PixelShader*, int owner);
    int owner;
    int changed;
  } binds[] = {
      {"vertex shader, owner 0", [](ID3D11VertexShader* v, ID3D11PixelShader*, int o) {
         return Graphics_D3D11_StateCache_SetVertexShader(v, o);
       }, 0, 1},
      {"vertex shader, owner 1", [](ID3D11VertexShader* v, ID3D11PixelShader*, int o) {
         return Graphics_D3D11_StateCache_SetVertexShader(v, o);
       }, 1, 0},
      {"pixel shader, owner 0", [](ID3D11VertexShader*, ID3D11PixelShader* p, int o) {
         return Graphics_D3D11_StateCache_SetPixelShader(p, o);
       }, 0, 1},
      {"pixel shader, owner 3", [](ID3D11VertexShader*, ID3D11PixelShader* p, int o) {
         return Graphics_D3D11_StateCache_SetPixelShader(p, o);
       }, 3, 0},
  };
  for (const auto& b : binds) {
    SCOPED_TRACE(b.name);
    // Bound first under another owner value, so that this bind is a change.
    b.set(vertex, pixel, b.owner + 5);
    c.changed = 0;
    ASSERT_EQ(b.set(vertex, pixel, b.owner), 0);
    EXPECT_EQ(c.changed, b.changed);
  }

  // The keep flag with an owned vertex shader bound: nothing happens.
  Graphics_D3D11_StateCache_SetVertexShader(vertex, 2);
  size_t mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetVertexShader(1), 0);
  EXPECT_EQ(c.vertex_shader, vertex);
  EXPECT_EQ(c.input_layout, layout);
  EXPECT_TRUE(Recording().CallsSince(mark, "VSSetShader").empty());
  // Without it the shader and the layout are unbound.
  mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_ResetVertexShader(0), 0);
  EXPECT_EQ(c.vertex_shader, nullptr);
  EXPECT_EQ(c.input_layout, nullptr);
  EXPECT_EQ(Recording().CallsSince(mark, "VSSetShader").size(), 1u);
  EXPECT_EQ(Recording().CallsSince(mark, "IASetInputLayout").size(), 1u);

  // Nulls are cached, not sent.
  Graphics_D3D11_StateCache_SetInputLayout(layout);
  ID3D11Buffer* const buffer = c.vertex_buffer;
  const uint32_t stride = c.vertex_stride;
  mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetInputLayout(nullptr), 0);
  EXPECT_EQ(c.input_layout, nullptr);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, 36), 0);
  EXPECT_EQ(c.vertex_buffer, nullptr);
  EXPECT_EQ(c.vertex_stride, 36u);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT), 0);
  EXPECT_EQ(c.index_buffer, nullptr);
  EXPECT_TRUE(Recording().CallsSince(mark, "IASetInputLayout").empty());
  EXPECT_TRUE(Recording().CallsSince(mark, "IASetVertexBuffers").empty());
  EXPECT_TRUE(Recording().CallsSince(mark, "IASetIndexBuffer").empty());
  Graphics_D3D11_StateCache_SetInputLayout(layout);
  Graphics_D3D11_StateCache_SetVertexBuffer(buffer, stride);
  Graphics_D3D11_StateCache_SetVertexShader(vertex, 0);
  EndGraphicsSystem();
}

// One apply sends the samplers of each run of consecutive dirty slots in one call: slots 0-2,
// 5 and 9-10 go out as three calls, and the slots between them not at all.
TEST_F(StateCacheRowsTest, AppliedSamplersGoOutInOneCallForEachRunOfDirtySlots) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  Graphics_D3D11_ApplyStateChanges();
  for (const int slot : {0, 1, 2, 5, 9, 10})
    ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddressU(c.sampler[slot].address_u == 1 ? 2 : 1, slot), 0);
  const size_t mark = Recording().calls.size();
  Graphics_D3D11_ApplyStateChanges();
  EXPECT_EQ(Recording().CallsSince(mark, "PSSetSamplers"),
            (std::vector<std::string>{"PSSetSamplers 0 3", "PSSetSamplers 5 1", "PSSetSamplers 9 2"}));
  for (int slot = 0; slot < kD3D11SamplerCount; ++slot) EXPECT_EQ(c.sampler_dirty[slot], 0) << slot;
  EXPECT_EQ(c.some_sampler_dirty, 0);

  // A filter given to one sampler makes the draw mode apply again, even the one set before.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR, 4), 0);
  EXPECT_EQ(c.draw_mode, -1);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawMode(0), 0);
  EXPECT_EQ(c.sampler[4].filter, D3D11_FILTER_MIN_MAG_MIP_POINT);

  // Releasing the samplers clears every dirty flag with the objects.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddressV(c.sampler[8].address_v == 1 ? 2 : 1, 8), 0);
  ASSERT_EQ(c.sampler_dirty[8], 1);
  Graphics_D3D11_StateCache_ReleaseSamplerStates();
  EXPECT_EQ(c.some_sampler_dirty, 0);
  EXPECT_EQ(c.sampler_dirty[8], 0);
  for (int slot = 0; slot < kD3D11SamplerCount; ++slot) EXPECT_EQ(c.sampler_object[slot], nullptr) << slot;
  EndGraphicsSystem();
}

// Blend number 32 is a one-off object made from the cached values, the same on all eight
// targets, each writing all four channels, without alpha to coverage or independent blending.
TEST_F(StateCacheRowsTest, BlendNumber32MakesEveryTargetOfTheCachedValuesWritingAllChannels) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  // enable, source, destination, operation, alpha source, alpha destination, alpha operation, keep
  const int values[8] = {1, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_OP_REV_SUBTRACT,
                         D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_ZERO, D3D11_BLEND_OP_MAX, 0};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetBlendMode(32, values), 0);
  Graphics_D3D11_ApplyStateChanges();
  ASSERT_NE(c.blend_object, nullptr);
  EXPECT_EQ(c.blend_one_off, 1);
  D3D11_BLEND_DESC d{};
  c.blend_object->GetDesc(&d);
  EXPECT_EQ(d.alpha_to_coverage_enable, 0);
  EXPECT_EQ(d.independent_blend_enable, 0);
  for (int t = 0; t < 8; ++t) {
    SCOPED_TRACE(t);
    const D3D11_RENDER_TARGET_BLEND_DESC& r = d.render_target[t];
    EXPECT_EQ(r.blend_enable, 1);
    EXPECT_EQ(r.src_blend, D3D11_BLEND_SRC_COLOR);
    EXPECT_EQ(r.dest_blend, D3D11_BLEND_INV_DEST_ALPHA);
    EXPECT_EQ(r.blend_op, D3D11_BLEND_OP_REV_SUBTRACT);
    EXPECT_EQ(r.src_blend_alpha, D3D11_BLEND_DEST_ALPHA);
    EXPECT_EQ(r.dest_blend_alpha, D3D11_BLEND_ZERO);
    EXPECT_EQ(r.blend_op_alpha, D3D11_BLEND_OP_MAX);
    EXPECT_EQ(r.render_target_write_mask, 15);
  }
  EndGraphicsSystem();
}

// A one-off object lives until its group is applied again with another description: a
// rasteriser with a depth bias and blend number 32 each make one, released when the group goes
// back to a shape that has a shared object.
TEST_F(StateCacheRowsTest, AOneOffObjectIsReleasedWhenItsGroupIsAppliedAgain) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  const struct {
    const char* name;
    D3D11ObjectKind kind;
    void (*one_off)();
    void (*shared)();
  } groups[] = {
      {"rasteriser with a depth bias", kD3D11RasterizerState, [] { Graphics_D3D11_StateCache_SetDepthBias(7); },
       [] { Graphics_D3D11_StateCache_SetDepthBias(0); }},
      {"blend number 32", kD3D11BlendState,
       [] {
         const int values[8] = {1, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 0};
         Graphics_D3D11_StateCache_SetBlendMode(32, values);
       },
       [] {
         const int none[8] = {};
         Graphics_D3D11_StateCache_SetBlendMode(0, none);
       }},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.name);
    g.shared();
    Graphics_D3D11_ApplyStateChanges();
    const int before = GetD3D11ObjectCounters().count[g.kind];
    g.one_off();
    Graphics_D3D11_ApplyStateChanges();
    EXPECT_EQ(GetD3D11ObjectCounters().count[g.kind], before + 1) << "one object made for the description";
    g.shared();
    Graphics_D3D11_ApplyStateChanges();
    EXPECT_EQ(GetD3D11ObjectCounters().count[g.kind], before) << "released when the group changed again";
  }
  EXPECT_EQ(c.rasterizer_one_off, 0);
  EXPECT_EQ(c.blend_one_off, 0);
  EndGraphicsSystem();
}

// A material set again recomputes the lights' constants: an enabled directional light of
// ambient 0.5 shows 0.5 x the material's ambient (0.25, then 0.75: 0.125, then 0.375).
TEST_F(StateCacheRowsTest, AMaterialSetAgainRecomputesTheAmbientOfEnabledLights) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  const D3D11ConstantBuffer* common = GetD3D11ConstantBuffers().common;
  ASSERT_NE(common, nullptr);
  D3D11LightDesc light{};
  const int32_t directional = 3;
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::memcpy(light.bytes, &directional, 4);
  std::memcpy(light.bytes + 36, half, 16);  // type, diffuse, specular, then ambient
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLightState(0, light), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(0, 1), 0);
  for (const float ambient : {0.25f, 0.75f}) {
    SCOPED_TRACE(ambient);
    float material[17];
    std::memcpy(material, c.material, sizeof material);
    for (int k = 4; k < 8; ++k) material[k] = ambient;
    ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(material, c.material_extension), 0);
    float shown[4];
    std::memcpy(shown, common->memory + 80, sizeof shown);
    for (const float v : shown) EXPECT_EQ(v, ambient == 0.25f ? 0.125f : 0.375f);
  }
  EndGraphicsSystem();
}

// The viewport's rectangle alone decides whether it is sent: other depths over the same
// rectangle send nothing; a rectangle from (3, 5) to (10, 12) is sent as 3, 5, 7 x 7.
TEST_F(StateCacheRowsTest, TheViewportIsSentWhenItsRectangleChanges) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  D3D11_VIEWPORT deeper = c.viewport;
  deeper.min_depth = 0.5f;
  deeper.max_depth = 0.75f;
  size_t mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewport(deeper), 0);
  EXPECT_TRUE(Recording().CallsSince(mark, "RSSetViewports").empty());
  mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_SetViewportRect(3, 5, 10, 12), 0);
  EXPECT_EQ(Recording().CallsSince(mark, "RSSetViewports"), std::vector<std::string>{"RSSetViewports 3 5 7 7"});
  EXPECT_EQ(c.viewport.min_depth, 0.0f);
  EXPECT_EQ(c.viewport.max_depth, 1.0f);
  EndGraphicsSystem();
}

// A 13 x 7 draw target bound in slot 0 through a view of level m sets the viewport to that
// level's size (each side halved m times, rounding down, never below 1: 6 x 3, 3 x 1, 1 x 1);
// level 0 leaves the viewport alone. A depth target of another size than the draw target keeps
// the targets from being sent.
TEST_F(StateCacheRowsTest, ADrawTargetOfALowerLevelSetsTheViewportToThatLevelsSize) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  const D3D11RenderTargetSlot screen = c.targets[0];
  ID3D11Texture2D* const screen_depth = c.depth_texture;
  ID3D11DepthStencilView* const screen_depth_view = c.depth_view;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencilTarget(nullptr, nullptr), 0);
  const D3D11_TEXTURE2D_DESC desc{13, 7, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  const struct {
    UINT level;
    const char* viewport;  // the RSSetViewports call, or none
  } levels[] = {{1, "RSSetViewports 0 0 6 3"}, {2, "RSSetViewports 0 0 3 1"}, {3, "RSSetViewports 0 0 1 1"},
                {0, nullptr}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    const D3D11_RENDER_TARGET_VIEW_DESC view_desc{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, l.level, 0,
                                                  1};
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(D3D11Api_CreateRenderTargetView(texture, &view_desc, &view), S_OK);
    const size_t mark = Recording().calls.size();
    ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(texture, view, 0), 0);
    const std::vector<std::string> viewports = Recording().CallsSince(mark, "RSSetViewports");
    if (l.viewport != nullptr) {
      EXPECT_EQ(viewports, std::vector<std::string>{l.viewport});
    } else {
      EXPECT_TRUE(viewports.empty());
    }
    EXPECT_EQ(Recording().CallsSince(mark, "OMSetRenderTargets").size(), 1u);
    ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(nullptr, nullptr, 0), 0);
    D3D11Api_ReleaseRenderTargetView(view);
  }

  // A 5 x 5 depth target beside the 13 x 7 draw target: nothing is sent.
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(D3D11Api_CreateRenderTargetView(texture, nullptr, &view), S_OK);
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(texture, view, 0), 0);
  const D3D11_TEXTURE2D_DESC depth_desc{5, 5, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_DEPTH_STENCIL, 0, 0};
  ID3D11Texture2D* depth = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&depth_desc, nullptr, &depth), S_OK);
  ID3D11DepthStencilView* depth_view = nullptr;
  ASSERT_EQ(D3D11Api_CreateDepthStencilView(depth, nullptr, &depth_view), S_OK);
  const size_t mark = Recording().calls.size();
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencilTarget(depth, depth_view), 0);
  EXPECT_TRUE(Recording().CallsSince(mark, "OMSetRenderTargets").empty());
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencilTarget(nullptr, nullptr), 0);
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(screen.texture, screen.view, 0), 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetDepthStencilTarget(screen_depth, screen_depth_view), 0);
  D3D11Api_ReleaseDepthStencilView(depth_view);
  D3D11Api_ReleaseTexture2D(depth);
  D3D11Api_ReleaseRenderTargetView(view);
  D3D11Api_ReleaseTexture2D(texture);
  EndGraphicsSystem();
}

// The texture transform switched off keeps the identity, whatever matrix comes with the call:
// the two rows of the transposed matrix in the vertex constants read (1 0 0 0) and (0 1 0 0).
TEST_F(StateCacheRowsTest, ATextureTransformSwitchedOffUploadsTheIdentity) {
  StartRecorded();
  const D3D11ConstantBuffer* extra = GetD3D11ConstantBuffers().vertex_extra;
  ASSERT_NE(extra, nullptr);
  const float scaled[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  const auto rows = [&] {
    std::vector<float> out(8);
    std::memcpy(out.data(), extra->memory + kVertexExtraTextureMatrix, 32);
    return out;
  };
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureTransform(1, scaled), 0);
  EXPECT_EQ(rows(), (std::vector<float>{2, 0, 0, 0.5f, 0, 3, 0, 0.25f}));
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureTransform(0, scaled), 0);
  EXPECT_EQ(rows(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}));
  EndGraphicsSystem();
}

// Without a device a setter given a value other than the cached one returns -1 and keeps the
// cached value; the apply step returns -1 too. The address setters for U, V and W together
// refuse a sampler index above 15 as the single ones do.
TEST_F(StateCacheRowsTest, WithoutADeviceTheSettersRefuseAndKeepTheCachedValues) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureAddressModeUVW(1, 2, 3, 16), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetTextureAddressMode(1, 16), -1);
  EndGraphicsSystem();
  ASSERT_EQ(D3D11Api_IsDeviceCreated(), 0);
  const struct {
    const char* name;
    int (*set)(D3D11StateCache& c);
    bool (*kept)(const D3D11StateCache& c, const D3D11StateCache& before);
  } rows[] = {
      {"SetFillMode",
       [](D3D11StateCache& c) {
         return Graphics_D3D11_StateCache_SetFillMode(c.rasterizer.fill_mode == D3D11_FILL_SOLID ? D3D11_FILL_WIREFRAME
                                                                                                  : D3D11_FILL_SOLID);
       },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.rasterizer.fill_mode == b.rasterizer.fill_mode; }},
      {"SetCullMode",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetCullMode(c.rasterizer.cull_mode == D3D11_CULL_BACK ? 2 : 1); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.rasterizer.cull_mode == b.rasterizer.cull_mode; }},
      {"SetZFunc",
       [](D3D11StateCache& c) {
         return Graphics_D3D11_StateCache_SetZFunc(c.depth_stencil.depth_func == D3D11_COMPARISON_LESS
                                                       ? D3D11_COMPARISON_GREATER
                                                       : D3D11_COMPARISON_LESS);
       },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.depth_stencil.depth_func == b.depth_stencil.depth_func; }},
      {"SetBlendMode",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetBlendMode((c.blend_number + 1) % 32, c.blend_values); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.blend_number == b.blend_number; }},
      {"SetSamplerFilter",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetSamplerFilter(c.sampler[5].filter == 0 ? 21 : 0, 5); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.sampler[5].filter == b.sampler[5].filter; }},
      {"SetTextureAddressU (all samplers)",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetTextureAddressU(c.sampler[0].address_u == 1 ? 2 : 1, -1); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.sampler[0].address_u == b.sampler[0].address_u; }},
      {"SetFogEnable",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetFogEnable(c.fog_enable != 0 ? 0 : 1); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.fog_enable == b.fog_enable; }},
      {"SetFogStartEnd",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetFogStartEnd(c.fog_start + 1.0f, c.fog_end + 2.0f); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.fog_start == b.fog_start && c.fog_end == b.fog_end; }},
      {"SetViewport",
       [](D3D11StateCache& c) {
         D3D11_VIEWPORT v = c.viewport;
         v.width += 3.0f;
         return Graphics_D3D11_StateCache_SetViewport(v);
       },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.viewport.width == b.viewport.width; }},
      {"SetVertexBuffer",
       [](D3D11StateCache& c) { return Graphics_D3D11_StateCache_SetVertexBuffer(nullptr, c.vertex_stride + 8); },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.vertex_stride == b.vertex_stride; }},
      {"SetRenderTargetSlot",
       [](D3D11StateCache& c) {
         return Graphics_D3D11_SetRenderTargetSlot(nullptr, reinterpret_cast<ID3D11RenderTargetView*>(&c), 2);
       },
       [](const D3D11StateCache& c, const D3D11StateCache& b) { return c.targets[2].view == b.targets[2].view; }},
      {"SetBaseState", [](D3D11StateCache&) { return Graphics_D3D11_StateCache_SetBaseState(); },
       [](const D3D11StateCache&, const D3D11StateCache&) { return true; }},
      {"ApplyStateChanges", [](D3D11StateCache&) { return Graphics_D3D11_ApplyStateChanges(); },
       [](const D3D11StateCache&, const D3D11StateCache&) { return true; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const D3D11StateCache before = c;
    EXPECT_EQ(r.set(c), -1);
    EXPECT_TRUE(r.kept(c, before)) << "the cached value stays";
  }
}

}  // namespace
}  // namespace d3d11_test
