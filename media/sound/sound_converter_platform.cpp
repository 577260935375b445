// The system decoders at the end of the converter's order: the whole-file decoding through a
// filter graph (sound_converter_dshow.cpp) and the source reader of the media framework
// (sound_converter_mf.cpp).
#include "media/sound/sound_converter.h"
#include "media/sound/sound_converter_mf.h"

namespace ZiDiv {
namespace sound_platform {

int SetupDirectShow(SoundConverter* c) { return sound_dshow::Setup(c); }

int SetupMediaFoundation(SoundConverter* c) { return sound_mf::Setup(c); }

}  // namespace sound_platform
}  // namespace ZiDiv
