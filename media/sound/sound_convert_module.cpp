// The sound converter's module start and end: the compressed-sound codecs (the platform's
// audio compression manager) are made ready once at library start and let go at its end.
#include "media/sound/sound_converter.h"

namespace ZiDiv {
namespace sound_convert_module_detail {

int g_started = 0;

}  // namespace sound_convert_module_detail

int InitializeSoundConvertModule() {
  int& started = sound_convert_module_detail::g_started;
  if (started != 0) return -1;
  if (InitializeSoundConvertPlatform() != 0) return -1;
  started = 1;
  return 0;
}

int TerminateSoundConvertModule() {
  int& started = sound_convert_module_detail::g_started;
  if (started == 0) return -1;
  TerminateSoundConvertPlatform();
  started = 0;
  return 0;
}

}  // namespace ZiDiv
