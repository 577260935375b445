// Shadow maps on the device: the shader constants of the three shadow-map slots (the maps'
// matrices as the vertex shaders read them, bias, gradation and the lights' switches), and a
// shadow map as the draw target, whose colour texture and own depth buffer take the drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_handle_objects.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_shadow_maps.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shadow_maps.h"
#include "media/model/model_draw_shared.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/support/shadow_map_scene.h"

namespace shadow_map_test {

using namespace ZiDiv;
using d3d11_test::DeviceTest;
using namespace platform::d3d11;

class ShadowMapTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(32, 32);
    ASSERT_EQ(Start(32, 32), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  }
  static int MakeShadowMap(int width, int height, int bit_depth) {
    return d3d11_test::MakeShadowMap(width, height, bit_depth);
  }
};

// ---- the constants ----

struct Vec3 {
  double x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalise(Vec3 a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// A light looking along a direction over a box of the world: its axes, and the box's extent
// along them. Points of the box map to x, y in -1..1 and depth 0..1 along the direction.
struct LightModel {
  Vec3 axis[3];  // right, up, along the light
  double low[3], high[3];
  LightModel(Vec3 direction, Vec3 box_min, Vec3 box_max) {
    axis[2] = Normalise(direction);
    const Vec3 up = std::fabs(axis[2].y) > 0.99 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    axis[0] = Normalise(Cross(up, axis[2]));
    axis[1] = Cross(axis[2], axis[0]);
    for (int k = 0; k < 3; ++k) low[k] = 1e300, high[k] = -1e300;
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p{(corner & 1) ? box_max.x : box_min.x, (corner & 2) ? box_max.y : box_min.y,
                   (corner & 4) ? box_max.z : box_min.z};
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], Dot(p, axis[k]));
        high[k] = std::max(high[k], Dot(p, axis[k]));
      }
    }
  }
  // The light-space position of a world point, straight from the axes.
  Vec3 Project(Vec3 p) const {
    double out[3];
    for (int k = 0; k < 2; ++k) out[k] = 2.0 * (Dot(p, axis[k]) - low[k]) / (high[k] - low[k]) - 1.0;
    out[2] = (Dot(p, axis[2]) - low[2]) / (high[2] - low[2]);
    return {out[0], out[1], out[2]};
  }
  // The same as one view-projection matrix of rows (a point is the row (x, y, z, 1) times it).
  void Matrix(float m[16]) const {
    double view[4][4] = {}, projection[4][4] = {};
    for (int k = 0; k < 3; ++k) {
      view[0][k] = axis[k].x;
      view[1][k] = axis[k].y;
      view[2][k] = axis[k].z;
    }
    view[3][3] = 1.0;
    for (int k = 0; k < 2; ++k) {
      projection[k][k] = 2.0 / (high[k] - low[k]);
      projection[3][k] = -2.0 * low[k] / (high[k] - low[k]) - 1.0;
    }
    projection[2][2] = 1.0 / (high[2] - low[2]);
    projection[3][2] = -low[2] / (high[2] - low[2]);
    projection[3][3] = 1.0;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int j = 0; j < 4; ++j) sum += view[r][j] * projection[j][c];
        m[r * 4 + c] = static_cast<float>(sum);
      }
  }
};

std::vector<float> Floats(const D3D11ConstantBuffer* buffer, int offset, int count) {
  std::vector<float> out(static_cast<size_t>(count));
  std::memcpy(out.data(), buffer->memory + offset, sizeof(float) * out.size());
  return out;
}

std::vector<float> EmptySlotMatrix() {
  return {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
}

TEST_F(ShadowMapTest, SlotConstantsCarryTheMapsMatricesParametersAndTheLightsSwitches) {
  const D3D11ConstantBuffer* params = GetD3D11ConstantBuffers().pixel_shadow;
  const D3D11ConstantBuffer* matrices = GetD3D11ConstantBuffers().vertex_extra;
  ASSERT_NE(params, nullptr);
  ASSERT_NE(matrices, nullptr);
  // Empty slots from the start: bias 1, gradation 0, every light on; rows (0, 0, 0, -1).
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(Floats(params, slot * 32, 5), (std::vector<float>{1, 0, 1, 1, 1})) << slot;
    EXPECT_EQ(Floats(matrices, slot * 64, 16), EmptySlotMatrix()) << slot;
  }
  const int map = MakeShadowMap(64, 64, 32);
  ASSERT_GE(map, 0);
  ShadowMapHandleData* record = GetShadowMapData(map);
  record->depth_bias = 0.0025f;
  record->gradation_range = 0.5f;
  const LightModel light(Vec3{1, -2, 0.5}, Vec3{-100, 0, -80}, Vec3{120, 60, 90});
  light.Matrix(record->view_projection);
  EXPECT_EQ(SetShadowMapSlot(3, map), -1);
  EXPECT_EQ(SetShadowMapSlot(0, CreateHandle(HandleType::Shader, 0, -1)), -1) << "not a shadow map";
  ASSERT_EQ(SetShadowMapSlot(1, map), 0);
  EXPECT_EQ(GetShadowMapSlots().count, 1);

  // The vertex shader takes a point's light-space position as the dot products of the slot's
  // four rows with (x, y, z, 1): the model's projection of the point.
  const std::vector<float> rows = Floats(matrices, 64, 16);
  for (const Vec3 p : {Vec3{-100, 0, -80}, Vec3{120, 60, 90}, Vec3{10, 30, 5}, Vec3{-50, 45, 70}}) {
    const double in[4] = {p.x, p.y, p.z, 1.0};
    double out[4] = {};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 4; ++j) out[k] += rows[k * 4 + j] * in[j];
    const Vec3 expected = light.Project(p);
    EXPECT_NEAR(out[0], expected.x, 1e-5);
    EXPECT_NEAR(out[1], expected.y, 1e-5);
    EXPECT_NEAR(out[2], expected.z, 1e-5);
    EXPECT_NEAR(out[3], 1.0, 1e-6);
    EXPECT_LE(std::fabs(out[0]), 1.0 + 1e-5);
    EXPECT_LE(std::fabs(out[1]), 1.0 + 1e-5);
  }
  EXPECT_EQ(Floats(matrices, 0, 16), EmptySlotMatrix());
  EXPECT_EQ(Floats(matrices, 128, 16), EmptySlotMatrix());

  // The lights' switches for the slot, for the first three lights in device order; lights past
  // the ones in use stay 1.
  const int second = AddDirectionalLight(0, -1, 0);
  const int third = AddDirectionalLight(0, 0, 1);
  const int fourth = AddDirectionalLight(1, 0, 0);
  ASSERT_GE(fourth, 0);
  const int lights[4] = {GetDefaultLight(), second, third, fourth};
  struct Case {
    const char* what;
    int off;      // light switched off for slot 1 (index into lights, -1 none)
    int deleted;  // light deleted before (index into lights, -1 none)
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"four lights, all on", -1, -1, {0.0025f, 0.5f, 1, 1, 1}},
      {"the second off", 1, -1, {0.0025f, 0.5f, 1, 0, 1}},
      {"the fourth off: past the first three", 3, -1, {0.0025f, 0.5f, 1, 1, 1}},
      {"the third off, the second gone: the third is second now", 2, 1, {0.0025f, 0.5f, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.deleted >= 0) {
      ASSERT_EQ(DeleteLight(lights[c.deleted]), 0);
    }
    for (int i = 0; i < 4; ++i)
      if (i != c.deleted) SetLightShadowMapSwitch(lights[i], 1, i == c.off ? 0 : 1);
    RefreshLightsToDevice();
    EXPECT_EQ(Floats(params, 32, 5), c.expected);
    EXPECT_EQ(Floats(params, 0, 5), (std::vector<float>{1, 0, 1, 1, 1})) << "slot 0 stays empty";
    EXPECT_EQ(Floats(params, 64, 5), (std::vector<float>{1, 0, 1, 1, 1})) << "slot 2 stays empty";
  }
  // One light left, switched off: the other two places stay 1.
  ASSERT_EQ(DeleteLight(lights[2]), 0);
  ASSERT_EQ(DeleteLight(lights[3]), 0);
  SetLightShadowMapSwitch(lights[0], 1, 0);
  RefreshLightsToDevice();
  EXPECT_EQ(GetDeviceLightCount(), 1);
  EXPECT_EQ(Floats(params, 32, 5), (std::vector<float>{0.0025f, 0.5f, 0, 1, 1}));

  // A new device keeps the slot's constants.
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  params = GetD3D11ConstantBuffers().pixel_shadow;
  matrices = GetD3D11ConstantBuffers().vertex_extra;
  EXPECT_EQ(Floats(params, 32, 5), (std::vector<float>{0.0025f, 0.5f, 0, 1, 1}));
  EXPECT_EQ(Floats(matrices, 64, 16), rows);

  // The map goes: its slot is empty again.
  ASSERT_EQ(DeleteHandle(map), 0);
  EXPECT_EQ(GetShadowMapSlots().handles[1], 0);
  EXPECT_EQ(GetShadowMapSlots().count, 0);
  EXPECT_EQ(Floats(params, 32, 5), (std::vector<float>{1, 0, 1, 1, 1}));
  EXPECT_EQ(Floats(matrices, 64, 16), EmptySlotMatrix());
}

// ---- drawing into a shadow map ----

using d3d11_test::ReadTexture;

// One texel of a one-channel 16-bit normalised or 32-bit float texture as 0..1.
double Texel(const std::vector<uint8_t>& bytes, UINT pitch, int x, int y, bool sixteen) {
  return testsupport::OneChannelValue(bytes.data() + static_cast<size_t>(y) * pitch, x,
                                      sixteen ? testsupport::OneChannelKind::Unorm16
                                              : testsupport::OneChannelKind::Float32);
}

struct Vertex3D {
  float position[3];
  float normal[3];
  uint8_t diffuse[4];
  uint8_t specular[4];
  float uv0[2];
  float uv1[2];
};
static_assert(sizeof(Vertex3D) == 48, "the 3D vertex format");

// A triangle in clip space at one depth, its red the marker of the triangle.
void DrawTriangle(const float corners[3][2], float z, uint8_t red) {
  Vertex3D v[3] = {};
  const bool bgra = GetGraphicsSystemState().vertex_color_bgra != 0;
  for (int i = 0; i < 3; ++i) {
    v[i].position[0] = corners[i][0];
    v[i].position[1] = corners[i][1];
    v[i].position[2] = z;
    v[i].normal[2] = -1.0f;
    const uint8_t stored[4] = {static_cast<uint8_t>(bgra ? 0 : red), 0, static_cast<uint8_t>(bgra ? red : 0), 255};
    std::memcpy(v[i].diffuse, stored, 4);
  }
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX3D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, v, 3, indices,
                                                    3, DXGI_FORMAT_R16_UINT, 1),
            0);
}

TEST_F(ShadowMapTest, DrawingIntoAShadowMapFillsItsTextureAndItsOwnDepthBuffer) {
  struct Case {
    const char* what;
    int bit_depth;
    bool sixteen;
    double depth_step;  // one step of its depth buffer
  };
  const Case cases[] = {{"16 bits", 16, true, 1.0 / 65535.0}, {"32 bits", 32, false, 1e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Larger than the screen: the screen's depth buffer cannot serve it.
    const int width = 48, height = 40;
    const int map = MakeShadowMap(width, height, c.bit_depth);
    if (map < 0) {
      ADD_FAILURE() << "no format for the map";
      continue;
    }
    const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(GetShadowMapData(map));
    const int before = GetDrawTargetScreen();
    IntRect area_before{};
    GetDrawAreaRect(&area_before);
    ASSERT_EQ(BeginShadowMapDraw(map), 0);
    EXPECT_EQ(BeginShadowMapDraw(map), -1) << "one drawing at a time";
    const D3D11StateCache& cache = GetD3D11StateCache();
    EXPECT_EQ(GetDrawTargetScreen(), map);
    EXPECT_TRUE(MV1_DrawingIntoShadowMap()) << "models draw as into a shadow map";
    EXPECT_EQ(cache.targets[0].view, o->target_view);
    EXPECT_EQ(cache.depth_view, o->depth_view);
    IntRect area{};
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.right, width);
    EXPECT_EQ(area.bottom, height);
    SetBackgroundColor(0, 0, 0, 0);
    ASSERT_EQ(ClearDrawScreen(), 0);

    // World and view the identity, the projection the draw area: positions are clip space.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D11ConstantBuffer* transform = GetD3D11ConstantBuffers().transform;
    D3D11WriteConstantMatrix(transform, kTransformWorld, identity, 3);
    D3D11WriteConstantMatrix(transform, kTransformView, identity, 3);
    float projection[16];
    std::memcpy(projection, transform->memory + kTransformDrawArea, sizeof projection);
    D3D11WriteConstants(transform, kTransformProjection, projection, sizeof projection);
    D3D11WriteConstantFloat(transform, kTransformUseDiffuse, 1.0f);
    const int no_blend[8] = {0, 1, 0, 0, 1, 0, 0, 0};
    Graphics_D3D11_StateCache_SetBlendMode(0, no_blend);
    Graphics_D3D11_StateCache_SetLighting(0);
    Graphics_D3D11_StateCache_SetFillMode(3);
    Graphics_D3D11_StateCache_SetCullMode(0);
    Graphics_D3D11_StateCache_SetZEnable(1);
    Graphics_D3D11_StateCache_SetZWriteEnable(1);
    Graphics_D3D11_StateCache_SetZFunc(D3D11_COMPARISON_LESS_EQUAL);
    // Three overlapping triangles; the farthest is drawn last and must stay behind the others.
    // Each is drawn in clip space at its depth, its red the depth's byte as its marker.
    struct Triangle {
      float corners[3][2];
      float z;
      uint8_t red;
    };
    const std::vector<testsupport::ShadowSceneTriangle> scene = testsupport::ShadowSceneTriangles();
    std::vector<Triangle> triangles;
    for (const testsupport::ShadowSceneTriangle& t : scene) {
      Triangle clip{};
      for (int k = 0; k < 3; ++k) {
        clip.corners[k][0] = static_cast<float>(t.corners[k][0] * 2.0 - 1.0);
        clip.corners[k][1] = static_cast<float>(1.0 - t.corners[k][1] * 2.0);
      }
      clip.z = static_cast<float>(t.depth);
      clip.red = static_cast<uint8_t>(std::lround(t.depth * 255.0));
      triangles.push_back(clip);
    }
    for (const Triangle& t : triangles) DrawTriangle(t.corners, t.z, t.red);
    FlushPendingDrawing();

    UINT colour_pitch = 0, depth_pitch = 0;
    const std::vector<uint8_t> colour = ReadTexture(o->texture, &colour_pitch);
    const std::vector<uint8_t> depth = ReadTexture(o->depth_texture, &depth_pitch);
    ASSERT_FALSE(colour.empty());
    ASSERT_FALSE(depth.empty());
    // Each texel's depth is that of the triangle its colour shows, 1 where none was drawn.
    int shown[4] = {};
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int red = static_cast<int>(std::lround(Texel(colour, colour_pitch, x, y, c.sixteen) * 255.0));
        const double d = Texel(depth, depth_pitch, x, y, c.sixteen);
        double expected = 1.0;
        int which = 3;
        for (int i = 0; i < 3; ++i)
          if (red == triangles[i].red) expected = triangles[i].z, which = i;
        if (which == 3 && red != 0) {
          if (++wrong < 5) ADD_FAILURE() << "texel " << x << "," << y << " shows red " << red;
          continue;
        }
        ++shown[which];
        if (std::fabs(d - expected) > c.depth_step * 1.5 && ++wrong < 5)
          ADD_FAILURE() << "texel " << x << "," << y << " depth " << d << " not " << expected;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(shown[0], 50) << "the middle triangle in front of the far one";
    EXPECT_GT(shown[1], 50) << "the nearest";
    EXPECT_GT(shown[2], 50) << "the far one where nothing is in front";
    EXPECT_GT(shown[3], 50) << "cleared where nothing was drawn";
    // Where each texel lies: the depth of the nearest triangle over its centre, in the depth
    // buffer and in the colour.
    const testsupport::ShadowSceneCheck depths = testsupport::CheckShadowScene(
        scene, width, height, 1.0, c.depth_step * 1.5,
        [&](int x, int y) { return Texel(depth, depth_pitch, x, y, c.sixteen); });
    EXPECT_EQ(depths.wrong, 0) << depths.failures;
    const testsupport::ShadowSceneCheck colours = testsupport::CheckShadowScene(
        scene, width, height, 0.0, 1e-4, [&](int x, int y) { return Texel(colour, colour_pitch, x, y, c.sixteen); });
    EXPECT_EQ(colours.wrong, 0) << colours.failures;
    for (size_t i = 0; i < depths.checked.size(); ++i) EXPECT_GT(depths.checked[i], 20) << i;

    // The drawing ends: target, area and depth as before.
    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_EQ(EndShadowMapDraw(), -1);
    EXPECT_FALSE(MV1_DrawingIntoShadowMap());
    EXPECT_EQ(GetDrawTargetScreen(), before);
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.right, area_before.right);
    EXPECT_EQ(area.bottom, area_before.bottom);
    EXPECT_NE(cache.targets[0].view, o->target_view);
    EXPECT_NE(cache.depth_view, o->depth_view);
    EXPECT_EQ(cache.depth_view, GetD3D11ScreenResources().depth_view);
    ASSERT_EQ(DeleteHandle(map), 0);
  }
}

TEST_F(ShadowMapTest, AShadowMapThatGoesWhileDrawnIntoEndsTheDrawing) {
  const int map = MakeShadowMap(16, 16, 32);
  ASSERT_GE(map, 0);
  const int before = GetDrawTargetScreen();
  ASSERT_EQ(BeginShadowMapDraw(map), 0);
  ASSERT_EQ(SetShadowMapSlot(2, map), 0);
  ASSERT_EQ(DeleteHandle(map), 0);
  EXPECT_EQ(GetShadowMapSlots().draw_mode, 0);
  EXPECT_EQ(GetShadowMapSlots().count, 0);
  EXPECT_EQ(GetDrawTargetScreen(), before);
  EXPECT_EQ(GetD3D11StateCache().depth_view, GetD3D11ScreenResources().depth_view);
  EXPECT_EQ(BeginShadowMapDraw(map), -1) << "a dead handle";
}

}  // namespace shadow_map_test
