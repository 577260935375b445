// Feeds arbitrary bytes to the compressed WAVE decoder alone (every other decoder skipped):
// decoded in uneven steps, with a seek back and one forward, and the total size asked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The codecs load with the converter module, once for the run.
  static const int started = ZiDiv::InitializeSoundConvertModule();
  (void)started;
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(data, static_cast<uint32_t>(size));
  ZiDiv::StreamData source{ZiDiv::GetMemoryStreamDataOps(), stream};
  ZiDiv::SoundConverter converter{};
  const int only_compressed_wave = 0x7F & ~ZiDiv::kSoundConvertSkipAcmWave;
  if (ZiDiv::SoundConverter_Setup(&converter, &source, only_compressed_wave, 2, 0) == 0) {
    const int64_t total = ZiDiv::SoundConverter_GetDestSize(&converter);
    std::vector<uint8_t> out(5000);
    int64_t decoded = 0;
    for (int step = 1; decoded <= total && step < 64; ++step) {
      const int got = ZiDiv::SoundConverter_Run(&converter, out.data(), 37 * step);
      decoded += got;
      if (got == 0) break;
      if (step == 3) ZiDiv::SoundConverter_SetSampleTime(&converter, 1);
      if (step == 5) ZiDiv::SoundConverter_StoreSampleOffset(&converter, 300);
      if (step == 7) ZiDiv::SoundConverter_SetSampleTime(&converter, 2000);
    }
    ZiDiv::SoundConverter_Terminate(&converter);
  }
  ZiDiv::CloseMemoryStream(stream);
  return 0;
}
