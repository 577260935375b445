#include "engine/data/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/data/data_services.h"

namespace text_helpers_test {

// A ruby sequence as stored: 0x01, length 3, code 9 and one more byte of the head.
const std::string kRubyHead("\x01\x03\x09\x00", 4);
const std::string kImageHead("\x01\x02\x17", 3);

TEST(FindSubstring, SkipsControlSequencesForShortPatterns) {
  const std::string text = "ab" + std::string("\x01\x04\x05xyz", 5) + "zz";
  struct Case {
    std::string pattern;
    int start;
    int found;
  };
  const Case cases[] = {
      {"x", 0, -1},                          // only inside a sequence
      {"z", 0, 7},                           // the one after it
      {std::string("\x05xyz", 4), 0, 4},     // four bytes are found anywhere
      {std::string("\x01\x04", 2), 0, 2},    // a pattern that begins with 0x01
      {"ab", 1, -1},
      {"", 0, -1},
      {"b", 9, -1},
      {"b", -1, -1},
      {"zz", 7, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::FindSubstring(text, c.pattern, c.start), c.found) << c.pattern;
  // A sequence whose length runs past the end, or a 0x01 as the last byte, ends the scan.
  EXPECT_EQ(engine::FindSubstring(std::string("a\x01\x7F" "b", 4), "b", 0), -1);
  EXPECT_EQ(engine::FindSubstring(std::string("a\x01", 2), "b", 0), -1);
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingReplacements) {
  EXPECT_EQ(engine::ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(engine::ReplaceAll("one two one", "one", "1"), "1 two 1");
  EXPECT_EQ(engine::ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(engine::ReplaceAll("", "a", "b"), "");
  EXPECT_EQ(engine::ReplaceAll("abab", "ab", ""), "");
}

TEST(StripTextCodes, KeepsRubyBaseAndDropsImagesAndOtherCodes) {
  struct Case {
    const char* name;
    std::string text;
    std::string stripped;
  };
  const Case cases[] = {
      {"ruby", "A" + kRubyHead + "漢字,かんじ]B", "A漢字B"},
      {"image", "A" + kImageHead + "pic.png]B", "AB"},
      {"scaled image", "A" + std::string("\x01\x02\x22", 3) + "p]B", "AB"},
      {"other code", "A" + std::string("\x01\x03\x05\x07", 4) + "B", "AB"},
      {"ruby without its end", "A" + kRubyHead + "base", "Abase"},
      {"image without its end", "A" + kImageHead + "pic", "A"},
      {"head cut by the end", std::string("A\x01\x09", 3), "A"},
      {"lone 0x01", std::string("A\x01", 2), "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::StripTextCodes(c.text), c.stripped) << c.name;
}

TEST(IntToText, DecimalTextFromARingOfTen) {
  const char* first = engine::IntToText(-2147483647 - 1);
  EXPECT_STREQ(first, "-2147483648");
  for (int k = 0; k < 9; ++k) engine::IntToText(k);
  EXPECT_STREQ(first, "-2147483648");
  engine::IntToText(42);
  EXPECT_STREQ(first, "42");
}

TEST(EncodeBase64, StandardAlphabetWithPadding) {
  struct Case {
    const char* bytes;
    const char* encoded;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) EXPECT_EQ(engine::EncodeBase64(c.bytes, std::strlen(c.bytes)), c.encoded);
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(engine::EncodeBase64(high, 3), "+/+/");
}

TEST(UrlEncodeForm, KeepsTheFormCharacters) {
  EXPECT_EQ(engine::UrlEncodeForm("a b&c"), "a+b&c");
  EXPECT_EQ(engine::UrlEncodeForm("\xE3"), "%E3");
  EXPECT_EQ(engine::UrlEncodeForm("Az09*-._=/?"), "Az09*-._=%2F%3F");
  // Only the six marks are kept: the other ASCII marks are encoded too.
  EXPECT_EQ(engine::UrlEncodeForm("~!'()+,;@[]"), "%7E%21%27%28%29%2B%2C%3B%40%5B%5D");
}

TEST(IsMovieFileName, ExtensionsInAnyCase) {
  for (const char* name : {"a.MP4", "clip.Ogv", "x.avi", "y.mPg"}) EXPECT_TRUE(engine::IsMovieFileName(name)) << name;
  for (const char* name : {"a.mp3", "mp4", ".mp4x", "", "avi"}) EXPECT_FALSE(engine::IsMovieFileName(name)) << name;
  EXPECT_TRUE(engine::IsMovieFileName(".mp4"));
}

}  // namespace text_helpers_test

namespace text_helpers_test {

// A message's places with printf's flags, width and precision come out as printf makes them
// (printf is the reference here): the English catalogue has "[% s]" and "pictures% d".
TEST(FillMessage, PlacesWithFlagsWidthAndPrecisionComeOutAsPrintfMakesThem) {
  const char* const text_formats[] = {"[%s]", "[% s]", "[%5s]", "[%-5s]", "[%.2s]", "[%6.3s]", "[%-6.1s]", "[%0s]"};
  for (const char* format : text_formats) {
    for (const char* value : {"", "a", "abc", "abcdefgh"}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(engine::FillMessage(format, {value}), expected) << format << " " << value;
    }
  }
  const char* const number_formats[] = {"[%d]",  "[% d]",  "[%+d]",  "[%5d]",   "[%-5d]", "[%05d]",
                                        "[%.3d]", "[%6.3d]", "[% 05d]", "[%+-6d]", "[%.0d]", "[%2d]"};
  for (const char* format : number_formats) {
    for (int value : {0, 7, -7, 12345, -2147483647 - 1}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, format, value);
      EXPECT_EQ(engine::FillMessage(format, {std::to_string(value)}), expected) << format << " " << value;
    }
  }
  // In order, "%%" kept as "%", places beyond the texts and unknown conversions left alone.
  EXPECT_EQ(engine::FillMessage("%s and %d, 100%% %s % x", {"a", "5"}), "a and 5, 100% %s % x");
}

}  // namespace text_helpers_test
