// The forwarded state setters on the Direct3D 11 back end: a change draws the vertex batch
// first, the same value twice does nothing the second time, the additive colour reaches the
// pixel constants, and constants rewritten unchanged are not sent again.
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_forwarding.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace forwarded_state {

using namespace ZiDiv;

class ForwardedStateTest : public DeviceTest {};

TEST_F(ForwardedStateTest, ASwitchSetTwiceFlushesTheBatchOnce) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  const struct {
    const char* name;
    int (*set)(int);
  } switches[] = {{"fog enable", Graphics_D3D11_SetFogEnable}, {"fog mode", Graphics_D3D11_SetFogMode}};
  for (const auto& s : switches) {
    SCOPED_TRACE(s.name);
    // Whatever the device's start set, the switch first holds another value.
    s.set(1);
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    for (int round = 0; round < 2; ++round) {
      uint8_t* vertices = Graphics_D3D11_BatchAppend(4, 6);
      ASSERT_NE(vertices, nullptr);
      std::memset(vertices, 0, 6 * 20);  // the smallest 2D vertex
      GetD3D11DrawPreparation().reprepare = 0;
      EXPECT_EQ(s.set(3), 0);
      // The first setting draws the pending triangles and asks for a new preparation; the
      // second finds the value cached and leaves both.
      EXPECT_EQ(GetD3D11VertexBatch().count, round == 0 ? 0 : 6);
      EXPECT_EQ(GetD3D11DrawPreparation().reprepare, round == 0 ? 1 : 0);
    }
    Graphics_D3D11_FlushVertexBatch(-1, 0);
  }
}

TEST_F(ForwardedStateTest, TheAdditiveColourGoesToThePixelConstants) {
  EXPECT_EQ(Graphics_D3D11_SetAdditiveColor(1, 2, 3), -1);
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  ASSERT_EQ(Graphics_D3D11_SetAdditiveColor(255, 51, 0), 0);
  const D3D11ConstantBuffer* pixel = GetD3D11ConstantBuffers().pixel;
  float color[4];
  std::memcpy(color, pixel->memory + kPixelAddColor, sizeof color);
  EXPECT_FLOAT_EQ(color[0], 1.0f);
  EXPECT_FLOAT_EQ(color[1], 0.2f);
  EXPECT_FLOAT_EQ(color[2], 0.0f);
  EXPECT_FLOAT_EQ(color[3], 0.0f);
  EXPECT_EQ(pixel->dirty, 1);
}

// A write of the values a buffer's copy already holds leaves it clean, so the next apply sends
// nothing; a write that changes one byte marks it for sending again.
TEST_F(ForwardedStateTest, RewritingTheSameConstantsLeavesTheBufferClean) {
  OpenWindow(32, 32);
  ASSERT_EQ(Start(32, 32), 0);
  D3D11ConstantBuffer* pixel = GetD3D11ConstantBuffers().pixel;
  ASSERT_NE(pixel, nullptr);
  ASSERT_EQ(Graphics_D3D11_SetAdditiveColor(255, 51, 0), 0);
  Graphics_D3D11_ConstantBuffer_Upload(pixel);
  ASSERT_EQ(pixel->dirty, 0);
  const struct {
    const char* name;
    int red;
    int dirty;
  } cases[] = {{"the same colour", 255, 0}, {"another red", 254, 1}, {"that red again", 254, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D11_SetAdditiveColor(c.red, 51, 0), 0);
    EXPECT_EQ(pixel->dirty, c.dirty);
    Graphics_D3D11_ConstantBuffer_Upload(pixel);
  }
  float color[4];
  std::memcpy(color, pixel->memory + kPixelAddColor, sizeof color);
  EXPECT_FLOAT_EQ(color[0], 254.0f / 255.0f);
  // Each field writer keeps to the rule, a matrix too.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3D11ConstantBuffer* extra = GetD3D11ConstantBuffers().vertex_extra;
  D3D11WriteConstantMatrix(extra, kVertexExtraTextureMatrix, identity, 2);
  Graphics_D3D11_ConstantBuffer_Upload(extra);
  D3D11WriteConstantMatrix(extra, kVertexExtraTextureMatrix, identity, 2);
  EXPECT_EQ(extra->dirty, 0);
  D3D11WriteConstantFloat(extra, kVertexExtraTextureMatrix, 2.0f);
  EXPECT_EQ(extra->dirty, 1);
}

}  // namespace forwarded_state
}  // namespace d3d11_test
