// The writers of event records, maps, tile sets and common events against byte dumps worked
// out by hand from the formats.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tile_set_writer.h"

namespace event_writer_test {

using testsupport::ByteWriter;

TEST(EventWriter, WritesACommandWithARouteByteForByte) {
  testsupport::CommandContent command;
  command.arguments = {101, 1};
  command.indent = 1;
  command.strings = {"A"};
  command.route = testsupport::RouteContent{};
  for (int k = 0; k < 6; ++k) command.route->options[k] = static_cast<uint8_t>(k);
  command.route->steps = {{7, {-1}, "b"}, {8, {}, std::nullopt}};
  ByteWriter out;
  testsupport::WriteCommand(out, command, 65001);
  const std::string expected(
      "\x02" "\x65\x00\x00\x00" "\x01\x00\x00\x00"  // two arguments
      "\x01"                                        // indent
      "\x01" "\x02\x00\x00\x00" "A\x00"             // one string
      "\x01"                                        // a route follows
      "\x01\x02\x03\x00\x04\x05"                    // options 1, 2, 3, 0, 4, 5
      "\x02\x00\x00\x00"                            // two steps
      "\x07\x01\xFF\xFF\xFF\xFF\x02" "b\x00"        // opcode, one argument, text "b"
      "\x08\x00\x00",                               // no arguments, no text
      40);
  EXPECT_EQ(out.bytes(), expected);
}

TEST(MapWriter, WritesASmallPlainMapByteForByte) {
  testsupport::MapContent content;
  content.name = "";
  content.width = 1;
  content.height = 1;
  const std::string expected(
      "\x00\x61\x00\x00\x64\x65\x66\x67\x68\x00"  // no seeds, no sum
      "VexaM\x6F" "U\x71\x72\x73"                 // magic, UTF-8
      "\x78\x56\x34\x12" "f"                      // unused int32, format letter
      "\x01\x00\x00\x00\x00"                      // empty name
      "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x01\x00\x00\x00" "\x00\x00\x00\x00"
      "\xFF\xFF\xFF\xFF"                          // no layers
      "\x66",                                     // end byte
      51);
  EXPECT_EQ(testsupport::WriteMap(content), expected);
}

TEST(MapWriter, ScramblesAfterTheTwentyByteHeaderWithTheSumOfThePlainBytes) {
  testsupport::MapContent content;
  content.name = "";
  content.width = 0;
  content.height = 0;
  content.scrambled = true;
  content.seeds[0] = 1;
  content.seeds[1] = 0;
  content.seeds[2] = 0;
  const std::string bytes = testsupport::WriteMap(content);
  ASSERT_EQ(bytes.size(), 51u);
  EXPECT_EQ(bytes.substr(10, 5), "VexaN");
  // Plain bytes 20-50: 0x78 0x56 0x34 0x12 'f' 1 0 0 0 0, three int32 0, event count 0, -1, 0x66;
  // their sum: 0x78+0x56+0x34+0x12+0x66+1+4*0xFF+0x66 = 0x5DD -> 0xDD.
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), 0xDD);
  // Seed 1 gives the keys 0 4 1 6 4 3 2 7 6 5, seed 0 every second byte 0 1 5 0 2, every
  // fifth 0 1: 0x66 ^ 4 ^ 5 = 0x67 at 24, 0x01 ^ 3 ^ 1 = 0x03 at 25, 6 ^ 2 = 4 at 28.
  EXPECT_EQ(bytes.substr(20, 10), std::string("\x78\x52\x34\x14\x67\x03\x02\x07\x04\x05", 10));
}

TEST(TileSetWriter, WritesAVersionOneFileByteForByte) {
  testsupport::TileSetFileContent content;
  content.version = 1;
  testsupport::TileSetContent set;
  set.file_names.assign(8, "");
  set.tags = {5};
  set.flags = {0x10};
  content.sets = {set};
  const std::string empty_text("\x01\x00\x00\x00\x00", 5);
  std::string expected("\x00" "V\x00\x00" "exUaM\x00", 10);  // magic letters at 1, 4, 5, 7, 8
  expected += std::string("\xCF" "\x01\x00\x00\x00", 5);      // version 1, one set
  for (int i = 0; i < 9; ++i) expected += empty_text;            // name and 8 file names
  expected += std::string("\xFF" "\x01\x00\x00\x00\x05" "\xEE" "\x01\x00\x00\x00\x10" "\xCF", 13);
  EXPECT_EQ(testsupport::WriteTileSetFile(content), expected);
}

TEST(CommonEventWriter, WritesABasicRecordInACommonFileByteForByte) {
  testsupport::CommonEventContent event;
  event.extensions = 0;
  const std::string expected(
      "\x6D\x38\x0C\x03" "\x01\x00\x00\x00"  // UTF-8 magic, one record
      "\x64" "\x00\x00\x00\x00" "\x20"          // start marker, id, trigger
      "\x80\x84\x1E\x00" "\x00\x00\x00\x00"    // condition variable 2,000,000, value 0
      "\x00\x00" "\x01\x00\x00\x00\x00"        // setting bytes 1 and 2, empty name
      "\x01\x00\x00\x00" "\x01\x00\x00\x00\x00\x00\x00\x00"  // one command: code 0
      "\x00\x00\x00\x00" "\x8E",                 // no setting bytes, the record ends
      46);
  EXPECT_EQ(testsupport::WriteCommonFile({event}, 65001), expected);
}

}  // namespace event_writer_test
