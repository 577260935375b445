/*
 * Tests the text lookup that turns a Japanese key into the text for the current system language,
 * as UTF-8 through TextUtf8 and as UTF-16 through Text. Language 0 gives the key back, 1 gives the
 * English text, and the other values tried here give a fixed miss text. The language is shared by
 * the whole process, so tests set it before their lookups and the fixture puts it back. Later
 * tests pin down how long returned pointers stay usable: narrow results sit in a ring of reused
 * slots, while wide ones outlive a language switch.
 */
#include "engine/messages/message_catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages/catalog_entries.h"
#include "engine/messages/system_language.h"

namespace message_catalog_test {

// Restores the language after each test, since it is process-wide.
class MessageCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetSystemLanguage(); }
  // gtest runs this even when a failed ASSERT_ has left the test body early, so one test's
  // language cannot leak into the next.
  void TearDown() override { SetSystemLanguage(saved_); }

 private:
  int32_t saved_ = 0;
};

// Reduces UTF-16 text to ASCII for a plain string comparison. Each code unit from 0x80 up becomes
// one '?', so a surrogate pair gives two. The text must be non-null and zero-terminated.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// One lookup checked through both calls. The UTF-16 expectation is written out separately, so the
// check does not rely on a conversion from the narrow text.
struct LookupCase {
  const char* name;
  int32_t language;
  const char* key;
  const char* expected;      // UTF-8
  const char16_t* expected16;
};

// The near-miss rows show that keys match exactly: blanks, line endings and character widths are
// not normalised. Format marks such as %d come back unfilled, and the double space in "Seed Load
// %d" is part of the expected text.
const LookupCase kLookupCases[] = {
    {"japanese returns the key", 0, "マップ移動エラー", "マップ移動エラー", u"マップ移動エラー"},
    {"japanese keeps line breaks", 0, "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
     "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
     u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"},
    {"english text", 1, "左Shift", "Left Shift", u"Left Shift"},
    {"english same as key", 1, "←", "←", u"←"},
    {"english keeps formats", 1, "シード読込 %d", "Seed Load  %d", u"Seed Load  %d"},
    {"language 2 misses", 2, "左Shift", "<ERROR STRING>", u"<ERROR STRING>"},
    {"language -1 misses", -1, "マップ移動エラー", "<ERROR STRING>", u"<ERROR STRING>"},
    {"trailing blank misses", 0, "エラー ", "<ERROR STRING>", u"<ERROR STRING>"},
    {"missing leading ideographic blank misses", 1,
     "不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)", "<ERROR STRING>",
     u"<ERROR STRING>"},
    {"lone LF for CR LF misses", 0, "Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。",
     "<ERROR STRING>", u"<ERROR STRING>"},
    {"full-width for half-width misses", 1, "コモン%d/", "<ERROR STRING>", u"<ERROR STRING>"},
    {"half-width for full-width misses", 0, "MS ゴシック", "<ERROR STRING>", u"<ERROR STRING>"},
    {"empty key misses", 0, "", "<ERROR STRING>", u"<ERROR STRING>"},
    {"empty key misses in english", 1, "", "<ERROR STRING>", u"<ERROR STRING>"},
};

TEST_F(MessageCatalogTest, LookupCases) {
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    SetSystemLanguage(c.language);
    EXPECT_STREQ(MessageCatalog::TextUtf8(c.key), c.expected);
    // Wrapped in strings because EXPECT_STREQ has no char16_t form and comparing the raw pointers
    // would compare addresses.
    EXPECT_EQ(std::u16string(MessageCatalog::Text(c.key)), std::u16string(c.expected16));
  }
}

TEST_F(MessageCatalogTest, MissesReturnTheStaticMissTexts) {
  SetSystemLanguage(0);
  // These compare addresses, not characters: a miss must hand out the shared constant itself,
  // which lets callers detect it by pointer.
  EXPECT_EQ(MessageCatalog::TextUtf8("no such key"), MessageCatalog::kMissUtf8);
  EXPECT_EQ(MessageCatalog::Text("no such key"), MessageCatalog::kMissUtf16);
  SetSystemLanguage(7);
  EXPECT_EQ(MessageCatalog::TextUtf8("エラー"), MessageCatalog::kMissUtf8);
  EXPECT_EQ(MessageCatalog::Text("エラー"), MessageCatalog::kMissUtf16);
}

TEST_F(MessageCatalogTest, EveryEntryAnswersInBothLanguages) {
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) {
    SetSystemLanguage(0);
    // A key listed twice with different English texts would fail the English check below for one
    // of its entries.
    ASSERT_STREQ(MessageCatalog::TextUtf8(entry.key), entry.key);
    ASSERT_NE(MessageCatalog::Text(entry.key), MessageCatalog::kMissUtf16) << entry.key;
    SetSystemLanguage(1);
    ASSERT_STREQ(MessageCatalog::TextUtf8(entry.key), entry.english);
    ASSERT_NE(MessageCatalog::Text(entry.key), MessageCatalog::kMissUtf16) << entry.key;
  }
}

TEST_F(MessageCatalogTest, WideTextIsTheUtf16FormOfTheNarrowText) {
  // Keys of one, two and three UTF-8 bytes per character, line breaks and a backslash.
  SetSystemLanguage(0);
  EXPECT_EQ(std::u16string(MessageCatalog::Text("エラー：\\sysの「]」が見つかりません")),
            u"エラー：\\sysの「]」が見つかりません");
  EXPECT_EQ(std::u16string(MessageCatalog::Text("BGS音量補正[%]")), u"BGS音量補正[%]");
  SetSystemLanguage(1);
  // The expected English text still holds a half-width mark before %d, so it is not pure ASCII.
  EXPECT_EQ(std::u16string(MessageCatalog::Text("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。"
                                                "ファイル名を設定してください。")),
            u"Attempted to load empty file name for System DB Type ﾟ%d-%d. Check file name.");
  EXPECT_EQ(Narrow(MessageCatalog::Text("■")), "@");
}

// The test never resets the ring, so it compares results only with each other and works from
// whatever slot earlier lookups left next.
TEST_F(MessageCatalogTest, ThirtyFirstHitReusesTheSlotOfTheFirstAndMissesDoNotAdvance) {
  SetSystemLanguage(0);
  std::vector<const char*> keys;
  for (const MessageCatalogEntry& entry : MessageCatalogEntries()) {
    if (keys.size() == MessageCatalog::kRingSize + 1) break;
    keys.push_back(entry.key);
  }
  // Guards the fixed 30 and 31 used below: a different ring size or a shorter catalog stops the
  // test before results[30] is read.
  ASSERT_EQ(keys.size(), 31u);

  std::vector<const char*> results;
  for (const char* key : keys) {
    // One miss before each hit. If misses took slots too, each round would use two, and the 16th
    // hit would already land on the first result's slot.
    EXPECT_EQ(MessageCatalog::TextUtf8("not a key"), MessageCatalog::kMissUtf8);
    results.push_back(MessageCatalog::TextUtf8(key));
    // Checked at exactly 30, because the next hit overwrites the first result.
    if (results.size() == 30) {
      // Thirty results alive at once, each still holding its own text.
      for (size_t i = 0; i < results.size(); ++i) EXPECT_STREQ(results[i], keys[i]) << i;
    }
  }
  for (size_t i = 1; i < 30; ++i) EXPECT_NE(results[i], results[0]) << i;
  EXPECT_EQ(results[30], results[0]);
  EXPECT_STREQ(results[0], keys[30]);  // the first result now holds the 31st text
  EXPECT_STREQ(results[1], keys[1]);
}

// The second round returns to language 0 after a language without texts, so neither a miss nor an
// earlier language's text may stick to the key.
TEST_F(MessageCatalogTest, EachLookupFollowsEveryLanguageChange) {
  const char* key = "ファイル %s のダウンロードに失敗しました";
  for (int round = 0; round < 2; ++round) {
    SetSystemLanguage(0);
    EXPECT_STREQ(MessageCatalog::TextUtf8(key), key);
    EXPECT_EQ(std::u16string(MessageCatalog::Text(key)), u"ファイル %s のダウンロードに失敗しました");
    SetSystemLanguage(1);
    // The wide lookup is called first this time, the narrow one after it.
    EXPECT_EQ(std::u16string(MessageCatalog::Text(key)), u"Failed to download file %s");
    EXPECT_STREQ(MessageCatalog::TextUtf8(key), "Failed to download file %s");
    SetSystemLanguage(3);
    EXPECT_STREQ(MessageCatalog::TextUtf8(key), "<ERROR STRING>");
    EXPECT_EQ(std::u16string(MessageCatalog::Text(key)), u"<ERROR STRING>");
  }
}

TEST_F(MessageCatalogTest, WideResultSurvivesALanguageChange) {
  SetSystemLanguage(0);
  const char16_t* japanese = MessageCatalog::Text("読み込み失敗");
  SetSystemLanguage(1);
  const char16_t* english = MessageCatalog::Text("読み込み失敗");
  EXPECT_EQ(std::u16string(english), u"Read Failed");
  EXPECT_EQ(std::u16string(japanese), u"読み込み失敗");  // not freed by the switch
  SetSystemLanguage(0);
  // Same address as before the switches: the earlier wide text is found again, not built anew.
  EXPECT_EQ(MessageCatalog::Text("読み込み失敗"), japanese);
}

// Two threads look texts up while a third switches the language. Every answer is the key's text
// in one of the two languages, and each thread's results stay intact while the others run.
TEST_F(MessageCatalogTest, ConcurrentLookupsWhileTheLanguageChanges) {
  const std::span<const MessageCatalogEntry> entries = MessageCatalogEntries();
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};

  auto reader = [&](size_t offset) {
    for (int round = 0; round < 3000; ++round) {
      // Steps through the catalog seven entries at a time, wrapping at its end; the two readers
      // start at different offsets so they mostly ask for different keys.
      const MessageCatalogEntry& entry = entries[(offset + static_cast<size_t>(round) * 7) % entries.size()];
      const char* narrow = MessageCatalog::TextUtf8(entry.key);
      const char16_t* wide = MessageCatalog::Text(entry.key);
      // Either language is accepted, since a switch can fall before or between the two lookups.
      // For the same reason the narrow and wide results are not compared with each other.
      if (std::strcmp(narrow, entry.key) != 0 && std::strcmp(narrow, entry.english) != 0) ++failures;
      if (wide == MessageCatalog::kMissUtf16 || wide[0] == 0) ++failures;
    }
  };
  std::thread switcher([&] {
    int32_t language = 0;
    while (!stop.load()) {
      SetSystemLanguage(language);
      // Flips between 0 and 1, the two languages that have texts.
      language ^= 1;
      std::this_thread::yield();
    }
  });
  std::thread a(reader, 0);
  std::thread b(reader, 350);
  a.join();
  b.join();
  // Set only after both readers have joined, so the switching goes on for as long as they run.
  stop = true;
  switcher.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace message_catalog_test
