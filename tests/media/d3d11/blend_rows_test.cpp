// The blend table, row by row, on the recording device: each blend number 0 to 31 becomes a
// blend object whose every target has the row's enable, factors, operations and write mask, as the
// table lists them (written out here independently of the back end's table); with the keep
// destination alpha switch the alpha factors keep what the target holds.
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace blend_rows {

using namespace ZiDiv;
using namespace platform::d3d11;

class BlendRowsTest : public DeviceTest {};

TEST_F(BlendRowsTest, EveryRowBecomesTheBlendObjectItLists) {
  StartRecorded();
  constexpr D3D11_BLEND Z = D3D11_BLEND_ZERO, O = D3D11_BLEND_ONE, SC = D3D11_BLEND_SRC_COLOR,
                        ISC = D3D11_BLEND_INV_SRC_COLOR, SA = D3D11_BLEND_SRC_ALPHA, ISA = D3D11_BLEND_INV_SRC_ALPHA,
                        IDA = D3D11_BLEND_INV_DEST_ALPHA, DC = D3D11_BLEND_DEST_COLOR, IDC = D3D11_BLEND_INV_DEST_COLOR;
  constexpr D3D11_BLEND_OP ADD = D3D11_BLEND_OP_ADD, RSUB = D3D11_BLEND_OP_REV_SUBTRACT;
  const struct {
    int enable;
    D3D11_BLEND source, dest;
    D3D11_BLEND_OP op;
    D3D11_BLEND alpha_source, alpha_dest;
    D3D11_BLEND_OP alpha_op;
  } rows[32] = {
      {0, O, Z, ADD, O, Z, ADD},          {1, SA, ISA, ADD, SA, ISA, ADD},   {1, SA, O, ADD, SA, O, ADD},
      {1, IDC, Z, ADD, IDA, Z, ADD},      {1, Z, SC, ADD, Z, SA, ADD},       {1, SA, O, ADD, SA, O, ADD},
      {0, O, Z, ADD, O, Z, ADD},          {0, O, Z, ADD, O, Z, ADD},         {1, Z, O, ADD, Z, O, ADD},
      {1, IDC, Z, ADD, IDA, Z, ADD},      {1, SA, ISA, ADD, SA, ISA, ADD},   {1, Z, SC, ADD, Z, SA, ADD},
      {1, SA, ISA, ADD, SA, ISA, ADD},    {1, SA, O, ADD, SA, O, ADD},       {1, O, Z, ADD, O, Z, ADD},
      {1, O, ISA, ADD, O, ISA, ADD},      {1, SA, O, RSUB, SA, O, RSUB},     {1, O, ISA, ADD, O, ISA, ADD},
      {1, O, O, ADD, O, O, ADD},          {1, O, O, RSUB, O, O, RSUB},       {1, O, ISA, ADD, O, ISA, ADD},
      {1, O, ISA, ADD, O, ISA, ADD},      {1, O, O, ADD, O, O, ADD},         {1, Z, Z, ADD, Z, Z, ADD},
      {1, O, ISA, ADD, O, ISA, ADD},      {1, O, O, ADD, Z, O, ADD},         {1, DC, ISA, ADD, Z, O, ADD},
      {1, Z, ISC, ADD, Z, ISA, ADD},      {1, SA, ISA, ADD, O, ISA, ADD},    {1, SA, O, ADD, O, O, ADD},
      {1, DC, ISA, ADD, ISA, ISA, ADD},   {1, O, ISC, ADD, ISC, ISC, ADD},
  };
  D3D11StateCache& c = GetD3D11StateCache();
  for (int number = 0; number < 32; ++number) {
    SCOPED_TRACE(number);
    const int values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetBlendMode(number, values), 0);
    Graphics_D3D11_ApplyStateChanges();
    ASSERT_NE(c.blend_object, nullptr);
    D3D11_BLEND_DESC d{};
    c.blend_object->GetDesc(&d);
    for (int target = 0; target < 8; ++target) {
      const D3D11_RENDER_TARGET_BLEND_DESC& t = d.render_target[target];
      EXPECT_EQ(t.blend_enable != 0, rows[number].enable != 0) << target;
      EXPECT_EQ(t.src_blend, rows[number].source) << target;
      EXPECT_EQ(t.dest_blend, rows[number].dest) << target;
      EXPECT_EQ(t.blend_op, rows[number].op) << target;
      EXPECT_EQ(t.src_blend_alpha, rows[number].alpha_source) << target;
      EXPECT_EQ(t.dest_blend_alpha, rows[number].alpha_dest) << target;
      EXPECT_EQ(t.blend_op_alpha, rows[number].alpha_op) << target;
      EXPECT_EQ(t.render_target_write_mask, 15) << target;
    }
  }
  EndGraphicsSystem();
}

// The blend table as it is written down, each of its 33 rows by its number and each factor and
// operation by its name: every row from 0 to 31 becomes a blend object whose targets all carry
// its enable, factors, operations and write mask; blend number 32 takes its factors from the
// draw's parameters instead of its row. Drawn as a textured image (no blend image, no alpha
// switch, no alpha test asked for, depth on) in the draw blend mode of the row's number, each row
// draws with the textured pixel shader of its variant, and with the alpha test that discards only
// nothing-alpha (mode 5, reference 0) exactly when its enable and its flag are both 1. Row 3 is
// never a draw's row (draw mode 3 draws with row 16): only its blend object is checked; draw
// mode 0 draws a textured image with row 0.
TEST_F(BlendRowsTest, EveryRowByNameGivesItsBlendObjectVariantAndAlphaTestFlag) {
  StartRecorded();
  struct NamedRow {
    const char* row;
    int variant, enable;
    const char *source, *dest, *op, *alpha_source, *alpha_dest, *alpha_op;
    int write_mask, flag;
  };
  const NamedRow kRows[] = {
      {"0", 0, 0, "ONE", "ZERO", "ADD", "ONE", "ZERO", "ADD", 15, 1},
      {"1", 0, 1, "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"2", 0, 1, "SRC_ALPHA", "ONE", "ADD", "SRC_ALPHA", "ONE", "ADD", 15, 1},
      {"3", 0, 1, "INV_DEST_COLOR", "ZERO", "ADD", "INV_DEST_ALPHA", "ZERO", "ADD", 15, 1},
      {"4", 0, 1, "ZERO", "SRC_COLOR", "ADD", "ZERO", "SRC_ALPHA", "ADD", 15, 0},
      {"5", 0, 1, "SRC_ALPHA", "ONE", "ADD", "SRC_ALPHA", "ONE", "ADD", 15, 1},
      {"6", 0, 0, "ONE", "ZERO", "ADD", "ONE", "ZERO", "ADD", 15, 1},
      {"7", 0, 0, "ONE", "ZERO", "ADD", "ONE", "ZERO", "ADD", 15, 1},
      {"8", 0, 1, "ZERO", "ONE", "ADD", "ZERO", "ONE", "ADD", 15, 0},
      {"9", 0, 1, "INV_DEST_COLOR", "ZERO", "ADD", "INV_DEST_ALPHA", "ZERO", "ADD", 15, 0},
      {"10", 2, 1, "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"11", 1, 1, "ZERO", "SRC_COLOR", "ADD", "ZERO", "SRC_ALPHA", "ADD", 15, 1},
      {"12", 3, 1, "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"13", 3, 1, "SRC_ALPHA", "ONE", "ADD", "SRC_ALPHA", "ONE", "ADD", 15, 1},
      {"14", 0, 1, "ONE", "ZERO", "ADD", "ONE", "ZERO", "ADD", 15, 0},
      {"15", 0, 1, "ONE", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 0},
      {"16", 0, 1, "SRC_ALPHA", "ONE", "REV_SUBTRACT", "SRC_ALPHA", "ONE", "REV_SUBTRACT", 15, 1},
      {"17", 4, 1, "ONE", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"18", 4, 1, "ONE", "ONE", "ADD", "ONE", "ONE", "ADD", 15, 1},
      {"19", 4, 1, "ONE", "ONE", "REV_SUBTRACT", "ONE", "ONE", "REV_SUBTRACT", 15, 1},
      {"20", 5, 1, "ONE", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"21", 6, 1, "ONE", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 1},
      {"22", 6, 1, "ONE", "ONE", "ADD", "ONE", "ONE", "ADD", 15, 1},
      {"23", 0, 1, "ZERO", "ZERO", "ADD", "ZERO", "ZERO", "ADD", 15, 0},
      {"24", 0, 1, "ONE", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 0},
      {"25", 0, 1, "ONE", "ONE", "ADD", "ZERO", "ONE", "ADD", 15, 0},
      {"26", 0, 1, "DEST_COLOR", "INV_SRC_ALPHA", "ADD", "ZERO", "ONE", "ADD", 15, 0},
      {"27", 0, 1, "ZERO", "INV_SRC_COLOR", "ADD", "ZERO", "INV_SRC_ALPHA", "ADD", 15, 0},
      {"28", 0, 1, "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", "ONE", "INV_SRC_ALPHA", "ADD", 15, 0},
      {"29", 0, 1, "SRC_ALPHA", "ONE", "ADD", "ONE", "ONE", "ADD", 15, 0},
      {"30", 0, 1, "DEST_COLOR", "INV_SRC_ALPHA", "ADD", "INV_SRC_ALPHA", "INV_SRC_ALPHA", "ADD", 15, 0},
      {"31", 0, 1, "ONE", "INV_SRC_COLOR", "ADD", "INV_SRC_COLOR", "INV_SRC_COLOR", "ADD", 15, 0},
      {"32", 0, 1, "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", "SRC_ALPHA", "INV_SRC_ALPHA", "ADD", 15, 0},
  };
  const std::map<std::string, int> kNames = {
      {"ZERO", D3D11_BLEND_ZERO},
      {"ONE", D3D11_BLEND_ONE},
      {"SRC_COLOR", D3D11_BLEND_SRC_COLOR},
      {"INV_SRC_COLOR", D3D11_BLEND_INV_SRC_COLOR},
      {"SRC_ALPHA", D3D11_BLEND_SRC_ALPHA},
      {"INV_SRC_ALPHA", D3D11_BLEND_INV_SRC_ALPHA},
      {"DEST_ALPHA", D3D11_BLEND_DEST_ALPHA},
      {"INV_DEST_ALPHA", D3D11_BLEND_INV_DEST_ALPHA},
      {"DEST_COLOR", D3D11_BLEND_DEST_COLOR},
      {"INV_DEST_COLOR", D3D11_BLEND_INV_DEST_COLOR},
      {"ADD", D3D11_BLEND_OP_ADD},
      {"SUBTRACT", D3D11_BLEND_OP_SUBTRACT},
      {"REV_SUBTRACT", D3D11_BLEND_OP_REV_SUBTRACT},
  };
  ASSERT_EQ(std::size(kRows), 33u);
  const auto value = [&](const char* name) {
    const auto found = kNames.find(name);
    EXPECT_NE(found, kNames.end()) << name;
    return found != kNames.end() ? found->second : -1;
  };
  D3D11StateCache& cache = GetD3D11StateCache();
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  // The seven variants' plain textured shaders are seven different shaders, so the shader a row
  // draws with names its variant.
  const std::set<ID3D11PixelShader*> variants = {shaders.textured[0][0],  shaders.textured[0][8],
                                                 shaders.textured[0][16], shaders.textured[0][24],
                                                 shaders.textured[0][32], shaders.textured[0][40],
                                                 shaders.textured[0][48]};
  ASSERT_EQ(variants.size(), 7u);
  ASSERT_EQ(variants.count(nullptr), 0u);

  D3D11_TEXTURE2D_DESC desc{};
  desc.width = 5;
  desc.height = 3;
  desc.mip_levels = desc.array_size = 1;
  desc.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.sample_desc.count = 1;
  desc.bind_flags = D3D11_BIND_SHADER_RESOURCE;
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ASSERT_EQ(D3D11Api_CreateShaderResourceView(texture, nullptr, &view), S_OK);

  for (const NamedRow& r : kRows) {
    SCOPED_TRACE(std::string("row ") + r.row);
    const int number = std::stoi(r.row);
    // Row 32 names no factors of its own for the object: the draw's parameters give them.
    const int given[8] = {1, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_OP_SUBTRACT,
                          D3D11_BLEND_SRC_COLOR, D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_OP_REV_SUBTRACT, 0};
    const int none[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetBlendMode(number, number == 32 ? given : none), 0);
    Graphics_D3D11_ApplyStateChanges();
    ASSERT_NE(cache.blend_object, nullptr);
    D3D11_BLEND_DESC d{};
    cache.blend_object->GetDesc(&d);
    const int expected[7] = {r.enable,           value(r.source),     value(r.dest),    value(r.op),
                             value(r.alpha_source), value(r.alpha_dest), value(r.alpha_op)};
    const int* want = number == 32 ? given : expected;
    for (int target = 0; target < 8; ++target) {
      const D3D11_RENDER_TARGET_BLEND_DESC& t = d.render_target[target];
      EXPECT_EQ(t.blend_enable != 0, want[0] != 0) << target;
      EXPECT_EQ(t.src_blend, want[1]) << target;
      EXPECT_EQ(t.dest_blend, want[2]) << target;
      EXPECT_EQ(t.blend_op, want[3]) << target;
      EXPECT_EQ(t.src_blend_alpha, want[4]) << target;
      EXPECT_EQ(t.dest_blend_alpha, want[5]) << target;
      EXPECT_EQ(t.blend_op_alpha, want[6]) << target;
      EXPECT_EQ(t.render_target_write_mask, r.write_mask) << target;
    }

    if (number == 3) continue;
    GetD3D11BlendSettings().draw_target_flag = 0;
    Graphics_D3D11_StateCache_SetZEnable(1);
    const int six[6] = {given[1], given[2], given[3], given[4], given[5], given[6]};
    ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawBlendMode(number, 1, six, 0, 0), 0);
    Graphics_D3D11_SetDrawTexture(texture, view);
    Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    const int no_values[2] = {0, 0};
    Graphics_D3D11_SetBlendImageSettings(0, no_values);
    Graphics_D3D11_SetAlphaTestSettings(-1, 0);
    Graphics_D3D11_SetTextureColorSwitch(0);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
    EXPECT_EQ(cache.blend_number, number);
    EXPECT_EQ(cache.pixel_shader, shaders.textured[0][8 * r.variant]);
    const bool tested = r.enable == 1 && r.flag == 1;
    EXPECT_EQ(cache.alpha_test_mode, 5);
    EXPECT_EQ(cache.alpha_test_ref, tested ? 0 : -1);
  }
  Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
  D3D11Api_ReleaseShaderResourceView(view);
  D3D11Api_ReleaseTexture2D(texture);
  EndGraphicsSystem();
}

// Each state group's object that cannot be made logs the text of its place: a shared object of
// a common shape ("箇所２"), a one-off object of any other shape ("箇所１", blend number 32
// "箇所３").
TEST_F(BlendRowsTest, AStateObjectThatCannotBeMadeLogsItsPlace) {
  StartRecorded();
  D3D11StateCache& c = GetD3D11StateCache();
  const struct {
    const char* name;
    void (*change)(D3D11StateCache& c);
    const char* text;
  } cases[] = {
      {"a shared sampler", [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetTextureAddressMode(2, 3); },
       "ID3D11SamplerState の作成に失敗しました　箇所２\r\n"},
      {"a one-off sampler", [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetMaxAnisotropy(4, 5); },
       "ID3D11SamplerState の作成に失敗しました　箇所１\r\n"},
      {"a shared rasterizer", [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetFillMode(2); },
       "ID3D11RasterizerState の作成に失敗しました　箇所２\r\n"},
      {"a one-off rasterizer", [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetDepthBias(3); },
       "ID3D11RasterizerState の作成に失敗しました　箇所１\r\n"},
      {"a shared depth-stencil", [](D3D11StateCache&) { Graphics_D3D11_StateCache_SetZFunc(2); },
       "ID3D11DepthStencilState の作成に失敗しました　箇所２\r\n"},
      {"a one-off depth-stencil",
       [](D3D11StateCache& c) {
         c.depth_stencil.stencil_enable = 1;
         c.depth_stencil_dirty = 1;
       },
       "ID3D11DepthStencilState の作成に失敗しました　箇所１\r\n"},
      {"a shared blend",
       [](D3D11StateCache&) {
         const int v[8] = {0, 0, 0, 0, 0, 0, 0, 1};
         Graphics_D3D11_StateCache_SetBlendMode(27, v);
       },
       "ID3D11BlendState の作成に失敗しました　箇所２\r\n"},
      {"a one-off blend",
       [](D3D11StateCache&) {
         const int v[8] = {1, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                           D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD, 0};
         Graphics_D3D11_StateCache_SetBlendMode(32, v);
       },
       "ID3D11BlendState の作成に失敗しました　箇所３\r\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    log_folder::LogFolder log;
    k.change(c);
    testsupport::Recording().setup.fail_creation = testsupport::Recording().creations + 1;
    EXPECT_EQ(Graphics_D3D11_ApplyStateChanges(), 0);
    testsupport::Recording().setup.fail_creation = 0;
    EXPECT_NE(log.Read().find(k.text), std::string::npos) << log.Read();
  }
  EndGraphicsSystem();
}

}  // namespace blend_rows
}  // namespace d3d11_test
