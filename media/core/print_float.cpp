#include "media/core/print_float.h"

#include <cmath>
#include <cstring>

namespace ZiDiv {

namespace print_float_detail {

constexpr char kDigits[] = "0123456789abcdef0123456789ABCDEF";

// The next digit of a fraction: f is scaled by the radix and loses its integer part.
inline int NextDigit(double& f, double radix) {
  f *= radix;
  const int digit = static_cast<int>(std::fmod(f, radix));
  f -= digit;
  return digit;
}

// Whether what is left after the last digit rounds the digits up: strictly above one half.
inline bool RoundsUp(double f, double radix) {
  return std::fmod(f * radix, radix) > radix / 2;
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

// Brings value into [1, 10) by tens (0 stays 0); the unit is the place value of m's first digit.
void NormaliseByTens(double value, double& m, int& exponent, double& unit) {
  m = value;
  exponent = 0;
  unit = 1;
  if (value == 0) return;
  while (m < 1) {
    m *= 10;
    --exponent;
    unit /= 10;
  }
  while (m >= 10) {
    m /= 10;
    ++exponent;
    unit *= 10;
  }
}

}  // namespace print_float_detail

int FormatFixedFloat(double value, int precision, bool alternate, char* out) {
  using namespace print_float_detail;
  int length = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double f = std::fmod(value, 1.0);
    length = 0;
    if (value < 1) {
      out[length++] = '0';
    } else {
      // The integer digits come out from the last; reverse them afterwards.
      double integer = value - f;
      do {
        const int digit = static_cast<int>(std::fmod(integer, 10.0));
        out[length++] = static_cast<char>('0' + digit);
        integer = (integer - digit) / 10;
      } while (integer >= 1);
      for (int i = 0, j = length - 1; i < j; ++i, --j) {
        const char t = out[i];
        out[i] = out[j];
        out[j] = t;
      }
    }
    if (precision != 0 || alternate) out[length++] = '.';
    double unit = 1;
    for (int i = 0; i < precision; ++i) {
      unit /= 10;
      out[length++] = static_cast<char>('0' + NextDigit(f, 10));
    }
    if (pass == 0 && RoundsUp(f, 10)) {
      value += unit;
      continue;
    }
    break;
  }
  return length;
}

int FormatExponentFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  int length = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double m, unit;
    int exponent;
    NormaliseByTens(value, m, exponent, unit);
    double f = std::fmod(m, 1.0);
    length = 0;
    out[length++] = static_cast<char>('0' + static_cast<int>(m));
    if (precision > 0 || alternate) out[length++] = '.';
    for (int i = 0; i < precision; ++i) {
      unit /= 10;
      out[length++] = static_cast<char>('0' + NextDigit(f, 10));
    }
    if (pass == 0 && RoundsUp(f, 10)) {
      value += unit;
      continue;
    }
    length += WriteDecimalExponent(exponent, upper, out + length);
    break;
  }
  return length;
}

int FormatShortestFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  const double magnitude = value;
  double m = 0, unit = 0;
  int exponent = 0, last_non_zero = -1;
  char lead = '0';
  // The significant digits after the first go straight into the output, behind the lead digit
  // and a point; the exponent branch uses them in place.
  char* fraction = out + 2;
  for (int pass = 0; pass < 2; ++pass) {
    NormaliseByTens(value, m, exponent, unit);
    double f = std::fmod(m, 1.0);
    lead = static_cast<char>('0' + static_cast<int>(m));
    last_non_zero = -1;
    for (int i = 0; i < precision - 1; ++i) {
      unit /= 10;
      const int digit = NextDigit(f, 10);
      fraction[i] = static_cast<char>('0' + digit);
      if (digit != 0) last_non_zero = i;
    }
    if (pass == 0 && RoundsUp(f, 10)) {
      value += unit;
      continue;
    }
    break;
  }
  if (exponent >= 0 && exponent < precision) {
    int decimals = alternate ? precision - exponent - 1 : last_non_zero - exponent + 1;
    if (decimals < 0) decimals = 0;
    return FormatFixedFloat(magnitude, decimals, alternate, out);
  }
  if (exponent >= -4 && exponent < 0) {
    int decimals = precision - exponent - 1;
    if (!alternate && last_non_zero - exponent + 1 < decimals) {
      decimals = last_non_zero - exponent + 1;
    }
    return FormatFixedFloat(magnitude, decimals, alternate, out);
  }
  out[0] = lead;
  int length = 1;
  const int kept = alternate ? precision - 1 : last_non_zero + 1;
  if (alternate || last_non_zero >= 0) {
    out[length++] = '.';
    length += kept;  // the digits already sit behind the point
  }
  length += WriteDecimalExponent(exponent, upper, out + length);
  return length;
}

int FormatHexFloat(double value, int precision, bool alternate, bool upper, char* out) {
  using namespace print_float_detail;
  const char* digits = upper ? kDigits + 16 : kDigits;
  int length = 0;
  for (int pass = 0; pass < 2; ++pass) {
    double m = value, unit = 1;
    int exponent = 0;
    if (value != 0) {
      while (m < 1) {
        m *= 2;
        --exponent;
        unit *= 0.5;
      }
      while (m >= 2) {
        m *= 0.5;
        ++exponent;
        unit *= 2;
      }
    }
    double f = std::fmod(m, 1.0);
    length = 0;
    out[length++] = '0';
    out[length++] = 'x';
    out[length++] = digits[static_cast<int>(m)];
    if (precision > 0 || alternate) out[length++] = '.';
    for (int i = 0; i < precision; ++i) {
      unit /= 16;
      out[length++] = digits[NextDigit(f, 16)];
    }
    if (pass == 0 && RoundsUp(f, 16)) {
      value += unit;
      continue;
    }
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
    break;
  }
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
