// Conversion of whole texts between character-code formats.
//
// Three paths: a unit copy between equal formats; direct converters for the common pairs
// among UTF-8, UTF-16, UTF-32 and Shift-JIS, which skip a character that does not fit and go
// on; and a general path, one character at a time through the translation rules, which stops
// at the first character that does not fit. On x86-64 two direct converters, UTF-8 to
// UTF-16LE and Shift-JIS to UTF-8, take 64-byte stretches of plain text at once where they
// can; the results are the same as one character at a time.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "media/core/char_code.h"
#include "media/core/char_code_units.h"

namespace ZiDiv::char_code_convert_detail {

using namespace char_code_detail;

constexpr int UnitSizeOf(CharCodeFormat format) {
  return format == kCharCodeUtf16Le || format == kCharCodeUtf16Be   ? 2
         : format == kCharCodeUtf32Le || format == kCharCodeUtf32Be ? 4
                                                                    : 1;
}

// Bytes of a one-byte source before its terminator or its limit, whichever comes first.
// Finding the terminator once lets the character loop go without zero tests.
inline ptrdiff_t OneByteTextLength(const uint8_t* p, ptrdiff_t limit) {
  if (limit <= 0) return 0;  // an empty source may come without memory behind it
  if (limit == PTRDIFF_MAX) return ptrdiff_t(std::strlen(reinterpret_cast<const char*>(p)));
  const void* zero = std::memchr(p, 0, size_t(limit));
  return zero != nullptr ? static_cast<const uint8_t*>(zero) - p : limit;
}

// UTF-8 characters of one to three bytes, decoded without branching on their length when
// four bytes are known to be readable (mixed ASCII and kana would mispredict every branch).
// The length comes from the first byte's high nibble, 0 for the forms left to DecodeUtf8;
// the masks and shifts of each length pick the payload bits of the three bytes. A character
// that is not well formed (a following byte of another form than 10xxxxxx, an over-long form,
// a surrogate) is left to DecodeUtf8 too, which refuses it.
inline int DecodeShortUtf8(const uint8_t* p, uint32_t* code) {
  static constexpr uint8_t kShortLengths[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 0};
  struct Layout {
    uint8_t mask0, shift0, mask1, shift1, mask2;
  };
  static constexpr Layout kLayouts[4] = {
      {0, 0, 0, 0, 0}, {0x7F, 0, 0, 0, 0}, {0x1F, 6, 0x3F, 0, 0}, {0x0F, 12, 0x3F, 6, 0x3F}};
  // The smallest code of each length, and the following bytes each length must have.
  static constexpr uint32_t kShortest[4] = {0, 0, 0x80, 0x800};
  static constexpr uint32_t kFollowMask[4] = {0, 0, 0xC0, 0xC0C0};
  static constexpr uint32_t kFollowForm[4] = {0, 0, 0x80, 0x8080};
  const int length = kShortLengths[p[0] >> 4];
  const Layout& layout = kLayouts[length];
  const uint32_t value = uint32_t(p[0] & layout.mask0) << layout.shift0 |
                         uint32_t(p[1] & layout.mask1) << layout.shift1 | uint32_t(p[2] & layout.mask2);
  const uint32_t follow = uint32_t(p[1]) | uint32_t(p[2]) << 8;
  const bool well_formed = (follow & kFollowMask[length]) == kFollowForm[length] && value >= kShortest[length] &&
                           (value & 0xF800) != 0xD800;
  *code = value;
  return well_formed ? length : 0;
}

// Shuffles for UTF-8 to UTF-16 by blocks, indexed by the 12-bit mask of the positions in a
// block where characters end: each gathers the next four characters, all of one to three
// bytes, into four 32-bit lanes as (last byte, middle byte, first byte, 0), a missing byte
// being 0. `consumed` is the bytes the four take, 0 for masks that no four such characters
// make.
struct Utf8Shuffle {
  uint8_t lanes[16];
  uint8_t consumed;
};

const Utf8Shuffle* Utf8ShuffleTable() {
  static const struct Table {
    Utf8Shuffle at[4096];
    Table() {
      for (uint32_t ends = 0; ends < 4096; ++ends) {
        Utf8Shuffle& entry = at[ends];
        std::memset(entry.lanes, 0x80, sizeof entry.lanes);
        entry.consumed = 0;
        int start = 0, lane = 0;
        for (int i = 0; i < 12 && lane < 4; ++i) {
          if ((ends >> i & 1) == 0) continue;
          const int length = i - start + 1;
          if (length > 3) break;
          entry.lanes[4 * lane] = uint8_t(i);
          if (length >= 2) entry.lanes[4 * lane + 1] = uint8_t(i - 1);
          if (length == 3) entry.lanes[4 * lane + 2] = uint8_t(i - 2);
          start = i + 1;
          ++lane;
        }
        if (lane == 4) entry.consumed = uint8_t(start);
      }
    }
  } table;
  return table.at;
}

#if defined(__x86_64__)
// Bit masks of 64 bytes of UTF-8: bytes from 0x80, continuation bytes (0x80-0xBF), bytes
// from 0xE0 and bytes from 0xF0; and for the forms the standard refuses among characters of
// one to three bytes: the leads 0xC0 and 0xC1 (always over-long), the leads 0xE0 (over-long
// before a byte below 0xA0) and 0xED (a surrogate before a byte from 0xA0), and the bytes
// from 0xA0 among the continuation bytes.
struct Utf8Masks {
  uint64_t high, continuation, from_e0, from_f0, lead_c0_c1, lead_e0, lead_ed, from_a0;
};

inline Utf8Masks MaskUtf8(const uint8_t* p) {
  // Signed comparisons: 0x80-0xBF are -128..-65, 0xC0-0xFF are -64..-1.
  const __m128i below_c0 = _mm_set1_epi8(char(0xC0));
  const __m128i above_df = _mm_set1_epi8(char(0xDF));
  const __m128i above_ef = _mm_set1_epi8(char(0xEF));
  const __m128i above_9f = _mm_set1_epi8(char(0x9F));
  const __m128i even = _mm_set1_epi8(char(0xFE));
  Utf8Masks masks{0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const int shift = 16 * i;
    const auto mask = [](__m128i lanes) { return uint64_t(uint32_t(_mm_movemask_epi8(lanes))); };
    masks.high |= mask(bytes) << shift;
    masks.continuation |= mask(_mm_cmplt_epi8(bytes, below_c0)) << shift;
    masks.from_e0 |= mask(_mm_cmpgt_epi8(bytes, above_df)) << shift;
    masks.from_f0 |= mask(_mm_cmpgt_epi8(bytes, above_ef)) << shift;
    masks.lead_c0_c1 |= mask(_mm_cmpeq_epi8(_mm_and_si128(bytes, even), below_c0)) << shift;
    masks.lead_e0 |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE0)))) << shift;
    masks.lead_ed |= mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED)))) << shift;
    masks.from_a0 |= mask(_mm_cmpgt_epi8(bytes, above_9f)) << shift;
  }
  masks.from_e0 &= masks.high;
  masks.from_f0 &= masks.high;
  masks.from_a0 &= masks.continuation;
  return masks;
}

// True when every character that starts in the 64 bytes is one to three bytes long and well
// formed: each lead byte followed by exactly its continuation bytes, no over-long form and no
// surrogate. A lead in the last byte is checked with the block that starts at it.
inline bool IsShortUtf8(const Utf8Masks& masks) {
  const uint64_t leads = masks.high & ~masks.continuation;
  return masks.from_f0 == 0 && (leads << 1 | masks.from_e0 << 2) == masks.continuation &&
         masks.lead_c0_c1 == 0 && ((masks.lead_e0 << 1) & ~masks.from_a0) == 0 &&
         ((masks.lead_ed << 1) & masks.from_a0) == 0;
}

// UTF-16 bytes of the characters of 64 bytes of short UTF-8 that end inside them, and the
// bytes those characters take.
inline int MeasureShortUtf8(const Utf8Masks& masks, int* consumed) {
  uint64_t starts = ~masks.continuation;
  const int last = 63 - __builtin_clzll(starts);
  const int last_length = (masks.high >> last & 1) == 0 ? 1 : (masks.from_e0 >> last & 1) ? 3 : 2;
  *consumed = 64;
  if (last + last_length > 64) {
    starts &= ~(1ull << last);
    *consumed = last;
  }
  return 2 * __builtin_popcountll(starts);
}

// Converts UTF-8 whose characters are one to three bytes long and well formed (each lead
// byte followed by exactly its continuation bytes) into UTF-16LE, 64 bytes at a time while
// 80 bytes are readable and 160 bytes of room are left. The masks of a whole stretch are taken
// first, so finding where the next four characters end depends only on the masks and not on
// loading the bytes just reached. Stops at the first stretch of any other kind; the caller
// reads that one a character at a time. Returns whether it converted anything.
__attribute__((target("ssse3"))) bool Utf8ToUtf16Blocks(const uint8_t*& source_ref,
                                                        ptrdiff_t& available_ref,
                                                        uint8_t*& out_ref,
                                                        const uint8_t* out_end,
                                                        const Utf8Shuffle* shuffles) {
  const uint8_t* source = source_ref;
  ptrdiff_t available = available_ref;
  uint8_t* out = out_ref;
  const __m128i zero = _mm_setzero_si128();
  const __m128i pack = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i last_mask = _mm_set1_epi32(0x7F);
  const __m128i middle_mask = _mm_set1_epi32(0xFC0);
  const __m128i first_mask = _mm_set1_epi32(0xF000);
  while (available >= 80 && out_end - out >= 160) {
    const Utf8Masks masks = MaskUtf8(source);
    if (!IsShortUtf8(masks)) break;
    const uint64_t ends = ~masks.continuation >> 1;  // bit i: byte i is a character's last
    int position = 0;
    while (position <= 48) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + position));
      if (((masks.high >> position) & 0xFFFF) == 0) {  // ASCII: widen all sixteen
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
        position += 16;
        out += 32;
        continue;
      }
      const Utf8Shuffle& shuffle = shuffles[(ends >> position) & 0xFFF];
      const __m128i lanes = _mm_shuffle_epi8(
          bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle.lanes)));
      // last & 0x7F covers both an ASCII byte and a continuation byte; middle & 0x3F both a
      // continuation byte and the payload of a two-byte lead; first & 0x0F a three-byte lead.
      const __m128i codes = _mm_or_si128(
          _mm_and_si128(lanes, last_mask),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(lanes, 2), middle_mask),
                       _mm_and_si128(_mm_srli_epi32(lanes, 4), first_mask)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(codes, pack));
      position += shuffle.consumed;
      out += 8;
    }
    source += position;
    available -= position;
  }
  const bool converted = source != source_ref;
  source_ref = source;
  available_ref = available;
  out_ref = out;
  return converted;
}

// Lead bytes of Shift-JIS (0x81-0x9F, 0xE0-0xFC) among 64 bytes, as a bit mask.
inline uint64_t ShiftJisLeadMask(const uint8_t* p) {
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Unsigned range tests: byte - low <= high - low.
    const __m128i first = _mm_sub_epi8(bytes, _mm_set1_epi8(char(0x81)));
    const __m128i second = _mm_sub_epi8(bytes, _mm_set1_epi8(char(0xE0)));
    const __m128i in_first = _mm_cmpeq_epi8(_mm_min_epu8(first, _mm_set1_epi8(0x1E)), first);
    const __m128i in_second = _mm_cmpeq_epi8(_mm_min_epu8(second, _mm_set1_epi8(0x1C)), second);
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(in_first, in_second)))) << (16 * i);
  }
  return mask;
}

// Page 932 straight to UTF-8, indexed by a byte pair read big-endian (first byte * 256 +
// the byte after it): the UTF-8 bytes of the character that starts with the first byte (a
// double-byte character when it is a lead byte, else the single byte alone), in the low three
// bytes, and their count in the top byte. Built once from the forward table.
const uint32_t* ShiftJisUtf8Table(const uint16_t* forward) {
  static uint32_t table[65536];
  static std::once_flag once;
  std::call_once(once, [forward] {
    for (uint32_t pair = 0; pair < 65536; ++pair) {
      const uint32_t first = pair >> 8;
      const uint32_t code = forward[IsShiftJisLead(uint8_t(first)) ? pair : first];
      uint8_t bytes[4] = {0, 0, 0, 0};
      const int length = Utf8EncodedLength(code);
      EncodeUtf8(code, length, bytes);
      table[pair] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                    uint32_t(length) << 24;
    }
  });
  return table;
}

// Converts Shift-JIS to UTF-8, 64 bytes at a time while 80 bytes are readable and 256 bytes
// of room are left. Where characters start follows from the lead-byte mask alone: a byte
// after anything that is not a lead byte starts a character, and within a run of lead-range
// bytes every other byte, from the run's first, is a lead whose next byte is its second
// byte. So the characters decode without waiting for each other. Each character is stored as
// four bytes of which the ones after it are scratch, overwritten by the next character; the
// 16 bytes or more left to the caller's character-at-a-time loop write over the last scratch
// bytes. Returns whether it converted anything.
bool ShiftJisToUtf8Blocks(const uint8_t*& source_ref, ptrdiff_t& available_ref,
                          uint8_t*& out_ref, const uint8_t* out_end, const uint32_t* utf8) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint8_t* source = source_ref;
  ptrdiff_t available = available_ref;
  uint8_t* out = out_ref;
  while (available >= 80 && out_end - out >= 256) {
    const uint64_t leads = ShiftJisLeadMask(source);
    const uint64_t run_starts = leads & ~(leads << 1);
    // Adding the even run starts clears exactly the runs that start at even positions.
    const uint64_t even_runs = leads & ~(leads + (run_starts & kEven));
    const uint64_t lead_starts = (even_runs & kEven) | (leads & ~even_runs & ~kEven);
    uint64_t starts = ~(lead_starts << 1);
    int consumed = 64;
    if ((lead_starts >> 63) != 0) {  // the last character runs past the 64 bytes
      starts &= ~(1ull << 63);
      consumed = 63;
    }
    for (; starts != 0; starts &= starts - 1) {
      const uint8_t* p = source + __builtin_ctzll(starts);
      const uint32_t entry = utf8[uint32_t(p[0]) << 8 | p[1]];
      std::memcpy(out, &entry, 4);  // little-endian: the first byte lowest
      out += entry >> 24;
    }
    source += consumed;
    available -= consumed;
  }
  const bool converted = source != source_ref;
  source_ref = source;
  available_ref = available;
  out_ref = out;
  return converted;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Reads the next character of a direct converter's source; returns its length in bytes, or
// 0 at the end of the text (terminator, limit, unreadable or cut character). One-byte
// sources come with `available` already cut at their terminator.
template <CharCodeFormat kFrom>
inline int DecodeNext(const uint8_t* p, ptrdiff_t available, uint32_t* code) {
  if constexpr (kFrom == kCharCodeUtf8) {
    if (available >= 4) {
      const int length = DecodeShortUtf8(p, code);
      if (length != 0) return length;
    }
    if (available < 1) return 0;
    return DecodeUtf8(p, available, code);
  } else if constexpr (kFrom == kCharCodeShiftJis) {
    if (available < 1) return 0;
    return DecodeDoubleByte(p, available, IsShiftJisLead(p[0]), code);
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
                  const PageTables& page_tables) {
  const PageTables tables = page_tables;  // a local copy, not reloaded after every store
  constexpr int kOutUnit = UnitSizeOf(kTo);
  if constexpr (UnitSizeOf(kFrom) == 1) available = OneByteTextLength(source, available);
  uint32_t code = 0;
  // UTF-8 to UTF-16LE, the pair every wide platform call needs, goes by blocks of short
  // characters where it can (x86-64).
  constexpr bool kBlocks = kFrom == kCharCodeUtf8 && kTo == kCharCodeUtf16Le;
  if (destination == nullptr) {
    int needed = 0;
    for (int length;;) {
#if defined(__x86_64__)
      if constexpr (kBlocks) {
        if (available >= 64) {
          const Utf8Masks masks = MaskUtf8(source);
          if (IsShortUtf8(masks)) {
            int consumed = 0;
            needed += MeasureShortUtf8(masks, &consumed);
            source += consumed;
            available -= consumed;
            continue;
          }
        }
      }
#endif
      if ((length = DecodeNext<kFrom>(source, available, &code)) == 0) break;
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
#if defined(__x86_64__)
  const bool use_blocks = kBlocks && HasSsse3();
  const Utf8Shuffle* shuffles = use_blocks ? Utf8ShuffleTable() : nullptr;
  const uint32_t* shift_jis_utf8 = nullptr;
#endif
  for (int length;;) {
#if defined(__x86_64__)
    if constexpr (kBlocks) {
      if (use_blocks && Utf8ToUtf16Blocks(source, available, out, out_end, shuffles)) continue;
    }
    if constexpr (kFrom == kCharCodeShiftJis && kTo == kCharCodeUtf8) {
      if (available >= 80 && out_end - out >= 256) {
        if (shift_jis_utf8 == nullptr) shift_jis_utf8 = ShiftJisUtf8Table(tables.forward);
        if (ShiftJisToUtf8Blocks(source, available, out, out_end, shift_jis_utf8)) continue;
      }
    }
#endif
    if ((length = DecodeNext<kFrom>(source, available, &code)) == 0) break;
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
  if (copied > 0) std::memmove(destination, source, size_t(copied) * unit);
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
