// The material state of a model mesh on Direct3D 11 (over the recording device): which meshes are
// drawn, the blend state each blend mode selects, the factor colour, culling and the outline state.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/model/model_layer.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/model/d3d11_model_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d11_model_material_test {

using namespace ZiDiv;
using platform::d3d11::D3D11_CULL_BACK;
using platform::d3d11::D3D11_CULL_FRONT;
using platform::d3d11::D3D11_CULL_NONE;

class ModelMaterialState : public model_fixture::ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
    if (HasFatalFailure()) return;
    builder_.CreateBase(0);
    model_ = builder_.CreateModel();
    ModelHandleData* m = GetModelData(model_);
    ASSERT_NE(m, nullptr);
    mesh_ = &m->meshes[0];
    mesh_->draw.effective_opacity = 1.0f;
    ModelMaterial& x = *mesh_->material;
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 4; ++i) x.colors[c][i] = 0.5f;
    x.colors[2][0] = x.colors[2][1] = x.colors[2][2] = 0;  // no specular colour
    x.power = 8.0f;
    x.blend_param = 255;
    x.outline_color[0] = 0.25f;
    x.outline_color[3] = 0.0f;
    mesh_->base->culling = 1;
  }
  model_fixture::ModelBuilder builder_{{model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}}}, 1};
  HandleValue model_ = -1;
  ModelMesh* mesh_ = nullptr;
};

TEST_F(ModelMaterialState, BlendModesMapToTheirBlendStates) {
  struct Case {
    int mode, alpha_multiply, state;
  };
  const Case cases[] = {{0, 0, 0},   {4, 1, 4},   {10, 0, 10}, {11, 0, 11}, {14, 0, 14}, {1, 0, 1},  {1, 1, 17},
                        {2, 0, 2},   {2, 1, 18},  {3, 0, 16},  {3, 1, 16},  {5, 0, -1}, {9, 0, -1}, {12, 0, -1},
                        {13, 0, -1}, {-1, 0, -1}, {15, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_BlendStateOf(c.mode, c.alpha_multiply), c.state) << c.mode;

  D3D11StateCache& cache = GetD3D11StateCache();
  ModelHandleData* m = GetModelData(model_);
  mesh_->material->blend_mode = 1;
  m->alpha_multiply = 1;
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.blend_number, 17);
  mesh_->blend_mode = 3;  // the mesh's own mode wins
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.blend_number, 16);
  mesh_->blend_mode = 7;  // no blend state of its own: the previous one stays
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.blend_number, 16);
  GetModelDrawSettings().shadow_map_draw_mode = 1;  // into a shadow map: blending off, no culling
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.blend_number, 0);
  EXPECT_EQ(cache.rasterizer.cull_mode, D3D11_CULL_NONE);
  GetModelDrawSettings().shadow_map_draw_mode = 0;
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.rasterizer.cull_mode, D3D11_CULL_BACK);
}

// The blend state's last value is the drawing's keep-destination-alpha switch, but 0 for the
// plain pass; the seven before it are always 0, 1, 0, 0, 1, 0, 0.
TEST_F(ModelMaterialState, TheBlendStateKeepsTheDestinationAlphaAsTheDrawingDoesButInThePlainPass) {
  D3D11StateCache& cache = GetD3D11StateCache();
  D3D11BlendSettings& drawing = GetD3D11BlendSettings();
  const int kept_switch = drawing.keep_dest_alpha;
  mesh_->material->blend_mode = 2;
  const struct {
    int keep, plain;
    int number, last;
  } cases[] = {{1, 0, 2, 1}, {0, 0, 2, 0}, {1, 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep " << c.keep << ", plain pass " << c.plain);
    drawing.keep_dest_alpha = c.keep;
    GetModelDrawSettings().plain_pass_mode = c.plain;
    ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
    EXPECT_EQ(cache.blend_number, c.number);
    EXPECT_EQ(std::vector<int>(cache.blend_values, cache.blend_values + 8),
              (std::vector<int>{0, 1, 0, 0, 1, 0, 0, c.last}));
  }
  GetModelDrawSettings().plain_pass_mode = 0;
  drawing.keep_dest_alpha = kept_switch;
}

TEST_F(ModelMaterialState, TheMaterialFactorColourAndVisibility) {
  D3D11StateCache& cache = GetD3D11StateCache();
  ModelMaterial& x = *mesh_->material;
  x.diffuse_alpha = 0.5f;
  mesh_->blend_param = 128;
  mesh_->draw.effective_opacity = 0.5f;
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_FLOAT_EQ(cache.factor_color[3], 64.0f / 255.0f);
  EXPECT_EQ(cache.material[16], 8.0f);
  EXPECT_EQ(cache.specular, 0);
  // The mesh's scales multiply the colours; a diffuse scale with alpha 0 hides the mesh.
  mesh_->draw.effective_scale_set = 1;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) mesh_->draw.effective_scales[r][i] = 2.0f;
  x.colors[2][1] = 0.25f;  // a specular colour turns the specular switch on
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.material[0], 1.0f);
  EXPECT_EQ(cache.material[9], 0.5f);
  EXPECT_EQ(cache.specular, 1);
  mesh_->draw.effective_scales[0][3] = 0.0f;
  cache.material[0] = -1.0f;
  EXPECT_FALSE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.material[0], -1.0f);  // nothing set
  mesh_->draw.effective_scale_set = 0;
  EXPECT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  x.diffuse_alpha = 1.0e-7f;
  EXPECT_FALSE(MV1_D3D11_SetupMaterial(mesh_));
}

// Each colour of the device material is scaled by the mesh's effective scale of the same kind:
// the scales, like the colours, come as diffuse, ambient, specular, emissive. Rows 2, 3, 4 and 5
// (alpha 1.5, 2.5, 3.5, 4.5) over colours of 0.5 give exact products.
TEST_F(ModelMaterialState, EachMaterialColourIsScaledByItsOwnKindOfScale) {
  D3D11StateCache& cache = GetD3D11StateCache();
  ModelMaterial& x = *mesh_->material;
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) x.colors[c][i] = 0.5f;
  x.diffuse_alpha = 1.0f;
  mesh_->draw.effective_scale_set = 1;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 3; ++i) mesh_->draw.effective_scales[r][i] = static_cast<float>(r + 2);
    mesh_->draw.effective_scales[r][3] = static_cast<float>(r) + 1.5f;
  }
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  const char* kinds[4] = {"diffuse", "ambient", "specular", "emissive"};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.material[c * 4 + i], 0.5f * static_cast<float>(c + 2)) << kinds[c] << " " << i;
    EXPECT_EQ(cache.material[c * 4 + 3], 0.5f * (static_cast<float>(c) + 1.5f)) << kinds[c] << " alpha";
  }
  EXPECT_EQ(cache.material[16], 8.0f);
}

TEST_F(ModelMaterialState, TheOutlineIsOpaqueFrontCulledAndWithoutSpecular) {
  D3D11StateCache& cache = GetD3D11StateCache();
  mesh_->material->colors[2][0] = 1.0f;
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(cache.specular, 1);
  MV1_D3D11_SetupOutlineMaterial(mesh_, 3.5f);
  EXPECT_EQ(cache.material[0], 0.25f);
  EXPECT_EQ(cache.material[3], 1.0f);
  for (int i = 4; i < 17; ++i) EXPECT_EQ(cache.material[i], 0.0f) << i;
  EXPECT_EQ(cache.shader_float4, 3.5f);
  EXPECT_EQ(cache.rasterizer.cull_mode, D3D11_CULL_FRONT);
  EXPECT_EQ(cache.specular, 0);
}

// A mesh's material and its extension values reach the shader constants; the draw settings'
// material is handed to the device again by the next ordinary draw, extension included.
TEST_F(ModelMaterialState, TheMaterialsExtensionReachesTheConstantsAndTheNextDrawRestoresTheSettings) {
  D3D11StateCache& cache = GetD3D11StateCache();
  const uint8_t* common = GetD3D11ConstantBuffers().common->memory;
  auto extension_at_724 = [&] {
    std::array<int32_t, 3> v{};
    std::memcpy(v.data(), common + 724, sizeof v);
    return v;
  };
  ModelMaterial& x = *mesh_->material;
  const int32_t values[4] = {7, -3, 0x3F800000, 99};
  std::memcpy(x.extension, values, sizeof values);
  Graphics_D3D11_PrepareDraw(0);  // the draw settings' material is on the device
  ASSERT_EQ(GetDrawSettings().material_changed, 0);
  ASSERT_TRUE(MV1_D3D11_SetupMaterial(mesh_));
  EXPECT_EQ(extension_at_724(), (std::array<int32_t, 3>{7, -3, 0x3F800000}));
  EXPECT_EQ(cache.material[16], 8.0f);
  EXPECT_EQ(GetDrawSettings().material_changed, 1);
  EXPECT_EQ(GetDrawSettings().material_extension[3], 99);
  // The outline keeps the extension the mesh's material wrote.
  MV1_D3D11_SetupOutlineMaterial(mesh_, 1.0f);
  EXPECT_EQ(extension_at_724(), (std::array<int32_t, 3>{7, -3, 0x3F800000}));
  // An ordinary draw's preparation: the draw settings' material (diffuse 0.8, power 20) again.
  Graphics_D3D11_PrepareDraw(0);
  EXPECT_EQ(GetDrawSettings().material_changed, 0);
  EXPECT_EQ(cache.material[0], 0.8f);
  EXPECT_EQ(cache.material[16], 20.0f);
  float power = 0;
  std::memcpy(&power, common + 720, 4);
  EXPECT_EQ(power, 20.0f);
}

}  // namespace d3d11_model_material_test
