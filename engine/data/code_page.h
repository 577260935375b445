#pragma once
// Conversion between narrow code-page text and UTF-16 or UTF-8, through the media layer's
// character-code conversion. Code page 65001 is UTF-8; 0 is the system's ANSI code page, which
// on Linux is UTF-8.
//
// A character that cannot be read ends the text there; a character the target lacks is left
// out. An unknown code page gives an empty text.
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
