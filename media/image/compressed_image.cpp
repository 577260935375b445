#include "media/image/compressed_image.h"

namespace ZiDiv {

// The block decoders come with the DDS reader; until then every compressed image is refused.
int DecodeCompressedBaseImage(BASEIMAGE* image, int /*free_old*/) {
  return image->color_format.format_code == kColorFormatPlain ? 0 : -1;
}

}  // namespace ZiDiv
