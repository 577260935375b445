// Every texture-stage program, run through a model of the device's stage operations, against a
// plain formula of what the draw means for its colour variant and blend-texture kind.
#include <gtest/gtest.h>

#include <string>

#include "tests/media/d3d9/stage_model.h"

namespace {

using namespace d3d9_test;

TEST(StageProgramTest, EveryProgramComputesWhatItsSettingMeans) {
  // The texels stay empty here because PlaceTextures fills them per setting. The third sample
  // takes the ends of the ranges: with a factor alpha of 0, kind 1 shows the draw texture alone,
  // and a specular alpha of 0 wipes out kind 2's alpha for h == 1.
  const Inputs samples[] = {
      {{0.8f, 0.4f, 0.2f, 0.6f}, {0.1f, 0.2f, 0.3f, 0.7f}, {0.9f, 0.5f, 0.3f, 0.25f}, {}},
      {{0.3f, 0.9f, 0.5f, 0.2f}, {0.5f, 0.5f, 0.5f, 0.4f}, {0.2f, 0.7f, 0.6f, 0.8f}, {}},
      {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {}},
  };
  const Colour draws[] = {{0.7f, 0.35f, 0.15f, 0.55f}, {0.05f, 0.6f, 0.95f, 0.9f}, {0.5f, 0.5f, 0.5f, 1.0f}};
  const Colour blends[] = {{0.2f, 0.9f, 0.4f, 0.3f}, {0.6f, 0.1f, 0.8f, 0.75f}, {0.0f, 0.0f, 0.0f, 0.5f}};
  int checked = 0;
  for (int v = 0; v < 7; ++v)
    for (int kind = 0; kind < 4; ++kind)
      for (int m = 0; m < 2; ++m)
        for (int a = 0; a < 2; ++a)
          for (int h = 0; h < 3; ++h) {
            const D3D9StageProgram* p = D3D9GetStageProgram(v, kind, m, a, h);
            // Fatal, because the program is dereferenced below.
            ASSERT_NE(p, nullptr);
            const std::string name = "variant " + std::to_string(v) + " kind " + std::to_string(kind) + " m " +
                                     std::to_string(m) + " a " + std::to_string(a) + " h " + std::to_string(h);
            for (int k = 0; k < 3; ++k) {
              // A copy, since PlaceTextures overwrites the texels and the samples serve every
              // setting.
              Inputs in = samples[k];
              const Colour& T = draws[k];
              // Shifted by one, so samples 0, 1, 2 pair with blends 1, 2, 0.
              const Colour& B = blends[(k + 1) % 3];
              PlaceTextures(kind, h, T, B, in);
              const Colour got = RunStages(*p, in);
              const Colour want = Expected(v, kind, m, a, h, T, B, in);
              EXPECT_NEAR(got.r, want.r, 1e-5f) << name << " sample " << k;
              EXPECT_NEAR(got.g, want.g, 1e-5f) << name << " sample " << k;
              EXPECT_NEAR(got.b, want.b, 1e-5f) << name << " sample " << k;
              EXPECT_NEAR(got.a, want.a, 1e-5f) << name << " sample " << k;
            }
            // Counts settings, not samples, so it must come to 336.
            ++checked;
          }
  EXPECT_EQ(checked, kD3D9StageProgramCount);
}

TEST(StageProgramTest, ProgramsHaveAtMostSixStagesEachClosedAndCountedInTheFirstWord) {
  for (int i = 0; i < kD3D9StageProgramCount; ++i) {
    const D3D9StageProgram& p = D3D9StageProgramTable()[i];
    int count = 0;
    // Stops at the first closed stage, the same one that ends RunStages; the bound is tested first
    // so that the index stays inside the program.
    while (count < kD3D9ProgramStages && p.stages[count].color_op != kTopDisable) {
      EXPECT_EQ(p.stages[count].result, 0) << i;
      EXPECT_TRUE(p.stages[count].coord_index == 0 || p.stages[count].coord_index == 1) << i;
      // An open stage always has an alpha operation, so table programs never use the model's rule
      // of keeping the current alpha.
      EXPECT_NE(p.stages[count].alpha_op, kTopDisable) << i;
      ++count;
    }
    EXPECT_LE(count, 6) << i;
    // The texture word of stage 0 carries the stage count in the table. A program without stages
    // has 0 there, and its stage 0 is the closing entry itself.
    EXPECT_EQ(p.stages[0].texture, static_cast<uint32_t>(count)) << i;
    const D3D9StageEntry& end = p.stages[count];
    EXPECT_EQ(end.alpha_op, kTopDisable) << i;
    EXPECT_EQ(end.coord_index, -1) << i;
    EXPECT_EQ(end.result, -1) << i;
    EXPECT_EQ(end.color_arg1, -1) << i;
    EXPECT_EQ(end.alpha_arg2, -1) << i;
  }
  // Variant 1 with a blend texture has no stages at all.
  EXPECT_EQ(D3D9GetStageProgram(1, 2, 0, 0, 0)->stages[0].texture, 0u);
  // 7 and 3 are the first values past variants 0..6 and h 0..2; they must give null and not a
  // neighbouring program.
  EXPECT_EQ(D3D9GetStageProgram(7, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(D3D9GetStageProgram(0, 0, 0, 0, 3), nullptr);
  // The fallback shows the vertex colour through a single stage, with alpha taken from its second
  // argument.
  const D3D9StageProgram& fallback = D3D9SubtractFallbackProgram();
  EXPECT_EQ(fallback.stages[0].texture, 1u);
  EXPECT_EQ(fallback.stages[0].color_op, kTopSelectArg1);
  EXPECT_EQ(fallback.stages[0].color_arg1, kTaDiffuse);
  EXPECT_EQ(fallback.stages[0].alpha_op, kTopSelectArg2);
  EXPECT_EQ(fallback.stages[1].color_op, kTopDisable);
}

}  // namespace
