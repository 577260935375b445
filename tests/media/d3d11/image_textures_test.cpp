// The device objects of graph images: a cube map's shader view is a cube of every level while
// its 2D draws read face 0; the device keeps no managed copy; each failing creation logs its own
// text (with the format and the piece's size where the text carries them) on the recording
// device; and a loader thread makes, fills and uploads into a graph's textures through the main
// thread, the picture reading back whole.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_texture_formats.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/movie/movie.h"
#include "media/movie/theora_decoder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/movie/movie_fixture.h"

namespace d3d11_test {
namespace image_textures {

using namespace ZiDiv;
using namespace platform::d3d11;

D3D11TextureObjects* FirstObjects(int graph) {
  return static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
}

class ImageTexturesTest : public DeviceTest {
 protected:
  void StartOnGl() {
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
};

TEST_F(ImageTexturesTest, ACubeGraphsShaderViewIsACubeOfEveryLevelAndItsDrawsReadFaceZero) {
  StartOnGl();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.cube_map = 1;
  settings.mip_levels = 3;
  const int graph = MakeGraphFromSettings(&settings, 8, 8, 0, 0, 0);
  ASSERT_GT(graph, 0);
  const D3D11TextureObjects* o = FirstObjects(graph);
  ASSERT_NE(o->shader_view, nullptr);
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  o->shader_view->GetDesc(&desc);
  EXPECT_EQ(desc.view_dimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  EXPECT_EQ(desc.most_detailed_mip, 0u);
  EXPECT_EQ(desc.mip_levels, 3u);
  ASSERT_NE(o->view, nullptr);
  ASSERT_NE(o->view, o->shader_view);
  o->view->GetDesc(&desc);
  EXPECT_EQ(desc.view_dimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);
  EXPECT_EQ(desc.first_array_slice, 0u);
  EXPECT_EQ(desc.array_size, 1u);
  // A plain graph reads its one view both ways.
  const int plain = MakeEmptyGraph(5, 3, 0);
  ASSERT_GT(plain, 0);
  FirstObjects(plain)->shader_view->GetDesc(&desc);
  EXPECT_EQ(desc.view_dimension, D3D11_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(FirstObjects(plain)->view, FirstObjects(plain)->shader_view);
  // Both views go with the graph.
  const int live = LiveObjectSum();
  ASSERT_EQ(DeleteHandle(graph), 0);
  EXPECT_EQ(LiveObjectSum(), live - 3);  // the texture and its two views
}

TEST_F(ImageTexturesTest, TheDeviceKeepsNoManagedCopyOfAnImage) {
  StartOnGl();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  ASSERT_NE(settings.managed, 0) << "the settings ask for a managed texture";
  const int graph = MakeGraphFromSettings(&settings, 9, 7, 0, 0, 0);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(GetGraphData(graph)->image->format.managed, 0);
}

// A graph of one colour made from a base image.
int SolidGraph(int width, int height, int red, int green, int blue) {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetBaseImagePixel(&image, x, y, red, green, blue, 255);
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  return graph;
}

// A graph deleted while its texture is the one being drawn with: the draws waiting for it reach
// the screen first, the draw texture is let go of, and the next graph draws with its own.
TEST_F(ImageTexturesTest, DeletingTheGraphBeingDrawnWithUnbindsItsTextureAfterItsDraws) {
  StartOnGl();
  SetBackgroundColor(0, 0, 0, 0);
  ClearDrawTarget();
  const int red = SolidGraph(5, 3, 255, 0, 0);
  ASSERT_GT(red, 0);
  ASSERT_EQ(DrawGraphAt(10, 10, red, 0), 0);
  ASSERT_NE(GetD3D11BlendSettings().draw_view, nullptr);
  ASSERT_EQ(GetD3D11BlendSettings().draw_view, FirstObjects(red)->view);
  ASSERT_EQ(DeleteHandle(red), 0);
  EXPECT_EQ(GetD3D11BlendSettings().draw_view, nullptr);
  const int green = SolidGraph(7, 5, 0, 255, 0);
  ASSERT_GT(green, 0);
  ASSERT_EQ(DrawGraphAt(30, 20, green, 0), 0);
  const struct {
    int x, y;
    uint32_t colour;
  } pixels[] = {{10, 10, 0xFFFF0000u}, {14, 12, 0xFFFF0000u}, {15, 10, 0xFF000000u},
                {30, 20, 0xFF00FF00u}, {36, 24, 0xFF00FF00u}, {37, 24, 0xFF000000u}};
  for (const auto& p : pixels)
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(p.x, p.y)), p.colour) << p.x << "," << p.y;
  DeleteHandle(green);
}

// Whether a transfer decodes its images first: an image kept in memory decodes any block image;
// on the device codes 2 and 4 always decode, the other block codes only where the texture's
// format is not their own block format, and a plain image never. By the rows of the rule.
TEST(ImageTextureDecodeChoice, ABlockImageDecodesUnlessTheTextureHoldsItsOwnBlocks) {
  const struct {
    const char* name;
    int on_device;
    int texture;  // the DXGI format of the image's texture
    int colour_code, alpha_code;
    int decode;
  } cases[] = {
      {"in memory, code 1", 0, DXGI_FORMAT_BC1_UNORM, 1, 0, 1},
      {"in memory, code 7", 0, DXGI_FORMAT_BC7_UNORM_SRGB, 7, 0, 1},
      {"in memory, a block alpha image", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 3, 1},
      {"code 1 into BC1", 1, DXGI_FORMAT_BC1_UNORM, 1, 0, 0},
      {"code 1 into 32-bit", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, 1},
      {"code 3 into BC2", 1, DXGI_FORMAT_BC2_UNORM, 3, 0, 0},
      {"code 3 into BC3", 1, DXGI_FORMAT_BC3_UNORM, 3, 0, 1},
      {"code 5 into BC3", 1, DXGI_FORMAT_BC3_UNORM, 5, 0, 0},
      {"code 5 into BC2", 1, DXGI_FORMAT_BC2_UNORM, 5, 0, 1},
      {"code 6 into BC7", 1, DXGI_FORMAT_BC7_UNORM, 6, 0, 0},
      {"code 6 into BC7 sRGB", 1, DXGI_FORMAT_BC7_UNORM_SRGB, 6, 0, 1},
      {"code 7 into BC7 sRGB", 1, DXGI_FORMAT_BC7_UNORM_SRGB, 7, 0, 0},
      {"code 2 into BC2", 1, DXGI_FORMAT_BC2_UNORM, 2, 0, 1},
      {"code 4 into BC3", 1, DXGI_FORMAT_BC3_UNORM, 4, 0, 1},
      {"code 0", 1, DXGI_FORMAT_BC1_UNORM, 0, 0, 0},
      {"a code past the block codes", 1, DXGI_FORMAT_BC1_UNORM, 8, 0, 0},
      {"a code 2 alpha image", 1, DXGI_FORMAT_BC1_UNORM, 1, 2, 1},
  };
  // A row of the format table of our own, put back afterwards.
  constexpr int kRow = 1;
  int32_t& row = GetD3D11Formats().texture[kRow];
  const int32_t kept = row;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphOrigImage image{};
    image.texture_format = kRow;
    image.format.on_device = c.on_device;
    row = c.texture;
    EXPECT_EQ(Graphics_D3D11_SelectTextureFormat(&image, c.colour_code, c.alpha_code), c.decode);
  }
  row = kept;
}

// Each creating call of a graph's textures fails once in turn: the make fails, the log holds the
// text of the object that failed (the views' texts carry the DXGI format and the piece's size),
// and what the failed make had made is released with it.
TEST_F(ImageTexturesTest, EachFailingCreationLogsItsText) {
  StartRecorded();
  const struct {
    const char* name;
    int drawable;
    std::vector<std::string> texts;  // one a creating call, in order
  } cases[] = {
      {"plain 37 x 21, the alpha-test row",
       0,
       {"テクスチャの作成に失敗しました\n",
        "テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:28  SizeX:37  SizeY:21 \n"}},
      {"drawable 37 x 21 with a depth buffer",
       1,
       {"テクスチャの作成に失敗しました\n",
        "テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:88  SizeX:37  SizeY:21 \n",
        // the depth texture's first form fails and its depth-only retry is made
        "",
        "深度バッファ用深度ステンシルビューの作成に失敗しました\n",
        "テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:88  SizeX:37  SizeY:21 \n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = c.drawable;
    const int before = testsupport::Recording().creations;
    const int made = MakeGraphFromSettings(&settings, 37, 21, 0, 0, 0);
    ASSERT_GT(made, 0);
    EXPECT_EQ(testsupport::Recording().creations - before, static_cast<int>(c.texts.size()))
        << "texture, views, depth texture and depth views";
    DeleteHandle(made);
    for (size_t k = 0; k < c.texts.size(); ++k) {
      SCOPED_TRACE(k);
      log_folder::LogFolder log;
      const int live = LiveObjectSum();
      testsupport::Recording().setup.fail_creation = testsupport::Recording().creations + static_cast<int>(k) + 1;
      const int graph = MakeGraphFromSettings(&settings, 37, 21, 0, 0, 0);
      testsupport::Recording().setup.fail_creation = 0;
      if (c.texts[k].empty()) {
        EXPECT_GT(graph, 0) << "a retried creation makes the graph";
      } else {
        EXPECT_LT(graph, 0);
        // The log ends its lines with a carriage return and a line feed.
        std::string text = c.texts[k];
        text.insert(text.size() - 1, "\r");
        EXPECT_NE(log.Read().find(text), std::string::npos) << log.Read();
      }
      if (graph > 0) DeleteHandle(graph);
      EXPECT_EQ(LiveObjectSum(), live) << "a failed make leaves nothing of its textures alive";
    }
  }
}

// A drawable graph's new textures start clear: each render-target view (one a level) is cleared to
// zero and each depth view once; a plain graph's textures are left to their transfers.
TEST_F(ImageTexturesTest, ANewDrawableGraphClearsEachOfItsViews) {
  StartRecorded();
  const struct {
    const char* name;
    int drawable, depth_buffer, levels;
    int colour_clears, depth_clears;
  } cases[] = {
      {"plain 37 x 21", 0, 0, 1, 0, 0},
      {"drawable 37 x 21", 1, 0, 1, 1, 0},
      {"drawable 37 x 21 with a depth buffer", 1, 1, 1, 1, 1},
      {"drawable 37 x 21 of 3 levels with a depth buffer", 1, 1, 3, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettings(&settings);
    settings.drawable = c.drawable;
    settings.depth_buffer = c.depth_buffer;
    settings.drawable_mip_levels = c.levels;
    const size_t from = testsupport::Recording().calls.size();
    const int graph = MakeGraphFromSettings(&settings, 37, 21, 0, 0, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(GetGraphData(graph)->image->mip_count, c.levels);
    const std::vector<std::string> colour = testsupport::Recording().CallsSince(from, "ClearRenderTargetView");
    EXPECT_EQ(static_cast<int>(colour.size()), c.colour_clears);
    for (const std::string& call : colour) EXPECT_EQ(call, "ClearRenderTargetView 0 0 0");
    EXPECT_EQ(static_cast<int>(testsupport::Recording().CallsSince(from, "ClearDepthStencilView").size()),
              c.depth_clears);
    DeleteHandle(graph);
  }
}

// Uploads stage their converted pixels in one buffer that grows and does not shrink; a size that
// cannot be had is refused with its log line and leaves no buffer; the back end's end frees it.
TEST_F(ImageTexturesTest, TheStagingBufferGrowsKeepsItsSizeAndRefusesWhatCannotBeHad) {
  log_folder::LogFolder log;
  StartOnGl();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  ASSERT_GT(MakeGraphFromSettings(&settings, 37, 21, 0, 0, 0), 0);
  // The picture, in the alpha-test row's 32-bit texels.
  const int graph = MakeEmptyGraph(37, 21, 0);
  ASSERT_GT(graph, 0);
  BASEIMAGE picture{};
  ASSERT_EQ(CreateBaseImageARGB8(37, 21, &picture), 0);
  const IntRect whole{0, 0, 37, 21};
  ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &picture, nullptr, 0, 0, 0), 0);
  ReleaseBaseImage(&picture);
  const size_t grown = Graphics_D3D11_Texture_CommonBufferSize();
  EXPECT_GE(grown, 37u * 21u * 4u);
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(16), 0);
  EXPECT_EQ(Graphics_D3D11_Texture_CommonBufferSize(), grown);
  EXPECT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(SIZE_MAX / 4), -1);
  EXPECT_EQ(Graphics_D3D11_Texture_CommonBufferSize(), 0u);
  EXPECT_NE(log.Read().find("テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\r\n"),
            std::string::npos)
      << log.Read();
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(64), 0);
  EndGraphicsSystem();
  EXPECT_EQ(Graphics_D3D11_Texture_CommonBufferSize(), 0u);
}

// ---- A loader thread's textures ----

struct LoaderWork {
  GraphOrigImage* image = nullptr;
  GraphHandleData* graph = nullptr;
  const BASEIMAGE* picture = nullptr;
  int created = -2, filled = -2, uploaded = -2;
};
LoaderWork g_work;
std::atomic<int> g_done{0};

void MakeOnLoader(AsyncLoadData*) {
  g_work.created = Graphics_D3D11_CreateOrigImageTextures(g_work.image, 1);
  g_work.filled = Graphics_D3D11_FillImage(g_work.image, 255, 0, 0, 255, 1);
  const IntRect rect{0, 0, g_work.picture->width, g_work.picture->height};
  g_work.uploaded =
      Graphics_D3D11_BltImageToTexture(&rect, 0, 0, g_work.graph, g_work.picture, nullptr, 0, 0, 0, 1);
  g_done = 1;
}

uint32_t Texel(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>(x * 19 & 0xFF) << 16 | static_cast<uint32_t>(y * 37 & 0xFF) << 8 |
         static_cast<uint32_t>((x ^ y) * 11 & 0xFF);
}

// The graph's textures are released, then made again on a loader thread (the device's calls run
// on the main thread, which alone holds the rendering context): the new drawable texture is
// filled and then takes the picture, whose 11 x 5 pixels read back from the device.
TEST_F(ImageTexturesTest, ALoaderThreadMakesAndFillsTexturesThroughTheMainThread) {
  StartOnGl();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.drawable_alpha_channel = 1;
  const int graph = MakeGraphFromSettings(&settings, 11, 5, 0, 0, 0);
  ASSERT_GT(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(Graphics_D3D11_ReleaseOrigImageTextures(g->image), 0);
  ASSERT_EQ(FirstObjects(graph)->texture, nullptr);
  BASEIMAGE picture{};
  ASSERT_EQ(CreateBaseImageARGB8(11, 5, &picture), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) {
      const uint32_t c = Texel(x, y);
      SetBaseImagePixel(&picture, x, y, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 255);
    }
  g_work = LoaderWork{g->image, g, &picture};
  g_done = 0;
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  AsyncLoadData* data = AllocAsyncLoadData(0);
  ASSERT_NE(data, nullptr);
  data->function = MakeOnLoader;
  ASSERT_EQ(QueueAsyncLoadData(data), 0);
  for (int waited = 0; g_done == 0; ++waited) {
    ASSERT_LT(waited, 20000) << "the loader's work did not end";
    RunMainThreadRequests();
    SleepMilliseconds(1);
  }
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  EXPECT_EQ(g_work.created, 0);
  EXPECT_EQ(g_work.filled, 0);
  EXPECT_EQ(g_work.uploaded, 0);
  ASSERT_NE(FirstObjects(graph)->texture, nullptr);
  const IntRect whole{0, 0, 11, 5};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D11_LockGraph(g, &whole, &view), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x) EXPECT_EQ(GetBaseImagePixelARGB(&view, x, y), Texel(x, y)) << x << "," << y;
  Graphics_D3D11_UnlockDrawTarget();
  ReleaseBaseImage(&picture);
}

}  // namespace image_textures
}  // namespace d3d11_test

namespace d3d11_test {
namespace image_textures {

// A movie graph's textures released before the device goes: the movie learns that the surface
// it decodes for is gone.
TEST_F(ImageTexturesTest, ReleasingEveryTextureTellsAMovieItsSurfaceIsGone) {
  StartOnGl();
  InitializeBaseImageModule();
  ASSERT_EQ(InitializeMovieModule(), 0);
  testsupport::TempFolder folder;
  const auto movie = folder.path() / "m.ogv";
  ASSERT_TRUE(movie_test::MakeTheoraMovie(movie, {32, 24, 30, 6, 0, 5}));
  const std::u16string wide = movie_test::Wide(movie);
  GraphLoadParams params;
  InitGraphLoadParams(&params);
  params.file_name = wide.c_str();
  const int graph = LoadGraphFromParams(&params);
  ASSERT_GT(graph, 0);
  const int32_t handle = GetGraphData(graph)->image->movie;
  MovieHandleData* m = GetMovieRecord(handle);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->theora, nullptr);
  EXPECT_EQ(m->theora->surface_lost, 0);
  ASSERT_EQ(Graphics_D3D11_ReleaseAllImageTextures(), 0);
  EXPECT_EQ(m->theora->surface_lost, 1);
  EXPECT_EQ(static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects)->texture, nullptr);
  ReleaseGraphHandle(graph);
  TerminateMovieModule();
}

}  // namespace image_textures
}  // namespace d3d11_test
