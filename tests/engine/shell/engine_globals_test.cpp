#include "engine/shell/engine_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/data/code_page.h"

namespace engine_globals_test {

// Every row of the character-set table by its number: the locale text the converters take (its
// code page after the "."), the Japanese, English and code names; rows 7 to 9 are empty.
TEST(CharacterSetTable, EveryRowHoldsItsLocaleCodePageAndNames) {
  struct Case {
    int row;
    const char* locale;
    int code_page;
    const char16_t* japanese;
    const char16_t* english;
    const char16_t* code_name;
  };
  const Case cases[] = {
      {0, "jpn_jpn.932", 932, u"日本語", u"Japanese", u"SJIS"},
      {1, "jpn_jpn.932", 932, u"日本語", u"Japanese", u"SJIS"},
      {2, "KOR_KOR.949", 949, u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC"},
      {3, "cht_hkg.950", 950, u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5"},
      {4, "chs_chn.936", 936, u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312"},
      {5, "ENU_USA.1252", 1252, u"英語", u"English", u"CP1252"},
      {6, "DEU_DEU.1252", 1252, u"西欧文字", u"European", u"ISO8859"},
      {7, "", 0, u"", u"", u""},
      {8, "", 0, u"", u"", u""},
      {9, "", 0, u"", u"", u""},
  };
  static_assert(engine::kCharacterSetCount == 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const engine::CharacterSetRow& row = engine::CharacterSetTable[c.row];
    EXPECT_EQ(std::string(row.locale), c.locale);
    EXPECT_EQ(engine::CodePageOfLocale(row.locale), c.code_page);
    EXPECT_EQ(std::u16string(row.japanese_name), c.japanese);
    EXPECT_EQ(std::u16string(row.english_name), c.english);
    EXPECT_EQ(std::u16string(row.code_name), c.code_name);
  }
}

}  // namespace engine_globals_test
