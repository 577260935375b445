// The system decoders at the end of the converter's order: the whole-file decoding through a
// filter graph and the source reader of the media framework. Neither system part exists here:
// the framework's libraries are missing from the API table, and the graph's objects cannot be
// created, so both set-ups fail the way they do on a machine without them.
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/sound/sound_converter.h"
#include "platform/absent/com_objects.h"

namespace ZiDiv {
namespace sound_platform {

int SetupDirectShow(SoundConverter* c) {
  EnsureWinApiTable();
  // The whole file is taken into memory first; the graph's source filter serves it from there.
  if (c->source.ops.seek(c->source.stream, 0, 2) != 0) return -1;
  const int64_t length = c->source.ops.tell(c->source.stream);
  if (length < 0 || c->source.ops.seek(c->source.stream, 0, 0) != 0) return -1;
  void* image = ZIDIV_ALLOC(static_cast<size_t>(length > 0 ? length : 1));
  if (image == nullptr) return -1;
  c->source.ops.read(image, 1, static_cast<size_t>(length), c->source.stream);
  void* null_renderer = platform::CreateSystemComObject(platform::SystemComClass::kNullRenderer);
  if (null_renderer == nullptr) {
    // The calling thread may not have been prepared for component objects yet: once more after.
    platform::InitializeComThread();
    null_renderer = platform::CreateSystemComObject(platform::SystemComClass::kNullRenderer);
  }
  if (null_renderer == nullptr) LogAddUtf16Text(u"MP3変換用 NullRender の作成に失敗しました");
  // No graph can run without the system's parser and decoder, which the same absence takes.
  platform::ReleaseSystemComObject(null_renderer);
  ZIDIV_FREE(image);
  return -1;
}

int SetupMediaFoundation(SoundConverter* /*c*/) {
  EnsureWinApiTable();
  const WinApiTable& table = GetWinApiTable();
  for (const char* name : {"Mfplat.dll", "Mfreadwrite.dll"}) {
    const int index = FindWinApiLibrary(name);
    if (index < 0) return -1;
    const WinApiLibrary& library = table.libraries[index];
    if (library.module == nullptr) return -1;
    for (int e = 0; e < library.entry_count; ++e) {
      if (library.entries[e] == nullptr) return -1;
    }
  }
  // The framework's libraries are never present in the table here; a table that had them would
  // still have no source reader behind it.
  return -1;
}

}  // namespace sound_platform
}  // namespace ZiDiv
