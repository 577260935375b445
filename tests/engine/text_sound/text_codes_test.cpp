#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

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
