/*
 * Maps DXGI formats to the OpenGL formats, transfer types and sizes that hold them, and does the
 * byte arithmetic for their images. One constant table drives it: FindGlFormat hands out a pointer
 * to a row, and the other functions take that row instead of a DXGI_FORMAT, so the null for an
 * unlisted format must be dealt with before they are called. GlImageBytes builds on GlRowBytes,
 * which keeps both on one tightly packed layout.
 */
#include "platform/d3d11/gl_formats.h"

namespace platform::d3d11 {

namespace gl_formats_detail {

constexpr GLenum kDxt1 = 0x83F1, kDxt3 = 0x83F2, kDxt5 = 0x83F3, kBptc = 0x8E8C, kBptcSrgb = 0x8E8D;

// Compressed rows carry 0 as pixel format and type, because their data goes through the
// compressed-image calls, which take the internal format instead. The R24 and R32 typeless rows
// repeat the OpenGL formats of the matching depth format. B8G8R8X8 still moves 4 bytes a texel,
// although GL_RGB8 keeps no alpha.
const GlFormat kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, true, 0},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, true, 0},
    {DXGI_FORMAT_B8G8R8X8_UNORM, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, true, 0},
    {DXGI_FORMAT_B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, true, 0},
    {DXGI_FORMAT_B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, true, 0},
    {DXGI_FORMAT_B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, true, 0},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, true, 0},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, true, 0},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, true, 0},
    {DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, true, 0},
    {DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, true, 0},
    {DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, true, 0},
    {DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, true, 0},
    {DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, true, 0},
    {DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, true, 0},
    {DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, true, 0},
    {DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, true, 0},
    {DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, 0},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, false, 0},
    {DXGI_FORMAT_R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, false, 0},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, false, 0},
    {DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, 0},
    {DXGI_FORMAT_R32_TYPELESS, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, 0},
    {DXGI_FORMAT_BC1_UNORM, kDxt1, 0, 0, 8, true, false, false, 1},
    {DXGI_FORMAT_BC2_UNORM, kDxt3, 0, 0, 16, true, false, false, 1},
    {DXGI_FORMAT_BC3_UNORM, kDxt5, 0, 0, 16, true, false, false, 1},
    {DXGI_FORMAT_BC7_UNORM, kBptc, 0, 0, 16, true, false, false, 2},
    {DXGI_FORMAT_BC7_UNORM_SRGB, kBptcSrgb, 0, 0, 16, true, false, false, 2},
};

}  // namespace gl_formats_detail

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it.
const GlFormat* FindGlFormat(DXGI_FORMAT format) {
  for (const GlFormat& f : gl_formats_detail::kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

UINT GlFormatSupport(const GlFormat& format, const gl::ContextLimits& limits) {
  // Tested before the flags are built, so a BC1 row (needs 1) on a context whose s3tc is 0 reports
  // nothing at all.
  if ((format.needs == 1 && limits.s3tc == 0) || (format.needs == 2 && limits.bptc == 0)) return 0;
  if (format.depth) return D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
  UINT support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURE3D |
                 D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
  if (format.renderable)
    support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
               D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
  return support;
}

// Compressed widths round up to whole blocks: 5 texels of BC1 are (5 + 3) / 4 = 2 blocks of 8
// bytes, 16 in all, while 5 texels of RGBA8 take 20. The cast comes before the product so that it
// is worked out in size_t.
size_t GlRowBytes(const GlFormat& format, UINT width) {
  if (format.compressed) return static_cast<size_t>((width + 3) / 4) * format.bytes;
  return static_cast<size_t>(width) * format.bytes;
}

size_t GlImageBytes(const GlFormat& format, UINT width, UINT height) {
  // A 10 x 6 BC3 image has (6 + 3) / 4 = 2 block rows of 3 * 16 = 48 bytes, 96 in all.
  const size_t rows = format.compressed ? (height + 3) / 4 : height;
  return GlRowBytes(format, width) * rows;
}

}  // namespace platform::d3d11
