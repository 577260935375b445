#include "media/core/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "media/core/char_code.h"
#include "media/core/work_memory.h"
#include "tests/media/core/encode_text.h"

namespace scan_test {

using namespace ZiDiv;
using encode_text::Encode;

constexpr int kUtf8 = 65001;
constexpr int kUtf16 = 1200;

template <typename... Args>
int Scan(const char* text, const char* format, Args... args) {
  return CodeFormatSScanf(kUtf8, 0, kUtf8, kUtf16, text, format, args...);
}

TEST(ScanEngine, Integers) {
  const struct {
    const char* format;
    const char* text;
    int count;
    int value;  // stored when count is 1
  } cases[] = {
      {"%d", "  -17", 1, -17},
      {"%d", "+5", 0, 0},          // a plus sign gives no digit
      {"%i", "0x1F", 1, 31},
      {"%i", "017", 1, 15},
      {"%i", "0", 0, 0},           // a lone 0 ends the scan
      {"%i", "0X1F", 0, 0},        // only a lower-case x selects hexadecimal; X is no octal digit
      {"%i", "08", 0, 0},          // after the 0 the digits are octal, and the 0 itself is none
      {"%i", "0777", 1, 511},
      {"%i", "-42", 1, -42},
      {"%x", "0x1F", 1, 0},        // no prefix is skipped
      {"%X", "ff", 1, 255},
      {"%o", "778", 1, 63},
      {"%u", "-1", 1, -1},         // read like d
      {"%d", "", 0, 0},
      {"%d", "   ", 0, 0},
      {"%1d", "-5", 0, 0},         // the sign uses up the width
      {"%2d", "-56", 1, -5},
      {"%d", "99999999999", 1, static_cast<int>(99999999999LL & 0xFFFFFFFF)},
  };
  // Text and format share one format; run every case in each of them.
  for (int format : {65001, 1200, 1201, 32766, 32767, 932, 1252}) {
    for (const auto& c : cases) {
      const std::string text = Encode(c.text, format);
      const std::string format_text = Encode(c.format, format);
      int value = 0;
      EXPECT_EQ(CodeFormatSScanf(format, 0, kUtf8, kUtf16, text.data(), format_text.data(), &value),
                c.count)
          << c.format << " on " << c.text << " in " << format;
      EXPECT_EQ(value, c.count == 1 ? c.value : 0) << c.format << " on " << c.text;
    }
  }
}

TEST(ScanEngine, WidthsSizesAndSuppression) {
  int a = 0, b = 0;
  EXPECT_EQ(Scan("12345", "%3d%d", &a, &b), 2);
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 45);

  // h stores 16 bits and leaves the rest of the destination alone; I64 stores 64 bits.
  uint32_t halves = 0xAAAAAAAA;
  EXPECT_EQ(Scan("-2", "%hd", &halves), 1);
  EXPECT_EQ(halves, 0xAAAAFFFEu);
  int64_t big = 0;
  EXPECT_EQ(Scan("-1099511627776", "%I64d", &big), 1);
  EXPECT_EQ(big, -(1LL << 40));

  EXPECT_EQ(Scan("1 2", "%*d %d", &a), 1);
  EXPECT_EQ(a, 2);
  // A width of 0 ends the scan.
  EXPECT_EQ(Scan("5", "%0d", &a), 0);
  // A "%" at the end of the format ends it too.
  EXPECT_EQ(Scan("5", "%d %", &a), 1);

  // The vendor number of a device name, read from a wide text.
  unsigned vendor = 0;
  EXPECT_EQ(CodeFormatSScanf(kUtf16, 1, kUtf8, kUtf16, u"VID_12AB&PID_34CD", u"VID_%4X", &vendor), 1);
  EXPECT_EQ(vendor, 0x12ABu);
}

TEST(ScanEngine, FloatingPoint) {
  float single = 0;
  double dual = 0;
  EXPECT_EQ(Scan("1.5e2", "%f", &single), 1);
  EXPECT_EQ(single, 150.0f);
  EXPECT_EQ(Scan("2.25", "%lf", &dual), 1);
  EXPECT_EQ(dual, 2.25);
  EXPECT_EQ(Scan(".5", "%f", &single), 1);
  EXPECT_EQ(single, 0.5f);
  EXPECT_EQ(Scan("-3.5E-1", "%Lg", &dual), 1);
  EXPECT_EQ(dual, -0.35000000000000003);
  EXPECT_EQ(Scan("+1.5", "%f", &single), 0);
  float second = 0;
  EXPECT_EQ(Scan("1.5.5", "%f%f", &single, &second), 2);  // the second point ends the number
  EXPECT_EQ(single, 1.5f);
  EXPECT_EQ(second, 0.5f);
  EXPECT_EQ(Scan("12345", "%3lf", &dual), 1);
  EXPECT_EQ(dual, 123.0);
  // A huge exponent gives infinity or zero at once instead of counting to it.
  EXPECT_EQ(Scan("1e9999999999999", "%lf", &dual), 1);
  EXPECT_TRUE(std::isinf(dual));
  EXPECT_EQ(Scan("1e-9999999999999", "%lf", &dual), 1);
  EXPECT_EQ(dual, 0.0);
}

TEST(ScanEngine, TextsAndCharacters) {
  char text[16];
  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(Scan("  abc def", "%s", text), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(Scan("abcdef", "%2s", text), 1);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(Scan("   ", "%s", text), 0);

  std::memset(text, 'z', sizeof text);
  EXPECT_EQ(Scan("abcdef", "%3c", text), 1);
  EXPECT_EQ(std::string(text, 4), "abcz");  // no terminator
  EXPECT_EQ(Scan("", "%c", text), 1);       // still counts at the end of the text

  // %S in a narrow call stores in the wide format.
  char16_t wide[8];
  EXPECT_EQ(Scan("日本 x", "%S", wide), 1);
  EXPECT_EQ(std::u16string(wide), u"日本");
  // A wide call stores %s in the wide format and %S in the narrow one.
  EXPECT_EQ(CodeFormatSScanf(kUtf16, 1, kUtf8, kUtf16, u"ab é", u"%s %S", wide, text), 2);
  EXPECT_EQ(std::u16string(wide), u"ab");
  EXPECT_STREQ(text, "é");
}

// Widths of s and c count destination units, and a character that needs more units than are
// left ends the field (it stays in the text): nothing is stored past the width.
TEST(ScanEngine, WidthsNeverStorePartOrMoreOfACharacter) {
  struct Row {
    const char* text;
    const char* format;
    int count;
    std::string stored;  // bytes of the destination, 'z' where nothing was written
  };
  const Row rows[] = {
      {"\xF0\x9F\x98\x80", "%c", 1, "zzzzzz"},
      {"\xF0\x9F\x98\x80", "%4c", 1, "\xF0\x9F\x98\x80zz"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "%5c", 1, "\xC3\xA9zzzz"},
      {"a\xF0\x9F\x98\x80", "%2s", 1, std::string("a\0zzzz", 6)},
      {"a\xF0\x9F\x98\x80", "%5s", 1, std::string("a\xF0\x9F\x98\x80\0", 6)},
      {"ab", "%3c", 1, "abzzzz"},
  };
  for (const Row& row : rows) {
    char destination[6];
    std::memset(destination, 'z', sizeof destination);
    EXPECT_EQ(Scan(row.text, row.format, destination), row.count) << row.format;
    EXPECT_EQ(std::string(destination, sizeof destination), row.stored) << row.format << " of " << row.text;
  }
  // The character that did not fit is the next field's.
  char first[4] = {'z', 'z', 'z', 'z'}, second[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(Scan("\xF0\x9F\x98\x80", "%c%4c", first, second), 2);
  EXPECT_EQ(std::string(first, 4), "zzzz");
  EXPECT_EQ(std::string(second, 4), "\xF0\x9F\x98\x80");
  // Wide destinations count 16-bit units: a surrogate pair needs two.
  char16_t wide[3] = {u'z', u'z', u'z'};
  EXPECT_EQ(Scan("\xF0\x9F\x98\x80", "%C", wide), 1);
  EXPECT_EQ(std::u16string(wide, 3), u"zzz");
  EXPECT_EQ(Scan("\xF0\x9F\x98\x80", "%2C", wide), 1);
  EXPECT_EQ(std::u16string(wide, 3), u"\U0001F600z");
}

TEST(ScanEngine, ScanSets) {
  const struct {
    const char* format;
    const char* text;
    int count;
    const char* stored;
  } cases[] = {
      {"%[a-c]", "abcd", 1, "abc"},
      {"%[^,]", "x,y", 1, "x"},
      {"%[a-c]", "xyz", 1, ""},     // no match stores an empty text and counts
      {"%[c-a]", "bad", 1, "ba"},   // a range in either order
      {"%[-a]", "-a-b", 1, "-a-"},  // a leading "-" is a member
      {"%[a-c-e]", "c-ed", 1, "c-e"},
      {"%[]", "abc", 1, ""},        // "]" right after "[" closes an empty set
      {"%2[a-z]", "abc", 1, "ab"},
      {"%[a-c", "abc", 0, nullptr},  // unclosed
      {"%h[a]", "a", 0, nullptr},    // refused with a size
      {"%l[a]", "a", 0, nullptr},
      {"%L[a]", "a", 0, nullptr},
      {"%I64[a]", "a", 0, nullptr},
      {"%[a-c]", " \t\r\n ab", 1, "ab"},  // blanks are skipped first
      {"%[a-c]", "", 0, nullptr},     // a text that has ended ends the scan
      {"%[^x]", "   ", 0, nullptr},   // so does one of blanks alone
      // The ends of a range count by their low 8 bits: U+30A2 to U+30F3 is 0xA2 to 0xF3, which
      // holds U+00E4 and not U+30A4.
      {"%[\xE3\x82\xA2-\xE3\x83\xB3]", "\xC3\xA4\xE3\x82\xA4", 1, "\xC3\xA4"},
  };
  for (const auto& c : cases) {
    char text[16] = "untouched";
    EXPECT_EQ(Scan(c.text, c.format, text), c.count) << c.format;
    EXPECT_STREQ(text, c.stored != nullptr ? c.stored : "untouched") << c.format;
  }
}

TEST(ScanEngine, LiteralsAndPercentSigns) {
  int value = 0;
  EXPECT_EQ(Scan("b5", "a%d", &value), 1);  // the mismatching b is consumed
  EXPECT_EQ(value, 5);
  EXPECT_EQ(Scan("x=7", "x=%d", &value), 1);
  EXPECT_EQ(value, 7);
  char text[8];
  EXPECT_EQ(Scan("y", "%y"), 1);  // counts, stores nothing
  EXPECT_EQ(Scan("yz", "%y%s", text), 2);
  EXPECT_STREQ(text, "z");
  // Two percent signs match one in the text and the scan goes on.
  EXPECT_EQ(Scan("50% 3", "%d%% %d", &value, &value), 2);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(Scan("5", "%5%"), 1);
}

// A blank of the format skips the text's blanks and, where the text has then ended, ends the
// scan: a following %c, which counts even at the end of the text, is not reached.
TEST(ScanEngine, ABlankOfTheFormatAtTheEndOfTheTextEndsTheScan) {
  int value = 0;
  char c[2] = {'z', 'z'};
  EXPECT_EQ(Scan("5", "%d %c", &value, c), 1);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(c[0], 'z');
  EXPECT_EQ(Scan("7  ", "%d %c", &value, c), 1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(c[0], 'z');
  // Without the blank the %c is reached and counts.
  EXPECT_EQ(Scan("5", "%d%c", &value, c), 2);
  // With text left after the blanks the walk goes on.
  EXPECT_EQ(Scan("5 \t q", "%d %c", &value, c), 2);
  EXPECT_EQ(c[0], 'q');
}

// Each conversion letter of the table, capitals included, reads its kind; H stores 16 bits as h
// does, and I not followed by 64 is the conversion i.
TEST(ScanEngine, EveryConversionLetterReadsItsKind) {
  const struct {
    const char* format;
    const char* text;
    int32_t value;
  } integers[] = {
      {"%d", "-12", -12}, {"%D", "-12", -12}, {"%u", "34", 34},   {"%U", "-34", -34},
      {"%x", "1f", 31},   {"%X", "1F", 31},   {"%o", "017", 15},  {"%O", "017", 15},
      {"%i", "0x1f", 31}, {"%I", "0x1f", 31}, {"%I", "017", 15},  {"%I", "-9", -9},
  };
  for (const auto& row : integers) {
    int32_t value = 0x5A5A;
    EXPECT_EQ(Scan(row.text, row.format, &value), 1) << row.format;
    EXPECT_EQ(value, row.value) << row.format << " on " << row.text;
  }
  for (const char* format : {"%hd", "%Hd"}) {
    uint32_t halves = 0xAAAAAAAA;
    EXPECT_EQ(Scan("-3", format, &halves), 1) << format;
    EXPECT_EQ(halves, 0xAAAAFFFDu) << format;
  }
  for (const char* format : {"%e", "%E", "%f", "%F", "%g", "%G"}) {
    float single = 0;
    EXPECT_EQ(Scan("-2.5e1", format, &single), 1) << format;
    EXPECT_EQ(single, -25.0f) << format;
  }
  for (const char* format : {"%le", "%LE", "%lf", "%LF", "%lg", "%LG"}) {
    double dual = 0;
    EXPECT_EQ(Scan("0.125", format, &dual), 1) << format;
    EXPECT_EQ(dual, 0.125) << format;
  }
}

TEST(ScanEngine, LongTextsAndMissingWorkMemory) {
  const std::string text = std::string(5000, ' ') + "42";
  int value = 0;
  EXPECT_EQ(Scan(text.c_str(), "%d", &value), 1);
  EXPECT_EQ(value, 42);
  SetWorkMemoryFailureForTest(true);
  value = 0;
  EXPECT_EQ(Scan(text.c_str(), "%d", &value), 0);
  SetWorkMemoryFailureForTest(false);
  EXPECT_EQ(value, 0);
}

// Where the engine's rules and the C library's agree (decimal, hexadecimal and octal digits
// without a plus sign or a 0x prefix, %i on decimal, 0x and 0 prefixed numbers, words, character
// runs, scan sets, matching literals, suppression and widths), random formats and texts scan to
// the same values and counts as sscanf.
TEST(ScanEngine, AgreesWithTheCLibraryWhereTheRulesAgree) {
  std::mt19937 random(2024);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 3000; ++round) {
    std::string ours_format, peer_format, text;
    struct Slot {
      char kind;  // 'i' int, 'h' short, 'l' 64-bit, 's' text
    };
    std::vector<Slot> slots;
    const int pieces = 1 + pick(4);
    for (int p = 0; p < pieces; ++p) {
      const bool suppress = pick(6) == 0;
      const std::string star = suppress ? "*" : "";
      // A width may cut the last field short; earlier fields are read whole, since what a cut
      // leaves behind would meet a scan set that matches nothing, where the rules differ.
      const bool last = p == pieces - 1;
      auto Width = [&](const char* of) {
        if (pick(3) != 0) return std::string();
        return std::to_string(last ? 1 + pick(6) : static_cast<int>(std::strlen(of)) + pick(3));
      };
      const int kind = pick(9);
      char field[64];
      std::string ours, peer;
      char slot = 0;
      switch (kind) {
        case 0: {  // decimal, maybe negative
          std::snprintf(field, sizeof field, "%d", static_cast<int>(random() % 2000001) - 1000000);
          ours = peer = "%" + star + Width(field) + "d";
          slot = 'i';
          break;
        }
        case 1: {
          std::snprintf(field, sizeof field, "%x", static_cast<unsigned>(random() % 0x7FFFFFF));
          const char conversion = pick(2) ? 'x' : 'X';
          ours = peer = "%" + star + Width(field) + conversion;
          slot = 'i';
          break;
        }
        case 2: {
          std::snprintf(field, sizeof field, "%o", static_cast<unsigned>(random() % 0777777));
          ours = peer = "%" + star + Width(field) + "o";
          slot = 'i';
          break;
        }
        case 3: {  // %i on decimal, 0x and leading-0 octal numbers
          const int value = 1 + pick(100000);
          const int style = pick(3);
          std::snprintf(field, sizeof field, style == 0 ? "%d" : style == 1 ? "0x%x" : "0%o", value);
          // A width that ends inside the prefix is where the rules differ: none that short.
          const std::string width = pick(3) == 0 ? std::to_string(std::strlen(field) + pick(3)) : "";
          ours = peer = "%" + star + width + "i";
          slot = 'i';
          break;
        }
        case 4: {
          std::snprintf(field, sizeof field, "%d", static_cast<int>(random() % 60001) - 30000);
          ours = peer = "%" + star + Width(field) + "hd";
          slot = 'h';
          break;
        }
        case 5: {
          std::snprintf(field, sizeof field, "%lld", static_cast<long long>(random()) * 1000003LL - (1LL << 40));
          const std::string width = Width(field);
          ours = "%" + star + width + "I64d";
          peer = "%" + star + width + "lld";
          slot = 'l';
          break;
        }
        case 6: {  // a word, or a run of characters
          const int length = 1 + pick(8);
          int i = 0;
          for (; i < length; ++i) field[i] = static_cast<char>('a' + pick(26));
          field[i] = 0;
          if (pick(2) == 0) {
            ours = peer = "%" + star + Width(field) + "s";
          } else {
            const std::string run = std::to_string(last ? 1 + pick(length) : length);
            ours = peer = "%" + star + run + "c";
          }
          slot = 's';
          break;
        }
        case 7: {  // a scan set, ranged or negated
          const int length = 1 + pick(8);
          int i = 0;
          for (; i < length; ++i) field[i] = static_cast<char>('a' + pick(13));
          field[i] = 0;
          const char* set = pick(3) == 0 ? "[^n-z ]" : "[a-m]";
          ours = peer = "%" + star + Width(field) + set;
          slot = 's';
          break;
        }
        default: {  // a literal word that matches
          std::snprintf(field, sizeof field, "k%dq", pick(100));
          ours = peer = field;
          break;
        }
      }
      if (suppress && kind != 8) slot = 0;
      ours_format += ours + " ";
      peer_format += peer + " ";
      text += std::string(field) + " ";
      if (slot != 0) slots.push_back({slot});
    }
    // Up to four destinations of each kind, filled with a mark first.
    int ours_int[4], peer_int[4];
    short ours_short[4], peer_short[4];
    long long ours_long[4], peer_long[4];
    char ours_text[4][32], peer_text[4][32];
    std::memset(ours_int, 0x5A, sizeof ours_int);
    std::memset(peer_int, 0x5A, sizeof peer_int);
    std::memset(ours_short, 0x5A, sizeof ours_short);
    std::memset(peer_short, 0x5A, sizeof peer_short);
    std::memset(ours_long, 0x5A, sizeof ours_long);
    std::memset(peer_long, 0x5A, sizeof peer_long);
    std::memset(ours_text, 0x5A, sizeof ours_text);
    std::memset(peer_text, 0x5A, sizeof peer_text);
    void* ours_args[4] = {};
    void* peer_args[4] = {};
    for (size_t i = 0; i < slots.size(); ++i) {
      switch (slots[i].kind) {
        case 'i': ours_args[i] = &ours_int[i]; peer_args[i] = &peer_int[i]; break;
        case 'h': ours_args[i] = &ours_short[i]; peer_args[i] = &peer_short[i]; break;
        case 'l': ours_args[i] = &ours_long[i]; peer_args[i] = &peer_long[i]; break;
        default: ours_args[i] = ours_text[i]; peer_args[i] = peer_text[i]; break;
      }
    }
    const int ours = Scan(text.c_str(), ours_format.c_str(), ours_args[0], ours_args[1], ours_args[2], ours_args[3]);
    const int peer = std::sscanf(text.c_str(), peer_format.c_str(), peer_args[0], peer_args[1], peer_args[2], peer_args[3]);
    ASSERT_EQ(ours, peer) << ours_format << " on [" << text << "]";
    ASSERT_EQ(std::memcmp(ours_int, peer_int, sizeof ours_int), 0) << ours_format << " on [" << text << "]";
    ASSERT_EQ(std::memcmp(ours_short, peer_short, sizeof ours_short), 0) << ours_format << " on [" << text << "]";
    ASSERT_EQ(std::memcmp(ours_long, peer_long, sizeof ours_long), 0) << ours_format << " on [" << text << "]";
    ASSERT_EQ(std::memcmp(ours_text, peer_text, sizeof ours_text), 0) << ours_format << " on [" << text << "]";
  }
}

// Each part of a number holds at most 255 digits: the next digit is left for the next field.
// Literal runs longer than 255 characters and scan sets of more than 1,024 members are read in
// bounded time and space.
TEST(ScanEngine, DigitRunsLiteralsAndSetsStopAtTheirLimits) {
  int first = -1, second = -1;
  const std::string ones(256, '1');
  EXPECT_EQ(Scan(ones.c_str(), "%d%d", &first, &second), 2);
  EXPECT_EQ(second, 1);
  // 255 ones modulo 2^32, worked digit by digit.
  uint32_t model = 0;
  for (int k = 0; k < 255; ++k) model = model * 10u + 1u;
  EXPECT_EQ(static_cast<uint32_t>(first), model);

  double number = -1;
  EXPECT_EQ(Scan((std::string(256, '0') + "7").c_str(), "%lf%d", &number, &second), 2);
  EXPECT_EQ(number, 0.0);
  EXPECT_EQ(second, 7);  // the 256th zero and the 7 form the next field
  EXPECT_EQ(Scan(("0." + std::string(255, '0') + "9").c_str(), "%lf%d", &number, &second), 2);
  EXPECT_EQ(number, 0.0);
  EXPECT_EQ(second, 9);
  EXPECT_EQ(Scan(("2e" + std::string(255, '0') + "3").c_str(), "%lf%d", &number, &second), 2);
  EXPECT_EQ(number, 2.0);
  EXPECT_EQ(second, 3);

  const std::string letters(300, 'a');
  EXPECT_EQ(Scan((letters + "7").c_str(), (letters + "%d").c_str(), &first), 1);
  EXPECT_EQ(first, 7);

  char stored[8] = "";
  const std::string set = "%[" + std::string(2000, 'a') + "b]";
  EXPECT_EQ(Scan("aab", set.c_str(), stored), 1);
  EXPECT_STREQ(stored, "aa");  // members past the 1,024th are not kept
}

// A format that ends inside a conversion ends the scan with the count so far.
TEST(ScanEngine, FormatsEndingInsideASpecificationEndTheScan) {
  const struct {
    const char* format;
    int count;
  } cases[] = {{"%", 0}, {"%*", 0}, {"%5", 0}, {"%h", 0}, {"%I64", 0}, {"%%", 0},
               {"%d%%%", 1}, {"%d%%%5", 1}, {"%*%", 0}};
  for (const auto& c : cases) {
    int value = -1;
    EXPECT_EQ(Scan("5%%", c.format, &value), c.count) << c.format;
  }
}

// The exponent takes signs after the e until its first digit; a minus among them makes it
// negative. A sign before the e, or after an exponent digit, ends the number.
TEST(ScanEngine, ExponentSignsComeBetweenTheEAndItsDigits) {
  const struct {
    const char* text;
    int count;
    double value;
    const char* rest;  // what the following %s reads; none when the text has ended
  } cases[] = {
      {"1e+2", 1, 100.0, nullptr},
      {"1e-2", 1, 0.01, nullptr},
      {"1e+-2", 1, 0.01, nullptr},
      {"1e-+2", 1, 0.01, nullptr},
      {"1e--2", 1, 0.01, nullptr},
      {"1e2-3", 2, 100.0, "-3"},
      {"1-e2", 2, 1.0, "-e2"},
      {"1e", 1, 1.0, nullptr},
      {"1e+", 1, 1.0, nullptr},
      {"-2.5e-1x", 2, -0.25, "x"},
  };
  for (const auto& c : cases) {
    double value = -7;
    char rest[8] = "";
    EXPECT_EQ(Scan(c.text, "%lf%s", &value, rest), c.count) << c.text;
    // The model: mantissa times ten to the exponent, one factor at a time.
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_STREQ(rest, c.rest != nullptr ? c.rest : "") << c.text;
  }
}

}  // namespace scan_test
