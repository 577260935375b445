// The system decoders at the end of the converter's order: the whole-file decoding through a
// filter graph, whose objects cannot be created here, so that its set-up fails the way it does
// on a machine without them; and the source reader of the media framework
// (sound_converter_mf.cpp).
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/win_api_table.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_converter_mf.h"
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

int SetupMediaFoundation(SoundConverter* c) { return sound_mf::Setup(c); }

}  // namespace sound_platform
}  // namespace ZiDiv
