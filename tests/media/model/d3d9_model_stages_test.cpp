// The Direct3D 9 fixed-function texture stages of model meshes and outlines: each stage written as
// "texture coordinate-index result | alpha arg1 arg2 op | colour arg1 arg2 op".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_model.h"

namespace d3d9_model_stages_test {

using namespace ZiDiv;

// Checks which texture stages the mesh and outline builders write into a D3D9BlendInfo. Inputs
// gives a baseline, each mesh case changes a few of its fields, and the builder fills a fresh
// record. Stages then turns the first stage_count entries into text, so a mismatch shows as
// readable rows. The builders' return value is checked separately against the expected number of
// stages.
std::vector<std::string> Stages(const D3D9BlendInfo& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.stage_count; ++i) {
    const D3D9StageEntry& e = b.stages[i];
    out.push_back(std::to_string(e.texture) + " " + std::to_string(e.coord_index) + " " + std::to_string(e.result) +
                  " | " + std::to_string(e.alpha_arg1) + " " + std::to_string(e.alpha_arg2) + " " +
                  std::to_string(e.alpha_op) + " | " + std::to_string(e.color_arg1) + " " +
                  std::to_string(e.color_arg2) + " " + std::to_string(e.color_op));
  }
  return out;
}

// Textures: diffuse 11, second 12, sphere 13, gradations 14 and 15, white 9. Untouched
// operations keep the record's zeros.
D3D9ModelStageInputs Inputs(int type) {
  // Value-initialised, so second_layer_blend, temp_register and both gradation blends start at 0
  // and a case sets only what it varies.
  D3D9ModelStageInputs in{};
  in.type = type;
  in.texture_count = 1;
  in.diffuse = 11, in.second = 12, in.sphere = 13, in.diffuse_gradation = 14, in.specular_gradation = 15;
  in.white = 9;
  // -1 means no sphere map; 0 already selects one, as the second toon case shows.
  in.sphere_map = -1;
  in.factor = 0xFFFFFFFFu;
  in.blend_mode = 1;
  return in;
}

const std::string kFirst = "11 0 0 | 2 0 4 | 2 0 4";
// Ends each expected list and counts as a stage, so one plain texture gives 2.
const std::string kClose = "0 0 0 | 2 1 1 | 2 1 1";

TEST(D3D9ModelStages, MeshStagesForEveryMaterialKind) {
  struct Case {
    const char* name;
    D3D9ModelStageInputs in;
    std::vector<std::string> stages;
  };
  std::vector<Case> cases;
  cases.push_back({"one texture", Inputs(0), {kFirst, kClose}});
  {
    D3D9ModelStageInputs in = Inputs(0);
    in.diffuse = 0;
    cases.push_back({"no texture takes the white one", in, {"9 0 0 | 2 0 4 | 2 0 4", kClose}});
  }
  // Indexed by second_layer_blend; only the row's last number changes, so kind 2 expects "12 1 0 |
  // 1 1 2 | 2 1 4".
  const int16_t layer_ops[4] = {13, 7, 4, 5};
  for (int kind = 0; kind < 4; ++kind) {
    D3D9ModelStageInputs in = Inputs(0);
    in.texture_count = 2;
    in.second_layer_blend = kind;
    cases.push_back({"two layers", in, {kFirst, "12 1 0 | 1 1 2 | 2 1 " + std::to_string(layer_ops[kind]), kClose}});
  }
  {
    D3D9ModelStageInputs in = Inputs(2);
    in.sphere_map = 0;
    in.sphere_mode = 1;
    in.diffuse_gradation_blend = 2;
    cases.push_back({"second toon kind with an added sphere map", in,
                     {kFirst, "13 2 0 | 1 1 2 | 2 1 7", "14 1 0 | 1 1 2 | 2 1 4", "0 -1 0 | 1 1 2 | 4 1 7", kClose}});
  }
  {
    D3D9ModelStageInputs in = Inputs(1);
    cases.push_back({"toon without the temporary register", in,
                     {kFirst, "14 1 0 | 1 1 2 | 2 1 13", "15 2 0 | 1 1 2 | 2 1 13", kClose}});
  }
  {
    D3D9ModelStageInputs in = Inputs(1);
    // The register costs one more stage: texture 14's row now has result 1, and a textureless row
    // after texture 15 reads it back as argument 5.
    in.temp_register = 1;
    in.specular_gradation_blend = 1;
    cases.push_back({"toon adding the specular gradation through the temporary register", in,
                     {kFirst, "14 1 1 | 1 1 2 | 2 1 13", "15 2 0 | 1 1 2 | 2 4 4", "0 0 0 | 5 1 2 | 5 1 7", kClose}});
  }
  {
    D3D9ModelStageInputs in = Inputs(1);
    in.temp_register = 1;
    in.specular_gradation_blend = 0;
    cases.push_back({"toon blending the specular gradation through the temporary register by its alpha", in,
                     {kFirst, "14 1 1 | 1 1 2 | 2 1 13", "15 2 0 | 1 1 2 | 2 4 4", "0 0 0 | 5 1 2 | 1 5 16", kClose}});
  }
  {
    D3D9ModelStageInputs in = Inputs(0);
    // Only the top byte differs from the baseline's 0xFFFFFFFF, and that is enough to add a stage.
    in.factor = 0x80FFFFFFu;
    cases.push_back({"a factor colour", in, {kFirst, "0 0 0 | 1 3 4 | 1 1 2", kClose}});
    // Reuses the same inputs, factor included; the earlier case holds its own copy. Argument 3
    // moves from the alpha half to the colour half.
    in.blend_mode = 11;
    cases.push_back({"a factor colour in mode 11", in, {kFirst, "0 0 0 | 1 1 2 | 1 3 14", kClose}});
  }
  for (const Case& c : cases) {
    D3D9BlendInfo blend{};
    EXPECT_EQ(MV1_D3D9_FixedFunctionStages(c.in, &blend), static_cast<int>(c.stages.size())) << c.name;
    EXPECT_EQ(Stages(blend), c.stages) << c.name;
  }
}

TEST(D3D9ModelStages, OutlineStages) {
  D3D9BlendInfo blend{};
  EXPECT_EQ(MV1_D3D9_FixedFunctionOutlineStages(9, 0xFFFFFFFFu, 1, &blend), 2);
  EXPECT_EQ(Stages(blend), (std::vector<std::string>{"9 0 0 | 2 0 4 | 2 0 4", kClose}));
  D3D9BlendInfo faded{};
  // As with meshes, a factor other than all ones puts one stage before the closing one: 3 instead
  // of 2.
  EXPECT_EQ(MV1_D3D9_FixedFunctionOutlineStages(9, 0x40FFFFFFu, 4, &faded), 3);
  EXPECT_EQ(Stages(faded)[1], "0 0 0 | 1 3 4 | 1 1 2");
}

}  // namespace d3d9_model_stages_test
