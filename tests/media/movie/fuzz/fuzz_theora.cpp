// Opens arbitrary bytes as a Theora movie held in memory and steps, seeks and takes its frames.
#include <cstddef>
#include <cstdint>

#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"

// Each input gets a stream and decoder of its own, both released before returning, so only the
// image module's one-time start carries over between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = ZiDiv::InitializeBaseImageModule() == 0;
  (void)started;
  ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(data, static_cast<uint32_t>(size));
  if (stream == nullptr) return 0;
  ZiDiv::TheoraDecoder* decoder = ZiDiv::CreateTheoraDecoder(&ZiDiv::GetMemoryStreamDataOps(), stream, 4, 0, 0);
  if (decoder != nullptr) {
    for (int step = 0; step < 6; ++step) {
      // The argument runs from 1 to 6, so the advances differ in size.
      ZiDiv::AdvanceTheoraFrames(decoder, step + 1);
      ZiDiv::UpdateTheoraFrameImage(decoder, 1, 0, 0, 0);
    }
    ZiDiv::SeekTheoraToFrame(decoder, 1);
    ZiDiv::UpdateTheoraFrameImage(decoder, 1, 0, 0, 0);
    ZiDiv::DeleteTheoraDecoder(decoder);
  }
  // Closed after the decoder that was given it; input refused by the decoder also ends here.
  ZiDiv::CloseMemoryStream(stream);
  return 0;
}
