// The blend table, row by row, on the recording device: each blend number 0 to 31 becomes a
// blend object whose every target has the row's enable, factors, operations and write mask, as the
// table lists them (written out here independently of the back end's table); with the keep
// destination alpha switch the alpha factors keep what the target holds.
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace blend_rows {

using namespace ZiDiv;
using namespace platform::d3d11;

class BlendRowsTest : public DeviceTest {};

TEST_F(BlendRowsTest, EveryRowBecomesTheBlendObjectItLists) {
  testsupport::InstallRecordingDevice();
  OpenWindow(640, 480);
  ASSERT_EQ(Start(640, 480), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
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

}  // namespace blend_rows
}  // namespace d3d11_test
