#include "media/core/char_code.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace char_code_test {

using namespace ZiDiv;
using Bytes = std::vector<uint8_t>;

// "E3 81 82" -> the three bytes; a text of the test's own tables.
Bytes Hex(const char* text) {
  Bytes bytes;
  unsigned value = 0;
  int used = 0;
  while (std::sscanf(text, " %2x%n", &value, &used) == 1) {
    bytes.push_back(uint8_t(value));
    text += used;
  }
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t count) {
  std::string text;
  char piece[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += piece;
  }
  return text;
}

// Bytes followed by four zero bytes, so that a reader of any unit size meets a terminator.
Bytes Terminated(const char* hex) {
  Bytes bytes = Hex(hex);
  bytes.insert(bytes.end(), 4, 0);
  return bytes;
}

// ---- Formats and settings -----------------------------------------------------------------

TEST(CharCodeSettings, NarrowFormatSetsTheCharacterSetIndexAndTheWideFormatOnce) {
  struct Case {
    CharCodeFormat format;
    int index;
  };
  const Case cases[] = {{932, 1},   {949, 2},   {950, 3},   {936, 4},
                        {1252, 5},  {32764, 6}, {65001, 7}, {1200, 7} /* kept */};
  SetWideCharCodeFormat(0);
  for (const Case& c : cases) {
    EXPECT_EQ(SetCharCodeFormat(c.format), 0);
    EXPECT_EQ(GetCharSetIndex(), c.index) << c.format;
    EXPECT_EQ(GetCharCodeFormat(), c.format);
    EXPECT_EQ(GetWideCharCodeFormat(), 1200);
  }
  SetWideCharCodeFormat(1201);
  ApplyCharCodeFormat(65001);
  EXPECT_EQ(GetWideCharCodeFormat(), 1201);  // only an unset wide format becomes 1200
  SetCharSetIndex(0);
  ApplyCharCodeFormat(12345);  // an unknown narrow format with no index yet gives index 1
  EXPECT_EQ(GetCharSetIndex(), 1);
  SetWideCharCodeFormat(1200);
  SetCharCodeFormat(65001);
}

TEST(CharCodeSettings, DefaultsComeFromTheConsoleCodePageWhenNothingIsSet) {
  ApplyCharCodeFormat(0);
  SetCharSetIndex(0);
  SetWideCharCodeFormat(0);
  // Linux names no console code page but UTF-8, which is no page of the table: Shift-JIS.
  EXPECT_EQ(GetWideCharCodeFormat(), 1200);
  EXPECT_EQ(GetCharCodeFormat(), 932);
  EXPECT_EQ(GetCharSetIndex(), 1);
  SetCharCodeFormat(65001);
  InitDefaultCharCodeFormats();  // the index is set: nothing changes
  EXPECT_EQ(GetCharCodeFormat(), 65001);
}

TEST(CharCode, UnitSizesAndCharacterLengths) {
  struct Case {
    CharCodeFormat format;
    const char* bytes;
    int length;
  };
  const Case cases[] = {
      {932, "81 40", 2},    {932, "9F 40", 2},   {932, "E0 40", 2},   {932, "FC 40", 2},
      {932, "A1", 1},       {932, "DF", 1},      {932, "7F", 1},      {932, "FD", 1},
      {932, "80", 1},       {936, "80 40", 1},   {936, "81 40", 2},   {949, "B0 A1", 2},   {950, "7F", 1},
      {65001, "41", 1},     {65001, "C3 A9", 2}, {65001, "E3 81 82", 3},
      {65001, "F0 9F 98 80", 4}, {65001, "F8", 5}, {65001, "FC", 6}, {65001, "FD", 6},
      {65001, "80", -1},    {65001, "BF", -1},   {65001, "FE", -1},   {65001, "FF", -1},
      {1200, "3D D8 00 DE", 4}, {1200, "00 DE", 2}, {1201, "D8 3D DE 00", 4},
      {1201, "3D D8", 2},   {1252, "FF", 1},     {32764, "A4", 1},    {32765, "E9", 1},
      {32766, "00 F6 01 00", 4}, {32767, "00 01 F6 00", 4}, {437, "41", -1},
  };
  for (const Case& c : cases) {
    const Bytes text = Terminated(c.bytes);
    EXPECT_EQ(CountCharBytes(text.data(), c.format), c.length) << c.format << ": " << c.bytes;
    EXPECT_EQ(GetCharBytesOfFormat(c.format, text.data()), c.length);
  }
  const std::pair<CharCodeFormat, int> units[] = {
      {932, 1},   {936, 1},   {949, 1},   {950, 1},   {1200, 2},  {1201, 2}, {1252, 1},
      {32764, 1}, {32765, 1}, {32766, 4}, {32767, 4}, {65001, 1}, {0, -1},   {1250, -1}};
  for (auto [format, size] : units) EXPECT_EQ(GetCodeFormatUnitSize(format), size) << format;
}

TEST(CharCode, ReadsOneCharacterWithItsLength) {
  struct Case {
    CharCodeFormat format;
    const char* bytes;
    uint32_t code;
    int length;
  };
  const Case cases[] = {
      {932, "82 A0", 0x82A0, 2},
      {932, "B1", 0xB1, 1},
      {936, "B0 A1", 0xB0A1, 2},
      {1252, "80", 0x80, 1},
      {1200, "3D D8 00 DE", 0x1F600, 4},
      {1200, "00 DE", 0xDE00, 2},  // a lone low surrogate stands for itself
      {1200, "3D D8 41 00", 0x1F441, 4},  // the unit after a high surrogate is not tested
      {1201, "D8 3D DE 00", 0x1F600, 4},
      {32766, "00 F6 01 00", 0x1F600, 4},
      {32767, "80 00 00 01", 0x80000001, 4},
      {65001, "41", 0x41, 1},
      {65001, "C3 A9", 0xE9, 2},
      {65001, "E3 81 82", 0x3042, 3},
      {65001, "F0 9F 98 80", 0x1F600, 4},
      {65001, "F4 8F BF BF", 0x10FFFF, 4},
      {65001, "ED 9F BF", 0xD7FF, 3},
      {65001, "EE 80 80", 0xE000, 3},
      {65001, "C2 80", 0x80, 2},
      {65001, "E0 A0 80", 0x800, 3},
      {65001, "F0 90 80 80", 0x10000, 4},
      // forms the UTF-8 standard refuses cannot be read: over-long forms ("/" and "." among
      // them), surrogates, values past U+10FFFF with the five- and six-byte forms, and
      // following bytes of another form than 10xxxxxx
      {65001, "C0 AF", 0, 0},
      {65001, "C0 AE", 0, 0},
      {65001, "C0 80", 0, 0},
      {65001, "C1 81", 0, 0},
      {65001, "E0 80 AF", 0, 0},
      {65001, "E0 9F BF", 0, 0},
      {65001, "F0 80 80 AF", 0, 0},
      {65001, "F0 8F BF BF", 0, 0},
      {65001, "ED A0 80", 0, 0},
      {65001, "ED BF BF", 0, 0},
      {65001, "F4 90 80 80", 0, 0},
      {65001, "F7 BF BF BF", 0, 0},
      {65001, "F8 88 80 80 80", 0, 0},
      {65001, "FC 80 80 80 80 AF", 0, 0},
      {65001, "FD BF BF BF BF BF", 0, 0},
      {65001, "E3 41 42", 0, 0},
      {65001, "C3 C3 A9", 0, 0},
      {65001, "F0 9F 98 41", 0, 0},
      // terminators: code 0 and the unit size
      {932, "", 0, 1},
      {1200, "", 0, 2},
      {32767, "", 0, 4},
      // unreadable: code 0 and length 0
      {65001, "80", 0, 0},
      {65001, "FE", 0, 0},
      {437, "41", 0, 0},
      // a character cut by the terminator ends the text and is not read past it
      {932, "82", 0, 0},
      {949, "B0", 0, 0},
      {1200, "3D D8", 0, 0},
      {1201, "D8 3D", 0, 0},
      {65001, "E3", 0, 0},
      {65001, "E3 81", 0, 0},
      {65001, "FD BF BF BF BF", 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes text = Terminated(c.bytes);
    int length = -7;
    int units = 10;
    const uint32_t code = ReadCharCode(text.data(), c.format, &length, &units);
    EXPECT_EQ(code, c.code) << c.format << ": " << c.bytes;
    EXPECT_EQ(length, c.length) << c.format << ": " << c.bytes;
    const int unit = GetCodeFormatUnitSize(c.format);
    EXPECT_EQ(units, code != 0 ? 10 + c.length / unit : 10) << c.format << ": " << c.bytes;
    EXPECT_EQ(ReadCharCode(text.data(), c.format), code);
  }
}

TEST(CharCode, WritesOneCharacterOnlyWhenItFits) {
  struct Case {
    uint32_t code;
    CharCodeFormat format;
    int size;
    const char* bytes;  // empty: nothing written, result 0
  };
  const Case cases[] = {
      {0x1F600, 1200, 3, ""},
      {0x1F600, 1200, 4, "3D D8 00 DE"},
      {0x1F600, 1201, 4, "D8 3D DE 00"},
      {0x10FFFF, 1200, 4, "FF DB FF DF"},
      {0x110000, 1200, 4, ""},
      {0xFFFF, 1200, 2, "FF FF"},
      {0x7FFFFFFF, 65001, 6, "FD BF BF BF BF BF"},
      {0x7FFFFFFF, 65001, 5, ""},
      {0x80000000, 65001, 6, ""},
      {0xFFFFFFFF, 65001, 8, ""},
      {0x3FFFFFF, 65001, 5, "FB BF BF BF BF"},
      {0x200000, 65001, 5, "F8 88 80 80 80"},
      {0x1FFFFF, 65001, 4, "F7 BF BF BF"},
      {0xFFFF, 65001, 3, "EF BF BF"},
      {0x7FF, 65001, 2, "DF BF"},
      {0x7F, 65001, 1, "7F"},
      {0, 65001, 1, "00"},
      {0x82A0, 932, 2, "82 A0"},
      {0x82A0, 932, 1, ""},
      {0xE9, 932, 1, "E9"},
      {0x1E9, 1252, 1, "E9"},  // the low eight bits
      {0x1F600, 32766, 4, "00 F6 01 00"},
      {0x1F600, 32767, 4, "00 01 F6 00"},
      {0x41, 437, 4, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[8];
    std::memset(out, 0xCC, sizeof out);
    const Bytes expected = Hex(c.bytes);
    const int result = WriteCharCode(c.code, c.format, out, c.size);
    EXPECT_EQ(result, int(expected.size())) << std::hex << c.code << " in " << std::dec << c.format;
    EXPECT_EQ(ToHex(out, expected.size()), ToHex(expected.data(), expected.size()));
    EXPECT_EQ(out[expected.size()], 0xCC) << "wrote past the character";
    EXPECT_EQ(WriteCharCode(c.code, c.format, nullptr, c.size), result);  // measuring
    if (!expected.empty()) {
      uint8_t unbounded[8];
      EXPECT_EQ(WriteCharCodeUnbounded(c.code, c.format, unbounded), result);
      EXPECT_EQ(ToHex(unbounded, expected.size()), ToHex(expected.data(), expected.size()));
      EXPECT_EQ(WriteCharCodeUnbounded(c.code, c.format, nullptr), result);
    }
  }
}

TEST(CharCode, WalksTextsCharacterByCharacter) {
  // a, U+3042, U+1F600, b in UTF-8
  const Bytes text = Terminated("61 E3 81 82 F0 9F 98 80 62");
  const auto* base = text.data();
  EXPECT_EQ(CountCodeFormatChars(base, 65001), 4);
  EXPECT_EQ(GetCharPointerAt(base, 65001, 0), base);
  EXPECT_EQ(GetCharPointerAt(base, 65001, 2), base + 4);
  EXPECT_EQ(GetCharPointerAt(base, 65001, 4), base + 9);  // the terminator
  EXPECT_EQ(GetCharPointerAt(base, 65001, 5), nullptr);
  uint32_t codes[5];
  EXPECT_EQ(ConvertToCharCodes(base, 65001, nullptr), 20);
  EXPECT_EQ(ConvertToCharCodes(base, 65001, codes), 20);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + 5),
            (std::vector<uint32_t>{0x61, 0x3042, 0x1F600, 0x62, 0}));

  // An unreadable byte ends the walk as the terminator does.
  const Bytes broken = Terminated("61 80 62");
  EXPECT_EQ(CountCodeFormatChars(broken.data(), 65001), 1);
  EXPECT_EQ(GetCharPointerAt(broken.data(), 65001, 2), nullptr);
  EXPECT_EQ(ConvertToCharCodes(broken.data(), 65001, codes), 8);
  EXPECT_EQ(codes[1], 0u);
  // A lead byte cut by the terminator is no character.
  const Bytes cut = Terminated("41 82");
  EXPECT_EQ(CountCodeFormatChars(cut.data(), 932), 1);
}

// ---- Translation and tables ---------------------------------------------------------------

TEST(CharCodeTranslation, FollowsTheRulesForEachPairOfFormats) {
  struct Case {
    uint32_t code;
    CharCodeFormat from;
    CharCodeFormat to;
    uint32_t expected;
  };
  const Case cases[] = {
      {0xE9, 32765, 932, 0xE9},         // from 32765 the code is kept, whatever the target
      {0x1F600, 65001, 932, 0},         // above U+FFFF: no page has it
      {0x3042, 65001, 932, 0x82A0},
      {0x82A0, 932, 1200, 0x3042},
      {0x82A0, 932, 32765, 0},          // page to 32765: codes below 256 only
      {0xB1, 932, 32765, 0xB1},
      {0x82A0, 932, 936, 0xA4A2},       // page to page through U+3042
      {0x3042, 1200, 32765, 0},
      {0xFF, 1201, 32765, 0xFF},
      {0x1F600, 65001, 32767, 0x1F600},  // Unicode to Unicode: unchanged
      {0x41, 65001, 936, 0x41},
      {0x41, 65001, 949, 0x41},
      {0x41, 65001, 950, 0x41},
      {0xA4, 32764, 65001, 0x20AC},
      {0x20AC, 65001, 32764, 0xA4},
      {0xA4, 65001, 32764, 0xA4},       // both U+00A4 and U+20AC map back to 0xA4
      {0xBE, 32764, 1200, 0x178},
      {0x80, 32764, 1200, 0x20AC},      // 0x80-0x9F keep their page 1252 characters
      {0x80, 1252, 1200, 0x20AC},
      {0x20AC, 1200, 1252, 0x80},
      {0x20AC, 1200, 936, 0x80},        // the one-byte euro sign of page 936
      {0x82A0, 932, 932, 0x82A0},       // same format: unchanged
      {0x41, 437, 65001, 0},
      {0x41, 65001, 437, 0},
      {0x1082A0, 932, 1200, 0},         // beyond the table: no character
  };
  for (const Case& c : cases)
    EXPECT_EQ(TranslateCharCode(c.code, c.from, c.to), c.expected)
        << std::hex << c.code << " " << std::dec << c.from << " -> " << c.to;
  EXPECT_EQ(GetCodePageTables(65001), nullptr);
}

// What iconv itself makes of the bytes: one UTF-16 unit, else 0.
uint16_t IconvDecode(iconv_t decoder, const char* bytes, size_t length) {
  char16_t units[4];
  char* in = const_cast<char*>(bytes);
  char* out = reinterpret_cast<char*>(units);
  size_t in_left = length, out_left = sizeof units;
  iconv(decoder, nullptr, nullptr, nullptr, nullptr);
  if (iconv(decoder, &in, &in_left, &out, &out_left) == size_t(-1)) return 0;
  return sizeof units - out_left == 2 ? uint16_t(units[0]) : 0;
}

uint32_t IconvEncode(iconv_t encoder, uint16_t unit) {
  char16_t in_unit = char16_t(unit);
  unsigned char bytes[8];
  char* in = reinterpret_cast<char*>(&in_unit);
  char* out = reinterpret_cast<char*>(bytes);
  size_t in_left = 2, out_left = sizeof bytes;
  iconv(encoder, nullptr, nullptr, nullptr, nullptr);
  if (iconv(encoder, &in, &in_left, &out, &out_left) == size_t(-1)) return 0;
  const size_t n = sizeof bytes - out_left;
  return n == 1 ? bytes[0] : n == 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : 0;
}

struct ReverseException {
  uint16_t code_point;
  uint16_t ours;   // the highest code that produces the character
  uint16_t iconv;  // iconv's own choice among them
};

struct PageCheck {
  CharCodeFormat page;
  const char* iconv_name;
  std::vector<ReverseException> exceptions;
};

TEST(CharCodeTables, DoubleBytePagesAgreeWithIconvOverEveryCandidate) {
  const PageCheck checks[] = {
      {932,
       "CP932",
       {{0x2116, 0xFA59, 0x8782}, {0x2121, 0xFA5A, 0x8784}, {0x2160, 0xFA4A, 0x8754},
        {0x2161, 0xFA4B, 0x8755}, {0x2162, 0xFA4C, 0x8756}, {0x2163, 0xFA4D, 0x8757},
        {0x2164, 0xFA4E, 0x8758}, {0x2165, 0xFA4F, 0x8759}, {0x2166, 0xFA50, 0x875A},
        {0x2167, 0xFA51, 0x875B}, {0x2168, 0xFA52, 0x875C}, {0x2169, 0xFA53, 0x875D},
        {0x221A, 0x8795, 0x81E3}, {0x2220, 0x8797, 0x81DA}, {0x2229, 0x879B, 0x81BF},
        {0x222A, 0x879C, 0x81BE}, {0x222B, 0x8792, 0x81E7}, {0x2235, 0xFA5B, 0x81E6},
        {0x2252, 0x8790, 0x81E0}, {0x2261, 0x8791, 0x81DF}, {0x22A5, 0x8796, 0x81DB},
        {0x3231, 0xFA58, 0x878A}, {0xFFE2, 0xFA54, 0x81CA}}},
      {936, "CP936", {}},
      {949, "CP949", {}},
      {950,
       "CP950",
       {{0x2550, 0xF9F9, 0xA2A4}, {0x255E, 0xF9E9, 0xA2A5}, {0x2561, 0xF9EB, 0xA2A7},
        {0x256A, 0xF9EA, 0xA2A6}, {0x256D, 0xF9FA, 0xA27E}, {0x256E, 0xF9FB, 0xA2A1},
        {0x256F, 0xF9FD, 0xA2A3}, {0x2570, 0xF9FC, 0xA2A2}}},
  };
  for (const PageCheck& check : checks) {
    SCOPED_TRACE(check.page);
    const CodePageTables* tables = GetCodePageTables(check.page);
    ASSERT_NE(tables, nullptr);
    iconv_t decoder = iconv_open("UTF-16LE", check.iconv_name);
    iconv_t encoder = iconv_open(check.iconv_name, "UTF-16LE");
    ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));

    // Forward: every candidate is what iconv decodes from its bytes.
    std::vector<uint32_t> highest(65536, 0);
    int characters = 0;
    for (uint32_t code = 0; code < 65536; ++code) {
      const bool candidate =
          code < 256 || (check.page == 932 ? (code >= 0x8100 && code < 0xA000) ||
                                                 (code >= 0xE000 && code < 0xFD00)
                                           : code >= 0x8000);
      uint16_t expected = 0;
      if (candidate && (code < 256 || (code & 0xFF) != 0)) {
        const char bytes[2] = {char(code < 256 ? code : code >> 8), char(code)};
        expected = IconvDecode(decoder, code < 256 ? bytes + 1 : bytes, code < 256 ? 1 : 2);
      }
      ASSERT_EQ(tables->forward[code], expected) << std::hex << code;
      if (expected != 0) {
        highest[expected] = code;
        ++characters;
      }
    }
    EXPECT_GT(characters, 9000);

    // Reverse: the highest code that produces the character; iconv's encoder picks the same
    // except for the listed characters that several codes produce.
    int differences = 0;
    for (uint32_t unit = 1; unit < 65536; ++unit) {
      ASSERT_EQ(tables->reverse[unit], highest[unit]) << std::hex << unit;
      if (highest[unit] == 0) continue;
      const uint32_t theirs = IconvEncode(encoder, uint16_t(unit));
      if (theirs == tables->reverse[unit]) continue;
      ++differences;
      const auto listed = std::find_if(check.exceptions.begin(), check.exceptions.end(),
                                       [&](const ReverseException& e) { return e.code_point == unit; });
      ASSERT_NE(listed, check.exceptions.end()) << "unlisted difference at U+" << std::hex << unit;
      EXPECT_EQ(listed->ours, tables->reverse[unit]);
      EXPECT_EQ(listed->iconv, theirs);
    }
    EXPECT_EQ(differences, int(check.exceptions.size()));
    EXPECT_EQ(tables->forward[0], 0);
    EXPECT_EQ(tables->reverse[0], 0);
    iconv_close(decoder);
    iconv_close(encoder);
  }
}

TEST(CharCodeTables, DoubleByteCandidatesThatAreTwoCharactersAreNotCharacters) {
  const CodePageTables* tables = GetCodePageTables(936);
  EXPECT_EQ(tables->forward[0x80], 0x20AC);
  EXPECT_EQ(tables->forward[0x8041], 0);  // euro sign + A
  EXPECT_EQ(tables->forward[0x8000], 0);  // euro sign + terminator
  EXPECT_EQ(tables->reverse[0x20AC], 0x80);
}

// In pages 936, 949 and 950 a byte starts a two-byte character only where the page has
// two-byte characters that start with it, as iconv decodes them; any other byte is one
// character, so that the euro sign 0x80 of page 936 can be read.
TEST(CharCodeTables, LeadBytesAreTheFirstBytesOfTwoByteCharacters) {
  for (const auto& [page, iconv_name] : {std::pair{936, "CP936"}, {949, "CP949"}, {950, "CP950"}}) {
    SCOPED_TRACE(page);
    iconv_t decoder = iconv_open("UTF-16LE", iconv_name);
    ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
    int leads = 0;
    for (int first = 0x80; first <= 0xFF; ++first) {
      bool lead = false;
      for (int second = 1; second <= 0xFF && !lead; ++second) {
        const char bytes[2] = {char(first), char(second)};
        lead = IconvDecode(decoder, bytes, 2) != 0;
      }
      leads += lead;
      const uint8_t text[4] = {uint8_t(first), 0xA1, 0x41, 0};
      EXPECT_EQ(CountCharBytes(text, page), lead ? 2 : 1) << std::hex << first;
      int length = 0;
      EXPECT_EQ(ReadCharCode(text, page, &length), lead ? uint32_t(first) << 8 | 0xA1 : uint32_t(first))
          << std::hex << first;
      EXPECT_EQ(length, lead ? 2 : 1);
    }
    EXPECT_GT(leads, 80);
    iconv_close(decoder);
  }
  // The euro sign of page 936 reads and converts as one character.
  char16_t wide[4] = {};
  const uint8_t euro_a[3] = {0x80, 0x41, 0};
  EXPECT_EQ(ConvertCodeFormatString(euro_a, -1, 936, wide, sizeof wide, 1200), 6);
  EXPECT_EQ(std::u16string(wide), u"\u20ACA");
}

TEST(CharCodeTables, LatinPagesAndTheIsoOverrides) {
  const CodePageTables* latin = GetCodePageTables(1252);
  const CodePageTables* iso = GetCodePageTables(32764);
  EXPECT_EQ(latin->forward[0xA4], 0xA4);
  EXPECT_EQ(latin->forward[0x80], 0x20AC);
  const uint16_t overrides[8][2] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161},
                                    {0xB4, 0x017D}, {0xB8, 0x017E}, {0xBC, 0x0152},
                                    {0xBD, 0x0153}, {0xBE, 0x0178}};
  for (const auto& o : overrides) {
    EXPECT_EQ(iso->forward[o[0]], o[1]);
    EXPECT_EQ(iso->reverse[o[1]], o[0]);
    EXPECT_EQ(iso->reverse[o[0]], o[0]) << "the page 1252 entry stays";
  }
  for (uint32_t code = 0; code < 256; ++code) {
    const bool overridden = std::any_of(std::begin(overrides), std::end(overrides),
                                        [&](const auto& o) { return o[0] == code; });
    if (!overridden) {
      EXPECT_EQ(iso->forward[code], latin->forward[code]) << code;
    }
  }
}

// ---- Whole texts --------------------------------------------------------------------------

struct ConvertCase {
  const char* what;
  const char* source;
  int source_length;
  CharCodeFormat from;
  CharCodeFormat to;
  int size;  // -1: a null destination
  int result;
  const char* written;
};

TEST(CharCodeConvert, EdgeCasesOfEveryPath) {
  const ConvertCase cases[] = {
      // equal formats: a copy by units
      {"copy cuts inside a character", "E3 81 82", -1, 65001, 65001, 3, 3, "E3 81 00"},
      {"copy measures", "E3 81 82", -1, 65001, 65001, -1, 4, ""},
      {"copy of UTF-16 into an odd size", "41 00 42 00", -1, 1200, 1200, 5, 4, "41 00 00 00"},
      {"copy below one unit", "41 00", -1, 1200, 1200, 1, 0, ""},
      {"copy up to the source length", "41 42 43", 2, 932, 932, 8, 3, "41 42 00"},
      {"copy of an unknown format", "41", -1, 437, 437, 8, -1, ""},
      // direct converters
      {"A into UTF-16, measured", "41", -1, 65001, 1200, -1, 4, ""},
      {"a surrogate pair that does not fit is skipped", "61 F0 9F 98 80 62", -1, 65001, 1200,
       6, 6, "61 00 62 00 00 00"},
      {"the room takes the pair", "61 F0 9F 98 80 62", -1, 65001, 1200, 10, 10,
       "61 00 3D D8 00 DE 62 00 00 00"},
      {"a and e-acute into 32765, 2 bytes", "61 C3 A9", -1, 65001, 32765, 2, 2, "61 00"},
      {"e-acute alone into 32765", "C3 A9", -1, 65001, 32765, 2, 2, "E9 00"},
      {"32765 drops code points above 255", "E3 81 82 41", -1, 65001, 32765, 8, 2, "41 00"},
      {"into 932", "E3 81 82 41", -1, 65001, 932, 8, 4, "82 A0 41 00"},
      {"932 drops code points above U+FFFF", "F0 9F 98 80 41", -1, 65001, 932, 8, 2, "41 00"},
      {"932 writes a zero for a missing character", "C4 80 41", -1, 65001, 932, 8, 3,
       "00 41 00"},
      {"from 932 through its table", "82 A0 B1", -1, 932, 65001, 8, 7, "E3 81 82 EF BD B1 00"},
      {"932 to 32765 through the table", "41 B1 82 A0", -1, 932, 32765, 8, 2, "41 00"},
      {"a first byte without a length ends the text", "41 80 42", -1, 65001, 1200, 8, 4,
       "41 00 00 00"},
      {"the source length counts units", "41 00 42 00 43 00", 2, 1200, 65001, 8, 3, "41 42 00"},
      {"UTF-16 big-endian to UTF-32 little-endian", "D8 3D DE 00", -1, 1201, 32766, 8, 8,
       "00 F6 01 00 00 00 00 00"},
      {"a lone low surrogate is a character", "00 DC", -1, 1200, 65001, 8, 4, "ED B0 80 00"},
      {"UTF-32 beyond U+10FFFF is dropped into UTF-16", "00 00 11 00 41 00 00 00", -1, 32766,
       1200, 8, 4, "41 00 00 00"},
      {"UTF-32 with bit 31 is dropped into UTF-8", "00 00 00 80 41 00 00 00", -1, 32766, 65001,
       8, 2, "41 00"},
      {"six-byte UTF-8 round trip", "FF FF FF 7F", -1, 32766, 65001, 8, 7,
       "FD BF BF BF BF BF 00"},
      {"direct, below one unit", "41", -1, 65001, 1200, 1, 0, ""},
      {"direct, only the terminator fits", "41", -1, 65001, 32766, 4, 4, "00 00 00 00"},
      // general path
      {"A into 936", "41", -1, 65001, 936, 8, 2, "41 00"},
      {"A into 949", "41", -1, 65001, 949, 8, 2, "41 00"},
      {"A into 950", "41", -1, 65001, 950, 8, 2, "41 00"},
      {"into 936, no room", "41", -1, 65001, 936, 0, 0, ""},
      {"into 936, measured with size 0", "E3 81 82 41", -1, 65001, 936, -1, 4, ""},
      {"into 936", "E3 81 82 41", -1, 65001, 936, 8, 4, "A4 A2 41 00"},
      {"general stops at the first character that does not fit", "41 E3 81 82 42", -1, 65001,
       936, 3, 2, "41 00"},
      {"general writes a zero for a missing character", "F0 9F 98 80 41", -1, 65001, 936, 8,
       3, "00 41 00"},
      {"32764 to UTF-8", "A4 41", -1, 32764, 65001, 8, 5, "E2 82 AC 41 00"},
      {"32765 into UTF-8 keeps the code", "E9", -1, 32765, 65001, 8, 3, "C3 A9 00"},
      {"1252 to UTF-16 big-endian", "80", -1, 1252, 1201, 8, 4, "20 AC 00 00"},
      {"936 to 932", "A4 A2", -1, 936, 932, 8, 3, "82 A0 00"},
      {"general up to the source length", "41 42 43", 2, 1252, 65001, 8, 3, "41 42 00"},
      {"an unknown source is an empty text", "41", -1, 437, 1200, 8, 2, "00 00"},
      {"an unknown target gives 0", "41", -1, 65001, 437, 8, 0, ""},
      {"an unknown target gives 0 when measuring", "41", -1, 65001, 437, -1, 0, ""},
      // cut characters and the source length: never read past either
      {"cut lead byte, direct", "41 82", -1, 932, 65001, 8, 2, "41 00"},
      {"cut high surrogate, direct", "41 00 3D D8", -1, 1200, 65001, 8, 2, "41 00"},
      {"cut UTF-8, direct", "41 E3 81", -1, 65001, 1200, 8, 4, "41 00 00 00"},
      {"cut lead byte, general", "41 B0", -1, 936, 65001, 8, 2, "41 00"},
      {"character across the source length, direct", "41 E3 81 82", 3, 65001, 1200, 8, 4,
       "41 00 00 00"},
      {"character across the source length, general", "41 B0 A1", 2, 936, 65001, 8, 2,
       "41 00"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes source = Terminated(c.source);
    uint8_t out[32];
    std::memset(out, 0xCC, sizeof out);
    uint8_t* destination = c.size < 0 ? nullptr : out;
    const int result = ConvertCodeFormatString(source.data(), c.source_length, c.from,
                                               destination, c.size < 0 ? 0 : c.size, c.to);
    EXPECT_EQ(result, c.result);
    const Bytes written = Hex(c.written);
    EXPECT_EQ(ToHex(out, written.size()), ToHex(written.data(), written.size()));
    if (c.size >= 0) {
      for (int i = std::max(result, 0); i < int(sizeof out); ++i)
        ASSERT_EQ(out[i], 0xCC) << "byte " << i << " written beyond the result";
    }
  }
}

// A text of no units may come without storage: each path gives the bare terminator and
// touches no source byte.
TEST(CharCodeConvert, AnEmptySourceWithoutStorageGivesTheTerminator) {
  struct Pair {
    CharCodeFormat from, to;
    int terminator;
  };
  for (const Pair& p : {Pair{65001, 65001, 1}, Pair{1200, 1200, 2}, Pair{932, 65001, 1},
                        Pair{65001, 1200, 2}, Pair{936, 65001, 1}, Pair{1252, 32766, 4}}) {
    SCOPED_TRACE(std::to_string(p.from) + " to " + std::to_string(p.to));
    EXPECT_EQ(ConvertCodeFormatString(nullptr, 0, p.from, nullptr, 0, p.to), p.terminator);
    uint8_t out[8];
    std::memset(out, 0xCC, sizeof out);
    ASSERT_EQ(ConvertCodeFormatString(nullptr, 0, p.from, out, sizeof out, p.to), p.terminator);
    for (int i = 0; i < int(sizeof out); ++i)
      EXPECT_EQ(out[i], i < p.terminator ? 0x00 : 0xCC) << "byte " << i;
  }
}

// Random valid UTF-8 of one to four bytes per character, no zero.
std::string RandomUtf8(std::mt19937& random, int characters) {
  std::string text;
  std::uniform_int_distribution<int> plane(0, 3);
  for (int i = 0; i < characters; ++i) {
    uint32_t code = 0;
    switch (plane(random)) {
      case 0: code = std::uniform_int_distribution<uint32_t>(1, 0x7F)(random); break;
      case 1: code = std::uniform_int_distribution<uint32_t>(0x80, 0x7FF)(random); break;
      case 2:
        do code = std::uniform_int_distribution<uint32_t>(0x800, 0xFFFF)(random);
        while (code >= 0xD800 && code <= 0xDFFF);
        break;
      default: code = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(random); break;
    }
    char bytes[8];
    text.append(bytes, WriteCharCodeUnbounded(code, 65001, bytes));
  }
  return text;
}

TEST(CharCodeConvert, RandomUtf8RoundTripsThroughUtf16AndUtf32) {
  std::mt19937 random(1234);
  for (int round = 0; round < 50; ++round) {
    const std::string text = RandomUtf8(random, 1 + round * 7);
    for (CharCodeFormat middle : {1200, 1201, 32766, 32767}) {
      SCOPED_TRACE(middle);
      const int needed = ConvertCodeFormatString(text.c_str(), -1, 65001, nullptr, 0, middle);
      std::vector<uint8_t> converted(size_t(needed) + 8, 0xCC);
      ASSERT_EQ(ConvertCodeFormatString(text.c_str(), -1, 65001, converted.data(), needed,
                                        middle),
                needed);
      const int back_needed =
          ConvertCodeFormatString(converted.data(), -1, middle, nullptr, 0, 65001);
      ASSERT_EQ(back_needed, int(text.size()) + 1);
      std::string back(size_t(back_needed), '\xCC');
      ASSERT_EQ(ConvertCodeFormatString(converted.data(), -1, middle, back.data(), back_needed,
                                        65001),
                back_needed);
      back.pop_back();
      ASSERT_EQ(back, text);
    }
  }
}

// Texts long enough for the block readers: mostly one- to three-byte characters, with some
// four-byte ones and some broken sequences mixed in at random.
std::string MixedUtf8(std::mt19937& random, size_t bytes, bool broken) {
  static const char* const kPieces[] = {
      "a", "Z", "0", " ", "\n", "\xC3\xA9", "\xD0\x96", "\xC2\x80", "\xDF\xBF",
      "\xE3\x81\x82", "\xE6\x97\xA5", "\xEF\xBD\xB1", "\xE0\xA0\x80", "\xEF\xBF\xBF",
      "\xED\x9F\xBF" /* the last code before the surrogates */, "\xEA\xB0\x80"};
  // Broken sequences, among them the forms the standard refuses that the block readers could
  // take for short characters: a surrogate, over-long forms of two and three bytes.
  static const char* const kRare[] = {"\xF0\x9F\x98\x80", "\xE3\x41\x42", "\xC3",
                                      "\xE3\x81", "\x80", "\xFE", "\xED\xA0\x80",
                                      "\xC0\x81", "\xC0\xAF", "\xE0\x80\xAE"};
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<size_t> rare(0, std::size(kRare) - 1);
  std::uniform_int_distribution<int> chance(0, 999);
  std::string text;
  while (text.size() < bytes) {
    if (broken && chance(random) < 3)
      text += kRare[rare(random)];
    else
      text += kPieces[pick(random)];
  }
  return text;
}

// UTF-8 to UTF-16 by way of UTF-32: two converters that read one character at a time.
std::vector<uint8_t> ThroughUtf32(const std::string& text, int size) {
  std::vector<uint8_t> utf32(text.size() * 4 + 8);
  ConvertCodeFormatString(text.c_str(), -1, 65001, utf32.data(), int(utf32.size()), 32766);
  std::vector<uint8_t> out(size_t(size) + 64, 0xCC);
  out.resize(size_t(ConvertCodeFormatString(utf32.data(), -1, 32766, out.data(), size, 1200)));
  return out;
}

TEST(CharCodeConvert, LongUtf8TextsConvertAsOneCharacterAtATime) {
  std::mt19937 random(99);
  for (int round = 0; round < 40; ++round) {
    const std::string text = MixedUtf8(random, 200 + round * 97, round % 2 == 1);
    const int needed = ConvertCodeFormatString(text.c_str(), -1, 65001, nullptr, 0, 1200);
    ASSERT_EQ(needed, int(ThroughUtf32(text, 1 << 20).size()));
    for (int size : {needed, needed - 1, needed / 2 + 1, 40}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " size " << size);
      std::vector<uint8_t> out(size_t(size) + 64, 0xCC);
      const int written =
          ConvertCodeFormatString(text.c_str(), -1, 65001, out.data(), size, 1200);
      ASSERT_LE(written, size);
      for (size_t i = size_t(size); i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC);
      out.resize(size_t(written));
      ASSERT_EQ(out, ThroughUtf32(text, size));
    }
    // A source length that cuts the text inside the block readers' reach.
    const int cut = int(text.size()) / 3;
    std::vector<uint8_t> limited(text.size() * 2 + 8);
    const int written = ConvertCodeFormatString(text.c_str(), cut, 65001, limited.data(),
                                                int(limited.size()), 1200);
    limited.resize(size_t(written));
    std::string prefix = text.substr(0, size_t(cut));
    // the last character may cross the cut: the reference drops it the same way
    std::vector<uint8_t> reference(prefix.size() * 4 + 8);
    reference.resize(size_t(ConvertCodeFormatString(prefix.c_str(), cut, 65001, reference.data(),
                                                    int(reference.size()), 32766)));
    std::vector<uint8_t> expected(reference.size() + 8);
    expected.resize(size_t(ConvertCodeFormatString(reference.data(), -1, 32766, expected.data(),
                                                   int(expected.size()), 1200)));
    ASSERT_EQ(limited, expected) << round;
  }
}

// A form the UTF-8 standard refuses ends the text wherever it stands: in a stretch that the
// block readers take whole, at the edges of their 64-byte blocks and in the character-at-a-time
// tail, measured and converted alike. So an over-long "/" or "." never turns into a separator.
TEST(CharCodeConvert, RefusedUtf8FormsEndTheTextAlsoInTheBlockReaders) {
  const char* const refused[] = {"\xC0\xAF", "\xC0\xAE", "\xC1\xBF", "\xE0\x80\xAF",
                                 "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                                 "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80"};
  for (const char* form : refused) {
    for (size_t before : {0, 5, 61, 62, 63, 64, 100, 130}) {
      SCOPED_TRACE(::testing::Message() << ToHex(reinterpret_cast<const uint8_t*>(form), std::strlen(form))
                                        << " after " << before << " bytes");
      // Kana as well as ASCII, so that the blocks are not all of one-byte characters.
      std::string head;
      while (head.size() < before) head += head.size() % 7 == 3 && head.size() + 3 <= before ? "\xE3\x81\x82" : "a";
      const std::string text = head + form + std::string(150, '/');
      std::vector<uint8_t> expected(head.size() * 2 + 8);
      expected.resize(size_t(ConvertCodeFormatString(head.c_str(), -1, 65001, expected.data(), int(expected.size()), 1200)));
      for (CharCodeFormat to : {1200, 32766}) {
        std::vector<uint8_t> out(text.size() * 4 + 8, 0xCC);
        const int written = ConvertCodeFormatString(text.c_str(), -1, 65001, out.data(), int(out.size()), to);
        ASSERT_EQ(ConvertCodeFormatString(text.c_str(), -1, 65001, nullptr, 0, to), written);
        out.resize(size_t(written));
        if (to == 1200) {
          EXPECT_EQ(out, expected);
        }
        // Nothing after the refused form is read, so no "/" reaches the result.
        for (size_t i = 0; i + 4 <= out.size() && to == 32766; i += 4) EXPECT_NE(out[i], '/');
      }
      EXPECT_EQ(CountCodeFormatChars(text.c_str(), 65001), CountCodeFormatChars(head.c_str(), 65001));
    }
  }
}

// Random Shift-JIS: ASCII, half-width katakana, bytes that are single characters outside
// both ranges, and double-byte characters whose second byte may itself lie in the lead range
// (runs of lead-range bytes) or name no character.
std::string RandomShiftJis(std::mt19937& random, size_t bytes) {
  std::uniform_int_distribution<int> kind(0, 9), ascii(0x20, 0x7E), kana(0xA1, 0xDF);
  std::uniform_int_distribution<int> lead(0, 59), trail(0x40, 0xFC);
  const uint8_t singles[] = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
  std::string text;
  while (text.size() < bytes) {
    switch (kind(random)) {
      case 0: case 1: text += char(ascii(random)); break;
      case 2: text += char(kana(random)); break;
      case 3: text += char(singles[size_t(trail(random)) % 5]); break;
      default: {
        const int l = lead(random);
        text += char(l < 31 ? 0x81 + l : 0xE0 + (l - 31));
        text += char(trail(random));
      }
    }
  }
  return text;
}

// Shift-JIS to UTF-8 by the rules alone: each character through the page's forward table,
// written when it fits before the terminator, skipped when not.
std::vector<uint8_t> ShiftJisToUtf8Model(const std::string& text, int size) {
  const CodePageTables* tables = GetCodePageTables(932);
  std::vector<uint8_t> out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
  for (int length = 0;; p += length) {
    const uint32_t code = ReadCharCode(p, 932, &length);
    if (length == 0 || (code == 0 && length == 1)) break;
    uint8_t bytes[8];
    const int n = WriteCharCodeUnbounded(tables->forward[code], 65001, bytes);
    if (int(out.size()) + n + 1 <= size) out.insert(out.end(), bytes, bytes + n);
  }
  out.push_back(0);
  return out;
}

TEST(CharCodeConvert, LongShiftJisTextsConvertAsOneCharacterAtATime) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string text = RandomShiftJis(random, 100 + size_t(round) * 61);
    if (round % 3 == 0) text += '\x82';  // a lead byte cut by the terminator
    const int needed = ConvertCodeFormatString(text.c_str(), -1, 932, nullptr, 0, 65001);
    ASSERT_EQ(needed, int(ShiftJisToUtf8Model(text, 1 << 20).size()));
    for (int size : {needed, needed - 1, needed / 2 + 1, 300}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " size " << size);
      std::vector<uint8_t> out(size_t(size) + 64, 0xCC);
      const int written = ConvertCodeFormatString(text.c_str(), -1, 932, out.data(), size, 65001);
      for (size_t i = size_t(size); i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC);
      out.resize(size_t(written));
      ASSERT_EQ(out, ShiftJisToUtf8Model(text, size));
    }
  }
}

// ---- Current directory --------------------------------------------------------------------

std::u16string Utf16(const std::string& utf8) {
  std::u16string text(utf8.size() + 1, u'\0');
  ConvertCodeFormatString(utf8.c_str(), -1, 65001, text.data(), int(text.size() * 2), 1200);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCharCodeFormat(65001);
    saved_ = std::filesystem::current_path();
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  std::filesystem::path saved_;
  testsupport::TempFolder folder_;
};

TEST_F(CurrentDirectory, SetsAndReadsBackAPathWithJapaneseText) {
  const std::filesystem::path target = folder_.path() / "\xE3\x81\x82\xE3\x81\x84";
  std::filesystem::create_directory(target);
  ASSERT_EQ(SetCurrentDirectoryText(Utf16(target.string()).c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), target);
  char16_t buffer[1024];
  EXPECT_EQ(GetCurrentDirectoryText(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::u16string(buffer), Utf16(target.string()));
  // A small buffer is cut by units and stays terminated.
  char16_t small[4];
  GetCurrentDirectoryText(small, sizeof small);
  EXPECT_EQ(std::u16string(small), Utf16(target.string()).substr(0, 3));
  EXPECT_EQ(SetCurrentDirectoryText(u"/no/such/folder/here"), -1);
  EXPECT_EQ(std::filesystem::current_path(), target);
}

TEST_F(CurrentDirectory, APathLongerThanTheBufferFailsAndStaysPut) {
  ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  std::string relative;
  while (relative.size() < 1100) relative += std::string(60, 'd') + "/";
  const std::string full = (folder_.path() / relative).string();
  ASSERT_GT(full.size() + 1, 1024u);
  std::filesystem::create_directories(full);
  // The path cut to the buffer's 1,023 units names a real folder too: entering it would
  // succeed, so only a refusal keeps the directory where it was.
  const std::string cut = full.substr(0, 1023);
  std::filesystem::create_directories(cut);
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_EQ(SetCurrentDirectoryText(Utf16(full).c_str()), -1);
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(SetCurrentDirectoryText(Utf16(cut).c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(cut));
  // A current directory longer than the 1,024-unit query reads as an empty text, not as a
  // buffer the query never filled.
  ASSERT_EQ(chdir(full.c_str()), 0);
  char16_t buffer[2048];
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  GetCurrentDirectoryText(buffer, sizeof buffer);
  EXPECT_EQ(buffer[0], u'\0');
}

// A path that ends in a high surrogate cut by the terminator is refused: without that unit it
// names another folder, which exists here.
TEST_F(CurrentDirectory, APathEndingInACutSurrogateIsRefusedAndStaysPut) {
  const std::filesystem::path existing = folder_.path() / "x";
  std::filesystem::create_directory(existing);
  const std::filesystem::path before = std::filesystem::current_path();
  const std::u16string cut = Utf16(existing.string()) + u'\xD83D';
  EXPECT_EQ(SetCurrentDirectoryText(cut.c_str()), -1);
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(SetCurrentDirectoryText(Utf16(existing.string()).c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), existing);
}

// A folder name with bytes that are not UTF-8 has no UTF-16 form: the current directory then
// reads as an empty text, never as the path cut before the first such byte (which names
// another folder).
TEST_F(CurrentDirectory, AFolderNameThatIsNotUtf8ReadsAsAnEmptyText) {
  const std::filesystem::path target = folder_.path() / "a\xFF" "b";
  std::filesystem::create_directory(target);
  ASSERT_EQ(chdir(target.c_str()), 0);
  char16_t buffer[1024];
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_EQ(GetCurrentDirectoryText(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::u16string(buffer), u"");
  // The same folder with a UTF-8 name reads back whole.
  const std::filesystem::path named = folder_.path() / "a\xC3\xBF" "b";
  std::filesystem::create_directory(named);
  ASSERT_EQ(chdir(named.c_str()), 0);
  GetCurrentDirectoryText(buffer, sizeof buffer);
  EXPECT_EQ(std::u16string(buffer), Utf16(named.string()));
}

}  // namespace char_code_test

namespace char_code_test {

// The pairs served by the direct converters, walked by their format names: each one skips a
// character that does not fit and still writes a later, shorter one, and drops what its target
// cannot hold. Expected bytes come from iconv's encoders and a model of that rule.
TEST(CharCodeConvert, EveryDirectPairSkipsWhatDoesNotFitAndGoesOn) {
  struct Format {
    CharCodeFormat format;
    const char* iconv_name;  // the encoding of the format's characters
    int unit;
  };
  const Format sources[] = {{932, "CP932", 1},       {1200, "UTF-16LE", 2}, {1201, "UTF-16BE", 2},
                            {32766, "UTF-32LE", 4},  {32767, "UTF-32BE", 4}, {65001, "UTF-8", 1}};
  const Format targets[] = {{932, "CP932", 1},      {1200, "UTF-16LE", 2},  {1201, "UTF-16BE", 2},
                            {32765, "ISO-8859-1", 1}, {32766, "UTF-32LE", 4}, {32767, "UTF-32BE", 4},
                            {65001, "UTF-8", 1}};
  // Encodes one code point with iconv; empty when the encoding has no such character.
  auto encode = [](const char* name, char32_t code) {
    Bytes out(16);
    iconv_t handle = iconv_open(name, "UTF-32LE");
    EXPECT_NE(handle, reinterpret_cast<iconv_t>(-1)) << name;
    char* in = reinterpret_cast<char*>(&code);
    size_t in_left = 4;
    char* to = reinterpret_cast<char*>(out.data());
    size_t out_left = out.size();
    const bool converted = iconv(handle, &in, &in_left, &to, &out_left) != size_t(-1);
    iconv_close(handle);
    out.resize(converted ? out.size() - out_left : 0);
    return out;
  };
  int pairs = 0;
  for (const Format& from : sources) {
    for (const Format& to : targets) {
      if (from.format == to.format) continue;
      ++pairs;
      SCOPED_TRACE(std::to_string(from.format) + " to " + std::to_string(to.format));
      // a, then a long character the source can hold, then e-acute, then b.
      std::vector<char32_t> text = {U'a', from.format == 932 ? U'\u3042' : U'\U0001F600', U'\u00E9', U'b'};
      std::erase_if(text, [&](char32_t c) { return encode(from.iconv_name, c).empty(); });
      Bytes source;
      for (char32_t c : text) {
        const Bytes bytes = encode(from.iconv_name, c);
        source.insert(source.end(), bytes.begin(), bytes.end());
      }
      source.insert(source.end(), 4, 0);
      // Room for a and b and a terminator only: every longer character must be skipped.
      const int size = int(encode(to.iconv_name, U'a').size() * 2) + to.unit;
      // What the target holds for a character: page 932 writes a zero unit for a character of
      // the basic plane it lacks and drops the rest; the other targets drop what they lack.
      auto held = [&](char32_t c) {
        Bytes bytes = encode(to.iconv_name, c);
        if (bytes.empty() && to.format == 932 && c <= 0xFFFF) bytes.push_back(0);
        return bytes;
      };
      Bytes expected;
      for (char32_t c : text) {
        const Bytes bytes = held(c);  // empty: the target drops it
        if (bytes.empty() || int(expected.size() + bytes.size()) + to.unit > size) continue;
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
      expected.insert(expected.end(), size_t(to.unit), 0);
      uint8_t out[32];
      std::memset(out, 0xCC, sizeof out);
      const int result = ConvertCodeFormatString(source.data(), -1, from.format, out, size, to.format);
      EXPECT_EQ(result, int(expected.size()));
      EXPECT_EQ(ToHex(out, expected.size()), ToHex(expected.data(), expected.size()));
      EXPECT_EQ(out[expected.size()], 0xCC);
      // Without a destination: the size of the whole text as the target holds it.
      int needed = to.unit;
      for (char32_t c : text) needed += int(held(c).size());
      EXPECT_EQ(ConvertCodeFormatString(source.data(), -1, from.format, nullptr, 0, to.format), needed);
    }
  }
  EXPECT_EQ(pairs, 36);
}

}  // namespace char_code_test
