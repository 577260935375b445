// The built-in font data file and bitmap, generated from our own shapes.
#include <cstdint>
#include <cstring>

#include "media/font/font_file.h"

namespace ZiDiv {

namespace builtin_font_detail {
#include "media/font/builtin_font_data.inc"
}  // namespace builtin_font_detail

const uint8_t* BuiltInFontFile(size_t* size) {
  *size = sizeof(builtin_font_detail::kBuiltInFontFileBytes);
  return builtin_font_detail::kBuiltInFontFileBytes;
}

const char* BuiltInFontBitmapText(size_t* length) {
  *length = std::strlen(builtin_font_detail::kBuiltInFontBitmapText);
  return builtin_font_detail::kBuiltInFontBitmapText;
}

}  // namespace ZiDiv
