#include "engine/data/text_encoding.h"

#include <gtest/gtest.h>

#include "tests/support/scrambled_writer.h"

namespace text_encoding_test {

using testsupport::ToCodePage;

// Texts in each code page of the locale table, made with the system's iconv.
TEST(CodePageText, ConvertsEveryLocaleOfTheTableBothWays) {
  struct Case {
    int char_set;
    int code_page;
    const char* text;
  };
  const Case cases[] = {
      {1, 932, "日本語のテキスト、ｶﾀｶﾅ、①と～"},
      {2, 949, "한국어 텍스트"},
      {3, 950, "繁體中文文字"},
      {4, 936, "简体中文文本"},
      {5, 1252, "Ça coûte 5 € — naïve"},
      {6, 1252, "Größe über Maß"},
  };
  for (const Case& c : cases) {
    const char* locale = engine::GameLocaleTable[c.char_set];
    EXPECT_EQ(engine::CodePageOfLocale(locale), c.code_page);
    const std::string stored = ToCodePage(c.text, c.code_page);
    int length = -1;
    EXPECT_EQ(engine::CodePageToUtf8(stored, locale, &length), c.text) << locale;
    EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
    EXPECT_EQ(engine::Utf8ToCodePage(c.text, locale), stored) << locale;
    EXPECT_EQ(engine::WideToCodePage(engine::Utf8ToWide(c.text), locale), stored) << locale;
  }
}

TEST(CodePageText, LocalesWithoutACodePageUseTheSystemsWhichIsUtf8) {
  for (int char_set : {7, 8, 9}) {
    EXPECT_EQ(engine::CodePageOfLocale(engine::GameLocaleTable[char_set]), 0);
    EXPECT_EQ(engine::CodePageToUtf8("déjà", engine::GameLocaleTable[char_set]), "déjà");
  }
  EXPECT_EQ(engine::CodePageOfLocale("abc.x12"), 0);
  EXPECT_EQ(engine::CodePageOfLocale("a.949.1"), 949);
  int length = 7;
  EXPECT_EQ(engine::CodePageToUtf8("", "jpn_jpn.932", &length), "");
  EXPECT_EQ(length, 0);
}

TEST(CodePageText, CharacterSetsOutsideTheTableCountAsOne) {
  const int32_t saved = engine::GameCharSet;
  for (int32_t value : {10, 127, -1, 1}) {
    engine::GameCharSet = value;
    EXPECT_STREQ(engine::GameLocale(), "jpn_jpn.932") << value;
  }
  engine::GameCharSet = 2;
  EXPECT_STREQ(engine::GameLocale(), "KOR_KOR.949");
  engine::GameCharSet = saved;
}

TEST(CodePageText, ByteOrderMarkIsSkippedFromTwoCharacters) {
  EXPECT_EQ(engine::WideToCodePage(u"\xFEFF" u"A", "ENU_USA.1252"), "A");
  EXPECT_EQ(engine::WideToCodePage(u"\xFFFE" u"B", "ENU_USA.1252"), "B");
  EXPECT_EQ(engine::WideToCodePage(u"\xFEFF", "x"), "\xEF\xBB\xBF");
}

TEST(CodePageText, ControlSequencesPassUnchanged) {
  const std::string shift_jis = ToCodePage("表示", 932);
  // 0x01, length 3, code 9, one more byte: four bytes that are no Shift-JIS text.
  const std::string sequence("\x01\x03\x09\x81", 4);
  const std::string stored = shift_jis + sequence + shift_jis;
  EXPECT_EQ(engine::CodePageTextToUtf8(stored, "jpn_jpn.932"), "表示" + sequence + "表示");
  // A length above 15: the whole text is converted as it is.
  const std::string long_sequence = shift_jis + std::string("\x01\x10", 2) + "ab";
  EXPECT_EQ(engine::CodePageTextToUtf8(long_sequence, "jpn_jpn.932"),
            engine::CodePageToUtf8(long_sequence, "jpn_jpn.932"));
  // Lengths 15 and 16 side by side, each followed by Shift-JIS bytes: a length of 15 passes its
  // bytes unchanged (here cut by the end of the text), 16 has the whole text converted.
  const std::string length_15 = std::string("\x01\x0F", 2) + shift_jis;
  EXPECT_EQ(engine::CodePageTextToUtf8(length_15, "jpn_jpn.932"), length_15);
  EXPECT_EQ(engine::CodePageTextToUtf8(std::string("\x01\x10", 2) + shift_jis, "jpn_jpn.932"),
            std::string("\x01\x10", 2) + "表示");
  // A sequence cut by the end of the text.
  EXPECT_EQ(engine::CodePageTextToUtf8(std::string("ab\x01\x05\x09", 5), "jpn_jpn.932"),
            std::string("ab\x01\x05\x09", 5));
  EXPECT_EQ(engine::CodePageTextToUtf8("plain", "jpn_jpn.932"), "plain");
}

TEST(ResultRings, AResultLivesForTenMoreCalls) {
  const std::u16string* first = &engine::Utf8ToWide("first");
  const std::u16string* second = &engine::Utf8ToWide("second");
  for (int k = 3; k <= 10; ++k) engine::Utf8ToWide("filler");
  EXPECT_EQ(*second, u"second");
  engine::Utf8ToWide("eleventh");
  EXPECT_EQ(*first, u"eleventh");
  EXPECT_EQ(*second, u"second");
  // Each helper has its own ring.
  const std::string* utf8 = &engine::WideToUtf8(u"mine");
  for (int k = 0; k < 12; ++k) engine::Utf8ToWide("other");
  EXPECT_EQ(*utf8, "mine");
}

TEST(IsValidUtf8, WalksSequencesAsTheEngineChecksThem) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"ひらがな", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},        // overlong forms are not refused
      {"\xED\xA0\x80", true},    // nor surrogates
      {"\x80", false},           // a lone continuation byte
      {"\xC3", false},           // cut by the terminator
      {"\xE3\x81", false},
      {"\xF0\x9F\x98", false},
      {"\xE3\x81\x41", false},   // third byte not a continuation
      {"\xF8\x88\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::IsValidUtf8(c.text), c.valid) << c.text;
  EXPECT_FALSE(engine::IsValidUtf8(nullptr));
}

TEST(MeasureUtf8Text, WidthsAndByteLength) {
  struct Case {
    std::string text;
    int width;
    int bytes;
  };
  const Case cases[] = {
      {"A", 1, 1},
      {"\xEF\xBC\xA1", 1, 3},  // U+FF21 fullwidth A
      {"あ", 2, 3},
      {"\nA", 1, 2},           // a line feed adds nothing, also right before a character
      {"A\n", 1, 1},           // trailing skipped bytes are not counted
      {"中文A", 5, 7},
      {"\xF0\x9F\x98\x80", 2, 4},
      {"A\xE3\x81", 1, 1},     // a character cut by the end is not counted
      {"\x7F" "A\x7F", 1, 2},   // 0x7F starts no character
      {"\x1F\xC1\x80\xF5" "A", 1, 5},  // neither do control bytes, 0xC1 and 0xF5
  };
  for (const Case& c : cases) {
    const engine::Utf8Measure measure = engine::MeasureUtf8Text(c.text);
    EXPECT_EQ(measure.width, c.width) << c.text;
    EXPECT_EQ(measure.bytes, c.bytes) << c.text;
  }
}

}  // namespace text_encoding_test

namespace text_encoding_test {

// A character that cannot be converted is replaced and the text goes on past it, never cut there
// nor left as a zero byte inside the text: "・" for bytes of code page 932 that name no character,
// U+FFFD for bytes of UTF-8 that form none and for a lone surrogate, "?" for a character the
// target code page lacks. A zero byte of the text itself passes.
TEST(CodePageText, WhatCannotBeConvertedIsReplacedAndTheTextGoesOn) {
  struct Case {
    const char* name;
    std::string converted;
    std::string expected;
  };
  const Case cases[] = {
      {"932 single byte naming nothing", engine::CodePageToUtf8(std::string("ab\xA0" "cd"), "jpn_jpn.932"),
       "ab\xE3\x83\xBB" "cd"},
      {"932 pair naming nothing", engine::CodePageToUtf8(std::string("ab\x85\x40" "cd"), "jpn_jpn.932"),
       "ab\xE3\x83\xBB" "cd"},
      {"932 zero byte inside", engine::CodePageToUtf8(std::string("\x82\xA0\0\x82\xA2", 5), "jpn_jpn.932"),
       std::string("\xE3\x81\x82\0\xE3\x81\x84", 7)},
      {"UTF-8 stray byte", engine::WideToUtf8(engine::Utf8ToWide("ab\xFF" "cd")), "ab\xEF\xBF\xBD" "cd"},
      {"UTF-8 overlong slash", engine::CodePageToUtf8(std::string("ab\xC0\xAF" "cd"), ""),
       "ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd"},
      {"UTF-8 cut three-byte character", engine::CodePageToUtf8(std::string("ab\xE3\x81" "cd"), ""),
       "ab\xEF\xBF\xBD" "cd"},
      {"UTF-8 surrogate", engine::CodePageToUtf8(std::string("a\xED\xA0\x80" "b"), ""),
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"Korean into 932", engine::Utf8ToCodePage("ab\xED\x95\x9C" "cd", "jpn_jpn.932"), "ab?cd"},
      {"beyond the BMP into 932", engine::Utf8ToCodePage("ab\xF0\x9F\x98\x80" "cd", "jpn_jpn.932"), "ab?cd"},
      {"kana into 1252", engine::Utf8ToCodePage("x\xE3\x81\x82y", "ENU_USA.1252"), "x?y"},
      {"lone surrogate into UTF-8", engine::WideToUtf8(std::u16string(u"ab") + char16_t(0xD800) + u"cd"),
       "ab\xEF\xBF\xBD" "cd"},
      {"pair into UTF-8", engine::WideToUtf8(u"a\U0001F600b"), "a\xF0\x9F\x98\x80" "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.converted, c.expected) << c.name;
}

}  // namespace text_encoding_test
