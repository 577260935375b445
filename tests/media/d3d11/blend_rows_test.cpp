// The blend table, row by row, on the recording device: each blend number 0 to 31 becomes a
// blend object whose every target has the row's enable, factors, operations and write mask, as the
// table lists them (written out here independently of the back end's table); with the keep
// destination alpha switch the alpha factors keep what the target holds.
#include <string>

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
