// Feeds arbitrary bytes to the graph decoding alone (every other decoder skipped): the file is
// offered to a filter graph through the memory source, decoded whole, then read in uneven steps
// with a seek back and one past the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/core/log.h"
#include "media/file/stream_functions.h"
#include "media/sound/sound_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int started = (ZiDiv::SetLogFileEnabled(0), ZiDiv::InitializeSoundConvertModule());
  (void)started;
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(data, static_cast<uint32_t>(size));
  ZiDiv::StreamData source{ZiDiv::GetMemoryStreamDataOps(), stream};
  ZiDiv::SoundConverter converter{};
  const int only_graph = 0x7F & ~ZiDiv::kSoundConvertSkipDirectShow;
  if (ZiDiv::SoundConverter_Setup(&converter, &source, only_graph, 2, 0) == 0) {
    const int64_t total = ZiDiv::SoundConverter_GetDestSize(&converter);
    std::vector<uint8_t> out(8192);
    int64_t decoded = 0;
    for (int step = 1; decoded <= total && step < 32; ++step) {
      const int got = ZiDiv::SoundConverter_Run(&converter, out.data(), 97 * step);
      decoded += got;
      if (got == 0) break;
      if (step == 3) ZiDiv::SoundConverter_SetSampleTime(&converter, 1);
      if (step == 5) ZiDiv::SoundConverter_SetSampleTime(&converter, total);
    }
    ZiDiv::SoundConverter_Terminate(&converter);
  }
  ZiDiv::CloseMemoryStream(stream);
  return 0;
}
