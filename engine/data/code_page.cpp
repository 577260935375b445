#include "engine/data/code_page.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/core/char_code.h"

namespace engine {
namespace code_page_detail {

int FormatOf(int code_page) { return code_page == 0 ? SystemAnsiCodePage() : code_page; }

// What stands for a character that cannot be converted, as the system's conversion puts it and
// goes on: "・" for bytes of code page 932 that name no character, U+FFFD for bytes of UTF-8 that
// form none (and for a lone surrogate), and "?" in a code page for a character it lacks.
char16_t Replacement(int from, int to) {
  if (to != kCodePageUtf8 && to != ZiDiv::kCharCodeUtf16Le) return u'?';
  if (from == 932) return u'\u30FB';
  return from == kCodePageUtf8 || from == ZiDiv::kCharCodeUtf16Le ? u'\uFFFD' : u'?';
}

// The bytes of `unit` in the output string of format `to`.
void AppendUnit(std::string& out, char16_t unit, int to) {
  if (to != kCodePageUtf8) {
    out.push_back(static_cast<char>(unit));  // "?"
  } else if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else {
    out.push_back(static_cast<char>(0xE0 | unit >> 12));
    out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}
void AppendUnit(std::u16string& out, char16_t unit, int) { out.push_back(unit); }

// The length of the well-formed UTF-8 sequence at text[i], or 0 when none starts there; then
// `skip` is the length of the part that could still have begun one (at least 1).
size_t Utf8SequenceAt(std::string_view text, size_t i, size_t& skip) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  skip = 1;
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    const uint8_t next = static_cast<uint8_t>(text[i + k]);
    if (k == 1 ? next < low || next > high : next < 0x80 || next > 0xBF) return 0;
    skip = k + 1;
  }
  return length;
}

// The text with every part that forms no UTF-8 character replaced by U+FFFD.
std::string WellFormedUtf8(std::string_view text) {
  std::string out;
  size_t i = 0;
  size_t kept = 0;  // text[kept, i) is well-formed and not copied yet
  while (i < text.size()) {
    size_t skip = 0;
    const size_t length = Utf8SequenceAt(text, i, skip);
    if (length != 0) {
      i += length;
      continue;
    }
    out.append(text.substr(kept, i - kept));
    out.append("\xEF\xBF\xBD");
    i += skip;
    kept = i;
  }
  if (kept == 0) return std::string(text);
  out.append(text.substr(kept));
  return out;
}

// The text with every lone surrogate replaced by U+FFFD; for a code page, which has no
// characters beyond the Basic Multilingual Plane, every pair of surrogates by "?" as well.
std::u16string WellFormedUtf16(std::u16string_view text, bool pairs_lacked) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const char16_t unit = out[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      if (pairs_lacked) out.replace(i, 2, 1, u'?');
      else ++i;
      continue;
    }
    out[i] = u'\uFFFD';
  }
  return out;
}

// Converts units of one format into a result string of another, through the media layer.
// `room` is the most output bytes one source unit can give. A character the media layer cannot
// convert comes out as a zero unit, which is replaced; a zero unit of the source passes as one.
template <typename Out, typename In>
Out ConvertPiece(const In* source, size_t units, int from, int to, size_t room) {
  if (units == 0 || units > static_cast<size_t>(INT_MAX) / (room + 1) / sizeof(In)) return Out();
  const int size = static_cast<int>(units * room + sizeof(typename Out::value_type));
  Out out(static_cast<size_t>(size) / sizeof(typename Out::value_type), 0);
  const int written = ZiDiv::ConvertCodeFormatString(source, static_cast<int>(units), from,
                                                     out.data(), size, to);
  // The count includes the terminator; 0 or -1 when the formats are unknown.
  const int kept = written > 0 ? written / static_cast<int>(sizeof(typename Out::value_type)) - 1 : 0;
  out.resize(static_cast<size_t>(kept));
  if (out.find(typename Out::value_type{0}) == Out::npos) return out;
  Out replaced;
  for (const auto unit : out) {
    if (unit != 0) replaced.push_back(unit);
    else AppendUnit(replaced, Replacement(from, to), to);
  }
  return replaced;
}

template <typename Out, typename In>
Out Convert(const In* source, size_t units, int from, int to, size_t room) {
  const std::basic_string_view<In> text(source, units);
  if (text.find(In{0}) == std::basic_string_view<In>::npos) return ConvertPiece<Out>(source, units, from, to, room);
  Out out;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(In{0}, start);
    if (end == std::basic_string_view<In>::npos) end = text.size();
    out += ConvertPiece<Out>(source + start, end - start, from, to, room);
    if (end < text.size()) out.push_back(0);
    start = end + 1;
  }
  return out;
}

template <typename Out>
Out FromUtf8(std::string_view text, int to, size_t room) {
  const std::string whole = WellFormedUtf8(text);
  return Convert<Out>(whole.data(), whole.size(), kCodePageUtf8, to, room);
}

template <typename Out>
Out FromUtf16(std::u16string_view text, int to, size_t room) {
  const std::u16string whole = WellFormedUtf16(text, to != kCodePageUtf8);
  return Convert<Out>(whole.data(), whole.size(), ZiDiv::kCharCodeUtf16Le, to, room);
}

}  // namespace code_page_detail

int SystemAnsiCodePage() { return kCodePageUtf8; }

std::u16string CodePageToUtf16(std::string_view bytes, int code_page) {
  const int from = code_page_detail::FormatOf(code_page);
  if (from == kCodePageUtf8) return code_page_detail::FromUtf8<std::u16string>(bytes, ZiDiv::kCharCodeUtf16Le, 2);
  return code_page_detail::Convert<std::u16string>(bytes.data(), bytes.size(), from, ZiDiv::kCharCodeUtf16Le, 2);
}

std::string Utf16ToCodePage(std::u16string_view text, int code_page) {
  return code_page_detail::FromUtf16<std::string>(text, code_page_detail::FormatOf(code_page), 3);
}

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  const int from = code_page_detail::FormatOf(code_page);
  if (from == kCodePageUtf8) return code_page_detail::WellFormedUtf8(bytes);
  return code_page_detail::Convert<std::string>(bytes.data(), bytes.size(), from, kCodePageUtf8, 3);
}

std::string Utf8ToCodePageText(std::string_view text, int code_page) {
  const int to = code_page_detail::FormatOf(code_page);
  if (to == kCodePageUtf8) return code_page_detail::WellFormedUtf8(text);
  return code_page_detail::FromUtf16<std::string>(Utf8ToUtf16(text), to, 2);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  return code_page_detail::FromUtf8<std::u16string>(text, ZiDiv::kCharCodeUtf16Le, 2);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return code_page_detail::FromUtf16<std::string>(text, kCodePageUtf8, 3);
}

}  // namespace engine
