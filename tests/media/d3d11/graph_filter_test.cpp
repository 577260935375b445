// The graph filters on the Direct3D 11 device over Mesa's software rasteriser. Each mode is
// run through the public filter calls on device graphs and read back; the result is held
// against a plain model of the device formula (the constants, taps and samples the pass
// draws with) within one step, and against the processor kernel within the mode's bound.
// The pass cases (in place, to another graph, several texture pieces, work-target sizes, the
// lost targets, the shader cache) are checked through the work-target table.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/core/char_code.h"
#include "media/file/archive_open.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_filter.h"
#include "media/graphics/movie_graph.h"
#include "media/movie/movie.h"
#include "media/movie/movie_frame.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/support/temp_folder.h"
#include "media/graphics/filter_device_steps.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/d3d11_shadow_map_fixture.h"
#include "tests/support/filter_argument_extremes.h"
#include "tests/support/float_graph_pictures.h"
#include "tests/support/graph_filter_cases.h"
#include "tests/support/shadow_map_filter_cases.h"

namespace d3d11_test {
namespace graph_filter {

using namespace ZiDiv;

using namespace filter_cases;
// The shared cases' types, before any of the same name elsewhere in the test program.
using filter_cases::Picture;
using filter_cases::Rgba;
using filter_cases::ModeCase;

int WorkEntry(int width, int height, int slot) { return GraphFilter_D3D11_WorkTableEntry(0, width, height, slot); }

// The bytes of a member of this device's filter shader archive; empty when it has none.
std::string FilterArchiveMember(const char* name) {
  D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  uint64_t position = 0, size = 0;
  if (packs.filter_archive == nullptr ||
      FindArchiveFileInfo(packs.filter_archive, kCharCodeAscii, name, &position, &size) != 0)
    return {};
  return std::string(static_cast<const char*>(GetArchiveImage(packs.filter_archive)) + position, size);
}

class GraphFilterOnDevice : public DeviceTest {
 protected:
  void StartDevice(int width = 64, int height = 64) {
    if (window_ == 0) OpenWindow(width, height);
    table_ = *GetDirect3D11Backend();
    InstallD3D11GraphFilterEntries(&table_);
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(width, height, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
    ASSERT_EQ(GraphFilterShadersUsable(), 1);
  }
  void StopDevice() { ResetGraphicsGlobals(); }
  GraphicsBackend table_{};
  // Handle fields of movie plane graphs: each graph sets its field to -1 when it is deleted, at
  // the latest when the graphics end after the test, so they live as long as the fixture.
  int32_t y_graph_ = -1, uv_graph_ = -1;
};

TEST_F(GraphFilterOnDevice, EachModeMatchesItsDeviceModelAndTheProcessorKernel) {
  StartDevice();
  RunFilterModeCases(false);
}

TEST_F(GraphFilterOnDevice, WithoutShadersASourceOfSeveralTexturesIsReadTileByTile) {
  StartDevice();
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const int usable = shaders.shaders_usable;
  RunTiledSourceOnProcessorCases([&](bool on) { shaders.shaders_usable = on ? usable : 0; });
}

// The screen's channels as this device keeps them: red, green, blue and alpha.
constexpr uint32_t kScreenChannels = 0xFFFFFFFFu;

TEST_F(GraphFilterOnDevice, WithoutShadersTheBackScreenIsADestinationWhileAGraphIsDrawnInto) {
  StartDevice(61, 43);
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const int usable = shaders.shaders_usable;
  RunBackScreenWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels,
                                           [&](bool on) { shaders.shaders_usable = on ? usable : 0; });
}

TEST_F(GraphFilterOnDevice, TheBackScreenIsReadWhileAGraphIsDrawnInto) {
  StartDevice(61, 43);
  RunBackScreenReadWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels);
}

// The same on a screen of 4 samples a pixel: the read resolves the samples drawn, in the sub
// back buffer's multisample texture and, without a sub back buffer (as full screen shown 1:1
// draws), in the multisampled back buffer itself.
TEST_F(GraphFilterOnDevice, AMultisampledBackScreenIsReadAndIsADestinationWhileAGraphIsDrawnInto) {
  GetGraphicsSystemState().screen_multisample_count = 4;
  StartDevice(61, 43);
  const bool multisampled = GetD3D11ScreenResources().sub_multisample_texture != nullptr;
  D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const int usable = shaders.shaders_usable;
  const auto set_shaders = [&](bool on) { shaders.shaders_usable = on ? usable : 0; };
  if (multisampled) {
    RunBackScreenReadWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels);
    RunBackScreenWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels, set_shaders);
    SCOPED_TRACE("the multisampled back buffer, without a sub back buffer");
    ASSERT_EQ(Graphics_D3D11_ReleaseSubBackBuffer(), 0);
    platform::d3d11::D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(GetD3D11OutputWindows().records[0].back_buffer, &desc);
    EXPECT_GT(desc.sample_desc.count, 1u);
    RunBackScreenReadWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels);
    RunBackScreenWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels, set_shaders);
    EXPECT_EQ(GetD3D11ScreenResources().sub_texture, nullptr);
  }
  GetGraphicsSystemState().screen_multisample_count = 1;
  ASSERT_TRUE(multisampled);
}

// A work target is a drawable graph of the power-of-two size class, kept in its table entry and
// given again while it lives; one the device cannot make (wider than its largest texture) is
// logged with its size and leaves the entry empty.
TEST_F(GraphFilterOnDevice, AWorkTargetIsKeptAndOneThatCannotBeMadeIsLoggedWithItsSize) {
  StartDevice();
  int entry = -1;
  const int made = FilterWorkGraph(entry, 0, 0, 4, 3);
  ASSERT_GE(made, 0);
  EXPECT_EQ(entry, made);
  int w = 0, h = 0;
  ASSERT_EQ(GetGraphDimensions(made, &w, &h), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(FilterWorkGraph(entry, 0, 0, 4, 3), made);
  // The entry is the graph's lost flag: the graph's end empties it (here, before the entry goes).
  ASSERT_EQ(ReleaseGraphHandle(made), 0);
  EXPECT_EQ(entry, -1);
  std::string logged;
  int refused = -1;
  {
    log_folder::LogFolder log;
    refused = FilterWorkGraph(refused, 0, 0, 17, 0);
    EXPECT_EQ(refused, -1);
    logged = log.Read();
  }
  EXPECT_EQ(refused, -1);
  const std::string text = "作業用描画可能テクスチャの作成に失敗しました Size:131072x1";
  const size_t at = logged.find(text);
  ASSERT_NE(at, std::string::npos) << logged;
  EXPECT_EQ(logged.find(text, at + 1), std::string::npos) << logged;
}

// Every mode with arguments at the ends of the int range (and -1 and 0) on an odd-sized graph of
// the device: each call ends, answers 0 or -1, and the graph keeps its size.
TEST_F(GraphFilterOnDevice, ArgumentsAtTheEndsOfTheRangeEndEveryModeWithZeroOrMinusOne) {
  StartDevice();
  filter_argument_extremes::RunEveryModeAtTheExtremes(
      7, 5, [] { return MakeScreenGraph(7, 5, 1); }, [](int) {});
}

TEST_F(GraphFilterOnDevice, GaussMatchesItsTapModelAndTheProcessorBlur) {
  StartDevice();
  RunGaussCases();
}

TEST_F(GraphFilterOnDevice, DownScaleAveragesBlocksIntoTheReducedRectangle) {
  StartDevice();
  RunDownScaleCase();
}

TEST_F(GraphFilterOnDevice, GradientMapLooksTheLuminanceUpInTheGradientGraph) {
  StartDevice();
  RunGradientMapCases();
}

TEST_F(GraphFilterOnDevice, AGradientThatIsACellOfALargerPictureIsReadOnlyInsideTheCell) {
  StartDevice();
  RunGradientCellCases();
}

TEST_F(GraphFilterOnDevice, TheGradientMapReadsTheFirstRowOfItsLookupGraphWhateverItsLayout) {
  StartDevice();
  RunLookupGraphLayoutCases();
}

TEST_F(GraphFilterOnDevice, ReplacementTakesExactlyTheTargetsPixelsAndItsPremultipliedFormDividesAsTheProcessor) {
  StartDevice();
  RunReplacementCases();
}

TEST_F(GraphFilterOnDevice, TheRightAlphaYuvFormsTakeTheAlphaFromThePicturesRightHalf) {
  StartDevice();
  RunYuvRightAlphaCases();
}

TEST_F(GraphFilterOnDevice, ABrightClipWithoutAFillClearsThePixelsPastItsThresholdOverTheDestination) {
  StartDevice();
  RunClearingClipCase();
}

TEST_F(GraphFilterOnDevice, EachColourModeHandsItsShaderTheConstantsOfItsArguments) {
  StartDevice();
  RunConstantCases(GraphFilter_D3D11_Constants);
}

// ---- the device-only modes ----

TEST_F(GraphFilterOnDevice, ScalingModesDoubleTheWholeTextureFromTheirTaps) {
  StartDevice();
  RunScalingCases();
}

// The movie frames' table form of YUV to RGB (14-bit fixed point, video range).
uint32_t YuvTable(int y, int u, int v) {
  auto clamp = [](int n) { return static_cast<uint32_t>(std::clamp(n, 0, 255)); };
  const int l = (y - 16) * 19070;
  const uint32_t b = clamp((l + (u - 128) * 33062) >> 14);
  const uint32_t g = clamp((l - (u - 128) * 6406 - (v - 128) * 13320) >> 14);
  const uint32_t r = clamp((l + (v - 128) * 26148) >> 14);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

TEST_F(GraphFilterOnDevice, YuvPlanesCombineIntoColourAsTheMovieTableDoes) {
  StartDevice();
  // A Y plane of 32 x 16 and a UV plane of 16 x 8, as the processor kernel reads them (Y in the
  // first byte, U and V in the first two) and as the device's plane textures hold them (Y in
  // red, U in red and V in green).
  Picture luma{32, 16, {}}, chroma{16, 8, {}}, luma_texture{32, 16, {}}, chroma_texture{16, 8, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t l = static_cast<uint32_t>((x * 7 + y * 13 + 16) & 0xFF);
      luma.pixels.push_back(0xFF000000u | l);
      luma_texture.pixels.push_back(0xFF000000u | l << 16);
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t u = static_cast<uint32_t>((x * 5 + y * 31 + 60) & 0xFF), v = static_cast<uint32_t>((x * 29 + y * 3) & 0xFF);
      chroma.pixels.push_back(0xFF000000u | v << 8 | u);
      chroma_texture.pixels.push_back(0xFF000000u | u << 16 | v << 8);
    }
  const int y_graph = MakeGraph(luma_texture), uv_graph = MakeGraph(chroma_texture);
  const int to = MakeDrawableGraph(32, 16);
  ASSERT_EQ(RunGraphFilterToGraph(y_graph, to, kGraphFilterYuvToRgbChroma, {uv_graph}), 0);
  const Picture device = ReadGraph(to);
  Picture table = luma;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t c = chroma.At(x / 2, y / 2);
      table.pixels[static_cast<size_t>(y) * 32 + x] = YuvTable(Channel(luma.At(x, y), 0), Channel(c, 0), Channel(c, 1));
    }
  // The shader's float form against the table's fixed point.
  EXPECT_LE(MaxDifference(device, table), 2);
  // The processor kernel converts in full range (no 16 offset, no 255 / 219 gain): apart by
  // up to 0.164 x 255 + 16 steps.
  const Picture processor = Processor(luma, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    BASEIMAGE uv = ToImage(chroma);
    YuvToRgbFilterImage(s, &uv, d, 32, 16, 0);
    ReleaseBaseImage(&uv);
  });
  EXPECT_LE(MaxDifference(device, processor), 60);

  // Mode 13 has no UV graph and writes no constants: those of the step before stay.
  const int g = MakeGraph(MakePicture(16, 16, false));
  ASSERT_EQ(RunGraphFilterToGraph(g, to, kGraphFilterMono, {30, -45}), 0);
  std::vector<float> before(GraphFilter_D3D11_Constants(), GraphFilter_D3D11_Constants() + 8);
  ASSERT_EQ(RunGraphFilterToGraph(g, to, kGraphFilterYuvToRgb, {}), 0);
  EXPECT_EQ(std::vector<float>(GraphFilter_D3D11_Constants(), GraphFilter_D3D11_Constants() + 8), before);
}

TEST_F(GraphFilterOnDevice, MoviePlaneGraphsCombineIntoTheFrameTheMovieCodeConverts) {
  StartDevice();
  // A 4:2:0 frame of 48 x 32 through the movie code's plane graphs and filter 14, against the
  // movie code's own conversion of the same frame to XRGB.
  constexpr int kW = 48, kH = 32;
  std::vector<uint8_t> y_plane(kW * kH), uv_plane(kW * kH / 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) y_plane[y * kW + x] = static_cast<uint8_t>(16 + (x * 9 + y * 5) % 220);
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      uv_plane[y * kW + 2 * x] = static_cast<uint8_t>((x * 23 + y * 7) & 0xFF);
      uv_plane[y * kW + 2 * x + 1] = static_cast<uint8_t>((255 - x * 11 + y * 13) & 0xFF);
    }
  ASSERT_EQ(TransferMoviePlanes(y_plane.data(), kW, kH, kW, uv_plane.data(), kW / 2, kH / 2, kW, &y_graph_, &uv_graph_, 0), 0);
  const int to = MakeDrawableGraph(kW, kH);
  ASSERT_EQ(RunGraphFilterToGraph(y_graph_, to, kGraphFilterYuvToRgbChroma, {uv_graph_}), 0);
  std::vector<uint8_t> xrgb(kW * kH * 4);
  ConvertYuv420ToXrgb(y_plane.data(), kW, uv_plane.data(), kW, kW, kH, kW / 2, kH / 2, xrgb.data(), kW * 4);
  Picture frame{kW, kH, {}};
  for (int i = 0; i < kW * kH; ++i)
    frame.pixels.push_back(0xFF000000u | uint32_t{xrgb[4 * i + 2]} << 16 | uint32_t{xrgb[4 * i + 1]} << 8 | xrgb[4 * i]);
  EXPECT_LE(MaxDifference(ReadGraph(to), frame), 2);
}

// On the device the movie's Y-plane graph is one 8-bit channel and its UV-plane graph two: the
// graphs' formats, the texture format rows they take and the device textures made for them
// (one channel and two of unsigned 8-bit), for even and odd frame sizes.
TEST_F(GraphFilterOnDevice, MoviePlaneGraphsAreTexturesOfOneAndTwoEightBitChannels) {
  StartDevice();
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{48, 32}, Case{17, 9}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
    std::vector<uint8_t> y_plane(static_cast<size_t>(c.w) * c.h, 100), uv_plane(static_cast<size_t>(cw) * 2 * ch, 128);
    ASSERT_EQ(TransferMoviePlanes(y_plane.data(), c.w, c.h, c.w, uv_plane.data(), cw, ch, 2 * cw, &y_graph_, &uv_graph_,
                                  0),
              0);
    struct Plane {
      const char* name;
      int graph;
      int channels, row;
      int dxgi;
    };
    for (const Plane p : {Plane{"Y", y_graph_, 1, 27, DXGI_FORMAT_R8_UNORM}, Plane{"UV", uv_graph_, 2, 31, DXGI_FORMAT_R8G8_UNORM}}) {
      SCOPED_TRACE(p.name);
      const GraphOrigImage* image = GetGraphData(p.graph)->image;
      EXPECT_EQ(image->format.channel_count, p.channels);
      EXPECT_EQ(image->format.channel_bits, 8);
      EXPECT_EQ(image->format.float_channels, 0);
      EXPECT_EQ(image->texture_format, p.row);
      EXPECT_EQ(GetD3D11Formats().texture[p.row], p.dxgi);
      ASSERT_GE(image->piece_count, 1);
      for (int i = 0; i < image->piece_count; ++i) {
        const auto* objects = static_cast<const D3D11TextureObjects*>(image->pieces[i].objects);
        ASSERT_NE(objects, nullptr);
        ASSERT_NE(objects->texture, nullptr);
        d3d::D3D11_TEXTURE2D_DESC desc{};
        objects->texture->GetDesc(&desc);
        EXPECT_EQ(desc.format, p.dxgi);
      }
    }
    // The next size makes its own graphs.
    DeleteHandle(y_graph_);
    DeleteHandle(uv_graph_);
  }
}

TEST_F(GraphFilterOnDevice, AMovieGraphOnTheDeviceShowsEachFrameFromItsPlaneGraphs) {
  StartDevice(64, 48);
  InitializeBaseImageModule();
  ASSERT_EQ(InitializeMovieModule(), 0);
  testsupport::TempFolder folder;
  const std::filesystem::path movie = folder.path() / "m.ogv";
  ASSERT_TRUE(movie_test::MakeTheoraMovie(movie, {64, 48, 30, 12, 0, 5}));
  const movie_test::Yuv420Frames reference = movie_test::DecodeYuv420(movie, folder.path() / "m.yuv", 64, 48);
  ASSERT_GE(reference.Count(), 6);
  // ffmpeg's frames in the movie table's colours.
  std::vector<Picture> frames;
  for (int k = 0; k < reference.Count(); ++k) {
    Picture p{64, 48, {}};
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        p.pixels.push_back(YuvTable(reference.Y(k)[y * 64 + x], reference.U(k)[(y / 2) * 32 + x / 2],
                                    reference.V(k)[(y / 2) * 32 + x / 2]));
    frames.push_back(p);
  }
  const std::u16string wide = movie_test::Wide(movie);
  GraphLoadParams params;
  InitGraphLoadParams(&params);
  params.file_name = wide.c_str();
  const int graph = LoadGraphFromParams(&params);
  ASSERT_GE(graph, 0);
  // The frame is drawn into the graph by the YUV filter from the movie's plane graphs.
  EXPECT_EQ(GetGraphData(graph)->image->format.drawable, 1);
  auto shown = [&] {
    // The movie graph has no alpha channel: colours only.
    Picture got = ReadGraph(graph);
    for (uint32_t& p : got.pixels) p |= 0xFF000000u;
    return got;
  };
  UpdateGraphMovieFrame(graph);
  const Picture first = shown();
  EXPECT_LE(MaxDifference(first, frames[0]), 2);
  // After a seek the graph shows another of ffmpeg's frames, within two steps.
  ASSERT_EQ(SeekGraphMovie(graph, 167), 0);
  UpdateGraphMovieFrame(graph);
  const Picture later = shown();
  int best = 255;
  for (size_t k = 1; k < frames.size(); ++k) best = std::min(best, MaxDifference(later, frames[k]));
  EXPECT_LE(best, 2);
  EXPECT_GT(MaxDifference(later, first), 2);
  DeleteHandle(graph);
  TerminateMovieModule();
}

TEST_F(GraphFilterOnDevice, GaussRepeatsTheBlurredLastRowBelowTheBlurredAreaOnlyInsideTheTexture) {
  StartDevice();
  // 64 x 20 in a 64 x 32 work target: below the horizontal pass, rows 20 to 31 repeat its
  // blurred last row (not the source's own, which the vertical pass would mix in unblurred).
  const Picture in = MakePicture(64, 20, false);
  const int from = MakeGraph(in);
  const int to = MakeDrawableGraph(64, 20);
  ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGauss, {8, 200}), 0);
  const Picture work = ReadGraph(WorkEntry(64, 20, 0));
  ASSERT_EQ(work.height, 32);
  int blurred = 0;
  for (int x = 0; x < 64; ++x) blurred += work.At(x, 19) != in.At(x, 19);
  EXPECT_GT(blurred, 0);
  for (int y = 20; y < 32; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(work.At(x, y), work.At(x, 19)) << x << "," << y;
}

TEST_F(GraphFilterOnDevice, EachBlendKindMatchesItsDeviceModelAndTheProcessor) {
  StartDevice();
  RunBlendKindCases();
}

TEST_F(GraphFilterOnDevice, ABlendReadsTheWholeTileOrFromItsPositionToItsEndPoint) {
  StartDevice();
  RunBlendRectangleCases();
}

TEST_F(GraphFilterOnDevice, ABlendReadsItsDestinationAsItWasBeforeTheCall) {
  StartDevice();
  RunBlendReadingItsDestinationCases();
}

TEST_F(GraphFilterOnDevice, ChannelMixPicksItsShaderAndSwapsTheImagesBack) {
  StartDevice();
  RunChannelMixCases();
}

// ---- the pass framework ----


// A float graph filtered into itself goes through a work target of float channels: the float
// colour scale (colour x the first four reals + the last four) of a 7 x 5 graph of four half
// floats, whose channels run below 0 and above 1, leaves each channel at the model's value within
// one step of a half float there (2^-10 of it: the target's rounding, and the device's of a
// product and a sum in single precision), where a work target of 8-bit channels would hold them
// to 0..1 in 255ths. (The work target and the graph are both of four half floats, so the closing
// copy takes the rows as they are.)
TEST_F(GraphFilterOnDevice, AFloatGraphFilteredIntoItselfKeepsItsFloatsThroughTheWorkTarget) {
  StartDevice();
  const testsupport::ChannelPicture picture = testsupport::MakeChannelPicture("four half floats", 25, 4, 16, 1, 7, 5);
  const int graph = testsupport::MakeChannelGraph(picture, 0);
  ASSERT_GE(graph, 0);
  const float scale[4] = {1.5f, 0.5f, 2.0f, 1.0f}, add[4] = {0.25f, -0.125f, 0.0f, 0.0f};
  ASSERT_EQ(RunGraphFilter(graph, kGraphFilterFloatColorScale,
                           {scale[0], scale[1], scale[2], scale[3], add[0], add[1], add[2], add[3]}),
            0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  ASSERT_EQ(image->format.float_channels, 1);
  ASSERT_EQ(image->format.channel_bits, 16);
  ASSERT_EQ(image->piece_count, 1);
  const auto* objects = static_cast<const D3D11TextureObjects*>(image->pieces[0].objects);
  ASSERT_NE(objects, nullptr);
  platform::d3d11::UINT pitch = 0;
  const std::vector<uint8_t> bytes = ReadTexture(objects->texture, &pitch);
  ASSERT_FALSE(bytes.empty());
  auto half_at = [](const uint8_t* row, int x, int c) {
    uint16_t h = 0;
    std::memcpy(&h, row + static_cast<size_t>(x) * 8 + static_cast<size_t>(c) * 2, 2);
    return HalfFloatToFloat(h);
  };
  int beyond = 0;  // channels whose model value lies outside 0..1
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const float before = half_at(picture.bytes.data() + static_cast<size_t>(y) * picture.width * 8, x, c);
        const float model = before * scale[c] + add[c];
        beyond += model < 0.0f || model > 1.0f;
        EXPECT_NEAR(half_at(bytes.data() + static_cast<size_t>(y) * pitch, x, c), model, std::fabs(model) / 1024.0)
            << x << ", " << y << " channel " << c;
      }
  EXPECT_GT(beyond, 0);
  DeleteHandle(graph);
}

TEST_F(GraphFilterOnDevice, EachShaderRowFillsItsCacheSlotWithTheArchiveMemberOfItsName) {
  StartDevice();
  RunShaderTableCases(FilterArchiveMember, false);
}

TEST_F(GraphFilterOnDevice, TheDrawTargetFilteredInPlaceReadsWhatWasJustDrawnIntoIt) {
  StartDevice();
  RunDrawTargetSourceCase();
}

TEST_F(GraphFilterOnDevice, AFilterIntoTheBackScreenDrawsOnlyItsRectangleThere) {
  StartDevice();
  RunBackScreenCase();
}

TEST_F(GraphFilterOnDevice, AFloatGraphDownScaledIntoItselfKeepsItsHalfOrFullFloats) {
  StartDevice();
  RunFloatWorkTargetCases();
}

TEST_F(GraphFilterOnDevice, PassesPickTheirWorkTargetsAndCopyBackOnlyWorkResults) {
  StartDevice();
  RunPassCases(WorkEntry);
}

TEST_F(GraphFilterOnDevice, AFailingPassDrawFailsTheCallAndCopiesNothing) {
  StartDevice();
  RunFailingPassCase();
}

// A shadow map's one channel as pictures hold it: red in bytes, green and blue 0, opaque.
Picture ReadShadowMap(int map) {
  using namespace platform::d3d11;
  const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(GetShadowMapData(map));
  if (o == nullptr || o->texture == nullptr) return {};
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(o->texture, &desc);
  UINT pitch = 0;
  const std::vector<uint8_t> bytes = ReadTexture(o->texture, &pitch);
  if (bytes.empty()) return {};
  Picture p{static_cast<int>(desc.width), static_cast<int>(desc.height), {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double v = std::clamp(OneChannelTexel(bytes, pitch, x, y, desc.format), 0.0, 1.0);
      p.pixels.push_back(0xFF000000u | static_cast<uint32_t>(std::lround(v * 255.0)) << 16);
    }
  return p;
}

TEST_F(GraphFilterOnDevice, FiltersReadFromAndDrawIntoShadowMaps) {
  StartDevice();
  RunShadowMapFilterCases(
      [](int width, int height, int bit_depth, int float_flag) {
        // Every map format is there on this device.
        const int map = MakeShadowMap(width, height, bit_depth, float_flag);
        EXPECT_GE(map, 0) << "no format for the map";
        return map;
      },
      ReadShadowMap);
}

TEST_F(GraphFilterOnDevice, ADeletedGammaGraphIsMadeAndFilledAgainForTheSameGamma) {
  StartDevice();
  RunGammaGraphRemadeCase();
}

TEST_F(GraphFilterOnDevice, EachDeviceSetUpLetsTheEarlierFilterShadersAndGammaGraphGo) {
  StartDevice();
  RunDeviceLossCase([] {
    platform::d3d11::LoseD3D11DevicesForTest();
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  });
}

TEST_F(GraphFilterOnDevice, ShaderCacheSlotsAreMadeOnceAndResetWithTheDevice) {
  StartDevice();
  RunShaderCacheCase([this] {
    StopDevice();
    StartDevice();
  });
}

TEST_F(GraphFilterOnDevice, UserShadersRefuseBadCodeAndAShaderOfTheWrongStage) {
  StartDevice();
  log_folder::LogFolder log;
  const char bad[] = "//!stage pixel\n#version 330 core\nvoid main() { this is not glsl }\n";
  EXPECT_EQ(CreateShaderFromCode(1, bad, sizeof bad - 1, 0), -1);
  EXPECT_NE(log.Read().find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);
  const char pixel[] =
      "//!stage pixel\n#version 330 core\nlayout(location = 0) out vec4 target0;\nvoid main() { target0 = vec4(1.0); }\n";
  EXPECT_EQ(CreateShaderFromCode(0, pixel, sizeof pixel - 1, 0), -1);
  EXPECT_NE(log.Read().find("頂点シェーダーの作成に失敗しました"), std::string::npos);
  const int good = CreateShaderFromCode(1, pixel, sizeof pixel - 1, 0);
  ASSERT_GE(good, 0);
  const_cast<DrawSettings&>(GetDrawSettings()).pixel_shader = good;
  EXPECT_EQ(GetDrawSettings().pixel_shader, good);
  DeleteHandle(good);
  EXPECT_EQ(GetDrawSettings().pixel_shader, 0);
}

// Made on a loader thread (the shader creation in the background): the handle comes back with
// its creation pending, which hands the device call to the main thread; served there, code the
// device takes leaves a usable shader and code it refuses leaves no handle.
TEST_F(GraphFilterOnDevice, AUserShaderMadeInTheBackgroundIsPendingThenMadeOrGone) {
  StartDevice();
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  log_folder::LogFolder log;
  const char pixel[] =
      "//!stage pixel\n#version 330 core\nlayout(location = 0) out vec4 target0;\nvoid main() { target0 = vec4(1.0); }\n";
  const char bad[] = "//!stage pixel\n#version 330 core\nvoid main() { this is not glsl }\n";
  const int good = CreateShaderFromCode(1, pixel, sizeof pixel - 1, 0, 1, 0);
  const int refused = CreateShaderFromCode(1, bad, sizeof bad - 1, 0, 1, 0);
  EXPECT_GT(good, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(IsHandleAsyncLoading(good), 1);
  EXPECT_EQ(IsHandleAsyncLoading(refused), 1);
  // (The refused one's handle may be gone before its wait starts.)
  WaitHandleAsyncLoad(good);
  WaitHandleAsyncLoad(refused);
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  EXPECT_EQ(IsHandleAsyncLoading(good), 0);
  const ShaderHandleData* made = GetShaderData(good);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->header.async_load_result, 0);
  EXPECT_EQ(IsHandleAsyncLoading(refused), -1);
  EXPECT_EQ(GetShaderData(refused), nullptr);
  EXPECT_NE(log.Read().find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);
  DeleteHandle(good);
}

// ---- ambient occlusion ----

// A plain model of the three occlusion passes in doubles, from the constants the device was
// given (the matrices and samples stay in c2-c73 after the later passes), the depth picture's
// red channel, and the greys of the 4 x 4 noise picture.
struct SsaoModel {
  int width, height;
  std::vector<double> depth;  // 0..1, row by row
  const float* c;             // the filter constants, four a register
  double near_z, far_z, radius, bias;

  struct V3 {
    double x, y, z;
  };
  static V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
  static double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static V3 Scale(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
  static V3 Unit(V3 a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }
  double Reg(int r, int i) const { return c[r * 4 + i]; }

  // Point sampling with the edge repeated.
  double DepthAt(double u, double v) const {
    const int x = std::clamp(static_cast<int>(std::floor(u * width)), 0, width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(v * height)), 0, height - 1);
    return depth[static_cast<size_t>(y) * width + x];
  }
  double LinearZ(double d) const { return near_z * far_z / (far_z - d * (far_z - near_z)); }
  V3 ViewAt(double u, double v) const {
    const double ndc[4] = {u * 2 - 1, 1 - v * 2, DepthAt(u, v), 1};
    double out[4];
    for (int j = 0; j < 4; ++j) out[j] = ndc[0] * Reg(6 + j, 0) + ndc[1] * Reg(6 + j, 1) + ndc[2] * Reg(6 + j, 2) + ndc[3] * Reg(6 + j, 3);
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
  }
  // The unoccluded share at a pixel, as pass 0 stores it.
  double Open(int px, int py, const float noise[16]) const {
    const double u = (px + 0.5) / width, v = (py + 0.5) / height, tu = 1.0 / width, tv = 1.0 / height;
    const V3 p = ViewAt(u, v);
    V3 n = Cross(Sub(ViewAt(u + tu, v), ViewAt(u - tu, v)), Sub(ViewAt(u, v + tv), ViewAt(u, v - tv)));
    n = Dot(n, n) > 0 ? Unit(n) : V3{0, 0, -1};
    if (n.z > 0) n = Scale(n, -1);
    const double angle = noise[(py % 4) * 4 + px % 4] * 3.14159265;
    const V3 r{std::cos(angle), std::sin(angle), 0};
    V3 t = Sub(r, Scale(n, Dot(r, n)));
    t = std::sqrt(Dot(t, t)) > 1e-4 ? Unit(t) : Unit(Cross(n, {0, 0, 1}));
    const V3 b = Cross(n, t);
    double occlusion = 0;
    for (int i = 0; i < 64; ++i) {
      const double kx = Reg(10 + i, 0), ky = Reg(10 + i, 1), kz = Reg(10 + i, 2);
      const V3 s{p.x + (t.x * kx + b.x * ky + n.x * kz) * radius, p.y + (t.y * kx + b.y * ky + n.y * kz) * radius,
                 p.z + (t.z * kx + b.z * ky + n.z * kz) * radius};
      double clip[4];
      for (int j = 0; j < 4; ++j) clip[j] = s.x * Reg(2 + j, 0) + s.y * Reg(2 + j, 1) + s.z * Reg(2 + j, 2) + Reg(2 + j, 3);
      const double z = LinearZ(DepthAt(clip[0] / clip[3] * 0.5 + 0.5, 0.5 - clip[1] / clip[3] * 0.5));
      const double e = std::clamp(radius / std::max(std::fabs(p.z - z), 1e-6), 0.0, 1.0);
      occlusion += (z <= s.z - bias ? 1.0 : 0.0) * e * e * (3 - 2 * e);
    }
    return 1 - occlusion / 64;
  }
};

float NoiseGrey(int k) {
  // The greys of the noise picture the occlusion pass turns its samples by.
  static const float kNoise[16] = {-0.572441f, 0.197599f, 0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                   0.570049f,  0.168796f, -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                   -0.282207f, 0.222607f, 0.469522f,  0.743825f};
  return kNoise[k];
}

// The mix pass, the last of the three, hands its shader the occlusion colour as red, green and
// blue over 255 with alpha 0, and the strength in c1.x.
TEST_F(GraphFilterOnDevice, TheOcclusionMixTakesTheColourAndTheStrengthOfTheCall) {
  StartDevice(37, 21);
  ASSERT_EQ(SetProjectionNearFar(10.0, 40.0), 0);
  const int depth = MakeGraph(MakePicture(37, 21, false));
  const int source = MakeGraph(MakePicture(37, 21, false));
  const int to = MakeDrawableGraph(37, 21);
  const struct {
    const char* name;
    uint32_t colour;
    double strength;
  } rows[] = {{"blue-grey, five eighths", 0x336699, 0.625}, {"orange, a quarter", 0xFF8000, 0.25}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(RunGraphFilterToGraph(source, to, kGraphFilterSsao, {depth, 4.0, 0.05, 0.0, 0.0, static_cast<double>(r.colour), r.strength}), 0);
    const float* c = GraphFilter_D3D11_Constants();
    const float want[5] = {static_cast<float>(r.colour >> 16 & 0xFF) / 255.0f, static_cast<float>(r.colour >> 8 & 0xFF) / 255.0f,
                           static_cast<float>(r.colour & 0xFF) / 255.0f, 0.0f, static_cast<float>(r.strength)};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << "c" << i / 4 << "." << "xyzw"[i % 4];
  }
  DeleteHandle(depth);
  DeleteHandle(source);
  DeleteHandle(to);
}

TEST_F(GraphFilterOnDevice, AmbientOcclusionDarkensOnlyWhereNearerSurfacesHideTheSamples) {
  StartDevice(64, 48);
  // Depth (near 10, far 40) in the red channel: 170 lies at 20 units, 200 at about 24.3.
  struct Case {
    const char* name;
    std::function<int(int, int)> depth;  // red of the depth picture at a pixel
    bool occluded;
  };
  const Case cases[] = {
      {"a flat depth facing the camera", [](int, int) { return 200; }, false},
      {"a nearer left half", [](int x, int) { return x < 32 ? 170 : 200; }, true},
      {"a nearer box in the middle", [](int x, int y) { return x >= 20 && x < 44 && y >= 12 && y < 36 ? 170 : 200; },
       true},
  };
  ASSERT_EQ(SetProjectionNearFar(10.0, 40.0), 0);
  const double radius = 4.0, bias = 0.05, strength = 1.0;
  float noise[16];
  for (int k = 0; k < 16; ++k) noise[k] = NoiseGrey(k);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture depth_picture{64, 48, {}};
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        depth_picture.pixels.push_back(0xFF000000u | static_cast<uint32_t>(c.depth(x, y)) << 16 |
                                       static_cast<uint32_t>((x * 9 + y * 3) & 0xFF) << 8 | ((x * 5) ^ y));
    const int depth = MakeGraph(depth_picture);
    const int source = MakeGraph(MakePicture(64, 48, false));
    const int to = MakeDrawableGraph(64, 48);
    int tw = 0, th = 0;
    ASSERT_EQ(GetGraphTextureSize(depth, &tw, &th), 0);
    ASSERT_EQ(tw, 64) << "the depth graph fills its texture";
    // Occluded parts turn toward dark blue.
    ASSERT_EQ(RunGraphFilterToGraph(source, to, kGraphFilterSsao, {depth, radius, bias, 0.0, 0.0, 0x000040, strength}),
              0);
    const Picture device = ReadGraph(to);
    SsaoModel model{64, 48, {}, GraphFilter_D3D11_Constants(), 10.0, 40.0, radius, bias};
    for (uint32_t p : depth_picture.pixels) model.depth.push_back(Channel(p, 2) / 255.0);
    auto byte = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; };
    std::vector<double> open(64 * 48), blurred(64 * 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) open[y * 64 + x] = byte(model.Open(x, y, noise));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        double sum = 0, weight = 0;
        for (int dy = -2; dy < 2; ++dy)
          for (int dx = -2; dx < 2; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= 64 || ny >= 48) continue;
            if (std::fabs(model.depth[ny * 64 + nx] - model.depth[y * 64 + x]) > 0.1) continue;
            sum += open[ny * 64 + nx];
            weight += 1;
          }
        blurred[y * 64 + x] = byte(sum / std::max(weight, 1.0));
      }
    Picture expected = depth_picture;
    int darkest = 0;
    for (int i = 0; i < 64 * 48; ++i) {
      const Rgba s = Unpack(depth_picture.pixels[i]);
      const float k = static_cast<float>(std::clamp((1 - blurred[i]) * strength, 0.0, 1.0));
      expected.pixels[i] = Pack({s.r + (0.0f - s.r) * k, s.g + (0.0f - s.g) * k, s.b + (64 / 255.0f - s.b) * k, s.a});
      darkest = std::max(darkest, static_cast<int>(std::lround((1 - blurred[i]) * 255)));
    }
    // Each pass rounds into an 8-bit target where the model rounds its doubles: a blurred share
    // one step off moves the mix by at most one step, and the mix's own rounding one more.
    EXPECT_LE(MaxDifference(device, expected), 2);
    if (c.occluded) {
      EXPECT_GT(darkest, 20) << "the nearer surface hides samples of the farther one";
    } else {
      EXPECT_EQ(darkest, 0);
      EXPECT_LE(MaxDifference(device, depth_picture), 1) << "no occlusion: the colour picture as it was";
    }
    DeleteHandle(depth);
    DeleteHandle(source);
    DeleteHandle(to);
  }
  // The samples: a hemisphere above the surface, growing from 0.1 to about 1.
  const float* k = GraphFilter_D3D11_SsaoKernel();
  double previous = 0;
  for (int i = 0; i < 64; ++i) {
    const double length = std::sqrt(k[4 * i] * k[4 * i] + k[4 * i + 1] * k[4 * i + 1] + k[4 * i + 2] * k[4 * i + 2]);
    EXPECT_GE(k[4 * i + 2], 0.0f) << i;
    EXPECT_EQ(k[4 * i + 3], 1.0f) << i;
    EXPECT_GE(length, previous - 1e-6) << i;
    EXPECT_GE(length, 0.099);
    EXPECT_LE(length, 1.0);
    previous = length;
  }
  EXPECT_FLOAT_EQ(k[0], -0.0791f);
  EXPECT_FLOAT_EQ(k[63 * 4 + 1], 0.9245f);
}

// A depth graph with a depth buffer is read through that buffer, not through its colour: a
// drawable graph whose red channel holds a nearer left half (170 against 200) but whose depth
// buffer lies cleared at the far end, flat, darkens nothing, and the picture comes out as it
// was (within 1 step, the mix's rounding into the 8-bit target). Its colour read as depth
// would darken the left half's edge. The same picture in a graph without a depth buffer is read
// through its red channel and darkens. Odd sizes.
TEST_F(GraphFilterOnDevice, AmbientOcclusionReadsTheDepthGraphsDepthBufferWhereItHasOne) {
  StartDevice(64, 48);
  ASSERT_EQ(SetProjectionNearFar(10.0, 40.0), 0);
  const int w = 37, h = 23;
  Picture picture{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      picture.pixels.push_back(0xFF000000u | (x < w / 2 ? 170u : 200u) << 16 | static_cast<uint32_t>(y * 7) << 8 |
                               static_cast<uint32_t>(x * 5));
  const struct {
    const char* name;
    bool depth_buffer;
  } cases[] = {{"with a depth buffer", true}, {"without a depth buffer", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCreateSettings settings;
    InitGraphCreateSettingsForFilter(&settings, 32, 1);
    settings.depth_buffer = c.depth_buffer ? 1 : 0;
    settings.depth_bits = 32;
    const int depth = MakeGraphFromSettings(&settings, w, h, 0, 0, 0);
    ASSERT_GE(depth, 0);
    BASEIMAGE image = ToImage(picture);
    const IntRect whole{0, 0, w, h};
    ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, depth, &image, nullptr, 0, 0, 0), 0);
    ReleaseBaseImage(&image);
    const GraphHandleData* data = GetGraphData(depth);
    const auto* objects = static_cast<const D3D11TextureObjects*>(GraphTiles(data)->piece->objects);
    ASSERT_EQ(objects->depth_shader_view != nullptr, c.depth_buffer);
    const int source = MakeGraph(MakePicture(w, h, false));
    const int to = MakeDrawableGraph(w, h);
    ASSERT_EQ(RunGraphFilterToGraph(source, to, kGraphFilterSsao, {depth, 4.0, 0.05, 0.0, 0.0, 0x000040, 1.0}), 0);
    const Picture out = ReadGraph(to);
    int darkest = 0;
    for (int i = 0; i < w * h; ++i)
      darkest = std::max(darkest, Channel(picture.pixels[i], 2) - Channel(out.pixels[i], 2));
    if (c.depth_buffer) {
      EXPECT_LE(MaxDifference(out, picture), 1) << "a flat depth buffer darkens nothing";
    } else {
      EXPECT_GT(darkest, 20) << "the red channel's nearer half hides samples";
    }
    DeleteHandle(depth);
    DeleteHandle(source);
    DeleteHandle(to);
  }
}

// The occlusion pass alone (pass 0) turns each pixel's samples by the 4 x 4 noise picture read
// with wrapping, so that it repeats every 4 pixels across the whole picture. Over a ground
// whose nearer half is the bottom one (the depth changes with the row only), every row of the
// pass's unoccluded share (its output's red) repeats every 4 pixels, within 4 steps (a sample
// whose projection falls on a texel edge may count on one side only, 1/64 of the share), and
// along the edge differs within a period by more than those 4 steps (the noise turns the
// samples; clamped, it would give every pixel from the fourth on the same turn, and no
// spread). Every pixel's share is the model's with the noise picture's own greys, negative
// ones included, within 1 step (the device rounds its float share into the 8-bit target, the
// model its double one; a share within float rounding of a half step may go the other way).
// Even and odd sizes.
TEST_F(GraphFilterOnDevice, TheOcclusionPassMatchesItsModelWithTheNoiseRepeatedEveryFourPixels) {
  StartDevice(64, 48);
  ASSERT_EQ(SetProjectionNearFar(10.0, 40.0), 0);
  const struct {
    int width, height;
  } sizes[] = {{64, 48}, {37, 23}};
  for (const auto& size : sizes) {
    const int w = size.width, h = size.height;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Picture depth_picture{w, h, {}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) depth_picture.pixels.push_back(0xFF000000u | (y >= h / 2 ? 170u : 200u) << 16);
    const int depth = MakeGraph(depth_picture);
    const int source = MakeGraph(MakePicture(w, h, false));
    const int to = MakeDrawableGraph(w, h);
    GraphFilterInfo info{};
    info.linear_sampling = 1;
    info.mode = kGraphFilterSsao;
    info.source = source;
    info.dest = to;
    info.call_dest = to;
    info.x2 = w;
    info.y2 = h;
    const float reals[4] = {4.0f, 0.05f, 0.0f, 0.0f};  // radius, bias
    ASSERT_EQ(GraphFilter_D3D11_Ssao(&info, depth, reals, 0, 1.0f, source), 0);
    const Picture open = ReadGraph(to);
    ASSERT_EQ(open.pixels.size(), static_cast<size_t>(w) * h);
    int apart = 0, spread = 0;
    for (int y = 0; y < h; ++y) {
      // The pixels next to the picture's left and right edges take their normals from repeated
      // depths; the repeat is held from the first period on.
      for (int x = 1; x + 4 < w - 1; ++x)
        apart = std::max(apart, std::abs(Channel(open.At(x, y), 2) - Channel(open.At(x + 4, y), 2)));
      for (int start = 4; start + 4 < w - 1; start += 4) {
        int low = 255, high = 0;
        for (int x = start; x < start + 4; ++x) {
          low = std::min(low, Channel(open.At(x, y), 2));
          high = std::max(high, Channel(open.At(x, y), 2));
        }
        spread = std::max(spread, high - low);
      }
    }
    EXPECT_LE(apart, 4);
    EXPECT_GT(spread, 4) << "the noise does not turn the samples of pixels past the fourth";
    SsaoModel model{w, h, {}, GraphFilter_D3D11_Constants(), 10.0, 40.0, 4.0, 0.05};
    for (uint32_t p : depth_picture.pixels) model.depth.push_back(Channel(p, 2) / 255.0);
    float noise[16];
    for (int k = 0; k < 16; ++k) noise[k] = NoiseGrey(k);
    long off = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        off = std::max(off, std::labs(Channel(open.At(x, y), 2) -
                                      std::lround(std::clamp(model.Open(x, y, noise), 0.0, 1.0) * 255)));
    EXPECT_LE(off, 1) << "the share the model gives with the noise picture's greys, below 0 included";
    DeleteHandle(depth);
    DeleteHandle(source);
    DeleteHandle(to);
  }
}

TEST_F(GraphFilterOnDevice, TheOwnAlphaKindsWriteTransparentBlackWhereTheirAlphaIsZero) {
  StartDevice();
  RunOwnAlphaZeroCases();
}

}  // namespace graph_filter
}  // namespace d3d11_test
