#include "media/core/print_float.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZiDiv {

namespace print_float_detail {

constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";

// The exact decimal digits of a double. A finite double is an integer times a power of two,
// and 2^-k = 5^k / 10^k, so its expansion ends: at most 767 significant digits, the last no
// further than 1,074 places after the point.
constexpr int kMaxExactDigits = 800;

// value = 0.d1 d2 ... dn × 10^point, with d1 not 0; zero has no digits.
struct ExactDecimal {
  char digits[kMaxExactDigits];
  int count = 0;
  int point = 0;

  // The digit at index i of the expansion (0 is d1), 0 outside the stored digits.
  char At(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }
};

// A big unsigned integer in base 10^9, least significant limb first; room for 5^1074 × 2^53.
struct BigDecimalInteger {
  static constexpr uint32_t kBase = 1000000000;
  uint32_t limb[90];
  int size = 0;

  void MultiplyBy(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t product = uint64_t(limb[i]) * factor + carry;
      limb[i] = uint32_t(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limb[size++] = uint32_t(carry % kBase);
      carry /= kBase;
    }
  }
};

void ExpandExactly(double value, ExactDecimal& out) {
  out.count = 0;
  out.point = 0;
  if (!(value > 0)) return;
  int binary_exponent = 0;
  const double fraction = std::frexp(value, &binary_exponent);
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  binary_exponent -= 53;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binary_exponent;
  }
  BigDecimalInteger n;
  n.limb[n.size++] = uint32_t(mantissa % BigDecimalInteger::kBase);
  for (uint64_t rest = mantissa / BigDecimalInteger::kBase; rest != 0; rest /= BigDecimalInteger::kBase) {
    n.limb[n.size++] = uint32_t(rest % BigDecimalInteger::kBase);
  }
  // mantissa × 2^e; for e < 0 the digits of mantissa × 5^-e with the point -e places left.
  int places_after_point = 0;
  if (binary_exponent >= 0) {
    for (int left = binary_exponent; left > 0; left -= 29) n.MultiplyBy(uint32_t(1) << (left < 29 ? left : 29));
  } else {
    places_after_point = -binary_exponent;
    int left = places_after_point;
    for (; left >= 13; left -= 13) n.MultiplyBy(1220703125u);  // 5^13
    uint32_t factor = 1;
    for (; left > 0; --left) factor *= 5;
    n.MultiplyBy(factor);
  }
  // The limbs as text, most significant first.
  char* text = out.digits;
  int length = 0;
  for (int i = n.size - 1; i >= 0; --i) {
    uint32_t limb = n.limb[i];
    char group[9];
    for (int k = 8; k >= 0; --k) {
      group[k] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
    int from = 0;
    if (i == n.size - 1) {
      while (from < 8 && group[from] == '0') ++from;
    }
    for (int k = from; k < 9; ++k) text[length++] = group[k];
  }
  while (length > 0 && text[length - 1] == '0') {
    --length;
    --places_after_point;
  }
  out.count = length;
  out.point = length - places_after_point;
}

// Keeps the first `keep` digits (fewer than 1 keeps none) and rounds on what is cut off: up
// when it is more than half of the last kept digit's unit; exactly one half does not carry.
void RoundToDigits(ExactDecimal& d, int keep) {
  if (keep >= d.count) return;
  bool up = false;
  if (keep >= 0) {
    const int first = keep;
    up = d.digits[first] > '5';
    if (d.digits[first] == '5') {
      for (int i = first + 1; i < d.count && !up; ++i) up = d.digits[i] != '0';
    }
  }
  d.count = keep < 0 ? 0 : keep;
  if (up) {
    int i = d.count - 1;
    while (i >= 0 && d.digits[i] == '9') --i;
    if (i < 0) {
      d.digits[0] = '1';
      d.count = 1;
      ++d.point;
    } else {
      ++d.digits[i];
      d.count = i + 1;
    }
  }
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  if (d.count == 0 && !up) d.point = 0;
}

// Writes e+ddd (or E-ddd) with exactly three exponent digits.
int WriteDecimalExponent(int exponent, bool upper, char* out) {
  out[0] = upper ? 'E' : 'e';
  out[1] = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  out[2] = static_cast<char>('0' + magnitude / 100 % 10);
  out[3] = static_cast<char>('0' + magnitude / 10 % 10);
  out[4] = static_cast<char>('0' + magnitude % 10);
  return 5;
}

// The significant digits of value rounded to `digits` of them, and the exponent of the first
// (0 for zero).
void RoundSignificant(double value, int digits, ExactDecimal& d, int& exponent) {
  ExpandExactly(value, d);
  if (d.count == 0) {
    exponent = 0;
    return;
  }
  RoundToDigits(d, digits);
  exponent = d.point - 1;
}

}  // namespace print_float_detail

int FormatFixedFloat(double value, int precision, bool alternate, char* out) {
  using namespace print_float_detail;
  ExactDecimal d;
  ExpandExactly(value, d);
  RoundToDigits(d, d.point + precision);
  int length = 0;
  if (d.count == 0 || d.point <= 0) {
    out[length++] = '0';
  } else {
    for (int i = 0; i < d.point; ++i) out[length++] = d.At(i);
  }
  if (precision != 0 || alternate) out[length++] = '.';
  for (int i = 0; i < precision; ++i) out[length++] = d.count == 0 ? '0' : d.At(d.point + i);
  return length;
}

int FormatExponentFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  ExactDecimal d;
  int exponent = 0;
  RoundSignificant(value, precision + 1, d, exponent);
  int length = 0;
  out[length++] = d.At(0);
  if (precision > 0 || alternate) out[length++] = '.';
  for (int i = 1; i <= precision; ++i) out[length++] = d.At(i);
  length += WriteDecimalExponent(exponent, upper, out + length);
  return length;
}

int FormatShortestFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  ExactDecimal d;
  int exponent = 0;
  RoundSignificant(value, precision, d, exponent);
  // The position among the fraction digits (after the first significant one) of the last
  // that is not 0; -1 when there is none.
  const int last_non_zero = d.count == 0 ? -1 : d.count - 2;
  if (exponent >= 0 && exponent < precision) {
    int decimals = alternate ? precision - exponent - 1 : last_non_zero - exponent + 1;
    if (decimals < 0) decimals = 0;
    return FormatFixedFloat(value, decimals, alternate, out);
  }
  if (exponent >= -4 && exponent < 0) {
    int decimals = precision - exponent - 1;
    if (!alternate && last_non_zero - exponent + 1 < decimals) {
      decimals = last_non_zero - exponent + 1;
    }
    return FormatFixedFloat(value, decimals, alternate, out);
  }
  int length = 0;
  out[length++] = d.At(0);
  const int kept = alternate ? precision - 1 : last_non_zero + 1;
  if (alternate || last_non_zero >= 0) {
    out[length++] = '.';
    for (int i = 1; i <= kept; ++i) out[length++] = d.At(i);
  }
  length += WriteDecimalExponent(exponent, upper, out + length);
  return length;
}

int FormatHexFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  const char* digits = upper ? kDigits + 16 : kDigits;
  // value = lead.h1 h2 ... h13 × 2^exponent, lead 1 (0 for zero); every step is exact.
  constexpr int kExactHexDigits = 13;
  int lead = 0, exponent = 0;
  int hex[kExactHexDigits] = {};
  if (value > 0) {
    double f = std::frexp(value, &exponent) * 2 - 1;
    --exponent;
    lead = 1;
    for (int& h : hex) {
      f *= 16;
      h = static_cast<int>(f);
      f -= h;
    }
  }
  // Rounds on what is cut off: up when more than half of the last kept digit's unit.
  if (precision < kExactHexDigits) {
    bool up = hex[precision] > 8;
    if (hex[precision] == 8) {
      for (int i = precision + 1; i < kExactHexDigits && !up; ++i) up = hex[i] != 0;
    }
    if (up) {
      int i = precision - 1;
      while (i >= 0 && hex[i] == 15) hex[i--] = 0;
      if (i >= 0) {
        ++hex[i];
      } else if (++lead == 2) {
        lead = 1;
        ++exponent;
      }
    }
  }
  int length = 0;
  out[length++] = '0';
  out[length++] = 'x';
  out[length++] = digits[lead];
  if (precision > 0 || alternate) out[length++] = '.';
  for (int i = 0; i < precision; ++i) out[length++] = digits[i < kExactHexDigits ? hex[i] : 0];
  out[length++] = upper ? 'P' : 'p';
  out[length++] = exponent < 0 ? '-' : '+';
  char reversed[8];
  int count = 0;
  unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out[length++] = reversed[--count];
  return length;
}
int FormatSpecialFloat(bool is_nan, char conversion, int precision, bool alternate, char* out) {
  static const char* const kNan[] = {"1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
  static const char* const kInfinity[] = {"1.$", "1.#J", "1.#IO", "1.#INF"};
  const bool shortest = conversion == 'g' || conversion == 'G';
  int p = precision < 0 ? 6 : precision;
  if (shortest) p = precision < 0 ? 5 : (precision == 0 ? 0 : precision - 1);

  int length = 0;
  if (conversion == 'a' || conversion == 'A') {
    out[length++] = '0';
    out[length++] = 'x';
  }
  const int base_start = length;
  if (p == 0) {
    out[length++] = '1';
    if (alternate) out[length++] = '.';
  } else {
    const char* base = is_nan ? kNan[p < 5 ? p - 1 : 4] : kInfinity[p < 4 ? p - 1 : 3];
    const size_t base_length = std::strlen(base);
    std::memcpy(out + length, base, base_length);
    length += static_cast<int>(base_length);
  }
  if (!shortest && p != 0) {
    while (length - base_start < p + 2) out[length++] = '0';
  }
  const char* tail = "";
  switch (conversion) {
    case 'e': tail = "e+000"; break;
    case 'E': tail = "E+000"; break;
    case 'a': tail = "p+0"; break;
    case 'A': tail = "P+0"; break;
    default: break;
  }
  const size_t tail_length = std::strlen(tail);
  std::memcpy(out + length, tail, tail_length);
  return length + static_cast<int>(tail_length);
}

}  // namespace ZiDiv
