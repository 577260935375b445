#pragma once
// The digit texts of the print engine's floating-point conversions.
//
// Each formatter writes the ASCII text of a non-negative magnitude (no sign, no padding) into
// `out` and returns its length. `out` must hold FloatTextCapacity(precision) bytes. Rounding is
// decided once on the digits as produced, and a remainder of exactly one half never carries.
#include <cstddef>

namespace ZiDiv {

// Bytes enough for any text the formatters below produce with that precision: the 309 integer
// digits of the largest double, the point, the precision's digits and an exponent.
constexpr size_t FloatTextCapacity(int precision) {
  return static_cast<size_t>(precision < 0 ? 0 : precision) + 352;
}

// f: integer digits, then a point and `precision` fraction digits when the precision is not 0
// or `alternate` is set.
int FormatFixedFloat(double value, int precision, bool alternate, char* out);
// e, E: one digit, the point and `precision` digits, then e+ddd with three exponent digits.
int FormatExponentFloat(double value, int precision, bool alternate, bool upper, char* out);
// g, G: `precision` significant digits (already resolved: 6 without one, 1 for 0) in fixed or
// exponent form, trailing zeros dropped unless `alternate`.
int FormatShortestFloat(double value, int precision, bool alternate, bool upper, char* out);
// a, A: 0x, one hexadecimal digit, the point and `precision` digits, then p+d.
int FormatHexFloat(double value, int precision, bool alternate, bool upper, char* out);

// The texts of NaN and infinity: `conversion` is one of e E f g G a A; `precision` is -1 when
// none was given.
int FormatSpecialFloat(bool is_nan, char conversion, int precision, bool alternate, char* out);

}  // namespace ZiDiv
