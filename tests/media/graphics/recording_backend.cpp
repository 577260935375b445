#include "tests/media/graphics/recording_backend.h"

#include "media/graphics/graph_handle.h"
#include "media/image/color_pack.h"

namespace graphics_test {

using namespace ZiDiv;

namespace {

RecordedCalls g_calls;

RecordedTexture* TextureOf(const GraphTexturePiece& piece) {
  return static_cast<RecordedTexture*>(piece.objects);
}

int TryStart() {
  ++g_calls.start;
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.max_texture_width = kRecordedMaxTexture;
  s.max_texture_height = kRecordedMaxTexture;
  s.max_texture_size = kRecordedMaxTexture;
  s.power_of_two_required = 0;
  s.render_target_count = 1;
  s.no_half_pixel_offset = 1;
  s.native_subtract = 1;
  return 0;
}

int Shutdown() {
  ++g_calls.shutdown;
  return 0;
}

int IsCreated() { return 1; }

int CreateTextures(GraphOrigImage* image) {
  ++g_calls.created_images;
  for (int i = 0; i < image->piece_count; ++i) {
    GraphTexturePiece& p = image->pieces[i];
    RecordedTexture* t = TextureOf(p);
    t->width = p.texture_width;
    t->height = p.texture_height;
    t->texels = new uint32_t[static_cast<size_t>(t->width) * t->height]();
  }
  return 0;
}

int ReleaseTextures(GraphOrigImage* image) {
  ++g_calls.released_images;
  for (int i = 0; i < image->piece_count; ++i) {
    RecordedTexture* t = TextureOf(image->pieces[i]);
    delete[] t->texels;
    t->texels = nullptr;
  }
  return 0;
}

int Transfer(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
             const BASEIMAGE* image, const BASEIMAGE* alpha, int, int, int image_coordinates) {
  ++g_calls.transfers;
  int w = source_rect->right - source_rect->left;
  int h = source_rect->bottom - source_rect->top;
  int x = dest_x, y = dest_y;
  if (image_coordinates == 0) {
    // Graph coordinates: clipped to the graph, then moved into the image.
    if (x + w > graph->width) w = graph->width - x;
    if (y + h > graph->height) h = graph->height - y;
    x += graph->x;
    y += graph->y;
  }
  GraphOrigImage* orig = graph->image;
  for (int i = 0; i < orig->piece_count; ++i) {
    const GraphTexturePiece& p = orig->pieces[i];
    IntRect tex{}, src{};
    if (ClipTransferRectToOrigTexture(&p, source_rect->left, source_rect->top, x, y, w, h, &tex,
                                      &src, 0) != 0)
      continue;
    RecordedTexture* t = TextureOf(p);
    for (int ty = tex.top, sy = src.top; ty < tex.bottom; ++ty, ++sy) {
      for (int tx = tex.left, sx = src.left; tx < tex.right; ++tx, ++sx) {
        if (sx < 0 || sy < 0 || sx >= image->width || sy >= image->height) continue;
        uint32_t v = GetBaseImagePixelARGB(image, sx, sy);
        if (image->color_format.alpha_width == 0) v |= 0xFF000000u;
        if (alpha != nullptr)
          v = (v & 0xFFFFFFu) | ((GetBaseImagePixelARGB(alpha, sx, sy) >> 16) & 0xFF) << 24;
        t->texels[static_cast<size_t>(ty) * t->width + tx] = v;
      }
    }
  }
  return 0;
}

int Fill(GraphOrigImage* image, int red, int green, int blue, int alpha) {
  ++g_calls.fills;
  const uint32_t v = PackArgbColor(red, green, blue, alpha);
  for (int i = 0; i < image->piece_count; ++i) {
    RecordedTexture* t = TextureOf(image->pieces[i]);
    for (int k = 0; k < t->width * t->height; ++k) t->texels[k] = v;
  }
  return 0;
}

int ApplyDrawColor() {
  ++g_calls.apply_draw_color;
  return 0;
}

int AdditiveColor(int, int, int) {
  ++g_calls.additive_color;
  return 0;
}

int Clear(const IntRect*) {
  ++g_calls.clears;
  return 0;
}

int Present() {
  ++g_calls.presents;
  return 0;
}

int SubBackBuffer(int) {
  ++g_calls.sub_back_buffers;
  return 0;
}

int DrawArea(const IntRect*) {
  ++g_calls.draw_areas;
  return 0;
}

int RenderTargetSlot(int, int, int, int) {
  ++g_calls.render_target_slots;
  return 0;
}

int ReapplyTarget() {
  ++g_calls.target_reapplies;
  return 7;
}

const GraphicsBackend kBackend = [] {
  GraphicsBackend b{};
  b.texture_object_size = sizeof(RecordedTexture);
  b.try_start_device = TryStart;
  b.shutdown = Shutdown;
  b.is_device_created = IsCreated;
  b.create_orig_image_textures = CreateTextures;
  b.release_orig_image_textures = ReleaseTextures;
  b.blt_image_to_texture = Transfer;
  b.fill_image = Fill;
  b.apply_draw_color = ApplyDrawColor;
  b.set_additive_color = AdditiveColor;
  b.clear_draw_screen = Clear;
  b.present_frame = Present;
  b.ensure_sub_back_buffer = SubBackBuffer;
  b.apply_draw_area = DrawArea;
  b.set_shader_render_target = RenderTargetSlot;
  b.apply_draw_target_depth = ReapplyTarget;
  return b;
}();

}  // namespace

RecordedCalls& Calls() { return g_calls; }
const GraphicsBackend* RecordingBackend() { return &kBackend; }

uint32_t ReadImageTexel(const GraphOrigImage* image, int x, int y) {
  for (int i = 0; i < image->piece_count; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    if (x >= p.x && x < p.x + p.used_width && y >= p.y && y < p.y + p.used_height) {
      const RecordedTexture* t = static_cast<const RecordedTexture*>(p.objects);
      return t->texels[static_cast<size_t>(y - p.y) * t->width + (x - p.x)];
    }
  }
  return 0;
}

}  // namespace graphics_test
