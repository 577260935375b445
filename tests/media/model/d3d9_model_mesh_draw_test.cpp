// The Direct3D 9 mesh draw on llvmpipe through the model shaders: a cube whose nearer face hides
// the farther one by depth whatever the order, and a strip skinned by two bones, each read back
// from the screen and compared with where a plain model of the vertex transform (world, view,
// projection and viewport in doubles on the processor) puts its vertices.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/core/vector_math.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/camera.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shadow_maps.h"
#include "media/image/base_image.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/media/d3d9/d3d9_shadow_map_fixture.h"
#include "tests/media/model/d3d9_model_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d9_model_mesh_draw_test {

using namespace ZiDiv;

constexpr int kWidth = 320, kHeight = 240;

struct Corner {
  float x, y, z;
  uint32_t colour;  // 0xRRGGBB
  uint8_t bone0, bone1;
  float weight0;  // the second bone takes the rest
  float u = 0.0f, v = 0.0f;  // texture coordinates
};

// Changes a base before its buffers are made: its material and the frame's normal record
// (normal, tangent, binormal) every vertex shares.
using BaseSetup = std::function<void(ModelBaseHandleData*, ModelNormalElement*)>;

// One Model of one frame and one mesh holding one list of the given corners and triangles.
class MeshRig {
 public:
  MeshRig(const std::vector<Corner>& corners, const std::vector<uint16_t>& triangles, int16_t type,
          const BaseSetup& before_buffers = nullptr)
      : builder_({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}, true}}, 1),
        triangles_(triangles) {
    const size_t n = corners.size();
    vertices_.resize(n);
    vertex_indices_.resize(n);
    const int record = type == kModelListFourBone ? 48 : 32;
    records_.assign(n * static_cast<size_t>(record) + 16, 0);
    uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(records_.data()) + 15) & ~uintptr_t{15});
    for (size_t k = 0; k < n; ++k) {
      const Corner& c = corners[k];
      ModelMeshVertex& v = vertices_[k];
      // A mesh vertex holds its colour blue first.
      v.diffuse[0] = static_cast<uint8_t>(c.colour), v.diffuse[1] = static_cast<uint8_t>(c.colour >> 8);
      v.diffuse[2] = static_cast<uint8_t>(c.colour >> 16), v.diffuse[3] = 255;
      v.uv0[0] = c.u, v.uv0[1] = c.v;
      vertex_indices_[k] = static_cast<uint32_t>(k);
      v.position_index = static_cast<uint32_t>(k);
      uint8_t* r = at + k * static_cast<size_t>(record);
      const float p[3] = {c.x, c.y, c.z};
      if (type == kModelListFourBone) {
        const float w[4] = {c.weight0, 1.0f - c.weight0, 0, 0};
        std::memcpy(r, w, sizeof w);
        std::memcpy(r + 16, p, sizeof p);
        r[44] = c.bone0, r[45] = c.bone1;
      } else {
        std::memcpy(r, p, sizeof p);
      }
    }
    builder_.CreateBase();
    ModelBaseHandleData* base = builder_.base();
    // Every vertex faces the camera (normal -z).
    normal_.normal[2] = -1.0f;
    base->frames[0].normals = &normal_;
    ModelBaseMesh& mesh = base->meshes[0];
    mesh.frame = &base->frames[0];
    mesh.list_count = 1;
    mesh.lists = &list_;
    mesh.vertex_count = static_cast<int>(n);
    mesh.vertex_size = sizeof(ModelMeshVertex);
    mesh.vertices = vertices_.data();
    mesh.texcoord_count = 1;
    mesh.use_vertex_diffuse = 1;
    list_.mesh = &mesh;
    list_.type = type;
    list_.processor_vertex_size = 32;
    list_.vertex_count = static_cast<int>(n);
    list_.matrix_count = type == kModelListFourBone ? 2 : 1;
    list_.matrix_numbers[0] = 0, list_.matrix_numbers[1] = 1;
    list_.mesh_vertex_indices = vertex_indices_.data();
    list_.vertex_records = records_.data();
    list_.main_index_count = static_cast<uint16_t>(triangles_.size());
    list_.main_indices = triangles_.data();
    list_.pack_count = 1;
    base->triangle_list_count = 1;
    base->triangle_lists = &list_;
    if (before_buffers) before_buffers(base, &normal_);
    EXPECT_EQ(MV1_SetupVertexBuffersPlatform(builder_.base_handle(), 0, 0), 0);
    handle_ = builder_.CreateModel();
    model_ = GetModelData(handle_);
    model_->depth_test = 1;
    model_->depth_write = 1;
    model_->depth_func = 4;  // less or equal
    ModelMesh& m = model_->meshes[0];
    m.material->colors[0][0] = m.material->colors[0][1] = m.material->colors[0][2] = 1.0f;
    m.material->colors[0][3] = 1.0f;
    m.material->sphere_map = -1;
    m.draw.effective_opacity = 1.0f;
    for (auto& bone : bones_) bone = Matrix4x3F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    pointers_[0] = &bones_[0], pointers_[1] = &bones_[1];
    model_->frames[0].matrix_pointers = pointers_;
  }
  ~MeshRig() { MV1_ReleaseModelBaseBuffersPlatform(builder_.base_handle()); }

  Matrix4x3F& bone(int i) { return bones_[i]; }
  ModelHandleData* model() { return model_; }
  HandleValue handle() const { return handle_; }
  // Coloured by the material rather than the vertices.
  void LitByMaterial(float r, float g, float b) {
    builder_.base()->meshes[0].use_vertex_diffuse = 0;
    float* diffuse = model_->meshes[0].material->colors[0];
    diffuse[0] = r, diffuse[1] = g, diffuse[2] = b, diffuse[3] = 1.0f;
  }
  void Draw() {
    ASSERT_EQ(MV1_BeginModelDrawPlatform(model_), 0);
    MV1_DrawMeshPlatform(&model_->meshes[0], -1);
    MV1_EndModelDrawPlatform();
  }

 private:
  ModelBaseTriangleList list_{};
  ModelNormalElement normal_{};
  std::vector<ModelMeshVertex> vertices_;
  std::vector<uint32_t> vertex_indices_;
  std::vector<uint8_t> records_;
  model_fixture::ModelBuilder builder_;
  std::vector<uint16_t> triangles_;
  Matrix4x3F bones_[2];
  void* pointers_[2];
  ModelHandleData* model_ = nullptr;
  HandleValue handle_ = -1;
};

// Unlit, a perspective camera six units before the origin, the screen black.
void Scene(int width, int height) {
  SetLightingEnable(0);
  SetProjectionKind(0);
  SetProjectionFov(0.8);
  SetProjectionNearFar(1.0, 100.0);
  UpdateProjectionMatrix();
  SetCameraScreenCenterPoint(width / 2.0, height / 2.0);
  SetCameraEyeTargetUpD({0, 0, -6}, {0, 0, 0}, {0, 1, 0});
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawScreen();
}

// The cube's two faces and the strip.
std::vector<Corner> CubeCorners() {
  return {{-1, -1, -1, 0xFF0000, 0, 0, 1}, {1, -1, -1, 0xFF0000, 0, 0, 1}, {-1, 1, -1, 0xFF0000, 0, 0, 1},
          {1, 1, -1, 0xFF0000, 0, 0, 1},   {-2, -2, 1, 0x00FF00, 0, 0, 1}, {2, -2, 1, 0x00FF00, 0, 0, 1},
          {-2, 2, 1, 0x00FF00, 0, 0, 1},   {2, 2, 1, 0x00FF00, 0, 0, 1}};
}
const std::vector<uint16_t> kCubeTriangles = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
std::vector<Corner> StripCorners() {
  return {{-3, -0.5f, 0, 0xFFFFFF, 0, 1, 1.0f}, {-3, 0.5f, 0, 0xFFFFFF, 0, 1, 1.0f},
          {0, -0.5f, 0, 0xFFFFFF, 0, 1, 0.5f},  {0, 0.5f, 0, 0xFFFFFF, 0, 1, 0.5f},
          {3, -0.5f, 0, 0xFFFFFF, 0, 1, 0.0f},  {3, 0.5f, 0, 0xFFFFFF, 0, 1, 0.0f}};
}
const std::vector<uint16_t> kStripTriangles = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};

// Where the front end's transforms put a world point, in screen pixels (centres on whole
// numbers), worked out in doubles.
void PredictScreen(double x, double y, double z, double* px, double* py) {
  MatrixD vp, all;
  MultiplyMatrixD(&vp, &GetViewMatrixD(), &GetProjectionMatrixD());
  MultiplyMatrixD(&all, &vp, &GetViewportMatrixD());
  const double in[4] = {x, y, z, 1.0};
  double out[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += in[r] * all.m[r * 4 + c];
  *px = out[0] / out[3];
  *py = out[1] / out[3];
}

// The draw screen's colour at the pixel nearest a point.
uint32_t ScreenPixel(double x, double y) {
  return static_cast<uint32_t>(GetDrawScreenPixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)))) &
         0xFFFFFFu;
}

class D3D9MeshDraw : public model_fixture::D3D9ModelDeviceTest {
 protected:
  void SetUp() override {
    D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels();
    if (HasFatalFailure()) return;
    ASSERT_NE(GetD3D9BackendState().shaders_usable, 0);
    Scene(kWidth, kHeight);
  }
  // Where the front end's transforms put a world point, in screen pixels (centres on whole
  // numbers), worked out in doubles.
  static void Predict(double x, double y, double z, double* px, double* py) { PredictScreen(x, y, z, px, py); }
  // The outline pass of a base's list draws `triangles` (kept by the caller).
  static void UseOutlineTriangles(ModelBaseHandleData* base, const std::vector<uint16_t>& triangles) {
    ModelBaseTriangleList& list = base->meshes[0].lists[0];
    list.second_index_count = static_cast<uint16_t>(triangles.size());
    list.second_indices = triangles.data();
  }
  // The outline width rules, on a toon face whose frame stands at (0.25, -0.5, 1.5): the width W
  // spans d pixels along the camera's right axis (+x here), d worked out in doubles from the front
  // end's transforms; a minimum m (1.125 when below 1e-7) above d widens W to W x m / d, or to
  // W x 10,000,000 when d is below 1e-8. `drawn` draws the face and gives the width its outline
  // was drawn at, or fails.
  static void ExpectOutlineWidthRules(const std::function<void(MeshRig&, float expected)>& drawn) {
    enum Branch { kKept, kWidened, kTenMillion };
    struct Case {
      const char* what;
      float width, minimum;
      Branch branch;
    };
    const Case cases[] = {
        {"a width spanning more than the default 1.125 pixels is kept", 0.5f, 0.0f, kKept},
        {"a width spanning less than 1.125 pixels is widened to 1.125", 0.003f, 0.0f, kWidened},
        {"a minimum of 7.5 pixels widens a width spanning less", 0.03f, 7.5f, kWidened},
        {"a minimum below 1e-7 counts as 1.125 pixels", 0.003f, 5e-8f, kWidened},
        {"a minimum below the span keeps the width", 0.5f, 1.5f, kKept},
        {"a span below 1e-8 pixels: ten million times the width", 1e-11f, 2.0f, kTenMillion},
    };
    double x0, x1, y;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      PredictScreen(0.25, -0.5, 1.5, &x0, &y);
      PredictScreen(0.25 + static_cast<double>(c.width), -0.5, 1.5, &x1, &y);
      const double d = std::fabs(x1 - x0);
      const double m = c.minimum < 1e-7f ? 1.125 : c.minimum;
      float expected = c.width;
      switch (c.branch) {
        case kKept: ASSERT_LE(m, d); break;
        case kWidened:
          ASSERT_GT(m, d);
          ASSERT_GE(d, 1e-8);
          expected = c.width * static_cast<float>(m / d);
          break;
        case kTenMillion:
          ASSERT_LT(d, 1e-8);
          expected = c.width * 10000000.0f;
          break;
      }
      const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
      ModelNormalElement normals[4]{};
      MeshRig rig(FaceCorners(), triangles, kModelListRigid, [&](ModelBaseHandleData* base, ModelNormalElement*) {
        auto* vertices = const_cast<ModelMeshVertex*>(static_cast<const ModelMeshVertex*>(base->meshes[0].vertices));
        for (int i = 0; i < 4; ++i) {
          normals[i].normal[0] = 0.6f, normals[i].normal[1] = 0.0f, normals[i].normal[2] = -0.8f;
          vertices[i].normal_index = static_cast<uint32_t>(i);
        }
        base->frames[0].normals = normals;
        // The processor path reads the normal from the list's vertex records.
        ModelBaseTriangleList& list = base->meshes[0].lists[0];
        auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(list.vertex_records) + 15) & ~uintptr_t{15});
        for (int k = 0; k < list.vertex_count; ++k) std::memcpy(at + 32 * k + 16, normals[k].normal, 12);
        UseOutlineTriangles(base, triangles);
      });
      rig.model()->frames[0].matrix.f = Matrix4x3F{{{1, 0, 0, 0.25f}, {0, 1, 0, -0.5f}, {0, 0, 1, 1.5f}}};
      ModelMaterial& x = *rig.model()->meshes[0].material;
      x.base->type = 1;
      x.outline_width = c.width;
      x.outline_min_width = c.minimum;
      drawn(rig, expected);
    }
  }
  static std::vector<Corner> FaceCorners() {
    std::vector<Corner> face;
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
    return face;
  }
  // The edge cases that draw nothing of either pass, on a toon face with an outline: a list of a
  // kind past the processor-skinned one, a list index past the mesh's lists, and a fully
  // transparent material, which leaves the lighting switch as it was.
  static void ExpectNothingDrawnOfEitherPass() {
    struct Case {
      const char* what;
      int16_t kind;
      int index;
      float alpha;
    };
    const Case cases[] = {
        {"a list of kind 4", 4, -1, 1.0f},
        {"a list of kind 5", 5, -1, 1.0f},
        {"list index 1 of a mesh with one list", kModelListRigid, 1, 1.0f},
        {"list index 7 of a mesh with one list, kind 3", kModelListProcessor, 7, 1.0f},
        {"a fully transparent material", kModelListRigid, -1, 0.0f},
    };
    SetLightingEnable(1);
    const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::unique_ptr<MeshRig> rig = OutlinedToonFace(FaceCorners(), triangles, kModelListRigid);
      ModelMesh& mesh = rig->model()->meshes[0];
      mesh.base->lists[0].type = c.kind;
      mesh.material->diffuse_alpha = c.alpha;
      const int calls = GetD3D9DrawState().draw_calls;
      ASSERT_EQ(MV1_BeginModelDrawPlatform(rig->model()), 0);
      // The beginning of the model hands the lights over; the mesh draw starts from lighting off.
      Graphics_D3D9_StateCache_SetLighting(0);
      MV1_DrawMeshPlatform(&mesh, c.index);
      MV1_EndModelDrawPlatform();
      EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 0);
      // The outline pass is considered for the drawable material alone: only then does the
      // lighting go back to the front end's switch.
      EXPECT_EQ(GetD3D9StateCache().lighting, c.alpha > 0.0f ? 1 : 0);
    }
    // A toon list without outline triangles draws its face alone: one draw call.
    const std::vector<uint16_t> none;
    std::unique_ptr<MeshRig> rig = OutlinedToonFace(FaceCorners(), none, kModelListRigid);
    const int calls = GetD3D9DrawState().draw_calls;
    rig->Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
  }
  // The Model's pass switches on a toon face with an outline: the normal-pass-off switch leaves
  // the outline alone, the outline-off switch the face alone (and, the outline not considered,
  // the lighting as the toon material left it: off), both nothing.
  static void ExpectThePassSwitchesLeaveOutTheirPass() {
    struct Case {
      const char* what;
      int normal_off, outline_off;
      int calls, lighting;
    };
    const Case cases[] = {
        {"both passes", 0, 0, 2, 1},
        {"normal pass off: the outline alone", 1, 0, 1, 1},
        {"outline off: the face alone", 0, 1, 1, 0},
        {"both off", 1, 1, 0, 0},
    };
    SetLightingEnable(1);
    const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
    for (const int16_t kind : {kModelListRigid, kModelListProcessor})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
        std::unique_ptr<MeshRig> rig = OutlinedToonFace(FaceCorners(), triangles, kind);
        rig->model()->normal_pass_off = c.normal_off;
        rig->model()->outline_off = c.outline_off;
        const int calls = GetD3D9DrawState().draw_calls;
        rig->Draw();
        EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, c.calls);
        EXPECT_EQ(GetD3D9StateCache().lighting, c.lighting);
      }
  }
  // The outline's vertex register 42 (constant set 2): the width the outline shader pushes by.
  static const float* OutlineWidthRegister() {
    return reinterpret_cast<const float*>(GetD3D9ShaderConstants().records[0][2].values + 42 * 16);
  }
  // A first-kind toon face of a list kind whose outline pass (width 0.1) draws its own triangles
  // (kept by the caller).
  static std::unique_ptr<MeshRig> OutlinedToonFace(const std::vector<Corner>& face,
                                                   const std::vector<uint16_t>& triangles, int16_t type) {
    auto rig = std::make_unique<MeshRig>(face, triangles, type, [&triangles](ModelBaseHandleData* base, ModelNormalElement*) {
      UseOutlineTriangles(base, triangles);
    });
    ModelMaterial& x = *rig->model()->meshes[0].material;
    x.base->type = 1;
    x.outline_width = 0.1f;
    return rig;
  }
  // The strip of StripCorners with bone 1 lifted by 2: the left end stays, the right end rises by
  // 2 (its band now [1.5, 2.5]), the middle by 1.
  static void ExpectStripBent() {
    double x, y, lifted_y, unlifted_y;
    Predict(-2.8, 0, 0, &x, &y);
    EXPECT_EQ(Pixel(x, y), 0xFFFFFFu);
    Predict(2.8, 2, 0, &x, &lifted_y);
    Predict(2.8, 0, 0, &x, &unlifted_y);
    EXPECT_EQ(Pixel(x, lifted_y), 0xFFFFFFu);
    EXPECT_EQ(Pixel(x, unlifted_y), 0x000000u);
    Predict(0, 1, 0, &x, &y);
    EXPECT_EQ(Pixel(x, y), 0xFFFFFFu);
    Predict(0, -0.3, 0, &x, &y);
    EXPECT_EQ(Pixel(x, y), 0x000000u);
  }
  // Along the middle row, rightwards from the unit face's right edge (x = 1, z = 0): the ring of
  // an outline shell whose corners moved out by `reach` along x and back along z, in `expected`,
  // and nothing past the shell. The face's own pixel just inside its edge is `face` when
  // `face_known`, else only not the outline colour.
  static void ExpectOutlineRing(double reach, uint32_t expected, bool face_known, uint32_t face) {
    double face_x, shell_x, y;
    Predict(1.0, 0.0, 0.0, &face_x, &y);
    Predict(1.0 + reach, 0.0, reach, &shell_x, &y);
    ASSERT_GT(shell_x - face_x, 6.0);
    if (face_known) EXPECT_EQ(Pixel(face_x - 3, y), face);
    else EXPECT_NE(Pixel(face_x - 3, y), expected);
    EXPECT_EQ(Pixel(face_x + 2, y), expected) << std::hex << Pixel(face_x + 2, y);
    EXPECT_EQ(Pixel(shell_x - 2, y), expected) << std::hex << Pixel(shell_x - 2, y);
    EXPECT_EQ(Pixel(shell_x + 2, y), 0u) << std::hex << Pixel(shell_x + 2, y);
  }
  static uint32_t Pixel(double x, double y) {
    return static_cast<uint32_t>(Graphics_D3D9_GetPixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)))) &
           0xFFFFFFu;
  }
};

TEST_F(D3D9MeshDraw, ACubesNearerFaceHidesTheFartherOneWhereTheTransformPutsIt) {
  // The near face (z = -1) red, drawn first; the far face (z = +1) green and larger, drawn after.
  MeshRig rig(CubeCorners(), kCubeTriangles, kModelListRigid);
  rig.Draw();
  // Each face two pixels inside and outside its predicted edges.
  double left, top, right, bottom;
  Predict(-1, 1, -1, &left, &top);
  Predict(1, -1, -1, &right, &bottom);
  ASSERT_LT(left + 10, right);
  ASSERT_LT(top + 10, bottom);
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  EXPECT_EQ(Pixel(cx, cy), 0xFF0000u);
  EXPECT_EQ(Pixel(left + 2, cy), 0xFF0000u);
  EXPECT_EQ(Pixel(right - 2, cy), 0xFF0000u);
  EXPECT_EQ(Pixel(cx, top + 2), 0xFF0000u);
  EXPECT_EQ(Pixel(cx, bottom - 2), 0xFF0000u);
  EXPECT_EQ(Pixel(left - 2, cy), 0x00FF00u);
  EXPECT_EQ(Pixel(right + 2, cy), 0x00FF00u);
  double far_left, far_top, far_right, far_bottom;
  Predict(-2, 2, 1, &far_left, &far_top);
  Predict(2, -2, 1, &far_right, &far_bottom);
  EXPECT_EQ(Pixel(far_left + 2, far_top + 2), 0x00FF00u);
  EXPECT_EQ(Pixel(far_left - 2, cy), 0x000000u);
  EXPECT_EQ(Pixel(far_right + 2, cy), 0x000000u);
  EXPECT_EQ(Pixel(cx, far_bottom + 2), 0x000000u);
}

TEST_F(D3D9MeshDraw, ATwoBoneStripBendsWhereItsWeightsSay) {
  // A strip along x: the left end on bone 0, the right end on bone 1, the middle half on each.
  MeshRig rig(StripCorners(), kStripTriangles, kModelListFourBone);
  rig.bone(1).m[1][3] = 2.0f;  // bone 1 lifts by 2
  rig.Draw();
  ExpectStripBent();
}

// Both back ends over OpenGL in one test, one after the other in the same window.
class BothBackEnds : public testsupport::GraphicsWindowTest {
 protected:
  BothBackEnds() : GraphicsWindowTest(u"models") {}
  void ResetGraphics() override {
    testsupport::ResetSharedGraphicsGlobals();
    ResetDirect3D9ForTest();
    ResetDirect3D11ForTest();
  }
  void TearDown() override {
    ResetModelLayerForTest();
    GraphicsWindowTest::TearDown();
    ResetGraphics();
  }
  static constexpr int kW = 160, kH = 120;
  // The screen after the cube and then the strip are drawn on a back end, every second pixel.
  // `material` changes the cube's material before it is drawn.
  void StartOn(int api) {
    ResetModelLayerForTest();
    ResetGraphics();
    PrepareStart(kW, kH, 32);
    if (api == kGraphicsApiDirect3D9) {
      SetGraphicsBackendRequest(1);
      InstallDirect3D9Backend();
    } else {
      SetGraphicsBackend(kGraphicsApiDirect3D11, GetDirect3D11Backend());
    }
    StartSoftImageManager();
    EXPECT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GetGraphicsApiType(), api);
    SetModelBackend(kGraphicsApiDirect3D9, GetD3D9ModelBackend());
    SetModelBackend(kGraphicsApiDirect3D11, GetD3D11ModelBackend());
    EXPECT_EQ(MV1_Startup(), 0);
  }
  std::vector<uint32_t> DrawOn(int api, bool lit = false,
                               const std::function<void(ModelHandleData*)>& material = nullptr,
                               const BaseSetup& before_buffers = nullptr) {
    StartOn(api);
    Scene(kW, kH);
    if (lit) {
      SetLightingEnable(1);
      EXPECT_EQ(CreateDefaultLight(), 0);
    }
    {
      MeshRig cube(CubeCorners(), kCubeTriangles, kModelListRigid, before_buffers);
      if (lit) cube.LitByMaterial(0.8f, 0.6f, 0.4f);
      if (material) material(cube.model());
      cube.Draw();
      MeshRig strip(StripCorners(), kStripTriangles, kModelListFourBone);
      strip.bone(1).m[1][3] = 2.0f;
      strip.Draw();
    }
    std::vector<uint32_t> out;
    for (int y = 0; y < kH; y += 2)
      for (int x = 0; x < kW; x += 2) out.push_back(static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFFu);
    return out;
  }
  // The cube alone drawn once a case on one start of a device, the screen cleared between: the
  // near face's middle each time (the middle sample of DrawOn). A lit case is lit by the default
  // light with the material colour 0.8 / 0.6 / 0.4.
  struct CubeCase {
    bool lit;
    std::function<void(ModelHandleData*)> material;
    BaseSetup before_buffers;
  };
  std::vector<uint32_t> FaceMiddlesOn(int api, const std::vector<CubeCase>& cases) {
    StartOn(api);
    EXPECT_EQ(CreateDefaultLight(), 0);
    std::vector<uint32_t> out;
    for (const CubeCase& c : cases) {
      Scene(kW, kH);
      SetLightingEnable(c.lit ? 1 : 0);
      MeshRig cube(CubeCorners(), kCubeTriangles, kModelListRigid, c.before_buffers);
      if (c.lit) cube.LitByMaterial(0.8f, 0.6f, 0.4f);
      if (c.material) c.material(cube.model());
      cube.Draw();
      out.push_back(static_cast<uint32_t>(GetDrawScreenPixel(kW / 2, kH / 2)) & 0xFFFFFFu);
    }
    return out;
  }
};

TEST_F(BothBackEnds, TheCubeAndTheSkinnedStripLookTheSameOnBothDevices) {
  OpenWindow(kW, kH);
  const std::vector<uint32_t> d3d11 = DrawOn(kGraphicsApiDirect3D11);
  const std::vector<uint32_t> d3d9 = DrawOn(kGraphicsApiDirect3D9);
  ASSERT_EQ(d3d11.size(), d3d9.size());
  // The bound: every colour the scene has shows on both; samples may differ only along edges,
  // where the older device's pixel centres lie half a pixel from the newer one's: at most 3 % of
  // them (93 of 4,800 on llvmpipe), each with its colour beside it on the newer device.
  // A differing sample must show, on the newer device, next to it (two pixels away at most).
  const int columns = kW / 2, rows = kH / 2;
  auto near_in_d3d11 = [&](int at, uint32_t colour) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = at % columns + dx, y = at / columns + dy;
        if (x >= 0 && x < columns && y >= 0 && y < rows && d3d11[static_cast<size_t>(y * columns + x)] == colour)
          return true;
      }
    return false;
  };
  int differing = 0, red = 0, green = 0, white = 0;
  for (size_t i = 0; i < d3d9.size(); ++i) {
    if (d3d9[i] != d3d11[i]) {
      ++differing;
      EXPECT_TRUE(near_in_d3d11(static_cast<int>(i), d3d9[i])) << "sample " << i << " shows " << std::hex << d3d9[i];
    }
    red += d3d9[i] == 0xFF0000u && d3d11[i] == 0xFF0000u;
    green += d3d9[i] == 0x00FF00u && d3d11[i] == 0x00FF00u;
    white += d3d9[i] == 0xFFFFFFu && d3d11[i] == 0xFFFFFFu;
  }
  EXPECT_GT(red, 100);
  EXPECT_GT(green, 100);
  EXPECT_GT(white, 50);
  EXPECT_LE(differing * 100, static_cast<int>(d3d9.size()) * 3) << differing << " of " << d3d9.size();
}

// The alpha test of a material, on both devices: the cube drawn at half opacity is cut where its
// alpha fails the material's test, and a material with the test off after it passes every pixel,
// however high the reference the one before it held. The near face's middle: black where cut;
// where drawn, its red at alpha 0.5 over black, within 2 levels of 128 (the device's 8-bit
// rounding), green and blue 0 (the far face lies behind it).
TEST_F(BothBackEnds, AMaterialWithoutTheAlphaTestPassesEveryPixelAfterOneThatCutThem) {
  OpenWindow(kW, kH);
  auto half = [](bool test, int reference) {
    return [test, reference](ModelHandleData* model) {
      model->meshes[0].draw.effective_opacity = 0.5f;
      ModelMaterial& x = *model->meshes[0].material;
      x.alpha_test = test ? 1 : 0;
      x.alpha_func = 5;  // greater
      x.alpha_ref = reference;
    };
  };
  for (const int api : {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9}) {
    SCOPED_TRACE(api);
    const std::vector<uint32_t> middles =
        FaceMiddlesOn(api, {{false, half(true, 250), nullptr}, {false, half(false, 250), nullptr},
                            {false, half(true, 10), nullptr}});
    ASSERT_EQ(middles.size(), 3u);
    EXPECT_EQ(middles[0], 0u) << std::hex << middles[0];
    for (size_t i : {size_t{1}, size_t{2}}) {
      SCOPED_TRACE(i);
      const uint32_t m = middles[i];
      EXPECT_LE(std::abs(static_cast<int>(m >> 16 & 0xFF) - 128), 2) << std::hex << m;
      EXPECT_EQ(m & 0xFFFFu, 0u) << std::hex << m;
    }
  }
}

TEST_F(BothBackEnds, TheDefaultLightShadesTheCubeFaceAlikeOnBothDevices) {
  OpenWindow(kW, kH);
  const std::vector<uint32_t> d3d11 = DrawOn(kGraphicsApiDirect3D11, true);
  const std::vector<uint32_t> d3d9 = DrawOn(kGraphicsApiDirect3D9, true);
  // The face's middle sample: lit (neither black nor the full material colour) and within 3
  // levels a channel on the two devices (the older one lights per vertex, the newer per pixel;
  // a flat face under a directional light is the same either way).
  const size_t middle = static_cast<size_t>((kH / 4) * (kW / 2) + kW / 4);
  const uint32_t a = d3d9[middle], b = d3d11[middle];
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, 0xCC9966u);
  for (int shift : {0, 8, 16})
    EXPECT_LE(std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)), 3)
        << std::hex << a << " " << b;
}

// Material cases drawn lit by the default light on both devices: the near face's middle sample
// must agree within 3 levels a channel. On llvmpipe the cases give 0x886644, 0xFFFFE5, 0x664D33,
// 0xFFFFE6, 0x3B2C9D and 0x0000FF; a device ignoring the toon material draws the face unlit (0xCC9966), one
// ignoring the fog draws it plainly lit (0x76583B).
TEST_F(BothBackEnds, ToonSphereMapAndFogCasesShadeTheFaceAlikeOnBothDevices) {
  OpenWindow(kW, kH);
  // One model texture whose user graph is the smooth default gradation: a sphere map read at the
  // face's normal (the map's middle) gives a mid grey.
  ModelBaseTexture base_texture{};
  ModelTexture texture{};
  texture.base = &base_texture;
  texture.address_u = texture.address_v = 1;
  texture.scale_u = texture.scale_v = 1.0f;
  texture.user_graph_set = 1;
  struct Case {
    const char* name;
    int type;
    int diffuse_gradation;        // -1 step, -2 smooth
    int diffuse_gradation_blend;  // 2 adds the gradation
    int sphere_mode;              // -1 no sphere map
    int fog;                      // the device fog mode, 0 off
    uint32_t ignored;             // the face when the device ignores the case
  };
  const Case cases[] = {
      {"toon 1, step gradation multiplied", 1, -1, 0, -1, 0, 0xCC9966},
      {"toon 1, step gradation added", 1, -1, 2, -1, 0, 0xCC9966},
      {"toon 2, sphere map multiplied", 2, -1, 0, 1, 0, 0xCC9966},
      {"toon 2, sphere map added", 2, -1, 0, 2, 0, 0xCC9966},
      {"linear fog, half way to blue", 0, -1, 0, -1, 3, 0x76583B},
      {"exp2 fog at density 1, all blue", 0, -1, 0, -1, 2, 0x76583B},
  };
  const size_t middle = static_cast<size_t>((kH / 4) * (kW / 2) + kW / 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto material = [&](ModelHandleData* model) {
      texture.user_graph = MV1_GetDefaultGradationTexture(-2);
      model->textures = &texture;
      model->base->texture_count = 1;
      ModelMaterial& x = *model->meshes[0].material;
      x.base->type = c.type;
      x.diffuse_gradation = c.diffuse_gradation;
      x.specular_gradation = -1;
      x.diffuse_gradation_blend = c.diffuse_gradation_blend;
      x.sphere_map = c.sphere_mode >= 0 ? 0 : -1;
      x.sphere_mode = c.sphere_mode;
      x.outline_width = x.outline_min_width = 0.0f;
      if (c.fog != 0) {
        // The face lies 5 units from the eye: linear fog from 0 to 10 mixes it half way. The
        // switch is the draw settings' (the model draw hands it to the device).
        EXPECT_EQ(SetFogSwitch(1), 0);
        EXPECT_EQ(Graphics_Platform_SetFogMode(c.fog), 0);
        EXPECT_EQ(Graphics_Platform_SetFogColor(0x0000FF), 0);
        EXPECT_EQ(Graphics_Platform_SetFogStartEnd(0.0f, 10.0f), 0);
      }
    };
    const std::vector<uint32_t> d3d11 = DrawOn(kGraphicsApiDirect3D11, true, material);
    const std::vector<uint32_t> d3d9 = DrawOn(kGraphicsApiDirect3D9, true, material);
    const uint32_t a = d3d9[middle], b = d3d11[middle];
    EXPECT_NE(a, 0u);
    for (int shift : {0, 8, 16})
      EXPECT_LE(std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)), 3)
          << std::hex << a << " " << b;
    EXPECT_NE(a, c.ignored) << std::hex << a;
  }
  SetFogSwitch(0);
}

// A graph of `width` x `height` texels, `argb(x, y)` each (alpha in the top byte).
int PictureGraph(int width, int height, const std::function<uint32_t(int, int)>& argb) {
  BASEIMAGE image{};
  if (CreateBaseImageARGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t value = argb(x, y);
      std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + 4 * x, &value, 4);
    }
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  return graph;
}

// Model textures 0 to 3 (diffuse, normal map, specular map, second layer), each a user graph
// the case fills in, clamped at the edges.
struct MapTextures {
  ModelBaseTexture base{};
  ModelTexture textures[4]{};
  MapTextures() {
    for (ModelTexture& t : textures) {
      t.base = &base;
      t.address_u = t.address_v = 3;
      t.scale_u = t.scale_v = 1.0f;
      t.user_graph_set = 1;
    }
  }
  void Attach(ModelHandleData* model) {
    model->textures = textures;
    model->base->texture_count = 4;
  }
};

uint32_t Channel(uint32_t colour, int shift) { return colour >> shift & 0xFF; }

// The near face lit by the default light (towards -1, +1, -1 from the face, light diffuse white,
// no ambient) with the material colour 0.8 / 0.6 / 0.4. A normal map of one texel turns the face's
// normal in its tangent frame (tangent +x, binormal +y, normal -z); a specular map scales the
// specular; a second layer is blended over the first texture unlit. Each case's middle sample
// is compared with a plain model of the case worked out in doubles here, and with the newer
// device's sample (both within 2 levels a channel). Each device starts once for all cases.
TEST_F(BothBackEnds, NormalMapsSpecularMapsAndSecondLayersShadeTheFaceAsAPlainModelSays) {
  OpenWindow(kW, kH);
  // The lit colour of a normal given as a normal-map texel's bytes.
  auto lit_by_texel = [](uint32_t texel) {
    double m[3];
    for (int i = 0; i < 3; ++i) m[i] = Channel(texel, 16 - 8 * i) / 255.0 * 2.0 - 1.0;
    const double n[3] = {m[0], m[1], -m[2]};  // x tangent + y binormal + z normal (-z)
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double k = 1.0 / std::sqrt(3.0);
    const double nl = std::max(0.0, (-n[0] * k + n[1] * k - n[2] * k) / length);
    const double material[3] = {0.8, 0.6, 0.4};
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) out = out << 8 | static_cast<uint32_t>(std::lround(std::min(1.0, material[i] * nl) * 255.0));
    return out;
  };
  constexpr uint32_t kFirst = 0xFFC86432, kSecond = 0x8064C832;  // (200, 100, 50) opaque; (100, 200, 50) half
  auto layered = [&](int blend) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
      const double t = Channel(kFirst, shift) / 255.0, l = Channel(kSecond, shift) / 255.0, a = 128 / 255.0;
      const double c = blend == 0 ? t + (l - t) * a : blend == 1 ? t + l : blend == 2 ? t * l : 2.0 * t * l;
      out = out << 8 | static_cast<uint32_t>(std::lround(std::min(1.0, c) * 255.0));
    }
    return out;
  };
  struct Case {
    const char* name;
    uint32_t normal_texel;    // 0: no normal map
    uint32_t specular_texel;  // 0: no specular map; the specular is on with a specular map
    int layer;                // -1: one texture, unlit cases otherwise
  };
  const Case cases[] = {
      {"normal map turned toward the light: full colour", 0xFF36C9C9, 0, -1},
      {"normal map turned half way", 0xFF3680C9, 0, -1},
      {"normal map turned away from the light: black", 0xFFC936C9, 0, -1},
      {"specular map white", 0, 0xFFFFFFFF, -1},
      {"specular map black", 0, 0xFF000000, -1},
      {"specular map red and half green", 0, 0xFFFF8000, -1},
      {"specular map white over a flat normal map", 0xFF8080FF, 0xFFFFFFFF, -1},
      {"specular map black over a flat normal map", 0xFF8080FF, 0xFF000000, -1},
      {"second layer by its alpha", 0, 0, 0},
      {"second layer added", 0, 0, 1},
      {"second layer multiplied", 0, 0, 2},
      {"second layer multiplied twice", 0, 0, 3},
  };
  // Each case's textures, kept until both devices have drawn it.
  std::vector<MapTextures> maps(std::size(cases));
  std::vector<CubeCase> draws;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    MapTextures* m = &maps[i];
    auto before = [c](ModelBaseHandleData* base, ModelNormalElement* normal) {
      normal->tangent[0] = 1.0f;
      normal->binormal[1] = 1.0f;
      // The mesh's base material (the builder's first) says whether its layout holds the frame.
      base->meshes[0].material = &base->materials[0];
      base->materials[0].normal_map = c.normal_texel != 0 ? 1 : 0;
      base->materials[0].normal_map_texture = 1;
    };
    auto material = [c, m](ModelHandleData* model) {
      m->textures[0].user_graph = PictureGraph(2, 2, [&](int, int) { return c.layer >= 0 ? kFirst : 0xFFFFFFFFu; });
      m->textures[1].user_graph = PictureGraph(2, 2, [&](int, int) { return c.normal_texel; });
      m->textures[2].user_graph = PictureGraph(2, 2, [&](int, int) { return c.specular_texel; });
      m->textures[3].user_graph = PictureGraph(2, 2, [&](int, int) { return kSecond; });
      m->Attach(model);
      ModelMaterial& x = *model->meshes[0].material;
      x.texture_count = c.layer >= 0 ? 2 : 1;
      x.first_texture = 0;
      x.second_texture = 3;
      x.second_layer_blend = c.layer;
      x.specular_map = c.specular_texel != 0 ? 1 : 0;
      x.specular_map_texture = 2;
      if (c.specular_texel != 0) {
        x.colors[2][0] = x.colors[2][1] = x.colors[2][2] = 0.5f;
        x.power = 1.0f;
      }
      if (c.layer >= 0) {
        model->base->meshes[0].use_vertex_diffuse = 0;
        x.colors[0][0] = x.colors[0][1] = x.colors[0][2] = x.colors[0][3] = 1.0f;
      }
    };
    draws.push_back(CubeCase{c.layer < 0, material, before});
  }
  const std::vector<uint32_t> d3d11 = FaceMiddlesOn(kGraphicsApiDirect3D11, draws);
  const std::vector<uint32_t> d3d9 = FaceMiddlesOn(kGraphicsApiDirect3D9, draws);
  ASSERT_EQ(d3d9.size(), std::size(cases));
  ASSERT_EQ(d3d11.size(), std::size(cases));
  uint32_t specular_seen[2][2] = {};  // [flat normal map][white, black]
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const uint32_t a = d3d9[i], b = d3d11[i];
    for (int shift : {0, 8, 16})
      EXPECT_LE(std::abs(static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift))), 2)
          << std::hex << a << " " << b;
    uint32_t expected = 0;
    if (c.layer >= 0) expected = layered(c.layer);
    else if (c.specular_texel == 0) expected = lit_by_texel(c.normal_texel != 0 ? c.normal_texel : 0xFF8080FF);
    if (c.specular_texel == 0xFFFFFFFF || c.specular_texel == 0xFF000000) {
      specular_seen[c.normal_texel != 0][c.specular_texel == 0xFF000000] = a;
      // Without the specular the face is the plainly lit one.
      if (c.specular_texel == 0xFF000000) expected = lit_by_texel(0xFF8080FF);
    } else if (c.specular_texel != 0) {
      // Red takes the whole specular, green about half of it, blue none.
      const uint32_t white = specular_seen[0][0], black = specular_seen[0][1];
      ASSERT_NE(white, 0u) << "the white and black cases come first";
      const double half = Channel(black, 8) + (Channel(white, 8) - static_cast<double>(Channel(black, 8))) * 128 / 255.0;
      expected = Channel(white, 16) << 16 | static_cast<uint32_t>(std::lround(half)) << 8 | Channel(black, 0);
    }
    if (c.specular_texel != 0xFFFFFFFF) {
      for (int shift : {0, 8, 16})
        EXPECT_LE(std::abs(static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(expected, shift))), 2)
            << std::hex << a << " expected " << expected;
    }
  }
  // The specular shows: white adds to every channel over black, with and without a normal map.
  for (int flat = 0; flat < 2; ++flat)
    for (int shift : {0, 8, 16})
      EXPECT_GE(Channel(specular_seen[flat][0], shift), Channel(specular_seen[flat][1], shift) + 20)
          << std::hex << specular_seen[flat][0] << " " << specular_seen[flat][1];
}

// A normal-mapped face turned by its bones is lit as the same face built already turned without
// bones: the bones turn the tangent and binormal as they turn the normal. Each case turns a 3 x 3
// face (corners on bone 0, or half on each of two bones turned alike) by an angle about an axis
// through its middle, lit by the default light with a normal-map texel leaning the normal along
// tangent and binormal; its middle sample must match, within 2 levels a channel, the rigid face
// whose corners, normal, tangent and binormal were turned on the processor. The rigid face turned
// with its tangent frame left as it was (what unturned tangents light) must differ, so each case
// tells the two apart. Both devices, each started once for all cases.
TEST_F(BothBackEnds, BonesTurnTheTangentFrameOfANormalMappedFaceAsTheyTurnItsNormal) {
  OpenWindow(kW, kH);
  struct Case {
    const char* name;
    double axis[3];
    double degrees;
    float weight0;  // 1: bone 0 alone; 0.5: half on each bone, both turned alike
  };
  const Case cases[] = {
      {"90 degrees about the view axis", {0, 0, 1}, 90, 1.0f},
      {"-90 degrees about the view axis, two bones half each", {0, 0, 1}, -90, 0.5f},
      {"60 degrees about the up axis", {0, 1, 0}, 60, 1.0f},
      {"35 degrees about a slanted axis, two bones half each", {1, 1, 0}, 35, 0.5f},
  };
  constexpr uint32_t kNormalTexel = 0xFFCC33C3;  // m = (0.6, -0.6, 0.53): leaning off the normal
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  for (int api : {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9}) {
    SCOPED_TRACE(api == kGraphicsApiDirect3D11 ? "newer device" : "older device");
    StartOn(api);
    EXPECT_EQ(CreateDefaultLight(), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The turn as rows (Rodrigues' formula on the unit axis).
      const double length = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
      const double k[3] = {c.axis[0] / length, c.axis[1] / length, c.axis[2] / length};
      const double a = c.degrees * M_PI / 180.0, co = std::cos(a), si = std::sin(a);
      double r[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = (i == j ? co : 0.0) + (1.0 - co) * k[i] * k[j];
      r[0][1] -= si * k[2], r[0][2] += si * k[1], r[1][0] += si * k[2];
      r[1][2] -= si * k[0], r[2][0] -= si * k[1], r[2][1] += si * k[0];
      auto turned = [&](const float in[3], float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(r[i][0] * in[0] + r[i][1] * in[1] + r[i][2] * in[2]);
      };
      const float kNormal[3] = {0, 0, -1}, kTangent[3] = {1, 0, 0}, kBinormal[3] = {0, 1, 0};
      // Draws the face on a cleared screen and reads its middle. `turn_corners`/`turn_frame` turn
      // the corners and the normal / the tangent and binormal on the processor; `bones` turns both
      // bones instead.
      MapTextures maps;
      auto draw = [&](bool turn_corners, bool turn_frame, bool bones) {
        Scene(kW, kH);
        SetLightingEnable(1);
        std::vector<Corner> corners;
        for (float y : {-1.5f, 1.5f})
          for (float x : {-1.5f, 1.5f}) {
            const float p[3] = {x, y, 0};
            float q[3] = {p[0], p[1], p[2]};
            if (turn_corners) turned(p, q);
            corners.push_back({q[0], q[1], q[2], 0xFFFFFF, 0, 1, bones ? c.weight0 : 1.0f});
          }
        auto before = [&](ModelBaseHandleData* base, ModelNormalElement* normal) {
          std::memcpy(normal->normal, kNormal, sizeof kNormal);
          std::memcpy(normal->tangent, kTangent, sizeof kTangent);
          std::memcpy(normal->binormal, kBinormal, sizeof kBinormal);
          if (turn_corners) turned(kNormal, normal->normal);
          if (turn_frame) turned(kTangent, normal->tangent), turned(kBinormal, normal->binormal);
          base->meshes[0].material = &base->materials[0];
          base->materials[0].normal_map = 1;
          base->materials[0].normal_map_texture = 1;
        };
        MeshRig face(corners, triangles, bones ? kModelListFourBone : kModelListRigid, before);
        face.LitByMaterial(0.8f, 0.6f, 0.4f);
        maps.textures[0].user_graph = PictureGraph(2, 2, [](int, int) { return 0xFFFFFFFFu; });
        maps.textures[1].user_graph = PictureGraph(2, 2, [&](int, int) { return kNormalTexel; });
        maps.Attach(face.model());
        ModelMaterial& x = *face.model()->meshes[0].material;
        x.texture_count = 1;
        x.first_texture = 0;
        if (bones)
          for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
              for (int j = 0; j < 3; ++j) face.bone(b).m[i][j] = static_cast<float>(r[i][j]);
        face.Draw();
        return static_cast<uint32_t>(GetDrawScreenPixel(kW / 2, kH / 2)) & 0xFFFFFFu;
      };
      const uint32_t skinned = draw(false, false, true);
      const uint32_t built = draw(true, true, false);
      const uint32_t frame_left = draw(true, false, false);
      EXPECT_NE(built, 0u);
      for (int shift : {0, 8, 16})
        EXPECT_LE(std::abs(static_cast<int>(Channel(skinned, shift)) - static_cast<int>(Channel(built, shift))), 2)
            << std::hex << skinned << " built turned " << built;
      int apart = 0;
      for (int shift : {0, 8, 16})
        apart = std::max(apart, std::abs(static_cast<int>(Channel(frame_left, shift)) - static_cast<int>(Channel(built, shift))));
      EXPECT_GE(apart, 20) << std::hex << frame_left << " " << built;
    }
  }
}

// A face lit by the default light (direction (1, -1, 1), no ambient) with the material colour
// 0.8 / 0.6 / 0.4; a small square between it and the light is drawn into a shadow map from the
// light (an orthographic camera along it) and is not drawn on the screen. With the map in slot
// 0 the face's middle, which the square hides from the light, shows the lit colour scaled by
// the slot's factor as a plain model of the comparison gives it (the map's depth against the
// face's light depth minus the bias, over the gradation); a point of the face the square does
// not hide is the face without the map. Both devices, 16- and 32-bit maps, every sample within
// 2 levels a channel of the plain model and of the other device.
TEST_F(BothBackEnds, AShadowMapDarkensTheFaceWhereItsOccluderHidesTheLightAsAPlainModelSays) {
  OpenWindow(kW, kH);
  const double d[3] = {1.0, -1.0, 1.0};  // the default light's direction
  const double nl = 1.0 / std::sqrt(3.0);
  auto lit = [&](double f) {
    const double material[3] = {0.8, 0.6, 0.4};
    uint32_t out = 0;
    for (double m : material) out = out << 8 | static_cast<uint32_t>(std::lround(std::min(1.0, m * nl * f) * 255.0));
    return out;
  };
  // The face at z = 0, 3 x 3; the square 1 x 1 at z = -1.5 where the light's ray through the
  // face's middle crosses that plane.
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  auto square = [](double cx, double cy, double z, double half) {
    std::vector<Corner> corners;
    for (double y : {cy - half, cy + half})
      for (double x : {cx - half, cx + half})
        corners.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0xFFFFFF, 0, 0, 1});
    return corners;
  };
  const std::vector<Corner> face = square(0, 0, 0, 1.5), occluder = square(-1.5, 1.5, -1.5, 0.5);
  // A point towards the light up to the square's plane lies inside it: the plain model of what
  // the square hides.
  auto hidden = [&](double x, double y) {
    const double t = 1.5 / d[2];
    return std::fabs(x - t * d[0] + 1.5) < 0.5 && std::fabs(y - t * d[1] - 1.5) < 0.5;
  };
  const double kOutX = 1.0, kOutY = 0.0;  // on the face, not hidden
  ASSERT_TRUE(hidden(0, 0));
  ASSERT_FALSE(hidden(kOutX, kOutY));
  struct Case {
    const char* what;
    double bias_gaps, gradation_gaps;  // in units of the light-depth gap
    double bias;                       // added
    int takes_slot;
    double factor;                     // the plain model's factor in the square's shadow
  };
  const Case cases[] = {
      {"sharp edge", 0, 0, 0.002, 1, 0.0},
      {"the gap half way through the gradation", 0, 2, 0, 1, 0.5},
      {"a bias past the gap", 2, 0, 0, 1, 1.0},
      {"the light does not take the slot", 0, 0, 0.002, 0, 1.0},
  };
  // [device][bits][case]: the middle and the unhidden point.
  std::vector<uint32_t> middles[2], outs[2];
  for (int device = 0; device < 2; ++device) {
    const int api = device == 0 ? kGraphicsApiDirect3D11 : kGraphicsApiDirect3D9;
    SCOPED_TRACE(device == 0 ? "newer device" : "older device");
    StartOn(api);
    EXPECT_EQ(CreateDefaultLight(), 0);
    for (const int bits : {16, 32}) {
      SCOPED_TRACE(bits);
      constexpr int kMap = 256;
      const int map = api == kGraphicsApiDirect3D11 ? d3d11_test::MakeShadowMap(kMap, kMap, bits)
                                                    : d3d9_test::MakeShadowMap(kMap, kMap, bits, 0);
      ASSERT_GT(map, 0);
      ShadowMapHandleData* record = GetShadowMapData(map);
      ASSERT_EQ(BeginShadowMapDraw(map), 0);
      SetBackgroundColor(255, 255, 255, 255);
      ASSERT_EQ(ClearDrawScreen(), 0);
      SetCameraScreenCenterPoint(kMap / 2.0, kMap / 2.0);
      SetCameraEyeTargetUpD(VectorD{-d[0] * 10, -d[1] * 10, -d[2] * 10}, VectorD{0, 0, 0}, VectorD{0, 1, 0});
      SetProjectionNearFar(1.0, 30.0);
      SetProjectionOrthoSize(6.0);
      SetProjectionKind(1);
      MatrixD view_projection;
      MultiplyMatrixD(&view_projection, &GetViewMatrixD(), &GetProjectionMatrixD());
      for (int i = 0; i < 16; ++i) record->view_projection[i] = static_cast<float>(view_projection.m[i]);
      {
        MeshRig square_rig(occluder, triangles, kModelListRigid);
        square_rig.Draw();
      }
      ASSERT_EQ(EndShadowMapDraw(), 0);
      // The light-depth gap between the face's middle and the square, as the map stores depth.
      auto depth = [&](double x, double y, double z) {
        double out[4] = {0, 0, 0, 0};
        const double in[4] = {x, y, z, 1.0};
        for (int c = 0; c < 4; ++c)
          for (int r = 0; r < 4; ++r) out[c] += in[r] * record->view_projection[r * 4 + c];
        return out[2] / out[3] * 0.5 + 0.5;
      };
      const double gap = depth(0, 0, 0) - depth(-1.5, 1.5, -1.5);
      ASSERT_GT(gap, 0.005);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record->depth_bias = static_cast<float>(c.bias_gaps * gap + c.bias);
        record->gradation_range = static_cast<float>(c.gradation_gaps * gap);
        ASSERT_EQ(SetLightShadowMapSwitch(GetDefaultLight(), 0, c.takes_slot), 0);
        auto draw = [&](int slot_map, uint32_t* middle, uint32_t* out) {
          // Emptying the slot first hands the record's settings to the device again.
          ASSERT_EQ(SetShadowMapSlot(0, 0), 0);
          ASSERT_EQ(SetShadowMapSlot(0, slot_map), 0);
          Scene(kW, kH);
          SetLightingEnable(1);
          MeshRig rig(face, triangles, kModelListRigid);
          rig.LitByMaterial(0.8f, 0.6f, 0.4f);
          rig.Draw();
          const VectorD at = ConvertWorldPosToScreenPosD(VectorD{kOutX, kOutY, 0.0});
          *middle = static_cast<uint32_t>(GetDrawScreenPixel(kW / 2, kH / 2)) & 0xFFFFFFu;
          *out = static_cast<uint32_t>(GetDrawScreenPixel(static_cast<int>(at.x), static_cast<int>(at.y))) & 0xFFFFFFu;
        };
        uint32_t plain_middle = 0, plain_out = 0, middle = 0, out = 0;
        draw(0, &plain_middle, &plain_out);
        draw(map, &middle, &out);
        ASSERT_EQ(SetShadowMapSlot(0, 0), 0);
        const uint32_t expected = lit(c.factor);
        for (int shift : {0, 8, 16}) {
          EXPECT_LE(std::abs(static_cast<int>(Channel(middle, shift)) - static_cast<int>(Channel(expected, shift))), 2)
              << std::hex << middle << " expected " << expected;
          EXPECT_LE(std::abs(static_cast<int>(Channel(plain_middle, shift)) - static_cast<int>(Channel(lit(1.0), shift))), 2)
              << std::hex << plain_middle;
        }
        EXPECT_EQ(out, plain_out) << std::hex << out << " " << plain_out;
        middles[device].push_back(middle);
        outs[device].push_back(out);
      }
      ASSERT_EQ(SetLightShadowMapSwitch(GetDefaultLight(), 0, 1), 0);
      DeleteHandle(map);
    }
  }
  ASSERT_EQ(middles[0].size(), middles[1].size());
  for (size_t i = 0; i < middles[0].size(); ++i)
    for (int shift : {0, 8, 16}) {
      EXPECT_LE(std::abs(static_cast<int>(Channel(middles[0][i], shift)) - static_cast<int>(Channel(middles[1][i], shift))), 2)
          << i << std::hex << ": " << middles[0][i] << " " << middles[1][i];
      EXPECT_LE(std::abs(static_cast<int>(Channel(outs[0][i], shift)) - static_cast<int>(Channel(outs[1][i], shift))), 2)
          << i << std::hex << ": " << outs[0][i] << " " << outs[1][i];
    }
}

// Texture coordinates through the frame's texture transform and the first texture's scales,
// read on the older device at the middle of a face whose every corner has (0.125, 0.25): the
// middle of texel (0, 0) of a 4 x 2 texture. Each case lands on a texel's middle, so the colour
// is the texel's exactly.
TEST_F(D3D9MeshDraw, TextureTransformsMoveTheCoordinatesToTheTexelAPlainModelPicks) {
  const uint32_t kTexels[2][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x808080}};
  struct Case {
    const char* name;
    int transform;            // the frame's switch
    float m00, m30, m31;      // the frame's matrix (identity otherwise)
    float scale_u;
  };
  const Case cases[] = {
      {"no transform", 0, 1, 0, 0, 1},
      {"translated a quarter along u", 1, 1, 0.25f, 0, 1},
      {"translated half along v", 1, 1, 0, 0.5f, 1},
      {"u stretched seven times", 1, 7, 0, 0, 1},
      {"the texture's scale of five alone", 0, 1, 0, 0, 5},
      {"scale three over a translation of a quarter", 1, 1, 0.25f, 0, 3},
      {"a switched-off transform is not applied, only the scale", 0, 7, 0.25f, 0.5f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plain model: u' = m00 x scale x u + m30, v' = v + m31, with the switch off the identity.
    const double u = 0.125, v = 0.25;
    const bool on = c.transform != 0;
    const double tu = (on ? c.m00 : 1.0) * c.scale_u * u + (on ? c.m30 : 0.0);
    const double tv = v + (on ? c.m31 : 0.0);
    const int texel_x = static_cast<int>(std::floor(tu * 4)), texel_y = static_cast<int>(std::floor(tv * 2));
    ASSERT_TRUE(texel_x >= 0 && texel_x < 4 && texel_y >= 0 && texel_y < 2);
    std::vector<Corner> face = {{-1, -1, 0, 0, 0, 0, 1, 0.125f, 0.25f}, {1, -1, 0, 0, 0, 0, 1, 0.125f, 0.25f},
                                {-1, 1, 0, 0, 0, 0, 1, 0.125f, 0.25f},  {1, 1, 0, 0, 0, 0, 1, 0.125f, 0.25f}};
    MeshRig rig(face, {0, 1, 2, 2, 1, 3}, kModelListRigid);
    rig.LitByMaterial(1.0f, 1.0f, 1.0f);
    MapTextures maps;
    maps.textures[0].user_graph =
        PictureGraph(4, 2, [&](int x, int y) { return 0xFF000000u | kTexels[y][x]; });
    maps.textures[0].scale_u = c.scale_u;
    maps.Attach(rig.model());
    rig.model()->meshes[0].material->texture_count = 1;
    rig.model()->meshes[0].material->first_texture = 0;
    ModelFrame& frame = rig.model()->frames[0];
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(frame.texture_matrix, identity, sizeof identity);
    frame.texture_transform = c.transform;
    frame.texture_matrix[0] = c.m00;
    frame.texture_matrix[12] = c.m30;
    frame.texture_matrix[13] = c.m31;
    ClearDrawScreen();
    rig.Draw();
    double x, y;
    Predict(0, 0, 0, &x, &y);
    EXPECT_EQ(Pixel(x, y), kTexels[texel_y][texel_x]) << std::hex << Pixel(x, y);
    rig.model()->textures = nullptr;
  }
}

// The texture set-up of a mesh starts its record with no texture on the first twelve stages
// (whatever a record held before), and a toon material puts its outline colour in pixel register
// 6 and the inverse of its outline width in register 7 of the model's constant set.
TEST_F(D3D9MeshDraw, TheTextureSetUpEmptiesTwelveStagesAndPutsTheToonOutlineRegisters) {
  MeshRig rig(CubeCorners(), kCubeTriangles, kModelListRigid);
  ModelMesh& mesh = rig.model()->meshes[0];
  auto* stale = reinterpret_cast<platform::d3d9::IDirect3DTexture9*>(uintptr_t{0x1000});
  D3D9BlendInfo record{};
  for (int stage = 0; stage < kD3D9BlendStages; ++stage) {
    record.textures[stage] = stale;
    record.stages[stage].texture = 7;
    record.stages[stage].coord_index = 3;
    record.stages[stage].result = 1;
  }
  MV1_D3D9_SetupMeshTextures(&record, &mesh);
  EXPECT_EQ(record.stage_count, 1);
  EXPECT_NE(record.textures[0], nullptr);
  EXPECT_NE(record.textures[0], stale);
  EXPECT_EQ(record.stages[0].coord_index, 0);
  EXPECT_EQ(record.stages[0].result, 0);
  for (int stage = 1; stage < 12; ++stage) {
    EXPECT_EQ(record.textures[stage], nullptr) << stage;
    EXPECT_EQ(record.stages[stage].texture, 0u) << stage;
  }
  // Past the twelfth the record is the caller's.
  EXPECT_EQ(record.textures[12], stale);

  struct Case {
    int type;
    float colour[4];
    float width;
    float inverse;  // the plain model: 1 / width, 0 for no width
  };
  const Case cases[] = {{1, {0.25f, 0.5f, 0.75f, 1.0f}, 0.5f, 2.0f}, {2, {1.0f, 0.0f, 0.125f, 0.5f}, 4.0f, 0.25f},
                        {1, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f}};
  D3D9ShaderConstantSet& constants = GetD3D9ShaderConstants();
  constexpr int kPixelFloats = 3, kModelSet = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ModelMaterial& x = *mesh.material;
    x.base->type = c.type;
    std::memcpy(x.outline_color, c.colour, sizeof c.colour);
    x.outline_width = c.width;
    D3D9BlendInfo toon{};
    MV1_D3D9_SetupMeshTextures(&toon, &mesh);
    EXPECT_NE(constants.use_marks[kPixelFloats][kModelSet][6], 0);
    EXPECT_NE(constants.use_marks[kPixelFloats][kModelSet][7], 0);
    float registers[8];
    std::memcpy(registers, constants.records[kPixelFloats][kModelSet].values + 6 * 16, sizeof registers);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(registers[i], c.colour[i]) << i;
      EXPECT_FLOAT_EQ(registers[4 + i], c.inverse) << i;
    }
  }
}

// A toon type 1 mesh leaves the back end's full-brightness volume on stage 6, recorded as that
// stage's texture (so the next record without the stage empties it); other materials do not.
TEST_F(D3D9MeshDraw, ToonTypeOneHoldsTheFullBrightnessVolumeOnStageSix) {
  auto* volume = GetD3D9BackendState().max_brightness_volume;
  ASSERT_NE(volume, nullptr);
  MeshRig rig(CubeCorners(), kCubeTriangles, kModelListRigid);
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.outline_width = x.outline_min_width = 0.0f;
  struct Case {
    int type;
    bool holds;
  };
  const Case cases[] = {{1, true}, {0, false}, {2, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    x.base->type = c.type;
    // Point filters and wrapping on stage 6 beforehand: a toon material reads its table linearly,
    // clamped on every axis.
    Graphics_D3D9_StateCache_SetDrawMode(0);
    Graphics_D3D9_StateCache_SetTextureAddressModeUVW(platform::d3d9::D3DTADDRESS_WRAP, platform::d3d9::D3DTADDRESS_WRAP,
                                                      platform::d3d9::D3DTADDRESS_WRAP, 6);
    rig.Draw();
    EXPECT_EQ(GetD3D9BlendRecordCache().textures[6] == volume, c.holds);
    const D3D9StateCache& cache = GetD3D9StateCache();
    const int linear = static_cast<int>(c.type != 0 ? platform::d3d9::D3DTEXF_LINEAR : platform::d3d9::D3DTEXF_POINT);
    EXPECT_EQ(cache.mag_filter[6], linear);
    EXPECT_EQ(cache.min_filter[6], linear);
    EXPECT_EQ(cache.mip_filter[6], linear);
    if (c.type != 0) {
      EXPECT_EQ(cache.address_u[6], static_cast<int>(platform::d3d9::D3DTADDRESS_CLAMP));
      EXPECT_EQ(cache.address_v[6], static_cast<int>(platform::d3d9::D3DTADDRESS_CLAMP));
      EXPECT_EQ(cache.address_w[6], static_cast<int>(platform::d3d9::D3DTADDRESS_CLAMP));
    }
  }
  // An ordinary two-dimensional draw afterwards empties the stage.
  D3D9BlendInfo plain{};
  plain.stage_count = 1;
  Graphics_D3D9_StateCache_SetBlendInfo(&plain, 0, 0, 1);
  EXPECT_EQ(GetD3D9BlendRecordCache().textures[6], nullptr);
}

// A mesh of two lists on a device with shaders, the first without buffers: that one is drawn by
// the processor path through the fixed-function stages, and the second list's shader draw gets
// the shader texture set-up back (for toon type 1, the full-brightness volume on stage 6, which
// the fixed-function stages empty).
TEST_F(D3D9MeshDraw, AListWithoutBuffersIsDrawnOnTheProcessorAndTheNextListGetsTheShaderTexturesBack) {
  auto* volume = GetD3D9BackendState().max_brightness_volume;
  ASSERT_NE(volume, nullptr);
  // Outlives the rig, whose base points at it.
  ModelBaseTriangleList lists[2]{};
  auto two_lists = [&lists](ModelBaseHandleData* base, ModelNormalElement*) {
    lists[0] = lists[1] = base->meshes[0].lists[0];
    base->meshes[0].lists = lists;
    base->meshes[0].list_count = 2;
    base->triangle_lists = lists;
    base->triangle_list_count = 2;
  };
  std::vector<Corner> face;
  for (float y : {-1.0f, 1.0f})
    for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
  MeshRig rig(face, {0, 1, 2, 2, 1, 3}, kModelListRigid, two_lists);
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.base->type = 1;
  x.outline_width = x.outline_min_width = 0.0f;
  ModelVertexBufferRecord* kept = lists[0].buffer;
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(lists[1].buffer, nullptr);
  lists[0].buffer = nullptr;
  const int calls = GetD3D9DrawState().draw_calls;
  rig.Draw();
  lists[0].buffer = kept;
  EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
  // The first list's memory vertices were made: it went the processor path.
  EXPECT_NE(MV1_D3D9_SoftwareVertices(&lists[0]), nullptr);
  EXPECT_EQ(MV1_D3D9_SoftwareVertices(&lists[1]), nullptr);
  EXPECT_EQ(GetD3D9BlendRecordCache().textures[6], volume);
}

// A list drawn from the buffers names its own vertex count: its indices reach only its own
// vertices from its start vertex. Two faces share one buffer record, the left face's list first;
// its second triangle names a fifth vertex (the right face's first, next in the record): the
// device refuses a draw whose index lies past the vertices it is told of, so the left face shows
// nowhere, while the right face's list draws where its vertices put it.
TEST_F(D3D9MeshDraw, AListDrawFromTheBuffersNamesTheListsOwnVertexCount) {
  // Outlive the rig, whose base points at them.
  ModelBaseTriangleList lists[2]{};
  static const uint16_t kLeft[] = {0, 1, 2, 2, 1, 4};
  static const uint16_t kRight[] = {0, 1, 2, 2, 1, 3};
  auto two_lists = [&lists](ModelBaseHandleData* base, ModelNormalElement*) {
    lists[0] = lists[1] = base->meshes[0].lists[0];
    for (ModelBaseTriangleList& list : lists) list.vertex_count = 4;
    lists[0].main_indices = kLeft;
    lists[1].main_indices = kRight;
    lists[1].mesh_vertex_indices += 4;
    // The records are read from the first 16-byte boundary on: the second list's start there.
    const auto aligned = (reinterpret_cast<uintptr_t>(lists[0].vertex_records) + 15) & ~uintptr_t{15};
    lists[1].vertex_records = reinterpret_cast<void*>(aligned + 4 * 32);
    base->meshes[0].lists = lists;
    base->meshes[0].list_count = 2;
    base->triangle_lists = lists;
    base->triangle_list_count = 2;
  };
  std::vector<Corner> faces;
  for (float left : {-2.5f, 0.5f})
    for (float y : {-1.0f, 1.0f})
      for (float x : {left, left + 2.0f}) faces.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
  MeshRig rig(faces, {0, 1, 2, 2, 1, 3}, kModelListRigid, two_lists);
  ASSERT_NE(lists[0].buffer, nullptr);
  ASSERT_EQ(lists[0].buffer, lists[1].buffer);
  ASSERT_EQ(lists[0].buffer->vertex_count, 8);
  ASSERT_EQ(lists[1].start_vertex, 4);
  rig.Draw();
  double x, y;
  // The left face's first triangle (lower left corner) and the right face's middle.
  Predict(-2.0, -0.5, 0, &x, &y);
  EXPECT_EQ(Pixel(x, y), 0u);
  Predict(1.5, 0, 0, &x, &y);
  EXPECT_EQ(Pixel(x, y), 0xFFFFFFu);
}

// The end of a model draw puts nothing back on the device: a view matrix set during the draw is
// still the device's after it.
TEST_F(D3D9MeshDraw, TheEndOfAModelDrawLeavesTheDeviceViewMatrixAsItIs) {
  std::vector<Corner> face;
  for (float y : {-1.0f, 1.0f})
    for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
  MeshRig rig(face, {0, 1, 2, 2, 1, 3}, kModelListRigid);
  ASSERT_EQ(MV1_BeginModelDrawPlatform(rig.model()), 0);
  MV1_DrawMeshPlatform(&rig.model()->meshes[0], -1);
  platform::d3d9::D3DMATRIX marked{};
  for (int i = 0; i < 4; ++i) marked.m[i][i] = 2.0f;
  marked.m[3][0] = 7.0f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetViewMatrix(marked), 0);
  EXPECT_EQ(MV1_EndModelDrawPlatform(), 0);
  platform::d3d9::D3DMATRIX held{};
  ASSERT_EQ(GetD3D9ApiState().device->GetTransform(platform::d3d9::D3DTS_VIEW, &held), platform::d3d9::S_OK);
  EXPECT_EQ(std::memcmp(&held, &marked, sizeof held), 0);
  // The front end's own view back on the device.
  ForgetDeviceViewMatrix();
  RestoreDeviceTransforms(0);
}

// On a device with shaders a list without buffers is drawn on the processor; the material set-up
// left the device's specular switch on for a material with a specular colour, but a toon
// material's specular is added by its own stage from the vertices' second colour, so the
// fixed-function draw turns the device's switch off for toon types 1 and 2 (it would add the
// specular a second time) and keeps it on for a plain material.
TEST_F(D3D9MeshDraw, AToonListDrawnOnTheProcessorTurnsTheDeviceSpecularOffAPlainOneKeepsIt) {
  for (const int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    std::vector<Corner> face;
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
    MeshRig rig(face, {0, 1, 2, 2, 1, 3}, kModelListRigid);
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.base->type = type;
    x.outline_width = x.outline_min_width = 0.0f;
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(x.colors[2], specular, sizeof specular);
    ModelBaseTriangleList& list = rig.model()->base->meshes[0].lists[0];
    ModelVertexBufferRecord* kept = list.buffer;
    ASSERT_NE(kept, nullptr);
    list.buffer = nullptr;
    rig.Draw();
    list.buffer = kept;
    ASSERT_NE(MV1_D3D9_SoftwareVertices(&list), nullptr);
    uint32_t on = 2;
    ASSERT_EQ(GetD3D9ApiState().device->GetRenderState(platform::d3d9::D3DRS_SPECULARENABLE, &on),
              platform::d3d9::S_OK);
    EXPECT_EQ(on, type == 0 ? 1u : 0u);
  }
}

// The toon outline: a 2 x 2 face (white vertex colours, unlit) whose corners' normals lean
// outward and away from the eye, so that its outline shell lies behind it and larger. The ring
// around the face shows the outline colour, out to where a plain model of the shell (each corner
// moved along its normal by the outline width, projected) puts its edge, and nothing past it.
TEST_F(D3D9MeshDraw, TheToonOutlineRingHasTheOutlineColourOutToTheWidthAPlainModelGives) {
  struct Case {
    float colour[3];
    float width;
    std::vector<uint16_t> outline_triangles;
  };
  // The outline triangles lie after the face's in the index buffer: an outline of the face's
  // second triangle alone (the right half, past the diagonal) still reaches the right edge.
  const Case cases[] = {{{0.25f, 0.5f, 1.0f}, 0.35f, {0, 1, 2, 2, 1, 3}},
                        {{1.0f, 0.25f, 0.0f}, 0.6f, {0, 1, 2, 2, 1, 3}},
                        {{0.5f, 1.0f, 0.25f}, 0.45f, {2, 1, 3}}};
  const double k = 1.0 / std::sqrt(3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Scene(kWidth, kHeight);
    std::vector<Corner> face;
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
    ModelNormalElement normals[4]{};
    const std::vector<uint16_t>& outline_triangles = c.outline_triangles;
    auto before = [&](ModelBaseHandleData* base, ModelNormalElement*) {
      // The rig owns the vertices; the base only points at them.
      auto* vertices = const_cast<ModelMeshVertex*>(static_cast<const ModelMeshVertex*>(base->meshes[0].vertices));
      for (int i = 0; i < 4; ++i) {
        normals[i].normal[0] = static_cast<float>(face[i].x * k);
        normals[i].normal[1] = static_cast<float>(face[i].y * k);
        normals[i].normal[2] = static_cast<float>(k);
        vertices[i].normal_index = static_cast<uint32_t>(i);
      }
      base->frames[0].normals = normals;
      // The outline pass draws the list's outline triangles: the face's own.
      ModelBaseTriangleList& list = base->meshes[0].lists[0];
      list.second_index_count = static_cast<uint16_t>(outline_triangles.size());
      list.second_indices = outline_triangles.data();
    };
    MeshRig rig(face, {0, 1, 2, 2, 1, 3}, kModelListRigid, before);
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.base->type = 1;
    x.outline_width = c.width;
    x.outline_min_width = 0.0f;
    std::memcpy(x.outline_color, c.colour, sizeof c.colour);
    x.outline_color[3] = 1.0f;
    rig.Draw();
    uint32_t expected = 0;
    for (float v : c.colour) expected = expected << 8 | static_cast<uint32_t>(std::lround(v * 255.0));
    // Along the middle row, rightwards: the face's edge, then the shell's right edge at
    // x = 1 + width x k, z = width x k.
    ExpectOutlineRing(c.width * k, expected, true, 0xFFFFFFu);
  }
}

TEST_F(D3D9MeshDraw, TheOutlineShaderPushesByTheWidthItsMinimumOnScreenGives) {
  ExpectOutlineWidthRules([](MeshRig& rig, float expected) {
    const float stale[4] = {-1, -1, -1, -1};
    Graphics_D3D9_ShaderConstants_Set(&GetD3D9ShaderConstants(), 0, 2, 42, stale, 1, 1);
    const int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    // The face and its outline, both from the buffers.
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
    // The width comes out of double arithmetic rounded to float: 4 units in the last place.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(OutlineWidthRegister()[i], expected) << i;
  });
}

// With double-precision matrices a rigid list's world rows (register 94 on) are drawn camera
// relative, the frame's matrix times the view worked out in doubles, with the device view the
// identity during the draw and the front end's view again after it; with a shadow map in a slot
// the rows are the frame's own, rounded to float, and the device view stays.
TEST_F(D3D9MeshDraw, DoubleMatricesDrawCameraRelativeUnlessAShadowMapIsInUse) {
  GetModelDrawSettings().double_matrix_mode = 1;
  const double t[3] = {0.25, -0.5, 1.5};
  const int map = d3d9_test::MakeShadowMap(64, 64, 32, 0);
  ASSERT_GT(map, 0);
  for (const bool shadow : {false, true}) {
    SCOPED_TRACE(shadow ? "a shadow map in slot 1" : "no shadow map");
    ASSERT_EQ(SetShadowMapSlot(1, shadow ? map : 0), 0);
    Scene(kWidth, kHeight);
    MeshRig rig(FaceCorners(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    rig.model()->frames[0].matrix.d = Matrix4x3D{{{1, 0, 0, t[0]}, {0, 1, 0, t[1]}, {0, 0, 1, t[2]}}};
    const float stale[12] = {-9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9, -9};
    Graphics_D3D9_ShaderConstants_Set(&GetD3D9ShaderConstants(), 0, 0, 94, stale, 3, 1);
    const int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    ASSERT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    const MatrixD& v = GetViewMatrixD();
    const auto* rows = reinterpret_cast<const float*>(GetD3D9ShaderConstants().records[0][0].values + 94 * 16);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // Row r of the 4x3 form is column r of the row-vector matrix: world (a translation) x view.
        double expected = c == r ? 1.0 : 0.0;
        if (c == 3) expected = t[r];
        if (!shadow) {
          expected = c < 3 ? v.m[c * 4 + r] : t[0] * v.m[r] + t[1] * v.m[4 + r] + t[2] * v.m[8 + r] + v.m[12 + r];
        }
        // Sums of three products of doubles, rounded once to float.
        EXPECT_FLOAT_EQ(rows[r * 4 + c], static_cast<float>(expected)) << r << " " << c;
      }
    // After the draw the device has the front end's view.
    const platform::d3d9::D3DMATRIX& device = GetD3D9StateCache().view_matrix;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(device.m[r][c], static_cast<float>(v.m[r * 4 + c])) << r << " " << c;
  }
  ASSERT_EQ(SetShadowMapSlot(1, 0), 0);
  DeleteHandle(map);
  GetModelDrawSettings().double_matrix_mode = 0;
}

TEST_F(D3D9MeshDraw, TheNormalPassAndOutlineSwitchesLeaveOutTheirPass) { ExpectThePassSwitchesLeaveOutTheirPass(); }

TEST_F(D3D9MeshDraw, UnknownListKindsIndicesPastTheListsTransparentMaterialsAndEmptyOutlinesDrawNothing) {
  ExpectNothingDrawnOfEitherPass();
}

TEST_F(D3D9MeshDraw, EachListDrawIsCountedNoOutlineIsDrawnIntoAShadowMapAndTheLightingComesBack) {
  // Lighting switched on: the toon material turns it off, the outline pass puts it back.
  SetLightingEnable(1);
  std::vector<Corner> face;
  for (float y : {-1.0f, 1.0f})
    for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  for (const int16_t type : {kModelListRigid, kModelListProcessor}) {
    SCOPED_TRACE(type);
    std::unique_ptr<MeshRig> outlined = OutlinedToonFace(face, triangles, type);
    MeshRig& rig = *outlined;
    // The normal pass and the outline pass: one draw call each.
    int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
    EXPECT_EQ(GetD3D9StateCache().lighting, 1);
    // Into a shadow map only the normal pass draws.
    const int map = d3d9_test::MakeShadowMap(64, 64, 32, 0);
    ASSERT_GT(map, 0);
    ASSERT_EQ(BeginShadowMapDraw(map), 0);
    calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    ASSERT_EQ(EndShadowMapDraw(), 0);
    DeleteHandle(map);
  }
}

// The model shaders are written at run time from two templates: the variants that mix the most
// switches must still be programs the device takes, and the declaration of their layout with them.
TEST_F(D3D9MeshDraw, VariantsMixingEverySwitchAreMade) {
  struct Case {
    const char* name;
    // kind lit specular outline toon g1 g2 sphere fog normal specular-map layer shadow shadow-draw
    // pixel-lights light-types
    D3D9ModelShaderVariant v;
    int sets;
  };
  const Case cases[] = {
      {"toon 1 with both gradations, normal and specular maps, a layer", {0, 1, 1, 0, 1, 1, 1, 0, 3, 1, 1, 4, 0, 0, 0, 0}, 2},
      {"toon 2 with a multiplied sphere map over a normal map, eight bones", {2, 1, 1, 0, 2, 0, 0, 2, 1, 1, 1, 1, 0, 0, 0, 0}, 2},
      {"four bones, normal map without specular, exp2 fog", {1, 1, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}, 4},
      {"unlit with a layer multiplied", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}, 2},
      {"unlit toon 1 with a layer added", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 2},
      {"the outline of an eight-bone list in linear fog", {2, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"lit, specular map alone, no coordinate sets", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 0},
      {"toon 1 with both gradations over a normal map, shadow maps", {0, 1, 1, 0, 1, 1, 1, 0, 3, 1, 1, 4, 1, 0, 0, 0}, 2},
      {"lit eight bones with a layer and fog, shadow maps", {2, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 0}, 2},
      {"four bones into a shadow map", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 4},
      // Lit per pixel; light i's type in base-4 digit i. 1391: directional, directional, spot,
      // point, point, point. 1027: a directional light 0 and a point light 5. 2730: six spots.
      {"pixel-lit toon 1 with both gradations, normal and specular maps, a layer, six lights",
       {0, 1, 1, 0, 1, 1, 1, 0, 3, 1, 1, 4, 0, 0, 1, 1391}, 2},
      {"pixel-lit toon 2 with a sphere map over a normal map, eight bones, shadow maps, lights 0 and 5",
       {2, 1, 1, 0, 2, 0, 0, 2, 1, 1, 1, 1, 1, 0, 1, 1027}, 2},
      {"pixel-lit four bones with a layer added, exp fog, shadow maps, no light on",
       {1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0, 1, 0}, 4},
      {"pixel-lit plain rigid list with specular, six spot lights", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2730}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Graphics_D3D9_ModelShader_Setup(c.v, nullptr, c.v.normal_map, c.sets), 1);
  }
  // A variant past the table is refused, not made.
  D3D9ModelShaderVariant beyond{};
  beyond.layer = 5;
  EXPECT_EQ(Graphics_D3D9_ModelShader_Setup(beyond, nullptr, 0, 2), 0);
  // So is a light type code past six digits.
  D3D9ModelShaderVariant past_six{};
  past_six.lit = past_six.pixel_lights = 1;
  past_six.light_types = 4096;
  EXPECT_EQ(Graphics_D3D9_ModelShader_Setup(past_six, nullptr, 0, 2), 0);
}

// Device lights as a test hands them to the state cache (world space; type 0 is switched off).
struct SceneLight {
  int type;  // 1 point, 2 spot, 3 directional
  float diffuse[3], specular[3], ambient[3];
  float position[3], direction[3];
  float range, falloff, attenuation[3], theta, phi;
};

// Device lights 0 to 5 as given, each light of type 0 switched off. The front end's table, handed
// over first, stays as it was: the model draw sends nothing of it again.
void PutDeviceLights(const SceneLight (&lights)[6]) {
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  for (int i = 0; i < 6; ++i) {
    const SceneLight& s = lights[i];
    if (s.type == 0) {
      ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(i, 0), 0);
      continue;
    }
    platform::d3d9::D3DLIGHT9 light{};
    light.type = static_cast<platform::d3d9::D3DLIGHTTYPE>(s.type);
    light.diffuse = {s.diffuse[0], s.diffuse[1], s.diffuse[2], 1.0f};
    light.specular = {s.specular[0], s.specular[1], s.specular[2], 1.0f};
    light.ambient = {s.ambient[0], s.ambient[1], s.ambient[2], 1.0f};
    light.position = {s.position[0], s.position[1], s.position[2]};
    light.direction = {s.direction[0], s.direction[1], s.direction[2]};
    light.range = s.range, light.falloff = s.falloff;
    light.attenuation0 = s.attenuation[0], light.attenuation1 = s.attenuation[1];
    light.attenuation2 = s.attenuation[2];
    light.theta = s.theta, light.phi = s.phi;
    ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(i, light), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(i, 1), 0);
  }
}

// A light of a type, lighting the face at the origin from before it.
SceneLight LightOfType(int type) {
  return SceneLight{type,      {0.2f, 0.2f, 0.2f}, {0, 0, 0}, {0, 0, 0}, {0, 0, -3}, {0, 0, 1}, 50.0f, 1.0f,
                    {1, 0, 0}, 0.5f,               1.0f};
}

// Lets the device take every shader code again, however a test ends.
struct ShaderRefusal {
  explicit ShaderRefusal(const std::vector<std::string>& codes) { platform::d3d9::RefuseD3D9ShaderCodesForTest(codes); }
  ~ShaderRefusal() { platform::d3d9::RefuseD3D9ShaderCodesForTest({}); }
};

// The lit pass of a list against its pixel-lit alternative, by the device lights on, the device's
// shader models, what is given and what the device refuses to make. The alternative is bound in
// the pass's place on a device with vertex and pixel shader model 3.0 when any of device lights 3
// to 5 is on with the device's lighting switched on, or when a shader of the pass cannot be made;
// never for a pass that has none (unlit, the outline), nor without an alternative given or with
// one whose code cannot be written. When a shader that is needed cannot be made nothing is bound
// and the result is 0 (the list then goes to the processor path).
TEST_F(D3D9MeshDraw, TheLitPassTakesItsPixelLitAlternativeByTheLightsOnTheShaderModelAndWhatCanBeMade) {
  enum Given { kGiven, kNotGiven, kUnwritable };
  enum Pass { kLit, kUnlit, kOutline };
  enum Refused { kNothing, kPassVertex, kPassPixel, kAlternativeVertex, kAlternativePixel, kEvery };
  enum Bound { kThePass, kTheAlternative, kNothingBound };
  struct Row {
    const char* name;
    int types[6];  // of device lights 0 to 5, 0 for off
    int lighting, vs30, ps30;
    Given given;
    Pass pass;
    Refused refused;
    Bound bound;
  };
  const Row rows[] = {
      {"no light on", {0, 0, 0, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kNothing, kThePass},
      {"one light", {3, 0, 0, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kNothing, kThePass},
      {"three lights", {3, 2, 1, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kNothing, kThePass},
      {"four lights", {3, 3, 2, 1, 0, 0}, 1, 1, 1, kGiven, kLit, kNothing, kTheAlternative},
      {"five lights", {3, 3, 2, 1, 1, 0}, 1, 1, 1, kGiven, kLit, kNothing, kTheAlternative},
      {"six lights", {3, 2, 2, 1, 1, 1}, 1, 1, 1, kGiven, kLit, kNothing, kTheAlternative},
      {"light 4 alone", {0, 0, 0, 0, 1, 0}, 1, 1, 1, kGiven, kLit, kNothing, kTheAlternative},
      {"light 5 alone", {0, 0, 0, 0, 0, 2}, 1, 1, 1, kGiven, kLit, kNothing, kTheAlternative},
      {"six lights, the device's lighting off", {3, 3, 3, 3, 3, 3}, 0, 1, 1, kGiven, kLit, kNothing, kThePass},
      {"six lights, vertex shader model 2.0", {3, 3, 3, 1, 1, 1}, 1, 0, 1, kGiven, kLit, kNothing, kThePass},
      {"six lights, pixel shader model 2.0", {3, 3, 3, 1, 1, 1}, 1, 1, 0, kGiven, kLit, kNothing, kThePass},
      {"six lights, no alternative given", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kNotGiven, kLit, kNothing, kThePass},
      {"six lights, an alternative past six light digits", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kUnwritable, kLit, kNothing,
       kThePass},
      {"six lights, an unlit pass", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kUnlit, kNothing, kThePass},
      {"six lights, the outline", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kOutline, kNothing, kThePass},
      {"six lights, the pass refused: never made", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kLit, kPassVertex,
       kTheAlternative},
      {"no light on, the pass's vertex shader refused", {0, 0, 0, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kPassVertex,
       kTheAlternative},
      {"two lights, the pass's pixel shader refused", {3, 1, 0, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kPassPixel,
       kTheAlternative},
      {"the pass refused, pixel shader model 2.0", {3, 0, 0, 0, 0, 0}, 1, 1, 0, kGiven, kLit, kPassVertex,
       kNothingBound},
      {"the pass refused, no alternative given", {3, 0, 0, 0, 0, 0}, 1, 1, 1, kNotGiven, kLit, kPassPixel,
       kNothingBound},
      {"an unlit pass refused", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kUnlit, kPassPixel, kNothingBound},
      {"six lights, the alternative's vertex shader refused", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kLit,
       kAlternativeVertex, kNothingBound},
      {"six lights, the alternative's pixel shader refused", {3, 3, 3, 1, 1, 1}, 1, 1, 1, kGiven, kLit,
       kAlternativePixel, kNothingBound},
      {"one light, every shader refused", {3, 0, 0, 0, 0, 0}, 1, 1, 1, kGiven, kLit, kEvery, kNothingBound},
  };
  SetLightingEnable(1);
  D3D9BackendState& b = GetD3D9BackendState();
  const int vs30 = b.vs30, ps30 = b.ps30;
  ASSERT_NE(vs30, 0);
  ASSERT_NE(ps30, 0);
  D3D9ModelShaderVariant lit{};
  lit.lit = 1;
  lit.specular = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SceneLight lights[6];
    for (int i = 0; i < 6; ++i) lights[i] = r.types[i] != 0 ? LightOfType(r.types[i]) : SceneLight{};
    ASSERT_NO_FATAL_FAILURE(PutDeviceLights(lights));
    ASSERT_EQ(Graphics_D3D9_StateCache_SetLighting(r.lighting), 0);
    // The alternative holds the type of each light on, light i in base-4 digit i.
    D3D9ModelShaderVariant alternative{};
    ASSERT_TRUE(MV1_D3D9_AlternativeModelShader(lit, &alternative));
    int code = 0;
    for (int i = 0; i < 6; ++i) code += r.types[i] << (2 * i);
    EXPECT_EQ(alternative.pixel_lights, 1);
    EXPECT_EQ(alternative.light_types, code);
    if (r.given == kUnwritable) alternative.light_types = 4096;
    D3D9ModelShaderVariant pass = lit;
    if (r.pass != kLit) {
      pass = D3D9ModelShaderVariant{};
      pass.outline = r.pass == kOutline ? 1 : 0;
      D3D9ModelShaderVariant none{};
      EXPECT_FALSE(MV1_D3D9_AlternativeModelShader(pass, &none));
    }
    const std::string codes[4] = {MV1_D3D9_ModelShaderSource(pass, false), MV1_D3D9_ModelShaderSource(pass, true),
                                  MV1_D3D9_ModelShaderSource(alternative, false),
                                  MV1_D3D9_ModelShaderSource(alternative, true)};
    std::vector<std::string> refused;
    for (int k = 0; k < 4; ++k)
      if (r.refused == kEvery || r.refused == kPassVertex + k) refused.push_back(codes[k]);
    // Nothing made before: each row's shaders are made (or refused) anew.
    Graphics_D3D9_ReleaseModelShaders();
    b.vs30 = r.vs30, b.ps30 = r.ps30;
    int result;
    {
      ShaderRefusal refusal(refused);
      result = Graphics_D3D9_ModelShader_Setup(pass, r.given == kNotGiven ? nullptr : &alternative, 0, 2);
    }
    b.vs30 = vs30, b.ps30 = ps30;
    if (r.bound == kNothingBound) {
      EXPECT_EQ(result, 0);
      continue;
    }
    EXPECT_EQ(result, 1);
    const D3D9ModelShaderVariant& expected = r.bound == kThePass ? pass : alternative;
    const D3D9ModelShaderVariant& other = r.bound == kThePass ? alternative : pass;
    platform::d3d9::IUnknown9* vertex = MV1_D3D9_ModelShaderObject(expected, false);
    platform::d3d9::IUnknown9* pixel = MV1_D3D9_ModelShaderObject(expected, true);
    EXPECT_NE(vertex, nullptr);
    EXPECT_NE(pixel, nullptr);
    EXPECT_EQ(static_cast<platform::d3d9::IUnknown9*>(GetD3D9StateCache().vertex_shader), vertex);
    EXPECT_EQ(static_cast<platform::d3d9::IUnknown9*>(GetD3D9StateCache().pixel_shader), pixel);
    // The other pair was not made where it was not needed.
    if (r.refused == kNothing) {
      EXPECT_EQ(MV1_D3D9_ModelShaderObject(other, true), nullptr);
    }
  }
  SceneLight off[6] = {};
  ASSERT_NO_FATAL_FAILURE(PutDeviceLights(off));
}

// A face drawn through the model shaders in a window of odd size.
class D3D9PixelLitDraw : public D3D9MeshDraw {
 protected:
  static constexpr int kOddWidth = 321, kOddHeight = 239;
  void SetUp() override {
    model_fixture::D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels(kOddWidth, kOddHeight);
    if (HasFatalFailure()) return;
    ASSERT_NE(GetD3D9BackendState().shaders_usable, 0);
    Scene(kOddWidth, kOddHeight);
  }
};

// The point of the plane z = 0 that the front end's transforms put at screen point (x, y),
// worked out in doubles (the transforms' row-vector matrices solved for the plane's x and y).
void PlanePointAt(double x, double y, double point[3]) {
  MatrixD vp, all;
  MultiplyMatrixD(&vp, &GetViewMatrixD(), &GetProjectionMatrixD());
  MultiplyMatrixD(&all, &vp, &GetViewportMatrixD());
  const double* m = all.m;
  const double a = m[0] - x * m[3], b = m[4] - x * m[7], e = x * m[15] - m[12];
  const double c = m[1] - y * m[3], d = m[5] - y * m[7], f = y * m[15] - m[13];
  const double det = a * d - b * c;
  point[0] = (e * d - b * f) / det;
  point[1] = (a * f - e * c) / det;
  point[2] = 0.0;
}

// What the lighting formula reads of the surface: its unit normal, the eye, the material and
// the scene's ambient colour.
struct LitSurface {
  double normal[3], eye[3];
  double diffuse[3], ambient[3], specular[3], emissive[3], power;
  double scene[3];
};

// The colour (0 to 1 a channel) the lighting formula gives at world point p under the first
// `count` lights (those of type 0 left out).
void FormulaColour(const SceneLight* lights, int count, const double p[3], const LitSurface& s, double out[3]) {
  auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
  auto unit = [&](double* v) {
    const double length = std::sqrt(dot(v, v));
    for (int k = 0; k < 3; ++k) v[k] /= length;
  };
  double ambient[3] = {}, diffuse[3] = {}, shine[3] = {};
  double eye[3] = {s.eye[0] - p[0], s.eye[1] - p[1], s.eye[2] - p[2]};
  unit(eye);
  for (int i = 0; i < count; ++i) {
    const SceneLight& light = lights[i];
    if (light.type == 0) continue;
    double l[3];
    double strength = 1.0;
    double axis[3] = {light.direction[0], light.direction[1], light.direction[2]};
    unit(axis);
    if (light.type == 3) {
      for (int k = 0; k < 3; ++k) l[k] = -axis[k];
    } else {
      for (int k = 0; k < 3; ++k) l[k] = light.position[k] - p[k];
      const double d2 = dot(l, l);
      if (d2 > static_cast<double>(light.range) * light.range) continue;
      const double d = std::sqrt(d2);
      unit(l);
      strength = 1.0 / (light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d2);
      if (light.type == 2) {
        const double rho = -dot(l, axis);
        const double inner = std::cos(light.theta / 2.0), outer = std::cos(light.phi / 2.0);
        const double cone = std::clamp((rho - outer) / (inner - outer), 0.0, 1.0);
        strength *= std::pow(cone, static_cast<double>(light.falloff));
      }
    }
    const double nl = std::max(dot(s.normal, l), 0.0);
    double half[3] = {l[0] + eye[0], l[1] + eye[1], l[2] + eye[2]};
    unit(half);
    const double nh = nl > 0.0 ? std::pow(std::max(dot(s.normal, half), 0.0), s.power) : 0.0;
    for (int c = 0; c < 3; ++c) {
      ambient[c] += light.ambient[c] * s.ambient[c] * strength;
      diffuse[c] += light.diffuse[c] * nl * strength;
      shine[c] += light.specular[c] * nh * strength;
    }
  }
  for (int c = 0; c < 3; ++c) {
    const double lit = std::min(s.scene[c] * s.ambient[c] + s.emissive[c] + ambient[c] + s.diffuse[c] * diffuse[c], 1.0);
    out[c] = std::min(lit + std::min(shine[c] * s.specular[c], 1.0), 1.0);
  }
}

uint32_t ColourBytes(const double colour[3]) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out = out << 8 | static_cast<uint32_t>(std::lround(std::clamp(colour[c], 0.0, 1.0) * 255.0));
  return out;
}

// A face lit by five and by six device lights of every type on a device with vertex and pixel
// shader model 3.0: at each of a grid of its pixels, the colour of the lighting formula worked out
// in doubles at the point of the face the pixel shows (the pixel's centre, on whole numbers, taken
// back through the front end's transforms onto the face's plane): the global ambient (scene
// ambient x material ambient + emissive), plus each light's ambient x the material's ambient x its
// strength, plus the material's diffuse x each light's diffuse x N.L x its strength, limited to 1;
// then plus the material's specular x each light's specular x N.H to the power x its strength
// (where N.L > 0; H halfway between the light and the eye), itself limited to 1, and the whole
// limited to 1. A directional light's strength is 1; a point or spot light's 1 / (a0 + a1 d +
// a2 d^2) within its range, a spot's times its cone ((cos of the angle off its axis - cos phi/2)
// / (cos theta/2 - cos phi/2), between 0 and 1) to its falloff. Within 1 level a channel: the
// device works in single precision and the target rounds to 8 bits, so a value within a float's
// error of a half level may round the other way. Lights 4 and 5 each move every sampled pixel by
// more than 3 levels in some channel, so a device that drops either fails.
TEST_F(D3D9PixelLitDraw, AFaceLitByFiveOrSixLightsHasTheLightingFormulasColourAtEachPixel) {
  using namespace platform::d3d9;
  SetLightingEnable(1);
  // Directional lights first, then the spot, then the points, as the front end hands them over.
  const SceneLight six[6] = {
      {3, {0.20f, 0.10f, 0.05f}, {0.10f, 0.10f, 0.10f}, {0.03f, 0.02f, 0.01f}, {0, 0, 0}, {0.3f, -0.4f, 1.0f}, 0.0f,
       0.0f, {0, 0, 0}, 0.0f, 0.0f},
      {3, {0.05f, 0.15f, 0.10f}, {0.0f, 0.0f, 0.0f}, {0.01f, 0.02f, 0.03f}, {0, 0, 0}, {-0.5f, 0.2f, 0.8f}, 0.0f,
       0.0f, {0, 0, 0}, 0.0f, 0.0f},
      {2, {0.15f, 0.10f, 0.20f}, {0.20f, 0.20f, 0.20f}, {0.02f, 0.02f, 0.02f}, {0.5f, 0.5f, -4.0f},
       {-0.5f, -0.5f, 4.0f}, 50.0f, 1.0f, {0.8f, 0.05f, 0.0f}, 0.4f, 1.6f},
      {1, {0.10f, 0.20f, 0.30f}, {0.10f, 0.20f, 0.10f}, {0.0f, 0.02f, 0.02f}, {-1.5f, 1.0f, -2.5f}, {0, 0, 1}, 50.0f,
       1.0f, {0.6f, 0.15f, 0.02f}, 0.0f, 0.0f},
      {1, {0.30f, 0.10f, 0.15f}, {0.30f, 0.10f, 0.10f}, {0.05f, 0.0f, 0.03f}, {1.5f, -1.5f, -2.0f}, {0, 0, 1}, 50.0f,
       1.0f, {0.5f, 0.1f, 0.05f}, 0.0f, 0.0f},
      {1, {0.10f, 0.25f, 0.10f}, {0.10f, 0.30f, 0.10f}, {0.02f, 0.03f, 0.0f}, {0.0f, 2.5f, -1.5f}, {0, 0, 1}, 50.0f,
       1.0f, {1.0f, 0.0f, 0.1f}, 0.0f, 0.0f},
  };
  double normal[3] = {0.2, 0.3, -1.0};
  const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  for (double& v : normal) v /= length;
  const float n[3] = {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])};
  for (const int count : {5, 6}) {
    SCOPED_TRACE(count);
    Scene(kOddWidth, kOddHeight);
    SetLightingEnable(1);
    SceneLight lights[6];
    for (int i = 0; i < 6; ++i) lights[i] = i < count ? six[i] : SceneLight{};
    ASSERT_NO_FATAL_FAILURE(PutDeviceLights(lights));
    MeshRig rig(FaceCorners(), {0, 1, 2, 2, 1, 3}, kModelListRigid,
                [&n](ModelBaseHandleData*, ModelNormalElement* element) { std::memcpy(element->normal, n, sizeof n); });
    rig.LitByMaterial(0.9f, 0.8f, 0.7f);
    rig.model()->frames[0].matrix.f = Matrix4x3F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    ModelMaterial& x = *rig.model()->meshes[0].material;
    const float ambient[4] = {0.5f, 0.45f, 0.4f, 1.0f}, specular[4] = {0.3f, 0.25f, 0.2f, 1.0f};
    const float emissive[4] = {0.02f, 0.03f, 0.01f, 0.0f};
    std::memcpy(x.colors[1], ambient, sizeof ambient);
    std::memcpy(x.colors[2], specular, sizeof specular);
    std::memcpy(x.colors[3], emissive, sizeof emissive);
    x.power = 8.0f;
    rig.Draw();
    // The lights the device drew with are the test's.
    IDirect3DDevice9* device = GetD3D9ApiState().device;
    for (int i = 0; i < 6; ++i) {
      const D3D9StateCache& cache = GetD3D9StateCache();
      ASSERT_EQ(cache.light_enable[i] != 0, i < count) << i;
      if (i < count) {
        ASSERT_EQ(static_cast<int>(cache.lights[i].type), lights[i].type) << i;
        ASSERT_EQ(cache.lights[i].diffuse.r, lights[i].diffuse[0]) << i;
      }
    }
    // The surface as the device holds it.
    D3DMATERIAL9 material{};
    ASSERT_EQ(device->GetMaterial(&material), S_OK);
    DWORD scene = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_AMBIENT, &scene), S_OK);
    LitSurface s{};
    std::memcpy(s.normal, normal, sizeof normal);
    s.eye[2] = -6.0;
    const D3DCOLORVALUE* colours[4] = {&material.diffuse, &material.ambient, &material.specular, &material.emissive};
    double* into[4] = {s.diffuse, s.ambient, s.specular, s.emissive};
    for (int k = 0; k < 4; ++k) {
      into[k][0] = colours[k]->r, into[k][1] = colours[k]->g, into[k][2] = colours[k]->b;
    }
    s.power = material.power;
    for (int c = 0; c < 3; ++c) s.scene[c] = static_cast<double>(scene >> (16 - 8 * c) & 0xFF) / 255.0;
    EXPECT_EQ(s.diffuse[0], 0.9f);
    EXPECT_EQ(s.power, 8.0);
    // A grid of 7 x 5 pixels three pixels inside the face's edges.
    double left, top, right, bottom;
    Predict(-1.0, 1.0, 0.0, &left, &top);
    Predict(1.0, -1.0, 0.0, &right, &bottom);
    ASSERT_GT(right - left, 60.0);
    ASSERT_GT(bottom - top, 60.0);
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 7; ++gx) {
        const int px = static_cast<int>(std::ceil(left + 3.0)) + gx * static_cast<int>((right - left - 7.0) / 6.0);
        const int py = static_cast<int>(std::ceil(top + 3.0)) + gy * static_cast<int>((bottom - top - 7.0) / 4.0);
        double p[3];
        PlanePointAt(px, py, p);
        double all[3], fewer[3];
        FormulaColour(lights, count, p, s, all);
        FormulaColour(lights, count - 1, p, s, fewer);
        const uint32_t expected = ColourBytes(all), without_last = ColourBytes(fewer);
        int largest = 0;
        for (int shift : {0, 8, 16})
          largest = std::max(largest, std::abs(static_cast<int>(expected >> shift & 0xFF) -
                                               static_cast<int>(without_last >> shift & 0xFF)));
        ASSERT_GT(largest, 3) << "light " << count - 1 << " must show at " << px << ", " << py;
        const uint32_t got = Pixel(px, py);
        for (int shift : {0, 8, 16})
          EXPECT_LE(std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)), 1)
              << std::hex << got << " for " << expected << std::dec << " at " << px << ", " << py;
      }
  }
  SceneLight off[6] = {};
  ASSERT_NO_FATAL_FAILURE(PutDeviceLights(off));
}

// The mesh draw on a device whose shader models are too old for the back end's shaders: every
// list goes through the fixed-function pipeline from memory vertices, in a window of odd size.
class D3D9ProcessorDraw : public D3D9MeshDraw {
 protected:
  static constexpr int kOddWidth = 321, kOddHeight = 239;
  void SetUp() override {
    model_fixture::D3D9ModelDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartModels(kOddWidth, kOddHeight);
    if (HasFatalFailure()) return;
    D3D9BackendState& b = GetD3D9BackendState();
    shader_models_[0] = b.vs20, shader_models_[1] = b.ps20, shader_models_[2] = b.vs30, shader_models_[3] = b.ps30;
    b.vs20 = b.ps20 = b.vs30 = b.ps30 = 0;
    Graphics_D3D9_CreateShaders();
    ASSERT_EQ(b.shaders_usable, 0);
    Scene(kOddWidth, kOddHeight);
  }
  // The device's own shader models back: the back end's shaders are made and usable again.
  void RestoreShaders() {
    D3D9BackendState& b = GetD3D9BackendState();
    b.vs20 = shader_models_[0], b.ps20 = shader_models_[1], b.vs30 = shader_models_[2], b.ps30 = shader_models_[3];
    Graphics_D3D9_CreateShaders();
    ASSERT_EQ(b.shaders_usable, 1);
  }
  int shader_models_[4] = {};
  static platform::d3d9::IDirect3DDevice9* Device() { return GetD3D9ApiState().device; }
  // The first `count` of the device's address modes U, V and W and its minification,
  // magnification and mip filters of `sampler`, in that order, into *got.
  static void ReadSampler(platform::d3d9::DWORD sampler, int count, std::vector<platform::d3d9::DWORD>* got) {
    const platform::d3d9::DWORD states[6] = {platform::d3d9::D3DSAMP_ADDRESSU,  platform::d3d9::D3DSAMP_ADDRESSV,
                                             platform::d3d9::D3DSAMP_ADDRESSW,  platform::d3d9::D3DSAMP_MINFILTER,
                                             platform::d3d9::D3DSAMP_MAGFILTER, platform::d3d9::D3DSAMP_MIPFILTER};
    got->assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(Device()->GetSamplerState(sampler, states[i], &(*got)[static_cast<size_t>(i)]), platform::d3d9::S_OK);
  }
  // The default light's way towards the scene (unit length) and a unit normal at cos^-1(u) from
  // the way towards the light.
  static void NormalAt(double u, double normal[3]) {
    VectorF d{};
    ASSERT_EQ(GetLightDirection(GetDefaultLight(), &d), 0);
    const double l[3] = {-d.x, -d.y, -d.z};
    // p: perpendicular to l, in the plane of l and the z axis's normal.
    double p[3] = {l[1], -l[0], 0.0};
    const double pl = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    ASSERT_GT(pl, 0.1);
    const double w = std::sqrt(1.0 - u * u);
    for (int c = 0; c < 3; ++c) normal[c] = u * l[c] + w * p[c] / pl;
  }
  // A unit face (x, y in [-1, 1], z = 0) whose corners all carry `normal` in their records.
  // (A rigid record holds its normal at byte 16 of 32, a four-bone one at byte 32 of 48; the
  // frame's matrix pointer list then holds the two bones.)
  static BaseSetup FaceNormals(const double normal[3]) {
    const float n[3] = {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2])};
    return [n](ModelBaseHandleData* base, ModelNormalElement*) {
      ModelBaseTriangleList& list = base->meshes[0].lists[0];
      const bool bones = list.type == kModelListFourBone;
      base->frames[0].skinning_matrix_count = bones ? 2 : 0;
      auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(list.vertex_records) + 15) & ~uintptr_t{15});
      for (int k = 0; k < list.vertex_count; ++k) std::memcpy(at + (bones ? 48 * k + 32 : 32 * k + 16), n, sizeof n);
    };
  }
  static std::vector<Corner> Face() {
    std::vector<Corner> face;
    for (float y : {-1.0f, 1.0f})
      for (float x : {-1.0f, 1.0f}) face.push_back({x, y, 0, 0xFFFFFF, 0, 0, 1});
    return face;
  }
  // Scale 3/4 and a move to (0.4, -0.3, 0.5).
  static void PlaceFrame(ModelHandleData* model) {
    model->frames[0].matrix.f = Matrix4x3F{{{0.75f, 0, 0, 0.4f}, {0, 0.75f, 0, -0.3f}, {0, 0, 0.75f, 0.5f}}};
  }
  // The same turned a quarter about z (x' = -0.75 y + 0.4, y' = 0.75 x - 0.3): the unit face
  // covers the same square, its normals turn.
  static constexpr Matrix4x3F kTurned{{{0, -0.75f, 0, 0.4f}, {0.75f, 0, 0, -0.3f}, {0, 0, 0.75f, 0.5f}}};
  // Every channel of the face's pixels within `tolerance` of `expected` two pixels inside each
  // edge of where the frame puts it and at its middle, the background two pixels outside.
  void ExpectPlacedFace(uint32_t expected, int tolerance) {
    double left, top, right, bottom;
    Predict(-0.75 + 0.4, 0.75 - 0.3, 0.5, &left, &top);
    Predict(0.75 + 0.4, -0.75 - 0.3, 0.5, &right, &bottom);
    ASSERT_LT(left + 20, right);
    ASSERT_LT(top + 20, bottom);
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double inside[][2] = {{cx, cy}, {left + 2, cy}, {right - 2, cy}, {cx, top + 2}, {cx, bottom - 2}};
    for (const auto& at : inside) {
      const uint32_t got = Pixel(at[0], at[1]);
      for (int shift : {0, 8, 16})
        EXPECT_LE(std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)),
                  tolerance)
            << std::hex << got << " for " << expected << " at " << std::dec << at[0] << ", " << at[1];
    }
    const double outside[][2] = {{left - 2, cy}, {right + 2, cy}, {cx, top - 2}, {cx, bottom + 2}};
    for (const auto& at : outside) EXPECT_EQ(Pixel(at[0], at[1]), 0u) << at[0] << ", " << at[1];
  }
  // The scene's ambient colour and the first light's ambient and diffuse colours as the device
  // holds them (red, green, blue in 0-1).
  struct LightOnDevice {
    double scene[3], ambient[3], diffuse[3];
  };
  static void ReadLightOnDevice(LightOnDevice* out) {
    platform::d3d9::DWORD ambient = 0;
    ASSERT_EQ(Device()->GetRenderState(platform::d3d9::D3DRS_AMBIENT, &ambient), platform::d3d9::S_OK);
    for (int c = 0; c < 3; ++c) out->scene[c] = static_cast<double>(ambient >> (16 - 8 * c) & 0xFF) / 255.0;
    platform::d3d9::D3DLIGHT9 light{};
    ASSERT_EQ(Device()->GetLight(0, &light), platform::d3d9::S_OK);
    const double a[3] = {light.ambient.r, light.ambient.g, light.ambient.b};
    const double d[3] = {light.diffuse.r, light.diffuse.g, light.diffuse.b};
    std::memcpy(out->ambient, a, sizeof a);
    std::memcpy(out->diffuse, d, sizeof d);
  }
};

// A plain face lit by the default directional light through the device's own lighting: where the
// frame's matrix puts it, with the colour of the fixed-function lighting formula worked out in
// doubles from the light and scene ambient the device holds: ambient material x (scene ambient +
// light ambient) + diffuse material x light diffuse x N.L + emissive. Within 1 level a channel:
// the target's 8-bit rounding of a value the device computes in single precision. The same on a
// device with shaders when the list has no buffers to draw from, or its shaders cannot be set up.
TEST_F(D3D9ProcessorDraw, APlainLitFaceHasThePlaceAndColourOfTheFixedFunctionLightingFormula) {
  // Drawn on the device without shaders, and on one with shaders by a list that has no buffers
  // or whose vertex layout has no declaration there (its shaders cannot be set up).
  enum { kNoShaders, kNoBuffers, kNoDeclaration };
  for (const int way : {kNoShaders, kNoBuffers, kNoDeclaration}) {
    SCOPED_TRACE(way);
    const bool shaders = way != kNoShaders;
    if (way == kNoBuffers) {
      ASSERT_NO_FATAL_FAILURE(RestoreShaders());
    }
    Scene(kOddWidth, kOddHeight);
    SetLightingEnable(1);
    const double u = 0.6;
    double n[3];
    NormalAt(u, n);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid, FaceNormals(n));
    rig.LitByMaterial(0.8f, 0.5f, 0.3f);
    PlaceFrame(rig.model());
    float* colours = &rig.model()->meshes[0].material->colors[0][0];
    const float ambient[4] = {0.2f, 0.4f, 0.1f, 1.0f}, emissive[4] = {0.05f, 0.0f, 0.1f, 0.0f};
    std::memcpy(colours + 4, ambient, sizeof ambient);
    std::memcpy(colours + 12, emissive, sizeof emissive);
    ModelBaseTriangleList& list = rig.model()->base->meshes[0].lists[0];
    ModelVertexBufferRecord* buffers = list.buffer;
    EXPECT_EQ(buffers != nullptr, shaders);
    auto*& declaration = GetD3D9BaseShaders().model_declarations[0][0][MV1_D3D9_CoordSlotOf(1)];
    auto* kept_declaration = declaration;
    if (way == kNoDeclaration) declaration = nullptr;
    else list.buffer = nullptr;
    const int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    list.buffer = buffers;
    declaration = kept_declaration;
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    LightOnDevice on;
    ASSERT_NO_FATAL_FAILURE(ReadLightOnDevice(&on));
    const double diffuse[3] = {0.8, 0.5, 0.3};
    uint32_t expected = 0;
    for (int c = 0; c < 3; ++c) {
      double v = static_cast<double>(ambient[c]) * (on.scene[c] + on.ambient[c]) + diffuse[c] * on.diffuse[c] * u +
                 static_cast<double>(emissive[c]);
      v = std::clamp(v, 0.0, 1.0);
      expected = expected << 8 | static_cast<uint32_t>(std::lround(v * 255.0));
    }
    // Lit and not the plain material colour.
    EXPECT_NE(expected, 0xCC804Cu);
    ExpectPlacedFace(expected, 1);
  }
}

// A face of the second toon kind lit on the processor: each diffuse channel is the material byte
// x the light's diffuse + (scene ambient + light ambient x ambient material) x 255, limited to
// 254.9999 and truncated; the stages multiply it by the smooth gradation at the light's
// intensity N.L, chosen at the centre of its texel 127 (value 127 / 255). Within 1 level a
// channel (8-bit rounding of the stages' single-precision product).
TEST_F(D3D9ProcessorDraw, AToonFaceHasTheColourOfTheToonVertexLightingThroughItsGradation) {
  SetLightingEnable(1);
  const double u = 127.5 / 256.0;
  double world_normal[3];
  NormalAt(u, world_normal);
  // The record's normal turns into the world one under the quarter turn.
  const double n[3] = {world_normal[1], -world_normal[0], world_normal[2]};
  // A rigid face under the turned frame (lit through the frame's matrix), and a face on one bone
  // turned the same way (skinned into world space, its normal shortened by the scale and taken
  // to unit length by the scaled switch).
  for (const int16_t type : {kModelListRigid, kModelListFourBone}) {
    SCOPED_TRACE(type);
    Scene(kOddWidth, kOddHeight);
    SetLightingEnable(1);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, type, FaceNormals(n));
    rig.LitByMaterial(0.6f, 0.8f, 0.4f);
    if (type == kModelListRigid) rig.model()->frames[0].matrix.f = kTurned;
    else rig.bone(0) = kTurned;
    ModelMaterial& x = *rig.model()->meshes[0].material;
    const float ambient[4] = {0.1f, 0.05f, 0.2f, 1.0f};
    std::memcpy(x.colors[1], ambient, sizeof ambient);
    x.base->type = 2;
    x.diffuse_gradation = -2;
    x.diffuse_gradation_blend = 2;
    rig.Draw();
    LightOnDevice on;
    ASSERT_NO_FATAL_FAILURE(ReadLightOnDevice(&on));
    const int bytes[3] = {153, 204, 102};  // 0.6, 0.8, 0.4 x 255, truncated
    uint32_t expected = 0;
    for (int c = 0; c < 3; ++c) {
      const double a = on.scene[c] * static_cast<double>(ambient[c]) + on.ambient[c] * static_cast<double>(ambient[c]);
      const double d = std::floor(std::clamp(bytes[c] * on.diffuse[c] + a * 255.0, 0.0, 254.9999));
      expected = expected << 8 | static_cast<uint32_t>(std::lround(d * 127.0 / 255.0));
    }
    ExpectPlacedFace(expected, 1);
  }
}

// The texture stages the device holds after a mesh draw without shaders, read back from the
// device by each row of the material kinds: texture-coordinate index, colour operation and
// arguments, alpha operation and arguments, up to the closing stage whose operations are
// DISABLE; and the frame's texture-coordinate transform on stages 0 to 3.
TEST_F(D3D9ProcessorDraw, TheStagesOfEachMaterialKindAreOnTheDevice) {
  using platform::d3d9::DWORD;
  // A stage the table leaves the coordinate index of as the device held it shows "?" there.
  auto stages = [](const std::vector<std::string>& expected) {
    std::vector<std::string> out;
    for (DWORD s = 0; s < 8; ++s) {
      DWORD v[7] = {};
      const DWORD states[7] = {platform::d3d9::D3DTSS_TEXCOORDINDEX, platform::d3d9::D3DTSS_COLOROP,
                               platform::d3d9::D3DTSS_COLORARG1,     platform::d3d9::D3DTSS_COLORARG2,
                               platform::d3d9::D3DTSS_ALPHAOP,       platform::d3d9::D3DTSS_ALPHAARG1,
                               platform::d3d9::D3DTSS_ALPHAARG2};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(Device()->GetTextureStageState(s, states[i], &v[i]), platform::d3d9::S_OK);
      if (v[1] == 1) {
        out.push_back("closing");
        break;
      }
      const bool kept = s < expected.size() && expected[s].rfind("?", 0) == 0;
      out.push_back((kept ? std::string("?") : std::to_string(v[0])) + " | " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
                    std::to_string(v[3]) + " | " + std::to_string(v[4]) + " " + std::to_string(v[5]) + " " +
                    std::to_string(v[6]));
    }
    return out;
  };
  // Operations: SELECTARG1 2, MODULATE 4, ADD 7, BLENDTEXTUREALPHA 13, BLENDFACTORALPHA 14;
  // arguments: DIFFUSE 0, CURRENT 1, TEXTURE 2, TFACTOR 3, SPECULAR 4.
  const std::string first = "0 | 4 2 0 | 4 2 0";
  const bool temp = GetD3D9BackendState().temp_register != 0;
  // Model textures as user graphs: 0 the first layer, 1 a sphere map, 3 a second layer.
  MapTextures maps;
  for (ModelTexture& t : maps.textures) t.user_graph = PictureGraph(3, 1, [](int x, int) { return 0xFF102030u * (x + 1); });
  struct Case {
    const char* row;
    std::function<void(ModelHandleData*)> model;
    std::vector<std::string> stages;
    int first_graph;  // the graph on stage 0, -1: the white texture
    int second_graph = -1;  // the graph on stage 1, when the row puts a model texture there
  };
  auto material = [](const std::function<void(ModelMaterial&)>& set) {
    return [set](ModelHandleData* m) { set(*m->meshes[0].material); };
  };
  const Case cases[] = {
      {"stage 0: the first layer modulated by the diffuse colour", [](ModelHandleData*) {}, {first, "closing"}, -1},
      {"type 2: diffuse gradation kind 2 multiplied at set 1, then the specular added",
       material([](ModelMaterial& x) {
         x.base->type = 2;
         x.diffuse_gradation = -2;
         x.diffuse_gradation_blend = 2;
       }),
       {first, "1 | 4 2 1 | 2 1 1", "? | 7 4 1 | 2 1 1", "closing"}, -1},
      {"normal types with two diffuse textures: the second layer at set 1, added (layer blend kind 1)",
       [&maps](ModelHandleData* m) {
         maps.Attach(m);
         ModelMaterial& x = *m->meshes[0].material;
         x.texture_count = 2;
         x.first_texture = 0;
         x.second_texture = 3;
         x.second_layer_blend = 1;
       },
       {first, "1 | 7 2 1 | 2 1 1", "closing"}, maps.textures[0].user_graph, maps.textures[3].user_graph},
      {"type 2 with a sphere map added (kind 1) at set 2, then the gradation and the specular",
       [&maps](ModelHandleData* m) {
         maps.Attach(m);
         ModelMaterial& x = *m->meshes[0].material;
         x.base->type = 2;
         x.sphere_map = 1;
         x.sphere_mode = 1;
         x.diffuse_gradation = -2;
         x.diffuse_gradation_blend = 2;
       },
       {first, "2 | 7 2 1 | 2 1 1", "1 | 4 2 1 | 2 1 1", "? | 7 4 1 | 2 1 1", "closing"}, -1,
       maps.textures[1].user_graph},
      {"type 1: diffuse gradation kind 0 by its alpha at set 1, the specular gradation at set 2",
       material([](ModelMaterial& x) { x.base->type = 1; }),
       temp ? std::vector<std::string>{first, "1 | 13 2 1 | 2 1 1", "2 | 4 2 4 | 2 1 1", "0 | 16 1 5 | 2 5 1",
                                       "closing"}
            : std::vector<std::string>{first, "1 | 13 2 1 | 2 1 1", "2 | 13 2 1 | 2 1 1", "closing"},
       -1},
      {"factor stage: the alpha modulated by a factor colour below opaque",
       material([](ModelMaterial& x) {
         x.blend_mode = 1;
         x.blend_param = 128;
       }),
       {first, "0 | 2 1 1 | 4 1 3", "closing"}, -1},
      {"factor stage in blend mode 11: the colour blended by the factor's alpha",
       material([](ModelMaterial& x) {
         x.blend_mode = 11;
         x.blend_param = 128;
       }),
       {first, "0 | 14 1 3 | 2 1 1", "closing"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.blend_param = 255;
    c.model(rig.model());
    // A texture-coordinate transform: a move by (0.25, 0.5).
    ModelFrame& frame = rig.model()->frames[0];
    frame.texture_transform = 1;
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
    std::memcpy(frame.texture_matrix, move, sizeof move);
    rig.Draw();
    EXPECT_EQ(stages(c.stages), c.stages);
    // The first layer on stage 0, or the white texture when the material has none.
    EXPECT_EQ(GetD3D9BlendRecordCache().textures[0],
              MV1_D3D9_GraphTexture(c.first_graph > 0 ? c.first_graph : GetModelDefaultTextures().white));
    if (c.second_graph > 0) {
      EXPECT_EQ(GetD3D9BlendRecordCache().textures[1], MV1_D3D9_GraphTexture(c.second_graph));
    }
    for (DWORD s = 0; s < 4; ++s) {
      DWORD flags = 0;
      ASSERT_EQ(Device()->GetTextureStageState(s, platform::d3d9::D3DTSS_TEXTURETRANSFORMFLAGS, &flags),
                platform::d3d9::S_OK);
      EXPECT_EQ(flags, platform::d3d9::D3DTTFF_COUNT3) << s;
      platform::d3d9::D3DMATRIX m{};
      ASSERT_EQ(Device()->GetTransform(static_cast<platform::d3d9::D3DTRANSFORMSTATETYPE>(
                                           platform::d3d9::D3DTS_TEXTURE0 + s),
                                       &m),
                platform::d3d9::S_OK);
      EXPECT_EQ(m.m[3][0], 0.25f) << s;
      EXPECT_EQ(m.m[3][1], 0.5f) << s;
    }
  }
  // The first layer's scale on the texture-coordinate transform of stages 0 to 3: a scale that
  // differs from 1 by more than 0.0001 multiplies the frame's matrix (the identity when its
  // switch is off) on its diagonal and switches the transform on; one closer to 1 leaves the
  // frame's own switch and matrix.
  struct ScaleCase {
    const char* row;
    float scale_u, scale_v;
    int frame_switch;
    DWORD flags;
    float m00, m11, move_u, move_v;
  };
  const ScaleCase scaled[] = {
      {"a scale on both axes over the frame's move", 1.0002f, 2.5f, 1, platform::d3d9::D3DTTFF_COUNT3, 1.0002f, 2.5f,
       0.25f, 0.5f},
      {"a scale in V alone over the identity (frame switch off)", 1.0f, 0.5f, 0, platform::d3d9::D3DTTFF_COUNT3, 1.0f,
       0.5f, 0.0f, 0.0f},
      {"a scale within 0.0001 of 1 counts as none (frame switch off)", 1.00005f, 1.0f, 0,
       platform::d3d9::D3DTTFF_DISABLE, 0, 0, 0, 0},
  };
  for (const ScaleCase& c : scaled) {
    SCOPED_TRACE(c.row);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    maps.Attach(rig.model());
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.blend_param = 255;
    x.texture_count = 1;
    x.first_texture = 0;
    maps.textures[0].scale_u = c.scale_u;
    maps.textures[0].scale_v = c.scale_v;
    ModelFrame& frame = rig.model()->frames[0];
    frame.texture_transform = c.frame_switch;
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
    std::memcpy(frame.texture_matrix, move, sizeof move);
    rig.Draw();
    maps.textures[0].scale_u = maps.textures[0].scale_v = 1.0f;
    for (DWORD s = 0; s < 4; ++s) {
      DWORD flags = 0;
      ASSERT_EQ(Device()->GetTextureStageState(s, platform::d3d9::D3DTSS_TEXTURETRANSFORMFLAGS, &flags),
                platform::d3d9::S_OK);
      EXPECT_EQ(flags, c.flags) << s;
      if (c.flags == platform::d3d9::D3DTTFF_DISABLE) continue;
      platform::d3d9::D3DMATRIX m{};
      ASSERT_EQ(Device()->GetTransform(static_cast<platform::d3d9::D3DTRANSFORMSTATETYPE>(
                                           platform::d3d9::D3DTS_TEXTURE0 + s),
                                       &m),
                platform::d3d9::S_OK);
      EXPECT_EQ(m.m[0][0], c.m00) << s;
      EXPECT_EQ(m.m[1][1], c.m11) << s;
      EXPECT_EQ(m.m[3][0], c.move_u) << s;
      EXPECT_EQ(m.m[3][1], c.move_v) << s;
    }
  }
  // Type 1's own specular gradation (a model texture) is on its stage, but for blend kind 1 on a
  // device that cannot use the temporary register, where the built-in gradation of its number
  // (none for a number of 0 or more) takes its place; for either answer of the device.
  int& temp_register = GetD3D9BackendState().temp_register;
  const int device_temp = temp_register;
  for (const int temp : {0, 1}) {
    for (const int kind : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "temporary register " << temp << ", specular gradation kind " << kind);
      temp_register = temp;
      MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
      maps.Attach(rig.model());
      ModelMaterial& x = *rig.model()->meshes[0].material;
      x.blend_param = 255;
      x.base->type = 1;
      x.specular_gradation = 1;
      x.specular_gradation_blend = kind;
      rig.Draw();
      const bool own = kind != 1 || temp != 0;
      EXPECT_EQ(GetD3D9BlendRecordCache().textures[2],
                own ? MV1_D3D9_GraphTexture(maps.textures[1].user_graph) : nullptr);
    }
  }
  temp_register = device_temp;
  // The outline's: the white texture modulated by the outline colour, the closing stage.
  static const std::vector<uint16_t> kOutline = {0, 1, 2, 2, 1, 3};
  MeshRig rig(Face(), kOutline, kModelListRigid,
              [](ModelBaseHandleData* base, ModelNormalElement*) { UseOutlineTriangles(base, kOutline); });
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.blend_param = 255;
  x.base->type = 1;
  x.outline_width = 0.1f;
  rig.Draw();
  const std::vector<std::string> outline = {first, "closing"};
  EXPECT_EQ(stages(outline), outline);
  EXPECT_EQ(GetD3D9BlendRecordCache().textures[0], MV1_D3D9_GraphTexture(GetModelDefaultTextures().white));
  // On a device with shaders, a list without buffers gets its stages all the same.
  ASSERT_NO_FATAL_FAILURE(RestoreShaders());
  MeshRig shaded(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
  cases[1].model(shaded.model());
  ModelBaseTriangleList& list = shaded.model()->base->meshes[0].lists[0];
  ModelVertexBufferRecord* buffers = list.buffer;
  list.buffer = nullptr;
  shaded.Draw();
  list.buffer = buffers;
  EXPECT_EQ(stages(cases[1].stages), cases[1].stages);
}

// A texture's filter mode and the sampler filters it gives (minification, magnification, mip):
// nearest (point, point, none), bilinear (linear, linear, none), anisotropic (anisotropic,
// linear, linear).
struct FilterModeRow {
  const char* row;
  int filter_mode;
  platform::d3d9::DWORD minify, magnify, mip;
};
constexpr FilterModeRow kFilterModeRows[] = {
    {"nearest", 0, 1, 1, 0},
    {"bilinear", 1, 2, 2, 0},
    {"anisotropic", 2, 3, 2, 2},
};

// The toon outline drawn from memory vertices: each corner moved along its normal by the outline
// width, in the outline colour (channels x 255, truncated: 0.25 gives 63), out to where a plain
// model of the shell puts its edge, and nothing past it.
// A model texture's sampler on both paths: the texture's own address modes in U and V, clamp in
// W, and per filter mode (minification, magnification, mip): nearest (point, point, none),
// bilinear (linear, linear, none), anisotropic (anisotropic, linear, linear). The first layer is
// on sampler 0, the second layer on sampler 1 of the fixed-function stages and 7 of the shaders.
TEST_F(D3D9ProcessorDraw, AModelTexturesSamplerHasItsAddressModesClampInWAndTheFiltersOfItsFilterMode) {
  using platform::d3d9::DWORD;
  MapTextures maps;
  for (ModelTexture& t : maps.textures) t.user_graph = PictureGraph(3, 1, [](int x, int) { return 0xFF102030u * (x + 1); });
  using Case = FilterModeRow;
  const auto& cases = kFilterModeRows;
  for (const bool shaders : {false, true}) {
    if (shaders) {
      ASSERT_NO_FATAL_FAILURE(RestoreShaders());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (shaders ? "shaders, " : "fixed function, ") << c.row);
      MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
      maps.Attach(rig.model());
      ModelMaterial& x = *rig.model()->meshes[0].material;
      x.blend_param = 255;
      x.texture_count = 2;
      x.first_texture = 0;
      x.second_texture = 3;
      x.second_layer_blend = 1;
      // Mirror in U and wrap in V on the first layer, border and mirror on the second.
      maps.textures[0].address_u = 2, maps.textures[0].address_v = 1;
      maps.textures[3].address_u = 4, maps.textures[3].address_v = 2;
      maps.textures[0].filter_mode = maps.textures[3].filter_mode = c.filter_mode;
      // Every sampler starts from the opposite of what the row sets.
      for (DWORD sampler : {0u, 1u, 7u}) {
        Graphics_D3D9_StateCache_SetTextureAddressModeUVW(3, 3, 1, static_cast<int>(sampler));
        Graphics_D3D9_StateCache_SetSamplerFilter(static_cast<int>(sampler), 17, c.filter_mode == 0 ? 2 : 1);
        Graphics_D3D9_StateCache_SetSamplerFilter(static_cast<int>(sampler), 16, c.filter_mode == 0 ? 2 : 1);
        Graphics_D3D9_StateCache_SetSamplerFilter(static_cast<int>(sampler), 18, c.filter_mode == 2 ? 0 : 2);
      }
      rig.Draw();
      const struct {
        DWORD sampler;
        DWORD u, v;
      } samplers[] = {{0, 2, 1}, {shaders ? 7u : 1u, 4, 2}};
      for (const auto& at : samplers) {
        SCOPED_TRACE(at.sampler);
        std::vector<DWORD> got;
        ASSERT_NO_FATAL_FAILURE(ReadSampler(at.sampler, 6, &got));
        EXPECT_EQ(got, (std::vector<DWORD>{at.u, at.v, 3, c.minify, c.magnify, c.mip}));
      }
    }
  }
  // The toon gradations through the shaders: a model texture's own sampler on stage 3 (diffuse)
  // and 4 (specular); a built-in gradation clamped in U and V.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "toon gradations, " << c.row);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    maps.Attach(rig.model());
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.blend_param = 255;
    x.base->type = 1;
    x.diffuse_gradation = 2;
    x.specular_gradation = -1;
    maps.textures[2].address_u = 2, maps.textures[2].address_v = 4;
    maps.textures[2].filter_mode = c.filter_mode;
    for (int sampler : {3, 4}) Graphics_D3D9_StateCache_SetTextureAddressModeUVW(1, 1, 1, sampler);
    rig.Draw();
    std::vector<DWORD> got;
    ASSERT_NO_FATAL_FAILURE(ReadSampler(3, 6, &got));
    EXPECT_EQ(got, (std::vector<DWORD>{2, 4, 3, c.minify, c.magnify, c.mip}));
    ASSERT_NO_FATAL_FAILURE(ReadSampler(4, 2, &got));
    EXPECT_EQ(got, (std::vector<DWORD>{3, 3}));
  }
}

// Through the shaders the normal map is read with its own texture's address modes (clamped in W)
// and the filters of its filter mode, whatever sampler 1 held before.
TEST_F(D3D9ProcessorDraw, TheNormalMapsSamplerTakesItsTexturesAddressModesAndFiltersThroughTheShaders) {
  using platform::d3d9::DWORD;
  ASSERT_NO_FATAL_FAILURE(RestoreShaders());
  MapTextures maps;
  for (ModelTexture& t : maps.textures) t.user_graph = PictureGraph(3, 1, [](int, int) { return 0xFF8080FFu; });
  using Case = FilterModeRow;
  const auto& cases = kFilterModeRows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    maps.Attach(rig.model());
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.blend_param = 255;
    x.base->normal_map = 1;
    x.base->normal_map_texture = 1;
    maps.textures[1].address_u = 4, maps.textures[1].address_v = 2;
    maps.textures[1].filter_mode = c.filter_mode;
    Graphics_D3D9_StateCache_SetTextureAddressModeUVW(1, 1, 1, 1);
    Graphics_D3D9_StateCache_SetSamplerFilter(1, 17, c.filter_mode == 0 ? 2 : 1);
    Graphics_D3D9_StateCache_SetSamplerFilter(1, 16, c.filter_mode == 0 ? 2 : 1);
    Graphics_D3D9_StateCache_SetSamplerFilter(1, 18, c.filter_mode == 2 ? 0 : 2);
    rig.Draw();
    std::vector<DWORD> got;
    ASSERT_NO_FATAL_FAILURE(ReadSampler(1, 6, &got));
    EXPECT_EQ(got, (std::vector<DWORD>{4, 2, 3, c.minify, c.magnify, c.mip}));
  }
}

// The fixed-function toon stages read their sphere map and gradations clamped on all three
// axes, whatever the samplers held before: a gradation wrapped round would light the brightest
// vertices with the darkest step.
TEST_F(D3D9ProcessorDraw, ToonSphereAndGradationSamplersAreClampedOnEveryAxis) {
  using platform::d3d9::DWORD;
  MapTextures maps;
  for (ModelTexture& t : maps.textures) t.user_graph = PictureGraph(3, 1, [](int x, int) { return 0xFF102030u * (x + 1); });
  struct Case {
    const char* row;
    int type;
    int sphere_map;
    std::vector<DWORD> clamped;  // the samplers of the sphere map and the gradations
  };
  const Case cases[] = {
      {"toon: diffuse and specular gradations", 1, -1, {1, 2}},
      {"second toon kind with a sphere map: sphere, then the diffuse gradation", 2, 2, {1, 2}},
      {"second toon kind without a sphere map: the diffuse gradation", 2, -1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
    maps.Attach(rig.model());
    ModelMaterial& x = *rig.model()->meshes[0].material;
    x.blend_param = 255;
    x.base->type = c.type;
    x.diffuse_gradation = -1;
    x.specular_gradation = -2;
    x.sphere_map = c.sphere_map;
    x.sphere_mode = 1;
    maps.textures[2].address_u = maps.textures[2].address_v = 1;
    for (DWORD sampler : c.clamped) Graphics_D3D9_StateCache_SetTextureAddressModeUVW(1, 1, 1, static_cast<int>(sampler));
    rig.Draw();
    for (DWORD sampler : c.clamped) {
      SCOPED_TRACE(sampler);
      std::vector<DWORD> got;
      ASSERT_NO_FATAL_FAILURE(ReadSampler(sampler, 3, &got));
      EXPECT_EQ(got, (std::vector<DWORD>{3, 3, 3}));
    }
  }
}

TEST_F(D3D9ProcessorDraw, TheToonOutlineRingHasTheTruncatedOutlineColourOutToTheShellsEdge) {
  const double k = 1.0 / std::sqrt(3.0);
  const float colour[3] = {0.25f, 0.5f, 1.0f};
  const float width = 0.45f;
  const std::vector<Corner> face = Face();
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  auto before = [&](ModelBaseHandleData* base, ModelNormalElement*) {
    ModelBaseTriangleList& list = base->meshes[0].lists[0];
    auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(list.vertex_records) + 15) & ~uintptr_t{15});
    for (int i = 0; i < 4; ++i) {
      const float n[3] = {static_cast<float>(face[i].x * k), static_cast<float>(face[i].y * k), static_cast<float>(k)};
      std::memcpy(at + 32 * i + 16, n, sizeof n);
    }
    UseOutlineTriangles(base, triangles);
  };
  MeshRig rig(face, triangles, kModelListRigid, before);
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.base->type = 1;
  x.blend_param = 255;
  x.outline_width = width;
  x.outline_min_width = 0.0f;
  // Colours past 0 to 1, and one that is not a number, are held at the ends (0 for the latter).
  struct Case {
    float colour[3];
    uint32_t expected;
  };
  const Case cases[] = {{{colour[0], colour[1], colour[2]}, 63u << 16 | 127u << 8 | 255u},
                        {{2.0f, -1.0f, 0.5f}, 255u << 16 | 0u << 8 | 127u},
                        {{std::nanf(""), 0.75f, 1.0f}, 0u << 16 | 191u << 8 | 255u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Scene(kOddWidth, kOddHeight);
    std::memcpy(x.outline_color, c.colour, sizeof c.colour);
    x.outline_color[3] = 1.0f;
    const int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
    // The face itself is toon-shaded: only its not being the outline colour is asserted.
    ExpectOutlineRing(width * k, c.expected, false, 0);
  }
  // The outline pass draws the list's outline triangles by their own count, not the main ones:
  // with the upper right half alone as outline (the lower left half follows it in the array,
  // past the count), the shell rings the right edge and leaves the left of the face empty.
  static const uint16_t kUpperRight[] = {2, 1, 3, 0, 1, 2};
  ModelBaseTriangleList& list = rig.model()->base->meshes[0].lists[0];
  list.second_indices = kUpperRight;
  list.second_index_count = 3;
  Scene(kOddWidth, kOddHeight);
  std::memcpy(x.outline_color, colour, sizeof colour);
  rig.Draw();
  ExpectOutlineRing(width * k, cases[0].expected, false, 0);
  double face_x, shell_x, y;
  Predict(-1.0, 0.0, 0.0, &face_x, &y);
  Predict(-1.0 - width * k, 0.0, width * k, &shell_x, &y);
  ASSERT_GT(face_x - shell_x, 6.0);
  EXPECT_EQ(Pixel((face_x + shell_x) / 2, y), 0u);
  list.second_indices = triangles.data();
  list.second_index_count = static_cast<uint16_t>(triangles.size());
}

// Makes the first list of the first mesh processor-skinned by bone 0 alone: one record a corner
// (position, 4 bytes, the given normal, 4 bytes, then (matrix, weight) pairs: matrix 0 at weight
// 1, then the end mark), written 16-byte aligned into *records, which must outlive the draws.
void UseOneBoneRecords(ModelBaseHandleData* base, const std::vector<Corner>& face, const float (&normal)[3],
                       std::vector<uint8_t>* records) {
  constexpr int kRecord = 48;
  records->assign(face.size() * kRecord + 16, 0);
  ModelBaseTriangleList& list = base->meshes[0].lists[0];
  auto* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(records->data()) + 15) & ~uintptr_t{15});
  for (size_t k = 0; k < face.size(); ++k) {
    uint8_t* r = at + k * kRecord;
    const float p[3] = {face[k].x, face[k].y, face[k].z};
    const int32_t first = 0, end = -1;
    const float one = 1.0f;
    std::memcpy(r, p, sizeof p);
    std::memcpy(r + 16, normal, sizeof normal);
    std::memcpy(r + 32, &first, 4);
    std::memcpy(r + 36, &one, 4);
    std::memcpy(r + 40, &end, 4);
  }
  list.vertex_records = records->data();
  list.processor_vertex_size = kRecord;
  list.max_influences = 2;
  list.matrix_count = 1;
  base->frames[0].skinning_matrix_count = 1;
}

// On a device with the model shaders a processor-skinned list and its outline still take the
// processor path: the normal pass draws the memory vertices through the fixed-function pipeline
// (no vertex shader, the vertex format of position, normal, two colours, the mesh's sets and the
// two gradation sets: 0x000A02D2 without a set of its own, 0x002A03D2 with one, 0x00AA04D2 with
// two), toon-lit on the processor (for the second toon kind the
// first gradation set holds the light's intensity N.L = u, within 1e-5 of float arithmetic), the
// face placed by its bone and coloured by its gradation as on a device without shaders; the
// outline pass draws from the outline vertices (format 0x42: position and colour), each the
// skinned vertex moved by the outline width along its skinned normal (within 1e-5), in the
// outline colour's bytes x 255 truncated, alpha 255.
TEST_F(D3D9ProcessorDraw, AProcessorSkinnedListAndItsOutlineTakeTheFixedFunctionPathOnADeviceWithShaders) {
  ASSERT_NO_FATAL_FAILURE(RestoreShaders());
  // With the vertex declarations a device with shaders has from its start.
  ASSERT_EQ(Graphics_D3D9_CreateVertexDeclarations(), 0);
  ASSERT_NE(GetD3D9BaseShaders().model_declarations[0][0][2], nullptr);
  // The mesh's coordinate sets and the vertex format of its memory vertices.
  const struct {
    int sets;
    uint32_t format;
  } cases[] = {{0, 0x000A02D2u}, {1, 0x002A03D2u}, {2, 0x00AA04D2u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sets);
    Scene(kOddWidth, kOddHeight);
    SetLightingEnable(1);
    const double u = 127.5 / 256.0;
    double n[3];
    NormalAt(u, n);
    const float normal[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    const std::vector<Corner> face = Face();
    const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
    std::vector<uint8_t> records;
    auto before = [&](ModelBaseHandleData* base, ModelNormalElement*) {
      UseOneBoneRecords(base, face, normal, &records);
      base->meshes[0].texcoord_count = c.sets;
      UseOutlineTriangles(base, triangles);
    };
    MeshRig rig(face, triangles, kModelListProcessor, before);
    rig.LitByMaterial(0.6f, 0.8f, 0.4f);
    // The bone scales by 3/4 and moves to (0.4, -0.3, 0.5), as PlaceFrame places a frame.
    rig.bone(0) = Matrix4x3F{{{0.75f, 0, 0, 0.4f}, {0, 0.75f, 0, -0.3f}, {0, 0, 0.75f, 0.5f}}};
    ModelMaterial& x = *rig.model()->meshes[0].material;
    const float ambient[4] = {0.1f, 0.05f, 0.2f, 1.0f};
    std::memcpy(x.colors[1], ambient, sizeof ambient);
    x.base->type = 2;
    x.diffuse_gradation = -2;
    x.diffuse_gradation_blend = 2;
    const float width = 0.25f;
    x.outline_width = width;
    x.outline_min_width = 0.0f;
    const float outline_colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    std::memcpy(x.outline_color, outline_colour, sizeof outline_colour);
    ModelBaseTriangleList& list = rig.model()->base->meshes[0].lists[0];

    rig.model()->outline_off = 1;
    rig.Draw();
    EXPECT_EQ(GetD3D9StateCache().fvf, c.format);
    EXPECT_EQ(GetD3D9StateCache().vertex_shader, nullptr);
    const uint8_t* memory = MV1_D3D9_SoftwareVertices(&list);
    ASSERT_NE(memory, nullptr);
    const int stride = MV1_D3D9_SoftwareStride(&list);
    for (size_t k = 0; k < face.size(); ++k) {
      float gradation[2];
      std::memcpy(gradation, memory + k * static_cast<size_t>(stride) + 48, sizeof gradation);
      EXPECT_NEAR(gradation[0], u, 1e-5) << k;
      EXPECT_NEAR(gradation[1], u, 1e-5) << k;
    }
    LightOnDevice on;
    ASSERT_NO_FATAL_FAILURE(ReadLightOnDevice(&on));
    const int bytes[3] = {153, 204, 102};  // 0.6, 0.8, 0.4 x 255, truncated
    uint32_t expected = 0;
    for (int c = 0; c < 3; ++c) {
      const double a = on.scene[c] * static_cast<double>(ambient[c]) + on.ambient[c] * static_cast<double>(ambient[c]);
      const double d = std::floor(std::clamp(bytes[c] * on.diffuse[c] + a * 255.0, 0.0, 254.9999));
      expected = expected << 8 | static_cast<uint32_t>(std::lround(d * 127.0 / 255.0));
    }
    ExpectPlacedFace(expected, 1);

    rig.model()->outline_off = 0;
    Scene(kOddWidth, kOddHeight);
    SetLightingEnable(1);
    rig.Draw();
    EXPECT_EQ(GetD3D9StateCache().fvf, 0x42u);
    EXPECT_EQ(GetD3D9StateCache().vertex_shader, nullptr);
    const uint8_t* shell = MV1_D3D9_OutlineVertices(&list);
    ASSERT_NE(shell, nullptr);
    for (size_t k = 0; k < face.size(); ++k) {
      const double placed[3] = {0.75 * face[k].x + 0.4, 0.75 * face[k].y - 0.3, 0.75 * face[k].z + 0.5};
      float got[3];
      std::memcpy(got, shell + 16 * k, sizeof got);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], placed[c] + width * 0.75 * n[c], 1e-5) << k << " " << c;
      const uint8_t colour[4] = {shell[16 * k + 12], shell[16 * k + 13], shell[16 * k + 14], shell[16 * k + 15]};
      EXPECT_EQ(colour[0], 255);  // blue
      EXPECT_EQ(colour[1], 127);  // green
      EXPECT_EQ(colour[2], 63);   // red
      EXPECT_EQ(colour[3], 255);
    }
  }
}

// With the normal pass switched off the outline of a processor-skinned list is still drawn
// where its bone puts it now: each draw's outline vertices are the vertices skinned by the bone
// of that draw (scaled by 3/4 and moved, then moved again), pushed out along the skinned normal,
// not what an earlier draw (or none) left in the memory vertices.
TEST_F(D3D9ProcessorDraw, WithTheNormalPassOffTheOutlineOfASkinnedListFollowsItsBone) {
  const std::vector<Corner> face = Face();
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  const float normal[3] = {0.6f, 0.0f, -0.8f};
  std::vector<uint8_t> records;
  auto before = [&](ModelBaseHandleData* base, ModelNormalElement*) {
    UseOneBoneRecords(base, face, normal, &records);
    UseOutlineTriangles(base, triangles);
  };
  MeshRig rig(face, triangles, kModelListProcessor, before);
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.base->type = 1;
  const float width = 0.25f;
  x.outline_width = width;
  x.outline_min_width = 0.0f;
  rig.model()->normal_pass_off = 1;
  ModelBaseTriangleList& list = rig.model()->base->meshes[0].lists[0];
  const struct {
    float dx, dy;
  } moves[] = {{0.4f, -0.3f}, {-0.7f, 0.9f}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.dx);
    rig.bone(0) = Matrix4x3F{{{0.75f, 0, 0, move.dx}, {0, 0.75f, 0, move.dy}, {0, 0, 0.75f, 0.5f}}};
    Scene(kOddWidth, kOddHeight);
    const int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    ASSERT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    const uint8_t* shell = MV1_D3D9_OutlineVertices(&list);
    ASSERT_NE(shell, nullptr);
    for (size_t k = 0; k < face.size(); ++k) {
      const double placed[3] = {0.75 * face[k].x + move.dx, 0.75 * face[k].y + move.dy, 0.75 * face[k].z + 0.5};
      float got[3];
      std::memcpy(got, shell + 16 * k, sizeof got);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], placed[c] + width * 0.75 * normal[c], 1e-5) << k << " " << c;
    }
  }
}

// A strip skinned on the processor by two bones while the front end's world matrix (on the
// device at the start of each model) is scaled and moved: the strip's vertices are already in
// world space, so each model's draw puts the identity on the device and the strip bends where
// its weights say, the second model's draw too.
TEST_F(D3D9ProcessorDraw, AStripSkinnedOnTheProcessorBendsWhereItsWeightsSayWhateverTheWorldMatrix) {
  MeshRig rig(StripCorners(), kStripTriangles, kModelListFourBone,
              [](ModelBaseHandleData* base, ModelNormalElement*) { base->frames[0].skinning_matrix_count = 2; });
  rig.bone(1).m[1][3] = 2.0f;  // bone 1 lifts by 2
  for (int draw = 0; draw < 2; ++draw) {
    SCOPED_TRACE(draw);
    Scene(kOddWidth, kOddHeight);
    const MatrixD world{{0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 1.5, 1.0, 0, 1}};
    ASSERT_EQ(SetWorldMatrixD(&world), 0);
    rig.Draw();
    ExpectStripBent();
  }
  const MatrixD identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  SetWorldMatrixD(&identity);
}

// Each list's draw is counted, of either kind drawn from memory: the normal pass and the outline
// one draw each; into a shadow map, or with no outline width, only the normal pass draws, and the
// lighting goes back to the front end's switch all the same; a list index past the mesh's lists
// draws nothing.
TEST_F(D3D9ProcessorDraw, TheOutlineVerticesArePushedOutByTheWidthItsMinimumOnScreenGives) {
  ExpectOutlineWidthRules([](MeshRig& rig, float expected) {
    rig.Draw();
    const ModelBaseTriangleList& list = rig.model()->meshes[0].base->lists[0];
    const uint8_t* vertices = MV1_D3D9_SoftwareVertices(&list);
    const uint8_t* outline = MV1_D3D9_OutlineVertices(&list);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(outline, nullptr);
    const int stride = MV1_D3D9_SoftwareStride(&list);
    for (int k = 0; k < 4; ++k) {
      float p[6], moved[3];
      std::memcpy(p, vertices + static_cast<size_t>(k) * stride, sizeof p);
      std::memcpy(moved, outline + static_cast<size_t>(k) * 16, sizeof moved);
      // Each corner moved out along its normal (0.6, 0, -0.8) by the width: one float product
      // and sum, within 4 units in the last place.
      for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(moved[i], p[i] + expected * p[3 + i]) << k << " " << i;
      EXPECT_FLOAT_EQ(p[3], 0.6f);
      EXPECT_FLOAT_EQ(p[5], -0.8f);
    }
  });
}

TEST_F(D3D9ProcessorDraw, TheNormalPassAndOutlineSwitchesLeaveOutTheirPass) {
  ExpectThePassSwitchesLeaveOutTheirPass();
}

TEST_F(D3D9ProcessorDraw, UnknownListKindsIndicesPastTheListsTransparentMaterialsAndEmptyOutlinesDrawNothing) {
  ExpectNothingDrawnOfEitherPass();
}

TEST_F(D3D9ProcessorDraw, EachListDrawIsCountedAndTheOutlineOnlyWhereItsConditionsHold) {
  SetLightingEnable(1);
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  for (const int16_t type : {kModelListRigid, kModelListProcessor}) {
    SCOPED_TRACE(type);
    std::unique_ptr<MeshRig> outlined = OutlinedToonFace(Face(), triangles, type);
    MeshRig& rig = *outlined;
    ModelMaterial& x = *rig.model()->meshes[0].material;
    int calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
    EXPECT_EQ(GetD3D9StateCache().lighting, 1);
    GetModelDrawSettings().shadow_map_draw_mode = 1;
    calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    GetModelDrawSettings().shadow_map_draw_mode = 0;
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    x.outline_width = 1e-6f;
    x.outline_min_width = 1e-6f;
    calls = GetD3D9DrawState().draw_calls;
    rig.Draw();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 1);
    EXPECT_EQ(GetD3D9StateCache().lighting, 1);
    calls = GetD3D9DrawState().draw_calls;
    ASSERT_EQ(MV1_BeginModelDrawPlatform(rig.model()), 0);
    MV1_DrawMeshPlatform(&rig.model()->meshes[0], 1);
    MV1_EndModelDrawPlatform();
    EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 0);
  }
}

// Right after the draw settings are reset, before any draw area is set (its 2D inverse is then
// the identity), a face drawn from memory is still where its frame puts it: the device draws the
// model through the same clip-space projection as at any other time.
TEST_F(D3D9ProcessorDraw, AFaceDrawnBeforeAnyDrawAreaIsSetIsWhereItsFramePutsIt) {
  ASSERT_EQ(ResetDrawSettings(), 0);
  Scene(kOddWidth, kOddHeight);
  MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
  PlaceFrame(rig.model());
  rig.Draw();
  ExpectPlacedFace(0xFFFFFFu, 0);
}

// The toon lighting's inputs for a spot light the device holds beside the default light: its
// kind, world position and direction, the cosines of its half cone angles, its colours (the
// ambient times the material's, read back from the device) and its attenuation.
TEST_F(D3D9ProcessorDraw, TheToonLightingTakesASpotLightsPlaceConeColoursAndAttenuationFromTheDevice) {
  using namespace platform::d3d9;
  SetLightingEnable(1);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  MeshRig rig(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.base->type = 1;
  const float ambient[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  std::memcpy(x.colors[1], ambient, sizeof ambient);
  rig.Draw();
  D3DLIGHT9 spot{};
  spot.type = static_cast<D3DLIGHTTYPE>(2);
  spot.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
  spot.specular = {0.3f, 0.2f, 0.1f, 1.0f};
  spot.ambient = {0.4f, 0.6f, 0.2f, 1.0f};
  spot.position = {1.5f, -2.0f, 3.25f};
  spot.direction = {0.0f, 0.6f, -0.8f};
  spot.attenuation0 = 0.5f, spot.attenuation1 = 0.125f, spot.attenuation2 = 0.0625f;
  spot.theta = 0.5f, spot.phi = 1.25f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLight(1, spot), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(1, 1), 0);
  D3DMATERIAL9 material{};
  ASSERT_EQ(Device()->GetMaterial(&material), S_OK);
  D3D9ToonLight lights[kD3D9Lights];
  const D3D9ToonInputs in = MV1_D3D9_GatherToonInputs(&rig.model()->meshes[0], lights, kD3D9Lights);
  ASSERT_EQ(in.light_count, 2);
  const D3D9ToonLight& t = lights[1];
  EXPECT_EQ(t.kind, 2);
  const float position[3] = {1.5f, -2.0f, 3.25f}, direction[3] = {0.0f, 0.6f, -0.8f};
  const float diffuse[3] = {0.9f, 0.8f, 0.7f}, specular[3] = {0.3f, 0.2f, 0.1f};
  const double light_ambient[3] = {0.4, 0.6, 0.2};
  const double material_ambient[3] = {material.ambient.r, material.ambient.g, material.ambient.b};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(t.position[c], position[c]) << c;
    EXPECT_EQ(t.direction[c], direction[c]) << c;
    EXPECT_EQ(t.diffuse[c], diffuse[c]) << c;
    EXPECT_EQ(t.specular[c], specular[c]) << c;
    ASSERT_GT(material_ambient[c], 0.0) << c;
    // Products of two floats: within one step of single precision.
    EXPECT_NEAR(t.ambient[c], light_ambient[c] * material_ambient[c], 1e-7) << c;
  }
  EXPECT_NEAR(t.cos_half_inner, std::cos(0.25), 1e-7);
  EXPECT_NEAR(t.cos_half_outer, std::cos(0.625), 1e-7);
  EXPECT_EQ(t.attenuation[0], 0.5f);
  EXPECT_EQ(t.attenuation[1], 0.125f);
  EXPECT_EQ(t.attenuation[2], 0.0625f);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(1, 0), 0);
}

// A toon list a damaged model could hold, drawn from memory: matrix numbers far past the
// frame's two matrices, more matrices than a list holds, a bone byte past the list's matrices,
// colours that are not numbers and an index past the vertices. The draw reads nothing outside
// what the model holds: both passes are counted, the strip's well-formed corner is skinned by
// its one matrix in range, and the device goes on drawing.
TEST_F(D3D9ProcessorDraw, ADamagedToonListIsDrawnWithoutReadingPastItsMatricesOrVertices) {
  SetLightingEnable(1);
  std::vector<Corner> face = Face();
  face[3].bone0 = 200;
  face[3].weight0 = 1.0f;
  static const std::vector<uint16_t> kTriangles = {0, 1, 2, 2, 1, 3, 0, 1, 60000};
  MeshRig rig(face, kTriangles, kModelListFourBone, [](ModelBaseHandleData* base, ModelNormalElement*) {
    base->frames[0].skinning_matrix_count = 2;
    ModelBaseTriangleList& list = base->meshes[0].lists[0];
    list.matrix_count = 1000;
    for (int k = 1; k < kModelMaxListMatrices; ++k) list.matrix_numbers[k] = 1 << 30;
    UseOutlineTriangles(base, kTriangles);
  });
  ModelMaterial& x = *rig.model()->meshes[0].material;
  x.base->type = 1;
  x.outline_width = 0.1f;
  for (float* colour : {x.colors[0], x.colors[1], x.outline_color})
    for (int c = 0; c < 4; ++c) colour[c] = std::nanf("");
  const int calls = GetD3D9DrawState().draw_calls;
  rig.Draw();
  EXPECT_EQ(GetD3D9DrawState().draw_calls - calls, 2);
  // The device still draws: a plain face afterwards is where its frame puts it.
  Scene(kOddWidth, kOddHeight);
  MeshRig plain(Face(), {0, 1, 2, 2, 1, 3}, kModelListRigid);
  PlaceFrame(plain.model());
  plain.Draw();
  ExpectPlacedFace(0xFFFFFFu, 0);
}

// A packed base whose mesh has a shape, on both devices: three instances of a red quad, each
// moved by its own matrix (x = -2, 0, 2), all drawn in one packed draw from the Model's shape
// buffer. The shape lifts every vertex by 1, so each copy, the later ones too, shows lifted:
// red at its lifted middle, black where its unshaped middle would be.
TEST_F(BothBackEnds, EveryCopyOfAPackedShapedListShowsShaped) {
  OpenWindow(kW, kH);
  const std::vector<Corner> quad = {{-0.6f, -0.6f, 0, 0xFF0000, 0, 0, 1}, {0.6f, -0.6f, 0, 0xFF0000, 0, 0, 1},
                                    {-0.6f, 0.6f, 0, 0xFF0000, 0, 0, 1}, {0.6f, 0.6f, 0, 0xFF0000, 0, 0, 1}};
  const std::vector<uint16_t> triangles = {0, 1, 2, 2, 1, 3};
  const float copies_x[3] = {-2.0f, 0.0f, 2.0f};
  for (const int api : {kGraphicsApiDirect3D11, kGraphicsApiDirect3D9}) {
    SCOPED_TRACE(api == kGraphicsApiDirect3D11 ? "Direct3D 11" : "Direct3D 9");
    StartOn(api);
    Scene(kW, kH);
    float positions[4][3];
    for (int v = 0; v < 4; ++v) positions[v][0] = quad[v].x, positions[v][1] = quad[v].y, positions[v][2] = quad[v].z;
    ModelShapeDelta lifts[4];
    for (int v = 0; v < 4; ++v) lifts[v] = ModelShapeDelta{static_cast<uint32_t>(v), {0, 1.0f, 0}, {0, 0, 0}};
    ModelShapeMeshDeltas deltas{};
    ModelBaseShape shape{};
    // The Model's shape records outlive the rig, whose end releases the Model's buffers.
    float working[4][6]{};
    ModelShapeState state{&shape, 1, 1.0f};
    ModelShapeBufferPair pair{};
    ModelTriangleList model_list{};
    Matrix4x3F instances[3];
    {
      MeshRig rig(quad, triangles, kModelListRigid, [&](ModelBaseHandleData* base, ModelNormalElement*) {
        base->pack = 1;
        base->packed_matrices_per_instance = 1;
        base->packed_first_rigid_matrix = 0;
        ModelBaseMesh& mesh = base->meshes[0];
        mesh.lists[0].pack_count = 3;
        mesh.shape = 1;
        ModelBaseFrame& frame = base->frames[0];
        frame.mesh_array = &mesh;
        frame.positions = positions;
        frame.position_size = 12;
        deltas = {&mesh, 4, lifts};
        shape = {1, &deltas};
        frame.shape_count = 1;
        frame.shape_list = &shape;
      });
      ModelHandleData* m = rig.model();
      model_list = ModelTriangleList{&m->meshes[0], &pair};
      m->meshes[0].working = working;
      m->frames[0].shape_states = &state;
      m->triangle_lists = &model_list;
      for (int k = 0; k < 3; ++k) instances[k] = Matrix4x3F{{{1, 0, 0, copies_x[k]}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
      m->packed_matrices = instances;
      m->packed_instance_count = 3;
      ASSERT_EQ(MV1_SetupShapeVertexBuffersPlatform(rig.handle(), 0), 0);
      ASSERT_NE(pair.buffer, nullptr);
      ASSERT_EQ(MV1_SetupModelPlatform(rig.handle()), 0);
      rig.Draw();
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("copy " + std::to_string(k));
        double x, lifted_y, unlifted_y;
        PredictScreen(copies_x[k], 1.0, 0, &x, &lifted_y);
        PredictScreen(copies_x[k], -0.3, 0, &x, &unlifted_y);
        ASSERT_GT(unlifted_y - lifted_y, 10.0);
        EXPECT_EQ(ScreenPixel(x, lifted_y), 0xFF0000u) << std::hex << ScreenPixel(x, lifted_y);
        EXPECT_EQ(ScreenPixel(x, unlifted_y), 0x000000u) << std::hex << ScreenPixel(x, unlifted_y);
      }
      EXPECT_EQ(MV1_ReleaseModelBuffersPlatform(rig.handle()), 0);
      EXPECT_EQ(pair.buffer, nullptr);
    }
  }
}

}  // namespace d3d9_model_mesh_draw_test
