// The system-memory vertices of the Direct3D 9 fixed-function path: their layout, skinning on the
// processor for every skinned kind, the full-brightness colour and the toon vertex lighting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_model.h"
#include "tests/media/model/model_list_base.h"

namespace d3d9_model_software_test {

using namespace ZiDiv;
using model_fixture::ListBase;
using model_fixture::ListShape;

TEST(D3D9ModelSoftware, FullBrightnessColours) {
  struct Case {
    float in[3];
    float out[3];
  };
  const Case cases[] = {
      {{0.5f, 0.25f, 0}, {1, 0.5f, 0}},
      {{0.3f, 0.3f, 0.3f}, {1, 1, 1}},    // grey
      {{0, 0, 0}, {1, 1, 1}},             // black
      {{0.2f, 0.8f, 0.5f}, {0.25f, 1, 0.625f}},
      {{0, 0, 0.5f}, {0, 0, 1}},
      {{0.000003f, 0.000002f, 0.000001f}, {1, 1, 1}},  // too dark to tell
  };
  for (const Case& c : cases) {
    float out[3];
    MV1_D3D9_ColorToMaxBrightness(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

TEST(D3D9ModelSoftware, VerticesCarryColoursSetsAndRigidPositions) {
  struct Case {
    int texcoords;
    int stride;
    uint32_t format;
  };
  for (const Case& c : {Case{1, 80, 0xD2 | 0x002A0300}, Case{2, 96, 0xD2 | 0x00AA0400}}) {
    ListBase lb({ListShape{kModelListRigid, 3, 3, 0, 1, 1, 0, false, c.texcoords}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    ASSERT_TRUE(MV1_D3D9_AllocSoftwareVertices(&list));
    EXPECT_EQ(MV1_D3D9_SoftwareStride(&list), c.stride);
    EXPECT_EQ(MV1_D3D9_SoftwareVertexFormat(c.texcoords), c.format);
    const uint8_t* v = MV1_D3D9_SoftwareVertices(&list) + 2 * c.stride;
    float f[4];
    std::memcpy(f, v, 12);
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{2, 4, 6}));
    EXPECT_EQ(std::vector<uint8_t>(v + 24, v + 28), (std::vector<uint8_t>{10, 0, 30, 40}));
    std::memcpy(f, v + 32, 16);
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0.25f, 0.5f, 1, 1}));
    // The two sets after the mesh's own are zeroed until the lighting fills them.
    for (int b = 32 + 16 * c.texcoords; b < c.stride; ++b) EXPECT_EQ(v[b], 0) << b;
    EXPECT_TRUE(MV1_D3D9_AllocOutlineVertices(&list));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MV1_D3D9_OutlineVertices(&list)) % 16, 0u);
    EXPECT_EQ(MV1_D3D9_ReleaseTriangleListData(&list), 0);
    EXPECT_EQ(MV1_D3D9_SoftwareVertices(&list), nullptr);
    EXPECT_EQ(MV1_D3D9_OutlineVertices(&list), nullptr);
  }
  EXPECT_EQ(MV1_D3D9_SoftwareVertexFormat(7), 0u);
}

// One vertex at (1, 2, 3) with normal (0, 0, 1), skinned by matrices 0 (move by 10 in x),
// 3 (scale 2), 5 (identity) and 7 (move by 100), named directly by a processor-skinned list and
// through the matrix numbers (0, 3, 5, 7) by the bone slots 0 to 3 of a four- or eight-bone list.
TEST(D3D9ModelSoftware, SkinningBlendsEveryKindOfSkinnedList) {
  struct Influence {
    int matrix;  // processor: the matrix; bone lists: the bone slot
    float weight;
  };
  struct Case {
    const char* name;
    int16_t type;
    std::vector<Influence> influences;
    bool double_matrices;
    bool shaped;
    std::vector<float> expected;  // position, normal
  };
  const Case cases[] = {
      {"first weight 1 alone", kModelListProcessor, {{0, 1.0f}, {3, 0.5f}}, false, false, {11, 2, 3, 0, 0, 1}},
      {"halves, a zero skipped, -1 ends", kModelListProcessor, {{3, 0.5f}, {7, 0}, {5, 0.5f}, {-1, 0}, {7, 1}},
       false, false, {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"a matrix outside the table counts for nothing", kModelListProcessor, {{60, 1.0f}, {5, 0.25f}}, false, false,
       {0.25f, 0.5f, 0.75f, 0, 0, 0.25f}},
      {"four bones through the matrix numbers", kModelListFourBone, {{1, 0.5f}, {2, 0.5f}, {3, 0}, {0, 0}}, false,
       false, {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"four bones, first weight 1", kModelListFourBone, {{0, 1.0f}, {3, 0.5f}, {3, 0}, {3, 0}}, false, false,
       {11, 2, 3, 0, 0, 1}},
      {"eight bones reach their second four", kModelListEightBone,
       {{2, 0.5f}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {3, 0.5f}}, false, false, {51, 52, 53, 0, 0, 1}},
      {"double matrices", kModelListProcessor, {{3, 0.5f}, {5, 0.5f}, {-1, 0}}, true, false, {1.5f, 3, 4.5f, 0, 0, 1.5f}},
      {"the shape copy gives the position", kModelListFourBone, {{2, 1.0f}, {0, 0}, {0, 0}, {0, 0}}, false, true,
       {5, 5, 5, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ListBase lb({ListShape{c.type, 1, 3, 0, 1, 4}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    alignas(16) uint8_t record[96] = {};
    const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1};
    if (c.type == kModelListProcessor) {
      std::memcpy(record, position, 12);
      std::memcpy(record + 16, normal, 12);
      for (size_t k = 0; k < c.influences.size(); ++k) {
        const int32_t m = c.influences[k].matrix;
        std::memcpy(record + 32 + 8 * k, &m, 4);
        std::memcpy(record + 36 + 8 * k, &c.influences[k].weight, 4);
      }
      list.processor_vertex_size = 96;
      list.max_influences = static_cast<int>(c.influences.size()) > 4 ? 4 : static_cast<int>(c.influences.size());
    } else {
      const bool eight = c.type == kModelListEightBone;
      std::memcpy(record + (eight ? 48 : 16), position, 12);
      std::memcpy(record + 32, normal, 12);
      for (size_t k = 0; k < c.influences.size(); ++k) {
        std::memcpy(record + 4 * k, &c.influences[k].weight, 4);
        record[k < 4 ? 44 + k : 56 + k] = static_cast<uint8_t>(c.influences[k].matrix);
      }
    }
    list.vertex_records = record;
    const int32_t numbers[4] = {0, 3, 5, 7};
    std::memcpy(list.matrix_numbers, numbers, sizeof numbers);

    Matrix4x3F f[8] = {};
    Matrix4x3D d[8] = {};
    for (int j = 0; j < 8; ++j)
      for (int r = 0; r < 3; ++r) f[j].m[r][r] = j == 3 ? 2.0f : 1.0f;
    f[0].m[0][3] = 10.0f;
    for (int r = 0; r < 3; ++r) f[7].m[r][3] = 100.0f;
    void* pointers[8];
    for (int j = 0; j < 8; ++j) {
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) d[j].m[r][col] = f[j].m[r][col];
      pointers[j] = c.double_matrices ? static_cast<void*>(&d[j]) : static_cast<void*>(&f[j]);
    }
    ModelBaseFrame base_frame{};
    base_frame.skinning_matrix_count = 8;
    ModelFrame frame{};
    frame.matrix_pointers = pointers;
    float copy[3] = {5, 5, 5};
    ModelShapeBufferPair pair{copy, nullptr};
    ModelTriangleList model_list{nullptr, &pair};
    GetModelDrawSettings().double_matrix_mode = c.double_matrices ? 1 : 0;
    EXPECT_TRUE(MV1_D3D9_SkinOnProcessor(&base_frame, &list, &frame, c.shaped ? &model_list : nullptr)) << c.name;
    GetModelDrawSettings().double_matrix_mode = 0;
    float got[6];
    std::memcpy(got, MV1_D3D9_SoftwareVertices(&list), sizeof got);
    EXPECT_EQ(std::vector<float>(got, got + 6), c.expected) << c.name;
    MV1_D3D9_ReleaseTriangleListData(&list);
  }
}

// One vertex at (0, 0, 5) facing the camera (normal (0, 0, -1)) with an identity view, lit by a
// light shining along +z.
TEST(D3D9ModelSoftware, ToonLightingGivesColoursAndGradationCoordinates) {
  struct Case {
    const char* name;
    int type;
    int light_kind;
    float cos_inner, cos_outer;
    std::vector<int> diffuse;   // blue, green, red, alpha
    std::vector<int> specular;
    float set1, set2[2];
  };
  const Case cases[] = {
      {"second toon kind", 2, 3, 0, 0, {101, 126, 176, 255}, {25, 25, 25, 128}, 1.0f, {0.5f, 0.5f}},
      {"first toon kind", 1, 3, 0, 0, {50, 100, 200, 255}, {100, 100, 100, 128}, 0.8f, {0.25f, 0.25f}},
      // Cone cosines 5.96e-8 apart: the gap is taken as 1e-7, so the spot factor is 0.596, not 1.
      {"a spot with a vanishing cone gap", 2, 2, 1.0f, 0.99999994f, {101, 126, 176, 255}, {14, 14, 14, 128}, 0.596f,
       {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    ListBase lb({ListShape{kModelListRigid, 1, 3}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    ASSERT_TRUE(MV1_D3D9_AllocSoftwareVertices(&list));
    const float p[3] = {0, 0, 5}, n[3] = {0, 0, -1};
    std::memcpy(MV1_D3D9_SoftwareVertices(&list), p, 12);
    std::memcpy(MV1_D3D9_SoftwareVertices(&list) + 12, n, 12);
    D3D9ToonLight light{};
    light.kind = c.light_kind;
    light.direction[2] = 1.0f;
    light.cos_half_inner = c.cos_inner;
    light.cos_half_outer = c.cos_outer;
    light.attenuation[0] = 1.0f;
    for (int i = 0; i < 3; ++i) light.diffuse[i] = 0.5f, light.specular[i] = 0.25f, light.ambient[i] = 0.1f;
    D3D9ToonInputs in{};
    in.material_type = c.type;
    const uint8_t diffuse[4] = {200, 100, 50, 255}, specular[4] = {100, 100, 100, 128};
    std::memcpy(in.diffuse, diffuse, 4);
    std::memcpy(in.specular, specular, 4);
    for (int i = 0; i < 3; ++i) in.scene_ambient[i] = 0.2f;
    in.power = 4.0f;
    for (int i = 0; i < 4; ++i) in.view[i][i] = 1.0f;
    in.light_count = 1;
    in.lights = &light;
    in.sphere_map = 1;
    MV1_D3D9_ComputeToonVertexLighting(&list, in, 0, nullptr);
    const uint8_t* v = MV1_D3D9_SoftwareVertices(&list);
    EXPECT_EQ(std::vector<int>(v + 24, v + 28), c.diffuse) << c.name;
    EXPECT_EQ(std::vector<int>(v + 28, v + 32), c.specular) << c.name;
    float sets[6];
    std::memcpy(sets, v + 48, 8);
    std::memcpy(sets + 2, v + 64, 8);
    EXPECT_NEAR(sets[0], c.set1, 1e-3f) << c.name;
    EXPECT_NEAR(sets[1], c.set1, 1e-3f) << c.name;
    EXPECT_NEAR(sets[2], c.set2[0], 1e-3f) << c.name;
    EXPECT_NEAR(sets[3], c.set2[1], 1e-3f) << c.name;
    MV1_D3D9_ReleaseTriangleListData(&list);
  }
}

}  // namespace d3d9_model_software_test
