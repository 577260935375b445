// Conversion of whole texts between character-code formats.
//
// Three paths: a unit copy between equal formats; direct converters for the common pairs
// among UTF-8, UTF-16, UTF-32 and Shift-JIS, which skip a character that does not fit and go
// on; and a general path, one character at a time through the translation rules, which stops
// at the first character that does not fit.
#include <cstdint>
#include <cstring>
#include <utility>

#include "media/core/char_code.h"
#include "media/core/char_code_units.h"

namespace ZiDiv::char_code_convert_detail {

using namespace char_code_detail;

constexpr int UnitSizeOf(CharCodeFormat format) {
  return format == kCharCodeUtf16Le || format == kCharCodeUtf16Be   ? 2
         : format == kCharCodeUtf32Le || format == kCharCodeUtf32Be ? 4
                                                                    : 1;
}

// Reads the next character of a direct converter's source; returns its length in bytes, or
// 0 at the end of the text (terminator, limit, unreadable or cut character).
template <CharCodeFormat kFrom>
inline int DecodeNext(const uint8_t* p, ptrdiff_t available, uint32_t* code) {
  if constexpr (kFrom == kCharCodeShiftJis || kFrom == kCharCodeUtf8) {
    if (available < 1 || p[0] == 0) return 0;
    if (p[0] < 0x80) {
      *code = p[0];
      return 1;
    }
    if constexpr (kFrom == kCharCodeUtf8)
      return DecodeUtf8(p, available, code);
    else
      return DecodeDoubleByte<kCharCodeShiftJis>(p, available, code);
  } else if constexpr (kFrom == kCharCodeUtf16Le || kFrom == kCharCodeUtf16Be) {
    if (available < 2 || (p[0] | p[1]) == 0) return 0;
    return DecodeUtf16<kFrom == kCharCodeUtf16Be>(p, available, code);
  } else {
    if (available < 4) return 0;
    *code = Load32<kFrom == kCharCodeUtf32Be>(p);
    return *code == 0 ? 0 : 4;
  }
}

struct PageTables {
  const uint16_t* forward;  // page 932, for a Shift-JIS source
  const uint16_t* reverse;  // page 932, for a Shift-JIS target
};

// Maps a source code to the target's code; false drops the character.
template <CharCodeFormat kFrom, CharCodeFormat kTo>
inline bool MapCode(uint32_t* code, const PageTables& tables) {
  if constexpr (kFrom == kCharCodeShiftJis) *code = tables.forward[*code];
  if constexpr (kTo == kCharCodeShiftJis) {
    if (*code > 0xFFFF) return false;
    *code = tables.reverse[*code];
  } else if constexpr (kTo == kCharCodeAscii) {
    if (*code > 255) return false;
  }
  return true;
}

template <CharCodeFormat kFrom, CharCodeFormat kTo>
int ConvertDirect(const uint8_t* source, ptrdiff_t available, uint8_t* destination, int size,
                  const PageTables& tables) {
  constexpr int kOutUnit = UnitSizeOf(kTo);
  uint32_t code = 0;
  if (destination == nullptr) {
    int needed = 0;
    for (int length; (length = DecodeNext<kFrom>(source, available, &code)) != 0;) {
      source += length;
      available -= length;
      if (MapCode<kFrom, kTo>(&code, tables)) needed += EncodedLength(code, kTo);
    }
    return needed + kOutUnit;
  }
  if (size < kOutUnit) return 0;
  uint8_t* out = destination;
  // Room for characters, the terminator's room kept aside.
  const uint8_t* const out_end = destination + (size - kOutUnit);
  for (int length; (length = DecodeNext<kFrom>(source, available, &code)) != 0;) {
    source += length;
    available -= length;
    if (!MapCode<kFrom, kTo>(&code, tables)) continue;
    const int n = EncodedLength(code, kTo);
    if (n == 0 || n > out_end - out) continue;  // skipped: a later, shorter one may fit
    Encode(code, kTo, out);
    out += n;
  }
  std::memset(out, 0, kOutUnit);
  return int(out - destination) + kOutUnit;
}

using DirectConverter = int (*)(const uint8_t*, ptrdiff_t, uint8_t*, int, const PageTables&);

constexpr CharCodeFormat kDirectSources[6] = {kCharCodeShiftJis, kCharCodeUtf16Le,
                                              kCharCodeUtf16Be,  kCharCodeUtf32Le,
                                              kCharCodeUtf32Be,  kCharCodeUtf8};
constexpr CharCodeFormat kDirectTargets[7] = {kCharCodeShiftJis, kCharCodeUtf16Le,
                                              kCharCodeUtf16Be,  kCharCodeAscii,
                                              kCharCodeUtf32Le,  kCharCodeUtf32Be,
                                              kCharCodeUtf8};

template <int kSource, int kTarget>
constexpr DirectConverter PickConverter() {
  constexpr CharCodeFormat from = kDirectSources[kSource];
  constexpr CharCodeFormat to = kDirectTargets[kTarget];
  if constexpr (from == to)
    return nullptr;
  else
    return &ConvertDirect<from, to>;
}

template <int kSource, int... kTargets>
constexpr void FillRow(DirectConverter* row, std::integer_sequence<int, kTargets...>) {
  ((row[kTargets] = PickConverter<kSource, kTargets>()), ...);
}

struct DirectConverterTable {
  DirectConverter at[6][7];
  constexpr DirectConverterTable() : at{} {
    using Targets = std::make_integer_sequence<int, 7>;
    FillRow<0>(at[0], Targets{});
    FillRow<1>(at[1], Targets{});
    FillRow<2>(at[2], Targets{});
    FillRow<3>(at[3], Targets{});
    FillRow<4>(at[4], Targets{});
    FillRow<5>(at[5], Targets{});
  }
};
constexpr DirectConverterTable kDirectConverters;

template <size_t kCount>
int IndexOf(const CharCodeFormat (&formats)[kCount], CharCodeFormat format) {
  for (size_t i = 0; i < kCount; ++i)
    if (formats[i] == format) return int(i);
  return -1;
}

// Equal formats: a copy of the units, cut by units when the destination is short.
int CopyUnits(const uint8_t* source, int source_length, uint8_t* destination, int size,
              int unit) {
  int units = 0;
  for (;; ++units) {
    if (source_length >= 0 && units >= source_length) break;
    const uint8_t* p = source + ptrdiff_t(units) * unit;
    bool zero = true;
    for (int i = 0; i < unit; ++i) zero = zero && p[i] == 0;
    if (zero) break;
  }
  if (destination == nullptr) return (units + 1) * unit;
  if (size < unit) return 0;
  const int copied = units < (size - unit) / unit ? units : (size - unit) / unit;
  std::memmove(destination, source, size_t(copied) * unit);
  std::memset(destination + ptrdiff_t(copied) * unit, 0, unit);
  return (copied + 1) * unit;
}

// Every other pair: one character at a time through the translation rules.
int ConvertGeneral(const uint8_t* source, int source_length, CharCodeFormat from,
                   uint8_t* destination, int size, CharCodeFormat to) {
  const int out_unit = GetCodeFormatUnitSize(to);
  if (out_unit < 0) return 0;
  const int in_unit = GetCodeFormatUnitSize(from);
  if (destination != nullptr) {
    if (size < out_unit) return 0;
    std::memset(destination, 0, out_unit);
  }
  ptrdiff_t available = PTRDIFF_MAX;
  if (source_length >= 0 && in_unit > 0) available = ptrdiff_t(source_length) * in_unit;
  int written = 0;
  for (;;) {
    int length = 0;
    const uint32_t code = ReadLimited(source, from, available, &length);
    if (code == 0) break;
    const uint32_t translated = TranslateCharCodeBody(code, from, to);
    const int n = EncodedLength(translated, to);
    if (n == 0) break;
    if (destination != nullptr) {
      if (size - written < n + out_unit) break;
      Encode(translated, to, destination + written);
    }
    written += n;
    source += length;
    available -= length;
    if (destination != nullptr && size - written <= out_unit) break;
  }
  if (destination != nullptr) std::memset(destination + written, 0, out_unit);
  return written + out_unit;
}

}  // namespace ZiDiv::char_code_convert_detail

namespace ZiDiv {

int ConvertCodeFormatString(const void* source, int source_length, CharCodeFormat source_format,
                            void* destination, int destination_size,
                            CharCodeFormat destination_format) {
  using namespace char_code_convert_detail;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  CodePageTables* from_tables = BuiltTables(source_format);
  CodePageTables* to_tables = BuiltTables(destination_format);

  if (source_format == destination_format) {
    const int unit = GetCodeFormatUnitSize(source_format);
    if (unit < 0) return -1;
    return CopyUnits(in, source_length, out, destination_size, unit);
  }

  const int from = IndexOf(kDirectSources, source_format);
  const int to = IndexOf(kDirectTargets, destination_format);
  if (from >= 0 && to >= 0) {
    const int in_unit = GetCodeFormatUnitSize(source_format);
    const ptrdiff_t available =
        source_length < 0 ? PTRDIFF_MAX : ptrdiff_t(source_length) * in_unit;
    PageTables tables{from_tables != nullptr ? from_tables->forward : nullptr,
                      to_tables != nullptr ? to_tables->reverse : nullptr};
    return kDirectConverters.at[from][to](in, available, out, destination_size, tables);
  }
  return ConvertGeneral(in, source_length, source_format, out, destination_size,
                        destination_format);
}

}  // namespace ZiDiv
