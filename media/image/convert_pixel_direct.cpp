// The specialised loops of the conversion blit for the common layouts. Each pair of layouts
// gets its own inner loop with every shift and mask known at compile time.
//
// From sources with 8-bit channels (24- and 32-bit layouts, palettes) the loops give exactly
// the values of the general path. From 16-bit sources they widen a channel by a plain left
// shift (a 5-bit 31 becomes 248, a 1-bit alpha 1 becomes 255), which is what those pairs have
// always produced; the general path would use the fraction rule instead.
#include <cstring>
#include <utility>

#include "media/image/convert_pixel_internal.h"
#include "media/image/pixel_bytes.h"

namespace ZiDiv::convert_pixel_direct_detail {

using convert_pixel_detail::ConvertJob;

enum Layout : int {
  kOther,
  kRgb24,  // red 0xFF0000
  kBgr24,  // red 0xFF
  kArgb,
  kXrgb,
  kAbgr,
  kXbgr,
  kX1r5g5b5,
  kA1r5g5b5,
  kR5g6b5,
  kA4r4g4b4,
  kR5g5b5x1,  // red 0xF800, green 0x7C0, blue 0x3E, bit 0 unused
  kR5g5b5a1,  // the same with alpha 0x1
  kLayoutCount
};

struct LayoutDesc {
  int bytes;
  uint32_t red, green, blue, alpha;
};

constexpr LayoutDesc kLayouts[kLayoutCount] = {
    {0, 0, 0, 0, 0},
    {3, 0xFF0000, 0xFF00, 0xFF, 0},
    {3, 0xFF, 0xFF00, 0xFF0000, 0},
    {4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {4, 0xFF0000, 0xFF00, 0xFF, 0},
    {4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {4, 0xFF, 0xFF00, 0xFF0000, 0},
    {2, 0x7C00, 0x3E0, 0x1F, 0},
    {2, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {2, 0xF800, 0x7E0, 0x1F, 0},
    {2, 0xF00, 0xF0, 0xF, 0xF000},
    {2, 0xF800, 0x7C0, 0x3E, 0},
    {2, 0xF800, 0x7C0, 0x3E, 0x1},
};

Layout Identify(const ColorFormat& f) {
  if (f.format_code != kColorFormatPlain || f.channel_count != 0) return kOther;
  for (int i = 1; i < kLayoutCount; ++i) {
    const LayoutDesc& l = kLayouts[i];
    if (f.bytes_per_pixel == l.bytes && f.color_bits == l.bytes * 8 && f.red_mask == l.red &&
        f.green_mask == l.green && f.blue_mask == l.blue && f.alpha_mask == l.alpha) {
      return static_cast<Layout>(i);
    }
  }
  return kOther;
}

constexpr int ShiftOf(uint32_t mask) {
  if (mask == 0) return 0;
  int s = 0;
  while (((mask >> s) & 1) == 0) ++s;
  return s;
}

constexpr int WidthOf(uint32_t mask) {
  const int s = ShiftOf(mask);
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1) != 0) ++w;
  return w;
}

template <int Bytes>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (Bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  }
}

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 2) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (Bytes == 4) {
    std::memcpy(p, &v, 4);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

// A source channel as 8 bits: raw 8-bit channels as they are, narrower ones shifted up with
// zero low bits.
template <uint32_t Mask>
inline uint32_t ChannelTo8(uint32_t v) {
  constexpr int shift = ShiftOf(Mask);
  constexpr int width = WidthOf(Mask);
  const uint32_t raw = (v & Mask) >> shift;
  if constexpr (width >= 8) {
    return raw;
  } else {
    return raw << (8 - width);
  }
}

// An 8-bit value placed in a destination channel, narrowed by dropping low bits.
template <uint32_t Mask>
inline uint32_t Place8(uint32_t value8) {
  constexpr int shift = ShiftOf(Mask);
  constexpr int width = WidthOf(Mask);
  if constexpr (Mask == 0) {
    return 0;
  } else {
    return (value8 >> (8 - width)) << shift;
  }
}

template <uint32_t Bits>
constexpr uint32_t AllBits() {
  return Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
}

template <int S, int D, bool Key>
void DirectLoop(const ConvertJob& job, uint32_t key_raw) {
  constexpr LayoutDesc s = kLayouts[S];
  constexpr LayoutDesc d = kLayouts[D];
  constexpr uint32_t source_rgb = s.red | s.green | s.blue;
  constexpr uint32_t dest_unused =
      AllBits<d.bytes * 8>() & ~(d.red | d.green | d.blue | d.alpha);
  // The one widening that keeps a low bit: 5-bit green into 6 bits repeats its lowest bit.
  constexpr bool repeat_green_bit = S == kX1r5g5b5 && D == kR5g6b5;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    for (int x = 0; x < job.width; ++x, sp += s.bytes, dp += d.bytes) {
      const uint32_t v = Load<s.bytes>(sp);
      uint32_t out = Place8<d.red>(ChannelTo8<s.red>(v)) | Place8<d.blue>(ChannelTo8<s.blue>(v)) |
                     Place8<d.green>(ChannelTo8<s.green>(v)) | dest_unused;
      if constexpr (repeat_green_bit) out |= v & 0x20;
      if constexpr (d.alpha != 0) {
        uint32_t alpha8;
        if constexpr (Key) {
          alpha8 = (v & source_rgb) == key_raw ? 0 : 0xFF;
        } else if constexpr (s.alpha == 0) {
          alpha8 = 0xFF;
        } else if constexpr (WidthOf(s.alpha) == 1) {
          alpha8 = (v & s.alpha) != 0 ? 0xFF : 0;
        } else {
          alpha8 = ChannelTo8<s.alpha>(v);
        }
        out |= Place8<d.alpha>(alpha8);
      }
      Store<d.bytes>(dp, out);
    }
  }
}

using LoopFn = void (*)(const ConvertJob&, uint32_t);

struct LoopPair {
  LoopFn plain;
  LoopFn keyed;
};

template <int S, int D>
constexpr LoopPair EightBitPair() {
  // Sources with 8-bit channels agree with the general path for every destination layout;
  // the keyed loop exists where the key applies (no alpha in, alpha out).
  if constexpr (kLayouts[S].alpha == 0 && kLayouts[D].alpha != 0) {
    return {&DirectLoop<S, D, false>, &DirectLoop<S, D, true>};
  } else {
    return {&DirectLoop<S, D, false>, nullptr};
  }
}

template <int S, int... D>
constexpr void FillEightBitRow(LoopPair (&row)[kLayoutCount], std::integer_sequence<int, D...>) {
  ((row[D + 1] = EightBitPair<S, D + 1>()), ...);
}

template <int S, int D, bool Plain, bool Keyed>
constexpr LoopPair SixteenBitPair() {
  LoopPair pair{nullptr, nullptr};
  if constexpr (Plain) pair.plain = &DirectLoop<S, D, false>;
  if constexpr (Keyed) pair.keyed = &DirectLoop<S, D, true>;
  return pair;
}

struct LoopTable {
  LoopPair pairs[kLayoutCount][kLayoutCount];
};

constexpr LoopTable BuildLoopTable() {
  LoopTable t{};
  using AllDest = std::make_integer_sequence<int, kLayoutCount - 1>;
  FillEightBitRow<kRgb24>(t.pairs[kRgb24], AllDest{});
  FillEightBitRow<kBgr24>(t.pairs[kBgr24], AllDest{});
  FillEightBitRow<kArgb>(t.pairs[kArgb], AllDest{});
  FillEightBitRow<kXrgb>(t.pairs[kXrgb], AllDest{});
  FillEightBitRow<kAbgr>(t.pairs[kAbgr], AllDest{});
  FillEightBitRow<kXbgr>(t.pairs[kXbgr], AllDest{});
  // 16-bit sources: only these pairs have their own loops; the others take the general path.
  t.pairs[kA1r5g5b5][kAbgr] = SixteenBitPair<kA1r5g5b5, kAbgr, true, false>();
  t.pairs[kX1r5g5b5][kA1r5g5b5] = SixteenBitPair<kX1r5g5b5, kA1r5g5b5, true, true>();
  t.pairs[kX1r5g5b5][kA4r4g4b4] = SixteenBitPair<kX1r5g5b5, kA4r4g4b4, true, false>();
  t.pairs[kX1r5g5b5][kR5g6b5] = SixteenBitPair<kX1r5g5b5, kR5g6b5, true, false>();
  t.pairs[kX1r5g5b5][kArgb] = SixteenBitPair<kX1r5g5b5, kArgb, true, true>();
  t.pairs[kX1r5g5b5][kAbgr] = SixteenBitPair<kX1r5g5b5, kAbgr, true, true>();
  t.pairs[kX1r5g5b5][kR5g5b5a1] = SixteenBitPair<kX1r5g5b5, kR5g5b5a1, false, true>();
  t.pairs[kR5g6b5][kRgb24] = SixteenBitPair<kR5g6b5, kRgb24, true, false>();
  t.pairs[kR5g6b5][kAbgr] = SixteenBitPair<kR5g6b5, kAbgr, true, true>();
  t.pairs[kR5g6b5][kXrgb] = SixteenBitPair<kR5g6b5, kXrgb, true, false>();
  t.pairs[kR5g6b5][kA1r5g5b5] = SixteenBitPair<kR5g6b5, kA1r5g5b5, true, true>();
  t.pairs[kR5g6b5][kX1r5g5b5] = SixteenBitPair<kR5g6b5, kX1r5g5b5, true, false>();
  t.pairs[kR5g6b5][kArgb] = SixteenBitPair<kR5g6b5, kArgb, false, true>();
  t.pairs[kR5g6b5][kR5g5b5a1] = SixteenBitPair<kR5g6b5, kR5g5b5a1, false, true>();
  t.pairs[kR5g5b5x1][kR5g6b5] = SixteenBitPair<kR5g5b5x1, kR5g6b5, true, false>();
  t.pairs[kR5g5b5x1][kX1r5g5b5] = SixteenBitPair<kR5g5b5x1, kX1r5g5b5, true, false>();
  t.pairs[kR5g5b5x1][kA1r5g5b5] = SixteenBitPair<kR5g5b5x1, kA1r5g5b5, true, false>();
  t.pairs[kR5g5b5x1][kA4r4g4b4] = SixteenBitPair<kR5g5b5x1, kA4r4g4b4, true, false>();
  t.pairs[kR5g5b5x1][kArgb] = SixteenBitPair<kR5g5b5x1, kArgb, true, false>();
  t.pairs[kR5g5b5x1][kAbgr] = SixteenBitPair<kR5g5b5x1, kAbgr, true, false>();
  return t;
}

constexpr LoopTable kLoopTable = BuildLoopTable();

// The key as the source layout stores it: each channel narrowed by dropping low bits, at the
// source's shifts. Only the colour bits are compared, so that the meaningless unused bits of
// a source pixel never hide the key.
uint32_t KeyInLayout(const LayoutDesc& l, uint32_t key_color) {
  auto place = [key_color](uint32_t mask, int key_shift) -> uint32_t {
    if (mask == 0) return 0;
    const uint32_t v8 = (key_color >> key_shift) & 0xFF;
    return (v8 >> (8 - WidthOf(mask))) << ShiftOf(mask);
  };
  return place(l.red, 16) | place(l.green, 8) | place(l.blue, 0);
}

template <typename T>
void LookupRows(const ConvertJob& job, const uint32_t lookup[256]) {
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    for (int x = 0; x < job.width; ++x) {
      const T v = static_cast<T>(lookup[sp[x]]);
      std::memcpy(dp + x * sizeof(T), &v, sizeof(T));
    }
  }
}

void LookupRows24(const ConvertJob& job, const uint32_t lookup[256]) {
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    for (int x = 0; x < job.width; ++x) Store<3>(dp + 3 * x, lookup[sp[x]]);
  }
}

bool IsPalette(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count == 0 && f.bytes_per_pixel == 1;
}

bool IsChannel8(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count != 0 &&
         f.bits_per_channel == 8 && f.float_flag == 0;
}

// Channel formats of 8 bits per channel (the general path does not read them): the same
// count is copied, one channel fills two, and one or two channels fill 32-bit ARGB or ABGR
// as c, c, c, c or c0, c1, c0, c1.
bool ConvertChannels8(const ConvertJob& job) {
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  if (!IsChannel8(s)) return false;
  const int sc = s.channel_count;
  int pattern[4];
  int dest_bytes;
  if (IsChannel8(d) && d.channel_count == sc) {
    for (int i = 0; i < 4; ++i) pattern[i] = i;
    dest_bytes = sc;
  } else if (IsChannel8(d) && sc == 1 && d.channel_count == 2) {
    pattern[0] = pattern[1] = 0;
    dest_bytes = 2;
  } else {
    const Layout dl = Identify(d);
    if ((dl != kArgb && dl != kAbgr) || sc > 2) return false;
    for (int i = 0; i < 4; ++i) pattern[i] = sc == 1 ? 0 : i & 1;
    dest_bytes = 4;
  }
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    uint8_t* dp = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    if (dest_bytes == sc) {
      std::memcpy(dp, sp, static_cast<size_t>(job.width) * sc);
      continue;
    }
    for (int x = 0; x < job.width; ++x, sp += sc, dp += dest_bytes) {
      for (int i = 0; i < dest_bytes; ++i) dp[i] = sp[pattern[i]];
    }
  }
  return true;
}

}  // namespace ZiDiv::convert_pixel_direct_detail

namespace ZiDiv::convert_pixel_detail {

bool ConvertDirect(const ConvertJob& job) {
  using namespace convert_pixel_direct_detail;
  if (job.color_zero || job.alpha_from_red || job.alpha != nullptr) return false;
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  if (ConvertChannels8(job)) return true;

  const Layout dl = Identify(d);
  if (IsPalette(s) && s.color_bits == 8 && d.format_code == kColorFormatPlain &&
      d.channel_count == 0 && d.bytes_per_pixel >= 2 && d.bytes_per_pixel <= 4) {
    // A palette source becomes one table of 256 destination values.
    uint32_t lookup[256];
    BuildGeneralLookup(job, lookup);
    if (d.bytes_per_pixel == 4) {
      LookupRows<uint32_t>(job, lookup);
    } else if (d.bytes_per_pixel == 2) {
      LookupRows<uint16_t>(job, lookup);
    } else {
      LookupRows24(job, lookup);
    }
    return true;
  }

  const Layout sl = Identify(s);
  if (sl == kOther || dl == kOther) return false;
  const LoopPair& pair = kLoopTable.pairs[sl][dl];
  const LoopFn loop = job.color_key ? pair.keyed : pair.plain;
  if (loop == nullptr) return false;
  loop(job, KeyInLayout(kLayouts[sl], job.key_color));
  return true;
}

}  // namespace ZiDiv::convert_pixel_detail
