/*
 * Converts texts between UTF-8, UTF-16 and the game's code page, and validates and measures UTF-8.
 * GameCharSet picks a locale name, whose digits after the dot give the code page number. Functions
 * that return a reference lend a slot of their own static ring, so a caller that keeps a result
 * must copy it.
 */
#include "engine/data/text_encoding.h"

#include <array>

#include "engine/data/code_page.h"

namespace engine {

int32_t GameCharSet = 1;

const char* const GameLocaleTable[kGameLocaleCount] = {
    "jpn_jpn.932",  "jpn_jpn.932",  "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
    "ENU_USA.1252", "DEU_DEU.1252", "",            "",            "",
};

namespace text_encoding_detail {

// Lends ten slots in turn, so several results can be in use at once. The index steps 1, 2, ... 9,
// 0, 1: the eleventh call overwrites what the first returned.
template <typename T>
class ResultRing {
 public:
  T& Next() {
    index_ = (index_ + 1) % 10;
    return slots_[index_];
  }

 private:
  std::array<T, 10> slots_;
  int index_ = 0;
};

std::u16string_view SkipByteOrderMark(std::u16string_view text) {
  if (text.size() >= 2 && (text[0] == 0xFEFF || text[0] == 0xFFFE)) text.remove_prefix(1);
  return text;
}

// Bytes of the control sequence that starts at text[i] (a 0x01), or -1 when its length byte
// is missing or larger than 15.
int ControlSequenceLength(std::string_view text, size_t i) {
  // The length byte counts itself but not the 0x01: in 01 03 41 42 it is 3, so the sequence takes
  // 3 + 1 = 4 bytes.
  if (i + 1 >= text.size()) return -1;
  int length = static_cast<uint8_t>(text[i + 1]);
  if (length > 15) return -1;
  return length + 1;
}

}  // namespace text_encoding_detail

const char* GameLocale() {
  // A character set outside the table falls back to entry 1.
  int index = GameCharSet >= 0 && GameCharSet < kGameLocaleCount ? GameCharSet : 1;
  return GameLocaleTable[index];
}

int CodePageOfLocale(std::string_view locale) {
  size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return 0;
  int value = 0;
  // Stops at the first non-digit: "KOR_KOR.949" runs 9, 94, 949. The cap returns 0 long before
  // value could overflow.
  for (size_t i = dot + 1; i < locale.size() && locale[i] >= '0' && locale[i] <= '9'; ++i) {
    value = value * 10 + (locale[i] - '0');
    if (value > 99999) return 0;
  }
  return value;
}

const std::u16string& Utf8ToWide(std::string_view text) {
  static text_encoding_detail::ResultRing<std::u16string> ring;
  std::u16string& slot = ring.Next();
  slot = Utf8ToUtf16(text);
  return slot;
}

const std::string& WideToUtf8(std::u16string_view text) {
  static text_encoding_detail::ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  slot = Utf16ToUtf8(text);
  return slot;
}

const std::string& WideToCodePage(std::u16string_view text, std::string_view locale) {
  static text_encoding_detail::ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  slot = Utf16ToCodePage(text_encoding_detail::SkipByteOrderMark(text), CodePageOfLocale(locale));
  return slot;
}

const std::string& Utf8ToCodePage(std::string_view text, std::string_view locale) {
  static text_encoding_detail::ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  slot = Utf8ToCodePageText(text, CodePageOfLocale(locale));
  return slot;
}

const std::string& CodePageToUtf8(std::string_view text, std::string_view locale,
                                  int* out_length) {
  static text_encoding_detail::ResultRing<std::string> ring;
  std::string& slot = ring.Next();
  if (text.empty()) {
    slot.clear();
  } else {
    // The int argument selects the overload that takes a code page number; passing the locale
    // would call this function again.
    slot = engine::CodePageToUtf8(text, CodePageOfLocale(locale));
  }
  if (out_length != nullptr) *out_length = static_cast<int>(slot.size());
  return slot;
}

// Converts only the stretches between control sequences and copies the sequences byte for byte.
// With 41 01 02 05 42, the pieces 41 and 42 are converted and 01 02 05 is copied.
std::string CodePageTextToUtf8(std::string_view text, std::string_view locale) {
  if (text.find('\x01') == std::string_view::npos) return CodePageToUtf8(text, locale);
  std::string out;
  size_t piece_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x01') {
      ++i;
      continue;
    }
    out += CodePageToUtf8(text.substr(piece_start, i - piece_start), locale);
    int length = text_encoding_detail::ControlSequenceLength(text, i);
    // One malformed sequence discards the pieces gathered so far, and the whole text is converted
    // as ordinary characters.
    if (length < 0) return CodePageToUtf8(text, locale);
    // A sequence cut by the end of the text passes with what there is of it.
    size_t take = std::min(static_cast<size_t>(length), text.size() - i);
    out.append(text.substr(i, take));
    i += take;
    piece_start = i;
  }
  out += CodePageToUtf8(text.substr(piece_start), locale);
  return out;
}

bool IsValidUtf8(const char* text) {
  if (text == nullptr) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  while (*p != 0) {
    uint8_t lead = *p;
    // The lead byte tells how many bytes follow: E3 & F0 is E0, so two. A stray continuation byte
    // such as 81 gives -1.
    int follow = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (follow < 0) return false;
    if (follow > 0) {
      uint8_t first = p[1];
      if (first < 0x80 || first > 0xBF) return false;
      for (int k = 2; k <= follow; ++k) {
        // A zero byte fails this test too, so the walk never passes the terminator.
        if ((p[k] & 0xC0) != (first & 0xC0)) return false;
      }
    }
    p += follow + 1;
  }
  return true;
}

Utf8Measure MeasureUtf8Text(std::string_view text) {
  Utf8Measure result;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int length = lead >= 0x20 && lead <= 0x7E ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // Control bytes and bytes that cannot lead a character add no width. They count in
    // result.bytes only when a measured character follows them.
    if (length == 0) {
      ++i;
      continue;
    }
    // A character cut by the end of the text is not counted.
    if (i + length > text.size()) break;
    // Widths are in half-width cells: 41 E3 81 82 adds 1 + 2 = 3 and ends at byte 4.
    bool halfwidth = length == 1 || (length == 3 && lead == 0xEF &&
                                     static_cast<uint8_t>(text[i + 1]) >= 0xBC);
    result.width += halfwidth ? 1 : 2;
    i += length;
    result.bytes = static_cast<int>(i);
  }
  return result;
}

}  // namespace engine
