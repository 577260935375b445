// The Direct3D 9 mesh and outline materials over the OpenGL device: which meshes are drawn, the
// blend fields and factor colour each mode and parameter give, the switches toon materials set
// with and without shaders, and the outline's register, culling and lighting.
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "tests/media/model/d3d9_model_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d9_model_mesh_material_test {

using namespace ZiDiv;

class D3D9MeshMaterial : public model_fixture::D3D9ModelDeviceTest {
 protected:
  void SetUp() override {
    D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
  }
  void TearDown() override {
    GetModelDrawSettings().shadow_map_draw_mode = 0;
    D3D9ModelDeviceTest::TearDown();
  }
};

TEST_F(D3D9MeshMaterial, BlendFieldsFactorColourAndTheMeshesLeftOut) {
  struct Case {
    const char* name;
    float diffuse_alpha;
    int blend_mode, blend_param;
    float opacity;
    int alpha_multiply;
    bool shadow_map;
    bool drawn;
    int src, dest, op;  // -7: left as the record held them
    uint32_t factor;
  };
  const Case cases[] = {
      {"alpha at the limit is not drawn", 1.0e-7f, 1, 255, 1.0f, 0, false, false, -7, -7, -7, 0},
      {"alpha blend", 1.0f, 1, 255, 1.0f, 0, false, true, 5, 6, 1, 0xFFFFFFFFu},
      {"alpha-multiplied add", 1.0f, 2, 128, 0.5f, 1, false, true, 2, 2, 1, 0x40FFFFFFu},
      {"subtract", 1.0f, 3, 255, 1.0f, 0, false, true, 5, 2, 3, 0xFFFFFFFFu},
      {"mode 7 keeps the record's fields", 1.0f, 7, 255, 1.0f, 0, false, true, -7, -7, -7, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    model_fixture::ModelBuilder builder({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}}}, 1);
    builder.CreateBase();
    ModelHandleData* model = GetModelData(builder.CreateModel());
    ASSERT_NE(model, nullptr);
    ModelMesh* mesh = &model->meshes[0];
    mesh->material->diffuse_alpha = c.diffuse_alpha;
    mesh->material->blend_mode = c.blend_mode;
    mesh->material->blend_param = c.blend_param;
    mesh->draw.effective_opacity = c.opacity;
    model->alpha_multiply = static_cast<uint8_t>(c.alpha_multiply);
    D3D9BlendInfo blend{};
    blend.src_blend = blend.dest_blend = blend.blend_op = -7;
    ModelShaderSelection codes{0, 0, 0, 0};
    int specular = -1;
    EXPECT_EQ(MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular), c.drawn) << c.name;
    EXPECT_EQ(blend.src_blend, c.src) << c.name;
    EXPECT_EQ(blend.dest_blend, c.dest) << c.name;
    EXPECT_EQ(blend.blend_op, c.op) << c.name;
    EXPECT_EQ(blend.texture_factor, c.factor) << c.name;
    if (!c.drawn) {
      EXPECT_EQ(specular, -1) << c.name;
    }
  }
}

TEST_F(D3D9MeshMaterial, ToonSwitchesShadowMapsAndTheOutline) {
  model_fixture::ModelBuilder builder({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}}}, 1);
  builder.CreateBase();
  ModelHandleData* model = GetModelData(builder.CreateModel());
  ASSERT_NE(model, nullptr);
  ModelMesh* mesh = &model->meshes[0];
  builder.base()->materials[0].type = 1;
  mesh->base->culling = 1;
  mesh->material->colors[2][0] = 0.5f;  // a specular colour
  D3D9BackendState& state = GetD3D9BackendState();
  const int shaders = state.shaders_usable;
  struct Case {
    bool shaders;
    int specular;
    int vertex_colours;
  };
  for (const Case& c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
    state.shaders_usable = c.shaders ? shaders : 0;
    D3D9BlendInfo blend{};
    ModelShaderSelection codes{0, 0, 0, 0};
    int specular = -1;
    ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular));
    state.shaders_usable = shaders;
    EXPECT_EQ(specular, c.specular);
    EXPECT_EQ(GetD3D9StateCache().use_vertex_diffuse, c.vertex_colours);
    EXPECT_EQ(GetD3D9StateCache().lighting, 0);
    EXPECT_EQ(GetD3D9StateCache().cull_mode, 1);
    EXPECT_EQ(codes.pixel, 1920 + c.specular);
  }
  // Drawing into a shadow map: no culling, and blend mode 0 copies the device's current blend.
  GetModelDrawSettings().shadow_map_draw_mode = 1;
  D3D9BlendInfo blend{};
  blend.src_blend = -7;
  ModelShaderSelection codes{0, 0, 0, 0};
  int specular = 0;
  ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular));
  EXPECT_EQ(GetD3D9StateCache().cull_mode, 0);
  EXPECT_EQ(blend.src_blend, GetD3D9BlendRecordCache().src_blend);
  GetModelDrawSettings().shadow_map_draw_mode = 0;

  // The outline: width in register 42 of set 2, front faces culled, subtract left untouched.
  mesh->material->blend_mode = 3;
  D3D9BlendInfo outline{};
  outline.src_blend = -7;
  MV1_D3D9_SetupOutlineMaterial(&outline, mesh, 2.5f);
  float width[4];
  std::memcpy(width, GetD3D9ShaderConstants().records[0][2].values + 16 * 42, 16);
  EXPECT_EQ(std::vector<float>(width, width + 4), std::vector<float>(4, 2.5f));
  EXPECT_EQ(GetD3D9StateCache().cull_mode, 2);
  EXPECT_EQ(GetD3D9StateCache().lighting, 0);
  EXPECT_EQ(GetD3D9StateCache().specular, 0);
  EXPECT_EQ(outline.src_blend, -7);
  EXPECT_EQ(outline.stage_count, 1);
}

}  // namespace d3d9_model_mesh_material_test
