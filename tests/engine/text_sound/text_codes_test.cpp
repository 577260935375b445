#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "engine/text_sound/text_codes.h"

namespace text_codes_test {

std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Every code of the two-byte form gains its length byte; other bytes after 0x01 stay.
TEST(EscapeBytes, EveryStoredCodeGetsItsLength) {
  const std::pair<int, int> rows[] = {
      {0x01, 2}, {0x02, 6}, {0x11, 4}, {0x03, 5}, {0x04, 5}, {0x05, 2}, {0x06, 2}, {0x07, 3}, {0x09, 2}, {0x20, 2},
      {0x0b, 2}, {0x0c, 6}, {0x0e, 2}, {0x0f, 2}, {0x10, 2}, {0x12, 4}, {0x13, 2}, {0x14, 2}, {0x15, 2}, {0x16, 5},
      {0x1e, 5}, {0x17, 2}, {0x18, 5}, {0x19, 5}, {0x1a, 2}, {0x1b, 2}, {0x1d, 5}, {0x1f, 5}};
  ASSERT_EQ(std::size(rows), 28u);
  for (int code = 0; code < 64; ++code) {
    int length = 0;
    for (auto [stored, l] : rows) {
      if (stored == code) length = l;
    }
    // The parameter bytes behind the code (digit 0 repeated) are copied unexamined.
    std::string stored = B({'x', 0x01, code});
    std::string expected = length ? B({'x', 0x01, length, code}) : stored;
    for (int k = 0; k < (length ? length - 2 : 0); ++k) {
      stored.push_back(0x01);  // would be a code again if it were examined
      expected.push_back(0x01);
    }
    stored += "y";
    expected += "y";
    EXPECT_EQ(engine::ExpandEscapeBytes(stored), expected) << "code " << code;
  }
}

TEST(EscapeBytes, EdgeCases) {
  const std::pair<std::string, std::string> cases[] = {
      {"A" + B({0x01, 0x02, 0x0e, 0x0f, 0x10, 0x01}) + "B", "A" + B({0x01, 0x06, 0x02, 0x0e, 0x0f, 0x10, 0x01}) + "B"},
      {"plain text", "plain text"},
      {B({0x01, 0x1f, 0x0e, 0x0e, 0x11}), B({0x01, 0x05, 0x1f, 0x0e, 0x0e, 0x11})},
      {B({'a', 0x01}), B({'a', 0x01})},                     // 0x01 last
      {B({0x01, 0x02, 0x0e}), B({0x01, 0x06, 0x02, 0x0e})},  // cut parameters
      {B({0x01, 0x01, 0x01, 0x01}), B({0x01, 0x02, 0x01, 0x01, 0x02, 0x01})},
      {B({0x01, 0x08}), B({0x01, 0x08})},  // no stored form
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(engine::ExpandEscapeBytes(in), out);
}

TEST(UnescapeControlCodes, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {B({0x01, 0x02, 0x14}) + "Title", "<C>Title"},
      {B({0x01, 0x02, 0x15}), "<R>"},
      {B({0x01, 0x02, 0x01}), "\\"},
      {"a" + B({0x01, 0x05, 0x16, 0x0e, 0x0e, 0x11}) + "b", "ab"},
      {B({0x01, 0x06, 0x02, 0x0e, 0x0e, 0x11, 0x01}), B({0x01, 0x06, 0x02, 0x0e, 0x0e, 0x11, 0x01})},
      {B({0x01, 0x02, 0x10, 0x01, 0x05, 0x04, 0x0e, 0x20, 0x01}), B({0x01, 0x02, 0x10, 0x01, 0x05, 0x04, 0x0e, 0x20, 0x01})},
      // An unchanged sequence does not stop later ones.
      {B({0x01, 0x02, 0x10, 0x01, 0x02, 0x05}), B({0x01, 0x02, 0x10}) + "\\E"},
      {B({0x01, 0x02, 0x22, 0x01, 0x02, 0x17, 0x01, 0x02, 0x28, 0x01, 0x02, 0x29}), "\\imgS[\\img[\\sh+\\sh-"},
      // A removal that joins 0x01 with a following code: the joined code is typed too.
      {B({0x01, 0x01, 0x05, 0x16, 0x0e, 0x0e, 0x11, 0x02, 0x14}), "<C>"},
      // Cut sequences: a removable one takes the rest of the text; 01 02 at the end stays.
      {"a" + B({0x01, 0x05, 0x16, 0x0e}), "a"},
      {B({'a', 0x01, 0x02}), B({'a', 0x01, 0x02})},
      {B({0x01}), B({0x01})},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(engine::UnescapeControlCodes(in), out);
}

// The write-back as its rule reads, searching again from the text's start after every change:
// the first 01 02 whose code has a written form is written; when none is left, the first 01 05
// whose code is removed goes with the next three bytes, and the search starts again.
std::string UnescapeModel(std::string text) {
  const auto written = [](int code) -> std::string {
    switch (code) {
      case 1: return "\\";
      case 5: return "\\E";
      case 6: return "\\N";
      case 9: return "\\r[";
      case 11: return "\\<";
      case 14: return "\\.";
      case 15: return "\\!";
      case 19: return "<L>";
      case 20: return "<C>";
      case 21: return "<R>";
      case 23: return "\\img[";
      case 26: return "\\A+";
      case 27: return "\\A-";
      case 32: return "\\>";
      case 34: return "\\imgS[";
      case 40: return "\\sh+";
      case 41: return "\\sh-";
      default: return "";
    }
  };
  const auto removed = [](int code) {
    for (int listed : {3, 22, 24, 25, 29, 30, 31, 33, 35, 36}) {
      if (code == listed) return true;
    }
    return false;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t at = 0; at + 2 < text.size() && !changed; ++at) {
      if (text[at] == 1 && text[at + 1] == 2 && !written(static_cast<uint8_t>(text[at + 2])).empty()) {
        text.replace(at, 3, written(static_cast<uint8_t>(text[at + 2])));
        changed = true;
      }
    }
    for (size_t at = 0; at + 2 < text.size() && !changed; ++at) {
      if (text[at] == 1 && text[at + 1] == 5 && removed(static_cast<uint8_t>(text[at + 2]))) {
        text.erase(at, 6);
        changed = true;
      }
    }
  }
  return text;
}

// The write-back against its rule on every text of up to seven bytes over an alphabet that
// makes every kind of join (the sequence start, the two kinds of sequence, written and
// removed codes, a code that is neither, a letter), and on longer random texts over it.
TEST(UnescapeControlCodes, AgreesWithItsRuleOnEveryShortTextAndLongRandomOnes) {
  const char alphabet[] = {1, 2, 5, 0x14, 0x16, 0x10, 'a'};
  constexpr int kLetters = 7;
  int compared = 0;
  for (int length = 0; length <= 7; ++length) {
    int count = 1;
    for (int k = 0; k < length; ++k) count *= kLetters;
    for (int n = 0; n < count; ++n) {
      std::string text;
      for (int k = 0, m = n; k < length; ++k, m /= kLetters) text.push_back(alphabet[m % kLetters]);
      const std::string expected = UnescapeModel(text);
      ASSERT_EQ(engine::UnescapeControlCodes(text), expected) << "text of " << length << " bytes, number " << n;
      ++compared;
    }
  }
  std::mt19937 random(20240517);
  for (int n = 0; n < 20000; ++n) {
    std::string text(8 + random() % 57, 'a');
    for (char& c : text) c = alphabet[random() % kLetters];
    ASSERT_EQ(engine::UnescapeControlCodes(text), UnescapeModel(text)) << "random text " << n;
  }
  EXPECT_EQ(compared, 960800);
}

// A removal joins the bytes on either side of it: the two bytes before it may start a sequence
// with the bytes behind it, which is written or removed in turn. Long texts of such joins come
// out whole.
TEST(UnescapeControlCodes, JoinsMadeByRemovalsAreWrittenAndRemovedInTurn) {
  const std::string icon = B({0x01, 0x05, 0x16, 0x0e, 0x0e, 0x11});
  const std::pair<std::string, std::string> cases[] = {
      // 01 before the removal, 02 and a written code behind it.
      {B({0x01}) + icon + B({0x02, 0x14}) + "x", "<C>x"},
      // 01 01 before it: the second 01 goes with the removed code behind, the first then joins
      // with 02 0e.
      {B({0x01, 0x01}) + icon + B({0x05, 0x16, 0x0e, 0x0e, 0x11, 0x02, 0x0e}), "\\."},
      // 01 05 before it (01 05 01 is no removed sequence) and a removed code behind.
      {B({'a', 0x01, 0x05}) + icon + B({0x16, 0x0e, 0x0e, 0x11, 'b'}), "ab"},
      // Removals three deep.
      {B({0x01, 0x01, 0x01}) + icon + B({0x05, 0x03, 1, 2, 3}) + B({0x05, 0x03, 1, 2, 3}) + "z", B({0x01}) + "z"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(engine::UnescapeControlCodes(in), out);
    EXPECT_EQ(UnescapeModel(in), out);
  }
  // 100,000 joins of each kind in one text of some 1.5 MB.
  std::string text, expected;
  for (int i = 0; i < 100000; ++i) {
    text += B({0x01}) + icon + B({0x02, 0x14}) + "a" + B({0x01, 0x01}) + icon + B({0x05, 0x16, 0x0e, 0x0e, 0x11, 0x02, 0x0e});
    expected += "<C>a\\.";
  }
  const std::string unescaped = engine::UnescapeControlCodes(text);
  EXPECT_EQ(unescaped.size(), expected.size());
  EXPECT_TRUE(unescaped == expected);
}

TEST(UnescapeBackslashes, OnlyTheBackslashSequence) {
  EXPECT_EQ(engine::UnescapeBackslashes("a" + B({0x01, 0x02, 0x01}) + "b\\c"), "a\\b\\c");
  EXPECT_EQ(engine::UnescapeBackslashes(B({0x01, 0x02, 0x14, 0x01, 0x02})), B({0x01, 0x02, 0x14, 0x01, 0x02}));
}

TEST(SequenceWriters, DigitsDecodeBack) {
  for (int32_t value : {0, 1, 63, 64, 999, 4095, 9999, 10000, 65535}) {
    std::string three;
    engine::AppendNumberCode(three, engine::kCodeColour, value, 3, true);
    ASSERT_EQ(three.size(), 7u);
    EXPECT_EQ(three[1], 6);
    EXPECT_EQ(engine::DecodeDigits3(three[3], three[4], three[5]), value);
    if (value <= 10000) {
      std::string two;
      engine::AppendNumberCode(two, engine::kCodeMoveX, value, 2, true);
      EXPECT_EQ(engine::DecodeDigits2(static_cast<uint8_t>(two[3]), static_cast<uint8_t>(two[4])), value);
    }
    for (char c : three.substr(3, 3)) EXPECT_GE(static_cast<uint8_t>(c), 14);
  }
}

}  // namespace text_codes_test
