#pragma once
// Conversion between narrow code-page text and UTF-16 or UTF-8, through the media layer's
// character-code conversion. Code page 65001 is UTF-8; 0 is the system's ANSI code page, which
// on Linux is UTF-8.
//
// As the system's conversion does, a character that cannot be converted is replaced and the
// text goes on: bytes that form no character of code page 932 become "・", of UTF-8 U+FFFD (so
// does a lone surrogate), and a character the target code page lacks becomes "?". A zero byte
// or unit of the source passes as one. An unknown code page gives an empty text.
#include <string>
#include <string_view>

namespace engine {

inline constexpr int kCodePageUtf8 = 65001;

// The code page that 0 stands for.
int SystemAnsiCodePage();

std::u16string CodePageToUtf16(std::string_view bytes, int code_page);
std::string Utf16ToCodePage(std::u16string_view text, int code_page);
std::string CodePageToUtf8(std::string_view bytes, int code_page);
std::string Utf8ToCodePageText(std::string_view text, int code_page);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace engine
