#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/text_sound/event_text.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/events/interpreter_fixture.h"

namespace text_expansion_test {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

class TextExpansionTest : public events_test_support::InterpreterTest {
 protected:
  static std::string Expand(std::string_view text, bool references_only = false) {
    engine::TextExpansionSettings settings;
    settings.event_id = 2;
    settings.common_event_id = 1;
    settings.map_id = 3;
    settings.references_only = references_only;
    return engine::ExpandTextCodes(text, settings);
  }
  static engine::VariableStore& Store() { return engine::GetVariableStore(); }
};

TEST_F(TextExpansionTest, DisplayCodesAndClamps) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\", B({1, 2, 1})},
      {"\\q", B({1, 2, 1}) + "q"},
      {"a\\", "a" + B({1, 2, 1})},
      {"<L><C><R><X>", B({1, 2, 0x13, 1, 2, 0x14, 1, 2, 0x15}) + "<X>"},
      {"a\rb", "ab"},
      {"\\E\\N\\>\\<\\.\\!\\^", B({1, 2, 5, 1, 2, 6, 1, 2, 0x20, 1, 2, 0x0b, 1, 2, 0x0e, 1, 2, 0x0f, 1, 2, 0x10})},
      {"\\A+\\A-\\sh+\\sh-", B({1, 2, 0x1a, 1, 2, 0x1b, 1, 2, 0x28, 1, 2, 0x29})},
      {"\\r[a,b]", B({1, 2, 9}) + "a,b]"},
      {"\\img[x.png]\\imgS[y]", B({1, 2, 0x17}) + "x.png]" + B({1, 2, 0x22}) + "y]"},
      {"\\c[2]", B({1, 6, 2, 14, 14, 16, 1})},
      {"\\c[-4]", B({1, 6, 2, 14, 14, 14, 1})},
      {"\\c[12345]", B({1, 6, 2, 16, 42, 29, 1})},  // 9,999
      {"\\f[20]", B({1, 5, 3, 14, 34, 1})},
      {"\\f[1]\\f[5000]", B({1, 5, 3, 14, 16, 1, 1, 5, 3, 29, 53, 1})},  // 2 and 999
      {"\\font[2]", B({1, 4, 17, 16, 1})},
      {"\\font[7]", B({1, 4, 17, 21, 1})},
      {"\\font[-13]", B({1, 4, 17, 14, 1})},
      {"\\font[-14]", B({1, 4, 17, 14, 1})},
      {"\\font[242]", B({1, 4, 17, 14, 1})},
      {"\\font[-15]", B({1, 4, 17, 255, 1})},
      {"\\-[3]\\-[-500]", B({1, 3, 7, 123, 1, 3, 7, 20})},
      {"\\sp[0]\\sp[70000]\\sp[5]", B({1, 6, 12, 29, 77, 77, 1, 1, 6, 12, 28, 55, 46, 1, 1, 6, 12, 14, 14, 19, 1})},
      {"\\space[-2147483648]\\space[5]", B({1, 4, 18, 14, 14, 1, 4, 18, 29, 59})},
      {"\\i[7]\\iS[99999]", B({1, 5, 22, 14, 14, 21, 1, 5, 31, 16, 42, 29})},
      {"\\mx[-1]\\my[2147483647]\\ax[0]\\ay[1]\\bx[-6000]\\f+[2]",
       B({1, 5, 24, 92, 21, 1, 1, 5, 25, 170, 30, 1, 1, 5, 29, 92, 22, 1, 1, 5, 30, 92, 23, 1, 1, 5, 38, 14, 14, 1,
          1, 5, 39, 92, 24, 1})},
      {"\\cE[-1]\\cS[-9]\\wE[9]\\isize[1000]",
       B({1, 5, 33, 14, 14, 14, 1, 5, 36, 14, 14, 14, 1, 5, 35, 14, 19, 1, 1, 5, 37, 14, 29, 53})},
      // Coded sequences are skipped whole; one cut short ends the scan.
      {B({1, 3, 7, 92}) + "\\E", B({1, 3, 7, 92, 1, 2, 5})},
      {B({1, 9}) + "\\E", B({1, 9}) + "\\E"},
      {B({1}), B({1})},
      // A missing "]": the code takes the place of the backslash and its letter.
      {"\\c[3", B({1, 6, 2, 14, 14, 17, 1}) + "[3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Expand(in), out) << in;
}

TEST_F(TextExpansionTest, ErrorsAreReportedAndTheExpansionGoesOn) {
  const std::pair<std::string, const char*> cases[] = {
      {"\\c[12345]", "エラー：\\cの[]内は9999以下までしか受け付けません"},
      {"\\font[7]", "エラー：\\fontの[ ]内の値が0～3の範囲を超えています"},
      {"\\c[3", "エラー：\\cの「]」が見つかりません"},
      {"\\v3[1", "エラー：\\v?の「]」が見つかりません"},
      {"\\pic[1", "エラー：\\pic[の「]」が見つかりません"},
      {"\\udb[1:2", "エラー：\\?dbの「]」が見つかりません"},
  };
  for (const auto& [in, message] : cases) {
    reports.clear();
    Expand(in);
    ASSERT_EQ(reports.size(), 1u) << in;
    EXPECT_EQ(reports[0], MessageCatalog::TextUtf8(message));
  }
  // A database reference without "]" stays as it is.
  EXPECT_EQ(Expand("\\udb[1:2"), "\\udb[1:2");
}

TEST_F(TextExpansionTest, References) {
  engine::VariableStore& store = Store();
  store.SetNumber(2000005, -12);
  store.SetNumber(2000001, 7);
  store.SetString(3000000, nullptr, "\\v[1]");
  EXPECT_EQ(Expand("x\\v[5]y"), "x-12y");
  EXPECT_EQ(Expand("\\v[\\v[1]]"), "0");       // the inner reference is read first: variable 7
  store.SetNumber(2000007, 44);
  EXPECT_EQ(Expand("\\v[\\v[1]]"), "44");
  EXPECT_EQ(Expand("\\\\v[5]"), B({1, 2, 1}) + "v[5]");
  EXPECT_EQ(Expand("\\c[2]\\v[1]", true), "\\c[2]7");
  EXPECT_EQ(Expand("\\s[0]"), "\\v[1]");  // one pass
  EXPECT_EQ(Expand("\\sys[0]"), std::to_string(store.GetNumber(9000000)));
  EXPECT_EQ(Expand("\\pic[3]"), "<<NotFound>>");
  // A text cell of a database gets a second pass; a number cell gives its decimal.
  store.SetString(1000000001, nullptr, "\\v[1]");
  EXPECT_EQ(Expand("\\udb[0:0:1]"), "7");
  store.SetNumber(1000000100, 31);
  EXPECT_EQ(Expand("<\\udb[0:1:0]>"), "<31>");
  EXPECT_EQ(Expand("\\udb[0]"), engine::UserDatabase().TypeName(0));
}

TEST_F(TextExpansionTest, NumberLineAndAffixes) {
  engine::TextExpansionSettings settings;
  settings.allow_number_line = true;
  EXPECT_EQ(engine::ExpandTextCodes("@12\nHello", settings), "Hello");
  EXPECT_EQ(Store().GetNumber(9000000), 12);
  EXPECT_EQ(engine::ExpandTextCodes("@12", settings), "");
  reports.clear();
  EXPECT_EQ(engine::ExpandTextCodes("@1234567890\nX", settings), "X");
  EXPECT_EQ(Store().GetNumber(9000000), 0);
  EXPECT_EQ(reports.size(), 1u);
  Store().SetString(9900026, nullptr, "<C>");
  Store().SetString(9900027, nullptr, "\\.");
  EXPECT_EQ(engine::ExpandEventText("a", -1, -1, 0, engine::TextExpansion::kMessage),
            B({1, 2, 0x14}) + "a" + B({1, 2, 0x0e}));
  EXPECT_EQ(engine::ExpandEventText("@5\na", -1, -1, 0, engine::TextExpansion::kPlain), "@5\na");
}

TEST_F(TextExpansionTest, ScanFindsTokensInOrder) {
  using T = engine::CodeToken;
  EXPECT_EQ(engine::ScanTextCodes("a\\v[1]\\v9[2]\\cself[3]\\sdb[1]\r<C>\\pic[", false),
            (std::vector<T>{{1, 10}, {6, 19}, {12, 31}, {21, 52}, {28, 100}, {29, 124}}));
  EXPECT_EQ(engine::ScanTextCodes("\\c[1]\\v[1]\r\\\\v[2]", true), (std::vector<T>{{5, 10}}));
  // Multi-byte characters are skipped whole.
  EXPECT_EQ(engine::ScanTextCodes("あ\\E", false), (std::vector<T>{{3, 105}}));
}

}  // namespace text_expansion_test

namespace text_expansion_test {

// A text without code bytes is returned as it is; a code anywhere in a long text (at each
// offset around the 16- and 64-byte blocks the plain-text check reads) is still expanded.
TEST_F(TextExpansionTest, PlainTextsAndCodesAtEveryOffset) {
  const std::string plain = std::string("今日は\0晴れ", 13) + std::string(200, 'a');
  EXPECT_EQ(Expand(plain), plain);
  for (const char* code : {"\\c[2]", "<C>", "\r", "\\\\"}) {
    for (size_t at = 0; at <= 140; ++at) {
      std::string text(140, 'a');
      text.insert(at, code);
      const std::string expanded = Expand(text);
      EXPECT_NE(expanded, text) << code << " at " << at;
      EXPECT_EQ(expanded.size() >= 140, true);
    }
  }
}

}  // namespace text_expansion_test
