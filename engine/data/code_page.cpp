#include "engine/data/code_page.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <map>

namespace engine {
namespace code_page_detail {

// One converter per code page and direction, opened on first use.
iconv_t Converter(int code_page, bool to_utf16) {
  static std::map<std::pair<int, bool>, iconv_t> cache;
  auto key = std::make_pair(code_page, to_utf16);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::string name = "CP" + std::to_string(code_page);
  iconv_t converter = to_utf16 ? iconv_open("UTF-16LE", name.c_str())
                               : iconv_open(name.c_str(), "UTF-16LE");
  cache.emplace(key, converter);
  return converter;
}

bool Usable(iconv_t converter) { return converter != reinterpret_cast<iconv_t>(-1); }

}  // namespace code_page_detail

int SystemAnsiCodePage() { return kCodePageUtf8; }

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || i + length > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t code = lead & (0x7F >> length);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (!ok || (length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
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
  return out;
}

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  if (code_page == 0) code_page = SystemAnsiCodePage();
  if (code_page == kCodePageUtf8) return Utf8ToUtf16(bytes);
  iconv_t converter = code_page_detail::Converter(code_page, true);
  if (!code_page_detail::Usable(converter)) return Utf8ToUtf16(bytes);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::u16string out(bytes.size() + 1, u'\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* write = reinterpret_cast<char*>(out.data());
  size_t out_left = out.size() * sizeof(char16_t);
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &write, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: one unit per byte is always enough
    // An invalid or cut character: one replacement for its first byte, then go on.
    if (out_left < sizeof(char16_t)) break;
    char16_t replacement = 0xFFFD;
    std::char_traits<char>::copy(write, reinterpret_cast<const char*>(&replacement), sizeof replacement);
    write += sizeof replacement;
    out_left -= sizeof replacement;
    ++in;
    --in_left;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize((write - reinterpret_cast<char*>(out.data())) / sizeof(char16_t));
  return out;
}

std::string Utf16ToCodePage(std::u16string_view text, int code_page) {
  if (code_page == 0) code_page = SystemAnsiCodePage();
  if (code_page == kCodePageUtf8) return Utf16ToUtf8(text);
  iconv_t converter = code_page_detail::Converter(code_page, false);
  if (!code_page_detail::Usable(converter)) return Utf16ToUtf8(text);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 4 + 4, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t in_left = text.size() * sizeof(char16_t);
  char* write = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(converter, &in, &in_left, &write, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG || out_left == 0) break;
    // A character the code page lacks (or a lone surrogate): "?" in its place.
    *write++ = '?';
    --out_left;
    bool pair = in_left >= 4 && (reinterpret_cast<const char16_t*>(in)[0] & 0xFC00) == 0xD800 &&
                (reinterpret_cast<const char16_t*>(in)[1] & 0xFC00) == 0xDC00;
    size_t skip = pair ? 4 : 2;
    in += skip;
    in_left -= skip;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(write - out.data());
  return out;
}

}  // namespace engine
