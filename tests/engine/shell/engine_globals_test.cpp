#include "engine/shell/engine_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/data/code_page.h"

namespace engine_globals_test {

TEST(CharacterSetTable, Rows) {
  struct Case {
    int row;
    int code_page;
    const char16_t* english;
    const char16_t* code_name;
  };
  const Case cases[] = {
      {0, 932, u"Japanese", u"SJIS"},   {1, 932, u"Japanese", u"SJIS"},
      {2, 949, u"Korean (Hangul)", u"UHC"}, {3, 950, u"Chinese (Traditional)", u"BIG5"},
      {4, 936, u"Chinese (Simplified)", u"GB2312"}, {5, 1252, u"English", u"CP1252"},
      {6, 1252, u"European", u"ISO8859"}, {7, 0, u"", u""}, {9, 0, u"", u""},
  };
  for (const Case& c : cases) {
    const engine::CharacterSetRow& row = engine::CharacterSetTable[c.row];
    EXPECT_EQ(engine::CodePageOfLocale(row.locale), c.code_page) << c.row;
    EXPECT_EQ(std::u16string(row.english_name), c.english) << c.row;
    EXPECT_EQ(std::u16string(row.code_name), c.code_name) << c.row;
  }
  EXPECT_EQ(std::u16string(engine::CharacterSetTable[2].japanese_name), u"韓国語/ハングル文字");
  EXPECT_EQ(std::string(engine::CharacterSetTable[7].locale), "");
}

}  // namespace engine_globals_test
