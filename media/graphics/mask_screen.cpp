/*
 * Keeps a mask of one byte for each screen pixel and lets drawing show where that byte is not 0.
 * Mask images are loaded into handles and combined into the screen's mask buffer. In software, a
 * masked draw first saves the target's pixels in a backup image and afterwards copies back those
 * under a zero byte; with a device, platform calls on mask textures take that place. All of it
 * shares one global state, which the manager's start has to set up first, and begins and ends must
 * pair because a nesting count decides which of them act.
 */
#include "media/graphics/mask_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/file/file_path.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image.h"
#include "media/image/compressed_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/image/image_load.h"
#include "media/soft/mem_img.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace mask_screen_detail {

constexpr int kMaskHandleLimit = 32768;

// The pixels of one loaded mask, a byte each, in rows pitch bytes apart. The record exists before
// its image does: bytes is null until FillMaskFromImage has stored it, so drawing tests it.
struct MaskHandleData {
  HandleHeader header;
  uint8_t* bytes;
  int32_t pitch;
  int32_t width, height;
  int32_t allocated;
};

struct MaskScreen {
  int started;
  uint8_t* buffer;
  int pitch;
  int width, height;
  // MakeMaskScreen sets created, use holds the flag last asked for, and active means both; masked
  // draws act by active.
  int created, use, active;
  int nesting;
  int pending;  // a masked draw over the draw area is open
  MEMIMG backup;
  int backup_made;
};
MaskScreen g_mask{};
bool g_fail_backup = false;  // tests: the backup image cannot be made

// Rounds a row up to a multiple of 4 bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8.
int Pitch(int width) { return (width + 3) / 4 * 4; }

int DeleteMaskHandleData(HandleHeader* record) {
  auto* m = reinterpret_cast<MaskHandleData*>(record);
  if (m->bytes != nullptr) FreeTrackedMemory(m->bytes);
  m->bytes = nullptr;
  return 0;
}

// The record of a Mask handle, its pending load finished first unless `no_wait` (the loader
// thread that fills it).
MaskHandleData* GetMaskData(int handle, bool no_wait = false) {
  if (g_mask.started == 0) return nullptr;
  return reinterpret_cast<MaskHandleData*>(GetReadyHandleRecord(HandleType::Mask, handle, no_wait ? 1 : 0));
}

bool Software() { return IsHardwareImageMode() == 0; }


// Frees the pixels but leaves the sizes and the created and use flags, so that RecreateMaskScreen
// can build the mask again. Each part has its own test, which makes this fit for a half-made mask
// and for one already freed.
void FreeBuffers() {
  if (!Software()) Graphics_Platform_ReleaseMaskTextures();
  if (g_mask.buffer != nullptr) FreeTrackedMemory(g_mask.buffer);
  g_mask.buffer = nullptr;
  if (g_mask.backup_made != 0) ReleaseMemImg(&g_mask.backup);
  g_mask.backup = MEMIMG{};
  g_mask.backup_made = 0;
}

// The rectangle clipped to the draw area and to the mask buffer (and so to the backup).
IntRect ClipToMask(const IntRect& rect) {
  IntRect r = rect;
  const IntRect area = GetDrawSettings().draw_area;
  // With a 640 by 480 draw area and buffer, a rectangle from (-10, 20) to (100, 500) becomes (0,
  // 20) to (100, 480). One that lies outside can come back empty, which callers test before use.
  ClipRectToRect(&r, &area);
  const IntRect buffer{0, 0, g_mask.width, g_mask.height};
  ClipRectToRect(&r, &buffer);
  return r;
}

// Whether the image's pixels are 24- or 32-bit RGB with red, green and blue in the bytes 2, 1, 0.
bool IsPlainRgb(const BASEIMAGE& image) {
  const ColorFormat& f = image.color_format;
  // A blue mask of 0xFF puts blue in a pixel's first byte on a little-endian machine, and
  // FillMaskFromImage reads that byte.
  return f.channel_count == 0 && f.float_flag == 0 && (f.color_bits == 24 || f.color_bits == 32) &&
         (f.bytes_per_pixel == 3 || f.bytes_per_pixel == 4) && f.red_mask == 0xFF0000u &&
         f.green_mask == 0xFF00u && f.blue_mask == 0xFFu;
}

// Fills a Mask handle's bytes from an image: an image of any other layout is first copied into
// a 24-bit RGB one (a block-compressed one decoded), and each pixel's lowest byte, its blue, is
// its mask byte.
int FillMaskFromImage(int handle, BASEIMAGE* image) {
  MaskHandleData* m = GetMaskData(handle, true);
  if (m == nullptr || image->width <= 0 || image->height <= 0) return -1;
  if (DecodeCompressedBaseImage(image, 1) < 0) return -1;
  BASEIMAGE converted{};
  const BASEIMAGE* source = image;
  if (!IsPlainRgb(*image)) {
    if (CreateBaseImageRGB24(image->width, image->height, &converted) != 0) return -1;
    if (BltBaseImageAt(0, 0, image, &converted) != 0) {
      ReleaseBaseImage(&converted);
      return -1;
    }
    source = &converted;
  }
  // Worked out in 64 bits so that a huge image is refused and does not wrap: 50,000 by 50,000 is
  // 2,500,000,000 bytes, above the INT32_MAX of 2,147,483,647.
  const int64_t pitch = Pitch(image->width);
  const int64_t bytes = pitch * image->height;
  int result = -1;
  if (bytes <= INT32_MAX)
    m->bytes = static_cast<uint8_t*>(AllocTrackedMemoryZeroed(static_cast<size_t>(bytes), __FILE__, __LINE__));
  if (bytes <= INT32_MAX && m->bytes != nullptr) {
    m->allocated = 1;
    m->pitch = static_cast<int>(pitch);
    m->width = image->width;
    m->height = image->height;
    // The step is 3 or 4 bytes, so pixel 2 of a row is read at byte 6 or 8. A row's padding in the
    // mask stays 0 from the zeroed allocation.
    const int step = source->color_format.bytes_per_pixel;
    for (int y = 0; y < image->height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(source->pixels) + static_cast<ptrdiff_t>(y) * source->pitch;
      for (int x = 0; x < image->width; ++x) m->bytes[static_cast<size_t>(y) * pitch + x] = row[x * step];
    }
    result = 0;
  }
  if (source == &converted) ReleaseBaseImage(&converted);
  return result;
}

// The image decoded into the handle's bytes; 0, or -1 with the handle left empty.
int LoadMaskIntoHandle(int handle, const char16_t* file_name, const void* memory, int size) {
  BASEIMAGE image{};
  const int from_memory = memory != nullptr ? 1 : 0;
  // A negative size is raised to 0 before the cast, which would turn it into a huge unsigned
  // number.
  if (LoadBaseImageDefault(file_name, memory, static_cast<size_t>(std::max(size, 0)), from_memory,
                           0, 0, 0, &image, nullptr, nullptr) != 0)
    return -1;
  const int result = FillMaskFromImage(handle, &image);
  ReleaseBaseImage(&image);
  return result;
}

// A file's background load: the handle and the full path.
struct MaskLoad {
  int handle;
  const char16_t* path;
};

void PackMaskLoad(uint8_t* block, int* offset, const void* arguments) {
  const auto* load = static_cast<const MaskLoad*>(arguments);
  PackAsyncParamInt(block, offset, load->handle);
  PackAsyncParamString(block, offset, load->path);
}

// On a loader thread: the file decoded into the handle; the result stored in the handle and its
// pending load ended, a failed one's handle deleted.
void RunLoadMaskAsync(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  const int handle = UnpackAsyncParamInt(block, &offset);
  const char16_t* path = UnpackAsyncParamString(block, &offset);
  const int result = LoadMaskIntoHandle(handle, path, nullptr, 0);
  EndHandleAsyncLoad(handle, result, result != 0);
}

// A file's load queued for a loader thread, its name made a full path against the current folder
// now. 0, or -1 with nothing queued.
int QueueMaskLoad(int handle, const char16_t* file_name) {
  std::u16string full(std::char_traits<char16_t>::length(file_name) + 4096, u'\0');
  ConvertFullPathW(file_name, full.data(), full.size() * sizeof(char16_t), nullptr);
  full.resize(std::char_traits<char16_t>::length(full.c_str()));
  // A parameter text holds at most 65,533 bytes; a longer path is refused rather than cut.
  if ((full.size() + 1) * sizeof(char16_t) > 65533) return -1;
  // The path is at most 32,765 characters by now, since (32,765 + 1) * 2 is 65,532 bytes. The load
  // points into full, so that string has to live through the queuing call.
  const MaskLoad load{handle, full.c_str()};
  return QueuePackedHandleLoad(handle, RunLoadMaskAsync, PackMaskLoad, &load);
}

// Memory images are decoded before this returns even with the asynchronous switch on, so the
// caller may drop its memory then. A failure by either route deletes the handle, so a caller gets
// a filled or pending handle or -1.
int LoadMask(const char16_t* file_name, const void* memory, int size) {
  if (g_mask.started == 0) return -1;
  WaitWhileInactive();
  const int handle = CreateHandle(HandleType::Mask, 0, -1);
  if (handle < 0) return -1;
  // A file with the asynchronous-load switch on is read on a loader thread; the handle comes
  // back at once.
  const int result = file_name != nullptr && GetAsyncLoadFlag() != 0 ? QueueMaskLoad(handle, file_name)
                                                                     : LoadMaskIntoHandle(handle, file_name, memory, size);
  if (result != 0) {
    DeleteHandle(handle);
    return -1;
  }
  return handle;
}

}  // namespace mask_screen_detail

using mask_screen_detail::g_mask;

int StartMaskManager() {
  using namespace mask_screen_detail;
  if (g_mask.started != 0) return -1;
  if (InitHandleType(HandleType::Mask, sizeof(MaskHandleData), kMaskHandleLimit, nullptr,
                     DeleteMaskHandleData, u"Mask") != 0)
    return -1;
  g_mask.started = 1;
  return 0;
}

int EndMaskManager() {
  if (g_mask.started == 0) return -1;
  // The mask screen goes while started is still 1, as ReleaseMaskScreen does nothing without it.
  // The final reset also clears the nesting count and the pending flag.
  ReleaseMaskScreen();
  DeleteAllHandlesOfType(HandleType::Mask, nullptr);
  g_mask.started = 0;
  TerminateHandleType(HandleType::Mask);
  g_mask = mask_screen_detail::MaskScreen{};
  return 0;
}

// Makes the buffer or enlarges it; an existing one is not shrunk here. Asked for 800 by 400 when
// 640 by 480 exists, it makes 800 by 480 and keeps the old content at the top left. A create of 0
// or an empty size returns 0 without work, which lets RecreateMaskScreen pass its created flag
// straight in.
int CreateMaskScreenBuffers(int create, int width, int height) {
  using namespace mask_screen_detail;
  if (create == 0 || width <= 0 || height <= 0) return 0;
  uint8_t* old = nullptr;
  int old_width = 0, old_height = 0, old_pitch = 0;
  MEMIMG old_backup{};
  int old_backup_made = 0;
  if (g_mask.buffer != nullptr) {
    width = std::max(width, g_mask.width);
    height = std::max(height, g_mask.height);
    if (width == g_mask.width && height == g_mask.height) return 0;
    // The old buffers are set aside and cleared from the global state, so that FreeBuffers on a
    // failure meets just the new ones.
    old = g_mask.buffer;
    old_width = g_mask.width;
    old_height = g_mask.height;
    old_pitch = g_mask.pitch;
    old_backup = g_mask.backup;
    old_backup_made = g_mask.backup_made;
    g_mask.buffer = nullptr;
    g_mask.backup = MEMIMG{};
    g_mask.backup_made = 0;
  }
  g_mask.width = width;
  g_mask.height = height;
  g_mask.pitch = Pitch(width);
  // Zeroed, so pixels added by growth start as masked out until something is drawn into the mask.
  g_mask.buffer = static_cast<uint8_t*>(AllocTrackedMemoryZeroed(
      static_cast<size_t>(g_mask.pitch) * static_cast<size_t>(height), __FILE__, __LINE__));
  int result = 0;
  if (g_mask.buffer == nullptr) {
    result = -1;
  } else if (Software()) {
    if (g_fail_backup || CreateMemImgOfFormat(&g_mask.backup, width, height, -1) != 0) {
      LogAddUtf16Text(u"マスク用 MEMIMG の作成に失敗しました");
      g_mask.backup = MEMIMG{};
      result = -1;
    } else {
      g_mask.backup_made = 1;
    }
  }
  if (old != nullptr) {
    // Copied row by row because the pitches can differ, such as 640 before and 800 after. The old
    // memory goes even if the new could not be made.
    if (g_mask.buffer != nullptr)
      for (int y = 0; y < old_height; ++y)
        std::memcpy(g_mask.buffer + static_cast<size_t>(y) * g_mask.pitch,
                    old + static_cast<size_t>(y) * old_pitch, static_cast<size_t>(old_width));
    FreeTrackedMemory(old);
    if (old_backup_made != 0) {
      if (g_mask.backup_made != 0) CopyMemImgRect(&g_mask.backup, &old_backup, nullptr, 0, 0);
      ReleaseMemImg(&old_backup);
    }
  }
  if (result != 0) {
    FreeBuffers();
  } else if (!Software()) {
    // The device's textures follow: made at the new size, the old content carried over.
    if (old != nullptr) Graphics_Platform_KeepOldMaskTextures();
    // Order matters around this call: the old textures are kept aside before it and carried over
    // into the new ones after it.
    Graphics_Platform_CreateMaskTextures(width, height);
    if (old != nullptr) Graphics_Platform_CarryOverMaskTextures(old_width, old_height);
  }
  return result;
}

int MakeMaskScreen() {
  if (g_mask.started == 0) return -1;
  WaitWhileInactive();
  int width = 0, height = 0;
  GetScreenSize(&width, &height, nullptr);
  CreateMaskScreenBuffers(1, width, height);
  // Has to precede EnableMaskScreen, which works out active from it.
  g_mask.created = 1;
  g_mask.active = g_mask.use;
  EnableMaskScreen(1);
  return 0;
}

int ReleaseMaskScreen() {
  if (g_mask.started == 0) return -1;
  // Switched off while the buffers still exist: EnableMaskScreen returns at once without a buffer,
  // and the pending draw it ends needs the backup.
  if (g_mask.use != 0) EnableMaskScreen(0);
  mask_screen_detail::FreeBuffers();
  g_mask.created = 0;
  g_mask.active = 0;
  return 0;
}

int ReleaseMaskBuffers() {
  mask_screen_detail::FreeBuffers();
  return 0;
}

int RecreateMaskScreen() {
  if (g_mask.started == 0) return -1;
  const DrawSettings& s = GetDrawSettings();
  CreateMaskScreenBuffers(g_mask.created, s.target_width, s.target_height);
  // A new device has none of the textures: they are made again at the buffer's size.
  if (g_mask.buffer != nullptr && !mask_screen_detail::Software())
    Graphics_Platform_CreateMaskTextures(g_mask.width, g_mask.height);
  if (g_mask.use != 0) EnableMaskScreen(1);
  return 0;
}

int EnableMaskScreen(int flag) {
  if (g_mask.started == 0 || g_mask.buffer == nullptr) return 0;
  // Ended before the flags change: EndMaskedDraw restores pixels while active is set, and clearing
  // that first would leave the masked-out pixels drawn over.
  EndPendingMaskedDraw();
  g_mask.use = flag;
  g_mask.active = flag != 0 && g_mask.created != 0 ? 1 : 0;
  if (!mask_screen_detail::Software()) Graphics_Platform_EnableMaskTarget();
  return 0;
}

int IsMaskScreenEnabled() { return g_mask.use; }
int IsMaskScreenActive() { return g_mask.active; }
int IsMaskScreenCreated() { return g_mask.created; }

// The pointer stays owned here and goes stale when the buffer grows or is released. It is null
// with no buffer, though the sizes may still be those of the last one.
const uint8_t* GetMaskScreenBuffer(int* pitch, int* width, int* height) {
  *pitch = g_mask.pitch;
  *width = g_mask.width;
  *height = g_mask.height;
  return g_mask.buffer;
}

MEMIMG* GetMaskBackupImageIfActive() {
  return g_mask.active != 0 && g_mask.backup_made != 0 ? &g_mask.backup : nullptr;
}

int CheckMaskTextureFormats(bool colour_usable, bool alpha_usable) {
  if (!colour_usable) {
    LogAddUtf16Text(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  if (!alpha_usable) {
    LogAddUtf16Text(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    return -1;
  }
  return 0;
}

int ClearMaskScreen(int flag) {
  if (g_mask.started == 0 || g_mask.buffer == nullptr) return 0;
  WaitWhileInactive();
  // The rows of the draw target, but never more than the buffer holds.
  const int rows = std::min(std::max(GetDrawSettings().target_height, 0), g_mask.height);
  // Whole rows are filled, pitch wide: with a target of 480 rows and a buffer of 600, rows 0 to
  // 479 change. 255 lets drawing show and 0 hides it.
  std::memset(g_mask.buffer, flag != 0 ? 255 : 0, static_cast<size_t>(rows) * g_mask.pitch);
  if (!mask_screen_detail::Software()) Graphics_Platform_FillMaskTexture(flag);
  return 0;
}

int DrawMaskToMaskScreen(int x, int y, int mask, int mode) {
  using namespace mask_screen_detail;
  MaskHandleData* m = GetMaskData(mask);
  if (m == nullptr || m->bytes == nullptr || g_mask.buffer == nullptr) return 0;
  // Added in 64 bits and capped: x = 2,147,483,000 with a width of 1,000 would pass the int limit
  // of 2,147,483,647.
  const int64_t right = int64_t{x} + m->width, bottom = int64_t{y} + m->height;
  const IntRect r = ClipToMask(IntRect{x, y, static_cast<int>(std::min<int64_t>(right, INT32_MAX)),
                                       static_cast<int>(std::min<int64_t>(bottom, INT32_MAX))});
  if (r.right <= r.left || r.bottom <= r.top || mode < 0 || mode > 2) return 0;
  const int width = r.right - r.left;
  for (int row = r.top; row < r.bottom; ++row) {
    // Clipping moves the source start as well: a mask at x = -10 clipped to 0 is read from column
    // 10.
    const uint8_t* from = m->bytes + static_cast<size_t>(row - y) * m->pitch + (r.left - x);
    uint8_t* to = g_mask.buffer + static_cast<size_t>(row) * g_mask.pitch + r.left;
    switch (mode) {
      // The bytes are combined bit by bit, so two non-zero values can give a hidden pixel: 0xF0
      // and 0x0F make 0.
      case 0:
        for (int i = 0; i < width; ++i) to[i] &= from[i];
        break;
      case 1:
        for (int i = 0; i < width; ++i) to[i] |= from[i];
        break;
      default:
        std::memcpy(to, from, static_cast<size_t>(width));
        break;
    }
  }
  if (!Software()) Graphics_Platform_UpdateMaskTexture(&r);
  return 0;
}

int LoadMaskFromFileW(const char16_t* file_name) {
  if (file_name == nullptr) return -1;
  return mask_screen_detail::LoadMask(file_name, nullptr, 0);
}

int LoadMaskFromFile(const char* file_name) {
  const graph_load_detail::WideName name(file_name);
  return LoadMaskFromFileW(name.get());
}

int LoadMaskFromMemory(const void* image, int size) {
  if (image == nullptr || size <= 0) return -1;
  return mask_screen_detail::LoadMask(nullptr, image, size);
}

int GetMaskDimensions(int* width, int* height, int mask) {
  mask_screen_detail::MaskHandleData* m = mask_screen_detail::GetMaskData(mask);
  if (m == nullptr) return -1;
  if (width != nullptr) *width = m->width;
  if (height != nullptr) *height = m->height;
  return 0;
}

int ReleaseAllMaskHandles() {
  if (g_mask.started == 0) return -1;
  // What was already drawn into the mask screen stays, as the buffer holds its own bytes.
  DeleteAllHandlesOfType(HandleType::Mask, nullptr);
  return 0;
}

int ReleaseMaskHandle(int handle) { return DeleteHandle(handle); }

int BeginMaskedDraw(const IntRect* rect) {
  // A draw left open is finished before the new one saves the target, so its hidden pixels are
  // already restored in what gets saved.
  EndPendingMaskedDraw();
  // Counted with the mask off as well, so that begins and ends match when it is switched in
  // between.
  if (++g_mask.nesting != 1) return 0;
  if (!mask_screen_detail::Software()) {
    if (g_mask.active == 0) return 0;
    const IntRect r = mask_screen_detail::ClipToMask(*rect);
    if (r.right > r.left && r.bottom > r.top) Graphics_Platform_BeginMaskedDraw(&r);
    return 0;
  }
  if (g_mask.active == 0 || g_mask.backup_made == 0) return 0;
  const IntRect r = mask_screen_detail::ClipToMask(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr) return 0;
  const IntRect inside{0, 0, target->width, target->height};
  IntRect from = r;
  ClipRectToRect(&from, &inside);
  if (from.right > from.left && from.bottom > from.top)
    CopyMemImgRect(&g_mask.backup, target, &from, from.left, from.top);
  return 0;
}

// Give it the rectangle that the begin had: the backup holds fresh pixels just there, and a wider
// one would bring back older ones. An end without a begin is ignored.
int EndMaskedDraw(const IntRect* rect) {
  if (g_mask.nesting <= 0 || --g_mask.nesting != 0) return 0;
  if (!mask_screen_detail::Software()) {
    if (g_mask.active == 0) return 0;
    const IntRect r = mask_screen_detail::ClipToMask(*rect);
    if (r.right > r.left && r.bottom > r.top) Graphics_Platform_EndMaskedDraw(&r);
    return 0;
  }
  if (g_mask.active == 0 || g_mask.backup_made == 0) return 0;
  IntRect r = mask_screen_detail::ClipToMask(*rect);
  MEMIMG* target = GetDrawTargetImage();
  if (target == nullptr) return 0;
  const IntRect inside{0, 0, target->width, target->height};
  ClipRectToRect(&r, &inside);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  const int size = MemImgPixelSize(target);
  // Pixels are copied as raw bytes, which needs the same size on both sides; otherwise nothing is
  // restored.
  if (size != MemImgPixelSize(&g_mask.backup)) return 0;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* mask = g_mask.buffer + static_cast<size_t>(y) * g_mask.pitch;
    const uint8_t* from = g_mask.backup.pixels + static_cast<ptrdiff_t>(y) * g_mask.backup.base->pitch;
    uint8_t* to = target->pixels + static_cast<ptrdiff_t>(y) * target->base->pitch;
    // For mask bytes 255, 0, 255 the middle pixel gets its saved value back and its neighbours
    // keep what was drawn.
    for (int x = r.left; x < r.right; ++x)
      if (mask[x] == 0) std::memcpy(to + x * size, from + x * size, static_cast<size_t>(size));
  }
  return 0;
}

int BeginMaskedDrawLeftOpen() {
  const IntRect area = GetDrawSettings().draw_area;
  BeginMaskedDraw(&area);
  // Set after the begin, which ends a pending draw on entry and would close this one at once.
  g_mask.pending = 1;
  return 0;
}

int EndPendingMaskedDraw() {
  if (g_mask.pending == 0) return 0;
  g_mask.pending = 0;
  // Ended whether the mask is in use or not, so that the nesting count stays true; only an
  // active mask copies anything back.
  const IntRect area = GetDrawSettings().draw_area;
  // The draw area is read again here, so it has to be the one the begin saw; end the draw before
  // changing it.
  return EndMaskedDraw(&area);
}

int IsMaskedDrawPending() { return g_mask.pending; }

// Whether the mask is active is noted once, so the destructor ends what was begun even if the mask
// is switched inside the scope.
MaskedDrawScope::MaskedDrawScope(const IntRect& rect) : rect_(rect), on_(g_mask.active != 0) {
  if (on_) BeginMaskedDraw(&rect_);
}

MaskedDrawScope::~MaskedDrawScope() {
  if (on_) EndMaskedDraw(&rect_);
}

void FailMaskBackupImageForTest(bool fail) { mask_screen_detail::g_fail_backup = fail; }

// A result of -1 marks a point outside the buffer or no buffer, and cannot be mistaken for a mask
// byte of 0 to 255.
int GetMaskScreenByte(int x, int y) {
  if (g_mask.buffer == nullptr || x < 0 || y < 0 || x >= g_mask.width || y >= g_mask.height)
    return -1;
  return g_mask.buffer[static_cast<size_t>(y) * g_mask.pitch + x];
}

}  // namespace ZiDiv
