// The Direct3D 9 model material arithmetic: what each material feature does to the four shader
// selection codes, what a list kind adds, the outline code and the alpha blend of every mode.
#include <gtest/gtest.h>

#include "media/d3d9/d3d9_model.h"

namespace ZiDiv {

// Compares all four codes, so a change in just one of them fails a test. It stands in the
// namespace of ModelShaderSelection because EXPECT_EQ looks the operator up through its argument's
// type; a using directive in the test's namespace would not make it visible there.
bool operator==(const ModelShaderSelection& a, const ModelShaderSelection& b) {
  return a.vertex == b.vertex && a.vertex2 == b.vertex2 && a.pixel == b.pixel && a.pixel2 == b.pixel2;
}
// Lets a failed EXPECT_EQ print the codes as numbers in the order vertex, vertex2, pixel, pixel2,
// found by the same lookup as the comparison.
std::ostream& operator<<(std::ostream& o, const ModelShaderSelection& s) {
  return o << s.vertex << " " << s.vertex2 << " " << s.pixel << " " << s.pixel2;
}

}  // namespace ZiDiv

namespace d3d9_model_material_test {

using namespace ZiDiv;

// Each row turns on few features, so a wrong total points at the one that moved. A sphere map of
// -1 means none and overrules the mode: type 2 with mode 1 gives pixel code 3520 with a map but
// 2880 without. Type 3 gives 691200 = 3 x 230400; type 5 gives 1152001 = 5 x 230400 + 1, the 1
// being what is left of the starting 19.
TEST(D3D9ModelMaterial, MaterialFeaturesMoveTheSelectionCodes) {
  struct Case {
    const char* name;
    // Filled by position from ten plain integers, so reordering the fields of the struct would
    // silently change what every row means.
    D3D9MaterialSelectionInputs in;
    ModelShaderSelection before;
    ModelShaderSelection after;
  };
  // type, diffuse and specular gradation blend, sphere map, sphere mode, textures, second-layer
  // blend, normal map, specular, specular map
  const Case cases[] = {
      {"a plain material", {0, 0, 0, -1, 0, 1, 0, 0, 0, 0}, {5, 6, 7, 8}, {5, 6, 7, 8}},
      {"toon with both gradation blends", {1, 2, 1, -1, 0, 1, 0, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 2161, 163297}},
      {"toon specular blend without specular", {1, 0, 1, -1, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1920, 161280}},
      {"second toon, sphere kind 2", {2, 0, 0, 0, 2, 1, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 3200, 172032}},
      {"second toon, sphere kind 1", {2, 0, 0, 3, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 3520, 174720}},
      {"second toon without a sphere map", {2, 0, 0, -1, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2880, 169344}},
      {"own shaders clear their digits", {5, 0, 0, -1, 0, 1, 0, 0, 0, 0}, {7975, 9, 19, 167}, {0, 9, 1152001, 1}},
      {"a negative code keeps its sign", {3, 0, 0, -1, 0, 1, 0, 0, 0, 0}, {-3, 0, 0, 0}, {0, 0, 691200, 0}},
      {"two layers", {0, 0, 0, -1, 0, 2, 1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 7680, 32256}},
      {"a normal map", {0, 0, 0, -1, 0, 1, 0, 1, 0, 0}, {0, 0, 0, 0}, {160, 4, 20, 168}},
      {"a specular map", {0, 0, 0, -1, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 40, 336}},
  };
  for (const Case& c : cases) {
    // The adjustment works in place on a copy of the row's starting codes; the rows that do not
    // start from zero show what it keeps of them.
    ModelShaderSelection codes = c.before;
    MV1_D3D9_AdjustShaderSelection(&codes, c.in);
    EXPECT_EQ(codes, c.after) << c.name;
  }
}

TEST(D3D9ModelMaterial, ListKindsAndTheOutlineChooseTheirVertexCodes) {
  struct Case {
    int kind;
    bool packed;
    int vertex, vertex2;
  };
  // A packed rigid list takes the four-bone codes (320 and 8), an unpacked one adds nothing, and
  // the packed flag has no effect on a processor list.
  for (const Case& c : {Case{kModelListEightBone, false, 640, 16}, Case{kModelListFourBone, false, 320, 8},
                        Case{kModelListRigid, true, 320, 8}, Case{kModelListRigid, false, 0, 0},
                        Case{kModelListProcessor, true, 0, 0}}) {
    // The pixel codes start at 3 and 4 rather than 0, so a skin selection that cleared or changed
    // them would show.
    ModelShaderSelection codes{0, 0, 3, 4};
    MV1_D3D9_AddSkinSelection(&codes, c.kind, c.packed);
    EXPECT_EQ(codes, (ModelShaderSelection{c.vertex, c.vertex2, 3, 4})) << c.kind << " " << c.packed;
  }
  EXPECT_EQ(MV1_D3D9_OutlineVertexCode(0, 3), 7680);
  EXPECT_EQ(MV1_D3D9_OutlineVertexCode(1, 2), 7760);
}

// The alpha-multiply flag moves the mesh's source factor in mode 1 from 5 to 2, while the outline
// keeps 5 with the flag set. Modes 3 and 14 have a blend for the mesh but none for the outline.
TEST(D3D9ModelMaterial, BlendModesOfTheMeshAndTheOutline) {
  struct Case {
    int mode;
    int alpha_multiply;
    bool outline;
    bool sets;
    D3D9ModelBlend blend;
  };
  const Case cases[] = {
      {0, 0, false, true, {-1, 0, 0, 0}},  {1, 0, false, true, {1, 5, 6, 1}},  {1, 1, false, true, {1, 2, 6, 1}},
      {2, 1, false, true, {1, 2, 2, 1}},   {3, 0, false, true, {1, 5, 2, 3}},  {4, 1, false, true, {1, 1, 3, 1}},
      {11, 0, false, true, {1, 1, 3, 1}},  {10, 1, false, true, {1, 5, 6, 1}}, {14, 0, false, true, {1, 2, 1, 1}},
      {5, 0, false, false, {}},            {9, 0, false, false, {}},           {12, 0, false, false, {}},
      {13, 0, false, false, {}},           {15, 0, false, false, {}},          {0, 0, true, true, {-1, 0, 0, 0}},
      {1, 1, true, true, {1, 5, 6, 1}},    {10, 0, true, true, {1, 5, 6, 1}},  {2, 1, true, true, {1, 5, 2, 1}},
      {4, 0, true, true, {1, 1, 3, 1}},    {3, 0, true, false, {}},            {14, 0, true, false, {}},
  };
  for (const Case& c : cases) {
    // No row expects a 7, so a field that was left unwritten cannot pass for a set one.
    D3D9ModelBlend blend{7, 7, 7, 7};
    EXPECT_EQ(MV1_D3D9_ModelBlendOf(c.mode, c.alpha_multiply, c.outline, &blend), c.sets) << c.mode;
    if (!c.sets) {
      // When the function returns false it must leave the caller's enable value alone; the row's
      // empty blend is not compared.
      EXPECT_EQ(blend.enable, 7) << c.mode;
      continue;
    }
    EXPECT_EQ(blend.enable, c.blend.enable) << c.mode << " " << c.outline;
    EXPECT_EQ(blend.source, c.blend.source) << c.mode << " " << c.outline;
    EXPECT_EQ(blend.destination, c.blend.destination) << c.mode << " " << c.outline;
    EXPECT_EQ(blend.operation, c.blend.operation) << c.mode << " " << c.outline;
  }
}

}  // namespace d3d9_model_material_test
