#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/event_text.h"
#include "engine/text_sound/expansion_tail.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/engine/text_sound/text_test_helpers.h"

namespace text_expansion_test {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

class TextExpansionTest : public events_test_support::InterpreterTest {
 protected:
  static std::string Expand(std::string_view text, bool references_only = false) {
    return text_sound_test::ExpandAsEvent(text, references_only);
  }
  static engine::VariableStore& Store() { return engine::GetVariableStore(); }
};

TEST_F(TextExpansionTest, DisplayCodesAndClamps) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\", B({1, 2, 1})},
      {"\\q", B({1, 2, 1}) + "q"},
      {"a\\", "a" + B({1, 2, 1})},
      {"<L><C><R><X>", B({1, 2, 0x13, 1, 2, 0x14, 1, 2, 0x15}) + "<X>"},
      // "\<" and "<L>" share the "<": the later code is replaced first, and "\<" then takes the
      // backslash and the first byte of its sequence.
      {"a\\<L>b", "a" + B({1, 2, 0x0b, 2, 0x13}) + "b"},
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
      // Every code that takes "[": its own name in the report.
      {"\\v[1", "エラー：\\v[の「]」が見つかりません"},
      {"\\s[1", "エラー：\\sの「]」が見つかりません"},
      {"\\self[1", "エラー：\\selfの「]」が見つかりません"},
      {"\\cself[1", "エラー：\\cselfの「]」が見つかりません"},
      {"\\sys[1", "エラー：\\sysの「]」が見つかりません"},
      {"\\sysS[1", "エラー：\\sysSの「]」が見つかりません"},
      {"\\font[1", "エラー：\\fontの「]」が見つかりません"},
      {"\\f[1", "エラー：\\fの「]」が見つかりません"},
      {"\\m[1", "エラー：\\mの「]」が見つかりません"},
      {"\\-[1", "エラー：\\-の「]」が見つかりません"},
      {"\\sp[1", "エラー：\\spの「]」が見つかりません"},
      {"\\space[1", "エラー：\\spaceの「]」が見つかりません"},
      {"\\i[1", "エラー：\\iの「]」が見つかりません"},
      {"\\mx[1", "エラー：\\mxの「]」が見つかりません"},
      {"\\my[1", "エラー：\\myの「]」が見つかりません"},
      {"\\ax[1", "エラー：\\axの「]」が見つかりません"},
      {"\\ay[1", "エラー：\\ayの「]」が見つかりません"},
      {"\\cE[1", "エラー：\\cE[の「]」が見つかりません"},
      {"\\wE[1", "エラー：\\wE[の「]」が見つかりません"},
      {"\\cS[1", "エラー：\\cS[の「]」が見つかりません"},
      {"\\isize[1", "エラー：\\isize[の「]」が見つかりません"},
      {"\\bx[1", "エラー：\\bx[の「]」が見つかりません"},
      {"\\f+[1", "エラー：\\f+[の「]」が見つかりません"},
  };
  for (const auto& [in, message] : cases) {
    reports.clear();
    Expand(in);
    ASSERT_EQ(reports.size(), 1u) << in;
    EXPECT_EQ(reports[0], MessageCatalog::TextUtf8(message)) << in;
  }
  // A database reference without "]" stays as it is.
  EXPECT_EQ(Expand("\\udb[1:2"), "\\udb[1:2");
  // Letter spacing beyond -100 to 100 is told in test play only.
  reports.clear();
  Expand("\\-[101]");
  EXPECT_TRUE(reports.empty());
  engine::GetShellGlobals().test_play = 1;
  Expand("\\-[-101]");
  engine::GetShellGlobals().test_play = 0;
  EXPECT_EQ(reports, std::vector<std::string>{MessageCatalog::TextUtf8("エラー：\\-の数値が-100～100の範囲を超えています")});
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

// A text gets at most two passes, and only a data name or a database text cell calls for the
// second: a type name that holds a code keeps it typed; a data name's code is expanded; a text
// cell that names another text cell gives that cell's text as it is, its code typed.
TEST_F(TextExpansionTest, OnlyDataNamesAndTextCellsCallForTheSecondPassAndNoTextGetsAThird) {
  engine::VariableStore& store = Store();
  store.SetNumber(2000001, 7);
  engine::Database& user = engine::UserDatabase();
  ASSERT_GE(user.types.size(), 1u);
  ASSERT_GE(user.types[0].data_names.size(), 2u);
  const std::string type_name = user.types[0].name, data_name = user.types[0].data_names[1];
  user.types[0].name = "T\\v[1]";
  user.types[0].data_names[1] = "N\\v[1]";
  EXPECT_EQ(Expand("\\udb[0]"), "T\\v[1]");
  EXPECT_EQ(Expand("\\udb[0:1]"), "N7");
  store.SetString(1000000001, nullptr, "\\udb[0:2:1]");
  store.SetString(1000000201, nullptr, "\\v[1]");
  EXPECT_EQ(Expand("\\udb[0:0:1]"), "\\v[1]");
  user.types[0].name = type_name;
  user.types[0].data_names[1] = data_name;
}

// A database reference finds its ":" and "]" and reads its numbers wherever they lie in the text
// behind it: in what other codes give, short or long (past 64 bytes a value is seen where the
// variable keeps it), split over several values, blanks and digits running from one into the
// next. Data 1, item 1 of type 0 holds "D".
TEST_F(TextExpansionTest, DatabaseReferencesReadTheirPartsAcrossValuesOfEveryLength) {
  engine::VariableStore& store = Store();
  store.SetString(1000000101, nullptr, "D");
  const std::string blanks(100, ' ');
  const struct {
    std::string text;
    std::vector<std::pair<int32_t, std::string>> strings;  // string variable, its text
    std::string expected;
  } cases[] = {
      {"\\udb[0:1:1]", {}, "D"},
      {"\\udb[0:\\s[5]:1]", {{5, "1" + blanks}}, "D"},
      {"\\udb[0:\\s[5]:1]", {{5, "1"}}, "D"},
      {"\\udb[0:1\\s[5]1]", {{5, blanks + ":"}}, "D"},
      {"\\udb[\\s[6]:1:1]", {{6, blanks + "0"}}, "D"},
      {"\\udb[0:\\s[7]\\s[8]:1]", {{7, blanks}, {8, "1"}}, "D"},
      {"\\udb[0:\\s[7]\\s[8]:1]", {{7, std::string(70, '0')}, {8, "1"}}, "D"},
      {"\\udb[0:\\s[7]\\s[8]\\s[9]]", {{7, blanks + "+"}, {8, std::string(90, '0') + "1:"}, {9, blanks + "1"}}, "D"},
      {"x\\udb[\\s[6]]y", {{6, blanks + "0"}}, "x" + engine::UserDatabase().TypeName(0) + "y"},
      // The "]" in a long value, behind a colon in another.
      {"\\udb[0\\s[5]1:1\\s[6]", {{5, blanks + ":"}, {6, blanks + "]z"}}, "Dz"},
  };
  for (const auto& c : cases) {
    for (int32_t k = 5; k <= 9; ++k) store.SetString(3000000 + k, nullptr, "");
    for (const auto& [variable, text] : c.strings) store.SetString(3000000 + variable, nullptr, text);
    EXPECT_EQ(Expand(c.text), c.expected) << c.text;
  }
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
  EXPECT_EQ(reports, std::vector<std::string>{MessageCatalog::TextUtf8("＠後に数字だけでなく、文字が入っている可能性があります")});
  // The room of nine is counted in characters, not bytes: four characters of three bytes each
  // are no error (and no number: 0); ten of them are.
  Store().SetNumber(9000000, 5);
  reports.clear();
  EXPECT_EQ(engine::ExpandTextCodes("@\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\nY", settings), "Y");
  EXPECT_EQ(Store().GetNumber(9000000), 0);
  EXPECT_TRUE(reports.empty());
  std::string wide_line = "@";
  for (int i = 0; i < 10; ++i) wide_line += "\xE3\x81\x82";
  EXPECT_EQ(engine::ExpandTextCodes(wide_line + "\nZ", settings), "Z");
  EXPECT_EQ(reports.size(), 1u);
  Store().SetString(9900026, nullptr, "<C>");
  Store().SetString(9900027, nullptr, "\\.");
  EXPECT_EQ(engine::ExpandEventText("a", -1, -1, 0, engine::TextExpansion::kMessage),
            B({1, 2, 0x14}) + "a" + B({1, 2, 0x0e}));
  EXPECT_EQ(engine::ExpandEventText("@5\na", -1, -1, 0, engine::TextExpansion::kPlain), "@5\na");
}

// The number line's first line, by its length in characters: up to nine are read as a decimal
// (blanks and a sign before the digits, reading stopping at the first other character, no
// digits reading 0), ten or more store 0 with the report; either way the line and its line
// feed are gone. Each row starts from system value 0 holding 55, so that a row that stores
// nothing shows it.
TEST_F(TextExpansionTest, TheNumberLineReadsUpToNineCharactersAndReportsTen) {
  engine::TextExpansionSettings settings;
  settings.allow_number_line = true;
  const struct {
    const char* name;
    const char* text;
    const char* shown;
    int32_t stored;
    bool reported;
  } rows[] = {
      {"nine digits, the longest line read", "@123456789\nA", "A", 123456789, false},
      {"nine characters with blanks and a sign", "@  -123456\nBc", "Bc", -123456, false},
      {"nine characters, digits then letters", "@4567abcde\n", "", 4567, false},
      {"ten digits", "@1234567890\nA", "A", 0, true},
      {"eleven characters", "@ 123456789\nxyz", "xyz", 0, true},
      {"an empty first line", "@\nX", "X", 0, false},
      {"a first line of letters", "@abc\nX", "X", 0, false},
      {"no line feed", "@7", "", 55, false},
  };
  const std::string report = MessageCatalog::TextUtf8("＠後に数字だけでなく、文字が入っている可能性があります");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Store().SetNumber(9000000, 55);
    reports.clear();
    EXPECT_EQ(engine::ExpandTextCodes(row.text, settings), row.shown);
    EXPECT_EQ(Store().GetNumber(9000000), row.stored);
    EXPECT_EQ(reports, row.reported ? std::vector<std::string>{report} : std::vector<std::string>{});
  }
}

// A file name keeps every control code but its references as typed, and each backslash a
// folder separator; the plain mode turns both into coded forms.
TEST_F(TextExpansionTest, FileNamesExpandOnlyTheirReferences) {
  Store().SetNumber(2000001, 7);
  const struct {
    const char* text;
    std::string file_name, plain;
  } cases[] = {
      {"Pic\\v[1]\\one.png", "Pic7\\one.png", "Pic7" + B({1, 2, 1}) + "one.png"},
      {"a\\\\b\r\n", "a\\\\b\r\n", "a" + B({1, 2, 1}) + "b\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::ExpandEventText(c.text, -1, -1, 0, engine::TextExpansion::kFileName), c.file_name) << c.text;
    EXPECT_EQ(engine::ExpandEventText(c.text, -1, -1, 0, engine::TextExpansion::kPlain), c.plain) << c.text;
  }
  // A size code stays in a file name; in a shown text it becomes a coded size.
  EXPECT_EQ(engine::ExpandEventText("BGM\\f[20]a.ogg", -1, -1, 0, engine::TextExpansion::kFileName),
            "BGM\\f[20]a.ogg");
  EXPECT_EQ(engine::ExpandEventText("BGM\\f[20]a.ogg", -1, -1, 0, engine::TextExpansion::kPlain).find("f[20]"),
            std::string::npos);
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

namespace text_expansion_test {

constexpr size_t kGrowth = engine::kExpansionGrowthLimit;

// Test play on for the scope, as "Test_Of_Main" sets it.
struct TestPlayOn {
  TestPlayOn() { engine::GetShellGlobals().test_play = 1; }
  ~TestPlayOn() { engine::GetShellGlobals().test_play = 0; }
};

// The longest start of `text` of at most `limit` bytes that ends before a UTF-8 lead byte or at
// the text's end: backing up over continuation bytes (10xxxxxx), as a reader of UTF-8 would.
std::string StartBefore(const std::string& text, size_t limit) {
  if (limit >= text.size()) return text;
  size_t at = limit;
  while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

// `unit` repeated until the text is `bytes` long and a few bytes more.
std::string Repeated(const std::string& head, const std::string& unit, size_t bytes) {
  std::string text = head;
  while (text.size() < bytes + 8) text += unit;
  return text;
}

// A string variable whose text names it 300 times, expanded from texts that make it grow in the
// first pass, in the second (a data name's reference gives the second pass) or in both: the
// expanded text is the unbounded one's start, cut at the last whole character within the text's
// length and 1 MiB, for fillers of 2-, 3- and 4-byte characters whose letters put the bound
// inside a character. Test play reports the cut once, whatever the passes, with the text's start;
// play does not report it.
TEST_F(TextExpansionTest, ASelfNamingStringIsCutAtTheBoundInEitherPassAndReportedOnce) {
  std::vector<std::string> details;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string&) {
    reports.push_back(message);
    details.push_back(detail);
  };
  const std::string name = engine::UserDatabase().DataName(0, 0, 0);
  enum class Growth { kFirstPass, kSecondPass, kBoth };
  for (const char* character : {"é", "波", "𝄞"}) {
    for (const Growth growth : {Growth::kFirstPass, Growth::kSecondPass, Growth::kBoth}) {
      const int kind = static_cast<int>(growth);
      SCOPED_TRACE(std::string(character) + " growth " + std::to_string(kind));
      // The self-naming text, the text expanded and the unbounded result's start.
      std::string self, text, unbounded;
      size_t bound = 0;
      for (int letters = 0; letters < 8 && unbounded.empty(); ++letters) {
        std::string filler;
        for (int i = 0; i < 25; ++i) filler += character;
        filler += std::string(static_cast<size_t>(letters), 'x');
        self.clear();
        for (int i = 0; i < 300; ++i) self += "\\s[1]" + filler;
        text = growth == Growth::kFirstPass ? self : growth == Growth::kSecondPass ? "\\s[1]\\udb[0:0]" : "\\udb[0:0]" + self;
        bound = text.size() + kGrowth;
        // Every reference gives the self-naming text, followed by the filler.
        std::string model = Repeated(growth == Growth::kBoth ? name : "", self + filler, bound);
        if ((static_cast<uint8_t>(model[bound]) & 0xC0) == 0x80) unbounded = std::move(model);
      }
      ASSERT_FALSE(unbounded.empty()) << "no filler puts the bound inside a character";
      Store().SetString(3000001, nullptr, self);
      const std::string expected = StartBefore(unbounded, bound);
      ASSERT_LT(expected.size(), bound);
      for (const bool test_play : {true, false}) {
        reports.clear();
        details.clear();
        std::optional<TestPlayOn> on;
        if (test_play) on.emplace();
        const std::string expanded = Expand(text);
        on.reset();
        EXPECT_EQ(expanded.size(), expected.size()) << (test_play ? "test play" : "play");
        EXPECT_TRUE(expanded == expected) << (test_play ? "test play" : "play");
        ASSERT_EQ(reports.size(), test_play ? 1u : 0u);
        if (!test_play) continue;
        EXPECT_EQ(reports[0], MessageCatalog::TextUtf8("正常動作は保証できませんのでご了承ください"));
        EXPECT_EQ(details[0], MessageCatalog::TextUtf8("文字列:") + StartBefore(text, 64));
      }
    }
  }
}

// A reference whose value alone passes the bound, and a coded sequence that the bound cuts
// through: the text ends before the character or sequence the bound falls in. Texts that stay
// within the bound come out whole, however long: one that grows by exactly 1 MiB, and a text of
// 3 MiB whose codes only shrink it.
TEST_F(TextExpansionTest, TextsWithinTheBoundAreWholeAndTheCutKeepsCharactersAndSequencesWhole) {
  const TestPlayOn on;
  const std::string colour = B({1, 6, 2, 14, 14, 16, 1});  // "\c[2]"
  const std::string big(3 * kGrowth, 'a');
  Store().SetNumber(2000001, 7);
  const std::string shrinking = big + "\\v[1]" + "波\r" + big;
  struct Case {
    std::string variable, text, expected;
    bool cut;
  };
  const Case cases[] = {
      {std::string(kGrowth + 5, 'b'), "\\s[2]", std::string(kGrowth + 5, 'b'), false},
      {std::string(kGrowth + 6, 'b'), "\\s[2]", std::string(kGrowth + 5, 'b'), true},
      {big, "\\s[2]", std::string(kGrowth + 5, 'a'), true},
      {"x", shrinking, big + "7波" + big, false},
      // "\s[2]\c[2]" is 10 bytes: the sequence of 7 bytes after 1 MiB and 5 ends past the bound
      // and is left out; after 1 MiB and 3 it ends on the bound and stays.
      {std::string(kGrowth + 5, 'c'), "\\s[2]\\c[2]", std::string(kGrowth + 5, 'c'), true},
      {std::string(kGrowth + 3, 'c'), "\\s[2]\\c[2]", std::string(kGrowth + 3, 'c') + colour, false},
      // A character of 3 bytes that the bound cuts through after 1 MiB and 3 bytes of the text.
      {std::string(kGrowth + 4, 'd') + "波", "\\s[2]", std::string(kGrowth + 4, 'd'), true},
      {std::string(kGrowth + 2, 'd') + "波", "\\s[2]", std::string(kGrowth + 2, 'd') + "波", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.variable.size()) + " bytes, text " + c.text.substr(0, 16));
    Store().SetString(3000002, nullptr, c.variable);
    reports.clear();
    const std::string expanded = Expand(c.text);
    EXPECT_EQ(expanded.size(), c.expected.size());
    EXPECT_TRUE(expanded == c.expected);
    EXPECT_EQ(reports.size(), c.cut ? 1u : 0u);
  }
}

// Codes whose text would all lie past the bound are not expanded, as long as that changes
// nothing before it: a text of references to string variable 2 (1,005 bytes: a variable's
// reference and letters) reaches the bound after some 1,050 of its 1,100 references. A data
// name's reference at the end lies past the bound and is gone with the text there: it gives no
// second pass, so the first pass's variable references stay as they are. A code at the front
// whose "]" lies in what the references give still reads it, and the bytes it takes leave the
// text that much short of the bound.
TEST_F(TextExpansionTest, CodesPastTheBoundChangeNothingBeforeIt) {
  const TestPlayOn on;
  const std::string letters(1000, 'x');
  Store().SetString(3000002, nullptr, "\\v[1]" + letters);
  Store().SetNumber(2000001, 7);
  std::string references;
  for (int i = 0; i < 1100; ++i) references += "\\s[2]";
  const std::string first_pass = Repeated("", "\\v[1]" + letters, references.size() + kGrowth + 64);
  const struct {
    std::string text, expected;
  } cases[] = {
      {references, first_pass.substr(0, references.size() + kGrowth)},
      {references + "\\udb[0:0]", first_pass.substr(0, references.size() + 9 + kGrowth)},
      // "\v[" and the "\v[1]" of the first value give "0": 7 bytes fewer.
      {"\\v[" + references + "]", "0" + first_pass.substr(5, references.size() + 4 + kGrowth - 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() - 12));
    reports.clear();
    const std::string expanded = Expand(c.text);
    EXPECT_EQ(expanded.size(), c.expected.size());
    EXPECT_TRUE(expanded == c.expected);
    EXPECT_EQ(reports.size(), 1u);
  }
}

// A database reference puts its whole text before the text behind it and only then takes its
// front away for its value: where the text behind already fills the bound, as many bytes of it
// are gone at its end as the reference's text holds, its value's room or not.
TEST_F(TextExpansionTest, ADatabaseReferenceTakesTheRoomOfItsWholeTextBeforeItsValue) {
  Store().SetNumber(1000000000, 7);  // type 0, data 0, item 0
  Store().SetString(3000001, nullptr, std::string(kGrowth + 100, 'a'));
  Store().SetString(3000002, nullptr, "bb");
  const std::string full = "\\udb[0:0:0]x\\s[1]";
  const struct {
    std::string text, expected;
  } cases[] = {
      {"\\udb[0:0:0]x\\s[2]", "7xbb"},
      {"\\udb[ 0 : 0 : 0 ]x\\s[2]", "7xbb"},
      // The value of s[1] is cut at the bound; the reference's 12 bytes push 12 more out.
      {full, "7x" + std::string(full.size() + kGrowth - 12, 'a')},
      {"\\udb[0:0:0]\\s[1]", "7" + std::string(std::string_view("\\udb[0:0:0]\\s[1]").size() + kGrowth - 11, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string expanded = Expand(c.text);
    EXPECT_EQ(expanded.size(), c.expected.size());
    EXPECT_TRUE(expanded == c.expected);
  }
}

// Every reference counts by the text it gives: a string variable, a common event's text slot, a
// system string, a picture's text. One that alone fills the bound leaves the codes behind it
// out, and they are gone with the text there: a "\\c[" without "]" reports nothing and a data
// name's reference gives no second pass (which would turn the value's "\\v[1]" into 7).
TEST_F(TextExpansionTest, CodesCountByTheTextTheyGiveAndThoseLeftOutDoNothing) {
  const std::string behind = "\\c[\\udb[0:0]";
  const std::string value = "\\v[1]" + std::string(kGrowth + 64, 'x');
  Store().SetNumber(2000001, 7);
  engine::Picture picture;
  picture.number = 3;
  picture.isTextPicture = 1;
  picture.textBox.text = value;
  engine::PictureList& pictures = engine::LivePictures();
  pictures.pictures.push_back(std::move(picture));
  pictures.count = 1;
  pictures.RebuildIndex();
  const struct {
    const char* reference;
    int32_t id;  // the variable set to the value; 0 for the picture
  } cases[] = {
      {"\\s[2]", 3000002},
      {"\\cself[5]", 15000105},  // common event 1 runs the text
      {"\\sysS[20]", 9900020},
      {"\\pic[3]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    if (c.id != 0) Store().SetString(c.id, nullptr, value);
    const std::string text = c.reference + behind;
    reports.clear();
    const std::string expanded = Expand(text);
    EXPECT_EQ(expanded.size(), text.size() + kGrowth);
    EXPECT_TRUE(expanded == value.substr(0, text.size() + kGrowth));
    EXPECT_TRUE(reports.empty()) << reports[0];
    if (c.id != 0) Store().SetString(c.id, nullptr, "");
  }
  pictures.Clear(false);
}

// The reports of one expansion: the first of each kind (a kind is a message whatever its
// numbers) as it came, in the order the kinds came, the codes handled from the last; a kind that
// came more than once ends its detail with the count line "1 / n". The reports of the reads of
// variables and database cells (two a missing cell: its text, then its number) are gathered
// too, and counted whole when the same read comes again.
TEST_F(TextExpansionTest, ReportsOfOneExpansionAreTheFirstOfEachKindWithTheirCount) {
  std::vector<std::string> details, locations;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string& location) {
    reports.push_back(message);
    details.push_back(detail);
    locations.push_back(location);
  };
  data.error_location = [] { return std::string("where"); };
  const auto count = [](int n) { return engine::FillMessage(MessageCatalog::TextUtf8("■■■■  %d / %d ■■■■"), {"1", std::to_string(n)}); };
  const std::string missing_s = MessageCatalog::TextUtf8("エラー：\\sの「]」が見つかりません");
  const std::string missing_c = MessageCatalog::TextUtf8("エラー：\\cの「]」が見つかりません");
  const std::string colour = MessageCatalog::TextUtf8("エラー：\\cの[]内は9999以下までしか受け付けません");
  const auto no_type = [](int t) {
    return engine::FillMessage(MessageCatalog::TextUtf8("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                               {engine::UserDatabase().Label(), std::to_string(t)});
  };
  const auto no_system_type = [](int t) {
    return engine::FillMessage(MessageCatalog::TextUtf8("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                               {engine::SystemDatabase().Label(), std::to_string(t)});
  };
  const auto no_data = [](int t, int d) {
    return engine::FillMessage(MessageCatalog::TextUtf8("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                               {engine::UserDatabase().Label(), std::to_string(t), std::to_string(d)});
  };
  const std::string no_item = MessageCatalog::TextUtf8("エラー：存在しない内容番号を読みに行っています");
  const auto item_detail = [](int t, int d, int i) {
    return engine::FillMessage(MessageCatalog::TextUtf8("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                               {engine::UserDatabase().Label(), std::to_string(t), std::to_string(d), std::to_string(i), "2"});
  };
  std::string many_s;
  for (int i = 0; i < 1000; ++i) many_s += "\\s[";
  const struct {
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;  // message, detail
    std::optional<std::string> expanded = std::nullopt;
  } cases[] = {
      {many_s, {{missing_s, count(1000)}}},
      {"\\s[", {{missing_s, ""}}},
      {"\\c[\\s[\\c[\\s[\\c[12345]\\c[99999]",
       {{colour, engine::FillMessage(MessageCatalog::TextUtf8("指定色 > %d"), {"99999"}) + " " + count(2)},
        {missing_s, count(2)},
        {missing_c, count(2)}}},
      {"\\udb[98:0:0]\\udb[99:0:0]", {{no_type(99), "where " + count(4)}}},
      // The same missing cell three times, a variable id that names no number five times.
      {"\\udb[99:0:0]\\udb[99:0:0]\\udb[99:0:0]", {{no_type(99), "where " + count(6)}}},
      {"\\v[1000000]\\v[1000000]\\v[1000000]\\v[1000000]\\v[1000000]",
       {{engine::FillMessage(MessageCatalog::TextUtf8("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), {"3000000"}),
         "where " + count(5)}},
       "-1-1-1-1-1"},
      // Different missing cells, each read twice (as a text, then as a number): of missing types
      // (0), of missing data entries of type 0 (the item's default: 5 for item 0, 0 for item 1),
      // of missing items (0), in turn with cells that are there. Each report names the first
      // cell of its kind (codes are read from the last).
      {"\\udb[99:0:0]\\udb[0:5:0]\\udb[98:1:1]\\udb[0:6:1]\\udb[0:7:0]\\udb[0:0:0]\\udb[0:2:3]\\udb[0:1:9]\\udb[97:3:0]",
       {{no_type(97), "where " + count(6)}, {no_item, item_detail(0, 1, 9) + " " + count(4)}, {no_data(0, 7), "where " + count(6)}},
       "05005" + std::to_string(engine::UserDatabase().GetNumber(0, 0, 0)) + "000"},
      {"\\sdb[30:0:0]\\sdb[31:2:0]\\sdb[30:1:0]\\sdb[14:0:0]", {{no_system_type(30), "where " + count(6)}},
       "000" + std::to_string(engine::SystemDatabase().GetNumber(14, 0, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    reports.clear();
    details.clear();
    locations.clear();
    const std::string expanded = Expand(c.text);
    if (c.expanded) {
      EXPECT_EQ(expanded, *c.expanded);
    }
    ASSERT_EQ(reports.size(), c.expected.size());
    for (size_t k = 0; k < reports.size(); ++k) {
      EXPECT_EQ(reports[k], c.expected[k].first) << k;
      EXPECT_EQ(details[k], c.expected[k].second) << k;
    }
  }
}

// Texts that are a few codes many times over, whose values fill the tail so that each time round
// leaves it as it was: every code counts, in the result and in the reports. No "]" lies
// anywhere, so each "\s[" takes its backslash and letter, reads 0 from the value behind its
// "[" (a letter or a coded sequence) and puts string variable 0 before it; nothing is taken
// away, and the result is what the codes put, in the text's order, up to the bound.
TEST_F(TextExpansionTest, CodesThatComeAgainAndAgainEachCountInTheResultAndTheReports) {
  std::vector<std::string> details;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string&) {
    reports.push_back(message);
    details.push_back(detail);
  };
  const std::string missing_s = MessageCatalog::TextUtf8("エラー：\\sの「]」が見つかりません");
  const std::string colour = Expand("\\c[2]");
  const struct {
    std::string unit;  // the text is this, again and again, up to about a megabyte
    size_t value;      // the bytes of string variable 0: "ab" again and again, and one "c"
  } cases[] = {
      {"\\s[", 9999},  // one code
      {"\\s[\\s[\\s[\\c[2]", 4001},  // a period of four, one of them a sequence
      {"\\s[\\s[x\\s[\\s[", 777},  // text between the codes
      {"\\s[", 1},  // a value shorter than a code: the tail never fills before the text ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit + " " + std::to_string(c.value));
    std::string value;
    while (value.size() + 2 <= c.value) value += "ab";
    if (value.size() < c.value) value += "c";
    Store().SetString(3000000, nullptr, value);
    std::string text, put;
    size_t codes = 0;
    while (text.size() + c.unit.size() <= 1000003) {
      text += c.unit;
      // What each code of the unit puts, in the text's order, up to a little past the bound.
      for (size_t at = 0; at < c.unit.size();) {
        if (put.size() > (size_t{2} << 20)) put.resize(size_t{2} << 20);
        if (c.unit.compare(at, 3, "\\s[") == 0) {
          put += value + "[";
          ++codes;
          at += 3;
        } else if (c.unit.compare(at, 5, "\\c[2]") == 0) {
          put += colour;
          at += 5;
        } else {
          put += c.unit[at++];
        }
      }
    }
    const size_t bound = text.size() + engine::kExpansionGrowthLimit;
    reports.clear();
    details.clear();
    const std::string expanded = Expand(text);
    EXPECT_TRUE(expanded == put.substr(0, engine::CharacterBoundaryWithin(put, bound))) << expanded.size() << " " << put.size();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], missing_s);
    EXPECT_EQ(details[0], engine::FillMessage(MessageCatalog::TextUtf8("■■■■  %d / %d ■■■■"), {"1", std::to_string(codes)}));
  }
}

// Runs of one code without its "]", behind the text's last "]", as they start, break off and
// end: each "\s[" (string variable 0 is "ab") gives "ab[", whatever lies around the run, and each
// counts in the one report. The runs end at the text's end, a byte or a few before it, or past a
// stretch of other bytes, and some are broken in their middle.
TEST_F(TextExpansionTest, RunsOfUnclosedCodesGiveEachCodesTextWhereverTheyStartAndEnd) {
  std::vector<std::string> details;
  data.report_error = [&](const std::string& message, const std::string& detail, const std::string&) {
    reports.push_back(message);
    details.push_back(detail);
  };
  Store().SetString(3000000, nullptr, "ab");
  // Each case: the text is so many "\s[", then a stretch, again for each part.
  const std::vector<std::pair<size_t, std::string>> cases[] = {
      {{1001, ""}},
      {{1, ""}},
      {{2, "q"}},
      {{0, "x]"}, {999, "\\s"}},
      {{0, "]"}, {777, "abcdefghijklmnopq"}},
      {{500, "z"}, {501, "yz"}},
      {{0, "]"}, {6, "ABCDEFGHIJKLMNOPQR"}, {5, "/"}},
  };
  for (const auto& parts : cases) {
    std::string text, put;
    size_t codes = 0;
    for (const auto& [count, stretch] : parts) {
      for (size_t n = 0; n < count; ++n) {
        text += "\\s[";
        put += "ab[";
      }
      codes += count;
      text += stretch;
      put += stretch;
    }
    SCOPED_TRACE(text.substr(0, 40) + " ... " + std::to_string(text.size()));
    reports.clear();
    details.clear();
    EXPECT_EQ(Expand(text), put);
    ASSERT_EQ(reports.size(), 1u);
    // A report made once has no count.
    EXPECT_EQ(details[0], codes == 1 ? std::string() : engine::FillMessage(MessageCatalog::TextUtf8("■■■■  %d / %d ■■■■"), {"1", std::to_string(codes)}));
  }
}

// A tail's image holds its bytes however they are split into pieces, and tells every change.
TEST(ExpansionTailImage, HoldsTheSameBytesHoweverPutAndTellsAnyChange) {
  const std::string text = "0123456789" + std::string(200, 't');
  const std::string long_value(300, 'v'), same_value(300, 'v');
  engine::ExpansionTail tail;
  engine::ExpansionTail::Image image;
  // The tail: "ab", the long value, the text's stretch from 3 to 150, cut at 421 bytes.
  const auto fill = [&](const std::string& value, const char* front) {
    tail.Start(text, 421);
    tail.PushText(3, 150);
    tail.PushValue(value);
    tail.PushValue(front);
  };
  fill(long_value, "ab");
  ASSERT_EQ(tail.size(), 421u);
  ASSERT_TRUE(tail.TakeImage(image, 16, 64));
  EXPECT_TRUE(tail.Holds(image));
  fill(same_value, "ab");  // the same bytes seen elsewhere
  EXPECT_TRUE(tail.Holds(image));
  fill(long_value, "ac");  // a byte of the store
  EXPECT_FALSE(tail.Holds(image));
  std::string other = long_value;
  other[299] = 'w';  // the last byte of a long value
  fill(other, "ab");
  EXPECT_FALSE(tail.Holds(image));
  fill(long_value, "ab");
  tail.DropFront(1);  // one byte fewer
  EXPECT_FALSE(tail.Holds(image));
  tail.PushValue("a");
  EXPECT_TRUE(tail.Holds(image));
  // Too many pieces, or too many bytes of the store, and no image is taken.
  EXPECT_FALSE(tail.TakeImage(image, 2, 64));
  EXPECT_FALSE(tail.TakeImage(image, 16, 1));
  tail.Start({}, 1);
}

// The last whole character or coded sequence within a limit: sizes around each kind of
// character, sequences and characters cut short by the end, bytes that start no character and
// limits past the end.
TEST(CharacterBoundaryWithin, EndsBeforeTheCharacterOrSequenceTheLimitFallsIn) {
  const std::string sequence = B({1, 3, 7, 92});
  const struct {
    std::string text;
    size_t limit, expected;
  } cases[] = {
      {"", 0, 0},           {"", 5, 0},           {"abc", 0, 0},        {"abc", 2, 2},
      {"abc", 3, 3},        {"abc", 9, 3},        {"aé", 2, 1},         {"aé", 3, 3},
      {"a波", 1, 1},        {"a波", 2, 1},        {"a波", 3, 1},        {"a波", 4, 4},
      {"𝄞b", 3, 0},         {"𝄞b", 4, 4},         {"𝄞b", 5, 5},         {"x" + sequence, 4, 1},
      {"x" + sequence, 5, 5}, {sequence + "y", 4, 4}, {"aé", 9, 3},  {"a波b", 9, 5},
      // Cut short by the end of the text: a sequence, one without its length byte, a character.
      {"x" + B({1, 9, 5}), 9, 1}, {"x" + B({1}), 2, 1}, {B({0xE3, 'a'}), 1, 0}, {B({0xE3, 'a'}), 9, 0},
      {B({0x80, 0x80}), 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::CharacterBoundaryWithin(c.text, c.limit), c.expected) << c.text.size() << " bytes, limit " << c.limit;
  }
}

}  // namespace text_expansion_test
