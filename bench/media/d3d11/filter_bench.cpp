// Graph filters and blends on a 640 x 480 graph through RunGraphFilter: on the Direct3D 11
// device (headless on OpenGL), on the processor (the software back end), and as a bare OpenGL
// program that draws the same passes with the same shaders (the filter archive's GLSL) into
// textures of its own. Each device iteration ends in one glFinish inside the timed span, so
// the real time is the wall time of the whole filter; the CPU time is the calling thread's.
// Arguments: 0 Gauss of width 8, 1 Gauss of width 32, 2 Multiple, 3 Screen, 4 Overlay,
// 5 Darken.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_backend.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/file/archive_open.h"
#include "media/core/char_code.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_filter.h"
#include "media/window/window_state.h"
#include "platform/d3d11/shader_code.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace d3d11_filter_bench {

using namespace ZiDiv;

constexpr int kWidth = 640, kHeight = 480;
// The two tables run in parallel: entry i is the filter kind for the library and the archive
// shader for the bare program. Benchmark argument 2 uses entry 0, so both are indexed with the
// argument minus 2.
const int kBlendKinds[4] = {2, 5, 6, 9};
const char* const kBlendShaders[4] = {"BasBF_Multiple.pso", "BasBF_Screen.pso", "BasBF_Overlay.pso", "BasBF_Darken.pso"};

// Creates the image and fills it with a fixed pattern; the caller must release it. At x = 10, y =
// 5 with seed 2 the four channel values passed are 40, 75, 15 and 20. Different seeds give the two
// sources of a blend different contents.
void Pixels(BASEIMAGE* image, int seed) {
  CreateBaseImageARGB8(kWidth, kHeight, image);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      SetBaseImagePixel(image, x, y, (x * 3 + y * seed) & 0xFF, (x * 7 + y) & 0xFF, (x ^ y) & 0xFF, (x + y * seed) & 0xFF);
}

// The graphics system on the device (with the filters routed to it) or in software.
class Graphics {
 public:
  explicit Graphics(bool device) {
    setenv("LP_NUM_THREADS", "1", 0);
    setenv("OSTEL_HEADLESS", "1", 1);
    platform::InitializeWindowSystem();
    // The process number keeps the class name apart from that of another run at the same time. The
    // name is plain ASCII, so copying it character by character gives valid UTF-16.
    const std::string name = "ostel_d3d11_filter_bench_" + std::to_string(getpid());
    class_name_.assign(name.begin(), name.end());
    platform::RegisterWindowClass(class_name_.c_str(), nullptr);
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"bench", {1, 0, 0, 0}, {0, 0, kWidth, kHeight});
    WindowSystemState& s = GetWindowSystemState();
    // The window state is filled in by hand, with client area, window mode and a scale of 1,
    // before the screen mode is set and the system starts.
    s.main_window = window_;
    s.client = s.window_rect = {0, 0, kWidth, kHeight};
    s.window_mode = 1;
    s.scale_x = s.scale_y = 1;
    s.active = 1;
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
    // The filter entries go into a copy of the back end's table, so the shared table stays as it
    // was. The system is given a pointer to this member, which therefore has to live until the
    // destructor deregisters it.
    table_ = *GetDirect3D11Backend();
    InstallD3D11GraphFilterEntries(&table_);
    SetGraphicsBackend(kGraphicsApiDirect3D11, device ? &table_ : nullptr);
    StartSoftImageManager();
    // The type is compared as well, so that a device benchmark cannot quietly run in software.
    ok_ = StartGraphicsSystem() == 0 &&
          GetGraphicsApiType() == (device ? kGraphicsApiDirect3D11 : kGraphicsApiSoftware);
    if (!ok_) return;
    for (int i = 0; i < 2; ++i) {
      BASEIMAGE image{};
      // Seeds 2 and 3, the same as BM_BareGlFilter uses, so both work on the same pictures.
      Pixels(&image, i + 2);
      GraphCreateSettings settings;
      InitGraphCreateSettingsFixed(&settings, 32, 1, 0);
      graphs_[i] = MakeGraphFromSettings(&settings, kWidth, kHeight, 0, 0, 0);
      const IntRect whole{0, 0, kWidth, kHeight};
      BltBaseImageToGraphRect(&whole, 0, 0, graphs_[i], &image, nullptr, 0, 0, 0);
      ReleaseBaseImage(&image);
    }
    // The third graph receives the results. It is made with the filter settings instead of the
    // fixed ones of the two sources.
    GraphCreateSettings settings;
    InitGraphCreateSettingsForFilter(&settings, 32, 1);
    graphs_[2] = MakeGraphFromSettings(&settings, kWidth, kHeight, 0, 0, 0);
    ok_ = graphs_[0] >= 0 && graphs_[1] >= 0 && graphs_[2] >= 0;
  }
  // The graphics system ends before its window is destroyed, and the window goes before its class
  // is unregistered. The stored handle and the table pointer are then cleared, because both would
  // outlive what they refer to.
  ~Graphics() {
    EndGraphicsSystem();
    EndSoftImageManager();
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
    GetWindowSystemState().main_window = 0;
    SetGraphicsBackend(kGraphicsApiDirect3D11, nullptr);
  }
  bool ok() const { return ok_; }
  // Runs one filter from the first graph into the third and returns 0 on success. Arguments 0 and
  // 1 blur with width 8 or 32; 2 to 5 blend the second graph in with a strength of 200, which the
  // bare program passes to its shader as 200 / 255.
  int Run(int which) {
    if (which < 2) return RunGraphFilterToGraph(graphs_[0], graphs_[2], kGraphFilterGauss, {which == 0 ? 8 : 32, 400});
    return RunGraphFilterCore(1, graphs_[0], graphs_[1], graphs_[2], 200, kBlendKinds[which - 2], 0, 0, kWidth,
                              kHeight, 0, 0, nullptr, 0, 0, {});
  }

 private:
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
  GraphicsBackend table_{};
  int graphs_[3] = {-1, -1, -1};
  bool ok_ = false;
};

void BM_FilterOnDevice(benchmark::State& state) {
  Graphics graphics(true);
  if (!graphics.ok()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    if (graphics.Run(static_cast<int>(state.range(0))) != 0) state.SkipWithError("filter failed");
    // Without this wait the loop would time only the handing over of commands, not the filter
    // itself.
    glFinish();
  }
}
BENCHMARK(BM_FilterOnDevice)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Runs the same filters with no device table registered, so the processor does the work; there is
// no OpenGL to wait for at the end of an iteration.
void BM_FilterOnProcessor(benchmark::State& state) {
  Graphics graphics(false);
  if (!graphics.ok()) {
    state.SkipWithError("no graphics");
    return;
  }
  for (auto _ : state)
    if (graphics.Run(static_cast<int>(state.range(0))) != 0) state.SkipWithError("filter failed");
}
BENCHMARK(BM_FilterOnProcessor)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// ---- the bare program ----

const char kVertexShader[] =
    "#version 330 core\n"
    "in vec2 in_position;\nin vec2 in_uv;\n"
    "out vec2 tex0;\nout vec2 tex1;\nout vec2 tex2;\nout vec2 tex3;\n"
    "out vec2 tex4;\nout vec2 tex5;\nout vec2 tex6;\nout vec2 tex7;\n"
    "void main() {\n"
    "  tex0 = in_uv; tex1 = in_uv; tex2 = in_uv; tex3 = in_uv;\n"
    "  tex4 = in_uv; tex5 = in_uv; tex6 = in_uv; tex7 = in_uv;\n"
    "  gl_Position = vec4(in_position, 0.0, 1.0);\n"
    "}\n";

// The GLSL of a member of the filter archive.
std::string ArchiveSource(const char* name) {
  // The packs are decoded before the archive pointer is read from them.
  Graphics_D3D11_DecodeBaseShaderPacks();
  D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  uint64_t position = 0, size = 0;
  // A missing archive or member gives an empty string, which the caller reports as a skipped
  // benchmark.
  if (packs.filter_archive == nullptr ||
      FindArchiveFileInfo(packs.filter_archive, kCharCodeAscii, name, &position, &size) != 0)
    return {};
  // The position found is relative to the start of the archive's image in memory. The member there
  // is a shader container, from which the parser takes the GLSL text.
  const auto* image = static_cast<const uint8_t*>(GetArchiveImage(packs.filter_archive));
  platform::d3d11::ShaderCode code;
  if (!platform::d3d11::ParseShaderCode(image + position, size, &code)) return {};
  return code.source;
}

GLuint Program(const std::string& pixel) {
  auto compile = [](GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, pixel.c_str()));
  // Bound before linking, since locations are fixed at that point; 0 and 1 match the vertex layout
  // set up by the caller.
  glBindAttribLocation(program, 0, "in_position");
  glBindAttribLocation(program, 1, "in_uv");
  glLinkProgram(program);
  glUseProgram(program);
  // The samplers read texture units 0 and 1. A blur shader without the second sampler does no
  // harm: its location is -1, which glUniform1i ignores.
  glUniform1i(glGetUniformLocation(program, "source_texture"), 0);
  glUniform1i(glGetUniformLocation(program, "extra_texture"), 1);
  // Ties the shader's constant block to binding point 0, where the caller attaches its uniform
  // buffer.
  glUniformBlockBinding(program, glGetUniformBlockIndex(program, "FilterConstants"), 0);
  return program;
}

void BM_BareGlFilter(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  // Set before the context is created, because Mesa reads the thread count when its rasteriser
  // starts.
  setenv("LP_NUM_THREADS", "1", 0);
  const std::string source = ArchiveSource(which == 0 ? "Gauss_08Pixel_PS.pso"
                                           : which == 1 ? "Gauss_32Pixel_PS.pso"
                                                        : kBlendShaders[which - 2]);
  platform::gl::Context* context = platform::gl::CreateContext();
  if (context == nullptr || source.empty()) {
    state.SkipWithError("no context or shader");
    return;
  }
  platform::gl::MakeContextCurrent(context);
  const GLuint program = Program(source);
  // Textures: two pictures of the graphs' texture size and two targets.
  GLuint textures[4], framebuffers[2], array, buffer, constants;
  // Textures 0 and 1 hold the source pictures, 2 and 3 are the targets.
  glGenTextures(4, textures);
  BASEIMAGE image{};
  for (int i = 0; i < 4; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    if (i < 2) Pixels(&image, i + 2);
    // Allocates 1024 x 512, the next powers of two above 640 x 480. The picture fills only one
    // corner, so the quad and its texture coordinates are limited to that part.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 512, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (i < 2) {
      // The row length is counted in pixels, hence the pitch divided by 4. It is set back to 0
      // afterwards so that later uploads take their rows as packed.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, image.pitch / 4);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      ReleaseBaseImage(&image);
    }
    // The device's blur and blend passes both sample linearly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Keeps blur samples beyond the texture's edge on the border texels instead of wrapping to the
    // opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glGenFramebuffers(2, framebuffers);
  for (int i = 0; i < 2; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
    // Framebuffer i draws into texture 2 + i, which is how the second blur pass finds the result
    // of the first.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2 + i], 0);
  }
  // The used part of the texture is u = 640 / 1024 = 0.625 and v = 480 / 512 = 0.9375. In clip
  // space its far corner is x = 0.25 and y = 0.875, which the 1024 x 512 viewport turns back into
  // pixel (640, 480).
  const float u = static_cast<float>(kWidth) / 1024, v = static_cast<float>(kHeight) / 512;
  const float x = 2.0f * u - 1.0f, y = 2.0f * v - 1.0f;
  // Each row holds a clip position and a texture coordinate, in triangle strip order. This gives
  // the stride of 16 bytes and the offset of 8 below.
  const float quad[4][4] = {{-1, -1, 0, 0}, {x, -1, u, 0}, {-1, y, 0, v}, {x, y, u, v}};
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  glGenBuffers(1, &constants);
  glBindBuffer(GL_UNIFORM_BUFFER, constants);
  // Larger than what the loop writes: 192 bytes for a blur pass, 16 for a blend.
  glBufferData(GL_UNIFORM_BUFFER, 1280, nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
  glViewport(0, 0, 1024, 512);
  const float* weights = nullptr;
  GetGaussFilterWeights(which == 0 ? 8 : 32, 4.0f, &weights);
  for (auto _ : state) {
    if (which < 2) {
      // Horizontal into target 0, vertical into target 1, as the device's two passes.
      for (int pass = 0; pass < 2; ++pass) {
        // Constants of one pass: 16 weights first, then 16 pairs of u and v offsets. The arrays
        // have the same size for both widths; width 8 fills 4 weights and leaves the others at 0.
        float c[48] = {};
        for (int k = 0; k < 16; ++k) c[k] = k < (which == 0 ? 4 : 16) ? weights[k] : 0.0f;
        for (int k = 0; k < 16; ++k) {
          // The centre sample has no offset; the others lie at 1.5, 3.5, 5.5 and so on up to 29.5
          // texels. Each falls halfway between two texels, so one linear fetch averages both and
          // half as many fetches are needed.
          const float d = k == 0 ? 0.0f : 2.0f * k - 0.5f;
          // Texels become texture coordinates by dividing by the texture's size in the direction
          // of the pass: the first sample is 1.5 / 1024 across in pass 0 and 1.5 / 512 down in
          // pass 1.
          c[16 + 2 * k] = pass == 0 ? d / 1024 : 0.0f;
          c[17 + 2 * k] = pass == 0 ? 0.0f : d / 512;
        }
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof c, c);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[pass]);
        glActiveTexture(GL_TEXTURE0);
        // Pass 1 reads texture 2, which pass 0 has just drawn, and writes texture 3. No pass reads
        // the texture it is drawing into.
        glBindTexture(GL_TEXTURE_2D, pass == 0 ? textures[0] : textures[2]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      }
    } else {
      const float c[4] = {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 200 / 255.0f};
      glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof c, c);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
      // Unit 1 is bound first so that unit 0 is the active one again when the draw is issued.
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, textures[1]);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, textures[0]);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // Inside the timed span, as in BM_FilterOnDevice, so the two wall times cover the same work.
    glFinish();
  }
  // The objects are deleted while their context is still current; the context goes last.
  glDeleteBuffers(1, &constants);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(4, textures);
  glDeleteProgram(program);
  platform::gl::DestroyContext(context);
}
BENCHMARK(BM_BareGlFilter)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace d3d11_filter_bench

BENCHMARK_MAIN();
