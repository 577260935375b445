// The Direct3D 9 mesh and outline materials over the OpenGL device: which meshes are drawn, the
// blend fields and factor colour each mode and parameter give, the switches toon materials set
// with and without shaders, and the outline's register, culling and lighting.
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "tests/media/model/d3d9_model_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d9_model_mesh_material_test {

using namespace ZiDiv;

// A model of one frame with one mesh, made from its base; `model` is null when it could not be.
struct OneMeshModel {
  OneMeshModel() : builder({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}}}, 1) {
    builder.CreateBase();
    model = GetModelData(builder.CreateModel());
  }
  ModelMesh* mesh() const { return &model->meshes[0]; }

  model_fixture::ModelBuilder builder;
  ModelHandleData* model = nullptr;
};

// Sets the outline's material of `mesh` up into *blend, or the mesh's own, which must succeed.
void SetUpMaterial(bool outline, ModelMesh* mesh, D3D9BlendInfo* blend) {
  if (outline) {
    MV1_D3D9_SetupOutlineMaterial(blend, mesh, 1.5f);
  } else {
    ModelShaderSelection codes{0, 0, 0, 0};
    int specular = 0;
    ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&codes, blend, mesh, &specular));
  }
}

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
    OneMeshModel one;
    ASSERT_NE(one.model, nullptr);
    ModelMesh* mesh = one.mesh();
    mesh->material->diffuse_alpha = c.diffuse_alpha;
    mesh->material->blend_mode = c.blend_mode;
    mesh->material->blend_param = c.blend_param;
    mesh->draw.effective_opacity = c.opacity;
    one.model->alpha_multiply = static_cast<uint8_t>(c.alpha_multiply);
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

// Both materials hand the front end the material's add colour and its four further parameters,
// and leave the front end's material and the state cache marked, so that the next ordinary draw
// puts its own state back instead of drawing with the model's.
TEST_F(D3D9MeshMaterial, BothMaterialsSetTheAddColourAndMarkTheFrontEndsMaterialForTheNextDraw) {
  for (const bool outline : {false, true}) {
    SCOPED_TRACE(outline ? "outline" : "mesh");
    OneMeshModel one;
    ASSERT_NE(one.model, nullptr);
    ModelMesh* mesh = one.mesh();
    ModelMaterial& x = *mesh->material;
    const int add[3] = {9, 21, 35};
    std::memcpy(x.add_color, add, sizeof add);
    const int32_t extension[4] = {3, -5, 7, 1 << 20};
    std::memcpy(x.extension, extension, sizeof extension);
    SetAdditiveColor(0, 0, 0);
    ClearDrawSettingsMaterialChanged();
    GetD3D9StateCache().prepare_needed = 0;
    D3D9BlendInfo blend{};
    ASSERT_NO_FATAL_FAILURE(SetUpMaterial(outline, mesh, &blend));
    int got[3] = {-1, -1, -1};
    GetAdditiveColor(&got[0], &got[1], &got[2]);
    SetAdditiveColor(0, 0, 0);
    EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(add, add + 3));
    EXPECT_EQ(GetDrawSettings().material_changed, 1);
    EXPECT_EQ(std::vector<int32_t>(GetDrawSettings().material_extension, GetDrawSettings().material_extension + 4),
              std::vector<int32_t>(extension, extension + 4));
    EXPECT_EQ(GetD3D9StateCache().prepare_needed, 1);
  }
}

// Blend mode 0 draws without alpha blending, whatever the last draw left on; the factors and the
// operation are those the back end holds now, for the mesh and for its outline alike.
TEST_F(D3D9MeshMaterial, ModeZeroSwitchesBlendingOffAndKeepsTheCurrentFactors) {
  struct Case {
    const char* name;
    bool outline;
    int current_enable;
  };
  const Case cases[] = {
      {"mesh after a blended draw", false, 1},
      {"mesh after an opaque draw", false, 0},
      {"outline after a blended draw", true, 1},
  };
  for (const Case& c : cases) {
    OneMeshModel one;
    ASSERT_NE(one.model, nullptr);
    ModelMesh* mesh = one.mesh();
    mesh->material->blend_mode = 0;
    D3D9BlendRecordCache& current = GetD3D9BlendRecordCache();
    const D3D9BlendRecordCache kept = current;
    current.alpha_blend_enable = c.current_enable;
    current.src_blend = 9;  // DESTALPHA, INVDESTCOLOR, MIN: values no mode of a model picks
    current.dest_blend = 10;
    current.blend_op = 4;
    D3D9BlendInfo blend{};
    blend.alpha_blend_enable = 7;
    ASSERT_NO_FATAL_FAILURE(SetUpMaterial(c.outline, mesh, &blend)) << c.name;
    current = kept;
    EXPECT_EQ(blend.alpha_blend_enable, 0) << c.name;
    EXPECT_EQ(blend.src_blend, 9) << c.name;
    EXPECT_EQ(blend.dest_blend, 10) << c.name;
    EXPECT_EQ(blend.blend_op, 4) << c.name;
  }
}

// The device material's colours, each scaled by the mesh's effective scale of the same kind
// (diffuse, ambient, specular, emissive): rows 2, 3, 4 and 5 (alpha 1.5 to 4.5) over colours
// of 0.5 give exact products.
TEST_F(D3D9MeshMaterial, EachMaterialColourIsScaledByItsOwnKindOfScale) {
  OneMeshModel one;
  ASSERT_NE(one.model, nullptr);
  ModelMesh* mesh = one.mesh();
  ModelMaterial& x = *mesh->material;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) x.colors[c][i] = 0.5f;
  x.diffuse_alpha = 1.0f;
  x.blend_mode = 1;
  x.blend_param = 255;
  mesh->draw.effective_opacity = 1.0f;
  mesh->draw.effective_scale_set = 1;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 3; ++i) mesh->draw.effective_scales[r][i] = static_cast<float>(r + 2);
    mesh->draw.effective_scales[r][3] = static_cast<float>(r) + 1.5f;
  }
  D3D9BlendInfo blend{};
  ModelShaderSelection codes{0, 0, 0, 0};
  int specular = -1;
  ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular));
  const platform::d3d9::D3DMATERIAL9& m = GetD3D9StateCache().material;
  const platform::d3d9::D3DCOLORVALUE* colours[4] = {&m.diffuse, &m.ambient, &m.specular, &m.emissive};
  const char* kinds[4] = {"diffuse", "ambient", "specular", "emissive"};
  for (int c = 0; c < 4; ++c) {
    const float want = 0.5f * static_cast<float>(c + 2);
    EXPECT_EQ(colours[c]->r, want) << kinds[c];
    EXPECT_EQ(colours[c]->g, want) << kinds[c];
    EXPECT_EQ(colours[c]->b, want) << kinds[c];
    EXPECT_EQ(colours[c]->a, 0.5f * (static_cast<float>(c) + 1.5f)) << kinds[c];
  }
}

TEST_F(D3D9MeshMaterial, ToonSwitchesShadowMapsAndTheOutline) {
  OneMeshModel one;
  ASSERT_NE(one.model, nullptr);
  ModelMesh* mesh = one.mesh();
  one.builder.base()->materials[0].type = 1;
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


// Lighting by material type: the toon kinds and the kinds with shaders of their own switch the
// device lighting off, a plain material puts the front end's switch back; the stage count starts
// at the material's diffuse texture count.
TEST_F(D3D9MeshMaterial, MaterialTypesSetTheLightingAndTheTextureCountTheStages) {
  OneMeshModel one;
  ASSERT_NE(one.model, nullptr);
  ModelMesh* mesh = one.mesh();
  const int kept = GetLightingEnable();
  SetLightingEnable(1);
  for (int type : {0, 1, 2, 3, 5, 8}) {
    SCOPED_TRACE(type);
    one.builder.base()->materials[0].type = type;
    mesh->material->texture_count = 2 + type % 2;
    Graphics_D3D9_StateCache_SetLighting(type == 0 ? 0 : 1);
    D3D9BlendInfo blend{};
    ModelShaderSelection codes{0, 0, 0, 0};
    int specular = 0;
    ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular));
    EXPECT_EQ(GetD3D9StateCache().lighting, type == 0 ? 1 : 0);
    EXPECT_EQ(blend.stage_count, 2 + type % 2);
  }
  SetLightingEnable(kept);
}

// A first-layer scale counts when it differs from 1 by more than 0.0001 in single precision:
// 1.00005 is no scale, 1.0002 is one; the frame's transform applies only while its switch is on.
TEST(D3D9ModelTextureTransform, TheScaleCountsFromATenThousandthAndTheFramesSwitchGatesItsMatrix) {
  const struct {
    float scale_u, scale_v;
    int transform;
    float rows[8];
  } cases[] = {
      {1.00005f, 1.0f, 0, {1, 0, 0, 0, 0, 1, 0, 0}},
      {1.0002f, 1.0f, 0, {1.0002f, 0, 0, 0, 0, 1, 0, 0}},
      {1.0f, 0.5f, 0, {1, 0, 0, 0, 0, 0.5f, 0, 0}},
      {2.0f, 3.0f, 1, {2.0f * 2, 0, 0, 0.25f, 0, 3.0f * 3, 0, -0.5f}},
      {1.0f, 1.0f, 1, {2, 0, 0, 0.25f, 0, 3, 0, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale_u) + " " + std::to_string(c.scale_v) + " " + std::to_string(c.transform));
    ModelFrame frame{};
    frame.texture_transform = static_cast<uint8_t>(c.transform);
    // Row-vector form: a scale of 2 and 3, and a move of (0.25, -0.5) in the last row.
    const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.25f, -0.5f, 0, 1};
    std::memcpy(frame.texture_matrix, m, sizeof m);
    ModelTexture first{};
    first.scale_u = c.scale_u;
    first.scale_v = c.scale_v;
    float rows[8];
    MV1_D3D9_TextureTransformRows(frame, &first, rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 8), std::vector<float>(c.rows, c.rows + 8));
  }
}

}  // namespace d3d9_model_mesh_material_test
