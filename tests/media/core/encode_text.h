#pragma once
// Moves test texts written in UTF-8 into another character-code format and back.
#include <string>

#include "media/core/char_code.h"

namespace encode_text {

// The text in `format`, its terminator included.
inline std::string Encode(const std::string& text, int format) {
  const int size = ZiDiv::ConvertCodeFormatString(text.c_str(), -1, ZiDiv::kCharCodeUtf8, nullptr,
                                                  0, format);
  std::string out(static_cast<size_t>(size), '\0');
  ZiDiv::ConvertCodeFormatString(text.c_str(), -1, ZiDiv::kCharCodeUtf8, out.data(), size, format);
  return out;
}

// A text in `format` as UTF-8, without its terminator.
inline std::string Decode(const void* text, int format) {
  const int size = ZiDiv::ConvertCodeFormatString(text, -1, format, nullptr, 0, ZiDiv::kCharCodeUtf8);
  std::string out(static_cast<size_t>(size), '\0');
  ZiDiv::ConvertCodeFormatString(text, -1, format, out.data(), size, ZiDiv::kCharCodeUtf8);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace encode_text
