#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"

namespace fill_message_test {

// A message place written with flags, a width or a precision comes out as printf writes the
// same number or text: the C library is the reference here.
TEST(FillMessage, WritesEachPlaceAsPrintfDoes) {
  struct Case {
    const char* format;     // the message's place
    const char* reference;  // the same place for the C library's long long
    long long number;
  };
  const Case numbers[] = {
      {"[%d]", "[%lld]", 7},          {"[%d]", "[%lld]", -7},         {"[% d]", "[% lld]", 5},
      {"[% d]", "[% lld]", -5},       {"[%+d]", "[%+lld]", 5},        {"[%5d]", "[%5lld]", 42},
      {"[%-5d]", "[%-5lld]", 42},     {"[%05d]", "[%05lld]", -42},    {"[%.2i]", "[%.2lli]", 3},
      {"[%.2i]", "[%.2lli]", 123},    {"[%2d]", "[%2lld]", 7},        {"[%5d]", "[%5lld]", 1234567},
      {"[%.0d]", "[%.0lld]", 0},      {"[%-+6d]", "[%-+6lld]", 9},    {"[%I64d]", "[%lld]", 5000000007LL},
      {"[%ld]", "[%lld]", -1},
  };
  for (const Case& c : numbers) {
    char expected[64];
    std::snprintf(expected, sizeof expected, c.reference, c.number);
    EXPECT_EQ(engine::FillMessage(c.format, {std::to_string(c.number)}), expected) << c.format << " " << c.number;
  }
  struct TextCase {
    const char* format;
    const char* text;
    const char* expected;
  };
  const TextCase texts[] = {
      {"[%s]", "abc", "[abc]"},      {"[% s]", "abc", "[abc]"},     {"[%5s]", "ab", "[   ab]"},
      {"[%-5s]", "ab", "[ab   ]"},   {"[%.2s]", "abcd", "[ab]"},    {"[%d]", "<<ERROR>>", "[<<ERROR>>]"},
      {"[%4d]", "x", "[   x]"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(engine::FillMessage(c.format, {c.text}), c.expected) << c.format;
}

TEST(FillMessage, LeavesWhatIsNoPlaceAsItIs) {
  EXPECT_EQ(engine::FillMessage("100%% [%] %d", {"5"}), "100% [%] 5");
  EXPECT_EQ(engine::FillMessage("%d and %d", {"1"}), "1 and %d");  // no text left for the second
  EXPECT_EQ(engine::FillMessage("%x %f %d", {"2"}), "%x %f 2");    // kinds a message never fills
  EXPECT_EQ(engine::FillMessage("%12345d|%d", {"3"}), "%12345d|3");  // no width of five digits
  EXPECT_EQ(engine::FillMessage("end %", {"1"}), "end %");
  EXPECT_EQ(engine::FillMessage("%s%s", {"a", "b", "c"}), "ab");
}

// The English texts a player reads where the catalogue writes a place with a blank flag: the
// blank goes with the place, and the values keep their places.
TEST(FillMessage, EnglishTextsWithBlankFlagsKeepTheirValuesInPlace) {
  const int32_t saved = GetSystemLanguage();
  SetSystemLanguage(kSystemLanguageEnglish);
  EXPECT_EQ(engine::FillMessage(MessageCatalog::TextUtf8("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                                {"5", "200", "60"}),
            "[ERROR] Number of divisions of the pictures 5 is greater than or equal to 10,000!  > W200 H60 ");
  EXPECT_EQ(engine::FillMessage(MessageCatalog::TextUtf8(
                                    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                                {"A", "24"}),
            "The next character could not be cached => Character [A] font size 24");
  SetSystemLanguage(saved);
}

}  // namespace fill_message_test
