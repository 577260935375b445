// 10,000 textured 16 x 16 quads appended to the Direct3D 11 back end's vertex batch and drawn,
// headless on OpenGL, against a bare OpenGL loop that writes the same vertices into a mapped
// buffer and draws them in one call; and the same with the texture changing every quad,
// against a bare loop that binds a texture and draws per quad. The figure is the CPU time of
// the drawing thread: each iteration ends in one glFinish, outside the timed span. Mesa's
// software rasteriser draws on one thread of its own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/window/window_state.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace d3d11_batch_bench {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kQuads = 10000;
constexpr int kWidth = 640, kHeight = 480;

// One vertex as both sides of the comparison write it: position at offset 0, colour at 16, texture
// coordinates at 20. The bare loop passes these offsets to OpenGL as plain numbers, so a change
// here must be repeated there.
struct Vertex {
  float position[4];
  uint32_t color;
  float uv[2];
};
// Padding would break the cast of the batch's memory to Vertex and the offsets used by the bare
// loop: 16 + 4 + 8 = 28.
static_assert(sizeof(Vertex) == 28);

// The six vertices of quad i, placed over the screen in 16 x 16 steps.
void QuadVertices(int i, Vertex* out) {
  // The steps give 624 / 16 = 39 columns and 464 / 16 = 29 rows, so positions repeat after 1131
  // quads and the screen is covered almost nine times. Quad 40, for example, lands at x = 640 %
  // 624 = 16 and y = 40 / 39 * 16 = 16.
  const float x = static_cast<float>((i * 16) % (kWidth - 16)), y = static_cast<float>((i / 39 * 16) % (kHeight - 16));
  // Two triangles that share the diagonal from top right to bottom left. The corners serve both as
  // offsets in units of 16 pixels and as texture coordinates.
  const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  for (int v = 0; v < 6; ++v)
    out[v] = Vertex{{x + corners[v][0] * 16, y + corners[v][1] * 16, 0.0f, 1.0f}, 0xFFFFFFFFu, {corners[v][0], corners[v][1]}};
}

std::vector<uint8_t> Texels() {
  std::vector<uint8_t> bytes(16 * 16 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}


// The bench window in a window of its own size, windowed and unscaled.
void WindowedUnscaled() {
  WindowSystemState& s = GetWindowSystemState();
  s.window_mode = 1;
  s.scale_x = s.scale_y = 1;
}

// Owns the window, the running graphics system and two small textures for one benchmark run. The
// constructor can stop half way, so ok() must be checked before Texture() or any drawing.
class Device {
 public:
  Device() {
    WindowedUnscaled();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
    // The back end is registered before the system starts, because the start is what selects it.
    SetGraphicsBackend(kGraphicsApiDirect3D11, GetDirect3D11Backend());
    StartSoftImageManager();
    // A successful start is not enough: the type is compared too, so that a run on another back
    // end is never reported as a Direct3D 11 figure.
    ok_ = StartGraphicsSystem() == 0 && GetGraphicsApiType() == kGraphicsApiDirect3D11;
    if (!ok_) return;
    Graphics_D3D11_PresentFrame();
    const std::vector<uint8_t> texels = Texels();
    for (int i = 0; i < 2; ++i) {
      D3D11_TEXTURE2D_DESC desc{};
      desc.width = desc.height = 16;
      desc.mip_levels = desc.array_size = 1;
      desc.format = DXGI_FORMAT_R8G8B8A8_UNORM;
      desc.sample_desc.count = 1;
      desc.bind_flags = D3D11_BIND_SHADER_RESOURCE;
      // The row pitch is 16 texels of 4 bytes, 64 bytes.
      const D3D11_SUBRESOURCE_DATA data{texels.data(), 64, 0};
      // Once one creation fails, the short circuit skips the remaining ones and leaves their
      // pointers null, which the destructor allows for.
      ok_ = ok_ && D3D11Api_CreateTexture2D(&desc, &data, &textures_[i]) == S_OK &&
            D3D11Api_CreateShaderResourceView(textures_[i], nullptr, &views_[i]) == S_OK;
    }
    const float h[2] = {kWidth / 2.0f, kHeight / 2.0f};
    // Maps clip space to pixels, with the translation in the last row: x becomes 320x + 320 and y
    // becomes -240y + 240. So (-1, 1) is the top left pixel corner (0, 0), the space in which
    // QuadVertices places its quads.
    const float viewport[16] = {h[0], 0, 0, 0, 0, -h[1], 0, 0, 0, 0, 1, 0, h[0], h[1], 0, 1};
    Graphics_D3D11_StateCache_SetDrawAreaMatrix(viewport);
    Graphics_D3D11_StateCache_SetZEnable(0);
    Graphics_D3D11_SetDrawTexture(textures_[0], views_[0]);
    Graphics_D3D11_ApplyBlendSettings();
  }
  // Teardown runs in dependency order: pending vertices are flushed while their texture still
  // exists, the texture is unbound, the views and textures are released, and only then does the
  // system end.
  ~Device() {
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
      if (views_[i] != nullptr) D3D11Api_ReleaseShaderResourceView(views_[i]);
      if (textures_[i] != nullptr) D3D11Api_ReleaseTexture2D(textures_[i]);
    }
    EndGraphicsSystem();
    EndSoftImageManager();
  }
  bool ok() const { return ok_; }
  void Texture(int i) {
    Graphics_D3D11_SetDrawTexture(textures_[i], views_[i]);
    // The settings are applied again only when the state records a texture change, so selecting
    // the current texture can skip that work.
    if (GetD3D11BlendSettings().texture_changed != 0) Graphics_D3D11_ApplyBlendSettings();
  }

 private:
  // Declared first, so the window exists before the constructor body starts the graphics system
  // and is destroyed after the destructor body has ended it.
  bench_support::BenchMainWindow window_{"ostel_d3d11_batch_bench", kWidth, kHeight};
  ID3D11Texture2D* textures_[2] = {};
  ID3D11ShaderResourceView* views_[2] = {};
  bool ok_ = false;
};

void BM_BatchQuads(benchmark::State& state) {
  // Argument 0 keeps one texture for all quads; argument 1 switches before each quad, as in
  // BM_BareGlQuads.
  const bool alternate = state.range(0) != 0;
  Device device;
  if (!device.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kQuads; ++i) {
      // The switch comes before the append, so that the quad's vertices are added under their own
      // texture.
      if (alternate) device.Texture(i & 1);
      // The append hands out room for six vertices, which are written in place. A null result
      // means there is no room to write to, and the quad is skipped.
      auto* at = reinterpret_cast<Vertex*>(Graphics_D3D11_BatchAppend(4, 6));
      if (at != nullptr) QuadVertices(i, at);
    }
    // Draws what is still in the batch, so that each iteration pays for all of its own quads.
    Graphics_D3D11_FlushVertexBatch(-1, 0);
    // Waiting for the renderer outside the timed span keeps its work out of the figure, and also
    // keeps it from piling up behind the next iteration.
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BatchQuads)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Does the same mapping as the device's viewport matrix, in reverse: pixel x = 320 becomes 0 and
// pixel y = 0 becomes 1, the top edge.
const char kVertexShader[] =
    "#version 330 core\n"
    "uniform vec2 half_size;\n"
    "in vec4 in_position;\nin vec4 in_color;\nin vec2 in_uv;\n"
    "out vec4 color;\nout vec2 uv;\n"
    "void main() {\n"
    "  gl_Position = vec4(in_position.x / half_size.x - 1.0, 1.0 - in_position.y / half_size.y, in_position.z, 1.0);\n"
    "  color = in_color;\n  uv = in_uv;\n}\n";
const char kPixelShader[] =
    "#version 330 core\nuniform sampler2D texture0;\nin vec4 color;\nin vec2 uv;\nout vec4 target0;\n"
    "void main() { target0 = texture(texture0, uv) * color; }\n";

GLuint Compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The peer: a program, a vertex array over one streaming buffer, two textures and a target of
// the screen's size on a context of its own.
void BM_BareGlQuads(benchmark::State& state) {
  const bool alternate = state.range(0) != 0;
  platform::gl::Context* context = platform::gl::CreateContext();
  if (context == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  platform::gl::MakeContextCurrent(context);
  const GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kPixelShader));
  // Attribute locations take effect only at link time, so they are bound before glLinkProgram.
  // They must agree with the indices given to glVertexAttribPointer below.
  glBindAttribLocation(program, 0, "in_position");
  glBindAttribLocation(program, 1, "in_color");
  glBindAttribLocation(program, 2, "in_uv");
  glLinkProgram(program);
  glUseProgram(program);
  // glUniform2f writes to the program in use, hence after glUseProgram.
  glUniform2f(glGetUniformLocation(program, "half_size"), kWidth / 2.0f, kHeight / 2.0f);
  GLuint target, framebuffer, textures[2], array, buffer;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kWidth, kHeight);
  const std::vector<uint8_t> texels = Texels();
  glGenTextures(2, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter needs mipmaps. With only level 0 present the texture would be
    // incomplete and would not sample its texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // 28 bytes x 6 vertices x 10,000 quads = 1,680,000 bytes, all of which are rewritten in each
  // iteration.
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(sizeof(Vertex)) * 6 * kQuads;
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
  // The colour is a 32-bit ARGB value, which lies in little-endian memory as B, G, R, A. GL_BGRA
  // puts the channels back in order, and OpenGL accepts it only with normalised components.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<const void*>(16));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(20));
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  for (auto _ : state) {
    // Invalidating the buffer lets the driver hand out fresh storage instead of waiting until the
    // previous draw has finished reading the old contents.
    auto* at = static_cast<Vertex*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    for (int i = 0; i < kQuads; ++i) QuadVertices(i, at + 6 * i);
    // The buffer must be unmapped before the draw, since OpenGL refuses to draw from one that is
    // mapped in this way.
    glUnmapBuffer(GL_ARRAY_BUFFER);
    if (alternate) {
      // The vertices are already in place, so this loop measures only the cost of 10,000 binds and
      // draws. Quad i starts at vertex 6 * i.
      for (int i = 0; i < kQuads; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i & 1]);
        glDrawArrays(GL_TRIANGLES, 6 * i, 6);
      }
    } else {
      glDrawArrays(GL_TRIANGLES, 0, 6 * kQuads);
    }
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glDeleteTextures(2, textures);
  glDeleteTextures(1, &target);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteProgram(program);
  platform::gl::DestroyContext(context);
}
BENCHMARK(BM_BareGlQuads)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same 10,000 16 x 16 tiles through the public DrawGraph call of one graph: on the device
// (argument 1, against BM_BareGlQuads/0) and on the software renderer (argument 0).
void BM_DrawGraphTiles(benchmark::State& state) {
  const bool device = state.range(0) != 0;
  const bench_support::BenchMainWindow window("ostel_d3d11_tiles_bench", kWidth, kHeight);
  WindowedUnscaled();
  SetCreateGraphSwitchA(0);
  SetCreateGraphSwitchB(0);
  SetImageLoadSwitch(0);
  SetScreenMode(kWidth, kHeight, 32, 60);
  // A null back end leaves the software renderer as the one to start; the type check below
  // confirms which one did.
  SetGraphicsBackend(kGraphicsApiDirect3D11, device ? GetDirect3D11Backend() : nullptr);
  StartSoftImageManager();
  const bool started = StartGraphicsSystem() == 0 &&
                       GetGraphicsApiType() == (device ? kGraphicsApiDirect3D11 : kGraphicsApiSoftware);
  int graph = -1;
  if (started) {
    BASEIMAGE image{};
    CreateBaseImageARGB8(16, 16, &image);
    const std::vector<uint8_t> texels = Texels();
    // Copied row by row because the image's pitch need not equal the 64 bytes of a packed row.
    for (int y = 0; y < 16; ++y) std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch, &texels[y * 64], 64);
    graph = MakeGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
  }
  // graph is still -1 when the start failed, so this one test covers a failed start and a failed
  // graph.
  if (graph < 0) {
    state.SkipWithError("no graphics");
  } else {
    for (auto _ : state) {
      // The positions follow the formula of QuadVertices, so the tiles land where the quads of the
      // other benchmarks do.
      for (int i = 0; i < kQuads; ++i)
        DrawGraphAt((i * 16) % (kWidth - 16), (i / 39 * 16) % (kHeight - 16), graph, 0);
      // The device run hands over its pending drawing inside the timed span and waits for it
      // outside, as BM_BatchQuads does. The software run is timed for its draw calls alone.
      if (device) {
        FlushPendingDrawing();
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
      }
    }
  }
  EndGraphicsSystem();
  EndSoftImageManager();
  // Removes the registration, so that the next benchmark starts from its own choice of back end.
  SetGraphicsBackend(kGraphicsApiDirect3D11, nullptr);
}
BENCHMARK(BM_DrawGraphTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace d3d11_batch_bench

// Headless drawing on one rasteriser thread, set before any benchmark starts a thread: the
// environment is not changed while Mesa's threads of an earlier context may read it.
int main(int argc, char** argv) {
  // The last argument decides about an existing value: a thread count from the caller's
  // environment is kept, while headless mode is forced.
  setenv("LP_NUM_THREADS", "1", 0);
  setenv("OSTEL_HEADLESS", "1", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
