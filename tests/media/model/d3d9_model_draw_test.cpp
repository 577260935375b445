// The Direct3D 9 model draw's registers: the matrices of rigid, skinned and packed lists from
// register 94 (54 of them fill the constants to the last register, one more is refused), and
// the alpha-multiply and add-colour register a model draw begins with.
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_model.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/mask_screen.h"
#include "media/model/model_draw_shared.h"
#include "tests/media/model/d3d9_model_fixture.h"

namespace d3d9_model_draw_test {

using namespace ZiDiv;

class D3D9ModelDraw : public model_fixture::D3D9ModelDeviceTest {
 protected:
  void SetUp() override {
    D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
  }
  // A float register of set 0 as the back end holds it.
  static std::vector<float> Register(int kind, int index) {
    float v[4];
    std::memcpy(v, GetD3D9ShaderConstants().records[kind][0].values + 16 * index, 16);
    return std::vector<float>(v, v + 4);
  }
};

TEST_F(D3D9ModelDraw, SkinningMatricesFillTheRegistersUpToTheFiftyFourth) {
  struct Case {
    int matrices;
    int result;
  };
  for (const Case& c : {Case{1, 0}, Case{54, 0}, Case{55, -1}}) {
    std::vector<Matrix4x3F> matrices(64);
    std::vector<void*> pointers(64);
    for (int j = 0; j < 64; ++j) {
      for (int r = 0; r < 3; ++r) matrices[j].m[r][r] = 1.0f;
      matrices[j].m[0][3] = static_cast<float>(j + 1);
      matrices[j].m[2][3] = -static_cast<float>(j + 1);
      pointers[j] = &matrices[j];
    }
    ModelFrame frame{};
    frame.matrix_pointers = pointers.data();
    ModelBaseTriangleList list{};
    list.matrix_count = c.matrices;
    for (int j = 0; j < c.matrices && j < kModelMaxListMatrices; ++j) list.matrix_numbers[j] = 63 - j;
    D3D9SetVertexFloats(kD3D9ModelMatrixRegister, std::vector<float>(4, 7.0f).data(), 1);
    EXPECT_EQ(MV1_D3D9_SetSkinningMatrices(&frame, &list, 0), c.result) << c.matrices;
    if (c.result != 0) {
      EXPECT_EQ(Register(0, kD3D9ModelMatrixRegister), std::vector<float>(4, 7.0f));
      continue;
    }
    const int last = c.matrices - 1;
    EXPECT_EQ(Register(0, kD3D9ModelMatrixRegister), (std::vector<float>{1, 0, 0, 64}));
    EXPECT_EQ(Register(0, kD3D9ModelMatrixRegister + 3 * last + 2),
              (std::vector<float>{0, 0, 1, -static_cast<float>(64 - last)}));
  }
  // 54 matrices of three registers end at the last one: 2,592 bytes from register 94.
  EXPECT_EQ((256 - kD3D9ModelMatrixRegister) * 16, 2592);
  EXPECT_EQ(kD3D9ModelMatrixRegister + 3 * 54, 256);
}

TEST_F(D3D9ModelDraw, PackedInstancesAreDrawnInBatchesOfThePackCount) {
  struct Case {
    int instances, pack;
    std::vector<int> batches;
  };
  for (const Case& c : {Case{10, 4, {4, 4, 2}}, Case{3, 5, {3}}, Case{0, 4, {}}, Case{5, 0, {}}}) {
    int batches[16];
    const int n = MV1_PackedBatches(c.instances, c.pack, batches, 16);
    EXPECT_EQ(std::vector<int>(batches, batches + n), c.batches) << c.instances << " " << c.pack;
  }

  // Ten instances of two frames, the rigid matrices from number 1 of each instance's block of 3.
  std::vector<Matrix4x3F> blocks(30);
  for (int i = 0; i < 30; ++i) blocks[i].m[0][3] = static_cast<float>(i);
  ModelBaseHandleData base{};
  base.packed_matrices_per_instance = 3;
  base.packed_first_rigid_matrix = 1;
  ModelHandleData model{};
  model.base = &base;
  model.packed_matrices = blocks.data();
  ModelFrame frames[2]{};
  frames[1].model = &model;
  model.frames = frames;
  ModelBaseTriangleList rigid{};
  rigid.type = kModelListRigid;
  ASSERT_EQ(MV1_D3D9_SetPackedMatrices(&frames[1], &rigid, 4, 4), 0);
  for (int k = 0; k < 4; ++k)  // instance 4 + k, matrix 1 + 1 of its block
    EXPECT_EQ(Register(0, kD3D9ModelMatrixRegister + 3 * k)[3], static_cast<float>(3 * (4 + k) + 2)) << k;
  EXPECT_EQ(MV1_D3D9_SetPackedMatrices(&frames[1], &rigid, 0, 55), -1);
  ModelBaseTriangleList skinned{};
  skinned.type = kModelListFourBone;
  skinned.matrix_count = 6;
  EXPECT_EQ(MV1_D3D9_SetPackedMatrices(&frames[1], &skinned, 0, 10), -1);  // 60 matrices
}

TEST_F(D3D9ModelDraw, BeginningAModelSetsTheAlphaMultiplyAndAddColourRegister) {
  struct Case {
    int alpha_multiply;
    int add[3];
    std::vector<float> expected;
  };
  for (const Case& c : {Case{0, {0, 0, 0}, {0, 0, 0, 0}}, Case{1, {255, 51, 0}, {1, 1, 0.2f, 0}}}) {
    SetAdditiveColor(c.add[0], c.add[1], c.add[2]);
    ModelHandleData model{};
    model.alpha_multiply = static_cast<uint8_t>(c.alpha_multiply);
    model.depth_test = 1;
    model.max_anisotropy = 1;
    EXPECT_EQ(MV1_D3D9_BeginModelDraw(&model), 0);
    EXPECT_EQ(Register(3, 22), c.expected) << c.alpha_multiply;
    EXPECT_EQ(GetD3D9ShaderConstants().active_mask, 5);
  }
  SetAdditiveColor(0, 0, 0);
}

// The Model's depth, fill and anisotropy settings reach the device when it begins to draw, with
// Gouraud shading, whatever the device held before.
TEST_F(D3D9ModelDraw, BeginningAModelPutsItsDepthFillShadingAndAnisotropyOnTheDevice) {
  struct Case {
    const char* what;
    int depth_test, depth_write, depth_func, depth_bias;
    uint8_t wireframe;
    int anisotropy;
    int fill;  // 2 wireframe, 3 solid
  };
  const Case cases[] = {
      {"solid, depth tested and written, less-equal, no bias", 1, 1, 4, 0, 0, 1, 3},
      {"wireframe, no depth, always, bias 3, anisotropy 5", 0, 0, 8, 3, 1, 5, 2},
      {"solid, tested not written, greater, bias 7, anisotropy 16", 1, 0, 5, 7, 0, 16, 3},
  };
  D3D9StateCache& cache = GetD3D9StateCache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelHandleData model{};
    model.depth_test = c.depth_test;
    model.depth_write = c.depth_write;
    model.depth_func = c.depth_func;
    model.depth_bias = c.depth_bias;
    model.wireframe = c.wireframe;
    model.max_anisotropy = c.anisotropy;
    Graphics_D3D9_StateCache_SetShadeMode(1);
    Graphics_D3D9_StateCache_SetFillMode(c.fill == 3 ? 2 : 3);
    for (int sampler = 0; sampler < 4; ++sampler) Graphics_D3D9_StateCache_SetMaxAnisotropy(2, sampler);
    ASSERT_EQ(MV1_D3D9_BeginModelDraw(&model), 0);
    EXPECT_EQ(cache.z_enable, c.depth_test);
    EXPECT_EQ(cache.z_write, c.depth_write);
    EXPECT_EQ(cache.z_func, c.depth_func);
    EXPECT_EQ(cache.depth_bias, c.depth_bias);
    EXPECT_EQ(cache.fill_mode, c.fill);
    EXPECT_EQ(cache.shade_mode, 2);
    for (int sampler = 0; sampler < 3; ++sampler) EXPECT_EQ(cache.anisotropy[sampler], c.anisotropy) << sampler;
    // Samplers past the model's three keep theirs.
    EXPECT_EQ(cache.anisotropy[3], 2);
  }
}

TEST_F(D3D9ModelDraw, BeginningAModelOpensTheSceneAMaskedDrawAndHasThe2DDrawPrepareAgain) {
  ModelHandleData model{};
  model.depth_test = 1;
  model.max_anisotropy = 1;
  D3D9StateCache& cache = GetD3D9StateCache();
  cache.draw_mode = 1;
  cache.prepare_needed = 0;
  GetD3D9BackendState().scene_open = 0;
  ASSERT_EQ(MakeMaskScreen(), 0);
  ASSERT_EQ(EnableMaskScreen(1), 0);
  ASSERT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(MV1_D3D9_BeginModelDraw(&model), 0);
  EXPECT_EQ(GetD3D9BackendState().scene_open, 1);
  EXPECT_EQ(cache.draw_mode, 3);
  EXPECT_EQ(cache.prepare_needed, 1);
  EXPECT_EQ(GetD3D9DrawState().draw_texture, nullptr);
  // The masked draw is open over the draw area; a second model finds it open.
  EXPECT_EQ(IsMaskedDrawPending(), 1);
  EXPECT_EQ(MV1_D3D9_BeginModelDraw(&model), 0);
  EXPECT_EQ(IsMaskedDrawPending(), 1);
  EXPECT_EQ(EndPendingMaskedDraw(), 0);
  EXPECT_EQ(IsMaskedDrawPending(), 0);
  EnableMaskScreen(0);
  // Without the mask nothing is opened.
  EXPECT_EQ(MV1_D3D9_BeginModelDraw(&model), 0);
  EXPECT_EQ(IsMaskedDrawPending(), 0);
  ReleaseMaskScreen();
}

}  // namespace d3d9_model_draw_test
