// Feeds arbitrary bytes to the sound loader as a sound file image (played and streamed for a
// while on the manual output) and to the loop text parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/core/log.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_converter.h"
#include "platform/audio/manual_output.h"

namespace fuzz_sound {

bool Start() {
  ZiDiv::SetLogFileEnabled(0);  // refused loads log; the run's folder stays clean
  ZiDiv::SetSoundOutputLayout(platform::AudioOutputFormat{2, 44100, 16, 16, 0, 1024}, 0);
  ZiDiv::SetSoundStreamProcessorCount(1);  // every service runs in the input's own pass
  ZiDiv::InitializeSoundConvertModule();  // the compressed decoders' codecs, as at library start
  return ZiDiv::InitializeSoundModule() == 0;
}

}  // namespace fuzz_sound

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz_sound::Start();
  if (!started) return 0;
  int64_t position = 0, start = 0;
  ZiDiv::ParseLoopText(data, static_cast<int64_t>(size), &position, &start);
  // Odd sizes take the streaming path, even sizes decode into memory first.
  ZiDiv::SetNewSoundDataType(size % 2 == 1 ? 2 : 0);
  const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(data, static_cast<int64_t>(size), 2, -1);
  if (h >= 0) {
    ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeLoop, 1);
    ZiDiv::SetSoundFrequency(30000, h);
    std::vector<int16_t> out(2048 * 2);
    for (int pass = 0; pass < 4; ++pass) {
      ZiDiv::UpdateStreamSounds();
      platform::RenderManualAudio(out.data(), 2048);
    }
    ZiDiv::SetSoundLoopAreaSamples(1, 3, h, 0);
    ZiDiv::GetSoundPositionMs(h);
    ZiDiv::DeleteHandle(h);
  }
  return 0;
}
