#include "platform/win32/draw_context.h"

#include <cstring>
#include <map>
#include <vector>

#include "platform/win32/window_internal.h"

namespace platform {

namespace draw_context_detail {

struct WindowDrawing {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  Uint32 texture_format = 0;
  bool keeps_contents = false;  // the software renderer draws into the window's own surface
  bool smooth = false;          // stretches are filtered linearly
  // A nearest stretch is made here, at the destination's size, and then copied unscaled: a
  // renderer's own nearest stretch breaks the ties where a pixel centre meets a texel edge by its
  // own arithmetic, which differs from one renderer to the next.
  SDL_Texture* scaled = nullptr;
  int scaled_width = 0, scaled_height = 0;
  Uint32 scaled_format = 0;
  std::vector<unsigned char> scaled_rows;
};

std::map<WindowHandle, WindowDrawing>& Drawings() {
  static std::map<WindowHandle, WindowDrawing> drawings;
  return drawings;
}

WindowDrawing* FindDrawing(DrawContext context) {
  auto found = Drawings().find(static_cast<WindowHandle>(context));
  return found == Drawings().end() ? nullptr : &found->second;
}

// The texture of the image's size and format, made on first need; null when the image is not
// one this stand-in copies (bottom-up rows, other depths, unknown masks).
SDL_Texture* TextureFor(WindowDrawing& drawing, const BitFieldImageInfo& info) {
  if (info.height >= 0 || info.width <= 0 || (info.bit_count != 16 && info.bit_count != 32))
    return nullptr;
  const Uint32 format = SDL_MasksToPixelFormatEnum(info.bit_count, info.red_mask,
                                                   info.green_mask, info.blue_mask, 0);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
  const int height = -info.height;
  if (drawing.texture != nullptr && drawing.texture_width == info.width &&
      drawing.texture_height == height && drawing.texture_format == format)
    return drawing.texture;
  if (drawing.texture != nullptr) SDL_DestroyTexture(drawing.texture);
  drawing.texture = SDL_CreateTexture(drawing.renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                      info.width, height);
  if (drawing.texture == nullptr) return nullptr;
  SDL_SetTextureScaleMode(drawing.texture, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(drawing.texture, SDL_BLENDMODE_NONE);
  drawing.texture_width = info.width;
  drawing.texture_height = height;
  drawing.texture_format = format;
  return drawing.texture;
}

// The texture a nearest stretch of `width` x `height` goes through, of the image's format.
SDL_Texture* ScaledTextureFor(WindowDrawing& drawing, int width, int height) {
  if (drawing.scaled != nullptr && drawing.scaled_width == width && drawing.scaled_height == height &&
      drawing.scaled_format == drawing.texture_format)
    return drawing.scaled;
  if (drawing.scaled != nullptr) SDL_DestroyTexture(drawing.scaled);
  drawing.scaled = SDL_CreateTexture(drawing.renderer, drawing.texture_format, SDL_TEXTUREACCESS_STREAMING, width,
                                     height);
  if (drawing.scaled == nullptr) return nullptr;
  SDL_SetTextureScaleMode(drawing.scaled, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(drawing.scaled, SDL_BLENDMODE_NONE);
  drawing.scaled_width = width;
  drawing.scaled_height = height;
  drawing.scaled_format = drawing.texture_format;
  return drawing.scaled;
}

// Stretches the source rectangle (inside the image) to the destination by nearest sampling:
// each destination pixel takes the texel under its centre, a centre on a texel edge taking the
// texel after it.
int NearestStretch(WindowDrawing& drawing, const SDL_Rect& dest, const SDL_Rect& source, const void* bits,
                   const BitFieldImageInfo& info) {
  SDL_Texture* texture = ScaledTextureFor(drawing, dest.w, dest.h);
  if (texture == nullptr) return -1;
  const size_t bytes = static_cast<size_t>(info.bit_count / 8);
  const size_t pitch = static_cast<size_t>(info.width) * bytes;
  const size_t row_bytes = static_cast<size_t>(dest.w) * bytes;
  drawing.scaled_rows.resize(row_bytes * static_cast<size_t>(dest.h));
  std::vector<size_t> columns(static_cast<size_t>(dest.w));
  for (int x = 0; x < dest.w; ++x)
    columns[static_cast<size_t>(x)] = static_cast<size_t>(source.x + NearestSourceIndex(x, source.w, dest.w)) * bytes;
  const auto* image = static_cast<const unsigned char*>(bits);
  int last_row = -1;
  for (int y = 0; y < dest.h; ++y) {
    unsigned char* out = drawing.scaled_rows.data() + static_cast<size_t>(y) * row_bytes;
    const int row = source.y + NearestSourceIndex(y, source.h, dest.h);
    if (row == last_row) {
      std::memcpy(out, out - row_bytes, row_bytes);
      continue;
    }
    last_row = row;
    const unsigned char* in = image + static_cast<size_t>(row) * pitch;
    if (bytes == 4) {
      for (int x = 0; x < dest.w; ++x) std::memcpy(out + static_cast<size_t>(x) * 4, in + columns[static_cast<size_t>(x)], 4);
    } else {
      for (int x = 0; x < dest.w; ++x) std::memcpy(out + static_cast<size_t>(x) * 2, in + columns[static_cast<size_t>(x)], 2);
    }
  }
  if (SDL_UpdateTexture(texture, nullptr, drawing.scaled_rows.data(), static_cast<int>(row_bytes)) != 0) return -1;
  return SDL_RenderCopy(drawing.renderer, texture, nullptr, &dest) == 0 ? 0 : -1;
}

int Blit(DrawContext context, const SDL_Rect& dest, SDL_Rect source, const void* bits,
         const BitFieldImageInfo& info) {
  WindowDrawing* drawing = FindDrawing(context);
  if (drawing == nullptr || bits == nullptr) return -1;
  SDL_Texture* texture = TextureFor(*drawing, info);
  if (texture == nullptr) return -1;
  const SDL_Rect whole{0, 0, info.width, -info.height};
  const bool scaled = dest.w != source.w || dest.h != source.h;
  if (scaled && !drawing->smooth && source.x >= 0 && source.y >= 0 && source.x + source.w <= whole.w &&
      source.y + source.h <= whole.h)
    return NearestStretch(*drawing, dest, source, bits, info);
  if (SDL_IntersectRect(&source, &whole, &source) == SDL_FALSE) return 0;
  const int bytes = info.bit_count / 8;
  const int pitch = info.width * bytes;
  const auto* first = static_cast<const unsigned char*>(bits) +
                      static_cast<std::ptrdiff_t>(source.y) * pitch + source.x * bytes;
  if (SDL_UpdateTexture(texture, &source, first, pitch) != 0) return -1;
  SDL_SetTextureScaleMode(texture, drawing->smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return SDL_RenderCopy(drawing->renderer, texture, &source, &dest) == 0 ? 0 : -1;
}

}  // namespace draw_context_detail

namespace window_system_detail {

void ReleaseWindowDrawing(WindowHandle window) {
  auto found = draw_context_detail::Drawings().find(window);
  if (found == draw_context_detail::Drawings().end()) return;
  if (found->second.texture != nullptr) SDL_DestroyTexture(found->second.texture);
  if (found->second.scaled != nullptr) SDL_DestroyTexture(found->second.scaled);
  if (found->second.renderer != nullptr) SDL_DestroyRenderer(found->second.renderer);
  draw_context_detail::Drawings().erase(found);
}

}  // namespace window_system_detail

using namespace draw_context_detail;

namespace draw_context_detail {

// An accelerated renderer for the window. The video layer's OpenGL renderer wants a context of
// the kind the default attributes ask for; with the attributes the device stand-ins set for
// their own contexts (3.3 core) in force, it would make the window anew, and a window made anew
// is mapped again, which gives it the keyboard (a second window took it from the game's). So it
// is made under the default attributes, and the device's are put back afterwards.
SDL_Renderer* MakeAcceleratedRenderer(SDL_Window* sdl) {
  int major = 0, minor = 0, profile = 0;
  const bool kept = SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major) == 0 &&
                    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor) == 0 &&
                    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile) == 0;
  if (kept) SDL_GL_ResetAttributes();
  SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, 0);
  if (kept) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
  }
  return renderer;
}

}  // namespace draw_context_detail

DrawContext GetWindowDrawContext(WindowHandle window) {
  SDL_Window* sdl = window_system_detail::SdlWindowOf(window);
  if (sdl == nullptr) return 0;
  WindowDrawing& drawing = Drawings()[window];
  if (drawing.renderer == nullptr) {
    if (IsHeadlessRun() == 0) drawing.renderer = draw_context_detail::MakeAcceleratedRenderer(sdl);
    if (drawing.renderer == nullptr)
      drawing.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (drawing.renderer == nullptr) {
      Drawings().erase(window);
      return 0;
    }
    SDL_RendererInfo info;
    drawing.keeps_contents = SDL_GetRendererInfo(drawing.renderer, &info) == 0 &&
                             (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    window_system_detail::KeepWindowPlacement(window);
  }
  // A device back buffer holds nothing sure after a present: start from the black a fresh
  // window shows.
  if (!drawing.keeps_contents) {
    SDL_SetRenderDrawColor(drawing.renderer, 0, 0, 0, 255);
    SDL_RenderClear(drawing.renderer);
  }
  return static_cast<DrawContext>(window);
}

int ReleaseWindowDrawContext(WindowHandle window, DrawContext context) {
  WindowDrawing* drawing = FindDrawing(context);
  if (drawing == nullptr || static_cast<WindowHandle>(context) != window) return -1;
  SDL_RenderPresent(drawing->renderer);
  return 0;
}

int CopyBitsToContext(DrawContext context, int dest_x, int dest_y, int width, int height,
                      int source_x, int source_y, const void* bits,
                      const BitFieldImageInfo& info) {
  if (info.height >= 0) return -1;  // only top-down images
  if (width <= 0 || height <= 0) return 0;
  // Cut the source first, and move the destination along with it, so that an unscaled copy
  // stays unscaled.
  SDL_Rect source{source_x, source_y, width, height};
  const SDL_Rect whole{0, 0, info.width, -info.height};
  SDL_Rect cut;
  if (SDL_IntersectRect(&source, &whole, &cut) == SDL_FALSE) return 0;
  const SDL_Rect dest{dest_x + cut.x - source_x, dest_y + cut.y - source_y, cut.w, cut.h};
  return Blit(context, dest, cut, bits, info);
}

int StretchBitsToContext(DrawContext context, int dest_x, int dest_y, int dest_width,
                         int dest_height, int source_x, int source_y, int source_width,
                         int source_height, const void* bits, const BitFieldImageInfo& info) {
  if (dest_width <= 0 || dest_height <= 0 || source_width <= 0 || source_height <= 0) return 0;
  return Blit(context, {dest_x, dest_y, dest_width, dest_height},
              {source_x, source_y, source_width, source_height}, bits, info);
}

int SetContextStretchMode(DrawContext context, StretchMode mode) {
  WindowDrawing* drawing = FindDrawing(context);
  if (drawing == nullptr) return -1;
  drawing->smooth = mode == StretchMode::kSmooth;
  return 0;
}

int FillContextBlack(DrawContext context, const ScreenRect& rect) {
  WindowDrawing* drawing = FindDrawing(context);
  if (drawing == nullptr) return -1;
  const SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  if (area.w <= 0 || area.h <= 0) return 0;
  SDL_SetRenderDrawColor(drawing->renderer, 0, 0, 0, 255);
  return SDL_RenderFillRect(drawing->renderer, &area) == 0 ? 0 : -1;
}

int ReadWindowPixels(WindowHandle window, const ScreenRect& rect, std::uint32_t* pixels) {
  WindowDrawing* drawing = FindDrawing(static_cast<DrawContext>(window));
  if (drawing == nullptr || pixels == nullptr) return -1;
  const SDL_Rect area{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  if (area.w <= 0 || area.h <= 0) return -1;
  return SDL_RenderReadPixels(drawing->renderer, &area, SDL_PIXELFORMAT_RGB888, pixels,
                              area.w * 4) == 0
             ? 0
             : -1;
}

}  // namespace platform
