// Floating-point conversions of the print engine against exact decimal expansions: every
// printed digit must be the digit of the double's exact value, rounded once on the digits
// (more than one half carries, exactly one half does not).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "media/core/print.h"
#include "media/core/work_memory.h"

namespace print_float_test {

constexpr int kUtf8 = 65001;
constexpr int kUtf16 = 1200;

std::string Print(const std::string& format, double value) {
  std::vector<char> buffer(4096, '\x7F');
  const int units = ZiDiv::CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), buffer.size(),
                                              format.c_str(), value);
  EXPECT_GE(units, 0) << format;
  return std::string(buffer.data());
}

// A non-negative decimal number held exactly: digits (no leading zeros; empty for zero) and
// the place of the point, value = 0.digits × 10^point.
struct Decimal {
  std::string digits;
  int point = 0;
  char At(int i) const { return i >= 0 && i < int(digits.size()) ? digits[i] : '0'; }
};

// The exact value of a finite non-negative double, by doubling or halving the decimal text
// of its integer mantissa digit by digit.
Decimal Expand(double value) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));
  exponent -= 53;
  std::string n = std::to_string(mantissa);  // value = n × 10^-places × 2^exponent
  int places = 0;
  for (; exponent > 0; --exponent) {
    int carry = 0;
    for (int i = int(n.size()) - 1; i >= 0; --i) {
      const int d = (n[i] - '0') * 2 + carry;
      n[i] = char('0' + d % 10);
      carry = d / 10;
    }
    if (carry) n.insert(n.begin(), '1');
  }
  for (; exponent < 0; ++exponent) {
    if ((n.back() - '0') % 2) {
      n += '0';
      ++places;
    }
    int remainder = 0;
    for (char& c : n) {
      const int d = remainder * 10 + (c - '0');
      c = char('0' + d / 2);
      remainder = d % 2;
    }
  }
  Decimal out;
  const size_t first = n.find_first_not_of('0');
  if (first == std::string::npos) return out;
  out.point = int(n.size() - first) - places;
  out.digits = n.substr(first);
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// Keeps `keep` digits, carrying when what is cut off is more than one half of the last kept
// digit's unit.
Decimal Round(Decimal d, int keep) {
  if (keep >= int(d.digits.size())) return d;
  const std::string cut = keep < 0 ? std::string(size_t(-keep), '0') + d.digits : d.digits.substr(size_t(keep));
  const bool up = cut[0] > '5' || (cut[0] == '5' && cut.find_first_not_of('0', 1) != std::string::npos);
  d.digits.resize(size_t(std::max(keep, 0)));
  if (up) {
    int i = int(d.digits.size()) - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string Fixed(const Decimal& exact, int precision) {
  const Decimal d = Round(exact, exact.point + precision);
  std::string text;
  for (int i = 0; i < d.point; ++i) text += d.At(i);
  if (text.empty() || d.digits.empty()) text = "0";
  if (precision > 0) text += '.';
  for (int i = 0; i < precision; ++i) text += d.digits.empty() ? '0' : d.At(d.point + i);
  return text;
}

std::string ExponentText(int exponent) {
  const int magnitude = std::abs(exponent);
  return std::string("e") + (exponent < 0 ? '-' : '+') + char('0' + magnitude / 100) +
         char('0' + magnitude / 10 % 10) + char('0' + magnitude % 10);
}

std::string Scientific(const Decimal& exact, int precision) {
  const Decimal d = Round(exact, precision + 1);
  std::string text(1, d.At(0));
  if (precision > 0) text += '.';
  for (int i = 1; i <= precision; ++i) text += d.At(i);
  return text + ExponentText(d.digits.empty() ? 0 : d.point - 1);
}

// The C rule for g: P significant digits; fixed form with P - 1 - X decimals when the
// rounded exponent X lies in [-4, P), else exponent form; trailing zeros and a bare point go.
std::string Shortest(const Decimal& exact, int precision) {
  const int p = precision == 0 ? 1 : precision;
  const Decimal d = Round(exact, p);
  const int x = d.digits.empty() ? 0 : d.point - 1;
  std::string text = x >= -4 && x < p ? Fixed(exact, p - 1 - x) : Scientific(exact, p - 1);
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  return mantissa + (e == std::string::npos ? "" : text.substr(e));
}

void ExpectExact(double value, const std::vector<int>& precisions) {
  const Decimal exact = Expand(value);
  for (int p : precisions) {
    const std::string suffix = "%." + std::to_string(p);
    ASSERT_EQ(Print(suffix + "f", value), Fixed(exact, p)) << suffix << "f of " << value;
    ASSERT_EQ(Print(suffix + "e", value), Scientific(exact, p)) << suffix << "e of " << value;
    ASSERT_EQ(Print(suffix + "g", value), Shortest(exact, p)) << suffix << "g of " << value;
  }
}

TEST(PrintFloat, TheReferenceExpansionIsExact) {
  EXPECT_EQ(Fixed(Expand(0.1), 60), "0.100000000000000005551115123125782702118158340454101562500000");
  EXPECT_EQ(Fixed(Expand(1.2), 3), "1.200");
  EXPECT_EQ(Expand(std::ldexp(1.0, 70)).digits, "1180591620717411303424");
  EXPECT_EQ(Expand(std::numeric_limits<double>::denorm_min()).point, -323);
}

TEST(PrintFloat, ValuesThatWereRoundedTwice) {
  struct Row {
    const char* format;
    double value;
    const char* expected;
  };
  const Row rows[] = {
      {"%.1f", 1.2, "1.2"},           {"%.1f", 52.9, "52.9"},
      {"%g", 12.0, "12"},             {"%g", 1.2, "1.2"},
      {"%e", 14.0, "1.400000e+001"},  {"%.2f", 0.125, "0.12"},
      {"%.2f", 0.126, "0.13"},        {"%.3e", 1234.5, "1.234e+003"},
      {"%.0f", 0.5, "0"},             {"%.0f", 1.5, "1"},
      {"%.0f", 0.51, "1"},            {"%.1f", 0.05, "0.1"},  // 0.05 lies just above one half
      {"%.1f", 0.25, "0.2"},          {"%.2f", 9.995, "9.99"},  // just below
      {"%.0e", 9.5, "9e+000"},        {"%.0e", 9.51, "1e+001"},
      {"%.3g", 9.9996, "10"},         {"%#.3g", 9.9996, "10.0"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%.20f", 0.1, "0.10000000000000000555"},
      {"%g", 0.000123456789, "0.000123457"},
      {"%.1a", 1.03125, "0x1.0p+0"},  // one half of the last hexadecimal digit does not carry
      {"%.1a", 1.0 + 9.0 / 256, "0x1.1p+0"},
      {"%.0a", 1.96875, "0x1p+1"},
  };
  for (const Row& row : rows) EXPECT_EQ(Print(row.format, row.value), row.expected) << row.format << " " << row.value;
}

TEST(PrintFloat, TenthsAndIntegersMatchTheirExactExpansions) {
  for (int k = 0; k <= 3000; ++k) ExpectExact(k / 10.0, {0, 1, 2, 3, 6, 12, 17});
  for (int k = 0; k <= 1000; ++k) ExpectExact(double(k), {0, 1, 2, 6});
  for (double v = 1; v < 1e300; v *= 7.0) ExpectExact(v, {0, 5, 16, 25});
  std::mt19937_64 random(17);
  for (int round = 0; round < 2000; ++round) {
    const double v = std::ldexp(double(random() >> 11), int(random() % 200) - 150);
    ExpectExact(v, {0, 3, 9, 17});
  }
}

// The largest and smallest doubles in every conversion: nothing hangs, every decimal digit
// is exact, and the hexadecimal forms normalise the carry into the exponent.
TEST(PrintFloat, ExtremeValuesInEveryConversion) {
  const double extremes[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(), std::nextafter(1.0, 2.0),
                             std::nextafter(std::numeric_limits<double>::max(), 0.0)};
  for (double value : extremes) {
    ExpectExact(value, {0, 1, 5, 9, 16, 17, 30});
    for (const char* conversion : {"f", "e", "E", "g", "G", "a", "A"}) {
      for (const char* precision : {"", ".0", ".1", ".5", ".9", ".13", ".40"}) {
        const std::string format = std::string("%") + precision + conversion;
        EXPECT_FALSE(Print(format, value).empty()) << format;
        EXPECT_FALSE(Print(format, -value).empty()) << format;
      }
    }
  }
  const Decimal max = Expand(std::numeric_limits<double>::max());
  EXPECT_EQ(Print("%.0f", std::numeric_limits<double>::max()), Fixed(max, 0));
  EXPECT_EQ(Print("%.0e", std::numeric_limits<double>::max()), "2e+308");
  EXPECT_EQ(Print("%.9e", std::numeric_limits<double>::max()), "1.797693135e+308");
  EXPECT_EQ(Print("%.5g", std::numeric_limits<double>::max()), "1.7977e+308");
  EXPECT_EQ(Print("%a", std::numeric_limits<double>::max()), "0x1.000000p+1024");
  EXPECT_EQ(Print("%.13a", std::numeric_limits<double>::max()), "0x1.fffffffffffffp+1023");
  EXPECT_EQ(Print("%.0a", std::numeric_limits<double>::max()), "0x1p+1024");
  EXPECT_EQ(Print("%a", std::numeric_limits<double>::denorm_min()), "0x1.000000p-1074");
  EXPECT_EQ(Print("%A", std::numeric_limits<double>::min()), "0x1.000000P-1022");
  EXPECT_EQ(Print("%e", std::numeric_limits<double>::denorm_min()), "4.940656e-324");
  EXPECT_EQ(Print("%g", std::numeric_limits<double>::min()), "2.22507e-308");
}

// With all thirteen digits there is nothing to round: the same digits as the C library.
TEST(PrintFloat, FullHexadecimalDigitsMatchTheCLibrary) {
  std::mt19937_64 random(5);
  for (int round = 0; round < 2000; ++round) {
    const double v = std::ldexp(1.0 + double(random() >> 12) / 4503599627370496.0, int(random() % 2000) - 1000);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.13a", v);
    ASSERT_EQ(Print("%.13a", v), expected);
  }
}

// Precisions past every digit a double can have other than zero: the digits stay exact and
// the zeros after them land before the exponent.
TEST(PrintFloat, PrecisionsPastTheLastNonZeroDigitStayExact) {
  for (double value : {0.1, 1.5, 1e300, std::numeric_limits<double>::denorm_min(), 123456.789}) {
    ExpectExact(value, {1099, 1100, 1101, 1500, 3000});
  }
  std::string zeros(1499, '0');
  EXPECT_EQ(Print("%.1500e", 1.5), "1.5" + zeros + "e+000");
  EXPECT_EQ(Print("%#.1500G", 1.5), "1.5" + zeros.substr(1));
  EXPECT_EQ(Print("%.1500a", 1.0), "0x1.0" + zeros + "p+0");
  EXPECT_EQ(Print("%.1500E", std::numeric_limits<double>::quiet_NaN()), "1.#QNAN" + zeros.substr(4) + "E+000");
  EXPECT_EQ(Print("%.1500g", std::numeric_limits<double>::infinity()), "1.#INF");
}

// A huge precision costs no more than the buffer it is cut to: the field is written as far as
// the room goes, and no work area follows the precision.
TEST(PrintFloat, AHugePrecisionTakesMemoryBoundedByTheDigitsADoubleHas) {
  ZiDiv::TakeLargestWorkMemoryRequestForTest();
  for (const char* format : {"%.2000000000f", "%.2000000000e", "%#.2000000000g", "%.2000000000a"}) {
    char buffer[64];
    const int units = ZiDiv::CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, sizeof buffer, format, 1.5);
    EXPECT_EQ(units, 63) << format;
    EXPECT_EQ(std::string(buffer).substr(0, 6), std::string(format).back() == 'a' ? "0x1.80" : "1.5000") << format;
    EXPECT_LT(ZiDiv::TakeLargestWorkMemoryRequestForTest(), size_t{65536}) << format;
  }
}

}  // namespace print_float_test
