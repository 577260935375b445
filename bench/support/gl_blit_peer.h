#pragma once
// What the device back ends' present benchmarks share: Mesa's software rasteriser on one thread,
// the picture they present, and the peer that scales the same picture with one bare OpenGL blit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"

namespace bench_support {

// Mesa draws on one thread, so that a comparison measures the work of each side; headless.
inline void OneRasteriserThread() {
  setenv("LP_NUM_THREADS", "1", 0);
  setenv("OSTEL_HEADLESS", "1", 1);
}

// The picture as the screen format holds it (B, G, R, X).
inline std::vector<uint8_t> PresentPicture(int width, int height) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  return bytes;
}

// The peer: the picture (range 0 x range 1) in a texture, uploaded as `upload_format` (GL_RGBA
// or GL_BGRA), scaled into a texture twice its size by one filtered glBlitFramebuffer a frame,
// each frame ended by glFinish, on a context of its own.
inline void BareGlBlit(benchmark::State& state, GLenum upload_format) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  OneRasteriserThread();
  platform::gl::Context* context = platform::gl::CreateContext();
  if (context == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  platform::gl::MakeContextCurrent(context);
  GLuint textures[2], framebuffers[2];
  glGenTextures(2, textures);
  glGenFramebuffers(2, framebuffers);
  const std::vector<uint8_t> bytes = PresentPicture(width, height);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, upload_format, GL_UNSIGNED_BYTE, bytes.data());
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2 * width, 2 * height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  for (auto _ : state) {
    glBlitFramebuffer(0, 0, width, height, 0, 0, 2 * width, 2 * height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFinish();
  }
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(2, textures);
  platform::gl::DestroyContext(context);
}

}  // namespace bench_support
