#pragma once
// How each format of the device interfaces is held in OpenGL.
#include "platform/d3d11/d3d11_types.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/gl_context.h"

namespace platform::d3d11 {

struct GlFormat {
  DXGI_FORMAT format;
  GLenum internal_format;
  GLenum pixel_format;  // of uploads and read-backs
  GLenum pixel_type;
  int bytes;            // a texel's bytes, or a 4 x 4 block's for compressed formats
  bool compressed;
  bool depth;
  bool renderable;
  int needs;            // 0 always there, 1 needs the DXT formats, 2 needs BC7
};

// The format's record, or null for a format the stand-in does not hold.
const GlFormat* FindGlFormat(DXGI_FORMAT format);
// The support flags CheckFormatSupport reports; 0 for a format the context lacks.
UINT GlFormatSupport(const GlFormat& format, const gl::ContextLimits& limits);
// Bytes of one row of `width` texels and of a whole image (rows of blocks for compressed ones).
size_t GlRowBytes(const GlFormat& format, UINT width);
size_t GlImageBytes(const GlFormat& format, UINT width, UINT height);

}  // namespace platform::d3d11
