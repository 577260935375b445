#pragma once
// Fonts made from a font data file image ("FNTF"): pre-rendered glyphs with their metrics,
// the font's settings and kerning pairs behind an LZ-compressed header.
#include <cstddef>
#include <cstdint>

#include "media/font/font_records.h"

namespace ZiDiv {

inline constexpr size_t kFontFileHeaderSize = 24;
inline constexpr size_t kFontFileRecordsOffset = 412;
inline constexpr size_t kFontFileRecordSize = 32;

int CreateFontFromFileImage(const FontCreateParams* params, const void* image, size_t size,
                            int edge_size, int requested_handle, int async);
int SetupFontFromFileImage(const FontCreateParams* params, int handle, const void* image,
                           size_t size, int edge_size, int async);
// Frees a file font's image block.
void ReleaseFontFileImage(FontHandleData* font);

// The built-in font data file and the built-in bitmap (Base64 block of the LZ-packed BMP).
const uint8_t* BuiltInFontFile(size_t* size);
const char* BuiltInFontBitmapText(size_t* length);

}  // namespace ZiDiv
