// The matrices a Direct3D 11 model draw writes (over the recording device): the product of affine
// matrices against a plain model, a rigid list's world rows, a skinned list's bone matrices and
// the per-instance matrices of packed draws in their batches.
#include <cstring>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_model.h"
#include "media/model/model_layer.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d11_model_matrices_test {

using namespace ZiDiv;

Matrix4x3D Numbered(double seed) {
  Matrix4x3D m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = seed + r * 0.5 - c * 0.25 + (r == c ? 1.0 : 0.0);
  return m;
}
Matrix4x3F ToF(const Matrix4x3D& d) {
  Matrix4x3F f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) f.m[r][c] = static_cast<float>(d.m[r][c]);
  return f;
}
std::vector<double> Apply(const Matrix4x3D& m, const std::vector<double>& p) {
  std::vector<double> out(3);
  for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
  return out;
}

TEST(ModelMatrixProduct, AppliesTheFirstThenTheSecond) {
  const Matrix4x3D a = Numbered(0.75), b = Numbered(-1.5);
  Matrix4x3D o;
  EXPECT_EQ(MultiplyMatrix4x3D(&o, &a, &b), &o);
  for (const std::vector<double>& p : {std::vector<double>{0, 0, 0}, {1, 2, 3}, {-4, 0.5, 8}}) {
    const std::vector<double> expected = Apply(b, Apply(a, p));
    const std::vector<double> got = Apply(o, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-9);
  }
}

class ModelMatrices : public d3d11_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetModelLayerForTest();
    testsupport::InstallRecordingDevice();
    OpenWindow(320, 240);
    ASSERT_EQ(Start(320, 240), 0);
    ASSERT_EQ(MV1_Startup(), 0);
    builder_.CreateBase(0);
    model_ = GetModelData(builder_.CreateModel());
    ASSERT_NE(model_, nullptr);
    for (int i = 0; i < 8; ++i) {
      const Matrix4x3F f = ToF(Numbered(i));
      std::memcpy(&skinning_[i], &f, sizeof f);  // a float matrix at the start of its slot
      pointers_[i] = &skinning_[i];
    }
    model_->skinning_matrices = skinning_;
    model_->frames[0].matrix_pointers = pointers_;
    for (int i = 0; i < 60; ++i) packed_[i] = ToF(Numbered(100 + i));
    model_->packed_matrices = packed_;
  }
  void TearDown() override {
    ResetModelLayerForTest();
    DeviceTest::TearDown();
  }
  static Matrix4x3F Slot(int k) {
    Matrix4x3F f;
    std::memcpy(&f, GetD3D11ConstantBuffers().model->memory + k * 48, 48);
    return f;
  }
  static bool Same(const Matrix4x3F& a, const Matrix4x3F& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  model_fixture::ModelBuilder builder_{{model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}}}, 1};
  ModelHandleData* model_ = nullptr;
  Matrix4x3D skinning_[8]{};
  void* pointers_[8]{};
  Matrix4x3F packed_[60]{};
};

TEST_F(ModelMatrices, RigidWorldRowsAndSkinnedBoneMatrices) {
  ASSERT_EQ(GetD3D11ConstantBuffers().model->size, 54 * 48);  // 54 skinning slots in 2,592 bytes
  const Matrix4x3F world = ToF(Numbered(3));
  MV1_D3D11_SetRigidWorldMatrix(&world, 0);
  EXPECT_EQ(std::memcmp(GetD3D11ConstantBuffers().transform->memory + kTransformWorld, &world, 48), 0);

  ModelBaseTriangleList list{};
  list.type = kModelListFourBone;
  list.matrix_count = 3;
  list.matrix_numbers[0] = 2;
  list.matrix_numbers[1] = 0;
  list.matrix_numbers[2] = 7;
  ASSERT_EQ(MV1_D3D11_SetSkinningMatrices(&model_->frames[0], &list, 0), 0);
  EXPECT_TRUE(Same(Slot(0), ToF(Numbered(2))));
  EXPECT_TRUE(Same(Slot(1), ToF(Numbered(0))));
  EXPECT_TRUE(Same(Slot(2), ToF(Numbered(7))));
  // Double matrices with a shadow map in use are rounded as they are.
  Matrix4x3D doubles[8];
  for (int i = 0; i < 8; ++i) {
    doubles[i] = Numbered(i + 0.1);
    pointers_[i] = &doubles[i];
  }
  GetModelDrawSettings().double_matrix_mode = 1;
  ASSERT_EQ(MV1_D3D11_SetSkinningMatrices(&model_->frames[0], &list, 1), 0);
  GetModelDrawSettings().double_matrix_mode = 0;
  EXPECT_TRUE(Same(Slot(0), ToF(Numbered(2.1))));
  // More matrices than slots: nothing is written.
  const Matrix4x3F before = Slot(0);
  list.matrix_count = 55;
  EXPECT_EQ(MV1_D3D11_SetSkinningMatrices(&model_->frames[0], &list, 0), -1);
  EXPECT_TRUE(Same(Slot(0), before));
}

TEST_F(ModelMatrices, PackedInstancesGoInBatchesOfThePackCount) {
  struct Case {
    int instances, pack;
    std::vector<int> batches;
  };
  const Case cases[] = {{10, 4, {4, 4, 2}}, {8, 4, {4, 4}}, {1, 4, {1}}, {0, 4, {}}, {5, 0, {}}, {3, 54, {3}}};
  for (const Case& c : cases) {
    int batches[16];
    const int n = MV1_D3D11_PackedBatches(c.instances, c.pack, batches, 16);
    EXPECT_EQ(std::vector<int>(batches, batches + n), c.batches) << c.instances << " " << c.pack;
  }

  // Rigid: two matrices per instance, rigid frames from matrix 1: instance i uses entry 2i + 1.
  builder_.base()->packed_matrices_per_instance = 2;
  builder_.base()->packed_first_rigid_matrix = 1;
  ModelBaseTriangleList rigid{};
  rigid.type = kModelListRigid;
  ASSERT_EQ(MV1_D3D11_SetPackedMatrices(&model_->frames[0], &rigid, 8, 2), 0);
  EXPECT_TRUE(Same(Slot(0), packed_[17]));
  EXPECT_TRUE(Same(Slot(1), packed_[19]));

  // Skinned: the instance's copy of each matrix sits where the matrix sits in the Model's array.
  builder_.base()->packed_matrices_per_instance = 6;
  ModelBaseTriangleList skinned{};
  skinned.type = kModelListFourBone;
  skinned.matrix_count = 2;
  skinned.matrix_numbers[0] = 5;
  skinned.matrix_numbers[1] = 3;
  ASSERT_EQ(MV1_D3D11_SetPackedMatrices(&model_->frames[0], &skinned, 1, 3), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(Same(Slot(2 * k), packed_[(1 + k) * 6 + 5])) << k;
    EXPECT_TRUE(Same(Slot(2 * k + 1), packed_[(1 + k) * 6 + 3])) << k;
  }
  // 28 instances of two matrices need 56 slots: refused, nothing written.
  const Matrix4x3F before = Slot(0);
  EXPECT_EQ(MV1_D3D11_SetPackedMatrices(&model_->frames[0], &skinned, 0, 28), -1);
  EXPECT_TRUE(Same(Slot(0), before));
}

}  // namespace d3d11_model_matrices_test
