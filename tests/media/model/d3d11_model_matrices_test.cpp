// The matrices a Direct3D 11 model draw writes (over the recording device): the product of affine
// matrices against a plain model, a rigid list's world rows, a skinned list's bone matrices and
// the per-instance matrices of packed draws in their batches.
#include <cstring>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_model.h"
#include "media/graphics/camera.h"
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

// Where the row-vector view matrix takes a point.
std::vector<long double> ThroughView(const MatrixD& v, const std::vector<long double>& p) {
  std::vector<long double> out(3);
  for (int c = 0; c < 3; ++c)
    out[c] = p[0] * v.m[c] + p[1] * v.m[4 + c] + p[2] * v.m[8 + c] + static_cast<long double>(v.m[12 + c]);
  return out;
}
std::vector<long double> ThroughAffine(const Matrix4x3D& m, const std::vector<long double>& p) {
  std::vector<long double> out(3);
  for (int r = 0; r < 3; ++r)
    out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + static_cast<long double>(m.m[r][3]);
  return out;
}
// The matrix that takes a point through `m` and then through the view, found from where the
// two carry the origin and the three unit points, in long double; each value rounded to float.
Matrix4x3F ViewAfter(const MatrixD& view, const Matrix4x3D& m) {
  const std::vector<long double> origin = ThroughView(view, ThroughAffine(m, {0, 0, 0}));
  Matrix4x3F out;
  for (int c = 0; c < 3; ++c) {
    std::vector<long double> unit{0, 0, 0};
    unit[c] = 1;
    const std::vector<long double> moved = ThroughView(view, ThroughAffine(m, unit));
    for (int r = 0; r < 3; ++r) out.m[r][c] = static_cast<float>(moved[r] - origin[r]);
  }
  for (int r = 0; r < 3; ++r) out.m[r][3] = static_cast<float>(origin[r]);
  return out;
}

// Double matrices without shadow maps: far from the origin the shaders get each matrix already
// through the view (world rows and bone matrices alike), in single precision, with the identity
// as their view.
TEST_F(ModelMatrices, DoubleMatricesWithoutShadowMapsSendTheViewAfterEachMatrixAndAnIdentityView) {
  // A view turned about y and about x, standing far out along x.
  const double cy = 0.6, sy = 0.8, cx = 0.28, sx = 0.96;
  const MatrixD view{{cy, sy * sx, -sy * cx, 0, 0, cx, sx, 0, sy, -cy * sx, cy * cx, 0,
                      -250000.375, 12.5, -3.25, 1}};
  ASSERT_EQ(SetViewMatrixD(&view), 0);
  D3D11ConstantBuffer* transform = GetD3D11ConstantBuffers().transform;
  auto view_rows = [transform] {
    Matrix4x3F f;
    std::memcpy(&f, transform->memory + kTransformView, 48);
    return f;
  };
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  ASSERT_FALSE(Same(view_rows(), identity));
  GetModelDrawSettings().double_matrix_mode = 1;

  // A rigid frame turned, scaled and placed near the view's place.
  const Matrix4x3D frame{{{0.5, -1.25, 0.1, 250003.125}, {1.5, 0.75, -0.3, -7.0625}, {0.2, 0.4, 2.0, 1.0 / 3}}};
  MV1_D3D11_SetRigidWorldMatrix(&frame, 0);
  Matrix4x3F world;
  std::memcpy(&world, transform->memory + kTransformWorld, 48);
  const Matrix4x3F expected_world = ViewAfter(view, frame);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(world.m[r][c], expected_world.m[r][c]) << "world " << r << " " << c;
  EXPECT_TRUE(Same(view_rows(), identity));

  // The bone matrices: the view's rows come back first, so that the bone set-up's own identity shows.
  ASSERT_EQ(SetViewMatrixD(&view), 0);
  ASSERT_FALSE(Same(view_rows(), identity));
  Matrix4x3D doubles[8];
  for (int i = 0; i < 8; ++i) {
    doubles[i] = Numbered(i + 0.1);
    doubles[i].m[0][3] += 250000.0 + i;
    pointers_[i] = &doubles[i];
  }
  ModelBaseTriangleList list{};
  list.type = kModelListEightBone;
  list.matrix_count = 3;
  list.matrix_numbers[0] = 6;
  list.matrix_numbers[1] = 1;
  list.matrix_numbers[2] = 4;
  ASSERT_EQ(MV1_D3D11_SetSkinningMatrices(&model_->frames[0], &list, 0), 0);
  for (int j = 0; j < 3; ++j) {
    const Matrix4x3F expected = ViewAfter(view, doubles[list.matrix_numbers[j]]);
    const Matrix4x3F got = Slot(j);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(got.m[r][c], expected.m[r][c]) << "bone " << j << " " << r << " " << c;
  }
  EXPECT_TRUE(Same(view_rows(), identity));
  GetModelDrawSettings().double_matrix_mode = 0;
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
