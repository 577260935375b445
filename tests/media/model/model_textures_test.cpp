// The default textures as graphs of a started graphics system: made from the embedded images
// and the built gradation, kept in their handle variables until the graph goes.
#include <gtest/gtest.h>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/model/model_layer.h"
#include "tests/media/graphics/graphics_fixture.h"

namespace model_textures_test {

using namespace ZiDiv;

class ModelDefaultTexture : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ResetModelLayerForTest();
    Start();
  }
  void TearDown() override {
    ResetModelLayerForTest();
    GraphicsTest::TearDown();
  }
};

TEST_F(ModelDefaultTexture, GraphsHoldTheImagesPixels) {
  MV1_CreateDefaultTextures();
  const ModelDefaultTextures& textures = GetModelDefaultTextures();
  ASSERT_GE(textures.white, 0);
  ASSERT_GE(textures.black, 0);
  const int step = MV1_GetDefaultGradationTexture(-1);
  const int smooth = MV1_GetDefaultGradationTexture(-2);
  ASSERT_GE(step, 0);
  ASSERT_GE(smooth, 0);
  EXPECT_EQ(MV1_GetDefaultGradationTexture(-1), step);
  EXPECT_EQ(MV1_GetDefaultGradationTexture(-2), smooth);
  struct Case {
    int graph, x, y;
    uint32_t rgb;
  };
  const Case cases[] = {
      {textures.white, 0, 0, 0xFFFFFF}, {textures.white, 7, 7, 0xFFFFFF}, {textures.black, 3, 5, 0x000000},
      {step, 0, 0, 0x000000},           {step, 63, 7, 0x000000},          {step, 64, 2, 0x555555},
      {step, 128, 4, 0xAAAAAA},         {step, 255, 7, 0xFFFFFF},         {smooth, 0, 0, 0x000000},
      {smooth, 100, 3, 0x646464},       {smooth, 255, 7, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    int width = 0, height = 0;
    GetGraphDimensions(c.graph, &width, &height);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(graphics_test::ReadGraphPixel(c.graph, c.x, c.y) & 0xFFFFFFu, c.rgb) << c.graph << " " << c.x;
  }
  EXPECT_EQ(graphics_test::ReadGraphPixel(textures.white, 1, 1) >> 24, 0xFFu);
  // Each is deleted, not restored, when the device is made again.
  for (int graph : {textures.white, textures.black, step, smooth})
    EXPECT_EQ(GetGraphData(graph, 1)->delete_on_device_loss, 1) << graph;
  // Numbers other than -1 and -2 name no gradation and make no graph.
  const int graphs = GetGraphHandleCount();
  for (int number : {-3, 0, 1}) EXPECT_EQ(MV1_GetDefaultGradationTexture(number), -1) << number;
  EXPECT_EQ(GetGraphHandleCount(), graphs);
}

TEST_F(ModelDefaultTexture, ADeletedGraphPutsItsHandleBackAndIsMadeAgain) {
  const int step = MV1_GetDefaultGradationTexture(-1);
  ASSERT_GE(step, 0);
  ReleaseGraphHandle(step);
  EXPECT_EQ(GetModelDefaultTextures().step_gradation, -1);
  const int again = MV1_GetDefaultGradationTexture(-1);
  EXPECT_GE(again, 0);
  EXPECT_NE(again, step);
}

}  // namespace model_textures_test
