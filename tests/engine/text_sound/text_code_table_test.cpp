// The control codes row by row, as their table gives them: every typed form with its coded
// sequence (length byte, code, parameter bytes, end byte) at a value inside its range and at
// both ends beyond it, the older two-byte form of each code that has one, and what each turns
// into when a coded text becomes plain again; every form the scan knows with its kind; every
// reference with the place it reads; every code written with "[" with its own report when its
// "]" is missing. Sequences are built here from the table's rules (base-64 digits stored as
// value + 14, most significant first) and read back by the table's decoding formulas.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/text_codes.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/engine/text_sound/text_test_helpers.h"

namespace text_code_table_test {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// What follows the code byte.
enum class Param {
  kNone,     // nothing
  kVisible,  // nothing coded: the argument and its "]" stay visible behind the sequence
  kByte,     // one byte, the stored value itself
  kDigits2,  // two base-64 digits
  kDigits3,  // three base-64 digits
};
// What a coded text's sequence becomes when the text is made plain again.
enum class Back { kStays, kWritten, kRemoved };

struct CodeRow {
  const char* name;
  int code;
  const char* typed;  // the visible form; for codes with a number, up to and with its "["
  int length;         // the length byte L
  Param param;
  bool end_byte;
  // Codes with a number: the stored value is n + offset; typed values from low to high are
  // kept, one below and one above are stored as below_stored and above_stored.
  int offset, low, high, below_stored, above_stored;
  Back back;
  const char* written;  // the written-back form of kWritten
};

constexpr int kScreenWidth = -1;  // stands for the screen width in pixels

// The code table, row by row.
const CodeRow kCodes[] = {
    {"backslash", 1, "\\\\", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\"},
    {"text colour", 2, "\\c[", 6, Param::kDigits3, true, 0, 0, 9999, 0, 9999, Back::kStays, nullptr},
    {"font size", 3, "\\f[", 5, Param::kDigits2, true, 0, 2, 999, 2, 999, Back::kRemoved, nullptr},
    {"line height", 4, "\\m[", 5, Param::kDigits2, true, 0, 1, kScreenWidth, 1, kScreenWidth, Back::kStays, nullptr},
    {"outline on", 5, "\\E", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\E"},
    {"outline off", 6, "\\N", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\N"},
    {"character spacing", 7, "\\-[", 3, Param::kByte, false, 120, -100, 100, 20, 220, Back::kStays, nullptr},
    {"ruby", 9, "\\r[", 2, Param::kVisible, false, 0, 0, 0, 0, 0, Back::kWritten, "\\r["},
    {"end of an instant run", 11, "\\<", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\<"},
    // 0 or less is stored as 65,535.
    {"text speed", 12, "\\sp[", 6, Param::kDigits3, true, 0, 1, 60000, 65535, 60000, Back::kStays, nullptr},
    {"pause", 14, "\\.", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\."},
    {"key wait", 15, "\\!", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\!"},
    {"close request", 16, "\\^", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kStays, nullptr},
    // Outside 0-3 the slot is reported and its byte kept; a byte below 14 is kept at 14, so that
    // it never reads as a sequence start, line break or end of text (slot 0 either way).
    {"font face slot", 17, "\\font[", 4, Param::kByte, true, 14, 0, 3, 14, 18, Back::kStays, nullptr},
    {"line spacing", 18, "\\space[", 4, Param::kDigits2, false, 1000, -1000, 1000, 0, 2000, Back::kStays, nullptr},
    {"align left", 19, "<L>", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "<L>"},
    {"align centre", 20, "<C>", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "<C>"},
    {"align right", 21, "<R>", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "<R>"},
    {"icon", 22, "\\i[", 5, Param::kDigits3, false, 0, 0, 9999, 0, 9999, Back::kRemoved, nullptr},
    {"inline image", 23, "\\img[", 2, Param::kVisible, false, 0, 0, 0, 0, 0, Back::kWritten, "\\img["},
    {"move right", 24, "\\mx[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kRemoved, nullptr},
    {"move down", 25, "\\my[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kRemoved, nullptr},
    {"anti-aliasing on", 26, "\\A+", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\A+"},
    {"anti-aliasing off", 27, "\\A-", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\A-"},
    {"pen x", 29, "\\ax[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kRemoved, nullptr},
    {"pen y", 30, "\\ay[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kRemoved, nullptr},
    {"sharp icon", 31, "\\iS[", 5, Param::kDigits3, false, 0, 0, 9999, 0, 9999, Back::kRemoved, nullptr},
    {"start of an instant run", 32, "\\>", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\>"},
    {"outline colour", 33, "\\cE[", 5, Param::kDigits3, false, 1, -1, 9999, 0, 10000, Back::kRemoved, nullptr},
    {"sharp inline image", 34, "\\imgS[", 2, Param::kVisible, false, 0, 0, 0, 0, 0, Back::kWritten, "\\imgS["},
    {"outline width", 35, "\\wE[", 5, Param::kDigits2, true, 0, 1, 5, 1, 5, Back::kRemoved, nullptr},
    {"shadow colour", 36, "\\cS[", 5, Param::kDigits3, false, 1, -1, 9999, 0, 10000, Back::kRemoved, nullptr},
    {"icon size", 37, "\\isize[", 5, Param::kDigits3, false, 0, 0, 999, 0, 999, Back::kStays, nullptr},
    {"line start x", 38, "\\bx[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kStays, nullptr},
    {"font size step", 39, "\\f+[", 5, Param::kDigits2, true, 5000, -5000, 5000, 0, 10000, Back::kStays, nullptr},
    {"shadow on", 40, "\\sh+", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\sh+"},
    {"shadow off", 41, "\\sh-", 2, Param::kNone, false, 0, 0, 0, 0, 0, Back::kWritten, "\\sh-"},
};

int Digits(Param param) { return param == Param::kDigits2 ? 2 : param == Param::kDigits3 ? 3 : param == Param::kByte ? 1 : 0; }

// The sequence of a row for a stored value, from the table's layout.
std::string Sequence(const CodeRow& row, int stored) {
  std::string out = B({1, row.length, row.code});
  if (row.param == Param::kByte) out.push_back(static_cast<char>(stored & 0xFF));
  if (row.param == Param::kDigits3) out += B({stored / 4096 + 14, stored / 64 % 64 + 14, stored % 64 + 14});
  if (row.param == Param::kDigits2) out += B({stored / 64 + 14, stored % 64 + 14});
  if (row.end_byte) out.push_back('\x01');
  return out;
}

// The stored value read back by the table's decoding formulas.
int Decoded(const CodeRow& row, const std::string& sequence) {
  const auto b = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(sequence[3 + i])); };
  if (row.param == Param::kByte) return b(0);
  if (row.param == Param::kDigits2) return b(0) * 64 + b(1) - 910;
  return ((b(0) * 64) + b(1)) * 64 + b(2) - 58254;
}

class TextCodeTable : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    data.report_error = [this](const std::string& message, const std::string&, const std::string& location) {
      reports.push_back(message);
      locations.push_back(location);
    };
    data.error_location = [] { return std::string("the running command"); };
  }
  static std::string Expand(std::string_view text, bool references_only = false) {
    return text_sound_test::ExpandAsEvent(text, references_only);
  }
  std::vector<std::string> locations;
};

// Every code as typed: its sequence has the row's length byte, which counts itself, the code and
// the parameter bytes; a number inside the range is stored as n + offset and reads back so, and
// the values one beyond each end are stored as the row says. No parameter byte is below 14.
TEST_F(TextCodeTable, EveryTypedCodeBecomesItsSequenceWithinItsRange) {
  for (const CodeRow& row : kCodes) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.length, 2 + Digits(row.param) + (row.end_byte ? 1 : 0));
    if (row.param == Param::kNone) {
      EXPECT_EQ(Expand(std::string("a") + row.typed + "b"), "a" + Sequence(row, 0) + "b");
      continue;
    }
    if (row.param == Param::kVisible) {
      EXPECT_EQ(Expand(std::string(row.typed) + "x\\y,z]w"), Sequence(row, 0) + "x" + B({1, 2, 1}) + "y,z]w");
      continue;
    }
    const int high = row.high == kScreenWidth ? engine::ScreenWidth() : row.high;
    const int above = row.above_stored == kScreenWidth ? engine::ScreenWidth() : row.above_stored;
    const struct {
      int typed, stored;
    } probes[] = {{row.low, row.low + row.offset},
                  {(row.low + high) / 2 + 1, (row.low + high) / 2 + 1 + row.offset},
                  {high, high + row.offset},
                  {row.low - 1, row.below_stored},
                  {high + 1, above}};
    for (const auto& probe : probes) {
      SCOPED_TRACE(probe.typed);
      const std::string sequence = Expand(row.typed + std::to_string(probe.typed) + "]");
      EXPECT_EQ(sequence, Sequence(row, probe.stored));
      ASSERT_EQ(sequence.size(), static_cast<size_t>(row.length) + 1);
      EXPECT_EQ(Decoded(row, sequence), probe.stored);
      for (size_t i = 3; i < sequence.size() - (row.end_byte ? 1 : 0); ++i) {
        EXPECT_GE(static_cast<uint8_t>(sequence[i]), 14) << "parameter byte " << i;
      }
    }
  }
  // The leading digit of a two-digit value may pass 63: 10,000 is stored as 156, 16.
  EXPECT_EQ(Expand("\\mx[5000]"), B({1, 5, 24, 170, 30, 1}));
}

// The coded sequence of every code that has an older two-byte form (codes up to 32) is what the
// two-byte form becomes, its parameter bytes copied unexamined; the later codes have none and
// stay. Made plain again, a sequence is written back, removed or kept as its row says.
TEST_F(TextCodeTable, EverySequenceComesFromItsTwoByteFormAndGoesBackAsItsRowSays) {
  for (const CodeRow& row : kCodes) {
    SCOPED_TRACE(row.name);
    // Digit bytes of 1 and 2, which would read as codes if they were examined (a code with no
    // two-byte form is passed over byte by byte, so its digits are ordinary ones).
    std::string sequence = Sequence(row, 0);
    if (row.code <= 32) {
      for (size_t i = 3; i < 3 + static_cast<size_t>(Digits(row.param)); ++i) sequence[i] = (i % 2) != 0 ? 1 : 2;
    }
    std::string two_byte = sequence;
    two_byte.erase(1, 1);  // the length byte
    if (row.code <= 32) {
      EXPECT_EQ(engine::ExpandEscapeBytes("a" + two_byte + "b"), "a" + sequence + "b");
    } else {
      EXPECT_EQ(engine::ExpandEscapeBytes("a" + two_byte + "b"), "a" + two_byte + "b");
    }
    const std::string plain = engine::UnescapeControlCodes("a" + Sequence(row, 7) + "b");
    switch (row.back) {
      case Back::kWritten: EXPECT_EQ(plain, std::string("a") + row.written + "b"); break;
      case Back::kRemoved: EXPECT_EQ(plain, "ab"); break;
      case Back::kStays: EXPECT_EQ(plain, "a" + Sequence(row, 7) + "b"); break;
    }
  }
}

// The kind table: every form the scan knows, as its kind, at the position of its first
// character; in reference-only mode only the references are found, and carriage returns stay.
TEST_F(TextCodeTable, EveryFormOfTheKindTableIsScannedAsItsKind) {
  const struct {
    const char* form;
    int kind;
    bool reference;
  } kinds[] = {
      {"\\\\", 1, false},      {"\\q", 2, false},        {"\\v[", 10, true},       {"\\v1[", 11, true},
      {"\\v5[", 15, true},     {"\\v9[", 19, true},      {"\\s[", 20, true},       {"\\self[", 30, true},
      {"\\cself[", 31, true},  {"\\sys[", 40, true},     {"\\sysS[", 41, true},    {"\\udb[", 50, true},
      {"\\cdb[", 51, true},    {"\\sdb[", 52, true},     {"\r", 100, false},       {"\\c[", 101, false},
      {"\\font[", 102, false}, {"\\f[", 103, false},     {"\\m[", 104, false},     {"\\E", 105, false},
      {"\\N", 106, false},     {"\\-[", 107, false},     {"\\r[", 108, false},     {"\\>", 112, false},
      {"\\<", 113, false},     {"\\sp[", 114, false},    {"\\.", 116, false},      {"\\!", 117, false},
      {"\\^", 120, false},     {"\\space[", 122, false}, {"<L>", 123, false},      {"<C>", 124, false},
      {"<R>", 125, false},     {"\\i[", 126, false},     {"\\img[", 127, false},   {"\\mx[", 130, false},
      {"\\my[", 131, false},   {"\\A+", 132, false},     {"\\A-", 133, false},     {"\\ax[", 135, false},
      {"\\ay[", 136, false},   {"\\iS[", 137, false},    {"\\cE[", 141, false},    {"\\imgS[", 142, false},
      {"\\wE[", 143, false},   {"\\cS[", 144, false},    {"\\isize[", 145, false}, {"\\bx[", 146, false},
      {"\\f+[", 147, false},   {"\\sh+", 148, false},    {"\\sh-", 149, false},    {"\\pic[", 150, false},
  };
  using Tokens = std::vector<engine::CodeToken>;
  for (const auto& row : kinds) {
    SCOPED_TRACE(row.form);
    const std::string text = std::string("ab") + row.form + "7]z";
    EXPECT_EQ(engine::ScanTextCodes(text, false), (Tokens{{2, row.kind}}));
    EXPECT_EQ(engine::ScanTextCodes(text, true), (row.reference ? Tokens{{2, row.kind}} : Tokens{}));
  }
  // Letters that start no longer form leave the backslash an ordinary character; so does a form
  // whose last character lies past the text's end, and "\pic[" needs one character behind it.
  for (const char* plain : {"\\x", "\\cq", "\\fo", "\\sel", "\\v0[", "\\v", "\\c", "\\img", "\\pic["}) {
    SCOPED_TRACE(plain);
    const Tokens tokens = engine::ScanTextCodes(plain, false);
    EXPECT_TRUE(tokens.empty() || (tokens.size() == 1 && tokens[0].kind == 2 && std::string(plain) == "\\x"));
  }
}

// Every reference kind reads its own place: the numbered variables and their nine spare sets,
// string variables, the running event's self variable on its map, a common event's self
// variables (numbers, and texts from 5 to 9), system values and strings, database type names,
// data names and cells of the three databases, and the texts of pictures.
TEST_F(TextCodeTable, EveryReferenceReadsItsPlace) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.SetNumber(2000004, -41);
  store.SetString(3000002, nullptr, "string two");
  store.mapOverride = 3;
  store.SetNumber(1000023, 55);  // event 2's self variable 3 on map 3
  // Common event 1 with its self variables.
  if (store.commonSelfValues.size() < 2) store.commonSelfValues.Extend(2);
  if (store.commonSelfTexts.size() < 2) store.commonSelfTexts.resize(2, std::vector<std::string>(10));
  int32_t* common_number = store.commonSelfValues.Number(1, 2);  // common event 1's self variable 2
  ASSERT_NE(common_number, nullptr);
  *common_number = 66;
  store.SetString(15000106, nullptr, "common text");
  // The texts run from 5 to 9; 4 below them is a number.
  int32_t* common_four = store.commonSelfValues.Number(1, 4);
  ASSERT_NE(common_four, nullptr);
  *common_four = 44;
  store.SetString(15000105, nullptr, "common text five");
  store.SetString(15000109, nullptr, "common text nine");
  store.SetNumber(1000000100, 31);
  store.SetString(1000000201, nullptr, "user cell");
  store.SetNumber(1100000100, 32);
  store.SetNumber(1314000300, 33);
  const struct {
    const char* name;
    const char* typed;
    std::string expected;
  } rows[] = {
      {"variable", "\\v[4]", "-41"},
      {"string variable", "\\s[2]", "string two"},
      {"self variable of the running event on its map", "\\self[3]", "55"},
      {"common event's self number", "\\cself[2]", "66"},
      {"common event's self text", "\\cself[6]", "common text"},
      {"common event's self number just below the texts", "\\cself[4]", "44"},
      {"common event's first self text", "\\cself[5]", "common text five"},
      {"common event's last self text", "\\cself[9]", "common text nine"},
      {"system value", "\\sys[20]", std::to_string(store.GetNumber(9000020))},
      {"system string", "\\sysS[26]", store.GetString(9900026)},
      {"user database type name", "\\udb[0]", engine::UserDatabase().TypeName(0)},
      {"user database data name", "\\udb[0:1]", engine::UserDatabase().DataName(0, 1, 0)},
      {"user database number cell", "\\udb[0:1:0]", "31"},
      {"user database text cell", "\\udb[0:2:1]", "user cell"},
      {"variable database number cell", "\\cdb[0:1:0]", "32"},
      {"system database type name", "\\sdb[14]", engine::SystemDatabase().TypeName(14)},
      {"system database number cell", "\\sdb[14:3:0]", "33"},
      {"picture text, none shown", "\\pic[5]", "<<NotFound>>"},
  };
  for (const auto& row : rows) EXPECT_EQ(Expand(row.typed), row.expected) << row.name;
  // The spare sets 1 to 9: 2,000,000 + k x 100,000 + n.
  for (int k = 1; k <= 9; ++k) {
    store.SetNumber(2000000 + k * 100000, 70 + k);
    ASSERT_EQ(store.GetNumber(2000000 + k * 100000), 70 + k) << "set " << k;
    EXPECT_EQ(Expand("\\v" + std::to_string(k) + "[0]"), std::to_string(70 + k)) << "set " << k;
  }
}

// Every code written with "[" reports its own message when its "]" is missing, through the
// catalogue and with the running command's location; the code still takes the place of the
// backslash and its letter.
TEST_F(TextCodeTable, EveryCodeWithoutItsCloseReportsItsOwnMessage) {
  const struct {
    const char* typed;
    const char* message;
  } rows[] = {
      {"\\v[", "エラー：\\v[の「]」が見つかりません"},      {"\\v4[", "エラー：\\v?の「]」が見つかりません"},
      {"\\s[", "エラー：\\sの「]」が見つかりません"},        {"\\self[", "エラー：\\selfの「]」が見つかりません"},
      {"\\cself[", "エラー：\\cselfの「]」が見つかりません"}, {"\\sys[", "エラー：\\sysの「]」が見つかりません"},
      {"\\sysS[", "エラー：\\sysSの「]」が見つかりません"},  {"\\c[", "エラー：\\cの「]」が見つかりません"},
      {"\\font[", "エラー：\\fontの「]」が見つかりません"},  {"\\f[", "エラー：\\fの「]」が見つかりません"},
      {"\\m[", "エラー：\\mの「]」が見つかりません"},        {"\\-[", "エラー：\\-の「]」が見つかりません"},
      {"\\sp[", "エラー：\\spの「]」が見つかりません"},      {"\\space[", "エラー：\\spaceの「]」が見つかりません"},
      {"\\i[", "エラー：\\iの「]」が見つかりません"},        {"\\iS[", "エラー：\\iの「]」が見つかりません"},
      {"\\mx[", "エラー：\\mxの「]」が見つかりません"},      {"\\my[", "エラー：\\myの「]」が見つかりません"},
      {"\\ax[", "エラー：\\axの「]」が見つかりません"},      {"\\ay[", "エラー：\\ayの「]」が見つかりません"},
      {"\\wE[", "エラー：\\wE[の「]」が見つかりません"},     {"\\cE[", "エラー：\\cE[の「]」が見つかりません"},
      {"\\cS[", "エラー：\\cS[の「]」が見つかりません"},     {"\\isize[", "エラー：\\isize[の「]」が見つかりません"},
      {"\\bx[", "エラー：\\bx[の「]」が見つかりません"},     {"\\f+[", "エラー：\\f+[の「]」が見つかりません"},
      {"\\pic[", "エラー：\\pic[の「]」が見つかりません"},   {"\\udb[", "エラー：\\?dbの「]」が見つかりません"},
      {"\\cdb[", "エラー：\\?dbの「]」が見つかりません"},    {"\\sdb[", "エラー：\\?dbの「]」が見つかりません"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    reports.clear();
    locations.clear();
    const std::string expanded = Expand(std::string("x") + row.typed + "3 y");
    EXPECT_NE(std::string(MessageCatalog::TextUtf8(row.message)), MessageCatalog::kMissUtf8);
    EXPECT_EQ(reports, std::vector<std::string>{MessageCatalog::TextUtf8(row.message)});
    EXPECT_EQ(locations, std::vector<std::string>{"the running command"});
    const std::string typed = row.typed;
    if (typed.rfind("db[") == 3) {
      EXPECT_EQ(expanded, "x" + typed + "3 y");  // a database reference stays as typed
    } else {
      // The rest of the form behind the backslash and its letter stays visible.
      const size_t letter = 2;
      EXPECT_EQ(expanded.substr(expanded.size() - (typed.size() - letter + 3)), typed.substr(letter) + "3 y");
    }
  }
}

}  // namespace text_code_table_test
