#pragma once
// The texture formats of graph images on the device: which DXGI format an image's texture
// takes from the format table, and the uploads into textures of any of those formats, with
// their mip levels made by halving.
#include <cstddef>
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

struct GraphOrigImage;
struct BASEIMAGE;

// The DXGI format of the image's textures: the format table's entry for its texture format
// index, 0 when the table has none.
int D3D11ImageTextureFormat(const GraphOrigImage* image);
bool D3D11IsBlockFormat(int dxgi_format);
// B5G6R5, B5G5R5A1 or B4G4R4A4.
bool D3D11IsSixteenBitFormat(int dxgi_format);

// Writes w x h pixels (32-bit, 0xAARRGGBB, rows of w) into the texture of `format` at (x, y)
// of level 0 and, for `mip_count` above 1, their halvings into the levels below (each level's
// rectangle the one above shifted right by one, at least one pixel), the top level being
// subresource `first_subresource` (face x mip count for a face of a cube map); with `async` set
// the device calls go to the main thread. -1 for a format that cannot hold converted pixels.
int D3D11UploadArgbLevels(platform::d3d11::ID3D11Texture2D* texture, int format, int mip_count, int texture_width,
                          int texture_height, int x, int y, const uint32_t* pixels, int w, int h,
                          int first_subresource = 0, int async = 0);

// Writes a rectangle of pixels already in the texture's layout (`pixels`: its width, height,
// pitch and pixels) at (x, y) of subresource `subresource`, as they are; with `async` set the
// device call goes to the main thread. 0, or -1 when the call cannot be made.
int D3D11UploadTexelRect(platform::d3d11::ID3D11Texture2D* texture, int x, int y, const BASEIMAGE& pixels,
                         int subresource, int async = 0);

// The staging memory of uploads made on the main thread: grown to at least `size` bytes (the old
// memory freed first); -1, logged, with no buffer left when it cannot be had. The release of the
// device objects frees it.
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size);
void Graphics_D3D11_Texture_ReleaseCommonBuffer();
size_t Graphics_D3D11_Texture_CommonBufferSize();

// A block-compressed image sent unchanged into a texture of the same block format: the texture's
// blocks (every level the image and the texture both have) are the image's blocks from
// (source_x, source_y) on, a multiple of 4 inside the image, zero where the texture reaches past
// the image. With six faces the image holds each face's blocks (its levels) after the one before,
// and each goes to its face. -1 for an image of another block format or a source outside it.
int D3D11UploadBlockImage(platform::d3d11::ID3D11Texture2D* texture, int format, int mip_count, int texture_width,
                          int texture_height, const BASEIMAGE* image, int faces = 1, int async = 0,
                          int source_x = 0, int source_y = 0);

}  // namespace ZiDiv
