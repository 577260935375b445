#pragma once
// Decoding of block-compressed base images into plain 32-bit ARGB, for the places that need
// the pixels themselves (pixel access, blits, conversion).
#include "media/image/base_image.h"

namespace ZiDiv {

// 0 at once for a plain image. Block-compressed images are decoded in place into 32-bit ARGB;
// with free_old the compressed buffer is freed, else the caller keeps it. -1 for a format
// that cannot be decoded or when the output cannot be allocated.
int DecodeCompressedBaseImage(BASEIMAGE* image, int free_old);

}  // namespace ZiDiv
