#include "engine/messages/catalog_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "media/core/char_code.h"
#include "media/core/print.h"

namespace catalog_entries_test {

// One argument a printf-style conversion consumes: its kind ('d' signed, 'u' unsigned, 'f'
// floating, 'c', 's', 'p', 'n', '*' a width or precision) and its length modifier ("", "l",
// "ll", "I64", ...).
struct Argument {
  char kind;
  std::string length;
  bool operator==(const Argument&) const = default;
};

struct ConversionScan {
  std::vector<Argument> arguments;
  int malformed = 0;  // '%' sequences that are no conversion (names such as "[%]")
};

ConversionScan ScanConversions(std::string_view text) {
  ConversionScan scan;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i++] != '%') continue;
    if (i < text.size() && text[i] == '%') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && std::string_view("-+ #0'").find(text[j]) != std::string_view::npos) ++j;
    std::vector<Argument> stars;
    auto number = [&] {
      if (j < text.size() && text[j] == '*') {
        stars.push_back({'*', ""});
        ++j;
        return;
      }
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    };
    number();
    if (j < text.size() && text[j] == '.') {
      ++j;
      number();
    }
    std::string length;
    for (std::string_view modifier : {"I64", "I32", "hh", "ll", "h", "l", "L", "q", "j", "z", "t", "I"}) {
      if (text.substr(j, modifier.size()) == modifier) {
        length = modifier;
        j += modifier.size();
        break;
      }
    }
    char kind = 0;
    if (j < text.size()) {
      switch (text[j]) {
        case 'd': case 'i': kind = 'd'; break;
        case 'u': case 'o': case 'x': case 'X': kind = 'u'; break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': kind = 'f'; break;
        case 'c': case 'C': kind = 'c'; break;
        case 's': case 'S': kind = 's'; break;
        case 'p': kind = 'p'; break;
        case 'n': kind = 'n'; break;
        default: break;
      }
    }
    if (kind == 0) {
      ++scan.malformed;  // scanning goes on after the '%'
      continue;
    }
    scan.arguments.insert(scan.arguments.end(), stars.begin(), stars.end());
    scan.arguments.push_back({kind, length});
    i = j + 1;
  }
  return scan;
}

TEST(ConversionScanner, ReadsKindsLengthsAndNames) {
  struct Case {
    const char* text;
    std::vector<Argument> arguments;
    int malformed;
  };
  const Case cases[] = {
      {"V%d-%.2i:%5d(%s)", {{'d', ""}, {'d', ""}, {'d', ""}, {'s', ""}}, 0},
      {"=%I64d.%I64dms<%s>", {{'d', "I64"}, {'d', "I64"}, {'s', ""}}, 0},
      {"FPS(%.2f %2dms) 100%% [% s]", {{'f', ""}, {'d', ""}, {'s', ""}}, 0},
      {"%*d %-.*s", {{'*', ""}, {'d', ""}, {'*', ""}, {'s', ""}}, 0},
      {"BGM Vol % [%]", {}, 2},
      {"Zoom X%d％ Y%d％", {{'d', ""}, {'d', ""}}, 0},
      {"trailing %", {}, 1},
  };
  for (const Case& c : cases) {
    const ConversionScan scan = ScanConversions(c.text);
    EXPECT_EQ(scan.arguments, c.arguments) << c.text;
    EXPECT_EQ(scan.malformed, c.malformed) << c.text;
  }
}

// Decodes UTF-8; false on malformed bytes. Code points go to `out`.
bool DecodeUtf8(std::string_view text, std::vector<uint32_t>& out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || i + static_cast<size_t>(extra) >= text.size()) return false;
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out.push_back(code);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

TEST(CatalogEntries, CountUniqueKeysAndBasicMultilingualPlaneText) {
  const std::span<const MessageCatalogEntry> entries = MessageCatalogEntries();
  EXPECT_EQ(entries.size(), 705u);
  std::set<std::string_view> keys;
  for (const MessageCatalogEntry& entry : entries) {
    EXPECT_TRUE(keys.insert(entry.key).second) << "repeated key: " << entry.key;
    EXPECT_FALSE(std::string_view(entry.key).empty());
    EXPECT_FALSE(std::string_view(entry.english).empty()) << entry.key;
    for (const char* text : {entry.key, entry.english}) {
      std::vector<uint32_t> codes;
      ASSERT_TRUE(DecodeUtf8(text, codes)) << text;
      for (uint32_t code : codes) EXPECT_LT(code, 0x10000u) << text;
    }
  }
}

// The caller passes the arguments of the Japanese text, so the English text must take the same
// conversions in the same order, or a leading part of them. Texts with a '%' that is no
// conversion are names and must carry no conversion at all; "%n" is never allowed.
TEST(CatalogEntries, EnglishConversionsAreALeadingPartOfTheKeys) {
  int formats = 0;
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) {
    const ConversionScan key = ScanConversions(entry.key);
    const ConversionScan english = ScanConversions(entry.english);
    if (!key.arguments.empty()) ++formats;
    if (key.malformed || english.malformed) {
      EXPECT_TRUE(key.arguments.empty() && english.arguments.empty()) << entry.key;
      continue;
    }
    ASSERT_LE(english.arguments.size(), key.arguments.size()) << entry.key;
    for (size_t i = 0; i < english.arguments.size(); ++i) {
      EXPECT_EQ(english.arguments[i], key.arguments[i]) << entry.key << " / " << entry.english << " #" << i;
    }
    for (const Argument& argument : key.arguments) EXPECT_NE(argument.kind, 'n') << entry.key;
  }
  EXPECT_GT(formats, 150);
}

// Texts given per language that callers and players rely on.
class CatalogTextTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetSystemLanguage(); }
  void TearDown() override { SetSystemLanguage(saved_); }

  static std::string English(const char* key) {
    SetSystemLanguage(kSystemLanguageEnglish);
    return MessageCatalog::TextUtf8(key);
  }

 private:
  int32_t saved_ = 0;
};

TEST_F(CatalogTextTest, EnglishTexts) {
  struct Case {
    const char* key;
    const char* english;
  };
  const Case cases[] = {
      // the error panel's font and the start-up gauge cells
      {"Meiryo", "MS Gothic"},
      {"■ ", "/"},
      {"□ ", "|"},
      {"ＭＳ ゴシック", "MS UI Gothic"},
      // key names: arrows and punctuation keep their characters
      {"左Shift", "Left Shift"},
      {"→", "→"},
      {";", ";"},
      {",", ","},
      // texts shown in Japanese in both languages
      {"公式サイトのURLには接続できません", "公式サイトのURLには接続できません"},
      {"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
       "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
      {"比較シード保存 %d", "比較シード保存 %d"},
      {"圧縮に失敗しました", "圧縮に失敗しました"},
      // the reload notice: English lines are shifted by one against the keys
      {"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）",
       "- Map File"},
      {"・マップファイル", "- Tile Setting"},
      {"・タイルセット設定", "- User Database"},
      {"・ユーザデータベース・システムデータベース", "- System Database"},
      {"・コモンイベント", "- Common Event"},
      // marks and prefixes
      {"★", "*"},
      {"■", "@"},
      {"■通常変数-----", "* Normal Value-----"},
      {" ｺﾓﾝ", "Common"},
      {" コモン", " Common"},
      {"Delay Reset", "Reset Delay"},
      {"New", "New"},
      // database names, long and short
      {"ユーザDB", "User DB"},
      {"可変DB", "Variant DB"},
      {"システムDB", "System DB"},
      {"ﾕｰｻﾞDB(%d,%d,%d)[%s %s ]", "UDB(%d,%d,%d)[%s %s ]"},
      // English texts that drop the trailing arguments or a part of the key
      {"■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
      {"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません",
       "Basic info data Game.dat is corrupted."},
      {"異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します",
       "Attempted to load save data from a different game [%s]"},
      {"総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください",
       "[ERROR] Number of sprites is greater than 32000!"},
      // text codes keep the code as written
      {"エラー：\\cの「]」が見つかりません", "ERROR: Cannot find \\?c of ]"},
      {"エラー：\\wE[の「]」が見つかりません", "ERROR: Cannot find \\E of ]"},
      // names that carry "[%]" and other names
      {"BGM音量補正[%]", "BGM Vol % [%]"},
      {"画面ｻｲｽﾞ(0=320x240,1=640x480,2=800x600他=-1)", "ScreenSz(0=320x240,1=640x480,2=800x600)"},
      {"（-999999～999999）", "(-999999～999999)"},
      {"[読]再生中BGMﾌｧｲﾙ名", "[RO] Current BGM"},
      {"Proxy アドレス[例:proxy.example.com]", "Proxy Address[Ex: proxy.example.com]"},
      // plain renderings of keys given without an English text keep line breaks and formats
      {"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。",
       "Attempted to load save data created by a newer executable.\nIt cannot be read, so the save file will be renamed."},
      {"【%s】タイプ %d データ番号%d 項目%d(Max%d種)", "[%s] Type %d Data Number%d Item%d(Max%d)"},
      {"＼", "\\"},
      // the frame-rate line keeps its 64-bit conversions
      {"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s",
       "FPS[Screen%d=%I64d.%I64dms<%s>/Inner%d]MouseX%d Y%d/Sprite%d [(%d.%dk)Ev time]=%s"},
  };
  for (const Case& c : cases) EXPECT_EQ(English(c.key), c.english) << c.key;
}

TEST_F(CatalogTextTest, GameIniTemplatesDifferOnlyInTheSoundComment) {
  const char* key =
      "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
      "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%"
      "d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n";
  auto lines = [](std::string text) {
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  };
  const std::vector<std::string> japanese = lines(key);
  const std::vector<std::string> english = lines(English(key));
  ASSERT_EQ(japanese.size(), 13u);
  ASSERT_EQ(english.size(), 13u);
  for (size_t i = 0; i < japanese.size(); ++i) {
    if (i == 3) {
      EXPECT_EQ(english[i], "SEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON");
    } else {
      EXPECT_EQ(english[i], japanese[i]);
    }
  }
}

// The frame-rate line carries "%I64d", which only the media layer's print engine reads as a
// 64-bit conversion: formatted there, both languages print the 64-bit values whole.
TEST_F(CatalogTextTest, FrameRateLineFormatsSixtyFourBitValuesWithThePrintEngine) {
  const char* key = "FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s";
  const int64_t whole = 5000000007;  // does not fit in 32 bits
  const int64_t tenths = 7;
  struct Case {
    int32_t language;
    const char* expected;
    const char16_t* expected16;
  };
  const Case cases[] = {
      {kSystemLanguageJapanese, "FPS[描画60=5000000007.7ms<on>/内部59]ﾏｳｽX10 Y-20/ｽﾌﾟﾗｲﾄ300枚 [(1.5k)Ev処理]=end",
       u"FPS[描画60=5000000007.7ms<on>/内部59]ﾏｳｽX10 Y-20/ｽﾌﾟﾗｲﾄ300枚 [(1.5k)Ev処理]=end"},
      {kSystemLanguageEnglish, "FPS[Screen60=5000000007.7ms<on>/Inner59]MouseX10 Y-20/Sprite300 [(1.5k)Ev time]=end",
       u"FPS[Screen60=5000000007.7ms<on>/Inner59]MouseX10 Y-20/Sprite300 [(1.5k)Ev time]=end"},
  };
  for (const Case& c : cases) {
    SetSystemLanguage(c.language);
    char narrow[256] = {};
    ZiDiv::CodeFormatSnPrintf(ZiDiv::kCharCodeUtf8, 0, ZiDiv::kCharCodeUtf8, ZiDiv::kCharCodeUtf16Le, narrow,
                              sizeof narrow, MessageCatalog::TextUtf8(key), 60, whole, tenths, "on", 59, 10, -20,
                              300, 1, 5, "end");
    EXPECT_STREQ(narrow, c.expected);
    char16_t wide[256] = {};
    ZiDiv::CodeFormatSnPrintf(ZiDiv::kCharCodeUtf16Le, 1, ZiDiv::kCharCodeUtf8, ZiDiv::kCharCodeUtf16Le, wide, 256,
                              MessageCatalog::Text(key), 60, whole, tenths, u"on", 59, 10, -20, 300, 1, 5, u"end");
    EXPECT_EQ(std::u16string(wide), c.expected16);
  }
}

}  // namespace catalog_entries_test
