// The fixed-function blend state chosen for an ordinary draw: the row, the program, the alpha
// test and the texture factor, as a table of draw situations.
#include <gtest/gtest.h>

#include <string>

#include "media/d3d9/d3d9_blend.h"
#include "media/graphics/draw_settings.h"

namespace {

using namespace ZiDiv;

// Made-up addresses, distinct and not null, that only show which texture landed in which stage.
// The test compares them and never reads through them.
platform::d3d9::IDirect3DTexture9* const kDraw = reinterpret_cast<platform::d3d9::IDirect3DTexture9*>(0x1000);
platform::d3d9::IDirect3DTexture9* const kBlend = reinterpret_cast<platform::d3d9::IDirect3DTexture9*>(0x2000);

// The base situation that the cases change field by field: one draw texture, no blend texture, no
// alpha-test override. The braces zero every field not set here, so alpha_channel, color_key and
// keep_dest_alpha start off.
D3D9BlendSituation Textured(int blend_mode) {
  D3D9BlendSituation s{};
  s.blend_mode = blend_mode;
  s.draw_texture = kDraw;
  s.has_draw_texture = 1;
  s.blend_texture_mode = -1;
  s.blend_ops_supported = 1;
  s.alpha_test_override_func = -1;
  s.cached_alpha_func = 8;
  return s;
}

// Each case changes one or two things in the base situation and lists the record it expects. In
// the table -2 means the value is not checked, and -1 as stage0_alpha_arg2 leaves out that
// argument alone.
TEST(BlendChoiceTest, DrawSituationsChooseTheirRowProgramAndAlphaTest) {
  struct Case {
    const char* name;
    D3D9BlendSituation in;
    int row, src, dest, op, blending, alpha_test, ref, func, stage0_alpha_op, stage0_alpha_arg2;
  };
  D3D9BlendSituation plain = Textured(0);
  D3D9BlendSituation alpha = plain;
  alpha.alpha_channel = 1;
  D3D9BlendSituation keyed = plain;
  keyed.color_key = 1;
  // The same blend mode 3 is asked for twice: without blend operations it stays on row 3 with
  // operation 1, with them it moves to row 16 and operation 3.
  D3D9BlendSituation subtract = Textured(3);
  subtract.blend_ops_supported = 0;
  D3D9BlendSituation reverse = Textured(3);
  D3D9BlendSituation overridden = plain;
  overridden.alpha_test_override_func = 7;
  overridden.alpha_test_override_ref = 99;
  const Case cases[] = {
      {"no alpha, no key, no Z: row 0, vertex alpha", plain, 0, 2, 1, 1, 0, 0, 0, 8, kTopSelectArg2, kTaDiffuse},
      // Row 1 blends and discards: the alpha test drops what has no alpha.
      {"alpha channel: row 1, texture alpha", alpha, 1, 5, 6, 1, 1, 1, 0, 5, kTopSelectArg1, -1},
      {"colour key: alpha test over 16", keyed, 0, 2, 1, 1, 0, 1, 16, 5, kTopSelectArg1, -1},
      {"subtract without blend operations: row 3", subtract, 3, 10, -2, 1, 1, 1, 0, 5, -2, -2},
      {"subtract with blend operations: row 16", reverse, 16, -2, -2, 3, 1, 1, 0, 5, -2, -2},
      {"alpha-test override", overridden, 0, 2, 1, 1, 0, 1, 99, 7, -2, -2},
  };
  for (const Case& c : cases) {
    const D3D9BlendChoice got = D3D9ChooseFixedFunctionBlend(c.in);
    EXPECT_EQ(got.row, c.row) << c.name;
    if (c.src != -2) {
      EXPECT_EQ(got.record.src_blend, c.src) << c.name;
    }
    if (c.dest != -2) {
      EXPECT_EQ(got.record.dest_blend, c.dest) << c.name;
    }
    // Checked even where the case gives -2 for dest: the record has to agree with the blend
    // table's own row. The row is used as an index, so a case here cannot expect -1.
    EXPECT_EQ(got.record.dest_blend, GetDrawBlendModeTable()[c.row].color_dest) << c.name;
    EXPECT_EQ(got.record.blend_op, c.op) << c.name;
    EXPECT_EQ(got.record.alpha_blend_enable, c.blending) << c.name;
    EXPECT_EQ(got.record.alpha_test_enable, c.alpha_test) << c.name;
    // With the test off, the reference and function columns are not compared; the 0 and 8 of the
    // first case are only placeholders.
    if (c.alpha_test != 0) {
      EXPECT_EQ(got.record.alpha_ref, c.ref) << c.name;
      EXPECT_EQ(got.record.alpha_func, c.func) << c.name;
    }
    if (c.stage0_alpha_op != -2) {
      EXPECT_EQ(got.record.stages[0].alpha_op, c.stage0_alpha_op) << c.name;
      if (c.stage0_alpha_arg2 != -1) {
        EXPECT_EQ(got.record.stages[0].alpha_arg2, c.stage0_alpha_arg2) << c.name;
      }
    }
    EXPECT_EQ(got.vertex_type, 1) << c.name;
    EXPECT_EQ(got.record.textures[0], kDraw) << c.name;
  }
}

// Widths 0 and 1 are a hard border, decided by the alpha test with blending off; from 2 up the
// border is soft, blended with the test off. The widths 2, 64, 65 and 129 sit at the edges of the
// ranges, where the scale of U and the second stage's operation change.
TEST(BlendChoiceTest, TheThresholdWipeSuppressesAt255AndComputesItsFactorInIntegers) {
  struct Case {
    int threshold, width;
    int suppressed, alpha_test, ref, blending, stage0_alpha_op, stage1_alpha_op;
    uint32_t factor;
  };
  const Case cases[] = {
      // A hard border tests the blend value itself: the first stage of this situation multiplies
      // it by the factor's alpha, so that alpha is one (zero let every pixel fail the test; the
      // blend-graph scenes show the draw).
      {255, 1, 1, 1, 255, 0, kTopModulate, -2, 0xFFFFFFFFu},
      {100, 1, 0, 1, 100, 0, kTopModulate, -2, 0xFFFFFFFFu},
      {0, 0, 0, 1, 0, 0, kTopModulate, -2, 0xFFFFFFFFu},
      // w 2-64: U = 1280 - 100 * 1280 / 255 = 779 < 1024: SUBTRACT, 255 - 779 * 255 / 1024 = 62.
      {100, 2, 0, 0, 0, 1, kTopSubtract, kTopModulate4x, 62u << 24 | 0xFFFFFFu},
      // U = 1280 - 20 * 1280 / 255 = 1180 >= 1024: ADD, (1180 - 1024) / 4 = 39.
      {20, 64, 0, 0, 0, 1, kTopAdd, kTopModulate4x, 39u << 24 | 0xFFFFFFu},
      // w 65-128: U = 768 - 200 * 768 / 255 = 166 < 512: 255 - 166 * 255 / 512 = 173.
      {200, 65, 0, 0, 0, 1, kTopSubtract, kTopModulate2x, 173u << 24 | 0xFFFFFFu},
      // w above 128: U = 512 - 10 * 512 / 255 = 492 >= 256: (492 - 256) * 255 / 256 = 235.
      {10, 129, 0, 0, 0, 1, kTopAdd, kTopModulate, 235u << 24 | 0xFFFFFFu},
  };
  for (const Case& c : cases) {
    D3D9BlendSituation s = Textured(0);
    s.blend_texture = kBlend;
    s.blend_texture_mode = 1;
    s.threshold = c.threshold;
    s.border_width = c.width;
    const D3D9BlendChoice got = D3D9ChooseFixedFunctionBlend(s);
    const std::string name = std::to_string(c.threshold) + " / " + std::to_string(c.width);
    // Only threshold 255 suppresses the draw; the rest of the record is still filled in and
    // checked for that case.
    EXPECT_EQ(got.draw_suppressed, c.suppressed) << name;
    EXPECT_EQ(got.vertex_type, 2) << name;
    EXPECT_EQ(got.row, 1) << name;  // blend mode 0 with a wipe blends by alpha
    EXPECT_EQ(got.record.alpha_test_enable, c.alpha_test) << name;
    if (c.alpha_test != 0) {
      EXPECT_EQ(got.record.alpha_ref, c.ref) << name;
      // Function 7 is Direct3D's greater-or-equal: at threshold 100 a blend value of 100 passes
      // and 99 fails.
      EXPECT_EQ(got.record.alpha_func, 7) << name;
    }
    EXPECT_EQ(got.record.alpha_blend_enable, c.blending) << name;
    if (c.stage0_alpha_op != -2) {
      EXPECT_EQ(got.record.stages[0].alpha_op, c.stage0_alpha_op) << name;
    }
    if (c.stage1_alpha_op != -2) {
      EXPECT_EQ(got.record.stages[1].alpha_op, c.stage1_alpha_op) << name;
    }
    // An exact comparison, so the order of the integer divisions counts. For 100 / 2, 779 * 255 /
    // 1024 is 193.99 and truncates to 193, giving 62; rounding would give 61. The factor sits in
    // the top byte over white: 0x3EFFFFFF.
    EXPECT_EQ(got.record.texture_factor, c.factor) << name;
    // The blend texture takes stage 0 and pushes the draw texture to stage 1; without a wipe the
    // draw texture is at stage 0.
    EXPECT_EQ(got.record.textures[0], kBlend) << name;
    EXPECT_EQ(got.record.textures[1], kDraw) << name;
  }
}

TEST(BlendChoiceTest, AHardBorderWipeOfAKeyedOrAlphaImageAddsAFactorOfZeroAlpha) {
  // The first stage adds the factor's alpha to the blend value: zero keeps the value the test
  // compares, where one would let every pixel through.
  struct Case {
    const char* name;
    int alpha_channel, color_key, threshold, width, ref, draw_stage;
  };
  // Threshold 0 expects a reference of 1, not 0: under greater-or-equal a reference of 0 would
  // pass every pixel, those with value 0 too. Other thresholds are the reference unchanged, as 37
  // gives 37. Widths 0 and 1 both count as hard.
  const Case cases[] = {
      {"alpha channel", 1, 0, 100, 1, 100, 2},
      {"alpha channel at threshold 0", 1, 0, 0, 0, 1, 2},
      {"colour key", 0, 1, 37, 1, 37, 1},
      {"colour key at threshold 0", 0, 1, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    D3D9BlendSituation s = Textured(0);
    s.alpha_channel = c.alpha_channel;
    s.color_key = c.color_key;
    s.blend_texture = kBlend;
    s.blend_texture_mode = 1;
    s.threshold = c.threshold;
    s.border_width = c.width;
    const D3D9BlendChoice got = D3D9ChooseFixedFunctionBlend(s);
    EXPECT_EQ(got.record.stages[0].alpha_op, kTopAdd) << c.name;
    // White with alpha 0: the add in stage 0 leaves the blend value as it is, so 100 + 0 meets the
    // reference 100.
    EXPECT_EQ(got.record.texture_factor, 0x00FFFFFFu) << c.name;
    EXPECT_EQ(got.record.alpha_test_enable, 1) << c.name;
    EXPECT_EQ(got.record.alpha_ref, c.ref) << c.name;
    EXPECT_EQ(got.record.alpha_func, 7) << c.name;
    EXPECT_EQ(got.record.alpha_blend_enable, 0) << c.name;
    EXPECT_EQ(got.record.textures[0], kBlend) << c.name;
    // The draw texture's stage depends on the image: 2 with an alpha channel, 1 with a colour key.
    EXPECT_EQ(got.record.textures[c.draw_stage], kDraw) << c.name;
  }
}

// One situation is changed step by step through three choices, so what an earlier step set stays
// in force: the later two also have no texture, and the custom blend still has blend operations
// marked as unsupported.
TEST(BlendChoiceTest, WithoutATextureTheVertexColourProgramAndKeepingDestinationAlpha) {
  D3D9BlendSituation s = Textured(0);
  s.has_draw_texture = 0;
  s.draw_texture = nullptr;
  s.keep_dest_alpha = 1;
  const D3D9BlendChoice got = D3D9ChooseFixedFunctionBlend(s);
  EXPECT_EQ(got.vertex_type, 0);
  EXPECT_EQ(got.record.stages[0].color_op, kTopSelectArg2);
  EXPECT_EQ(got.record.stages[0].alpha_op, kTopSelectArg2);
  EXPECT_EQ(got.record.stages[1].color_op, kTopDisable);
  // The count takes in the disabled stage 1 that ends the cascade.
  EXPECT_EQ(got.record.stage_count, 2);
  EXPECT_EQ(got.record.separate_alpha_enable, 1);
  // Source factor 1 is zero and destination factor 2 is one: with a source alpha of 200 over 80,
  // 200 * 0 + 80 * 1 leaves 80.
  EXPECT_EQ(got.record.src_blend_alpha, 1);
  EXPECT_EQ(got.record.dest_blend_alpha, 2);
  // Subtraction without blend operations uses the one-stage program.
  s.blend_mode = 3;
  s.blend_ops_supported = 0;
  const D3D9BlendChoice sub = D3D9ChooseFixedFunctionBlend(s);
  // The vertex colour is now selected through argument 1, where the plain program above selects
  // argument 2.
  EXPECT_EQ(sub.record.stages[0].color_op, kTopSelectArg1);
  EXPECT_EQ(sub.record.stages[0].color_arg1, kTaDiffuse);
  // Custom blend values through the factor map.
  s.blend_mode = 32;
  // These are the library's own numbers, not Direct3D's; the record checked below holds the mapped
  // values. All seven are copied, so s.custom needs room for them.
  const int custom[7] = {4, 5, 2, 6, 7, 0, 1};
  std::copy(custom, custom + 7, s.custom);
  const D3D9BlendChoice own = D3D9ChooseFixedFunctionBlend(s);
  // A custom blend has no row in the table, so -1 must not be used to index it.
  EXPECT_EQ(own.row, -1);
  EXPECT_EQ(own.record.src_blend, 5);   // source alpha
  EXPECT_EQ(own.record.dest_blend, 6);  // inverse source alpha
  EXPECT_EQ(own.record.blend_op, 3);    // reverse subtract
  EXPECT_EQ(own.record.alpha_blend_enable, 1);
}

}  // namespace
