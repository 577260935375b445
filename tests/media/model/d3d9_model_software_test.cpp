// The system-memory vertices of the Direct3D 9 fixed-function path: their layout, skinning on the
// processor for every skinned kind, the full-brightness colour and the toon vertex lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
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

// Every row of the memory vertices' format: position, normal and both colours, then the mesh's
// sets and the two gradation sets, four floats each (n + 2 sets of format code 2).
TEST(D3D9ModelSoftware, VertexFormatDescribesEveryCountOfMeshSets) {
  const struct {
    const char* row;
    int sets;
    uint32_t texture_part;
  } rows[] = {{"n 0", 0, 0x000A0200}, {"n 1", 1, 0x002A0300}, {"n 2", 2, 0x00AA0400}, {"n 3", 3, 0x02AA0500},
              {"n 4", 4, 0x0AAA0600}, {"n 5", 5, 0x2AAA0700}, {"n 6", 6, 0xAAAA0800}};
  for (const auto& r : rows) {
    const uint32_t format = MV1_D3D9_SoftwareVertexFormat(r.sets);
    EXPECT_EQ(format, 0xD2u | r.texture_part) << r.row;
    // Independently: the set count in bits 8 to 11 and a four-float code (2) for each set.
    uint32_t codes = 0;
    for (int k = 0; k < r.sets + 2; ++k) codes |= 2u << (16 + 2 * k);
    EXPECT_EQ(format, 0xD2u | (static_cast<uint32_t>(r.sets + 2) << 8) | codes) << r.row;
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

// Seven vertices of every skinned kind, blended from nine matrices with fractional entries, against
// the blend written out from its formula: the first matrix alone for a first weight of exactly 1,
// else w0 x M0 and then every further non-zero weight in order, up to a -1 matrix number or the
// last slot; then the position with its translation and the normal without it. Float matrices
// are blended in float, double matrices in double and rounded when stored, so the comparison is
// exact: a change of the summation order, of the precision or of a skipped influence moves the
// last bit.
template <typename Real, typename Matrix>
void SkinModel(const std::vector<std::pair<const Matrix*, float>>& influences, const float p[3], const float n[3],
               float out[6]) {
  Real m[3][4];
  const Matrix* first = influences[0].first;
  if (influences[0].second == 1.0f) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = static_cast<Real>(first->m[r][c]);
  } else {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = static_cast<Real>(influences[0].second) * static_cast<Real>(first->m[r][c]);
    for (size_t k = 1; k < influences.size(); ++k) {
      if (influences[k].second == 0.0f) continue;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
          m[r][c] = m[r][c] + static_cast<Real>(influences[k].second) * static_cast<Real>(influences[k].first->m[r][c]);
    }
  }
  for (int r = 0; r < 3; ++r) {
    Real pos = m[r][0] * static_cast<Real>(p[0]);
    pos = pos + m[r][1] * static_cast<Real>(p[1]);
    pos = pos + m[r][2] * static_cast<Real>(p[2]);
    out[r] = static_cast<float>(pos + m[r][3]);
    Real nor = m[r][0] * static_cast<Real>(n[0]);
    nor = nor + m[r][1] * static_cast<Real>(n[1]);
    out[3 + r] = static_cast<float>(nor + m[r][2] * static_cast<Real>(n[2]));
  }
}

TEST(D3D9ModelSoftware, SkinningMatchesTheBlendFormulaBitForBitOnEveryKind) {
  constexpr int kVertices = 7, kMatrices = 9, kPairs = 5, kProcessorRecord = 32 + 8 * kPairs;
  Matrix4x3F f[kMatrices];
  Matrix4x3D d[kMatrices];
  for (int j = 0; j < kMatrices; ++j)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        d[j].m[r][c] = (r == c ? 1.0 : 0.0) + (j + 1) * 0.1 + (r * 4 + c) / 7.0 - (j % 3) * 0.37;
        f[j].m[r][c] = static_cast<float>(d[j].m[r][c]);
      }
  // Bone slots of the four- and eight-bone lists name these matrices.
  const int32_t numbers[8] = {2, 5, 0, 7, 1, 3, 8, 4};
  // Vertex i's influence k: its matrix (processor) or slot (bones) and its weight. Vertex 0 has a
  // first weight of 1 with further weights that must not count; vertex 2 a zero weight between
  // others; processor vertices end at a -1 after 1 + i % 5 pairs.
  auto weight_of = [](int i, int k) {
    if (i == 0 && k == 0) return 1.0f;
    if (i == 2 && k == 1) return 0.0f;
    return 0.1f * static_cast<float>(k + 1) + 0.03f * static_cast<float>(i);
  };
  for (const int16_t type : {kModelListFourBone, kModelListEightBone, kModelListProcessor}) {
    for (const bool double_mode : {false, true}) {
      for (const bool shaped : {false, true}) {
        const bool processor = type == kModelListProcessor, eight = type == kModelListEightBone;
        const int record_size = processor ? kProcessorRecord : eight ? 64 : 48;
        const int slots = processor ? kPairs : eight ? 8 : 4;
        ListBase lb({ListShape{type, kVertices, 3, 0, 1, 8}}, false);
        ModelBaseTriangleList& list = lb.list(0);
        alignas(16) uint8_t records[kVertices * kProcessorRecord + 16] = {};
        float copy[3 * kVertices];
        std::vector<std::vector<std::pair<int, float>>> chosen(kVertices);  // matrix index, weight
        for (int i = 0; i < kVertices; ++i) {
          uint8_t* r = records + i * record_size;
          const float position[3] = {1.5f + 0.37f * static_cast<float>(i), -2.25f + static_cast<float>(i),
                                     0.8f * static_cast<float>(i) + 0.1f};
          const float normal[3] = {0.3f + static_cast<float>(i), -0.7f, 1.1f};
          for (int a = 0; a < 3; ++a) copy[3 * i + a] = position[a] * 0.5f - 1.0f;
          std::memcpy(r + (processor ? 0 : eight ? 48 : 16), position, 12);
          std::memcpy(r + (processor ? 16 : 32), normal, 12);
          const int used = processor ? 1 + i % kPairs : slots;
          for (int k = 0; k < slots; ++k) {
            const float w = weight_of(i, k);
            if (processor) {
              const int32_t m = k < used ? (i * 3 + k * 2) % kMatrices : -1;
              std::memcpy(r + 32 + 8 * k, &m, 4);
              std::memcpy(r + 36 + 8 * k, &w, 4);
              if (k < used) chosen[i].push_back({m, w});
            } else {
              const uint8_t slot = static_cast<uint8_t>((i + k) % 8);
              std::memcpy(r + 4 * k, &w, 4);
              r[k < 4 ? 44 + k : 56 + k] = slot;
              chosen[i].push_back({numbers[slot], w});
            }
          }
        }
        list.vertex_records = records;
        list.processor_vertex_size = kProcessorRecord;
        list.max_influences = kPairs;
        list.matrix_count = 8;
        std::memcpy(list.matrix_numbers, numbers, sizeof numbers);
        void* pointers[kMatrices];
        for (int j = 0; j < kMatrices; ++j) pointers[j] = double_mode ? static_cast<void*>(&d[j]) : static_cast<void*>(&f[j]);
        ModelBaseFrame base_frame{};
        base_frame.skinning_matrix_count = kMatrices;
        ModelFrame frame{};
        frame.matrix_pointers = pointers;
        ModelShapeBufferPair pair{copy, nullptr};
        ModelTriangleList model_list{nullptr, &pair};
        GetModelDrawSettings().double_matrix_mode = double_mode ? 1 : 0;
        ASSERT_TRUE(MV1_D3D9_SkinOnProcessor(&base_frame, &list, &frame, shaped ? &model_list : nullptr));
        GetModelDrawSettings().double_matrix_mode = 0;
        const std::string name = std::to_string(type) + (double_mode ? " double" : " float") + (shaped ? " shaped" : "");
        const int stride = MV1_D3D9_SoftwareStride(&list);
        for (int i = 0; i < kVertices; ++i) {
          const uint8_t* r = records + i * record_size;
          float p[3], n[3], want[6], got[6];
          std::memcpy(p, shaped ? copy + 3 * i : reinterpret_cast<const float*>(r + (processor ? 0 : eight ? 48 : 16)), 12);
          std::memcpy(n, r + (processor ? 16 : 32), 12);
          if (double_mode) {
            std::vector<std::pair<const Matrix4x3D*, float>> in;
            for (const auto& [m, w] : chosen[i]) in.push_back({&d[m], w});
            SkinModel<double, Matrix4x3D>(in, p, n, want);
          } else {
            std::vector<std::pair<const Matrix4x3F*, float>> in;
            for (const auto& [m, w] : chosen[i]) in.push_back({&f[m], w});
            SkinModel<float, Matrix4x3F>(in, p, n, want);
          }
          std::memcpy(got, MV1_D3D9_SoftwareVertices(&list) + static_cast<size_t>(i) * stride, sizeof got);
          for (int a = 0; a < 6; ++a) EXPECT_EQ(got[a], want[a]) << name << " vertex " << i << " value " << a;
        }
        MV1_D3D9_ReleaseTriangleListData(&list);
      }
    }
  }
}

// A toon light of the kind given shining along +z, unattenuated, with diffuse 0.5, specular 0.25
// and ambient 0.1 on every channel.
D3D9ToonLight LightAlongZ(int kind) {
  D3D9ToonLight light{};
  light.kind = kind;
  light.direction[2] = 1.0f;
  light.attenuation[0] = 1.0f;
  for (int i = 0; i < 3; ++i) light.diffuse[i] = 0.5f, light.specular[i] = 0.25f, light.ambient[i] = 0.1f;
  return light;
}

// Toon inputs of the material type given under `light` alone, seen through the identity view:
// diffuse (200, 100, 50, 255), specular (100, 100, 100, 128) of power 4, no scene ambient.
D3D9ToonInputs OneLightToonInputs(int type, const D3D9ToonLight* light) {
  D3D9ToonInputs in{};
  in.material_type = type;
  const uint8_t diffuse[4] = {200, 100, 50, 255}, specular[4] = {100, 100, 100, 128};
  std::memcpy(in.diffuse, diffuse, 4);
  std::memcpy(in.specular, specular, 4);
  in.power = 4.0f;
  for (int i = 0; i < 4; ++i) in.view[i][i] = 1.0f;
  in.light_count = 1;
  in.lights = light;
  return in;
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
    D3D9ToonLight light = LightAlongZ(c.light_kind);
    light.cos_half_inner = c.cos_inner;
    light.cos_half_outer = c.cos_outer;
    D3D9ToonInputs in = OneLightToonInputs(c.type, &light);
    for (int i = 0; i < 3; ++i) in.scene_ambient[i] = 0.2f;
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

// The first toon kind under a directional light of diffuse (-0.5, 0.5, 0.5) facing the vertex:
// the diffuse sum's full-brightness colour is (-1, 1, 1), so the red byte 200 x -1 is dark (0),
// not a wrapped bright value; blue and green keep their bytes.
TEST(D3D9ModelSoftware, ToonLightingOfTheFirstKindDarkensAChannelOfNegativeLight) {
  ListBase lb({ListShape{kModelListRigid, 1, 3}}, false);
  ModelBaseTriangleList& list = lb.list(0);
  ASSERT_TRUE(MV1_D3D9_AllocSoftwareVertices(&list));
  const float p[3] = {0, 0, 5}, n[3] = {0, 0, -1};
  std::memcpy(MV1_D3D9_SoftwareVertices(&list), p, 12);
  std::memcpy(MV1_D3D9_SoftwareVertices(&list) + 12, n, 12);
  D3D9ToonLight light = LightAlongZ(3);
  light.diffuse[0] = -0.5f;
  D3D9ToonInputs in = OneLightToonInputs(1, &light);
  for (int i = 0; i < 3; ++i) in.scene_ambient[i] = 0.2f;
  MV1_D3D9_ComputeToonVertexLighting(&list, in, 0, nullptr);
  const uint8_t* v = MV1_D3D9_SoftwareVertices(&list);
  EXPECT_EQ(std::vector<int>(v + 24, v + 28), (std::vector<int>{50, 100, 0, 255}));
  EXPECT_EQ(std::vector<int>(v + 28, v + 32), (std::vector<int>{100, 100, 100, 128}));
  float set1[2];
  std::memcpy(set1, v + 48, 8);
  EXPECT_NEAR(set1[0], 0.8f, 1e-6f);  // largest of 0.2 + (-0.4, 0.6, 0.6)
  MV1_D3D9_ReleaseTriangleListData(&list);
}

// A mesh without a coordinate set of its own has vertices of 64 bytes, whose format carries two
// sets (0 and the first gradation set): the lighting fills set 1 and writes nothing past the
// vertex, whichever toon kind and sphere switch, so every vertex keeps its own position and
// normal and the array's end is not overrun.
TEST(D3D9ModelSoftware, ToonLightingStaysInsideEachVertexWhenTheMeshHasNoSetOfItsOwn) {
  struct Case {
    const char* name;
    int type;
    int sphere_map;
  };
  const Case cases[] = {{"first toon kind", 1, 0}, {"second toon kind with a sphere map", 2, 1},
                        {"second toon kind", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBase lb({ListShape{kModelListRigid, 3, 3, 0, 1, 1, 0, false, 0}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    ASSERT_TRUE(MV1_D3D9_AllocSoftwareVertices(&list));
    ASSERT_EQ(MV1_D3D9_SoftwareStride(&list), 64);
    uint8_t* block = MV1_D3D9_SoftwareVertices(&list);
    const float n[3] = {0, 0, -1};
    for (int k = 0; k < 3; ++k) {
      const float p[3] = {static_cast<float>(k) + 0.5f, 2.0f * static_cast<float>(k), 5.0f};
      std::memcpy(block + 64 * k, p, 12);
      std::memcpy(block + 64 * k + 12, n, 12);
    }
    const std::vector<uint8_t> before(block, block + 3 * 64);
    const D3D9ToonLight light = LightAlongZ(3);
    D3D9ToonInputs in = OneLightToonInputs(c.type, &light);
    in.sphere_map = c.sphere_map;
    MV1_D3D9_ComputeToonVertexLighting(&list, in, 0, nullptr);
    for (int k = 0; k < 3; ++k) {
      const uint8_t* v = block + 64 * k;
      EXPECT_EQ(std::vector<uint8_t>(v, v + 24), std::vector<uint8_t>(before.begin() + 64 * k, before.begin() + 64 * k + 24))
          << "vertex " << k << " lost its position or normal";
      float set1[2];
      std::memcpy(set1, v + 48, 8);
      // The light faces the normal straight on: N.L = 1 for the second kind; the first kind's
      // largest channel of ambient + (diffuse x N.L + ambient) is 0 + 0.5 + 0.1.
      EXPECT_NEAR(set1[0], c.type == 2 ? 1.0f : 0.6f, 1e-6f) << "vertex " << k;
      EXPECT_EQ(set1[0], set1[1]) << "vertex " << k;
    }
    EXPECT_EQ(MV1_D3D9_ReleaseTriangleListData(&list), 0);
  }
}

// The toon lighting of the processor path from its formulas, in double precision: each light's
// direction, distance attenuation and cone factor, the half-vector specular, and the two
// material kinds' sums and outputs (colours blue, green, red, alpha; gradation sets 1 and 2).
struct ToonModelVertex {
  double diffuse[4], specular[4], set1, set2[2];
};
ToonModelVertex ToonModel(const D3D9ToonInputs& in, const uint8_t diffuse[4], const uint8_t specular[4],
                          const float p_in[3], const float n_in[3], const float (*matrix)[4], int scaled) {
  using V = std::vector<double>;
  auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto unit = [&](V v) {
    const double l = std::sqrt(dot(v, v));
    for (double& c : v) c /= l;
    return v;
  };
  auto point = [](const float (*m)[4], const V& v) {
    V out(3);
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + m[3][c];
    return out;
  };
  auto turn = [](const float (*m)[4], const V& v) {
    V out(3);
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
    return out;
  };
  V p{p_in[0], p_in[1], p_in[2]}, n{n_in[0], n_in[1], n_in[2]};
  if (matrix != nullptr) {
    p = point(matrix, p);
    n = unit(turn(matrix, n));
  }
  if (scaled != 0) n = unit(n);
  const V p_view = point(in.view, p), n_view = turn(in.view, n);
  const V eye = unit({-p_view[0], -p_view[1], -p_view[2]});
  double intensity = 0;
  V diffuse_sum(3), ambient_sum(3), specular_sum(3), colour_sum(3);
  for (int k = 0; k < in.light_count; ++k) {
    const D3D9ToonLight& light = in.lights[k];
    V l(3);
    double fade = 1;
    if (light.kind == 3) {
      l = {-light.direction[0], -light.direction[1], -light.direction[2]};
    } else {
      const V to{light.position[0] - p[0], light.position[1] - p[1], light.position[2] - p[2]};
      const double d = std::sqrt(dot(to, to));
      l = {to[0] / d, to[1] / d, to[2] / d};
      fade = 1 / (light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d);
      if (light.kind == 2) {
        const double rho = -dot(l, {light.direction[0], light.direction[1], light.direction[2]});
        const double inner = light.cos_half_inner, outer = light.cos_half_outer;
        fade *= rho < outer ? 0 : rho > inner ? 1 : (rho - outer) / (std::fabs(inner - outer) < 1e-7 ? 1e-7 : inner - outer);
      }
    }
    const double facing = std::max(0.0, dot(n, l));
    const V l_view = turn(in.view, l);
    const V half = unit({eye[0] + l_view[0], eye[1] + l_view[1], eye[2] + l_view[2]});
    double s = std::max(0.0, std::pow(dot(n_view, half), static_cast<double>(in.power)));
    if (light.kind != 3) s *= fade;
    for (int c = 0; c < 3; ++c) {
      specular_sum[c] += light.specular[c] * s;
      if (in.material_type == 2) {
        diffuse_sum[c] += light.diffuse[c];
        ambient_sum[c] += light.ambient[c];
      } else {
        diffuse_sum[c] += light.diffuse[c] * facing * fade;
        colour_sum[c] += (light.diffuse[c] * facing + light.ambient[c]) * fade;
      }
    }
    intensity += facing * fade;
  }
  auto brightest = [](const V& c) {
    const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    if (c[0] + c[1] + c[2] < 0.00001 || hi - lo < 0.00001) return V{1, 1, 1};
    V out(3);
    for (int i = 0; i < 3; ++i)
      out[i] = c[i] == hi ? 1 : c[i] == lo ? 1 - (hi - lo) / hi : 1 - (1 - (c[i] - lo) / (hi - lo)) * ((hi - lo) / hi);
    return out;
  };
  ToonModelVertex out{};
  for (int c = 0; c < 3; ++c) {
    double d, s;
    if (in.material_type == 2) {
      d = std::floor(std::clamp(diffuse[c] * diffuse_sum[c] + (in.scene_ambient[c] + ambient_sum[c]) * 255, 0.0, 254.9999));
      s = std::floor(std::clamp(specular[c] * specular_sum[c], 0.0, 254.9999));
    } else {
      d = std::floor(diffuse[c] * brightest(diffuse_sum)[c]);
      s = std::floor(specular[c] * brightest(specular_sum)[c]);
    }
    out.diffuse[2 - c] = d;
    out.specular[2 - c] = s;
  }
  out.diffuse[3] = diffuse[3];
  out.specular[3] = specular[3];
  if (in.material_type == 2) {
    out.set1 = intensity;
    out.set2[0] = n_view[0] * 0.5 + 0.5;
    out.set2[1] = 0.5 - n_view[1] * 0.5;
  } else {
    out.set1 = std::max({in.scene_ambient[0] + colour_sum[0], in.scene_ambient[1] + colour_sum[1],
                         in.scene_ambient[2] + colour_sum[2]});
    out.set2[0] = out.set2[1] = std::max({specular_sum[0], specular_sum[1], specular_sum[2]});
  }
  return out;
}

// Three vertices of a list lit against the model above: a point light fading with distance by all
// three factors, a spot light with the vertex between its cones (a fraction), inside its inner
// cone (1) or outside its outer one (0), a directional light, several lights summed, a world
// matrix that turns and moves, the scaled switch, a view that turns and moves, the vertices' own
// colours in place of the material's, and set 2 left as it was without a sphere map. Colour bytes
// within 1 (the processor sums in single precision before truncating), coordinates within 2e-5.
TEST(D3D9ModelSoftware, ToonLightingFollowsItsFormulasForEveryLightAndSwitch) {
  D3D9ToonLight point{};
  point.kind = 1;
  const float point_at[3] = {3, 4, -2};
  std::copy(point_at, point_at + 3, point.position);
  const float point_fade[3] = {0.5f, 0.125f, 0.03125f};
  std::copy(point_fade, point_fade + 3, point.attenuation);
  D3D9ToonLight spot = point;
  spot.kind = 2;
  const float spot_at[3] = {0, 0, -6}, spot_dir[3] = {0, 0, 1};
  std::copy(spot_at, spot_at + 3, spot.position);
  std::copy(spot_dir, spot_dir + 3, spot.direction);
  D3D9ToonLight directional{};
  directional.kind = 3;
  const float down[3] = {0.48f, -0.6f, 0.64f};
  std::copy(down, down + 3, directional.direction);
  for (D3D9ToonLight* l : {&point, &spot, &directional})
    for (int c = 0; c < 3; ++c) {
      l->diffuse[c] = 0.3f + 0.1f * c;
      l->specular[c] = 0.6f - 0.15f * c;
      l->ambient[c] = 0.05f * (c + 1);
    }
  // A quarter turn about z and a move; a view turned about y and moved back.
  const float world[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0.5f, -1, 2, 1}};
  const float view[4][4] = {{0.8f, 0, -0.6f, 0}, {0, 1, 0, 0}, {0.6f, 0, 0.8f, 0}, {0, 0, 9, 1}};
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  struct Case {
    const char* name;
    int type;
    std::vector<D3D9ToonLight> lights;
    float cos_inner, cos_outer;  // the spot light's, when it is one of them
    bool matrix, scaled, turned_view, vertex_colours, sphere_map;
  };
  const Case cases[] = {
      {"second kind: a point light fading by distance", 2, {point}, 0, 0, false, false, false, false, true},
      {"second kind: point, spot between its cones and directional, summed", 2, {point, spot, directional}, 0.999f,
       0.9f, false, false, false, false, true},
      {"second kind: turned and moved, scaled, a turned view, no sphere map", 2, {spot, directional}, 0.9995f, 0.95f,
       true, true, true, false, false},
      {"second kind: the spot outside its outer cone adds nothing lit", 2, {spot}, 0.99999f, 0.99998f, false, false,
       false, false, true},
      {"second kind: scaled without a matrix, the stored normals made unit", 2, {point, directional}, 0, 0, false, true,
       false, false, true},
      {"first kind: point and directional, the vertices' own colours", 1, {point, directional}, 0, 0, false, false,
       false, true, false},
      {"first kind: the spot inside its inner cone, turned and moved, a turned view", 1, {spot, point}, 0.5f, 0.4f,
       true, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBase lb({ListShape{kModelListRigid, 3, 3}}, false);
    ModelBaseTriangleList& list = lb.list(0);
    auto* mesh = const_cast<ModelBaseMesh*>(list.mesh);
    mesh->use_vertex_diffuse = mesh->use_vertex_specular = c.vertex_colours ? 1 : 0;
    auto* mesh_vertices = static_cast<ModelMeshVertex*>(const_cast<void*>(mesh->vertices));
    ASSERT_TRUE(MV1_D3D9_AllocSoftwareVertices(&list));
    const int stride = MV1_D3D9_SoftwareStride(&list);
    uint8_t* block = MV1_D3D9_SoftwareVertices(&list);
    const float positions[3][3] = {{0.5f, -0.25f, 1}, {-1, 0.75f, 0.5f}, {0.25f, 1, -1.5f}};
    const float normals[3][3] = {{0.2f, -0.3f, -0.9f}, {-0.6f, 0.1f, -0.7f}, {0.9f, 0.2f, -0.4f}};
    const float kUntouched[2] = {-7.0f, -7.0f};
    for (int k = 0; k < 3; ++k) {
      std::memcpy(block + k * stride, positions[k], 12);
      std::memcpy(block + k * stride + 12, normals[k], 12);
      std::memcpy(block + k * stride + 64, kUntouched, 8);
      const uint8_t own_diffuse[4] = {static_cast<uint8_t>(60 + 40 * k), 150, static_cast<uint8_t>(220 - 50 * k), 200};
      const uint8_t own_specular[4] = {90, static_cast<uint8_t>(30 * k + 20), 250, 77};
      std::memcpy(mesh_vertices[k].diffuse, own_diffuse, 4);
      std::memcpy(mesh_vertices[k].specular, own_specular, 4);
    }
    std::vector<D3D9ToonLight> lights = c.lights;
    for (D3D9ToonLight& l : lights)
      if (l.kind == 2) l.cos_half_inner = c.cos_inner, l.cos_half_outer = c.cos_outer;
    D3D9ToonInputs in{};
    in.material_type = c.type;
    const uint8_t diffuse[4] = {210, 120, 60, 255}, specular[4] = {180, 90, 240, 128};
    std::memcpy(in.diffuse, diffuse, 4);
    std::memcpy(in.specular, specular, 4);
    const float ambient[3] = {0.15f, 0.1f, 0.2f};
    std::copy(ambient, ambient + 3, in.scene_ambient);
    in.power = 6.0f;
    std::memcpy(in.view, c.turned_view ? view : identity, sizeof in.view);
    in.light_count = static_cast<int>(lights.size());
    in.lights = lights.data();
    in.sphere_map = c.sphere_map ? 1 : 0;
    MV1_D3D9_ComputeToonVertexLighting(&list, in, c.scaled ? 1 : 0, c.matrix ? world : nullptr);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("vertex " + std::to_string(k));
      uint8_t d[4], s[4];
      std::memcpy(d, diffuse, 4);
      std::memcpy(s, specular, 4);
      if (c.vertex_colours)
        for (int i = 0; i < 3; ++i) d[i] = mesh_vertices[k].diffuse[2 - i], s[i] = mesh_vertices[k].specular[2 - i];
      if (c.vertex_colours) d[3] = mesh_vertices[k].diffuse[3], s[3] = mesh_vertices[k].specular[3];
      const ToonModelVertex want = ToonModel(in, d, s, positions[k], normals[k], c.matrix ? world : nullptr, c.scaled);
      const uint8_t* v = block + k * stride;
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[24 + i], want.diffuse[i], 1.0) << "diffuse byte " << i;
        EXPECT_NEAR(v[28 + i], want.specular[i], 1.0) << "specular byte " << i;
      }
      float sets[4];
      std::memcpy(sets, v + 48, 8);
      std::memcpy(sets + 2, v + 64, 8);
      EXPECT_NEAR(sets[0], want.set1, 2e-5 * std::max(1.0, std::fabs(want.set1)));
      EXPECT_NEAR(sets[1], want.set1, 2e-5 * std::max(1.0, std::fabs(want.set1)));
      const bool set2 = c.type == 1 || c.sphere_map;
      EXPECT_NEAR(sets[2], set2 ? want.set2[0] : kUntouched[0], 2e-5);
      EXPECT_NEAR(sets[3], set2 ? want.set2[1] : kUntouched[1], 2e-5);
    }
    MV1_D3D9_ReleaseTriangleListData(&list);
  }
}

}  // namespace d3d9_model_software_test
