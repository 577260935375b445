// Models drawn by the Direct3D 11 back end over OpenGL on Mesa's software rasteriser: a lit cube
// and a two-bone skinned strip go through the model layer's draw, and the picture is checked
// against a plain model of the transform (view, projection and viewport applied to each vertex,
// the bones blended by their weights) and of the lighting (one directional light).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "media/d3d11/d3d11_model.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/shadow_maps.h"
#include "media/core/handle.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/media/model/model_fixture.h"

namespace d3d11_model_draw_test {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Vec3 {
  double x, y, z;
};

struct Picture {
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
};

// What the screen's draw target holds now.
Picture ReadScreen() {
  ID3D11Texture2D* target = GetD3D11ScreenResources().sub_texture;
  Picture picture;
  if (target == nullptr) return picture;
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(target, &desc);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  desc.misc_flags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return picture;
  D3D11Api_CopyResource(staging, target);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    for (int y = 0; y < kHeight; ++y) {
      const auto* row = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch;
      for (int x = 0; x < kWidth; ++x)
        picture.pixels.push_back(uint32_t{row[x * 4]} << 16 | uint32_t{row[x * 4 + 1]} << 8 | row[x * 4 + 2]);
    }
    D3D11Api_UnmapAsync(staging, 0, 0);
  }
  D3D11Api_ReleaseTexture2D(staging);
  return picture;
}

// The plain model of the transform: world position to pixel (x, y) through the front end's view,
// projection and viewport matrices, row vectors, divided by w.
Vec3 ToScreen(Vec3 p) {
  const MatrixD* ms[3] = {&GetViewMatrixD(), &GetProjectionMatrixD(), &GetViewportMatrixD()};
  double v[4] = {p.x, p.y, p.z, 1.0};
  for (const MatrixD* m : ms) {
    double out[4];
    for (int c = 0; c < 4; ++c) out[c] = v[0] * m->m[c] + v[1] * m->m[4 + c] + v[2] * m->m[8 + c] + v[3] * m->m[12 + c];
    std::memcpy(v, out, sizeof v);
  }
  return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

// A triangle on the screen with the colour the lighting model gives it.
struct ScreenTriangle {
  Vec3 a, b, c;
  uint32_t colour;
};

// Signed distance in pixels of a point from the edge a -> b (positive inside a clockwise triangle
// on a screen whose rows run down).
double EdgeDistance(Vec3 a, Vec3 b, double x, double y) {
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double length = std::sqrt(ex * ex + ey * ey);
  return length > 0 ? ((x - a.x) * ey - (y - a.y) * ex) / -length : -1e9;
}

double Inside(const ScreenTriangle& t, double x, double y) {
  return std::min({EdgeDistance(t.a, t.b, x, y), EdgeDistance(t.b, t.c, x, y), EdgeDistance(t.c, t.a, x, y)});
}

bool Clockwise(const ScreenTriangle& t) {
  return (t.b.x - t.a.x) * (t.c.y - t.a.y) - (t.b.y - t.a.y) * (t.c.x - t.a.x) > 0;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Pixels at least 1.5 pixels inside a front-facing triangle show its colour; pixels at least 1.5
// pixels outside every triangle show the background. Returns the pixels checked inside.
int ExpectPicture(const Picture& shown, const std::vector<ScreenTriangle>& triangles, uint32_t background) {
  int wrong = 0, inside_count = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const ScreenTriangle* hit = nullptr;
      double nearest = -1e9;
      for (const ScreenTriangle& t : triangles) {
        if (!Clockwise(t)) continue;
        const double d = Inside(t, px, py);
        if (d > nearest) {
          nearest = d;
          hit = &t;
        }
      }
      uint32_t expected;
      if (nearest >= 1.5) {
        expected = hit->colour;
        ++inside_count;
      } else if (nearest <= -1.5) {
        expected = background;
      } else {
        continue;
      }
      if (!Near(shown.At(x, y), expected, 3) && ++wrong < 6)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
  return inside_count;
}

// One mesh of one list, in a ModelBase the model fixture makes (one frame, one mesh).
struct Shape {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<uint16_t> indices;
  // Skinned shapes: per vertex the weight of bone 0 (bone 1 takes the rest).
  std::vector<float> bone0_weight;
  // Texture coordinates, per vertex (none: 0, 0).
  std::vector<std::array<float, 2>> uvs;
};

// What a draw gives the model beyond its shape.
struct Look {
  float diffuse[4] = {0.8f, 0.6f, 0.4f, 1.0f};
  HandleValue texture = -1;         // a graph as the first texture (clamped, point-sampled)
  float texture_scale_u = 1.0f;     // the first texture's own scale
  const float* texture_matrix = nullptr;  // the frame's texture transform, rows of a row-vector matrix
};

Shape Cube() {
  Shape s;
  // Faces by their outward normal; corners clockwise seen from outside in a left-handed space.
  const Vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const Vec3& n : normals) {
    // Two axes in the face: u and v with u x v = -n (clockwise seen from outside).
    Vec3 u, v;
    if (n.z != 0) {
      u = {-n.z, 0, 0};
      v = {0, 1, 0};
    } else if (n.x != 0) {
      u = {0, 0, n.x};
      v = {0, 1, 0};
    } else {
      u = {1, 0, 0};
      v = {0, 0, n.y};
    }
    const uint16_t first = static_cast<uint16_t>(s.positions.size());
    const double corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& c : corners) {
      s.positions.push_back({n.x + c[0] * u.x + c[1] * v.x, n.y + c[0] * u.y + c[1] * v.y,
                             n.z + c[0] * u.z + c[1] * v.z});
      s.normals.push_back(n);
    }
    for (int i : {0, 1, 2, 0, 2, 3}) s.indices.push_back(static_cast<uint16_t>(first + i));
  }
  return s;
}

// A strip from x = -2 to 2, y from -0.5 to 0.5, facing the camera: bone 0 holds the left end,
// bone 1 the right, blended in between.
Shape Strip() {
  Shape s;
  const int columns = 5;
  for (int i = 0; i < columns; ++i) {
    const double x = -2.0 + i;
    const float w = 1.0f - static_cast<float>(i) / (columns - 1);
    for (double y : {-0.5, 0.5}) {
      s.positions.push_back({x, y, 0});
      s.normals.push_back({0, 0, -1});
      s.bone0_weight.push_back(w);
    }
  }
  for (int i = 0; i + 1 < columns; ++i) {
    const uint16_t a = static_cast<uint16_t>(2 * i);
    // (bottom, top, next top) and (bottom, next top, next bottom): clockwise from -z.
    for (int k : {0, 1, 3, 0, 3, 2}) s.indices.push_back(static_cast<uint16_t>(a + k));
  }
  return s;
}

class ModelPicture : public d3d11_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetModelLayerForTest();
    OpenWindow(kWidth, kHeight);
    ASSERT_EQ(Start(kWidth, kHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
    SetModelBackend(kGraphicsApiDirect3D11, GetD3D11ModelBackend());
    ASSERT_EQ(MV1_Startup(), 0);
    SetCameraScreenCenterPoint(kWidth / 2.0, kHeight / 2.0);
    SetCameraEyeTargetUpD(VectorD{2.0, 2.4, -4.8}, VectorD{0, 0, 0}, VectorD{0, 1, 0});
    SetProjectionNearFar(1.0, 100.0);
    SetProjectionFov(60.0 * 3.14159265358979 / 180.0);
    // One white directional light through the front end's own calls: the default light
    // replaced by one shining along (0.5, -1, 0.75). The model draw hands the table over.
    ASSERT_EQ(DeleteLight(GetDefaultLight()), 0);
    AddLight({0.5, -1.0, 0.75});
    SetLightingEnable(1);
  }
  // A directional light of the front end (diffuse white, ambient 0.33), kept for the model.
  int AddLight(Vec3 direction) {
    const int handle = AddDirectionalLight(static_cast<float>(direction.x), static_cast<float>(direction.y),
                                           static_cast<float>(direction.z));
    EXPECT_GE(handle, 0);
    lights_.push_back({handle, direction});
    return handle;
  }
  void RemoveLight(int handle) {
    ASSERT_EQ(DeleteLight(handle), 0);
    std::erase_if(lights_, [&](const auto& l) { return l.first == handle; });
  }
  void TearDown() override {
    ResetModelLayerForTest();
    DeviceTest::TearDown();
  }

  // Fills the screen's draw target with the background.
  void ClearScreen() {
    ID3D11Texture2D* target = GetD3D11ScreenResources().sub_texture;
    ASSERT_NE(target, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = 0x20;
      bytes[i + 1] = 0x30;
      bytes[i + 2] = 0x40;
      bytes[i + 3] = 255;
    }
    D3D11Api_UpdateSubresource(target, 0, nullptr, bytes.data(), kWidth * 4, 0);
  }
  static constexpr uint32_t kBackground = 0x203040;

  // The colour of a face with this normal: per light, material diffuse x max(N.L, 0) + light
  // ambient (0.33) x material ambient (0.5), with the texture white.
  uint32_t Lit(Vec3 n) const {
    const double diffuse[3] = {0.8, 0.6, 0.4};
    double sum[3] = {0, 0, 0};
    for (const auto& light : lights_) {
      const Vec3 d = light.second;
      const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      const double ndl = std::max(0.0, -(n.x * d.x + n.y * d.y + n.z * d.z) / length);
      for (int c = 0; c < 3; ++c) sum[c] += diffuse[c] * ndl + 0.33 * 0.5;
    }
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c)
      out = out << 8 | static_cast<uint32_t>(std::lround(std::clamp(sum[c], 0.0, 1.0) * 255.0));
    return out;
  }
  std::vector<std::pair<int, Vec3>> lights_;

  // Makes the ModelBase and a Model of the shape (a four-bone list when skinned) and draws it.
  // `outline`: a toon material whose outline (pure red, this wide) is drawn from the same indices.
  void Draw(const Shape& shape, const Matrix4x3F* bones, float outline = 0.0f, const Look& look = {}) {
    const bool skinned = !shape.bone0_weight.empty();
    // What the records point at outlives the builder, which deletes the handles.
    const size_t n = shape.positions.size();
    std::vector<ModelMeshVertex> vertices(n);
    std::vector<ModelNormalElement> normals(n);
    std::vector<uint32_t> vertex_indices(n);
    std::vector<uint8_t> records(n * 48 + 16, 0);
    ModelBaseTriangleList list{};
    void* pointers[2] = {const_cast<Matrix4x3F*>(&bones[0]), const_cast<Matrix4x3F*>(&bones[1])};
    model_fixture::ModelBuilder builder({model_fixture::FrameShape{-1, {model_fixture::MeshShape{}}, true}}, 1);
    ASSERT_GE(builder.CreateBase(), 0);
    ModelBaseHandleData* base = builder.base();
    uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(records.data()) + 15) & ~uintptr_t{15});
    const int record = skinned ? 48 : 32;
    for (size_t i = 0; i < n; ++i) {
      vertices[i].position_index = static_cast<uint32_t>(i);
      vertices[i].normal_index = static_cast<uint32_t>(i);
      for (int c = 0; c < 4; ++c) vertices[i].diffuse[c] = 255;
      if (i < shape.uvs.size()) {
        vertices[i].uv0[0] = vertices[i].uv1[0] = shape.uvs[i][0];
        vertices[i].uv0[1] = vertices[i].uv1[1] = shape.uvs[i][1];
      }
      normals[i].normal[0] = static_cast<float>(shape.normals[i].x);
      normals[i].normal[1] = static_cast<float>(shape.normals[i].y);
      normals[i].normal[2] = static_cast<float>(shape.normals[i].z);
      vertex_indices[i] = static_cast<uint32_t>(i);
      const float p[3] = {static_cast<float>(shape.positions[i].x), static_cast<float>(shape.positions[i].y),
                          static_cast<float>(shape.positions[i].z)};
      uint8_t* v = at + i * static_cast<size_t>(record);
      if (skinned) {
        const float w[4] = {shape.bone0_weight[i], 1.0f - shape.bone0_weight[i], 0, 0};
        std::memcpy(v, w, sizeof w);
        std::memcpy(v + 16, p, sizeof p);
        v[44] = 0;
        v[45] = 1;
      } else {
        std::memcpy(v, p, sizeof p);
      }
    }
    ModelBaseFrame& frame = base->frames[0];
    frame.normals = normals.data();
    frame.no_culling = 1;
    frame.skinning_matrix_count = 2;
    ModelBaseMesh& mesh = base->meshes[0];
    mesh.frame = &frame;
    mesh.list_count = 1;
    mesh.lists = &list;
    mesh.texcoord_count = 1;
    mesh.vertex_count = static_cast<int>(n);
    mesh.vertex_size = sizeof(ModelMeshVertex);
    mesh.vertices = vertices.data();
    mesh.culling = 1;
    list.mesh = &mesh;
    list.type = skinned ? kModelListFourBone : kModelListRigid;
    list.vertex_count = static_cast<int>(n);
    list.matrix_count = skinned ? 2 : 0;
    list.matrix_numbers[0] = 0;
    list.matrix_numbers[1] = 1;
    list.mesh_vertex_indices = vertex_indices.data();
    list.vertex_records = records.data();
    list.main_index_count = static_cast<uint16_t>(shape.indices.size());
    list.main_indices = shape.indices.data();
    if (outline > 0.0f) {
      list.second_index_count = list.main_index_count;
      list.second_indices = shape.indices.data();
    }
    list.pack_count = 1;
    base->triangle_list_count = 1;
    base->triangle_lists = &list;
    ASSERT_EQ(MV1_D3D11_SetupVertexBuffers(builder.base_handle(), 0, 0), 0);
    ASSERT_NE(list.buffer, nullptr);

    const HandleValue handle = builder.CreateModel();
    ModelHandleData* model = GetModelData(handle);
    ASSERT_NE(model, nullptr);
    ModelMaterial& material = *model->meshes[0].material;
    const float colours[4][4] = {{look.diffuse[0], look.diffuse[1], look.diffuse[2], look.diffuse[3]},
                                 {0.5f, 0.5f, 0.5f, 1.0f}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    std::memcpy(material.colors, colours, sizeof colours);
    material.sphere_map = -1;
    ModelTexture texture{};
    ModelBaseTexture base_texture{};
    if (look.texture >= 0) {
      texture.base = &base_texture;
      texture.user_graph_set = 1;
      texture.user_graph = look.texture;
      texture.address_u = texture.address_v = 3;
      texture.scale_u = look.texture_scale_u;
      texture.scale_v = 1.0f;
      model->textures = &texture;
      model->base->texture_count = 1;
      material.texture_count = 1;
      material.first_texture = 0;
    }
    if (look.texture_matrix != nullptr) {
      model->frames[0].texture_transform = 1;
      std::memcpy(model->frames[0].texture_matrix, look.texture_matrix, sizeof model->frames[0].texture_matrix);
    }
    if (outline > 0.0f) {
      material.base->type = 1;
      material.outline_width = outline;
      material.outline_color[0] = 1.0f;
      material.diffuse_gradation = -1;
      material.specular_gradation = -1;
    }
    model->frames[0].matrix_pointers = pointers;
    model->depth_func = 4;
    if (outline > 0.0f) model->depth_test = model->depth_write = 1;
    MV1_DrawModel(model);
    FlushPendingDrawing();
    model->textures = nullptr;
    model->base->texture_count = 0;
    MV1_D3D11_ReleaseModelBaseBuffers(builder.base_handle());
  }
};

TEST_F(ModelPicture, ALitCubeLandsWhereTheTransformPutsItsCorners) {
  ClearScreen();
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  const Shape cube = Cube();
  Draw(cube, bones);
  const Picture shown = ReadScreen();
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  std::vector<ScreenTriangle> triangles;
  for (size_t i = 0; i + 2 < cube.indices.size(); i += 3) {
    const Vec3 n = cube.normals[cube.indices[i]];
    triangles.push_back({ToScreen(cube.positions[cube.indices[i]]), ToScreen(cube.positions[cube.indices[i + 1]]),
                         ToScreen(cube.positions[cube.indices[i + 2]]), Lit(n)});
  }
  // Three faces are seen; each shows a flat colour of its own.
  EXPECT_GT(ExpectPicture(shown, triangles, kBackground), 1000);
}

// A model draw leaves the device with its own shaders and state: the next 2D drawing, with the
// same settings as the one before the model, prepares itself again and lands as that one did.
TEST_F(ModelPicture, TwoDimensionalDrawingAfterAModelLandsAsBeforeIt) {
  ClearScreen();
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  ASSERT_EQ(DrawBoxShape(3, 2, 14, 11, 0xC04080, 1), 0);
  FlushPendingDrawing();
  Draw(Cube(), bones);
  ASSERT_EQ(DrawBoxShape(141, 103, 152, 112, 0xC04080, 1), 0);
  FlushPendingDrawing();
  const Picture shown = ReadScreen();
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  // Each box covers its pixels from (x1, y1) to (x2 - 1, y2 - 1) and no other.
  struct Box {
    int x1, y1, x2, y2;
  };
  for (const Box& b : {Box{3, 2, 14, 11}, Box{141, 103, 152, 112}}) {
    for (int y = b.y1 - 1; y <= b.y2; ++y)
      for (int x = b.x1 - 1; x <= b.x2; ++x) {
        const bool inside = x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
        EXPECT_EQ(shown.At(x, y), inside ? 0xC04080u : kBackground) << x << ", " << y;
      }
  }
}

// The lights the front end sets reach the model: a second light brightens the faces it falls
// on, and once deleted the device light it held is off again.
TEST_F(ModelPicture, TheFrontEndsLightsLightTheCubeAsTheyChange) {
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  const Shape cube = Cube();
  auto expect = [&](const char* what) {
    SCOPED_TRACE(what);
    ClearScreen();
    Draw(cube, bones);
    const Picture shown = ReadScreen();
    ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    std::vector<ScreenTriangle> triangles;
    for (size_t i = 0; i + 2 < cube.indices.size(); i += 3)
      triangles.push_back({ToScreen(cube.positions[cube.indices[i]]), ToScreen(cube.positions[cube.indices[i + 1]]),
                           ToScreen(cube.positions[cube.indices[i + 2]]), Lit(cube.normals[cube.indices[i]])});
    EXPECT_GT(ExpectPicture(shown, triangles, kBackground), 1000);
  };
  expect("one light");
  // From the left and behind the camera: the front (-z) and left (-x) faces take more light.
  const int second = AddLight({1.0, 0.0, 0.6});
  expect("two lights");
  RemoveLight(second);
  expect("the second light deleted");
  // The first light deleted too: every face shows no light at all but the background stays.
  RemoveLight(lights_.front().first);
  expect("no light");
}

TEST_F(ModelPicture, ATwoBoneStripBendsByItsWeights) {
  ClearScreen();
  // Bone 1 turns the right half a quarter turn about z at x = 0 and lifts it by 1.
  const Matrix4x3F bones[2] = {Matrix4x3F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                               Matrix4x3F{{{0, -1, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 0}}}};
  const Shape strip = Strip();
  Draw(strip, bones);
  const Picture shown = ReadScreen();
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  auto skin = [&](size_t i) {
    const Vec3 p = strip.positions[i];
    Vec3 out{0, 0, 0};
    for (int b = 0; b < 2; ++b) {
      const double w = b == 0 ? strip.bone0_weight[i] : 1.0 - strip.bone0_weight[i];
      const auto& m = bones[b].m;
      out.x += w * (m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3]);
      out.y += w * (m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3]);
      out.z += w * (m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]);
    }
    return out;
  };
  std::vector<ScreenTriangle> triangles;
  for (size_t i = 0; i + 2 < strip.indices.size(); i += 3)
    triangles.push_back({ToScreen(skin(strip.indices[i])), ToScreen(skin(strip.indices[i + 1])),
                         ToScreen(skin(strip.indices[i + 2])), Lit({0, 0, -1})});
  EXPECT_GT(ExpectPicture(shown, triangles, kBackground), 250);
}

TEST_F(ModelPicture, AToonCubeIsRingedByItsOutline) {
  ClearScreen();
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  const Shape cube = Cube();
  Draw(cube, bones, 0.25f);
  const Picture shown = ReadScreen();
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  // The outline pass draws the back faces pushed out along their normals in the outline colour:
  // red appears only outside the cube's own silhouette, and the faces keep a toon colour.
  std::vector<ScreenTriangle> triangles;
  for (size_t i = 0; i + 2 < cube.indices.size(); i += 3)
    triangles.push_back({ToScreen(cube.positions[cube.indices[i]]), ToScreen(cube.positions[cube.indices[i + 1]]),
                         ToScreen(cube.positions[cube.indices[i + 2]]), 0});
  int ring = 0, red_inside = 0, face = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double nearest = -1e9;
      for (const ScreenTriangle& t : triangles)
        if (Clockwise(t)) nearest = std::max(nearest, Inside(t, x + 0.5, y + 0.5));
      const bool red = shown.At(x, y) == 0xFF0000u;
      if (nearest <= -1.5 && red) ++ring;
      if (nearest >= 1.5) {
        if (red) ++red_inside;
        if (shown.At(x, y) != kBackground) ++face;
      }
    }
  EXPECT_GT(ring, 100);
  EXPECT_EQ(red_inside, 0);
  EXPECT_GT(face, 1000);
}

// The outline pass reads the white texture in place of the material's: over a texture black
// where the cube reads it, the ring stays the outline's own pure red.
TEST_F(ModelPicture, AToonCubesOutlineKeepsItsColourOverADarkTexture) {
  ClearScreen();
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  const Shape cube = Cube();  // every texture coordinate (0, 0): the gradation's black end
  Look look;
  look.texture = MV1_GetDefaultGradationTexture(-2);
  ASSERT_GE(look.texture, 0);
  Draw(cube, bones, 0.25f, look);
  const Picture shown = ReadScreen();
  ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  std::vector<ScreenTriangle> triangles;
  for (size_t i = 0; i + 2 < cube.indices.size(); i += 3)
    triangles.push_back({ToScreen(cube.positions[cube.indices[i]]), ToScreen(cube.positions[cube.indices[i + 1]]),
                         ToScreen(cube.positions[cube.indices[i + 2]]), 0});
  int ring = 0, outside_other = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double nearest = -1e9;
      for (const ScreenTriangle& t : triangles)
        if (Clockwise(t)) nearest = std::max(nearest, Inside(t, x + 0.5, y + 0.5));
      if (nearest > -1.5) continue;
      // Outside the silhouette: the background or the outline's red, nothing between.
      if (shown.At(x, y) == 0xFF0000u) ++ring;
      else if (shown.At(x, y) != kBackground) ++outside_other;
    }
  EXPECT_GT(ring, 100);
  EXPECT_EQ(outside_other, 0);
}

// A flat square (half size `half`) at y = `height`, facing up.
Shape Square(double half, double height) {
  Shape s;
  for (const auto& c : {std::array<double, 2>{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
    s.positions.push_back({c[0] * half, height, c[1] * half});
    s.normals.push_back({0, 1, 0});
  }
  s.indices = {0, 1, 2, 0, 2, 3};
  return s;
}

// Where the ray through a screen pixel's centre meets the plane `axis` = `value` (0 x, 1 y, 2 z).
Vec3 PixelOnPlane(int x, int y, int axis, double value) {
  const VectorD a = ConvertScreenPosToWorldPosD(VectorD{x + 0.5, y + 0.5, 0.0});
  const VectorD b = ConvertScreenPosToWorldPosD(VectorD{x + 0.5, y + 0.5, 1.0});
  const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  const double t = (value - pa[axis]) / (pb[axis] - pa[axis]);
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// A point through a row-vector matrix, divided by w.
Vec3 Through(const float m[16], Vec3 p) {
  double out[4];
  for (int c = 0; c < 4; ++c) out[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// The cube lit by one light from above; a small square hovering over it is drawn into a shadow
// map from the light. With the map in a slot, the part of the cube's top under the square (a
// plain model: the top point moved towards the light to the square's height lands inside it)
// loses the diffuse share of each light that takes the slot by the slot's factor; every other
// pixel is what the cube under the same lights without the map shows.
TEST_F(ModelPicture, AShadowMapDarkensWhatItsOccluderHidesFromTheLight) {
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  RemoveLight(lights_.front().first);
  // Straight down but for a lean along z: the square's shadow falls on the top alone.
  const Vec3 d{0.0, -1.0, 0.15};
  const int light = AddLight(d);
  const double occluder_half = 0.5, occluder_y = 2.0;
  const Shape cube = Cube();

  ClearScreen();
  Draw(cube, bones);
  const Picture plain = ReadScreen();
  ASSERT_EQ(plain.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  // A second light from elsewhere, for the cases that have it.
  const Vec3 d2{-0.3, -1.0, 0.2};
  // The top's colour, each light's diffuse share scaled by its own factor.
  auto top = [&](double f1, double f2, bool second) {
    const double diffuse[3] = {0.8, 0.6, 0.4};
    const double n1 = 1.0 / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double n2 = second ? 1.0 / std::sqrt(d2.x * d2.x + d2.y * d2.y + d2.z * d2.z) : 0.0;
    uint32_t out = 0;
    for (double c : diffuse) {
      const double v = c * (n1 * f1 + n2 * f2) + 0.165 * (second ? 2 : 1);
      out = out << 8 | static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    }
    return out;
  };

  for (const int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    constexpr int kMap = 256;
    const int map = d3d11_test::MakeShadowMap(kMap, kMap, bits);
    ASSERT_GE(map, 0);
    ShadowMapHandleData* record = GetShadowMapData(map);
    // The light's camera: orthographic along the light over the cube and the square.
    ASSERT_EQ(BeginShadowMapDraw(map), 0);
    SetBackgroundColor(255, 255, 255, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
    SetCameraScreenCenterPoint(kMap / 2.0, kMap / 2.0);
    SetCameraEyeTargetUpD(VectorD{-d.x * 10, -d.y * 10, -d.z * 10}, VectorD{0, 0, 0}, VectorD{0, 0, 1});
    SetProjectionNearFar(1.0, 30.0);
    SetProjectionOrthoSize(6.0);
    SetProjectionKind(1);
    MatrixD view_projection;
    MultiplyMatrixD(&view_projection, &GetViewMatrixD(), &GetProjectionMatrixD());
    for (int i = 0; i < 16; ++i) record->view_projection[i] = static_cast<float>(view_projection.m[i]);
    {
      // The map's texels are where the light's clip space says.
      const Vec3 clip = Through(record->view_projection, {0.3, 1.5, -0.2});
      const VectorD texel = ConvertWorldPosToScreenPosD(VectorD{0.3, 1.5, -0.2});
      EXPECT_NEAR(texel.x, (clip.x * 0.5 + 0.5) * kMap, 1e-3);
      EXPECT_NEAR(texel.y, (0.5 - clip.y * 0.5) * kMap, 1e-3);
    }
    Draw(Square(occluder_half, occluder_y), bones);
    ASSERT_EQ(EndShadowMapDraw(), 0);
    SetProjectionKind(0);
    SetProjectionNearFar(1.0, 100.0);
    SetCameraScreenCenterPoint(kWidth / 2.0, kHeight / 2.0);
    SetCameraEyeTargetUpD(VectorD{2.0, 2.4, -4.8}, VectorD{0, 0, 0}, VectorD{0, 1, 0});

    // The light-depth gap between the top and the square, as the map stores depth.
    auto depth = [&](Vec3 p) { return Through(record->view_projection, p).z * 0.5 + 0.5; };
    const double gap = depth({0.2, 1.0, 0.1}) - depth({0.2 - d.x, occluder_y, 0.1 - d.z});
    ASSERT_GT(gap, 0.005);
    ASSERT_EQ(SetShadowMapSlot(0, map), 0);
    struct Case {
      const char* what;
      float bias, gradation;
      int first_takes_slot;
      int second_light;  // -1 none, else whether it takes the slot
      double f1, f2;     // each light's factor in the square's shadow
    };
    const Case cases[] = {
        {"sharp edge", 0.002f, 0.0f, 1, -1, 0.0, 1.0},
        {"the gap half way through the gradation", 0.0f, static_cast<float>(2 * gap), 1, -1, 0.5, 1.0},
        {"a bias past the gap", static_cast<float>(2 * gap), 0.0f, 1, -1, 1.0, 1.0},
        {"the light does not take the slot", 0.002f, 0.0f, 0, -1, 1.0, 1.0},
        {"two lights, only the second takes the slot", 0.002f, 0.0f, 0, 1, 1.0, 0.0},
        {"two lights, only the first takes the slot", 0.002f, 0.0f, 1, 0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      record->depth_bias = c.bias;
      record->gradation_range = c.gradation;
      ASSERT_EQ(SetLightShadowMapSwitch(light, 0, c.first_takes_slot), 0);
      const int second = c.second_light >= 0 ? AddLight(d2) : -1;
      if (second >= 0) {
        ASSERT_EQ(SetLightShadowMapSwitch(second, 0, c.second_light), 0);
      }
      // The same lights without the map.
      ASSERT_EQ(SetShadowMapSlot(0, 0), 0);
      ClearScreen();
      Draw(cube, bones);
      const Picture reference = ReadScreen();
      ASSERT_EQ(SetShadowMapSlot(0, map), 0);
      ClearScreen();
      Draw(cube, bones);
      const Picture shown = ReadScreen();
      if (second >= 0) RemoveLight(second);
      ASSERT_EQ(shown.pixels.size(), reference.pixels.size());
      int shadowed = 0, wrong = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const Vec3 p = PixelOnPlane(x, y, 1, 1.0);
          const bool on_top = std::fabs(p.x) < 0.97 && std::fabs(p.z) < 0.97;
          // Towards the light up to the square's height.
          const double t = (occluder_y - 1.0) / -d.y;
          const double margin =
              std::min(occluder_half - std::fabs(p.x - t * d.x), occluder_half - std::fabs(p.z - t * d.z));
          uint32_t expected = reference.At(x, y);
          if (on_top && margin > 0.06) {
            expected = top(c.f1, c.f2, second >= 0);
            ++shadowed;
          } else if (on_top && margin > -0.06) {
            continue;  // the shadow's edge, one map texel either side
          }
          if (!Near(shown.At(x, y), expected, c.gradation > 0.0f ? 3 : 1) && ++wrong < 6)
            ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(shadowed, 50);
    }
    ASSERT_EQ(SetLightShadowMapSwitch(light, 0, 1), 0);
    DeleteHandle(map);
  }
  // No map in a slot: the cube is as it was.
  ClearScreen();
  Draw(cube, bones);
  EXPECT_EQ(ReadScreen().pixels, plain.pixels);
}

// An unlit square facing the camera textured with the smooth gradation (grey = 256 x u, point
// sampled, clamped; the neighbouring texel is allowed at texel edges). A plain model gives each
// pixel's (u, v) from where its ray meets the square, then the transform's u' = m00 u + m10 v + m20 + m30 (the sets are (u, v, 1, 1)) with m00 scaled
// by the first texture's scale, and the texel there.
TEST_F(ModelPicture, TheTextureTransformMovesWhereTheTextureIsRead) {
  SetLightingEnable(0);
  const Matrix4x3F identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const Matrix4x3F bones[2] = {identity, identity};
  Shape square;
  for (const auto& c : {std::array<double, 2>{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
    square.positions.push_back({c[0], c[1], 0.0});
    square.normals.push_back({0, 0, -1});
    square.uvs.push_back({static_cast<float>((c[0] + 1) / 2), static_cast<float>((1 - c[1]) / 2)});
  }
  square.indices = {0, 1, 2, 0, 2, 3};
  Look look;
  for (float& c : look.diffuse) c = 1.0f;
  look.texture = MV1_GetDefaultGradationTexture(-2);
  ASSERT_GE(look.texture, 0);
  struct Case {
    const char* what;
    std::array<float, 16> m;
    bool transform;
    float scale_u;
  };
  const std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"no transform", kIdentity, false, 1.0f},
      {"half scale and a quarter along in the last row", {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1}, true, 1.0f},
      {"u taken from v", {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true, 1.0f},
      {"back a quarter in the third row, clamped", {1, 0, 0, 0, 0, 1, 0, 0, -0.25f, 0, 1, 0, 0, 0, 0, 1}, true, 1.0f},
      {"the texture's own scale over a shift", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0, 0, 1}, true, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    look.texture_matrix = c.transform ? c.m.data() : nullptr;
    look.texture_scale_u = c.scale_u;
    ClearScreen();
    Draw(square, bones, 0.0f, look);
    const Picture shown = ReadScreen();
    ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    int checked = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Vec3 p = PixelOnPlane(x, y, 2, 0.0);
        if (std::fabs(p.x) > 0.95 || std::fabs(p.y) > 0.95) continue;
        const double u = (p.x + 1) / 2, v = (1 - p.y) / 2;
        const double m00 = c.transform ? c.m[0] * c.scale_u : c.scale_u;
        const double uu = c.transform ? m00 * u + c.m[4] * v + c.m[8] + c.m[12] : u * c.scale_u;
        const double texel = uu * 256.0;
        const int index = std::clamp(static_cast<int>(std::floor(texel)), 0, 255);
        const uint32_t expected = static_cast<uint32_t>(index) * 0x010101u;
        ++checked;
        if (!Near(shown.At(x, y), expected, 1) && ++wrong < 6)
          ADD_FAILURE() << "at " << x << "," << y << " u' " << uu << std::hex << ": " << shown.At(x, y) << " not "
                        << expected;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 800);
  }
}

}  // namespace d3d11_model_draw_test
