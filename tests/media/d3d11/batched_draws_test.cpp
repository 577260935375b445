// Draws that go through the vertex batch or beside it, over Mesa's software rasteriser, read
// back pixel by pixel: more quads than one batch holds all reach the screen; a quad batch (the
// draw of a part of a graph, and of text) puts each quad's texels at its own corners; a vertex
// list draws with the texture of the draw tile it names and the colours of its vertices.
#include <vector>

#include "media/d3d11/d3d11_draw.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace batched_draws {

using namespace ZiDiv;

class BatchedDrawsTest : public SceneTest {
 protected:
  // Begins a scene on the device whose graphs' textures may be at most 16 texels on a side.
  void BeginSceneWithTexturesAtMost16() {
    BeginScene(true, true);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
    GraphicsSystemState& g = GetGraphicsSystemState();
    g.max_texture_width = g.max_texture_height = g.max_texture_size = 16;
  }
};

// A one-pixel graph drawn at 500 places, one after another: the batch holds 2,340 textured
// vertices (390 quads), so the draws cross a flush and the quads after it go into the buffer
// mapped anew. Each of the 500 pixels shows the graph and nothing else is touched.
TEST_F(BatchedDrawsTest, QuadsBeyondOneBatchAllReachTheScreen) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int dot = MakeFilledGraph(settings, 1, 1, [](int, int) { return 0x11CC77u; }, 0, 0);
  ASSERT_GT(dot, 0);
  constexpr int kCount = 500;
  // Every eleventh pixel of the scene, row by row.
  std::vector<bool> drawn(static_cast<size_t>(kSceneWidth) * kSceneHeight, false);
  const int calls = GetD3D11VertexBatch().draw_calls;
  for (int i = 0; i < kCount; ++i) {
    const int at = i * 11;
    ASSERT_EQ(DrawGraphAt(at % kSceneWidth, at / kSceneWidth, dot, 0), 0);
    drawn[static_cast<size_t>(at)] = true;
  }
  FlushPendingDrawing();
  // The 500 quads went out in two draws: one full batch and the rest.
  EXPECT_EQ(GetD3D11VertexBatch().draw_calls - calls, 2);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  int wrong = 0;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      const uint32_t expected = drawn[static_cast<size_t>(y) * kSceneWidth + x] ? 0x11CC77u : 0x282828u;
      if (shown.At(x, y) != expected && ++wrong <= 4)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
  EndScene();
}

// The texel of the 8 x 4 graph at (x, y).
uint32_t Texel(int x, int y) { return static_cast<uint32_t>(x * 30 + 20) << 16 | static_cast<uint32_t>(y * 60 + 10) << 8 | 0x40u; }

// Two quads of one batch: the whole 8 x 4 graph at (10, 10), and its right half (u from 0.5)
// turned upside down (v from 1 to 0) at (30, 20). Each screen pixel shows the texel its corners
// put there.
TEST_F(BatchedDrawsTest, AQuadBatchPutsEachQuadsTexelsAtItsOwnCorners) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int graph = MakeFilledGraph(settings, 8, 4, Texel, 0, 0);
  ASSERT_GT(graph, 0);
  const QuadBatchVertex quads[8] = {
      {10, 10, 0, 0}, {18, 10, 1, 0}, {10, 14, 0, 1}, {18, 14, 1, 1},
      {30, 20, 0.5f, 1}, {34, 20, 1, 1}, {30, 24, 0.5f, 0}, {34, 24, 1, 0},
  };
  const QuadBatch batch{2, quads, graph, 0};
  ASSERT_EQ(DrawGraphQuadBatch(&batch), 0);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(shown.At(10 + x, 10 + y), Texel(x, y)) << "first quad " << x << "," << y;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(shown.At(30 + x, 20 + y), Texel(4 + x, 3 - y)) << "second quad " << x << "," << y;
  EXPECT_EQ(shown.At(9, 10), 0x282828u);
  EXPECT_EQ(shown.At(18, 13), 0x282828u);
  EndScene();
}

// A graph of 40 x 8 whose textures may be at most 16 wide lies in three tiles (16, 16 and 8);
// a vertex list naming tile 2 draws with that tile's texture, its vertex colour (blue, green,
// red, alpha bytes) weighing the texels: half-grey vertices halve each channel, within 1.
TEST_F(BatchedDrawsTest, AVertexListDrawsWithTheTextureOfTheTileItNames) {
  ASSERT_NO_FATAL_FAILURE(BeginSceneWithTexturesAtMost16());
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const auto colour = [](int x, int y) { return (x < 32 ? 0x3060F0u : 0xF08020u) + static_cast<uint32_t>(y); };
  const int graph = MakeFilledGraph(settings, 40, 8, colour, 0, 0);
  ASSERT_GT(graph, 0);
  GraphHandleData* data = GetGraphData(graph);
  ASSERT_EQ(data->tile_count, 3);
  // A 6 x 6 square at (20, 20) as two triangles, the whole of the tile's texture.
  const Vertex2D square[6] = {
      {20, 20, 0, 1, 0x80, 0x80, 0x80, 0xFF, 0, 0}, {26, 20, 0, 1, 0x80, 0x80, 0x80, 0xFF, 1, 0}, {20, 26, 0, 1, 0x80, 0x80, 0x80, 0xFF, 0, 1},
      {26, 26, 0, 1, 0x80, 0x80, 0x80, 0xFF, 1, 1}, {20, 26, 0, 1, 0x80, 0x80, 0x80, 0xFF, 0, 1}, {26, 20, 0, 1, 0x80, 0x80, 0x80, 0xFF, 1, 0},
  };
  ASSERT_EQ(Graphics_Platform_DrawVertexList2D(square, 6, 4, data, 0, 0, 2), 0);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  // Tile 2's texture holds columns 32 to 39; its rows 0 to 7 spread over the square's 6 rows.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint32_t texel = colour(32, (y * 8 + 4) / 6);
      uint32_t expected = 0;
      for (int shift : {16, 8, 0}) expected |= ((texel >> shift & 0xFF) * 128 / 255) << shift;
      EXPECT_TRUE(WithinSteps(shown.At(20 + x, 20 + y), expected, 1))
          << x << "," << y << std::hex << ": " << shown.At(20 + x, 20 + y) << " not " << expected;
    }
  EndScene();
}

// A quad batch reads the texture of one tile: a graph in three tiles (40 x 8 with textures at
// most 16 wide) is refused with -1 and nothing reaches the screen; a batch of no quads of a
// one-tile graph draws nothing and succeeds.
TEST_F(BatchedDrawsTest, AQuadBatchOfAGraphInSeveralTilesIsRefused) {
  ASSERT_NO_FATAL_FAILURE(BeginSceneWithTexturesAtMost16());
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int tiled = MakeFilledGraph(settings, 40, 8, Texel, 0, 0);
  const int single = MakeFilledGraph(settings, 8, 4, Texel, 0, 0);
  ASSERT_GT(tiled, 0);
  ASSERT_GT(single, 0);
  ASSERT_EQ(GetGraphData(tiled)->tile_count, 3);
  ASSERT_EQ(GetGraphData(single)->tile_count, 1);
  const float quad[16] = {10, 10, 0, 0, 18, 10, 1, 0, 10, 14, 0, 1, 18, 14, 1, 1};
  EXPECT_EQ(Graphics_Platform_DrawImageQuadBatch(quad, 1, GetGraphData(tiled), 0), -1);
  EXPECT_EQ(Graphics_Platform_DrawImageQuadBatch(quad, 0, GetGraphData(single), 0), 0);
  const auto shown = ReadScreen();
  ASSERT_FALSE(shown.pixels.empty());
  for (int y = 9; y < 16; ++y)
    for (int x = 9; x < 20; ++x) EXPECT_EQ(shown.At(x, y), 0x282828u) << x << "," << y;
  EndScene();
}

}  // namespace batched_draws
}  // namespace d3d11_test
