#pragma once
// Encoding and decoding of single characters, shared by the character functions and the
// text converters of media/core. Private to media/core.
#include <cstddef>
#include <cstdint>

#include "media/core/char_code.h"

namespace ZiDiv::char_code_detail {

inline bool IsShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

inline bool IsCodePage(CharCodeFormat format) {
  return format == kCharCodeShiftJis || format == kCharCodeGb2312 || format == kCharCodeUhc ||
         format == kCharCodeBig5 || format == kCharCodeWindows1252 ||
         format == kCharCodeIso8859_15;
}

template <bool kBig>
inline uint32_t Load16(const uint8_t* p) {
  return kBig ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}
template <bool kBig>
inline uint32_t Load32(const uint8_t* p) {
  return kBig ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
template <bool kBig>
inline void Store16(uint8_t* p, uint32_t v) {
  p[kBig ? 1 : 0] = uint8_t(v);
  p[kBig ? 0 : 1] = uint8_t(v >> 8);
}
template <bool kBig>
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[kBig ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// Length of a UTF-8 character by its first byte; -1 for a byte that starts none.
inline int Utf8Length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xC0) return -1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  if (b < 0xFE) return 6;
  return -1;
}

// The decoders below read one character that is not the terminator, with `available` bytes
// readable. They return its length in bytes, or 0 when it cannot be read, crosses the limit or
// is cut by a zero unit (which ends the text).

// A character of a double-byte page: two bytes when the first is a lead byte of the page.
inline int DecodeDoubleByte(const uint8_t* p, ptrdiff_t available, bool lead, uint32_t* code) {
  if (!lead) {
    *code = p[0];
    return 1;
  }
  if (available < 2 || p[1] == 0) return 0;
  *code = uint32_t(p[0]) << 8 | p[1];
  return 2;
}

template <bool kBig>
inline int DecodeUtf16(const uint8_t* p, ptrdiff_t available, uint32_t* code) {
  const uint32_t high = Load16<kBig>(p);
  if (!IsHighSurrogate(high)) {
    *code = high;
    return 2;
  }
  if (available < 4) return 0;
  const uint32_t low = Load16<kBig>(p + 2);
  if (low == 0) return 0;
  *code = 0x10000 + ((high & 0x3FF) << 10) + (low & 0x3FF);
  return 4;
}

// A UTF-8 character as the standard defines it: the shortest form of a code point up to
// U+10FFFF that is no surrogate, two to four bytes after an ASCII one, each following byte of
// the form 10xxxxxx. Over-long forms (C0 AF would be "/"), surrogates, values past U+10FFFF,
// the five- and six-byte forms and a following byte of any other form cannot be read.
inline int DecodeUtf8(const uint8_t* p, ptrdiff_t available, uint32_t* code) {
  const uint8_t first = p[0];
  if (first < 0x80) {
    *code = first;
    return 1;
  }
  const int length = Utf8Length(first);
  if (length < 2 || length > 4 || available < length) return 0;
  uint32_t value = first & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    // A zero byte fails this test too, so a character never reaches past the terminator.
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3F);
  }
  static constexpr uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

inline int Utf8EncodedLength(uint32_t code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  if (code < 0x10000) return 3;
  if (code < 0x200000) return 4;
  if (code < 0x4000000) return 5;
  if (code < 0x80000000u) return 6;
  return 0;
}

inline int Utf16EncodedLength(uint32_t code) {
  if (code < 0x10000) return 2;
  return code <= 0x10FFFF ? 4 : 0;
}

inline void EncodeUtf8(uint32_t code, int length, uint8_t* p) {
  if (length == 1) {
    p[0] = uint8_t(code);
    return;
  }
  static constexpr uint8_t kFirstMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = length - 1; i > 0; --i) {
    p[i] = uint8_t(0x80 | (code & 0x3F));
    code >>= 6;
  }
  p[0] = uint8_t(kFirstMarks[length] | code);
}

template <bool kBig>
inline void EncodeUtf16(uint32_t code, int length, uint8_t* p) {
  if (length == 2) {
    Store16<kBig>(p, code);
    return;
  }
  Store16<kBig>(p, 0xD800 | (((code >> 10) - 64) & 0x3FF));
  Store16<kBig>(p + 2, 0xDC00 | (code & 0x3FF));
}

// Bytes the code takes in the format; 0 when it cannot be written there.
inline int EncodedLength(uint32_t code, CharCodeFormat format) {
  switch (format) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5: return code < 256 ? 1 : 2;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii: return 1;
    case kCharCodeUtf16Le:
    case kCharCodeUtf16Be: return Utf16EncodedLength(code);
    case kCharCodeUtf32Le:
    case kCharCodeUtf32Be: return 4;
    case kCharCodeUtf8: return Utf8EncodedLength(code);
    default: return 0;
  }
}

// Writes the code; the caller has checked EncodedLength.
inline void Encode(uint32_t code, CharCodeFormat format, uint8_t* p) {
  switch (format) {
    case kCharCodeShiftJis:
    case kCharCodeGb2312:
    case kCharCodeUhc:
    case kCharCodeBig5:
      if (code < 256) {
        p[0] = uint8_t(code);
      } else {
        p[0] = uint8_t(code >> 8);
        p[1] = uint8_t(code);
      }
      return;
    case kCharCodeWindows1252:
    case kCharCodeIso8859_15:
    case kCharCodeAscii: p[0] = uint8_t(code); return;
    case kCharCodeUtf16Le: EncodeUtf16<false>(code, Utf16EncodedLength(code), p); return;
    case kCharCodeUtf16Be: EncodeUtf16<true>(code, Utf16EncodedLength(code), p); return;
    case kCharCodeUtf32Le: Store32<false>(p, code); return;
    case kCharCodeUtf32Be: Store32<true>(p, code); return;
    case kCharCodeUtf8: EncodeUtf8(code, Utf8EncodedLength(code), p); return;
    default: return;
  }
}

// The tables of a code page, built on first use; null for any other format.
CodePageTables* BuiltTables(CharCodeFormat format);

// Whether b starts a two-byte character of page 936, 949 or 950: only where the page has
// two-byte characters that start with it (0x80 is a character of its own in page 936).
bool IsDoubleBytePageLead(CharCodeFormat format, uint8_t b);

// Reads the character at `p` with at most `available` bytes readable before a limit the
// caller set. Returns its code (0 at the terminator) and stores its length in bytes: the unit
// size at the terminator, 0 for a character that cannot be read, is cut by a zero unit or
// crosses the limit.
uint32_t ReadLimited(const uint8_t* p, CharCodeFormat format, ptrdiff_t available, int* length);

}  // namespace ZiDiv::char_code_detail
