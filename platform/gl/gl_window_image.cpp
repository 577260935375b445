#include "platform/gl/gl_window_image.h"

#include <algorithm>
#include <map>

#include "platform/gl/gl_api.h"

namespace platform::gl {

namespace gl_window_image_detail {

struct WindowImage {
  Context* context = nullptr;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  int width = 0, height = 0;
};

std::map<WindowHandle, WindowImage>& Images() {
  static std::map<WindowHandle, WindowImage> images;
  return images;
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
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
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

// Puts the picture on the window's framebuffer 0 (rows counted upwards there) and swaps.
void Show(Context* context, WindowHandle window, const WindowImage& image, int swap_interval) {
  int width = 0, height = 0;
  GetWindowFramebufferSize(window, &width, &height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(0, 0, image.width, image.height, 0, height, image.width, height - image.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  SetSwapInterval(context, swap_interval);
  SwapWindowBuffers(context, window);
  UnbindContextFromWindow(context);
}

}  // namespace gl_window_image_detail

using namespace gl_window_image_detail;

int PresentToWindowImage(Context* context, WindowHandle window, const ScreenRect& source,
                         const ScreenRect& destination, int linear, int swap_interval) {
  if (context == nullptr || IsWindowAlive(window) == 0) return -1;
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  const bool shown = MakeCurrentFor(context, window);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  WindowImage* image = ImageFor(context, window);
  if (image == nullptr) {
    if (shown) UnbindContextFromWindow(context);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return -1;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image->framebuffer);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const bool same_size = source.right - source.left == destination.right - destination.left &&
                         source.bottom - source.top == destination.bottom - destination.top;
  glBlitFramebuffer(source.left, source.top, source.right, source.bottom, destination.left, destination.top,
                    destination.right, destination.bottom, GL_COLOR_BUFFER_BIT,
                    linear != 0 && !same_size ? GL_LINEAR : GL_NEAREST);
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
  if (image == nullptr) {
    if (shown) UnbindContextFromWindow(context);
    return -1;
  }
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

void ReleaseWindowImages(Context* context) {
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
