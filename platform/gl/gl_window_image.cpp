#include "platform/gl/gl_window_image.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/gl/gl_api.h"

namespace platform::gl {

namespace gl_window_image_detail {

struct WindowImage {
  Context* context = nullptr;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int width = 0, height = 0;
  std::vector<unsigned char> rows;  // the rows of an unscaled copy on their way in
};

std::map<WindowHandle, WindowImage>& Images() {
  static std::map<WindowHandle, WindowImage> images;
  return images;
}

// The program that copies a rectangle of a texture into a rectangle of the framebuffer being
// drawn, with the vertices it makes itself; one per context.
struct CopyProgram {
  GLuint program = 0, vertex_array = 0, samplers[2] = {};
  GLuint source_framebuffer = 0;  // holds the picture an unscaled copy reads
  GLint destination = -1, source = -1, nearest = -1, source_box = -1, destination_box = -1;
};

std::map<Context*, CopyProgram>& Programs() {
  static std::map<Context*, CopyProgram> programs;
  return programs;
}

constexpr const char* kCopyVertex = R"(#version 330 core
uniform vec4 destination;  // left, top, right, bottom in -1..1, rows counted as the target counts them
uniform vec4 source;       // left, top, right, bottom in texture coordinates
out vec2 uv;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = mix(source.xy, source.zw, corner);
  gl_Position = vec4(mix(destination.xy, destination.zw, corner), 0.0, 1.0);
}
)";
// Nearest sampling is done in whole numbers: destination pixel p of the destination box takes
// source texel floor((p + 1/2) * source size / destination size), so that a pixel centre on a
// texel edge takes the texel after it whatever the rasteriser's arithmetic.
constexpr const char* kCopyPixel = R"(#version 330 core
uniform sampler2D picture;
uniform int nearest;
uniform ivec4 source_box;       // left, top, width, height in texels
uniform ivec4 destination_box;  // left, top, width, height in pixels of the target
in vec2 uv;
out vec4 colour;
void main() {
  if (nearest != 0) {
    ivec2 p = ivec2(gl_FragCoord.xy) - destination_box.xy;
    ivec2 texel = source_box.xy + ((2 * p + 1) * source_box.zw) / (2 * destination_box.zw);
    texel = clamp(texel, ivec2(0), textureSize(picture, 0) - 1);
    colour = vec4(texelFetch(picture, texel, 0).rgb, 1.0);
  } else {
    colour = vec4(texture(picture, uv).rgb, 1.0);
  }
}
)";

GLuint Compile(GLenum kind, const char* text) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  return shader;
}

const CopyProgram* ProgramFor(Context* context) {
  CopyProgram& p = Programs()[context];
  if (p.program != 0) return &p;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kCopyVertex), pixel = Compile(GL_FRAGMENT_SHADER, kCopyPixel);
  p.program = glCreateProgram();
  glAttachShader(p.program, vertex);
  glAttachShader(p.program, pixel);
  glLinkProgram(p.program);
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  GLint linked = 0;
  glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    glDeleteProgram(p.program);
    Programs().erase(context);
    return nullptr;
  }
  p.destination = glGetUniformLocation(p.program, "destination");
  p.source = glGetUniformLocation(p.program, "source");
  p.nearest = glGetUniformLocation(p.program, "nearest");
  p.source_box = glGetUniformLocation(p.program, "source_box");
  p.destination_box = glGetUniformLocation(p.program, "destination_box");
  glUseProgram(p.program);
  glUniform1i(glGetUniformLocation(p.program, "picture"), 0);
  glUseProgram(0);
  glGenVertexArrays(1, &p.vertex_array);
  glGenFramebuffers(1, &p.source_framebuffer);
  glGenSamplers(2, p.samplers);
  for (int i = 0; i < 2; ++i) {
    const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
    glSamplerParameteri(p.samplers[i], GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(p.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(p.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(p.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return &p;
}

// Draws the source rectangle of the texture (width x height, rows top-down) into the
// destination rectangle of the framebuffer bound for drawing, whose size is target_width x
// target_height (rows top-down too). The state the draw needs is set, and what it changed is put
// back to the defaults the device stand-ins expect of a framebuffer they bind.
bool DrawCopy(Context* context, GLuint texture, int width, int height, const ScreenRect& source,
              const ScreenRect& destination, int target_width, int target_height, bool linear) {
  const CopyProgram* p = ProgramFor(context);
  if (p == nullptr) return false;
  GLint program = 0, vertex_array = 0, active = 0, bound = 0, sampler = 0, viewport[4] = {};
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE),
                  scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, target_width, target_height);
  glUseProgram(p->program);
  const auto x = [&](int v) { return 2.0f * static_cast<float>(v) / static_cast<float>(target_width) - 1.0f; };
  const auto y = [&](int v) { return 2.0f * static_cast<float>(v) / static_cast<float>(target_height) - 1.0f; };
  glUniform4f(p->destination, x(destination.left), y(destination.top), x(destination.right), y(destination.bottom));
  glUniform4f(p->source, static_cast<float>(source.left) / static_cast<float>(width),
              static_cast<float>(source.top) / static_cast<float>(height),
              static_cast<float>(source.right) / static_cast<float>(width),
              static_cast<float>(source.bottom) / static_cast<float>(height));
  glUniform1i(p->nearest, linear ? 0 : 1);
  glUniform4i(p->source_box, source.left, source.top, source.right - source.left, source.bottom - source.top);
  glUniform4i(p->destination_box, destination.left, destination.top, destination.right - destination.left,
              destination.bottom - destination.top);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, p->samplers[linear ? 1 : 0]);
  glBindVertexArray(p->vertex_array);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(static_cast<GLuint>(vertex_array));
  glBindSampler(0, static_cast<GLuint>(sampler));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glActiveTexture(static_cast<GLenum>(active));
  glUseProgram(static_cast<GLuint>(program));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  if (blend) glEnable(GL_BLEND);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (cull) glEnable(GL_CULL_FACE);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (stencil) glEnable(GL_STENCIL_TEST);
  return true;
}

// Copies the source rectangle of the texture (8-bit red, green, blue and alpha, top row first)
// into the destination rectangle of the window's picture, the same size, both lying inside their
// pictures; false when the context's copy program cannot be made. The rows are read blue first into memory and
// stored as they are: on a processor rasteriser that is a swap of two bytes a pixel and a copy,
// where its copy between the two orders converts every pixel through floats (a graphics card
// copies on the card instead, without the wait for the rows).
bool CopyIntoImage(Context* context, GLuint picture, WindowImage& image, const ScreenRect& source,
                   const ScreenRect& destination) {
  const CopyProgram* p = ProgramFor(context);
  if (p == nullptr) return false;
  const int width = source.right - source.left, height = source.bottom - source.top;
  if (width <= 0 || height <= 0) return true;
  GLint pack_buffer = 0, unpack_buffer = 0, texture = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  // Tightly packed rows, whatever the stand-ins left set; put back after.
  static constexpr GLenum kStore[] = {GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,   GL_PACK_SKIP_PIXELS,   GL_PACK_ALIGNMENT,
                                      GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT};
  GLint saved[8] = {};
  for (int i = 0; i < 8; ++i) {
    glGetIntegerv(kStore[i], &saved[i]);
    glPixelStorei(kStore[i], i % 4 == 3 ? 4 : 0);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  image.rows.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, p->source_framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(source.left, source.top, width, height, GL_BGRA, GL_UNSIGNED_BYTE, image.rows.data());
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindTexture(GL_TEXTURE_2D, image.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, destination.left, destination.top, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                  image.rows.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
  for (int i = 0; i < 8; ++i) glPixelStorei(kStore[i], saved[i]);
  return true;
}

void Delete(WindowImage& image) {
  if (image.framebuffer != 0) glDeleteFramebuffers(1, &image.framebuffer);
  if (image.texture != 0) glDeleteTextures(1, &image.texture);
  image.framebuffer = image.texture = 0;
}

// The size the window's picture has: what the window's framebuffer holds where a window is seen,
// else the client area the window system keeps for it.
bool WindowSize(Context* context, WindowHandle window, int* width, int* height) {
  if (IsHeadlessContext(context) == 0) {
    if (GetWindowFramebufferSize(window, width, height) != 0) return false;
  } else {
    ScreenRect client{};
    if (GetWindowClientRect(window, &client) != 0) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
  }
  *width = std::max(*width, 1);
  *height = std::max(*height, 1);
  return true;
}

// Makes the context current: on the window when it can draw into it (true), else on its own.
bool MakeCurrentFor(Context* context, WindowHandle window) {
  if (IsHeadlessContext(context) == 0 && BindContextToWindow(context, window) == 0) return true;
  MakeContextCurrent(context);
  return false;
}

// The window's picture at the window's size, made or resized as needed (the context current).
WindowImage* ImageFor(Context* context, WindowHandle window) {
  int width = 0, height = 0;
  if (!WindowSize(context, window, &width, &height)) return nullptr;
  WindowImage& image = Images()[window];
  if (image.context != context) {
    // A picture of another context is out of reach: that context's objects are not this one's.
    image = WindowImage{};
    image.context = context;
  }
  if (image.texture != 0 && image.width == width && image.height == height) return &image;
  WindowImage fresh;
  fresh.context = context;
  fresh.width = width;
  fresh.height = height;
  glGenTextures(1, &fresh.texture);
  glBindTexture(GL_TEXTURE_2D, fresh.texture);
  // Held blue first, as a window's framebuffer holds its pixels: showing it is then a copy of its
  // rows, where a copy between the two orders converts every pixel. Nothing samples it (the
  // processor rasteriser's sampling of pictures held so is not exact); it is only drawn and
  // copied into, copied whole to the window, and read.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fresh.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fresh.framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fresh.texture, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (image.texture != 0) {
    // What the window showed stays where the two sizes meet.
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const int w = std::min(width, image.width), h = std::min(height, image.height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    Delete(image);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  image = fresh;
  return &image;
}

// Puts the picture on the window's framebuffer 0 (rows counted upwards there) and swaps. The
// picture is held in the window's own pixel order, so that the driver copies its rows as they
// are.
void Show(Context* context, WindowHandle window, const WindowImage& image, int swap_interval) {
  int width = 0, height = 0;
  GetWindowFramebufferSize(window, &width, &height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  // An unscaled copy: the driver copies the rows as they are.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(0, 0, image.width, image.height, 0, height, image.width, height - image.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  SetSwapInterval(context, swap_interval);
  SwapWindowBuffers(context, window);
}

}  // namespace gl_window_image_detail

using namespace gl_window_image_detail;

int PresentToWindowImage(Context* context, WindowHandle window, const WindowImageSource& picture,
                         const ScreenRect& source, const ScreenRect& destination, int linear, int swap_interval) {
  if (context == nullptr || IsWindowAlive(window) == 0) return -1;
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  const bool shown = MakeCurrentFor(context, window);
  WindowImage* image = ImageFor(context, window);
  if (image == nullptr) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return -1;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image->framebuffer);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  const bool same_size = source.right - source.left == destination.right - destination.left &&
                         source.bottom - source.top == destination.bottom - destination.top;
  const bool filtered = linear != 0 && !same_size;
  // Scaled copies are drawn (a rasteriser spreads them over its threads); unscaled ones are
  // copied row by row, on a processor rasteriser through memory.
  const bool inside = source.left >= 0 && source.top >= 0 && source.right <= picture.width &&
                      source.bottom <= picture.height && destination.left >= 0 && destination.top >= 0 &&
                      destination.right <= image->width && destination.bottom <= image->height;
  const bool unscaled_copy = same_size && picture.texture != 0 && inside &&
                             GetContextLimits(context).software_rasteriser != 0 &&
                             CopyIntoImage(context, picture.texture, *image, source, destination);
  if (!unscaled_copy && (picture.texture == 0 || same_size ||
                         !DrawCopy(context, picture.texture, picture.width, picture.height, source, destination,
                                   image->width, image->height, filtered))) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(source.left, source.top, source.right, source.bottom, destination.left, destination.top,
                      destination.right, destination.bottom, GL_COLOR_BUFFER_BIT, filtered ? GL_LINEAR : GL_NEAREST);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (shown) Show(context, window, *image, swap_interval);
  return 0;
}

int FillWindowImage(Context* context, WindowHandle window, const ScreenRect& rect, std::uint8_t red,
                    std::uint8_t green, std::uint8_t blue) {
  auto found = Images().find(window);
  if (context == nullptr || found == Images().end() || found->second.context != context ||
      found->second.texture == 0 || IsWindowAlive(window) == 0)
    return -1;
  const bool shown = MakeCurrentFor(context, window);
  WindowImage* image = ImageFor(context, window);
  if (image == nullptr) return -1;
  const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int right = std::min(rect.right, image->width), bottom = std::min(rect.bottom, image->height);
  if (right > left && bottom > top) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image->framebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, top, right - left, bottom - top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  }
  if (shown) Show(context, window, *image, 0);
  return 0;
}

int ReadWindowImage(WindowHandle window, const ScreenRect& rect, std::uint32_t* pixels) {
  auto found = Images().find(window);
  if (found == Images().end() || found->second.texture == 0 || pixels == nullptr) return -1;
  const WindowImage& image = found->second;
  if (rect.left < 0 || rect.top < 0 || rect.right > image.width || rect.bottom > image.height ||
      rect.right <= rect.left || rect.bottom <= rect.top)
    return -1;
  MakeContextCurrent(image.context);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Little-endian BGRA words are 0xAARRGGBB.
  glReadPixels(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  const size_t count = static_cast<size_t>(rect.right - rect.left) * static_cast<size_t>(rect.bottom - rect.top);
  for (size_t i = 0; i < count; ++i) pixels[i] &= 0xFFFFFFu;
  return 0;
}

int GetWindowImageSize(Context* context, WindowHandle window, int* width, int* height) {
  int w = 0, h = 0;
  if (context == nullptr || !WindowSize(context, window, &w, &h)) return -1;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int GetWindowImageExtent(WindowHandle window, int* width, int* height) {
  auto found = Images().find(window);
  if (found == Images().end() || found->second.texture == 0) return -1;
  if (width != nullptr) *width = found->second.width;
  if (height != nullptr) *height = found->second.height;
  return 0;
}

void ReleaseWindowImages(Context* context) {
  if (auto found = Programs().find(context); found != Programs().end()) {
    MakeContextCurrent(context);
    glDeleteProgram(found->second.program);
    glDeleteVertexArrays(1, &found->second.vertex_array);
    glDeleteFramebuffers(1, &found->second.source_framebuffer);
    glDeleteSamplers(2, found->second.samplers);
    Programs().erase(found);
  }
  for (auto it = Images().begin(); it != Images().end();) {
    if (it->second.context != context) {
      ++it;
      continue;
    }
    MakeContextCurrent(context);
    Delete(it->second);
    it = Images().erase(it);
  }
}

}  // namespace platform::gl
