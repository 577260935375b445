// The older device's preparation of user-shader draws and its vertex draw for filter passes,
// over Mesa's software rasteriser: what the front end selected (the pixel shader, the
// shader-texture slots, the alpha-test mode and the blend mode) reaches the device, and a filter
// draw of kind 1 spans the texture piece it draws, mirrored as asked; a shader made in the
// background; and the dialog-box mode.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shader_select.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace user_shader_draw {

using namespace ZiDiv;
using namespace platform::d3d9;

using UserShaderDrawTest = StartedDeviceTest;

constexpr char kMagenta[] =
    "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.0, 1.0, 1.0) * v_diffuse.a; }\n";

// Texel (x, y) of the 5 x 3 graph of these tests, 0xRRGGBB.
uint32_t Texel(int x, int y) { return static_cast<uint32_t>(40 * x + 20) << 16 | static_cast<uint32_t>(70 * y + 30) << 8 | 0x80u; }

int MakeTexelGraph() {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(5, 3, &image) != 0) return -1;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint32_t c = Texel(x, y);
      SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xFF),
                        static_cast<int>(c & 0xFF), 255);
    }
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  return graph;
}

// The user-shader preparation binds the selected pixel shader and puts the slots' graphs on
// their stages, with the alpha test of the front end's mode (none: above 0) and the blend of
// its blend mode's row; the constant sets 0 and 1 are in force.
TEST_F(UserShaderDrawTest, ThePreparationTakesTheFrontEndsSelectionAlphaTestAndBlend) {
  const int shader = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  ASSERT_GT(shader, 0);
  const int graph = MakeTexelGraph();
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SelectPixelShaderHandle(shader), 0);
  ASSERT_EQ(SetShaderTextureGraph(2, graph), 0);
  struct Case {
    const char* name;
    int mode, reference, blend_mode;
    int func, ref, blending, source, destination;
  };
  const Case cases[] = {{"the front end's test, blend mode 1", 6, 77, 1, 6, 77, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                        {"no test of the front end's, blend mode 0", -1, 0, 0, D3DCMP_GREATER, 0, 0, D3DBLEND_ONE,
                         D3DBLEND_ZERO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetAlphaTestMode(c.mode, c.reference), 0);
    ASSERT_EQ(SetBlendModeAndParam(c.blend_mode, 255), 0);
    ASSERT_EQ(Graphics_D3D9_PrepareShaderDraw(0, -1, 0, 1), 0);
    const D3D9StateCache& cache = GetD3D9StateCache();
    const auto* user = static_cast<const D3D9UserShader*>(GetShaderData(shader)->backend);
    EXPECT_EQ(static_cast<IUnknown9*>(cache.pixel_shader), user->object);
    EXPECT_EQ(cache.base_pixel_shader, 0);
    EXPECT_EQ(cache.vertex_shader, nullptr);
    EXPECT_EQ(cache.fvf, 0x2D2u);
    const D3D9BlendRecordCache& blend = GetD3D9BlendRecordCache();
    EXPECT_EQ(blend.textures[2], D3D9GraphObjects(GetGraphData(graph))->texture);
    EXPECT_EQ(blend.textures[0], nullptr);
    EXPECT_EQ(blend.alpha_test_enable, 1);
    EXPECT_EQ(blend.alpha_func, c.func);
    EXPECT_EQ(blend.alpha_ref, c.ref);
    EXPECT_EQ(blend.alpha_blend_enable, c.blending);
    EXPECT_EQ(blend.src_blend, c.source);
    EXPECT_EQ(blend.dest_blend, c.destination);
    EXPECT_EQ(GetD3D9ShaderConstants().active_mask, 3);
  }
  ASSERT_EQ(SetAlphaTestMode(-1, 0), 0);
  ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
  SelectPixelShaderHandle(0);
  SetShaderTextureGraph(2, -1);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  DeleteHandle(graph);
  DeleteHandle(shader);
}

// A filter draw of kind 1 draws each six vertices as the two triangles of the texture piece's
// rectangle, whatever coordinates they carry, mirrored left to right and top to bottom as asked:
// the 5 x 3 graph over 10 x 6 pixels, each texel 2 x 2, read back against the texels.
// A filter's draw takes the front end's fog only with its depth switch on, for either kind: the
// switch off leaves the fog (and the 3D depth settings) out of its preparation.
TEST_F(UserShaderDrawTest, AFilterDrawTakesTheFogOnlyWithItsDepthSwitch) {
  const int graph = MakeTexelGraph();
  ASSERT_GT(graph, 0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  const float l = -0.5f, t = -0.5f, r = 9.5f, b = 5.5f;
  const D3D9BatchVertex quad[6] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, b, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0}};
  ASSERT_EQ(SetFogSwitch(1), 0);
  const struct {
    int kind, depth, fog;
  } cases[] = {{0, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", depth " + std::to_string(c.depth));
    ASSERT_EQ(Graphics_D3D9_DrawVerticesForFilter(quad, 6, D3DPT_TRIANGLELIST, image, 0, 0, c.kind, c.depth, 0, 0, 0, 0),
              0);
    EXPECT_EQ(GetD3D9StateCache().fog_enable, c.fog);
  }
  ASSERT_EQ(SetFogSwitch(0), 0);
}

// A filter draw reads no blend graph: it lets the blend texture go and the front end forgets the
// blend graph with it, so that a later restore of the device does not take it up again.
TEST_F(UserShaderDrawTest, AFilterDrawForgetsTheBlendGraph) {
  const int graph = MakeTexelGraph(), pattern = MakeTexelGraph();
  ASSERT_GT(graph, 0);
  ASSERT_GT(pattern, 0);
  ASSERT_EQ(ApplyPatternGraph(pattern, 0, 128, 0), 0);
  ASSERT_EQ(GetDrawSettings().pattern_graph, pattern);
  ASSERT_NE(GetD3D9DrawState().blend_texture, nullptr);
  const D3D9BatchVertex quad[6] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {0, 4, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 4, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {0, 4, 0, 1, 0xFFFFFFFFu, 0, 0}, {4, 0, 0, 1, 0xFFFFFFFFu, 0, 0}};
  ASSERT_EQ(Graphics_D3D9_DrawVerticesForFilter(quad, 6, D3DPT_TRIANGLELIST, GetGraphData(graph)->image, 0, 0, 0, 0, 0,
                                                0, 0, 0),
            0);
  EXPECT_EQ(GetD3D9DrawState().blend_texture, nullptr);
  EXPECT_EQ(GetDrawSettings().pattern_graph, -1);
  // A graph set as the blend graph is kept while it is on the device.
  ASSERT_EQ(ApplyPatternGraph(pattern, 1, 10, 20), 0);
  EXPECT_EQ(GetDrawSettings().pattern_graph, pattern);
  EXPECT_NE(GetD3D9DrawState().blend_texture, nullptr);
  ASSERT_EQ(ApplyPatternGraph(-1, 0, 0, 0), 0);
}

TEST_F(UserShaderDrawTest, AFilterDrawOfKindOneSpansThePieceMirroredAsAsked) {
  const int graph = MakeTexelGraph();
  ASSERT_GT(graph, 0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  ASSERT_EQ(image->piece_count, 1);
  ASSERT_EQ(SetDrawFilterMode(0), 0);
  struct Case {
    const char* name;
    int flip_u, flip_v;
  };
  const Case cases[] = {{"as it is", 0, 0}, {"mirrored left to right", 1, 0}, {"mirrored top to bottom", 0, 1},
                        {"both", 1, 1}};
  const float l = -0.5f, t = -0.5f, r = 9.5f, b = 5.5f;
  // The two triangles (top-left, top-right, bottom-left; bottom-right, bottom-left, top-right),
  // their coordinates left at 0.
  const D3D9BatchVertex quad[6] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, b, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBackgroundColor(0, 0, 0, 255);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(Graphics_D3D9_DrawVerticesForFilter(quad, 6, D3DPT_TRIANGLELIST, image, 0, 0, 1, 0, c.flip_u, c.flip_v, 0, 0),
              0);
    const std::vector<uint32_t> screen = ReadSurfaceColours(D3D9ScreenSurface());
    ASSERT_EQ(screen.size(), 64u * 48u);
    int wrong = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const int tx = c.flip_u != 0 ? 4 - x / 2 : x / 2, ty = c.flip_v != 0 ? 2 - y / 2 : y / 2;
        const uint32_t shown = screen[static_cast<size_t>(y) * 64 + x];
        if (shown != Texel(tx, ty) && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown << ", not " << Texel(tx, ty);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(screen[10], 0u) << "nothing right of the piece";
  }
  DeleteHandle(graph);
}

// The flags a filter draw prepares with: the filter's kind drops the 2D draw's shading, alpha,
// modulation and culling, the depth switch drops the 3D depth settings and the fog; the image's
// own bits are added (an opaque 5 x 3 graph with its transparent colour: "uses an image" and
// "uses its transparent colour").
TEST_F(UserShaderDrawTest, AFilterDrawPreparesWithTheFlagsOfItsKindAndDepthSwitch) {
  const int graph = MakeTexelGraph();
  ASSERT_GT(graph, 0);
  const GraphOrigImage* image = GetGraphData(graph)->image;
  ASSERT_EQ(image->format.alpha_channel, 0);
  ASSERT_EQ(image->format.alpha_test, 1);
  struct Case {
    const char* name;
    int kind, depth;
    uint32_t caller_flags, prepared;
  };
  const Case cases[] = {
      {"kind 1 with depth", 1, 1, 0, 0x1880u | 0x8000u | 0x20000u},
      {"kind 1 without depth", 1, 0, 0, 0x1000u | 0x8000u | 0x20000u},
      {"kind 0 with depth", 0, 1, 0, 0x58F8u | 0x8000u | 0x20000u},
      {"kind 0 without depth", 0, 0, 0, 0x5078u | 0x8000u | 0x20000u},
      {"kind 2 without depth, the caller's transparent flag kept", 2, 0, 0x1u, 0x5079u | 0x8000u | 0x20000u},
  };
  const float l = -0.5f, t = -0.5f, r = 4.5f, b = 2.5f;
  const D3D9BatchVertex quad[6] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, b, 0, 1, 0xFFFFFFFFu, 0, 0},
                                   {l, b, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_DrawVerticesForFilter(quad, 6, D3DPT_TRIANGLELIST, image, 0, c.caller_flags, c.kind,
                                                  c.depth, 0, 0, 0, 0),
              0);
    EXPECT_EQ(GetD3D9DrawState().prepared_flags, c.prepared);
  }
  DeleteHandle(graph);
}

// The dialog-box mode reaches the device with the scene ended first, through the front end's
// dispatch and its GDI dialog switch: the device holds the mode last asked for.
TEST_F(UserShaderDrawTest, TheDialogBoxModeEndsTheSceneAndReachesTheDevice) {
  IDirect3DDevice9* device = GetD3D9ApiState().device;
  ASSERT_EQ(platform::d3d9::D3D9DialogBoxModeForTest(device), 0);
  struct Case {
    const char* name;
    int (*set)(int);
    int mode;
  };
  const Case cases[] = {{"the dispatch, on", Graphics_Platform_SetDialogBoxMode, 1},
                        {"the dispatch, off", Graphics_Platform_SetDialogBoxMode, 0},
                        {"the GDI dialog switch, on", SetUseGdiDialogMode, 1},
                        {"the GDI dialog switch, off", SetUseGdiDialogMode, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics_D3D9_BeginSceneIfNeeded();
    ASSERT_EQ(GetD3D9BackendState().scene_open, 1);
    EXPECT_EQ(c.set(c.mode), 0);
    EXPECT_EQ(GetD3D9BackendState().scene_open, 0);
    EXPECT_EQ(platform::d3d9::D3D9DialogBoxModeForTest(device), c.mode);
  }
  EXPECT_EQ(GetUseGdiDialogMode(), 0);
}

// The asynchronous loader's threads for one test, stopped and ended with it.
struct LoaderThreads {
  LoaderThreads() {
    EXPECT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
    EXPECT_EQ(CreateAsyncLoadThreads(2), 0);
  }
  ~LoaderThreads() {
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
  }
};

// With the asynchronous-load switch on, a shader made from code comes back at once with its
// creation pending on a loader thread, which hands its device call to the main thread: it stays
// pending until the main thread serves that call. Once served, a shader the device takes is what
// a user-shader draw binds; one it refuses leaves no handle.
TEST_F(UserShaderDrawTest, AShaderMadeInTheBackgroundIsPendingThenBindsOrIsGone) {
  LoaderThreads loader;
  log_folder::LogFolder log;
  // Code of the other stage, and code of the pixel stage that does not compile: the device
  // refuses both as pixel shaders.
  static const char kRefused[] = "//!stage vertex\n#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  static const char kBroken[] = "//!stage pixel\n#version 330 core\nout vec4 colour;\nvoid main() { colour = ; }\n";
  IDirect3DPixelShader9* direct = nullptr;
  EXPECT_NE(D3D9Api_CreatePixelShader(kBroken, sizeof kBroken - 1, &direct), S_OK);
  EXPECT_EQ(direct, nullptr);
  SetAsyncLoadFlag(1);
  const int shader = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  const int refused = CreatePixelShaderFromCode(kRefused, static_cast<int>(sizeof kRefused - 1));
  const int broken = CreatePixelShaderFromCode(kBroken, static_cast<int>(sizeof kBroken - 1));
  SetAsyncLoadFlag(0);
  ASSERT_GT(shader, 0);
  ASSERT_GT(refused, 0);
  ASSERT_GT(broken, 0);
  EXPECT_EQ(IsHandleAsyncLoading(shader), 1);
  EXPECT_EQ(IsHandleAsyncLoading(refused), 1);
  // (A refused one's handle may be gone before its wait starts.)
  WaitHandleAsyncLoad(shader);
  WaitHandleAsyncLoad(refused);
  WaitHandleAsyncLoad(broken);
  EXPECT_EQ(IsHandleAsyncLoading(broken), -1);
  EXPECT_EQ(GetShaderData(broken), nullptr);
  EXPECT_EQ(IsHandleAsyncLoading(shader), 0);
  const ShaderHandleData* made = GetShaderData(shader);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->header.async_load_result, 0);
  EXPECT_NE(static_cast<const D3D9UserShader*>(made->backend)->object, nullptr);
  EXPECT_EQ(IsHandleAsyncLoading(refused), -1);
  EXPECT_EQ(GetShaderData(refused), nullptr);
  EXPECT_NE(log.Read().find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);
  ASSERT_EQ(SelectPixelShaderHandle(shader), 0);
  ASSERT_EQ(Graphics_D3D9_PrepareShaderDraw(0, -1, 0, 1), 0);
  EXPECT_EQ(static_cast<IUnknown9*>(GetD3D9StateCache().pixel_shader),
            static_cast<const D3D9UserShader*>(made->backend)->object);
  SelectPixelShaderHandle(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  DeleteHandle(shader);
}

// Releasing the device objects first waits for a shader a loader thread is still making: its
// load has ended when the release returns, and the shader made on the old device went with it
// (made again from its code with the next device).
TEST_F(UserShaderDrawTest, ReleasingTheDeviceObjectsWaitsForAShaderStillBeingMade) {
  LoaderThreads loader;
  SetAsyncLoadFlag(1);
  const int shader = CreatePixelShaderFromCode(kMagenta, static_cast<int>(sizeof kMagenta - 1));
  SetAsyncLoadFlag(0);
  ASSERT_GT(shader, 0);
  ASSERT_EQ(IsHandleAsyncLoading(shader), 1);
  ASSERT_EQ(Graphics_Platform_ReleaseDeviceObjects(), 0);
  EXPECT_EQ(IsHandleAsyncLoading(shader), 0);
  const ShaderHandleData* made = GetShaderData(shader, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<const D3D9UserShader*>(made->backend)->object, nullptr);
  EXPECT_EQ(platform::d3d9::LiveD3D9ObjectCount(), 0);
  // The next device makes it again from its code.
  ASSERT_EQ(Graphics_D3D9_RestoreGraphicsSystem(0, -1, -1, -1, -1), 0);
  WaitHandleAsyncLoad(shader);
  made = GetShaderData(shader);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(static_cast<const D3D9UserShader*>(made->backend)->object, nullptr);
  DeleteHandle(shader);
}

// A user-shader draw that names declaration 0 reads vertices of 48 bytes (the second texture
// coordinate pair at byte 40), one that names declaration 1 vertices of 88 bytes (the pair at
// byte 80): a vertex shader that colours with that pair fills the target with it. Each vertex
// also carries another pair where the other declaration would read it, which would colour the
// target otherwise.
TEST_F(UserShaderDrawTest, EachUserDeclarationReadsItsOwnVertexLayout) {
  static const char kVertex[] =
      "//!stage vertex\n#version 330 core\nin vec3 in_position0;\nin vec2 in_texcoord1;\nout vec4 v_diffuse;\n"
      "void main() { gl_Position = vec4(in_position0, 1.0); v_diffuse = vec4(in_texcoord1.x, in_texcoord1.y, 1.0, 1.0); }\n";
  static const char kPixel[] =
      "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\nvoid main() { colour = v_diffuse; }\n";
  const int vertex = CreateShaderFromCode(0, kVertex, static_cast<int>(sizeof kVertex - 1), 0);
  const int pixel = CreatePixelShaderFromCode(kPixel, static_cast<int>(sizeof kPixel - 1));
  ASSERT_GT(vertex, 0);
  ASSERT_GT(pixel, 0);
  ASSERT_EQ(SelectVertexShaderHandle(vertex), 0);
  ASSERT_EQ(SelectPixelShaderHandle(pixel), 0);
  struct Case {
    int declaration;
    uint32_t stride, pair;  // vertex size and where the second pair lies
    uint32_t decoy;         // where in a vertex the other declaration's reading lands
  };
  // 0: the pair of (1, 0) at byte 40; an 88-byte reading takes byte 80, the next vertex's byte
  // 32. 1: the pair at byte 80; a 48-byte reading takes byte 40.
  const Case cases[] = {{0, 48, 40, 32}, {1, 88, 80, 40}};
  const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {-1, -1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("declaration " + std::to_string(c.declaration));
    // Two spare vertices after the six drawn.
    std::vector<uint8_t> data(c.stride * 8, 0);
    for (int i = 0; i < 8; ++i) {
      uint8_t* v = data.data() + i * c.stride;
      const float position[3] = {corners[i % 6][0], corners[i % 6][1], 0.0f};
      const float pair[2] = {1.0f, 0.0f}, decoy[2] = {0.0f, 1.0f};
      std::memcpy(v, position, sizeof position);
      std::memcpy(v + c.pair, pair, sizeof pair);
      std::memcpy(v + c.decoy, decoy, sizeof decoy);
    }
    ASSERT_EQ(ClearDrawScreen(), 0);
    ASSERT_EQ(Graphics_D3D9_PrepareShaderDraw(0, c.declaration, 1, 1), 0);
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, data.data(), c.stride), S_OK);
    const std::vector<uint32_t> pixels = ReadDrawTargetColours(64, 48);
    ASSERT_EQ(pixels.size(), 64u * 48u);
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xFF00FFu) << i % 64 << ", " << i / 64;
  }
  SelectVertexShaderHandle(0);
  SelectPixelShaderHandle(0);
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  DeleteHandle(vertex);
  DeleteHandle(pixel);
}

}  // namespace user_shader_draw
}  // namespace d3d9_test
