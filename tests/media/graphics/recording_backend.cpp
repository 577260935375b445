/*
 * Stands in for a graphics device by writing what it is asked to do into one shared record and
 * into texel arrays in memory. A constant table of function pointers, built once, hands these
 * functions to the graphics system, and slots without a function of their own get a counting stub.
 * Texture creation, transfers, fills and the counting of user shaders pass through a step that
 * checks the async flag against the calling thread and moves a loader thread's work to the main
 * thread. Tests then read the record and look up single texels through an image's pieces.
 */
#include "tests/media/graphics/recording_backend.h"

#include <cstring>
#include <utility>

#include "media/core/async_load.h"
#include "media/core/memory.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/color_pack.h"

namespace graphics_test {

using namespace ZiDiv;

namespace {

// One record for the whole program, with plain counters and no lock. That is why work flagged
// async changes it only inside RunOnMainThread. Nothing here clears it between tests; Calls()
// gives write access for that.
RecordedCalls g_calls;

// The cast needs piece.objects to point at room for a RecordedTexture; kBackend states that size
// in texture_object_size.
RecordedTexture* TextureOf(const GraphTexturePiece& piece) {
  return static_cast<RecordedTexture*>(piece.objects);
}

int TryStart() {
  ++g_calls.start;
  // The limits and abilities of the pretended device go straight into the shared graphics state,
  // so they are set only once this entry has run.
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

// A loader thread's call runs on the main thread, which serves it while it
// waits for the load: the loader thread waits inside RequestMainThreadCall, so
// the call may use its stack.
template <class Call>
struct PostedCall {
  // Must stay the first member: Run gets only the address of the request and casts it back to the
  // whole PostedCall.
  MainThreadRequest request;
  Call* call;
  static int Run(MainThreadRequest* request) {
    return (*reinterpret_cast<PostedCall*>(request)->call)();
  }
};

// The call run where its async flag says: at once on the main thread (flag 0),
// handed over from a loader thread (flag 1). -1 when the flag does not match
// the calling thread.
template <class Call>
int RunOnMainThread(int async, Call call) {
  // While the async load system is not initialised no thread counts as a loader thread, so a call
  // flagged async is then refused wherever it comes from.
  const bool loader_thread = IsAsyncLoadSystemInitialised() != 0 && IsMainThread() == 0;
  // The refusal comes before the call runs, so a mismatched call leaves counters and texels
  // untouched. For example, flag 1 on the main thread compares true with false and gives -1.
  if ((async != 0) != loader_thread) return -1;
  if (async == 0) return call();
  // Both the request and the callable live on this stack frame, so they stay valid only as long as
  // this function has not returned.
  PostedCall<Call> posted{{&PostedCall<Call>::Run, 0, 0}, &call};
  return RequestMainThreadCall(&posted.request);
}

int IsCreated() { return 1; }
// A device of the newest shader model: it runs programmable shaders.
int ShaderVersion() { return 500; }

int CreateTextures(GraphOrigImage* image, int async) {
  // The capture copies the pointer, not the image, so the pieces are read when the body runs,
  // possibly on the main thread, and the image must outlive the wait.
  return RunOnMainThread(async, [=] {
    // Adds the flag itself: 0 from the main thread leaves the count alone, 1 from a loader thread
    // raises it.
    g_calls.loader_calls += async;
    ++g_calls.created_images;
    for (int i = 0; i < image->piece_count; ++i) {
      GraphTexturePiece& p = image->pieces[i];
      RecordedTexture* t = TextureOf(p);
      t->width = p.texture_width;
      t->height = p.texture_height;
      // The trailing parentheses zero the array, so texels not yet written read as 0, transparent
      // black. The pointer held before is overwritten without being freed, so an image that
      // already has textures must go through ReleaseTextures first.
      t->texels = new uint32_t[static_cast<size_t>(t->width) * t->height]();
    }
    return 0;
  });
}

// The textures take every base format as it is: nothing is decoded before a transfer. (Loader
// threads ask this at the same time.)
int SelectTextureFormat(const GraphOrigImage*, int, int) { return 0; }

int ReleaseTextures(GraphOrigImage* image) {
  ++g_calls.released_images;
  for (int i = 0; i < image->piece_count; ++i) {
    RecordedTexture* t = TextureOf(image->pieces[i]);
    delete[] t->texels;
    // With the pointer cleared, a second release does nothing more than count, as delete[] accepts
    // null, and ReadImageTexel gives 0 instead of reading freed memory.
    t->texels = nullptr;
  }
  return 0;
}

int Transfer(const IntRect* source_rect, int dest_x, int dest_y, GraphHandleData* graph,
             const BASEIMAGE* image, const BASEIMAGE* alpha, int, int, int image_coordinates,
             int async) {
  return RunOnMainThread(async, [=] {
    g_calls.loader_calls += async;
    ++g_calls.transfers;
    int w = source_rect->right - source_rect->left;
    int h = source_rect->bottom - source_rect->top;
    int x = dest_x, y = dest_y;
    // The size is cut while x and y are still relative to the graph; adding the graph's offset
    // first would compare image positions with the graph's width. For a graph 64 wide at x 100, a
    // copy of 10 columns to x 60 shrinks to 4 and then starts at image column 160.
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
      // One transfer may touch several pieces. A non-zero result skips this piece; otherwise tex
      // is the area within the piece's texture and src the matching place in the source, and the
      // loops below step through both together.
      if (ClipTransferRectToOrigTexture(&p, source_rect->left, source_rect->top, x, y, w, h, &tex,
                                        &src, 0) != 0)
        continue;
      RecordedTexture* t = TextureOf(p);
      for (int ty = tex.top, sy = src.top; ty < tex.bottom; ++ty, ++sy) {
        for (int tx = tex.left, sx = src.left; tx < tex.right; ++tx, ++sx) {
          // The source rectangle may reach past the picture; texels with no source pixel keep
          // their old value. Only the size of image is tested, so alpha has to cover the same
          // coordinates.
          if (sx < 0 || sy < 0 || sx >= image->width || sy >= image->height) continue;
          uint32_t v = GetBaseImagePixelARGB(image, sx, sy);
          if (image->color_format.bytes_per_pixel == 1) {
            // A palette picture: the colour of its entry.
            int r = 0, g = 0, b = 0, a = 0;
            GetBaseImagePixel(const_cast<BASEIMAGE*>(image), sx, sy, &r, &g, &b, &a);
            v = PackArgbColor(r, g, b, a);
          }
          // A format without alpha bits becomes fully opaque. This has to come before the separate
          // alpha picture is applied, which would otherwise be overwritten with 255.
          if (image->color_format.alpha_width == 0) v |= 0xFF000000u;
          // The opacity comes from bits 16 to 23 of the alpha picture's pixel, its red channel,
          // and replaces whatever alpha v had. An alpha pixel of 0xFF804020 turns 0xFF102030 into
          // 0x80102030.
          if (alpha != nullptr)
            v = (v & 0xFFFFFFu) | ((GetBaseImagePixelARGB(alpha, sx, sy) >> 16) & 0xFF) << 24;
          t->texels[static_cast<size_t>(ty) * t->width + tx] = v;
        }
      }
    }
    return 0;
  });
}

int Fill(GraphOrigImage* image, int red, int green, int blue, int alpha, int async) {
  return RunOnMainThread(async, [=] {
    g_calls.loader_calls += async;
    ++g_calls.fills;
    const uint32_t v = PackArgbColor(red, green, blue, alpha);
    for (int i = 0; i < image->piece_count; ++i) {
      RecordedTexture* t = TextureOf(image->pieces[i]);
      // Covers the whole texture of each piece, including texels beyond its used width and height,
      // which ReadImageTexel does not reach.
      for (int k = 0; k < t->width * t->height; ++k) t->texels[k] = v;
    }
    return 0;
  });
}

int FilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
  const DrawSettings& s = GetDrawSettings();
  // The blend mode, its parameter and the draw target are copied at the moment of the call, so
  // later changes to the settings do not alter the record. The values must follow the field order
  // of RecordedBox.
  g_calls.filled_boxes.push_back({x1, y1, x2, y2, colour, s.blend_mode, s.blend_param, s.draw_target});
  return 0;
}

// As a device back end does: the handle keeps a copy of the code with its kind and size, and
// code handed over (the free-code option) is freed.
int CreateUserShader(int handle, int kind, const void* code, int size, int free_code, int async) {
  ZiDiv::ShaderHandleData* shader = ZiDiv::GetShaderData(handle, async != 0 ? 1 : 0);
  if (shader == nullptr) return -1;
  // The caller may pass the very buffer the handle already holds; copying is then skipped, since
  // the old buffer is freed below. The new copy is allocated before that, so a failed allocation
  // leaves the handle's old code in place.
  if (code != shader->code) {
    void* copy = ZIDIV_ALLOC(static_cast<size_t>(size));
    if (copy == nullptr) return -1;
    std::memcpy(copy, code, static_cast<size_t>(size));
    if (shader->code != nullptr) ZIDIV_FREE(shader->code);
    shader->code = copy;
  }
  shader->kind = kind;
  shader->code_size = size;
  // After a copy the two pointers differ and the caller's buffer can go. They are equal only when
  // the handle's own buffer was passed in, and freeing it would leave the handle pointing at freed
  // memory.
  if (free_code != 0 && code != shader->code) ZIDIV_FREE(const_cast<void*>(code));
  // Only the counting is handed over; the handle's data has already been changed on the calling
  // thread.
  return RunOnMainThread(async, [=] {
    g_calls.loader_calls += async;
    ++g_calls.user_shaders;
    return 0;
  });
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
  g_calls.presents_while_busy += GetGraphicsSystemState().busy != 0 ? 1 : 0;
  return 0;
}

int SubBackBuffer(int) {
  ++g_calls.sub_back_buffers;
  return 0;
}

int DrawArea(const IntRect* area) {
  ++g_calls.draw_areas;
  // Stores a copy of the rectangle, so the caller may reuse its own; area must not be null.
  g_calls.draw_area_rects.push_back(*area);
  return 0;
}

int DrawImage(int x, int y, float xf, float yf, GraphHandleData*, int, int integer) {
  // There is no separate counter: the length of image_draws is the number of draws. The graph
  // drawn is not recorded.
  g_calls.image_draws.push_back({x, y, xf, yf, integer});
  return 0;
}

// 2D vertices are 28 bytes; the colour's four bytes start at byte 16.
int DrawVertexList(const void* vertices, int count, int, GraphHandleData*, int, int, int) {
  RecordedVertexList list;
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  // Takes four bytes from each vertex: vertex 0 gives bytes 16 to 19, vertex 1 bytes 44 to 47. A
  // count of 0 still adds an empty list, so the call remains visible.
  for (int i = 0; i < count; ++i) list.colours.insert(list.colours.end(), bytes + i * 28 + 16, bytes + i * 28 + 20);
  g_calls.vertex_lists.push_back(std::move(list));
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

// Every entry the fake does not record on its own: counted, and 0 (the
// read-backs, which have no pixels to give here, -1).
template <class Entry>
struct Unrecorded;
// Matches any function pointer returning int and takes its parameter list from it, so the stubs
// have exactly the slot's signature. A slot with another return type would not compile, because
// the general template has no body.
template <class... Arguments>
struct Unrecorded<int (*)(Arguments...)> {
  static int Call(Arguments...) {
    ++g_calls.unrecorded;
    return 0;
  }
  static int Refuse(Arguments...) {
    ++g_calls.unrecorded;
    return -1;
  }
};

void FillUnrecorded(GraphicsBackend* b) {
// Only null slots are filled, so functions assigned earlier survive. A slot added to
// GraphicsBackend needs its own line in this list, or it stays null and calling it would crash.
#define FILL_UNRECORDED(entry) \
  if (b->entry == nullptr) b->entry = &Unrecorded<decltype(b->entry)>::Call;
  FILL_UNRECORDED(try_start_device)
  FILL_UNRECORDED(after_start_device)
  FILL_UNRECORDED(setup_device_state)
  FILL_UNRECORDED(shutdown)
  FILL_UNRECORDED(is_device_created)
  FILL_UNRECORDED(create_orig_image_textures)
  FILL_UNRECORDED(release_orig_image_textures)
  FILL_UNRECORDED(select_texture_format)
  FILL_UNRECORDED(blt_image_to_texture)
  FILL_UNRECORDED(fill_image)
  FILL_UNRECORDED(blt_image_to_image)
  FILL_UNRECORDED(clear_draw_screen)
  FILL_UNRECORDED(present_frame)
  FILL_UNRECORDED(lock_draw_target)
  FILL_UNRECORDED(unlock_draw_target)
  FILL_UNRECORDED(lock_graph)
  FILL_UNRECORDED(lock_graph_surface)
  FILL_UNRECORDED(lock_back_screen)
  FILL_UNRECORDED(apply_draw_color)
  FILL_UNRECORDED(set_additive_color)
  FILL_UNRECORDED(set_draw_filter_mode)
  FILL_UNRECORDED(set_texture_address_mode_uv)
  FILL_UNRECORDED(set_fog_enable)
  FILL_UNRECORDED(set_fog_mode)
  FILL_UNRECORDED(set_fog_color)
  FILL_UNRECORDED(set_fog_start_end)
  FILL_UNRECORDED(flush_vertices)
  FILL_UNRECORDED(set_max_anisotropy_all)
  FILL_UNRECORDED(release_transfer_pools)
  FILL_UNRECORDED(create_user_shader)
  FILL_UNRECORDED(release_user_shader)
  FILL_UNRECORDED(release_buffer_handle_object)
  FILL_UNRECORDED(release_shader_constant_buffer_handle)
  FILL_UNRECORDED(release_shadow_map_textures)
  FILL_UNRECORDED(update_shadow_map_vs_constants)
  FILL_UNRECORDED(update_shadow_map_ps_constants)
  FILL_UNRECORDED(supported_shader_version)
  FILL_UNRECORDED(ensure_sub_back_buffer)
  FILL_UNRECORDED(apply_draw_area)
  FILL_UNRECORDED(set_shader_render_target)
  FILL_UNRECORDED(apply_draw_target_depth)
  FILL_UNRECORDED(draw_image)
  FILL_UNRECORDED(draw_image_stretched)
  FILL_UNRECORDED(draw_image_rotated)
  FILL_UNRECORDED(draw_image_rotated_fast)
  FILL_UNRECORDED(draw_image_quad)
  FILL_UNRECORDED(draw_image_quad_batch)
  FILL_UNRECORDED(draw_filled_box)
  FILL_UNRECORDED(draw_box_outline)
  FILL_UNRECORDED(draw_line_segment)
  FILL_UNRECORDED(draw_triangle)
  FILL_UNRECORDED(draw_circle)
  FILL_UNRECORDED(draw_oval)
  FILL_UNRECORDED(draw_quad_shape)
  FILL_UNRECORDED(draw_thick_circle)
  FILL_UNRECORDED(draw_thick_oval)
  FILL_UNRECORDED(draw_vertex_list_2d)
  FILL_UNRECORDED(set_blend_image_settings)
  FILL_UNRECORDED(set_draw_targets)
  FILL_UNRECORDED(update_draw_target_flag)
  FILL_UNRECORDED(after_set_draw_target)
  FILL_UNRECORDED(apply_projection_matrix)
  FILL_UNRECORDED(create_mask_textures)
  FILL_UNRECORDED(carry_over_mask_textures)
  FILL_UNRECORDED(keep_old_mask_textures)
  FILL_UNRECORDED(release_mask_textures)
  FILL_UNRECORDED(begin_masked_draw)
  FILL_UNRECORDED(end_masked_draw)
  FILL_UNRECORDED(fill_mask_texture)
  FILL_UNRECORDED(enable_mask_target)
  FILL_UNRECORDED(update_mask_texture)
  FILL_UNRECORDED(release_device_objects)
  FILL_UNRECORDED(reapply_device_state)
  FILL_UNRECORDED(rebuild_graph_system)
  FILL_UNRECORDED(check_device_lost)
  FILL_UNRECORDED(set_fullscreen_state)
  FILL_UNRECORDED(set_lighting)
  FILL_UNRECORDED(set_light_enable)
  FILL_UNRECORDED(set_light_state)
  FILL_UNRECORDED(cache_world_matrix)
  FILL_UNRECORDED(cache_view_matrix)
  FILL_UNRECORDED(set_texture_transform)
  FILL_UNRECORDED(set_vertex_buffer_handle_data)
  FILL_UNRECORDED(set_index_buffer_handle_data)
  FILL_UNRECORDED(check_draw_target_image)
  FILL_UNRECORDED(get_pixel)
  FILL_UNRECORDED(set_view_matrix)
  FILL_UNRECORDED(set_world_matrix)
  FILL_UNRECORDED(refresh_shader_index)
  FILL_UNRECORDED(invalidate_shader_state)
  FILL_UNRECORDED(copy_movie_frame_to_image)
  FILL_UNRECORDED(release_idle_work_textures)
  FILL_UNRECORDED(set_dialog_box_mode)
#undef FILL_UNRECORDED
}

const GraphicsBackend kBackend = [] {
  GraphicsBackend b{};
  b.texture_object_size = sizeof(RecordedTexture);
  b.try_start_device = TryStart;
  b.shutdown = Shutdown;
  b.is_device_created = IsCreated;
  b.supported_shader_version = ShaderVersion;
  b.create_orig_image_textures = CreateTextures;
  b.release_orig_image_textures = ReleaseTextures;
  b.blt_image_to_texture = Transfer;
  b.fill_image = Fill;
  b.create_user_shader = CreateUserShader;
  b.select_texture_format = SelectTextureFormat;
  b.draw_filled_box = FilledBox;
  b.apply_draw_color = ApplyDrawColor;
  b.set_additive_color = AdditiveColor;
  b.clear_draw_screen = Clear;
  b.present_frame = Present;
  b.ensure_sub_back_buffer = SubBackBuffer;
  b.apply_draw_area = DrawArea;
  b.draw_image = DrawImage;
  b.draw_vertex_list_2d = DrawVertexList;
  b.set_shader_render_target = RenderTargetSlot;
  b.apply_draw_target_depth = ReapplyTarget;
  // The refusing stubs must be in place before FillUnrecorded runs, which would otherwise put in
  // the stub that returns 0 and report a successful lock without supplying any pixels.
  b.lock_draw_target = &Unrecorded<decltype(b.lock_draw_target)>::Refuse;
  b.lock_graph = &Unrecorded<decltype(b.lock_graph)>::Refuse;
  b.lock_graph_surface = &Unrecorded<decltype(b.lock_graph_surface)>::Refuse;
  b.lock_back_screen = &Unrecorded<decltype(b.lock_back_screen)>::Refuse;
  FillUnrecorded(&b);
  return b;
}();

}  // namespace

RecordedCalls& Calls() { return g_calls; }
const GraphicsBackend* RecordingBackend() { return &kBackend; }

uint32_t ReadImageTexel(const GraphOrigImage* image, int x, int y) {
  for (int i = 0; i < image->piece_count; ++i) {
    const GraphTexturePiece& p = image->pieces[i];
    // The ranges are half open and cover only the used part of a piece, so neighbouring pieces do
    // not both claim an edge; if pieces did overlap, the first would win.
    if (x >= p.x && x < p.x + p.used_width && y >= p.y && y < p.y + p.used_height) {
      const RecordedTexture* t = static_cast<const RecordedTexture*>(p.objects);
      // A texture not made yet reads as 0.
      if (t->texels == nullptr) return 0;
      // Rows are t->width texels apart, not used_width. With a piece at x 256, image column 260 is
      // texel column 4.
      return t->texels[static_cast<size_t>(y - p.y) * t->width + (x - p.x)];
    }
  }
  return 0;
}

}  // namespace graphics_test
