#include "media/file/file_core.h"

#include <cstdlib>
#include <cstring>

namespace ZiDiv::file_core_detail {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes one UTF-8 character at `text` (not at the terminator); advances past it.
char32_t DecodeUtf8(const unsigned char*& text) {
  unsigned char lead = *text++;
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
  if (lead >= 0xF5) extra = -1;
  if (extra < 0) return kReplacement;
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((*text & 0xC0) != 0x80) return kReplacement;  // stops at the terminator too
    code = (code << 6) | (*text++ & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

}  // namespace ZiDiv::file_core_detail

namespace ZiDiv::file_core {

void* AllocZeroed(std::size_t size, const char*, int) { return std::calloc(1, size == 0 ? 1 : size); }

void Free(void* memory) { std::free(memory); }

void Log(const char*) {}

std::string WideToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    char32_t code = *text;
    if (code >= 0xD800 && code <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
      ++text;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = file_core_detail::kReplacement;
    }
    file_core_detail::AppendUtf8(out, code);
  }
  return out;
}

std::u16string Utf8ToWide(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* cursor = reinterpret_cast<const unsigned char*>(text);
  while (*cursor != 0) {
    char32_t code = file_core_detail::DecodeUtf8(cursor);
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

int NarrowToWide(const char* text, char16_t* destination, std::size_t size) {
  std::u16string wide = Utf8ToWide(text);
  if ((wide.size() + 1) * sizeof(char16_t) > size) return -1;
  std::memcpy(destination, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return static_cast<int>((wide.size() + 1) * sizeof(char16_t));
}

int WideToNarrow(const char16_t* text, char* destination, std::size_t size) {
  std::string narrow = WideToUtf8(text);
  if (narrow.size() + 1 > size) return -1;
  std::memcpy(destination, narrow.c_str(), narrow.size() + 1);
  return static_cast<int>(narrow.size() + 1);
}

}  // namespace ZiDiv::file_core
