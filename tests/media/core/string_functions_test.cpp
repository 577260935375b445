#include "media/core/string_functions.h"

#include "media/core/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace string_functions_test {

using namespace ZiDiv;

// A UTF-8 text in the given format, terminated, with spare zero bytes.
std::vector<uint8_t> In(CharCodeFormat format, const char* utf8) {
  const int needed = ConvertCodeFormatString(utf8, -1, 65001, nullptr, 0, format);
  std::vector<uint8_t> text(size_t(needed) + 8, 0);
  ConvertCodeFormatString(utf8, -1, 65001, text.data(), needed, format);
  return text;
}

// A text of the format back as UTF-8.
std::string Out(CharCodeFormat format, const void* text) {
  char buffer[512];
  ConvertCodeFormatString(text, -1, format, buffer, sizeof buffer, 65001);
  return buffer;
}

TEST(StringFunctions, NumbersFromText) {
  struct Case {
    const char* text;
    int32_t atoi;
    int64_t atoi64;
  };
  const std::string nines11(11, '9');
  const std::string zeros14_1 = std::string(14, '0') + "1";
  const std::string max64 = "18446744073709551615";
  const std::string digits256(256, '1');
  const std::string digits255(255, '0');
  const std::string minus_nines = "-" + nines11;
  const std::string many_zeros_then_seven = std::string(5000, '0') + "7";  // beyond the stack area
  const Case cases[] = {
      {" \t-42x", -42, -42},
      {"+7", 7, 7},
      {"-", 0, 0},
      {"abc", 0, 0},
      {"", 0, 0},
      {"\n\v\f\r 12", 12, 12},
      {nines11.c_str(), 2147483647, 99999999999},
      {minus_nines.c_str(), -2147483648, -99999999999},
      {"2147483647", 2147483647, 2147483647},
      {"2147483646", 2147483646, 2147483646},
      {"-2147483648", -2147483648, -2147483648LL},
      {"10000000000", 2147483647, 10000000000},
      {zeros14_1.c_str(), 1, 1},
      {max64.c_str(), 2147483647, -1},  // the 64-bit sum wraps to all bits set
      {digits256.c_str(), 2147483647, -1},
      {digits255.c_str(), 0, 0},
      {"-5", -5, -5},
      {"- 5", 0, 0},
      {many_zeros_then_seven.c_str(), 7, -1},
  };
  const int live_blocks = GetTrackedAllocCount();
  for (CharCodeFormat format : {65001, 1200, 32767}) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> text = In(format, c.text);
      EXPECT_EQ(CodeFormatAtoi(format, text.data()), c.atoi) << format << ": " << c.text;
      EXPECT_EQ(CodeFormatAtoi64(format, text.data()), c.atoi64) << format << ": " << c.text;
    }
  }
  EXPECT_EQ(GetTrackedAllocCount(), live_blocks);  // long texts' work areas are freed
  EXPECT_EQ(CodeFormatAtoi(65001, nullptr), 0);
  EXPECT_EQ(CodeFormatAtoi64(65001, nullptr), 0);
}

TEST(StringFunctions, NumbersToText) {
  struct Case {
    int32_t value;
    int radix;
    const char* text;
  };
  const Case cases[] = {
      {255, 16, "ff"},         {-255, 10, "-255"}, {INT32_MIN, 10, "-2147483648"},
      {0, 10, "0"},            {35, 36, "z"},      {5, 2, "101"},
      {INT32_MAX, 16, "7fffffff"}, {-1, 16, "-1"}, {42, 1, ""}, {42, 0, ""}, {42, 37, ""},
  };
  for (CharCodeFormat format : {65001, 1200, 32766}) {
    for (const Case& c : cases) {
      uint8_t buffer[64];
      std::memset(buffer, 0xCC, sizeof buffer);
      EXPECT_EQ(CodeFormatItoa(format, c.value, buffer, c.radix), buffer);
      EXPECT_EQ(Out(format, buffer), c.text) << format << ": " << c.value;
      const int unit = GetCodeFormatUnitSize(format);
      EXPECT_EQ(buffer[(std::strlen(c.text) + 1) * unit], 0xCC) << "wrote past the terminator";
    }
  }
  char16_t wide[16];
  SetCharCodeFormat(65001);
  EXPECT_EQ(std::u16string(WideItoa(-12, wide, 10)), u"-12");
}

TEST(StringFunctions, BoundedCopiesNeverWritePastTheSize) {
  struct Case {
    const char* what;
    CharCodeFormat format;
    int size;   // bytes
    int count;  // units, for the N copies; -1: CodeFormatStrCpyS
    const char* source;
    std::vector<uint8_t> expected;  // every byte of an 8-byte buffer that started as 0xCC
  };
  const uint8_t X = 0xCC;
  const Case cases[] = {
      {"CpyS size 1, one-byte", 65001, 1, -1, "abc", {0, X, X, X, X, X, X, X}},
      {"CpyS size 1, two-byte: nothing", 1200, 1, -1, "abc", {X, X, X, X, X, X, X, X}},
      {"CpyS cuts", 65001, 3, -1, "abc", {'a', 'b', 0, X, X, X, X, X}},
      {"CpyS UTF-16 odd size", 1200, 5, -1, "abc", {'a', 0, 0, 0, X, X, X, X}},
      {"CpyS fits", 65001, 8, -1, "ab", {'a', 'b', 0, X, X, X, X, X}},
      {"NCpy count 2", 65001, 8, 2, "abc", {'a', 'b', X, X, X, X, X, X}},
      {"NCpy count 5 pads", 65001, 8, 5, "abc", {'a', 'b', 'c', 0, 0, X, X, X}},
      {"NCpy count 0", 65001, 8, 0, "abc", {X, X, X, X, X, X, X, X}},
      {"NCpyS lowers the count to the size", 65001, 2, 5, "abc", {'a', 'b', X, X, X, X, X, X}},
      {"NCpyS below one unit", 1200, 1, 5, "abc", {X, X, X, X, X, X, X, X}},
      {"NCpyS UTF-16", 1200, 6, 5, "a", {'a', 0, 0, 0, 0, 0, X, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> source = In(c.format, c.source);
    uint8_t buffer[8];
    std::memset(buffer, X, sizeof buffer);
    if (c.count < 0)
      CodeFormatStrCpyS(c.format, buffer, c.size, source.data());
    else if (c.count == 0 || c.size == 8)
      CodeFormatStrNCpy(c.format, buffer, source.data(), c.count);
    else
      CodeFormatStrNCpyS(c.format, buffer, c.size, source.data(), c.count);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), c.expected);
  }
}

TEST(StringFunctions, ConcatenationsAndPlainCopies) {
  char text[8] = "abcdef";  // fills size - 1 bytes of a size of 7
  CodeFormatStrCatS(65001, text, 7, "x");
  EXPECT_STREQ(text, "abcdef");
  char room[8] = "ab";
  CodeFormatStrCatS(65001, room, 6, "cdefg");
  EXPECT_STREQ(room, "abcde");
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  CodeFormatStrCatS(65001, unterminated, 4, "x");  // no terminator inside the size: nothing
  EXPECT_EQ(std::memcmp(unterminated, "abcd", 4), 0);
  {
    // The same at the end of readable memory (a page that cannot be read follows): the count
    // stops at the size and reads nothing after it.
    const long page = sysconf(_SC_PAGESIZE);
    void* area = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(area) + page, page, PROT_NONE), 0);
    char* last = static_cast<char*>(area) + page - 5;
    std::memcpy(last, "abcde", 5);
    CodeFormatStrCatS(65001, last, 5, "x");
    EXPECT_EQ(std::memcmp(last, "abcde", 5), 0);
    munmap(area, 2 * page);
  }

  SetCharCodeFormat(65001);
  char16_t wide[16] = u"ab";
  WideStrCat(wide, u"cd");
  EXPECT_EQ(std::u16string(wide), u"abcd");
  WideStrCatS(wide, 12, u"efgh");  // 6 units: room for one more and the terminator
  EXPECT_EQ(std::u16string(wide), u"abcde");
  WideStrCpy(wide, u"xyz");
  EXPECT_EQ(std::u16string(wide), u"xyz");
  WideStrCpyS(wide, 4, u"pqr");
  EXPECT_EQ(std::u16string(wide), u"p");
  WideStrNCpyS(wide, 32, u"mn", 4);
  EXPECT_EQ(std::u16string(wide), u"mn");
  char narrow[8];
  CharStrCpy(narrow, "hi");
  CharStrCatS(narrow, sizeof narrow, "!");
  CharStrCpyS(narrow + 3, 2, "zz");
  EXPECT_STREQ(narrow, "hi!z");
  EXPECT_EQ(CharStrLen(narrow), 4);
  EXPECT_EQ(CodeFormatStrLen(1200, u"abc"), 3);
  EXPECT_EQ(CodeFormatStrLen(437, "abc"), 0);
}

TEST(StringFunctions, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;
    int icmp;
  };
  const Case cases[] = {
      {"a", "ab", -1, -1},       {"ab", "a", 1, 1},          {"abc", "abc", 0, 0},
      {"Hello", "hELLO", -1, 0}, {"a", "B", 1, -1},          {"", "", 0, 0},
      {"\xC3\xA9", "z", 1, 1},   // above 0x7F compares greater; the longer character is greater
      {"[", "a", -1, 1},         // folded: 'A' (65) is below '[' (91)
  };
  for (CharCodeFormat format : {65001, 1200, 32766}) {
    for (const Case& c : cases) {
      const std::vector<uint8_t> a = In(format, c.a), b = In(format, c.b);
      EXPECT_EQ(CodeFormatStrCmp(format, a.data(), b.data()), c.cmp) << c.a << " " << c.b;
      if (format == 65001) {
        EXPECT_EQ(CodeFormatStrICmp(format, a.data(), b.data()), c.icmp) << c.a << " " << c.b;
      }
    }
  }
  // UTF-16: e-acute and z are both one unit, so the code decides
  EXPECT_EQ(CodeFormatStrICmp(1200, u"\u00e9", u"z"), 1);
  // Characters of different byte lengths compare by their lengths, whatever their codes: a byte
  // that starts no character counts as code 0 of length 0, the terminator as code 0 of length 1,
  // so the byte is less than the empty text and the empty text greater than it.
  EXPECT_EQ(CodeFormatStrICmp(65001, "\x80", ""), -1);
  EXPECT_EQ(CodeFormatStrICmp(65001, "", "\x80"), 1);
  EXPECT_EQ(CodeFormatStrICmp(65001, "\x80", "\x80"), 0);
  EXPECT_EQ(CodeFormatStrCmpNarrow(1200, u"ab\u00e9", "ab\xE9"), 0);
  EXPECT_EQ(CodeFormatStrCmpNarrow(1200, u"ab\u0100", "ab\xFF"), 1);
  EXPECT_EQ(CodeFormatStrNCmp(65001, "abcX", "abcY", 3), 0);
  EXPECT_EQ(CodeFormatStrNCmp(65001, "abcX", "abcY", 4), -1);
  EXPECT_EQ(CodeFormatStrNCmp(65001, "a", "b", 0), 0);
  EXPECT_EQ(CodeFormatStrNCmp(65001, "ab", "ab", 10), 0);
  EXPECT_EQ(CodeFormatStrCmp(437, "a", "b"), 0);
  SetCharCodeFormat(65001);
  EXPECT_EQ(CharStrCmp("a", "b"), -1);
  EXPECT_EQ(WideStrCmp(u"b", u"a"), 1);
  EXPECT_EQ(WideStrICmp(u"Straße", u"STRAßE"), 0);
}

TEST(StringFunctions, Searches) {
  const char* abc = "abc";
  EXPECT_EQ(CodeFormatStrStr(65001, abc, ""), abc);
  EXPECT_EQ(CodeFormatStrStr(65001, "", ""), nullptr);
  EXPECT_EQ(CodeFormatStrStr(65001, abc, "bc"), abc + 1);
  EXPECT_EQ(CodeFormatStrStr(65001, abc, "cd"), nullptr);
  EXPECT_EQ(CodeFormatStrStr(65001, abc, "x"), nullptr);
  // Positions are units: in page 932 a match may start on a second byte.
  const char* sjis = "\x82\x61z";  // one double-byte character, then z
  EXPECT_EQ(CodeFormatStrStr(932, sjis, "az"), sjis + 1);

  const char* text = "a\xE3\x81\x82" "b\xE3\x81\x82";
  EXPECT_EQ(CodeFormatStrChr(65001, text, 0x3042), text + 1);
  EXPECT_EQ(CodeFormatStrChr(65001, text, 'b'), text + 4);
  EXPECT_EQ(CodeFormatStrChr(65001, text, 0), nullptr);  // the terminator is never found
  EXPECT_EQ(CodeFormatStrChr(65001, text, 0x81), nullptr);
  // a byte that starts no character is stepped over alone
  const char* broken = "\x80z";
  EXPECT_EQ(CodeFormatStrChr(65001, broken, 'z'), broken + 1);
  // 932: the second byte of 0x8261 is 'a' but is no character of its own
  EXPECT_EQ(CodeFormatStrChr(932, sjis, 'a'), nullptr);
  EXPECT_EQ(CodeFormatStrChr(932, sjis, 0x8261), sjis);
  // a lead byte cut by the terminator ends the walk
  const char cut[] = {'a', '\x82', 0, 'z', 0};
  EXPECT_EQ(CodeFormatStrChr(932, cut, 'z'), nullptr);

  SetCharCodeFormat(65001);
  const char16_t* wide = u"x\U0001F600y";
  EXPECT_EQ(WideStrChr(wide, u'y'), wide + 3);
  EXPECT_EQ(WideStrChr(wide, char16_t(0x1F600)), nullptr);  // cut to 16 bits: 0xF600
  EXPECT_EQ(CodeFormatStrChr(1200, wide, 0x1F600), wide + 1);
  EXPECT_EQ(WideStrStr(wide, u"y"), wide + 3);
}

TEST(StringFunctions, CaseConversionsChangeOnlyLatinLetters) {
  char utf8[] = "aZ\xC3\xA9q";
  EXPECT_EQ(CodeFormatStrUpr(65001, utf8), utf8);
  EXPECT_STREQ(utf8, "AZ\xC3\xA9Q");
  CodeFormatStrLwr(65001, utf8);
  EXPECT_STREQ(utf8, "az\xC3\xA9q");
  char sjis[] = "\x82\x61" "a";
  CodeFormatStrUpr(932, sjis);
  EXPECT_STREQ(sjis, "\x82\x61" "A");  // the second byte stays
  char cut[] = {'a', '\x82', 0, 'b', 0};
  CodeFormatStrUpr(932, cut);
  EXPECT_EQ(std::string(cut, 5), std::string("A\x82\0b\0", 5));  // nothing past the terminator
  SetCharCodeFormat(65001);
  char16_t wide[] = u"abc\u00e9";
  EXPECT_EQ(std::u16string(WideStrUpr(wide)), u"ABC\u00e9");
}

// The Char and Wide wrappers work in the current formats, setting the defaults first when
// nothing is set yet.
TEST(StringFunctions, WrappersUseTheCurrentFormatsAndSetTheDefaultsFirst) {
  ApplyCharCodeFormat(0);
  SetCharSetIndex(0);
  SetWideCharCodeFormat(0);
  EXPECT_EQ(CharStrLen("\x82\xA0z"), 3);
  EXPECT_EQ(GetCharSetIndex(), 1);  // the defaults ran: page 932 on this system
  EXPECT_EQ(GetWideCharCodeFormat(), 1200);
  // A big-endian wide format: the letter a is the bytes 00 61.
  SetWideCharCodeFormat(1201);
  char16_t big[3];
  std::memcpy(big, "\0a\0b\0\0", 6);
  WideStrUpr(big);
  EXPECT_EQ(std::memcmp(big, "\0A\0B\0\0", 6), 0);
  char16_t needle;
  std::memcpy(&needle, "\0B", 2);
  EXPECT_EQ(WideStrChr(big, needle), nullptr);  // the character argument is a code: 0x4200 here
  EXPECT_EQ(WideStrChr(big, u'B'), big + 1);
  char16_t lower[3];
  std::memcpy(lower, "\0a\0c\0\0", 6);
  EXPECT_EQ(WideStrICmp(big, lower), -1);  // A = a, then B < C
  char16_t ten[8];
  WideItoa(10, ten, 10);
  EXPECT_EQ(std::memcmp(ten, "\0001\0000\0\0", 6), 0);
  SetWideCharCodeFormat(1200);
  SetCharCodeFormat(65001);
}

// A UTF-8 form the decoder refuses still occupies the length its first byte gives: the
// character-wise members step over it whole, without matching or rewriting it, and go on
// after it; a form cut short by the terminator ends the walk there.
TEST(StringFunctions, CharacterWiseMembersStepOverARefusedUtf8FormByItsLength) {
  struct Case {
    const char* what;
    std::string text;   // all its letters lower case; a zero byte, "z" and a zero byte follow
    std::string upper;  // the text after CodeFormatStrUpr
    uint32_t sought;
    int found_at;  // -1: null
  };
  const Case cases[] = {
      {"over-long slash", "\xC0\xAF" "ab/", "\xC0\xAF" "AB/", '/', 4},
      {"surrogate form", "\xED\xA0\x80" "a", "\xED\xA0\x80" "A", 'a', 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80" "a", "\xF4\x90\x80\x80" "A", 'a', 4},
      {"five-byte form", "\xF8\x88\x80\x80\x80" "q", "\xF8\x88\x80\x80\x80" "Q", 'q', 5},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80" "q", "\xFC\x84\x80\x80\x80\x80" "Q", 'q', 6},
      {"a two-byte first byte takes the byte after it", "\xC3" "ab", "\xC3" "aB", 'a', -1},
      {"cut by the terminator", "a\xE3\x81", "A\xE3\x81", 'z', -1},
  };
  const std::string tail("\0z\0", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buffer = c.text + tail;
    const char* found = static_cast<const char*>(CodeFormatStrChr(65001, buffer.data(), c.sought));
    EXPECT_EQ(found == nullptr ? -1 : int(found - buffer.data()), c.found_at);
    EXPECT_EQ(CodeFormatStrUpr(65001, buffer.data()), buffer.data());
    EXPECT_EQ(buffer, c.upper + tail);
    CodeFormatStrLwr(65001, buffer.data());
    EXPECT_EQ(buffer, c.text + tail);
  }
}

}  // namespace string_functions_test
