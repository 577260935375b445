/*
 * Turns picture sources (an image file, a file image in memory, a DIB or a base image) into graph
 * handles, and moves pixels between images, graphs and the draw target. The entry points fill a
 * GraphLoadParams and pass it to LoadGraphFromParams or LoadDivGraphFromParams, which make or
 * check the handles and then run the load body directly or queue it for a loader thread. The body
 * decodes the source, sets up the graph's image, transfers the pixels through
 * BltBaseImageToGraphRect and records a restore source. ReloadAllGraphsFromSources later walks
 * those records and fills the graphs again. Handles count as pending while a background load holds
 * them, and inside_load marks calls made from within such a load.
 */
#include "media/graphics/graph_load.h"

#include <cstring>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/file/file_path.h"
#include "media/file/stream_functions.h"
#include "media/graphics/bitmap_image.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/movie_graph.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/image/compressed_image.h"
#include "media/image/dib.h"
#include "media/soft/mem_img.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace graph_load_detail {


// Packs three switches into bits 0 to 2 so that they fit a restore source; ApplyLoaderFlags must
// read the same bits. A nonzero switch becomes 1, so premultiply and color_key_mode set with
// decompress clear give 1 | 4 = 5.
int LoaderFlags(const ImageLoadParams& p) {
  return (p.premultiply != 0 ? 1 : 0) | (p.decompress != 0 ? 2 : 0) |
         (p.color_key_mode != 0 ? 4 : 0);
}

// Undoes LoaderFlags: 5 gives premultiply 1, decompress 0 and color_key_mode 1. It leaves the
// other fields of the record as they are, so the caller initialises the record first.
void ApplyLoaderFlags(ImageLoadParams* p, int flags) {
  p->premultiply = flags & 1;
  p->decompress = (flags >> 1) & 1;
  p->color_key_mode = (flags >> 2) & 1;
}

// The decoded images of one load, and whether this load owns their pixels.
struct SourceImages {
  BASEIMAGE image{};
  BASEIMAGE alpha{};
  // What the rest of the load reads: either the image member above or the caller's own base image.
  // As it may point into this very struct, a filled SourceImages must not be copied and the
  // original dropped.
  BASEIMAGE* image_ptr = nullptr;
  // Null when the picture has no separate alpha image.
  BASEIMAGE* alpha_ptr = nullptr;
  bool owned = false;
  // Set when the caller's own images were mirrored in place, so that the release mirrors them
  // back.
  bool mirrored_given = false;
};

bool HasPixels(const BASEIMAGE& image) { return image.pixels != nullptr && image.width > 0; }

// Takes the first source that is present, in the order file, memory, bitmap, base image, and
// returns 0 or -1. LoadGraphBody and LoadDivGraphBody call ReleaseGraphSourceImages after a
// failure too, so whatever was decoded before the failure is still freed.
int LoadGraphSourceImages(const GraphLoadParams* p, SourceImages* out) {
  const int switch_on = p->image_load_switch;
  if (p->file_name != nullptr || p->memory_image != nullptr) {
    const bool from_memory = p->file_name == nullptr;
    // In memory an alpha image is used when the caller gave one; beside a file it is asked for
    // unless the settings turn that off.
    const bool want_alpha = from_memory ? p->alpha_memory_image != nullptr
                                        : p->settings.no_alpha_image == 0;
    const int result = LoadImageAndAlphaImage(
        &p->image, p->file_name, p->memory_image, p->memory_size, from_memory ? 1 : 0,
        p->alpha_memory_image, p->alpha_memory_size, from_memory ? 1 : 0, &out->image,
        want_alpha ? &out->alpha : nullptr, p->reverse, switch_on);
    if (result < 0) return -1;
    // A result of 1 means that there is an image without an alpha image, so the alpha is blanked
    // and alpha_ptr becomes null below.
    if (result == 1) out->alpha = BASEIMAGE{};
    out->owned = true;
  } else if (p->bitmap_info != nullptr && p->bitmap_bits != nullptr) {
    if (ConvertDIBToBaseImage(p->bitmap_info, p->bitmap_bits, &out->image, 1) != 0) return -1;
    out->owned = true;
    // A bitmap whose alpha part does not convert still loads, just without alpha; a failed colour
    // bitmap ends the load above.
    if (p->alpha_bitmap_info != nullptr && p->alpha_bitmap_bits != nullptr &&
        ConvertDIBToBaseImage(p->alpha_bitmap_info, p->alpha_bitmap_bits, &out->alpha, 1) != 0)
      out->alpha = BASEIMAGE{};
    // The conversion takes no mirror argument, unlike the file loader above, so the converted
    // copies are mirrored here. Image and alpha must turn together to stay aligned.
    if (p->reverse != 0) {
      FlipBaseImageHorizontal(&out->image);
      if (HasPixels(out->alpha)) FlipBaseImageHorizontal(&out->alpha);
    }
  } else if (p->base_image != nullptr) {
    out->image_ptr = p->base_image;
    out->alpha_ptr = p->alpha_base_image;
    if (p->reverse != 0) {
      // The caller's pixels are mirrored in place rather than copied, so they must be writable and
      // stay untouched by others until ReleaseGraphSourceImages turns them back.
      if (FlipBaseImageHorizontal(p->base_image) != 0) return -1;
      if (p->alpha_base_image != nullptr) FlipBaseImageHorizontal(p->alpha_base_image);
      out->mirrored_given = true;
    }
    // Returns early because the pointers already name the caller's images; the lines at the end
    // would aim them at the empty members.
    return 0;
  } else {
    return -1;
  }
  out->image_ptr = &out->image;
  out->alpha_ptr = HasPixels(out->alpha) ? &out->alpha : nullptr;
  return 0;
}

// Frees decoded images, or undoes the mirroring of the caller's images, since mirroring twice
// gives the first picture again. Call it once for a load: the flags are not cleared, so a second
// call would mirror the images once more.
void ReleaseGraphSourceImages(const GraphLoadParams* p, SourceImages* s) {
  if (s->owned) {
    ReleaseBaseImage(&s->image);
    ReleaseBaseImage(&s->alpha);
  } else if (s->mirrored_given) {
    FlipBaseImageHorizontal(p->base_image);
    if (p->alpha_base_image != nullptr) FlipBaseImageHorizontal(p->alpha_base_image);
  }
}

// Describes where the pixels came from, for SetGraphRestoreSource. The result holds plain pointers
// into the load record and the source images, so it must be used before ReleaseGraphSourceImages
// runs.
GraphSourceDescription DescribeSource(const GraphLoadParams* p, const SourceImages& s) {
  GraphSourceDescription d;
  d.file_name = p->file_name;
  d.memory_image = p->memory_image;
  d.memory_size = p->memory_size;
  d.alpha_memory_image = p->alpha_memory_image;
  d.alpha_memory_size = p->alpha_memory_size;
  // A file or memory source is decoded again at restore time, so its pixels are not handed over.
  // Bitmaps and base images have nothing to decode again, so their pixels are the description.
  if (p->file_name == nullptr && p->memory_image == nullptr) {
    d.base_image = s.image_ptr;
    d.alpha_base_image = s.alpha_ptr;
  }
  d.reverse = p->reverse;
  d.loader_flags = LoaderFlags(p->image);
  d.image_load_switch = p->image_load_switch;
  d.no_alpha_image = p->settings.no_alpha_image;
  return d;
}

// The inactive wait pumps the window's messages, which only the main thread may do: a load
// that runs on a loader thread goes on.
void WaitWhileInactiveUnlessLoading(int inside_load) {
  if (inside_load == 0 || IsMainThread() != 0) WaitWhileInactive();
}

// Derives the graph's settings from the image's own format and creates the graph's images without
// copying any pixels. An alpha image of another size than the picture is refused.
int SetupGraphImagesFromBaseImage(const GraphCreateSettings* base_settings, int graph,
                                  const BASEIMAGE* image, const BASEIMAGE* alpha, int inside_load) {
  if (IsGraphicsStarted() == 0) return -1;
  if (inside_load == 0) WaitWhileInactive();
  if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height))
    return -1;
  // Works on a copy, as the format choices below belong to this picture and must not leak into the
  // caller's settings.
  GraphCreateSettings settings = *base_settings;
  if (image->cube_map == 6) settings.cube_map = 1;
  const ColorFormat& cf = image->color_format;
  int palette = 0;
  // A palette image is made for 8-bit pixels with the usual 0xRRGGBB masks, no separate alpha
  // image and palettes not turned off. Without hardware images the palette must also carry no
  // alpha.
  if (cf.bytes_per_pixel == 1 && cf.channel_count == 0 && cf.red_mask == 0xFF0000 &&
      cf.green_mask == 0xFF00 && cf.blue_mask == 0xFF &&
      (IsHardwareImageMode() != 0 || cf.alpha_width == 0) && alpha == nullptr &&
      settings.no_palette_texture == 0)
    palette = 1;
  // An image described by channel count and bits decides the graph's channels over the caller's
  // settings; a drawable graph keeps these in fields of its own.
  if (cf.channel_count != 0 && cf.bits_per_channel != 0) {
    if (settings.drawable != 0) {
      settings.drawable_channel_count = cf.channel_count;
      settings.drawable_float = cf.float_flag;
    } else {
      settings.channel_count = cf.channel_count;
      settings.channel_bits = cf.bits_per_channel;
      settings.float_channels = cf.float_flag;
    }
  }
  // Passes -1 when the image states no mip levels of its own.
  const int mips = image->mip_count > 0 ? image->mip_count : -1;
  const int has_alpha = cf.alpha_width != 0 || alpha != nullptr ? 1 : 0;
  return SetupGraphImages(&settings, graph, image->width, image->height, has_alpha, palette, 8,
                          cf.format_code, mips, inside_load);
}

// A 32-bit copy of the image whose pixels of the transparent colour have alpha 0 (the others
// keep theirs); 0, or -1 when the copy cannot be made.
int KeyOutTransparentColour(BASEIMAGE* image, uint32_t colour_key, BASEIMAGE* out) {
  if (CreateBaseImageARGB8(image->width, image->height, out) != 0) return -1;
  // Converts into the 32-bit copy, whatever the pixel format of the source, so the loop below
  // deals with one layout. A failed conversion frees the copy here, so the caller owns nothing
  // after -1.
  if (BltBaseImageAt(0, 0, image, out) != 0) {
    ReleaseBaseImage(out);
    return -1;
  }
  // The key is 0xRRGGBB: 0xFF00FF splits into red 255, green 0 and blue 255.
  const int key_red = static_cast<int>((colour_key >> 16) & 0xFF);
  const int key_green = static_cast<int>((colour_key >> 8) & 0xFF);
  const int key_blue = static_cast<int>(colour_key & 0xFF);
  for (int y = 0; y < out->height; ++y) {
    // Rows are found by pitch, not by width times 4, as a row may carry padding.
    uint8_t* row = static_cast<uint8_t*>(out->pixels) + static_cast<ptrdiff_t>(y) * out->pitch;
    for (int x = 0; x < out->width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      GetBaseImagePixel(out, x, y, &r, &g, &b, &a);
      // Alpha is the last of a pixel's four bytes: for x = 2 it is byte 11 of the row. The match
      // is exact on all three colours, so a near shade stays visible.
      if (r == key_red && g == key_green && b == key_blue) row[x * 4 + 3] = 0;
    }
  }
  return 0;
}

// Gives a graph its images, or in replace mode checks that the ones it has fit, and then transfers
// the pixels. The format masks of the passed images are updated on the way, which is why they are
// not const.
int SetupGraphFromBaseImages(const GraphLoadParams* p, int graph, BASEIMAGE* image,
                             BASEIMAGE* alpha, int inside_load) {
  // With the colour-key clean-up a new graph's image is first rebuilt with alpha 0 on the
  // transparent colour.
  if (p->color_key_cleanup != 0 && p->replace == 0 && alpha == nullptr &&
      image->color_format.format_code == 0 && image->color_format.channel_count == 0) {
    BASEIMAGE keyed{};
    if (KeyOutTransparentColour(image, p->settings.color_key, &keyed) != 0) return -1;
    GraphLoadParams plain = *p;
    // Clearing the flag keeps the call below from entering this branch again. The call works on
    // the keyed copy, which can go once its pixels have been transferred.
    plain.color_key_cleanup = 0;
    const int result = SetupGraphFromBaseImages(&plain, graph, &keyed, nullptr, inside_load);
    ReleaseBaseImage(&keyed);
    return result;
  }
  UpdateColorFormatUnusedMask(&image->color_format);
  if (alpha != nullptr) UpdateColorFormatUnusedMask(&alpha->color_format);
  if (p->replace != 0) {
    // A refill keeps the graph's images, so the new picture must have exactly the graph's width
    // and height, and so must its alpha image.
    GraphHandleData* g = GetGraphData(graph, inside_load);
    if (g == nullptr || g->image == nullptr || g->width != image->width ||
        g->height != image->height)
      return -1;
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height))
      return -1;
  } else if (SetupGraphImagesFromBaseImage(&p->settings, graph, image, alpha, inside_load) != 0) {
    return -1;
  }
  // The colour-key option is the inverse of the image load switch: switch 0 gives option 1, and a
  // nonzero switch gives 0.
  return BltBaseImageToGraph(image, alpha, 0, 0, graph, p->image_load_switch != 0 ? 0 : 1,
                             inside_load);
}

// The load itself, run on the caller's thread or, with inside_load 1, on a loader thread. It
// neither creates nor deletes the handle: on -1 that is left to LoadGraphFromParams or
// RunLoadGraphAsync.
int LoadGraphBody(GraphLoadParams* p, int graph, int inside_load) {
  SourceImages source;
  if (LoadGraphSourceImages(p, &source) != 0) {
    ReleaseGraphSourceImages(p, &source);
    // Just a new graph from a file or from memory may fall back to a movie; a refill or a bitmap
    // that fails ends here.
    if (p->replace != 0 || (p->file_name == nullptr && p->memory_image == nullptr)) return -1;
    if (p->file_name != nullptr) {
      // Opened just to tell a missing file, which is logged, from one that exists but is not an
      // image. The stream is closed at once.
      const StreamHandle stream = CallStreamOpen(p->file_name, 0, 1, 0);
      if (stream == 0) {
        LogFormatUtf16(u"画像ファイル %s がありません", p->file_name);
        return -1;
      }
      CallStreamClose(stream);
    }
    // What does not decode as an image may be a movie.
    if (SetupMovieGraph(p, graph, p->file_name, p->memory_image, p->memory_size, inside_load) != 0)
      return -1;
    // Clears the graph to black with alpha 0.
    FillGraph(graph, 0, 0, 0, 0, inside_load);
    return 0;
  }
  int result = SetupGraphFromBaseImages(p, graph, source.image_ptr, source.alpha_ptr, inside_load);
  // Runs before the source is released, because the description points into it. A graph whose
  // restore source cannot be recorded counts as a failed load.
  if (result == 0 && p->no_keep_source == 0) {
    const GraphSourceDescription d = DescribeSource(p, source);
    if (SetGraphRestoreSource(graph, &d, -1, inside_load) != 0) result = -1;
  }
  ReleaseGraphSourceImages(p, &source);
  return result;
}


// ---- loads on a loader thread ----

// What a background load carries in its record's parameter block: the load record, then its
// own copies of the file name (made a full path when queued), the file images in memory, the
// base images with their pixels and, for a divided load, the handle array, so that the caller's
// buffers may go as soon as the call returns. Offsets count from the block's start; 0 for none.
struct QueuedGraphLoad {
  GraphLoadParams params;
  // The offsets below are all in bytes.
  int64_t name_offset;
  int64_t memory_offset;
  int64_t alpha_memory_offset;
  int64_t image_offset;
  int64_t alpha_image_offset;
  int64_t handles_offset;
  int64_t source_name_offset;
  int32_t created;  // the load made its handles: a failure deletes them
};

// Rounding each part up to 16 bytes keeps the start of every copied record and pixel buffer
// aligned relative to the block. AlignBlock gives 0 for 0, 16 for 1 and 32 for 17.
constexpr int64_t kBlockAlign = 16;
int64_t AlignBlock(int64_t n) { return (n + kBlockAlign - 1) / kBlockAlign * kBlockAlign; }

// Must count exactly the layout that CopyBaseImageToBlock writes: the rounded record, then the
// rounded pixels. An image without pixels takes room for its record alone.
int64_t BaseImageCopyBytes(const BASEIMAGE* image) {
  if (image == nullptr) return 0;
  const int64_t pixels = image->pixels != nullptr ? GetBaseImageBufferSize(image) : 0;
  return AlignBlock(static_cast<int64_t>(sizeof(BASEIMAGE))) + AlignBlock(pixels > 0 ? pixels : 0);
}

void CopyBaseImageToBlock(uint8_t* block, int64_t offset, const BASEIMAGE* image) {
  BASEIMAGE copy = *image;
  const int64_t pixels = image->pixels != nullptr ? GetBaseImageBufferSize(image) : 0;
  // The pixels follow the record at its rounded size, the same sum as in BaseImageCopyBytes.
  uint8_t* data = block + offset + AlignBlock(static_cast<int64_t>(sizeof(BASEIMAGE)));
  if (pixels > 0) std::memcpy(data, image->pixels, static_cast<size_t>(pixels));
  // The copy's pixel pointer is an absolute address inside the block, not an offset, so
  // UnpackGraphLoad need not set it again, but the block must not move before the load has run.
  copy.pixels = pixels > 0 ? data : nullptr;
  std::memcpy(block + offset, &copy, sizeof(copy));
}

// The load record for a loader thread, its sources copied into the block; null when it cannot
// be made. Bitmaps are taken as the base images they convert to.
AsyncLoadData* PackGraphLoad(const GraphLoadParams* p, int handle, int created,
                             const int32_t* handles, int handle_count, AsyncLoadFunction function) {
  std::u16string full;
  if (p->file_name != nullptr) {
    // Leaves 4096 units beyond the given name for the directory that the full path may add. The
    // resize below cuts the string back to its terminator.
    full.assign(std::char_traits<char16_t>::length(p->file_name) + 4096, u'\0');
    ConvertFullPathW(p->file_name, full.data(), full.size() * sizeof(char16_t), nullptr);
    full.resize(std::char_traits<char16_t>::length(full.c_str()));
  }
  BitmapImage bitmap, alpha_bitmap;
  const BASEIMAGE* image = p->base_image;
  const BASEIMAGE* alpha = p->alpha_base_image;
  if (p->file_name == nullptr && p->memory_image == nullptr && p->bitmap_info != nullptr &&
      p->bitmap_bits != nullptr) {
    // Converts on the calling thread, while the caller's bits are still there. The two holders
    // live to the end of this function, long enough for their pixels to be copied into the block.
    if (bitmap.Convert(p->bitmap_info, p->bitmap_bits) != 0) return nullptr;
    image = bitmap.get();
    // With a bitmap source the alpha comes from the alpha bitmap or not at all; a base alpha image
    // in the record is not mixed in.
    alpha = nullptr;
    if (p->alpha_bitmap_info != nullptr && p->alpha_bitmap_bits != nullptr &&
        alpha_bitmap.Convert(p->alpha_bitmap_info, p->alpha_bitmap_bits) == 0)
      alpha = alpha_bitmap.get();
  }
  QueuedGraphLoad q{};
  q.params = *p;
  q.params.handle = handle;
  q.created = created;
  // Parts are placed behind the record, so no real offset is 0 and 0 stays free to mean that a
  // part is absent.
  int64_t size = AlignBlock(static_cast<int64_t>(sizeof(QueuedGraphLoad)));
  // Reserves room for one part and returns where it starts: with size at 64, ten bytes are placed
  // at 64 and move size to 80. This first pass just measures; the copying waits until the block
  // exists.
  auto place = [&size](int64_t bytes) {
    const int64_t at = size;
    size += AlignBlock(bytes);
    return at;
  };
  if (p->file_name != nullptr)
    q.name_offset = place(static_cast<int64_t>((full.size() + 1) * sizeof(char16_t)));
  if (p->memory_image != nullptr) q.memory_offset = place(static_cast<int64_t>(p->memory_size));
  if (p->alpha_memory_image != nullptr)
    q.alpha_memory_offset = place(static_cast<int64_t>(p->alpha_memory_size));
  // Base images are packed when neither a file nor memory is given, the same precedence as in
  // LoadGraphSourceImages, so pixels that the load would ignore are not copied.
  if (p->file_name == nullptr && p->memory_image == nullptr) {
    if (image != nullptr) q.image_offset = place(BaseImageCopyBytes(image));
    if (alpha != nullptr) q.alpha_image_offset = place(BaseImageCopyBytes(alpha));
  }
  if (handles != nullptr) q.handles_offset = place(static_cast<int64_t>(sizeof(int32_t)) * handle_count);
  const size_t source_name_units = p->source_name != nullptr ? std::char_traits<char16_t>::length(p->source_name) + 1 : 0;
  if (p->source_name != nullptr)
    q.source_name_offset = place(static_cast<int64_t>(source_name_units * sizeof(char16_t)));
  // The sizes are added up in 64 bits because the allocation takes an int; a bigger load is
  // refused instead of being cut short.
  if (size > INT32_MAX) return nullptr;
  AsyncLoadData* data = AllocAsyncLoadData(static_cast<int>(size));
  if (data == nullptr) return nullptr;
  data->function = function;
  uint8_t* block = AsyncParamBlockOf(data);
  if (q.name_offset != 0)
    std::memcpy(block + q.name_offset, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  if (q.memory_offset != 0) std::memcpy(block + q.memory_offset, p->memory_image, p->memory_size);
  if (q.alpha_memory_offset != 0)
    std::memcpy(block + q.alpha_memory_offset, p->alpha_memory_image, p->alpha_memory_size);
  // Reads the image chosen above, which may be a converted bitmap rather than the one in the
  // caller's record.
  if (q.image_offset != 0) CopyBaseImageToBlock(block, q.image_offset, image);
  if (q.alpha_image_offset != 0) CopyBaseImageToBlock(block, q.alpha_image_offset, alpha);
  if (q.handles_offset != 0)
    std::memcpy(block + q.handles_offset, handles, sizeof(int32_t) * static_cast<size_t>(handle_count));
  if (q.source_name_offset != 0)
    std::memcpy(block + q.source_name_offset, p->source_name, source_name_units * sizeof(char16_t));
  // The pointers of the record are set again from the offsets when the load runs.
  q.params.file_name = nullptr;
  q.params.memory_image = q.params.alpha_memory_image = nullptr;
  q.params.bitmap_info = q.params.alpha_bitmap_info = nullptr;
  q.params.bitmap_bits = q.params.alpha_bitmap_bits = nullptr;
  q.params.base_image = q.params.alpha_base_image = nullptr;
  q.params.handles = nullptr;
  q.params.source_name = nullptr;
  // Written last, when the offsets are final and the caller's pointers are cleared, so no pointer
  // to the caller's memory stays in the block's record.
  std::memcpy(block, &q, sizeof(q));
  return data;
}

// The load record of a queued load with its pointers into the block's copies.
QueuedGraphLoad UnpackGraphLoad(AsyncLoadData* data) {
  uint8_t* block = AsyncParamBlockOf(data);
  QueuedGraphLoad q;
  // The returned record is a copy, but its pointers lead into the block, so it may be used only as
  // long as `data` exists.
  std::memcpy(&q, block, sizeof(q));
  GraphLoadParams& p = q.params;
  if (q.name_offset != 0) p.file_name = reinterpret_cast<const char16_t*>(block + q.name_offset);
  if (q.memory_offset != 0) p.memory_image = block + q.memory_offset;
  if (q.alpha_memory_offset != 0) p.alpha_memory_image = block + q.alpha_memory_offset;
  if (q.image_offset != 0) p.base_image = reinterpret_cast<BASEIMAGE*>(block + q.image_offset);
  if (q.alpha_image_offset != 0)
    p.alpha_base_image = reinterpret_cast<BASEIMAGE*>(block + q.alpha_image_offset);
  // These are the block's own handles: anything the load writes to them does not reach the array
  // the caller passed in.
  if (q.handles_offset != 0) p.handles = reinterpret_cast<int32_t*>(block + q.handles_offset);
  if (q.source_name_offset != 0) p.source_name = reinterpret_cast<const char16_t*>(block + q.source_name_offset);
  return q;
}

// On a loader thread: the load of one graph; its result stored in the handle and its pending
// load ended, a handle that the load made deleted when it failed.
void RunLoadGraphAsync(AsyncLoadData* data) {
  QueuedGraphLoad q = UnpackGraphLoad(data);
  const int graph = q.params.handle;
  const int result = LoadGraphBody(&q.params, graph, 1);
  // A refilled graph keeps its handle even when the load failed; only the failed result is stored
  // in it.
  EndHandleAsyncLoad(graph, result, result != 0 && q.created != 0);
}

// Queues a record for a loader thread, counted pending on every handle of the list in one step
// under the Graph type's lock, so that the load cannot end before each handle counts it. A load
// of one handle is named in it, so that deleting the handle takes a load that has not started
// off the queue; a load shared by several handles is named in none, so that deleting one of
// them waits for the load rather than taking it away from the others. 0, or -1 with the record
// freed.
int QueueGraphLoad(AsyncLoadData* data, const int32_t* handles, int count) {
  HandleManager* manager = GetHandleManager(HandleType::Graph);
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  const int queued = QueueAsyncLoadData(data);
  if (queued == 0)
    for (int i = 0; i < count; ++i) IncHandleAsyncCount(handles[i], count == 1 ? data->index : -1);
  LeaveTrackedCriticalSection(&manager->lock);
  // A refused record is freed here, so callers must not touch it after -1. After 0 it belongs to
  // the queue and may already be running.
  if (queued != 0) FreeTrackedMemory(data);
  return queued == 0 ? 0 : -1;
}

// The handle that GetWhiteGraph hands out, or -1 before the first successful call.
int g_white_graph = -1;

}  // namespace graph_load_detail

// Puts a load record into its starting state: no source, no handles, default settings and the
// current global load switch. The clearing has to come first, as it would wipe what the other
// initialisers set.
int InitGraphLoadParams(GraphLoadParams* params) {
  std::memset(params, 0, sizeof(*params));
  InitImageLoadParams(&params->image, 0);
  InitMovieOpenParams(&params->movie);
  InitGraphCreateSettings(&params->settings);
  params->image_load_switch = GetImageLoadSwitch();
  // Set to -1 because the cleared value 0 would not read as "no handle" in tests such as
  // whole_handle >= 0.
  params->handle = -1;
  params->whole_handle = -1;
  return 0;
}

// The common path of single-graph loads. Returns the new handle, or 0 for a refill, and -1 on
// failure. When the load is queued, success means no more than that it was queued; its outcome is
// stored in the handle by RunLoadGraphAsync.
int LoadGraphFromParams(GraphLoadParams* p, int async, int inside_load) {
  using namespace graph_load_detail;
  if (inside_load == 0) WaitWhileInactive();
  int graph = -1;
  bool created = false;
  if (p->replace != 0) {
    // A refill waits for no load of its graph: one still pending refuses it.
    if (IsHandleAsyncLoading(p->handle) != 0) return -1;
    graph = p->handle;
    // A refill made from within another load counts as pending on its graph while the body runs;
    // the decrement after the body must match it under the same condition.
    if (inside_load != 0) IncHandleAsyncCount(graph, -1);
  } else {
    graph = CreateHandle(HandleType::Graph, 0, -1);
    if (graph < 0) return -1;
    created = true;
  }
  int result = -1;
  // Inside a load the async request is ignored and the work is done on the spot, so a loader
  // thread does not queue further loads here.
  if (async != 0 && inside_load == 0) {
    // The handle comes back at once; the load runs on a loader thread.
    AsyncLoadData* data = PackGraphLoad(p, graph, created ? 1 : 0, nullptr, 0, RunLoadGraphAsync);
    // If packing or queueing fails, result is still -1 and control falls through to the clean-up
    // below, which deletes a handle made here.
    if (data != nullptr && QueueGraphLoad(data, &graph, 1) == 0) {
      p->handle = graph;
      return p->replace != 0 ? 0 : graph;
    }
  } else {
    result = LoadGraphBody(p, graph, inside_load);
  }
  if (inside_load != 0 && p->replace != 0) DecHandleAsyncCount(graph);
  if (result == 0) {
    p->handle = graph;
    return p->replace != 0 ? 0 : graph;
  }
  // A graph given for refilling belongs to the caller and survives the failure.
  if (created) DeleteHandle(graph);
  return -1;
}

namespace graph_load_detail {

// A load record for a file image in memory with its optional alpha image.
void InitMemoryLoad(GraphLoadParams* p, const void* image, size_t size, const void* alpha_image,
                    size_t alpha_size, int ignored, int reverse) {
  InitGraphLoadParams(p);
  // The buffers are borrowed, not copied: a direct load reads them before it returns, and a queued
  // one takes its copies in PackGraphLoad.
  p->memory_image = image;
  p->memory_size = size;
  p->alpha_memory_image = alpha_image;
  p->alpha_memory_size = alpha_size;
  p->ignored = ignored;
  p->reverse = reverse;
}

// Loads a file named in narrow text: a new graph (graph < 0) or a refill of `graph`.
int LoadFile(const char* file_name, int graph, int reverse, int blend_graph) {
  // Holds the converted name until this function returns. That is enough for a queued load as
  // well, since PackGraphLoad copies the name before LoadGraphFromParams comes back.
  WideName name(file_name);
  if (name.get() == nullptr) return -1;
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  p.settings.blend_graph = blend_graph;
  p.file_name = name.get();
  p.reverse = reverse;
  if (graph >= 0) {
    p.replace = 1;
    p.handle = graph;
    // A refill reports 0 or -1, whereas the new graph below reports its handle.
    return LoadGraphFromParams(&p, GetAsyncLoadFlag(), 0) < 0 ? -1 : 0;
  }
  return LoadGraphFromParams(&p, GetAsyncLoadFlag(), 0);
}

}  // namespace graph_load_detail

int MakeGraphFromMemoryImage(const void* image, size_t size, const void* alpha_image,
                             size_t alpha_size, int ignored, int reverse, const char* source_name) {
  GraphLoadParams p;
  graph_load_detail::InitMemoryLoad(&p, image, size, alpha_image, alpha_size, ignored, reverse);
  // Must outlive the load call, as the record keeps only a pointer to its text.
  graph_load_detail::WideName name(source_name);
  p.source_name = name.get();
  return LoadGraphFromParams(&p, GetAsyncLoadFlag(), 0);
}

int LoadGraphFromFile(const char* file_name, int /*ignored*/) {
  return graph_load_detail::LoadFile(file_name, -1, 0, 0);
}

// Loads like LoadGraphFromFile but with blend_graph set in the creation settings, which the
// transfer functions read back from the graph's image format.
int LoadPatternGraph(const char* file_name) {
  return graph_load_detail::LoadFile(file_name, -1, 0, 1);
}

int RefillGraphFromFile(const char* file_name, int graph, int reverse) {
  // LoadFile takes a negative graph to mean "make a new one", so without this test a bad handle
  // would create a graph nobody holds.
  if (graph < 0) return -1;
  return graph_load_detail::LoadFile(file_name, graph, reverse, 0);
}

int RefillGraphFromMemory(const void* image, size_t size, int graph, const void* alpha_image,
                          size_t alpha_size, int ignored, int reverse) {
  GraphLoadParams p;
  graph_load_detail::InitMemoryLoad(&p, image, size, alpha_image, alpha_size, ignored, reverse);
  p.replace = 1;
  p.handle = graph;
  return LoadGraphFromParams(&p, GetAsyncLoadFlag(), 0) < 0 ? -1 : 0;
}

// Makes a graph from images the caller keeps. With reverse set, a direct load mirrors them in
// place and turns them back before returning, so they must be writable; a queued load mirrors its
// own copies instead.
int MakeGraphFromBaseImages(BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored, int reverse) {
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  p.base_image = image;
  p.alpha_base_image = alpha_image;
  p.ignored = ignored;
  p.reverse = reverse;
  return LoadGraphFromParams(&p, GetAsyncLoadFlag(), 0);
}

int MakeGraphFromBaseImage(BASEIMAGE* image) { return MakeGraphFromBaseImages(image, nullptr, 0, 0); }

// Makes a graph for short use: it is loaded directly whatever the async setting, and no restore
// source is recorded for it. The inside_load argument lets a running load call it.
int ConvertBaseImageToGraph(BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored, int inside_load) {
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  p.base_image = image;
  p.alpha_base_image = alpha_image;
  p.ignored = ignored;
  p.no_keep_source = 1;
  return LoadGraphFromParams(&p, 0, inside_load);
}

namespace graph_load_detail {

// A zeroed record with the caller's settings block (what InitGraphLoadParams fills).
void CopyLoadPrefix(const GraphLoadParams* prefix, GraphLoadParams* p) {
  std::memset(p, 0, sizeof(*p));
  p->image = prefix->image;
  p->movie = prefix->movie;
  p->settings = prefix->settings;
  p->image_load_switch = prefix->image_load_switch;
  p->color_key_cleanup = prefix->color_key_cleanup;
  p->color_key_from_pixel = prefix->color_key_from_pixel;
  p->no_keep_source = prefix->no_keep_source;
  // The handles are reset rather than copied, so a prefix that has been used for an earlier load
  // does not name that load's graph. Sources and cell layout in the prefix are dropped in the same
  // way.
  p->handle = -1;
  p->whole_handle = -1;
}

// Loads with the caller's settings into a new graph, or into `handle` in replace mode: the
// handle (0 when refilling) or -1.
int LoadWithPrefix(GraphLoadParams* p, int replace, int handle, int async, int inside_load) {
  p->replace = replace != 0 ? 1 : 0;
  // For a new graph the given handle is ignored and stays -1 in the record.
  if (p->replace != 0) p->handle = handle;
  return LoadGraphFromParams(p, async, inside_load);
}

}  // namespace graph_load_detail

// Unlike the memory version below, it takes inside_load, so it can also be called from within a
// running load.
int CreateGraphFromBaseImageWithParams(const GraphLoadParams* prefix, int replace, int handle,
                                       BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored,
                                       int reverse, int async, int inside_load) {
  GraphLoadParams p;
  graph_load_detail::CopyLoadPrefix(prefix, &p);
  p.base_image = image;
  p.alpha_base_image = alpha_image;
  p.ignored = ignored;
  p.reverse = reverse;
  return graph_load_detail::LoadWithPrefix(&p, replace, handle, async, inside_load);
}

int CreateGraphFromMemoryWithParams(const GraphLoadParams* prefix, int replace, int handle,
                                    const void* image, size_t size, const void* alpha_image,
                                    size_t alpha_size, int ignored, int reverse, int async) {
  GraphLoadParams p;
  graph_load_detail::CopyLoadPrefix(prefix, &p);
  p.memory_image = image;
  p.memory_size = size;
  p.alpha_memory_image = alpha_image;
  p.alpha_memory_size = alpha_size;
  p.ignored = ignored;
  p.reverse = reverse;
  return graph_load_detail::LoadWithPrefix(&p, replace, handle, async, 0);
}

// Returns a shared 8 by 8 opaque white graph, made on first use and again whenever the kept handle
// has stopped being valid. It is cached only on success, so a failed call is tried afresh the next
// time. Callers must not delete it as their own.
int GetWhiteGraph() {
  using graph_load_detail::g_white_graph;
  if (g_white_graph > 0 && IsGraphHandleValid(g_white_graph) != 0) return g_white_graph;
  BASEIMAGE image{};
  if (CreateBaseImageARGB8(8, 8, &image) != 0) return -1;
  // Setting all bytes to 255 gives white with full alpha whatever the byte order; the size uses
  // pitch so that row padding is covered too.
  std::memset(image.pixels, 255, static_cast<size_t>(image.pitch) * image.height);
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  InitGraphCreateSettingsFixed(&p.settings, 16, 1, 0);
  p.base_image = &image;
  const int graph = LoadGraphFromParams(&p);
  ReleaseBaseImage(&image);
  if (graph < 0) return -1;
  g_white_graph = graph;
  SetHandleLostFlag(graph, &g_white_graph);
  SetGraphDeleteOnDeviceLoss(graph, 1);
  return graph;
}

namespace graph_load_detail {
// The handle that GetNoiseGraph4x4 hands out, or -1 before the first successful call.
int g_noise_graph = -1;
// The grey of each pixel of the noise graph, row by row.
constexpr float kNoise4x4[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f,
                                 -0.267191f, 0.373371f,  0.570049f,  0.168796f,
                                 -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                 -0.282207f, 0.222607f,  0.469522f,  0.743825f};
}  // namespace graph_load_detail

// Works like GetWhiteGraph, but for a 4 by 4 graph of four float channels. The table holds
// negative values, which 8-bit channels could not keep.
int GetNoiseGraph4x4() {
  using graph_load_detail::g_noise_graph;
  if (g_noise_graph > 0 && IsGraphHandleValid(g_noise_graph) != 0) return g_noise_graph;
  BASEIMAGE image{};
  if (CreateBaseImageFloat4(4, 4, &image) != 0) return -1;
  for (int k = 0; k < 16; ++k) {
    const float t = graph_load_detail::kNoise4x4[k];
    const float texel[4] = {t, t, t, 1.0f};
    // A texel is four floats, 16 bytes. For k = 6 the row is 1 and the column 2, so it lands at
    // pitch + 32.
    std::memcpy(static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(k / 4) * image.pitch + (k % 4) * 16,
                texel, sizeof(texel));
  }
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  InitGraphCreateSettingsFixed(&p.settings, 32, 1, 0);
  // These must follow InitGraphLoadParams, which clears the whole record.
  p.settings.alpha_channel = 0;
  p.settings.alpha_test = 0;
  p.settings.float_channels = 1;
  p.settings.channel_count = 4;
  p.settings.channel_bits = 32;
  p.base_image = &image;
  const int graph = LoadGraphFromParams(&p);
  ReleaseBaseImage(&image);
  if (graph < 0) return -1;
  g_noise_graph = graph;
  SetHandleLostFlag(graph, &g_noise_graph);
  SetGraphDeleteOnDeviceLoss(graph, 1);
  return graph;
}

// ---- transfers ----

namespace graph_load_detail {

// A palette image keys out the first entry of its palette that holds the transparent colour (as
// its pixel format packs it), or entry 0 when none does.
void SetPaletteTransparentIndex(MEMIMG* image, uint32_t colour_key) {
  // Assumes 256 palette entries, as the loop reads that many when no entry matches.
  MemImgBase* base = image->base;
  const uint32_t red = (colour_key >> 16) & 0xFF, green = (colour_key >> 8) & 0xFF, blue = colour_key & 0xFF;
  uint32_t index = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    // Format 0 has 16-bit entries of 5, 6 and 5 bits, so the key is packed the same way first:
    // 0xFF00FF becomes 0xF81F. Keys that differ only in the dropped low bits therefore match the
    // same entry. Other formats compare the low 24 bits and ignore the top byte.
    const bool same = base->format == 0
                          ? static_cast<const uint16_t*>(base->palette)[i] ==
                                ((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3))
                          : (static_cast<const uint32_t*>(base->palette)[i] & 0xFFFFFF) == (colour_key & 0xFFFFFF);
    if (same) {
      index = i;
      break;
    }
  }
  base->color_key = index;
}

}  // namespace graph_load_detail

// The transfer that loads, refills and restores end in. It picks a form of the pixels that the
// graph can take, decoding if needed, then copies into a software image with clipping or hands
// over to the device. With image_coordinates set, the destination counts from the corner of the
// shared image instead of the graph's own rectangle.
int BltBaseImageToGraphRect(const IntRect* source_rect, int dest_x, int dest_y, int graph,
                            const BASEIMAGE* image, const BASEIMAGE* alpha_image, int blend_graph,
                            int color_key_option, int image_coordinates, int inside_load) {
  if (IsGraphicsStarted() == 0) return -1;
  GraphHandleData* g = GetGraphData(graph, inside_load);
  if (g == nullptr || g->image == nullptr || image == nullptr) return -1;
  GraphOrigImage* orig = g->image;
  // A cube-map image goes only into a cube-map graph, and the other way round; an empty
  // rectangle transfers nothing.
  if ((image->cube_map != 0) != (orig->format.cube_map != 0)) return -1;
  if (source_rect->right <= source_rect->left || source_rect->bottom <= source_rect->top) return 0;
  // Copies the descriptions, not the pixels: both still point at the caller's buffers, while sizes
  // and formats can be changed here without the caller seeing it.
  BASEIMAGE copy = *image;
  BASEIMAGE alpha_copy{};
  if (alpha_image != nullptr) alpha_copy = *alpha_image;
  IntRect rect = *source_rect;
  const int code = copy.color_format.format_code;
  const int alpha_code = alpha_image != nullptr ? alpha_copy.color_format.format_code : 0;
  bool decode = false, decode_alpha = false;
  // A software image cannot hold compressed blocks, so anything with a format code is decoded. For
  // a device image the back end is asked first, and a nonzero answer means both image and alpha
  // are decoded.
  if (orig->format.on_device == 0) {
    decode = code != 0;
    decode_alpha = alpha_code != 0;
  } else if (Graphics_Platform_SelectTextureFormat(orig, code, alpha_code) != 0) {
    decode = code != 0;
    decode_alpha = alpha_code != 0;
  }
  // Formats 1 to 7 that stay compressed move in blocks of 4 by 4 pixels, so sizes and rectangle
  // grow to block edges: a width of 10 becomes 12, and a span from 5 to 10 becomes 4 to 12.
  if (code >= 1 && code <= 7 && !decode) {
    copy.width = (copy.width + 3) & ~3;
    copy.height = (copy.height + 3) & ~3;
    rect = IntRect{rect.left & ~3, rect.top & ~3, (rect.right + 3) & ~3, (rect.bottom + 3) & ~3};
  }
  // Decoded copies get buffers of their own; the caller's images are not touched. The blocks of
  // BC7 have no decoder here: such an image goes only where the device takes its blocks, and a
  // refusal says so rather than blaming the memory.
  const auto decode_failure = [](int format_code) {
    return format_code == kColorFormatBc7 || format_code == kColorFormatBc7Srgb
               ? u"BC7 形式の圧縮イメージは展開できません\n"
               : u"標準イメージ用のメモリ確保に失敗しました\n";
  };
  bool own = false, own_alpha = false;
  if (decode) {
    if (DecodeCompressedBaseImage(&copy, 0) != 0) {
      LogAddUtf16Text(decode_failure(code));
      return -1;
    }
    own = true;
  }
  if (decode_alpha) {
    if (DecodeCompressedBaseImage(&alpha_copy, 0) != 0) {
      LogAddUtf16Text(decode_failure(alpha_code));
      // The picture may already be decoded when its alpha fails, and its new buffer has to go
      // before leaving.
      if (own) ReleaseBaseImage(&copy);
      return -1;
    }
    own_alpha = true;
  }
  const BASEIMAGE* alpha = alpha_image != nullptr ? &alpha_copy : nullptr;
  int result = 0;
  if (orig->format.on_device == 0) {
    // Clip the source to the image, then the destination to the graph (or to the image's
    // MEMIMG in image coordinates), moving the source with it.
    int sx = rect.left, sy = rect.top;
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    int dx = dest_x, dy = dest_y;
    // Moves source and destination forward together until both reach their lower limits. With
    // source -2 and destination -5 the shift is first 2, then raised to 5, giving source 3,
    // destination 0 and a size 5 smaller. One shared shift keeps the same pixel on the same
    // target.
    auto clip_low = [](int* s, int* d, int* size, int low_s, int low_d) {
      int shift = 0;
      if (*s < low_s) shift = low_s - *s;
      if (*d + shift < low_d) shift = low_d - *d;
      *s += shift;
      *d += shift;
      *size -= shift;
    };
    clip_low(&sx, &dx, &w, 0, 0);
    clip_low(&sy, &dy, &h, 0, 0);
    const int limit_w = image_coordinates != 0 ? orig->mem_img.width : g->width;
    const int limit_h = image_coordinates != 0 ? orig->mem_img.height : g->height;
    // At the far edges only the size shrinks. This must follow the low clipping, as it relies on
    // the moved start: start 3 and width 10 in an image 8 wide leave 5.
    if (sx + w > copy.width) w = copy.width - sx;
    if (sy + h > copy.height) h = copy.height - sy;
    if (dx + w > limit_w) w = limit_w - dx;
    if (dy + h > limit_h) h = limit_h - dy;
    // A rectangle clipped away entirely is no error; the result stays 0.
    if (w > 0 && h > 0) {
      // The graph may be one part of a shared image, so its own coordinates are shifted by where
      // that part lies. The clipping above was done before this shift, against the graph's size.
      if (image_coordinates == 0) {
        dx += g->x;
        dy += g->y;
      }
      if (ConvertBaseImageToMemImg(&copy, alpha, &orig->mem_img, sx, sy, w, h, dx, dy, color_key_option) < 0)
        result = -1;
      else if (orig->mem_img.base->use_palette != 0 && orig->mem_img.base->palette != nullptr)
        graph_load_detail::SetPaletteTransparentIndex(&orig->mem_img, orig->color_key);
    }
  } else {
    // Inside a load the back end hands its device calls to the main thread.
    result = Graphics_Platform_BltImageToTexture(&rect, dest_x, dest_y, g, &copy, alpha, blend_graph,
                                                 color_key_option, image_coordinates, inside_load);
  }
  // Frees only buffers made by decoding; without decoding the pixels still belong to the caller.
  if (own) ReleaseBaseImage(&copy);
  if (own_alpha) ReleaseBaseImage(&alpha_copy);
  return result;
}

// Places a rectangle of the image at a point in the graph, and notes which part of the picture the
// graph shows.
int BltBaseImageToGraphAt(const BASEIMAGE* image, const BASEIMAGE* alpha_image,
                          const IntRect* source_rect, int dest_x, int dest_y, int graph,
                          int color_key_option, int inside_load) {
  GraphHandleData* g = GetGraphData(graph, inside_load);
  if (g == nullptr || g->image == nullptr) return -1;
  // The picture position that falls on the graph's own (0, 0): a rectangle starting at 30 drawn at
  // 10 gives 20. ReloadAllGraphsFromSources transfers from this offset to the graph's corner,
  // which puts the pixels back in the same place.
  g->source_x = source_rect->left - dest_x;
  g->source_y = source_rect->top - dest_y;
  g->source_xf = static_cast<float>(g->source_x);
  g->source_yf = static_cast<float>(g->source_y);
  return BltBaseImageToGraphRect(source_rect, dest_x, dest_y, graph, image, alpha_image,
                                 g->image->format.blend_graph, color_key_option, 0, inside_load);
}

// Fills the graph from picture position (x, y) onwards and remembers that offset for a restore.
// Called with 0, 0 for a whole picture, and with a cell's position for a part of one.
int BltBaseImageToGraph(const BASEIMAGE* image, const BASEIMAGE* alpha_image, int x, int y,
                        int graph, int color_key_option, int inside_load) {
  GraphHandleData* g = GetGraphData(graph, inside_load);
  if (g == nullptr || g->image == nullptr || image == nullptr) return -1;
  g->source_x = x;
  g->source_y = y;
  g->source_xf = static_cast<float>(x);
  g->source_yf = static_cast<float>(y);
  // The rectangle may run past the image. For a software graph the transfer cuts it: x = 64 in a
  // picture 256 wide spans 64 to 320, is cut to 192 and then to the graph's width.
  const IntRect rect{x, y, x + image->width, y + image->height};
  return BltBaseImageToGraphRect(&rect, 0, 0, graph, image, alpha_image,
                                 g->image->format.blend_graph, color_key_option, 0, inside_load);
}

// Draws through a temporary graph, which is released at once. It returns 0 even when that graph
// could not be made, so the result does not tell whether anything was drawn.
int DrawBaseImageAt(int x, int y, BASEIMAGE* image) {
  const int graph = ConvertBaseImageToGraph(image, nullptr, 0);
  if (graph < 0) return 0;
  DrawGraphAt(x, y, graph, image->color_format.alpha_width != 0 ? 1 : 0);
  ReleaseGraphHandle(graph);
  return 0;
}

namespace graph_load_detail {

// The pair to transfer: the bitmaps as base images (over their bits, or converted copies the
// holders free), or the base images.
bool TransferPair(const BitmapInfo* bitmap, const void* bits, const BitmapInfo* alpha_bitmap,
                  const void* alpha_bits, int bitmap_flag, const BASEIMAGE* image,
                  const BASEIMAGE* alpha_image, BitmapImage* held, BitmapImage* held_alpha,
                  const BASEIMAGE** use, const BASEIMAGE** use_alpha) {
  if (bitmap_flag != 0) {
    // The holders come from the caller because the returned pointers lead into them; they must
    // live until the transfer is over.
    if (held->Convert(bitmap, bits) != 0) return false;
    *use = held->get();
    *use_alpha = nullptr;
    // An alpha bitmap that does not convert is left out, and the picture is still transferred.
    if (alpha_bitmap != nullptr && held_alpha->Convert(alpha_bitmap, alpha_bits) == 0)
      *use_alpha = held_alpha->get();
    return true;
  }
  if (image == nullptr) return false;
  *use = image;
  *use_alpha = alpha_image;
  return true;
}

// The pair from (x, y) into the graph, which then keeps a copy of it as its restore source.
int TransferBaseImages(const BASEIMAGE* image, const BASEIMAGE* alpha_image, int x, int y, int graph,
                       int inside_load) {
  if (BltBaseImageToGraph(image, alpha_image, x, y, graph, GetImageLoadSwitch() != 0 ? 0 : 1,
                          inside_load) != 0)
    return -1;
  // Loader flags and mirroring keep their defaults, as the pixels described here are already
  // decoded.
  GraphSourceDescription d;
  d.base_image = image;
  d.alpha_base_image = alpha_image;
  d.image_load_switch = GetImageLoadSwitch();
  return SetGraphRestoreSource(graph, &d, -1, inside_load);
}

}  // namespace graph_load_detail

int TransferImageToGraph(const BitmapInfo* bitmap, const void* bits, const BitmapInfo* alpha_bitmap,
                         const void* alpha_bits, int bitmap_flag, const BASEIMAGE* image,
                         const BASEIMAGE* alpha_image, int x, int y, int graph) {
  BitmapImage held, held_alpha;
  const BASEIMAGE *use = nullptr, *use_alpha = nullptr;
  if (!graph_load_detail::TransferPair(bitmap, bits, alpha_bitmap, alpha_bits, bitmap_flag, image,
                                       alpha_image, &held, &held_alpha, &use, &use_alpha))
    return -1;
  return graph_load_detail::TransferBaseImages(use, use_alpha, x, y, graph, 0);
}

// Like TransferImageToGraph, but for a chosen rectangle at a chosen place. It goes to
// BltBaseImageToGraphAt directly, so no new restore source is recorded.
int TransferImageRectToGraph(const BitmapInfo* bitmap, const void* bits,
                             const BitmapInfo* alpha_bitmap, const void* alpha_bits,
                             int bitmap_flag, const BASEIMAGE* image, const BASEIMAGE* alpha_image,
                             const IntRect* source_rect, int x, int y, int graph) {
  BitmapImage held, held_alpha;
  const BASEIMAGE *use = nullptr, *use_alpha = nullptr;
  if (!graph_load_detail::TransferPair(bitmap, bits, alpha_bitmap, alpha_bits, bitmap_flag, image,
                                       alpha_image, &held, &held_alpha, &use, &use_alpha))
    return -1;
  return BltBaseImageToGraphAt(use, use_alpha, source_rect, x, y, graph,
                               GetImageLoadSwitch() != 0 ? 0 : 1);
}

// Copies a rectangle between graphs, or from the current draw target when `source` names no graph.
// Nothing is clipped: a rectangle that leaves the source or does not fit the destination is
// refused.
int CopyGraphRectToGraph(int source, int source_surface, int source_mip, int x1, int y1, int x2,
                         int y2, int dest_x, int dest_y, int dest) {
  GraphHandleData* d = GetGraphData(dest);
  if (d == nullptr || d->image == nullptr) return -1;
  GraphHandleData* s = GetGraphData(source);
  int source_width = 0, source_height = 0;
  // A missing source graph means the draw target, whose size then sets the limits. A graph that
  // exists but has no image is an error instead.
  if (s != nullptr) {
    if (s->image == nullptr) return -1;
    source_width = s->width;
    source_height = s->height;
  } else {
    const DrawSettings& settings = GetDrawSettings();
    source_width = settings.target_width;
    source_height = settings.target_height;
  }
  // The right and bottom edges are exclusive, so x2 may equal the width, and an empty rectangle is
  // refused.
  if (x1 < 0 || x1 >= x2 || x2 > source_width || y1 < 0 || y1 >= y2 || y2 > source_height)
    return -1;
  // Widened to 64 bits because dest_x comes from the caller and the sum could overflow an int.
  // With x from 0 to 100, dest_x = 50 needs a destination at least 150 wide.
  if (dest_x < 0 || dest_y < 0 || int64_t{dest_x} + (x2 - x1) > d->width ||
      int64_t{dest_y} + (y2 - y1) > d->height)
    return -1;
  const IntRect rect{x1, y1, x2, y2};
  if (d->image->format.on_device == 0) {
    // A software image has one surface and no further levels.
    if (source_surface != 0 || source_mip != 0) return -1;
    const MEMIMG* from = s != nullptr ? &s->mem_img : GetDrawTargetImage();
    if (from == nullptr || IsMemImgValid(from) == 0) return -1;
    return CopyMemImgRect(&d->mem_img, from, &rect, dest_x, dest_y) < 0 ? -1 : 0;
  }
  return Graphics_Platform_BltImageToImage(&rect, dest_x, dest_y, s, source_surface, source_mip, d);
}

// Copies part of the current draw target into a graph of exactly the same size; unlike the general
// copy, a larger graph is refused. Surface and mip level follow the target that is set now.
int CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->width != x2 - x1 || g->height != y2 - y1) return -1;
  const DrawSettings& settings = GetDrawSettings();
  return CopyGraphRectToGraph(settings.draw_target, settings.target_surface, settings.target_mip,
                              x1, y1, x2, y2, 0, 0, graph);
}

int FillGraph(int graph, int red, int green, int blue, int alpha, int inside_load) {
  GraphHandleData* g = GetGraphData(graph, inside_load);
  if (g == nullptr || g->image == nullptr) return -1;
  // Out-of-range colours are pulled to the nearest limit: 300 becomes 255 and -5 becomes 0.
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  red = clamp(red);
  green = clamp(green);
  blue = clamp(blue);
  alpha = clamp(alpha);
  GraphOrigImage* image = g->image;
  // A software image is filled with the packed colour alone; alpha plays no part here.
  if (image->format.on_device == 0) {
    // The view covers exactly the graph's rectangle of the shared image.
    FillMemImgRect(&g->mem_img, nullptr, PackScreenColor(red, green, blue));
    return 0;
  }
  // The back end's fill acts on the whole image, so it may be used only when this graph covers all
  // of it; otherwise it would paint over the other graphs that share the image.
  const bool whole = g->x == 0 && g->y == 0 && g->width == image->width && g->height == image->height;
  if (whole) {
    // Inside a load the back end hands its device calls to the main thread.
    const int filled = Graphics_Platform_FillImage(image, red, green, blue, alpha, inside_load);
    // Any answer but 2 is final, be it success or failure. On 2 the fill goes on below by
    // transferring an image of the plain colour.
    if (filled != 2) return filled;
  }
  BASEIMAGE colour{};
  if (CreateBaseImageARGB8(g->width, g->height, &colour) != 0) return -1;
  FillBaseImage(&colour, red, green, blue, alpha);
  // Only the whole image's fill becomes its restore source; a part of a shared image keeps the
  // source offset it has, so that a restore still finds its own rectangle.
  const IntRect rect{0, 0, g->width, g->height};
  const int result = whole ? graph_load_detail::TransferBaseImages(&colour, nullptr, 0, 0, graph, inside_load)
                           : BltBaseImageToGraphRect(&rect, 0, 0, graph, &colour, nullptr,
                                                     image->format.blend_graph, 0, 0, inside_load);
  ReleaseBaseImage(&colour);
  return result;
}

// ---- divided graphs ----

void SetGraphLoadDivision(GraphLoadParams* p, int cell_count, int columns, int rows,
                          int cell_width, int cell_height, int32_t* handles) {
  // Sets the whole-pixel and the float sizes together so that they agree. The step fields are left
  // alone: after InitGraphLoadParams they are 0, which CreateDivGraphFromGraphImage takes as steps
  // of one cell.
  p->cell_count = cell_count;
  p->columns = columns;
  p->rows = rows;
  p->cell_width = cell_width;
  p->cell_widthf = static_cast<float>(cell_width);
  p->cell_height = cell_height;
  p->cell_heightf = static_cast<float>(cell_height);
  p->handles = handles;
}

// Cuts one picture from memory into a grid of graphs. `handles` needs room for cell_count entries,
// and it is filled with the new handles before the call returns, even when the load is queued.
int MakeGraphsFromMemoryImage(const void* image, size_t size, int cell_count, int columns,
                              int rows, int cell_width, int cell_height, int32_t* handles,
                              int ignored, int reverse, const void* alpha_image,
                              size_t alpha_size) {
  GraphLoadParams p;
  graph_load_detail::InitMemoryLoad(&p, image, size, alpha_image, alpha_size, ignored, reverse);
  SetGraphLoadDivision(&p, cell_count, columns, rows, cell_width, cell_height, handles);
  return LoadDivGraphFromParams(&p, GetAsyncLoadFlag(), 0);
}

namespace graph_load_detail {

// The divided counterpart of LoadGraphBody: one decode serves all cells. There is no movie
// fallback, and handles are left to the callers here as well.
int LoadDivGraphBody(GraphLoadParams* p, int inside_load) {
  SourceImages source;
  if (LoadGraphSourceImages(p, &source) != 0) {
    ReleaseGraphSourceImages(p, &source);
    if (p->file_name != nullptr) LogFormatUtf16(u"画像ファイル %s のロードに失敗しました", p->file_name);
    return -1;
  }
  int result = CreateDivGraphFromGraphImage(
      &p->settings, p->replace, p->whole_handle, source.image_ptr, source.alpha_ptr,
      p->cell_count, p->columns, p->rows, p->use_float, p->cell_width, p->cell_widthf,
      p->cell_height, p->cell_heightf, p->column_step, p->column_stepf, p->row_step, p->row_stepf,
      p->handles, p->reverse, p->color_key_from_pixel, p->image_load_switch, inside_load);
  if (result != 0) {
    if (p->file_name != nullptr)
      LogFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました", p->file_name);
  } else if (p->no_keep_source == 0) {
    const GraphSourceDescription d = DescribeSource(p, source);
    // The first cell holds the description itself and the others refer to it, so the picture is
    // kept once for all cells. The first must be set before the others can name it.
    if (SetGraphRestoreSource(p->handles[0], &d, -1, inside_load) != 0) result = -1;
    for (int i = 1; result == 0 && i < p->cell_count; ++i)
      SetGraphRestoreSource(p->handles[i], nullptr, p->handles[0], inside_load);
  }
  ReleaseGraphSourceImages(p, &source);
  return result;
}

}  // namespace graph_load_detail

// Makes or refills divided graphs with the caller's settings, where the cell sizes may carry
// fractions. The steps between cells stay 0 in the record, so cells lie edge to edge.
int LoadDivGraphWithParams(const GraphLoadParams* prefix, int replace, const void* image,
                           size_t size, int cell_count, int columns, int rows, int use_float,
                           int cell_width, float cell_widthf, int cell_height, float cell_heightf,
                           int32_t* handles, int ignored, int reverse, const void* alpha_image,
                           size_t alpha_size, int async, int inside_load) {
  GraphLoadParams p;
  graph_load_detail::CopyLoadPrefix(prefix, &p);
  p.replace = replace != 0 ? 1 : 0;
  p.memory_image = image;
  p.memory_size = size;
  p.alpha_memory_image = alpha_image;
  p.alpha_memory_size = alpha_size;
  p.cell_count = cell_count;
  p.columns = columns;
  p.rows = rows;
  p.use_float = use_float;
  p.cell_width = cell_width;
  p.cell_widthf = cell_widthf;
  p.cell_height = cell_height;
  p.cell_heightf = cell_heightf;
  p.handles = handles;
  p.ignored = ignored;
  p.reverse = reverse;
  return LoadDivGraphFromParams(&p, async, inside_load);
}

namespace graph_load_detail {

// The handles of a divided load: its cells, then the whole-image graph when it made one.
std::vector<int32_t> DivisionHandles(const GraphLoadParams* p) {
  std::vector<int32_t> all(p->handles, p->handles + p->cell_count);
  if (p->whole_handle >= 0) all.push_back(p->whole_handle);
  return all;
}

// On a loader thread: a divided load. Every cell takes the result and ends its pending load;
// the whole-image graph, whose image the cells share, goes once the load has ended, and so do
// the cells that the load made when it failed.
void RunLoadDivGraphAsync(AsyncLoadData* data) {
  QueuedGraphLoad q = UnpackGraphLoad(data);
  GraphLoadParams* p = &q.params;
  const int result = LoadDivGraphBody(p, 1);
  for (int i = 0; i < p->cell_count; ++i)
    EndHandleAsyncLoad(p->handles[i], result, result != 0 && q.created != 0);
  // Comes after the loop over the cells, and always asks for deletion: the whole-image graph
  // serves to set up the cells and is not given to the caller.
  if (p->whole_handle >= 0) EndHandleAsyncLoad(p->whole_handle, result, true);
}

}  // namespace graph_load_detail

// The common path of divided loads: creates or checks the handles, then runs or queues the load.
// Returns 0 or -1, with the handles in p->handles. A failed new load leaves them all -1, while a
// failed refill leaves the caller's graphs in existence.
int LoadDivGraphFromParams(GraphLoadParams* p, int async, int inside_load) {
  using namespace graph_load_detail;
  WaitWhileInactiveUnlessLoading(inside_load);
  if (p->cell_count <= 0 || p->handles == nullptr) return -1;
  p->whole_handle = -1;
  const bool fresh = p->replace == 0;
  bool ok = true;
  if (fresh) {
    // Marks all entries empty before the first handle is made, so that the clean-up at the end can
    // tell made handles from untouched ones if creation stops halfway.
    for (int i = 0; i < p->cell_count; ++i) p->handles[i] = -1;
    for (int i = 0; ok && i < p->cell_count; ++i) {
      p->handles[i] = CreateHandle(HandleType::Graph, 0, -1);
      ok = p->handles[i] >= 0;
    }
    if (ok) {
      // One more handle owns the picture as a whole; the cells are derived from it.
      p->whole_handle = CreateHandle(HandleType::Graph, 0, -1);
      ok = p->whole_handle >= 0;
    }
  } else {
    // A refill waits for no load of its cells: one still pending refuses it.
    for (int i = 0; i < p->cell_count; ++i)
      if (IsHandleAsyncLoading(p->handles[i]) > 0) return -1;
    // Same pairing as for a single graph: counts taken here for a refill within a load are given
    // back after the body.
    if (inside_load != 0)
      for (int32_t handle : DivisionHandles(p)) IncHandleAsyncCount(handle, -1);
  }
  int result = -1;
  if (ok && async != 0 && inside_load == 0) {
    // The cells come back at once, each counting the load that runs on a loader thread.
    const std::vector<int32_t> all = DivisionHandles(p);
    AsyncLoadData* data = PackGraphLoad(p, p->handle, fresh ? 1 : 0, p->handles, p->cell_count,
                                        RunLoadDivGraphAsync);
    // From here on the queued load looks after the whole-image graph. If queueing fails, control
    // goes on to the clean-up with result still -1.
    if (data != nullptr && QueueGraphLoad(data, all.data(), static_cast<int>(all.size())) == 0) return 0;
  } else if (ok) {
    result = LoadDivGraphBody(p, inside_load);
  }
  if (!fresh) {
    if (inside_load != 0)
      for (int32_t handle : DivisionHandles(p)) DecHandleAsyncCount(handle);
    return result;
  }
  if (result == 0) {
    // The cells are set up by now, so the helper graph that they were cut from is no longer
    // needed.
    DeleteHandle(p->whole_handle);
    p->whole_handle = -1;
    return 0;
  }
  for (int i = 0; i < p->cell_count; ++i) {
    if (p->handles[i] >= 0) DeleteHandle(p->handles[i]);
    p->handles[i] = -1;
  }
  if (p->whole_handle >= 0) DeleteHandle(p->whole_handle);
  p->whole_handle = -1;
  return -1;
}

// Cuts a picture into cells, numbered left to right and then down. New cells are views into one
// image, uploaded once through `whole`; a refill reuses the existing cells and passes on to
// RefillDividedGraphs. On failure some cells may already be set up, and the caller deletes them.
int CreateDivGraphFromGraphImage(const GraphCreateSettings* settings, int replace, int whole,
                                 BASEIMAGE* image, BASEIMAGE* alpha_image, int cell_count,
                                 int columns, int rows, int use_float, int cell_width,
                                 float cell_widthf, int cell_height, float cell_heightf,
                                 int column_step, float column_stepf, int row_step,
                                 float row_stepf, int32_t* handles, int reverse,
                                 int color_key_from_pixel, int image_load_switch, int inside_load) {
  // There may be fewer cells than grid places, but not more. The product is formed in 64 bits so
  // that a large grid does not overflow.
  if (columns <= 0 || rows <= 0 || int64_t{cell_count} > int64_t{columns} * rows) return -1;
  // A step of 0 means that the cells touch; a larger step leaves a gap between them.
  if (column_step == 0) column_step = cell_width;
  if (row_step == 0) row_step = cell_height;
  if (column_stepf == 0.0f) column_stepf = cell_widthf;
  if (row_stepf == 0.0f) row_stepf = cell_heightf;
  if (replace == 0) {
    // A fresh record has replace at 0, so the call below creates the images of `whole` and does
    // not look for existing ones.
    GraphLoadParams p;
    InitGraphLoadParams(&p);
    p.settings = *settings;
    p.image_load_switch = image_load_switch;
    if (graph_load_detail::SetupGraphFromBaseImages(&p, whole, image, alpha_image, inside_load) != 0)
      return -1;
    for (int i = 0; i < cell_count; ++i) {
      const int r = i / columns;
      const int c = i % columns;
      // The picture has already been mirrored, so cells count from the right to keep their
      // numbers. With 4 columns, cell 6 is row 1, column 2, and takes column 1 in the mirrored
      // picture.
      const int column = reverse != 0 ? columns - 1 - c : c;
      const int x = column * column_step;
      const float xf = static_cast<float>(column) * column_stepf;
      const int y = r * row_step;
      const float yf = static_cast<float>(r) * row_stepf;
      // The test uses the step, not the cell size. With steps of 32, column 3 needs 96 + 32 = 128
      // pixels, so a picture 128 wide just fits and one of 127 fails.
      if (int64_t{x} + column_step > image->width || int64_t{r + 1} * row_step > image->height) {
        LogAddUtf16Text(
            u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定に"
            u"なってしまっています。 in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      if (SetupDerivedGraph(handles[i], use_float, x, xf, y, yf, cell_width, cell_widthf,
                            cell_height, cell_heightf, whole, inside_load) != 0) {
        LogAddUtf16Text(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
    }
    return 0;
  }
  UpdateColorFormatUnusedMask(&image->color_format);
  if (alpha_image != nullptr) UpdateColorFormatUnusedMask(&alpha_image->color_format);
  if (GetGraphData(handles[0], inside_load) == nullptr) return -1;
  // A refill wants the full grid inside the picture, even when cell_count leaves the last places
  // unused.
  if (int64_t{columns} * column_step > image->width || int64_t{rows} * row_step > image->height)
    return -1;
  if (alpha_image != nullptr &&
      (alpha_image->width != image->width || alpha_image->height != image->height))
    return -1;
  if (color_key_from_pixel != 0) {
    // The picture names its own transparent colour in its top-left pixel.
    int red = 0, green = 0, blue = 0, alpha = 0;
    GraphHandleData* first = GetGraphData(handles[0], inside_load);
    if (first->image != nullptr && GetBaseImagePixel(image, 0, 0, &red, &green, &blue, &alpha) == 0) {
      GraphOrigImage* shared = first->image;
      // Stored as 0xRRGGBB, the layout in which the key is split elsewhere here. It has to be set
      // before the refill below, so that the transfer works with the new key.
      shared->color_key = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                          static_cast<uint32_t>(blue);
      // A software image without a palette keeps the key packed in its own pixel format too.
      // Palette images get theirs after the transfer, from SetPaletteTransparentIndex.
      if (shared->format.on_device == 0 && IsMemImgValid(&shared->mem_img) != 0 &&
          shared->format.palette == 0)
        shared->mem_img.base->color_key = PackColorInFormat(shared->mem_img.base->color_data, red, green, blue, 0);
    }
  }
  return RefillDividedGraphs(image, alpha_image, cell_count, columns, rows, column_step,
                             column_stepf, row_step, row_stepf, handles, reverse,
                             image_load_switch != 0 ? 0 : 1, inside_load);
}

// Puts a new picture into existing cells. The first pass records each cell's place in the picture
// and learns whether all cells lie on one image; then the picture is transferred in one go or cell
// by cell.
int RefillDividedGraphs(BASEIMAGE* image, BASEIMAGE* alpha_image, int cell_count, int columns,
                        int rows, int column_step, float column_stepf, int row_step,
                        float row_stepf, const int32_t* handles, int reverse,
                        int color_key_option, int inside_load) {
  if (columns <= 0 || int64_t{cell_count} > int64_t{columns} * rows || IsGraphicsStarted() == 0)
    return -1;
  GraphHandleData* first = GetGraphData(handles[0], inside_load);
  if (first == nullptr || first->image == nullptr) return -1;
  // A cell that is gone ends the refill there: the cells before it take the new image.
  bool shared = true;
  int usable = cell_count;
  // The places are written before any pixel moves, because the cell-by-cell pass below reads them
  // to find its rectangles.
  for (int i = 0; i < cell_count; ++i) {
    GraphHandleData* g = GetGraphData(handles[i], inside_load);
    if (g == nullptr || g->image == nullptr) {
      shared = false;
      usable = i;
      break;
    }
    const int c = i % columns;
    const int column = reverse != 0 ? columns - 1 - c : c;
    const int r = i / columns;
    g->source_x = column * column_step;
    g->source_y = r * row_step;
    g->source_xf = static_cast<float>(column) * column_stepf;
    g->source_yf = static_cast<float>(r) * row_stepf;
    if (g->image != first->image) shared = false;
  }
  if (shared) {
    // All cells lie on one image, so a single transfer in image coordinates covers them, including
    // any gaps between cells.
    const IntRect whole{0, 0, image->width, image->height};
    return BltBaseImageToGraphRect(&whole, 0, 0, handles[0], image, alpha_image,
                                   first->image->format.blend_graph, color_key_option, 1, inside_load);
  }
  for (int i = 0; i < usable; ++i) {
    GraphHandleData* g = GetGraphData(handles[i], inside_load);
    // Cuts the cell's own size out of the picture: a 32-pixel cell at source_x 64 takes 64 to 96
    // and puts it at its corner.
    const IntRect rect{g->source_x, g->source_y, g->source_x + g->width, g->source_y + g->height};
    if (BltBaseImageToGraphRect(&rect, 0, 0, handles[i], image, alpha_image,
                                g->image->format.blend_graph, color_key_option, 0, inside_load) != 0)
      return -1;
  }
  // The cells before a missing one have been refilled by now, yet the call still reports failure.
  return usable == cell_count ? 0 : -1;
}

// ---- restore ----

namespace graph_load_detail {

// One decode kept for the next graph of the same source.
struct CachedDecode {
  bool valid = false;
  // The restore source that was decoded, kept to compare with the next graph's. It is borrowed
  // from that graph and not freed here.
  const GraphRestoreSource* source = nullptr;
  BASEIMAGE image{};
  BASEIMAGE alpha{};
  bool has_alpha = false;

  // Does nothing when no decode is held, so it may be called before every new decode and again at
  // the end.
  void Release() {
    if (!valid) return;
    ReleaseBaseImage(&image);
    ReleaseBaseImage(&alpha);
    valid = false;
    has_alpha = false;
    source = nullptr;
  }
};

// Tells whether one decode serves both graphs: same load options and same name. The options count
// because they change the decoded pixels. Both must be file sources, since the names are read
// without a null test.
bool SameFileSource(const GraphRestoreSource* a, const GraphRestoreSource* b) {
  if (a == b) return true;
  if (a->reverse != b->reverse || a->loader_flags != b->loader_flags ||
      a->no_alpha_image != b->no_alpha_image || a->image_load_switch != b->image_load_switch)
    return false;
  const char16_t* x = a->file_name;
  const char16_t* y = b->file_name;
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  // The loop ends at the first difference or at the end of the first name, so equal characters
  // here mean equal names: "a.pn" against "a.png" stops at the terminator and 'g'. The comparison
  // is case-sensitive.
  return *x == *y;
}

// Compares the contents, so separate copies of one picture share a decode. The sizes are tested
// before the bytes, which keeps the comparison within both buffers.
bool SameMemorySource(const GraphRestoreSource* a, const GraphRestoreSource* b) {
  if (a == b) return true;
  return a->reverse == b->reverse && a->loader_flags == b->loader_flags &&
         a->image_load_switch == b->image_load_switch && a->memory_size == b->memory_size &&
         a->alpha_memory_size == b->alpha_memory_size &&
         std::memcmp(a->memory_image, b->memory_image, a->memory_size) == 0 &&
         (a->alpha_memory_size == 0 ||
          std::memcmp(a->alpha_memory_image, b->alpha_memory_image, a->alpha_memory_size) == 0);
}

// Repeats the first load's decode from what the restore source recorded. The images are
// overwritten without being freed, so the cache must be released before; on failure it stays
// invalid.
bool Decode(const GraphRestoreSource* s, CachedDecode* cache) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  ApplyLoaderFlags(&params, s->loader_flags);
  cache->image = BASEIMAGE{};
  cache->alpha = BASEIMAGE{};
  const bool from_memory = s->file_name == nullptr;
  // The alpha file is looked for only when the load that made the graph looked for it.
  const bool want_alpha = from_memory ? s->alpha_memory_image != nullptr : s->no_alpha_image == 0;
  const int result = LoadImageAndAlphaImage(
      &params, s->file_name, s->memory_image, s->memory_size, from_memory ? 1 : 0,
      s->alpha_memory_image, s->alpha_memory_size, from_memory ? 1 : 0, &cache->image,
      want_alpha ? &cache->alpha : nullptr, s->reverse, s->image_load_switch);
  if (result < 0) return false;
  if (result == 1) cache->alpha = BASEIMAGE{};
  cache->has_alpha = HasPixels(cache->alpha);
  cache->valid = true;
  cache->source = s;
  return true;
}

// Counts decode attempts, failed ones included, as it goes up before Decode is called.
int g_restore_decode_count = 0;

}  // namespace graph_load_detail

// Fills the graphs again from their restore sources. A first pass clears the restored marks and a
// second one transfers; one picture that fails is logged and the rest go on. Graphs without a
// restore source are left alone.
void ReloadAllGraphsFromSources() {
  using namespace graph_load_detail;
  LogAddUtf16Text(u"グラフィックを復帰します\n");
  HandleManager* manager = GetHandleManager(HandleType::Graph);
  if (manager == nullptr || manager->initialised == 0) {
    LogAddUtf16Text(u"グラフィックの復帰が完了しました\n");
    return;
  }
  for (int i = manager->lowest; i <= manager->highest && manager->count > 0; ++i) {
    auto* g = reinterpret_cast<GraphHandleData*>(manager->slots[i]);
    if (g != nullptr && g->image != nullptr) g->image->restored = 0;
  }
  // File and memory sources each keep their last decode, so neighbouring graphs cut from one
  // picture decode it once, even when a graph of the other kind lies between them.
  CachedDecode file_cache, memory_cache;
  const int color_key_option = GetImageLoadSwitch() != 0 ? 0 : 1;
  for (int i = manager->lowest; i <= manager->highest && manager->count > 0; ++i) {
    auto* g = reinterpret_cast<GraphHandleData*>(manager->slots[i]);
    if (g == nullptr || g->image == nullptr || g->restore_source == nullptr) continue;
    // The image has been filled as a whole through another graph that shares it.
    if (g->image->restored != 0) continue;
    const GraphRestoreSource* s = g->restore_source;
    const BASEIMAGE* image = nullptr;
    const BASEIMAGE* alpha = nullptr;
    if (s->file_name != nullptr) {
      if (!file_cache.valid || !SameFileSource(file_cache.source, s)) {
        file_cache.Release();
        ++g_restore_decode_count;
        if (!Decode(s, &file_cache)) {
          LogFormatUtf16(u"Image File Load Error : %s", s->file_name);
          continue;
        }
      }
      image = &file_cache.image;
      alpha = file_cache.has_alpha ? &file_cache.alpha : nullptr;
    } else if (s->memory_image != nullptr) {
      if (!memory_cache.valid || !SameMemorySource(memory_cache.source, s)) {
        memory_cache.Release();
        ++g_restore_decode_count;
        if (!Decode(s, &memory_cache)) {
          LogAddUtf16Text(u"メモリからの画像データのローができませんでした");
          continue;
        }
      }
      image = &memory_cache.image;
      alpha = memory_cache.has_alpha ? &memory_cache.alpha : nullptr;
    } else if (s->base_image != nullptr) {
      // Kept pixels are used as they are; they belong to the restore source and are not released
      // here.
      image = s->base_image;
      alpha = s->alpha_base_image;
    } else {
      continue;
    }
    const int handle = g->header.handle;
    // Device images in these texture formats are refilled whole, in image coordinates, and then
    // marked, so the other graphs on the same image are skipped.
    if (g->image->texture_format >= 12 && g->image->texture_format <= 18 &&
        g->image->format.on_device != 0) {
      const IntRect whole{0, 0, image->width, image->height};
      BltBaseImageToGraphRect(&whole, 0, 0, handle, image, alpha, g->image->format.blend_graph,
                              color_key_option, 1, 0);
      g->image->restored = 1;
    } else {
      // Here a graph refills just its own rectangle, from the offset kept at the last transfer.
      // The image is not marked, so the other graphs that share it still get their turn.
      BltBaseImageToGraph(image, alpha, g->source_x, g->source_y, handle, color_key_option, 0);
    }
  }
  file_cache.Release();
  memory_cache.Release();
  LogAddUtf16Text(u"グラフィックの復帰が完了しました\n");
}

int GetRestoreDecodeCountForTest() { return graph_load_detail::g_restore_decode_count; }

}  // namespace ZiDiv
