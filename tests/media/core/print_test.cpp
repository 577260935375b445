#include "media/core/print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <type_traits>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/work_memory.h"
#include "tests/media/core/encode_text.h"

namespace print_test {

using namespace ZiDiv;
using encode_text::Encode;
using encode_text::Decode;

constexpr int kUtf8 = 65001;
constexpr int kUtf16 = 1200;

// Converts a UTF-8 text into `format` (bytes, terminator included).
// Formats a UTF-8 format string, converted into `format`, in a narrow call with UTF-8 narrow
// and UTF-16 wide arguments, and gives the result back in UTF-8.
template <typename... Args>
std::string Format(int format, const char* format_text, Args... args) {
  const std::string encoded = Encode(format_text, format);
  std::vector<char> buffer(8192, '\x7F');
  const int units =
      CodeFormatSnPrintf(format, 0, kUtf8, kUtf16, buffer.data(), 2048, encoded.data(), args...);
  EXPECT_GE(units, 0);
  return Decode(buffer.data(), format);
}

struct Case {
  const char* expected;
  const char* format;
  std::function<std::string(int)> run;
};
#define CASE(expected, format, ...) \
  Case { expected, format, [](int f) { return Format(f, format __VA_OPT__(, ) __VA_ARGS__); } }

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Integers: width, flags, precision.
      CASE("   42", "%5d", 42),
      CASE("42   |", "%-5d|", 42),
      CASE("-0042", "%05d", -42),
      CASE("+0", "%+d", 0),
      CASE(" 5", "% d", 5),
      CASE("+5", "%+ d", 5),
      CASE("0", "%.0d", 0),
      CASE("007", "%.3d", 7),
      CASE("     007", "%08.3d", 7),
      CASE("-2147483648", "%d", std::numeric_limits<int>::min()),
      CASE("010", "%#o", 8),
      CASE("0xff", "%#x", 255),
      CASE("0XFF", "%#X", 255),
      CASE("5", "%#u", 5),
      CASE("0x0", "%#x", 0),
      CASE("00", "%#o", 0),
      CASE("-1", "%hd", 65535),
      CASE("65535", "%hu", 65535),
      CASE("1099511627776", "%I64d", 1LL << 40),
      CASE("-1099511627776", "%lld", -(1LL << 40)),
      CASE("ffffffffffffffff", "%I64x", ~0ULL),
      CASE("4294967295", "%lu", 0xFFFFFFFFu),
      CASE("7", "%I32d", 7),
      CASE("7", "%Id", 7),
      CASE("   ab", "%*s", 5, "ab"),
      CASE("ab", "%*s", -5, "ab"),  // a negative width is no width
      CASE("abc", "%.*s", -1, "abc"),
      // Floating point.
      CASE("0.12", "%.2f", 0.125),
      CASE("0.13", "%.2f", 0.126),
      CASE("1.000000", "%f", 1.0),
      CASE("2", "%.0f", 2.5),
      CASE("2.", "%#.0f", 2.0),
      CASE("-1.500000", "%f", -1.5),
      CASE("0.000000", "%f", -0.0),
      CASE("+1.5", "%+.1f", 1.5),
      CASE("0001.5", "%06.1f", 1.5),
      CASE("1.5   |", "%-6.1f|", 1.5),
      CASE("1.234500e+003", "%e", 1234.5),
      CASE("0.000000E+000", "%E", 0.0),
      CASE("100000", "%g", 100000.0),
      CASE("1e+006", "%g", 1000000.0),
      CASE("0.0001", "%g", 0.0001),
      CASE("1e-005", "%g", 0.00001),
      CASE("1.23457", "%g", 1.23456789),
      CASE("3", "%.1g", 2.6),
      CASE("1.5E-007", "%G", 1.5e-7),
      CASE("0x1.000000p+0", "%a", 1.0),
      CASE("0x1.000000P+0", "%A", 1.0),
      CASE("1.#QNAN0", "%f", std::numeric_limits<double>::quiet_NaN()),
      CASE("1.#QNAN0", "%f", -std::numeric_limits<double>::quiet_NaN()),  // a NaN has no sign
      CASE("1.#QNAN0", "%f", std::numeric_limits<double>::signaling_NaN()),
      CASE("-1.#INF00", "%f", -std::numeric_limits<double>::infinity()),
      CASE("1.#Je+000", "%.2e", std::numeric_limits<double>::infinity()),
      CASE("     1.#IO", "%10.3f", std::numeric_limits<double>::infinity()),
      CASE("1.#QNAN", "%g", std::numeric_limits<double>::quiet_NaN()),
      CASE("0x1.#INF00p+0", "%a", std::numeric_limits<double>::infinity()),
      // Texts and characters.
      CASE("", "%s", static_cast<const char*>(nullptr)),
      CASE("ab", "%.2s", "abc"),
      CASE("ab  |", "%-4s|", "ab"),
      CASE("00ab", "%04s", "ab"),
      CASE("x  ", "%-3c", 'x'),
      CASE("00x", "%03c", 'x'),
      CASE("日本", "%S", u"日本"),
      CASE("é", "%s", "é"),
      // Malformed and empty conversions.
      CASE("y", "%y"),
      CASE("-d", "%5-d", 3),
      CASE("7", "%n%Z%d", 7),
      CASE("100%", "%d%%", 100),
      CASE("a", "a%"),
      CASE(".d", "%.5.d", 3),
      CASE("5d", "%h5d", 3),
      // Every length modifier by name; L is none, and a second h stands after one.
      CASE("-5", "%wd", -5),
      CASE("4294967291", "%wu", -5),
      CASE("-5", "%I32i", -5),
      CASE("6d", "%I6d", 5),  // I alone, then a digit after the length modifier
      CASE("hd", "%hhd", 257),
      CASE("Lf", "%Lf", 1.5),
      CASE("1.500000", "%lf", 1.5),
      CASE("ab", "%ls", "ab"),  // length modifiers leave s and c as they are
      CASE("ab", "%hs", "ab"),
      CASE("x", "%lc", 'x'),
      // Flags may follow the zero flag, but not the width.
      CASE("+0003", "%0+5d", 3),
      CASE("3    |", "%0-5d|", 3),
      CASE("+d", "%05+d", 3),
      CASE("    0|", "%5.d|", 0),
  };
  return cases;
}

// Every case in every output format that can write its characters.
TEST(PrintEngine, CasesInEveryFormat) {
  for (int format : {65001, 1200, 1201, 32766, 32767, 932}) {
    for (const Case& c : Cases()) {
      if (format == 932 && std::string(c.expected).find("é") != std::string::npos) continue;
      EXPECT_EQ(c.run(format), c.expected) << c.format << " in " << format;
    }
  }
}

// Integer conversions agree with the C library, except where our rules differ on purpose: a
// zero value with "#" or precision 0, and the octal "#" prefix, which comes before the
// precision's zeros too.
TEST(PrintEngine, IntegersAgreeWithTheCLibrary) {
  std::mt19937 random(12345);
  const char* flag_sets[] = {"", "-", "+", " ", "#", "0", "-+", "0#", "+ 0", "-#"};
  const char conversions[] = {'d', 'i', 'u', 'o', 'x', 'X'};
  const char* widths[] = {"", "1", "7", "20"};
  const char* precisions[] = {"", ".0", ".1", ".5", ".12"};
  const int values[] = {0, 1, -1, 42, -42, 255, 65536, 2147483647, -2147483647 - 1};
  for (int round = 0; round < 3000; ++round) {
    const std::string flags = flag_sets[random() % std::size(flag_sets)];
    const char conversion = conversions[random() % std::size(conversions)];
    const std::string precision = precisions[random() % std::size(precisions)];
    const std::string format = "%" + flags + widths[random() % std::size(widths)] + precision +
                               (round % 2 == 0 ? "" : "ll") + conversion;
    const bool wide_value = round % 2 == 1;
    long long value = round % 3 == 0 ? static_cast<int>(random())
                                     : values[random() % std::size(values)];
    if (wide_value && round % 5 == 0) value = static_cast<long long>(random()) << 33 | random();
    const bool alternate = flags.find('#') != std::string::npos;
    if (value == 0 && (alternate || precision == ".0")) continue;
    if (alternate && conversion == 'o' && !precision.empty()) continue;
    char expected[128];
    char got[128];
    if (wide_value) {
      std::snprintf(expected, sizeof expected, format.c_str(), value);
      CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, got, sizeof got, format.c_str(), value);
    } else {
      std::snprintf(expected, sizeof expected, format.c_str(), static_cast<int>(value));
      CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, got, sizeof got, format.c_str(),
                         static_cast<int>(value));
    }
    ASSERT_STREQ(got, expected) << format << " with " << value;
  }
}

TEST(PrintEngine, PointersPrintAtPointerWidth) {
  char buffer[64];
  void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000000u));
  CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 64, "%p", pointer);
  EXPECT_STREQ(buffer, "0000000080000000");
  void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFF8000DEADBEEFull));
  CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 64, "[%20p]", high);
  EXPECT_STREQ(buffer, "[    FFFF8000DEADBEEF]");
}

TEST(PrintEngine, CharactersByArgumentFormat) {
  char16_t wide[16];
  // Wide call: %c takes the wide-argument format, 16 bits.
  EXPECT_EQ(CodeFormatSnPrintf(kUtf16, 1, kUtf8, kUtf16, wide, 16, u"%c", 0x263A), 1);
  EXPECT_EQ(wide[0], 0x263A);
  // Narrow call with UTF-8 output and arguments: %c takes the low 8 bits only.
  char narrow[16];
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, narrow, 16, "%c", 0x263A), 1);
  EXPECT_STREQ(narrow, ":");
  // %C in a narrow call takes the wide format.
  CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, narrow, 16, "%C", 0x263A);
  EXPECT_EQ(std::string(narrow), "\u263A");
  // %s in a wide call takes the wide format, %S the narrow one.
  CodeFormatSnPrintf(kUtf16, 1, kUtf8, kUtf16, wide, 16, u"%s|%S", u"あ", "い");
  EXPECT_EQ(std::u16string(wide), u"あ|い");
}

TEST(PrintEngine, RoomRules) {
  char buffer[16] = "xxxxxxxxxxxxxxx";
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 5, "%d", 123456), 4);
  EXPECT_STREQ(buffer, "1234");
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 0, "%d", 1), 0);
  EXPECT_EQ(CodeFormatSnPrintf(12345, 0, kUtf8, kUtf16, buffer, 16, "%d", 1), 0);
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, nullptr, 16, "%d", 1), 0);
  // A literal that does not fit ends the output.
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 3, "abc%d", 1), 2);
  EXPECT_STREQ(buffer, "ab");
  // A character field is not cut: the three-byte character does not fit before the terminator,
  // and the shorter literal after it still does.
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 4, "a%Cb", 0x3042), 2);
  EXPECT_STREQ(buffer, "ab");
  // A text field copies the units that fit, even inside a character.
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer, 3, "%s", "\u3042"), 2);
  EXPECT_EQ(std::string(buffer), std::string("\xE3\x81"));
  // UTF-16 output counts units, the surrogate pair needs two of them and the terminator one.
  char16_t wide[8];
  EXPECT_EQ(CodeFormatSnPrintf(kUtf16, 1, kUtf8, kUtf16, wide, 3, u"a\U0001F600", 0), 1);
  EXPECT_EQ(std::u16string(wide), u"a");
  EXPECT_EQ(CodeFormatSnPrintf(kUtf16, 1, kUtf8, kUtf16, wide, 4, u"a\U0001F600", 0), 3);
}

TEST(PrintEngine, LargeNumbersAndPrecisions) {
  std::vector<char> buffer(8192);
  // The digit area of %f holds the 309 integer digits of the largest doubles.
  int units = CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%f",
                                 std::numeric_limits<double>::max());
  EXPECT_EQ(units, 309 + 7);
  EXPECT_EQ(std::string(buffer.data()).substr(0, 4), "1797");
  units = CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%.20g", 1e300);
  EXPECT_EQ(std::string(buffer.data()).substr(0, 2), "1.");
  // A precision of 1,024 or more takes work memory...
  units = CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%.2000f", 1.5);
  EXPECT_EQ(units, 2002);
  units = CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%.1500d", 3);
  EXPECT_EQ(units, 1500);
  // ...and falls back to 1,024 when there is none.
  SetWorkMemoryFailureForTest(true);
  units = CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%.2000f", 1.5);
  SetWorkMemoryFailureForTest(false);
  EXPECT_EQ(units, 1026);
}

// A width or precision is read from at most 1,024 digits, wrapping in 32 bits: the digit after
// them is no longer part of the conversion, which is abandoned there and printed from that
// digit on as text.
TEST(PrintEngine, WidthsAndPrecisionsReadAtMost1024Digits) {
  std::vector<char> buffer(4096);
  const std::string width = "%" + std::string(1024, '0') + std::string(1024, '1') + "1d|";
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 4096, width.c_str(), 5), 3);
  EXPECT_STREQ(buffer.data(), "1d|");
  const std::string precision = "%." + std::string(1030, '9') + "x";
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 4096, precision.c_str(), 5), 7);
  EXPECT_STREQ(buffer.data(), "999999x");
  // Within 1,024 digits the value wraps at 2^32: 4,294,967,299 is read as 3.
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 4096, "%.4294967299d|", 5), 4);
  EXPECT_STREQ(buffer.data(), "005|");
}

TEST(PrintEngine, WorkAreasForLongFormatsAndTexts) {
  const std::string long_format = std::string(5000, 'a') + "%d";
  std::vector<char> buffer(8192);
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, long_format.c_str(), 9),
            5001);
  const std::u16string long_text(300, u'é');  // 300 units, converted in work memory
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "%S", long_text.c_str()),
            600);
  SetWorkMemoryFailureForTest(true);
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, long_format.c_str(), 9),
            -1);
  EXPECT_EQ(CodeFormatSnPrintf(kUtf8, 0, kUtf8, kUtf16, buffer.data(), 8192, "<%S>", long_text.c_str()),
            2);
  SetWorkMemoryFailureForTest(false);
}

// Calls `body` with a va_list that holds `value`, and checks the text it wrote.
template <typename Char, typename Body>
int CallWithListImpl(Body body, Char* out, ...) {
  va_list args;
  va_start(args, out);
  const int units = body(args, out);
  va_end(args);
  return units;
}
template <typename Body>
int CallWithList(Body body, int value) {
  if constexpr (std::is_invocable_v<Body, va_list, char16_t*>) {
    char16_t out[16];
    const int units = CallWithListImpl<char16_t>(body, out, value);
    EXPECT_EQ(std::u16string(out), u"123");  // four units of room: three digits and the terminator
    return units;
  } else {
    char out[16];
    const int units = CallWithListImpl<char>(body, out, value);
    EXPECT_STREQ(out, "+12345");
    return units;
  }
}

TEST(PrintEngine, NarrowAndWideEntryPoints) {
  SetCharCodeFormat(kUtf8);
  char narrow[32];
  EXPECT_EQ(CharSnPrintf(narrow, 32, "%s=%d", "x", 3), 3);
  EXPECT_STREQ(narrow, "x=3");
  char16_t wide[32];
  EXPECT_EQ(WideSnPrintf(wide, 32, u"%s/%S", u"ü", "ö"), 3);
  EXPECT_EQ(std::u16string(wide), u"ü/ö");
  EXPECT_EQ(WideSPrintf(wide, u"%03d", 7), 3);
  EXPECT_EQ(std::u16string(wide), u"007");
  EXPECT_EQ(CodeFormatSPrintf(kUtf8, 0, kUtf8, kUtf16, narrow, "%x", 48879), 4);
  EXPECT_STREQ(narrow, "beef");
  EXPECT_EQ(CallWithList([](va_list args, char16_t* out) { return WideVSnPrintf(out, 4, u"%d", args); }, 12345), 3);
  EXPECT_EQ(CallWithList([](va_list args, char* out) {
              return CodeFormatVSPrintf(kUtf8, 0, kUtf8, kUtf16, out, "%+d", args);
            }, 12345), 6);
}

}  // namespace print_test
