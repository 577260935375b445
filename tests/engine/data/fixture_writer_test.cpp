// The fixture writers against byte dumps worked out by hand from the formats, so that the
// readers are not only checked against a writer that shares their reading.
#include <gtest/gtest.h>

#include "tests/support/game_writer.h"
#include "tests/support/scrambled_writer.h"

namespace fixture_writer_test {

using testsupport::WriteGameDat;

TEST(GameDatWriter, WritesAPlainFileByteForByte) {
  testsupport::GameDatContent content;
  content.options = {32};
  content.texts = {"A"};
  content.numbers = {7};
  const std::string expected(
      "\x00" "V\x00\x00" "ex\x00" "aMU"  // header: no seeds, the magic letters, UTF-8
      "\x01\x00\x00\x00" "\x20"          // one option byte
      "\x01\x00\x00\x00" "\x02\x00\x00\x00" "A\x00"  // one text of 2 bytes
      "\x2F\x00\x00\x00"                 // the end marker at 47
      "\x00\x00\x00\x00"                 // arrays of 0 entries
      "\x01\x00\x00\x00" "\x07\x00"      // one number
      "\x2F\x00\x00\x00" "\x2F\x00\x00\x00"  // P1 and P2
      "\xC2",
      48);
  EXPECT_EQ(WriteGameDat(content), expected);
}

TEST(GameDatWriter, ScramblesAfterTheHeaderWithSeedsAtZeroEightAndSix) {
  testsupport::GameDatContent content;
  content.options = {};
  content.texts = {};
  content.numbers = {};
  content.code_page = 932;
  content.scrambled = true;
  content.seeds[0] = 1;
  content.seeds[1] = 0;
  content.seeds[2] = 0;
  const std::string bytes = WriteGameDat(content);
  ASSERT_EQ(bytes.size(), 39u);
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x01v\x00\x00" "ex\x00" "a\x00\x00", 10));
  // Plain body: 0 options, 0 texts, X = 38 (0x26), Y = 0 ...; the keystreams of seed 1 (0 4 1 6 4 3
  // 2 7 6 5) and of seed 0 every second byte (0 1 5 0 2) and every fifth (0 1) over it.
  EXPECT_EQ(bytes.substr(10, 10), std::string("\x00\x04\x00\x06\x01\x02\x02\x07\x22\x05", 10));
}

TEST(DescriptorWriter, PlacesTheKeyAndCheckByte) {
  testsupport::DescriptorContent content;
  content.extension_index = 3;
  content.seed = 1;
  content.key = "AB";
  std::string bytes = testsupport::WriteDataDescriptor(content);
  ASSERT_EQ(bytes.size(), 23736u);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[19], 2);
  EXPECT_EQ(static_cast<uint8_t>(bytes[23735]), 149);
  // Undo the keystream of seed 1 by hand at the key's places: offsets 30 and 30 + 11352 are
  // draws 10 and 11362 after offset 20.
  testsupport::KeystreamPass(bytes, 20, 23735, 1, 1);
  EXPECT_EQ(bytes[30], 'A');
  EXPECT_EQ(bytes[30 + 22705 / 2], 'B');
}

TEST(ArchiveHeadWriter, PutsMagicVersionAndFlags) {
  const std::string head = testsupport::WriteArchiveHead(0x5844, 8, 300u << 16);
  ASSERT_EQ(head.size(), 64u);
  EXPECT_EQ(head.substr(0, 4), std::string("DX\x08\x00", 4));
  EXPECT_EQ(head.substr(44, 4), std::string("\x00\x00\x2C\x01", 4));
}

}  // namespace fixture_writer_test
