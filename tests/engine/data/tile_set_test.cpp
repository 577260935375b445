/*
 * Checks how a stored tile set file becomes a list of tile sets, and what a failed load leaves
 * behind. Each test describes a file as plain content, has the support writer turn it into bytes
 * in a temporary folder, and runs the list's own load on it. Some tests then alter or shorten
 * those bytes to imitate damage. Results are read from the list, while message boxes and exit
 * codes are collected by the recorded services, so even a load that ends the game returns to the
 * test.
 */
#include "engine/data/tile_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/data/text_encoding.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tile_set_writer.h"

namespace tile_set_test {

using data_test_support::RecordedServices;
using testsupport::TileSetContent;
using testsupport::TileSetFileContent;

const char kLoadFailed[] = "タイルセットデータの読み込みに失敗しました";

// The list's load takes no path, so the constructor points the executable folder at the temporary
// one. Members are built before the constructor body runs and destroyed after the destructor body,
// so the setting is made while the folder exists and cleared before it goes.
class TileSetFile : public testing::Test {
 protected:
  TileSetFile() { engine::SetExecutableFolder(folder.path().string()); }
  ~TileSetFile() override { engine::SetExecutableFolder(""); }

  void Load(const TileSetFileContent& content) {
    folder.Write("Data/BasicData/TileSetData.dat", testsupport::WriteTileSetFile(content));
    list.Load();
  }

  testsupport::TempFolder folder;
  RecordedServices services;
  engine::TileSetList list;
};

// Distinct values make a moved entry recognisable: Counting(40, 100) gives 100 to 139, so a tag
// minus 100 is its stored index. Values wrap above 255.
std::vector<uint8_t> Counting(int count, int from = 0) {
  std::vector<uint8_t> values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<uint8_t>(from + i));
  return values;
}

TEST_F(TileSetFile, NewListHoldsOneNewSet) {
  ASSERT_EQ(list.sets.size(), 1u);
  const engine::TileSet& set = list.sets[0];
  EXPECT_EQ(set.file_names, std::vector<std::string>(32));
  EXPECT_EQ(set.tags, Counting(32));
  EXPECT_EQ(set.flags, std::vector<int32_t>(32, 0));
}

// Every version read into the 32-slot numbering.
TEST_F(TileSetFile, ReadsEachVersionIntoThirtyTwoSlots) {
  // The same list is loaded eight times, so each pass also depends on the previous sets being
  // replaced.
  for (int version = 1; version <= 4; ++version) {
    for (bool scrambled : {false, true}) {
      TileSetFileContent content;
      content.version = version;
      content.scrambled = scrambled;
      // The scrambled files carry their names in code page 932 and the others in UTF-8, and both
      // must come back as the same UTF-8 text.
      content.code_page = scrambled ? 932 : 65001;
      TileSetContent set = testsupport::NumberedTileSet(version, "草原");
      set.tags = Counting(40, 100);
      // Flags 4 and 5 have their top bit set in a stored byte: they stay 0-255 in every version.
      for (int i = 0; i < 40; ++i) {
        set.flags.push_back(i == 1 ? 0x10 : i == 2 ? 0x100 : i == 3 ? 0x0F : i == 4 ? 0x80 : i == 5 ? 0xFF : i);
      }
      content.sets = {set, testsupport::NumberedTileSet(version, "洞窟")};
      Load(content);
      SCOPED_TRACE(testing::Message() << "version " << version << " scrambled " << scrambled);
      ASSERT_EQ(list.sets.size(), 2u);
      EXPECT_EQ(list.version, version);
      const engine::TileSet& read = list.sets[0];
      EXPECT_EQ(read.name, "草原");
      EXPECT_EQ(list.sets[1].name, "洞窟");
      const int stored_names = version == 4 ? 32 : version == 3 ? 16 : 8;
      for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(read.file_names[i], i < stored_names ? std::to_string(i) + ".png" : "") << i;
      }
      // Old files have 8 or 16 slots ahead of the base image's tiles, and the gap up to 32 is
      // filled on loading: 32 - 8 = 24 or 32 - 16 = 16. The 40 stored entries thus become 64, 56
      // or, in version 4, stay 40.
      const size_t added = version <= 2 ? 24 : version == 3 ? 16 : 0;
      ASSERT_EQ(read.tags.size(), 40 + added);
      ASSERT_EQ(read.flags.size(), 40 + added);
      // The base image's tiles (stored from index 8, 16 or 32) stand at 32 and above.
      const size_t first_base = version <= 2 ? 8 : version == 3 ? 16 : 32;
      for (size_t i = first_base; i < 40; ++i) {
        // In version 3, stored index 16 (tag 116) lands at 32 and index 39 (tag 139) at 55.
        EXPECT_EQ(read.tags[i - first_base + 32], 100 + i) << i;
      }
      // The inserted slots are zero. For version 4 this loop has no passes.
      for (size_t i = first_base; i < 32; ++i) {
        EXPECT_EQ(read.tags[i], 0) << i;
        EXPECT_EQ(read.flags[i], 0) << i;
      }
      EXPECT_EQ(read.tags[1], 101);
      // Old passability flags gain 0x200.
      const int32_t mark = version <= 2 ? 0x200 : 0;
      EXPECT_EQ(read.flags[1], 0x10 | mark);
      // Version 1 stores one byte per flag, so 0x100 cannot be stored there.
      EXPECT_EQ(read.flags[2], version == 1 ? 0 : 0x100 | mark);
      // 0x0F and 0x80 come back unmarked even from old versions, while 0x10 becomes 0x210 and 0xFF
      // becomes 0x2FF: the mark depends on the bits already set.
      EXPECT_EQ(read.flags[3], 0x0F);
      EXPECT_EQ(read.flags[4], 0x80);
      EXPECT_EQ(read.flags[5], version <= 2 ? 0x2FF : 0xFF);
    }
  }
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_TRUE(services.exit_codes.empty());
}

TEST_F(TileSetFile, VersionTwoWithTwentyFourTagsYieldsFortyEight) {
  TileSetFileContent content;
  content.version = 2;
  TileSetContent set = testsupport::NumberedTileSet(2, "");
  set.tags = Counting(24, 1);
  set.flags.assign(24, 0);
  content.sets = {set};
  Load(content);
  // Eight slots keep tags 1 to 8, 24 zeros follow, and the 16 base tiles keep 9 to 24: 8 + 24 + 16
  // = 48.
  std::vector<uint8_t> expected = Counting(8, 1);
  expected.resize(32, 0);
  for (int i = 8; i < 24; ++i) expected.push_back(static_cast<uint8_t>(i + 1));
  EXPECT_EQ(list.sets[0].tags, expected);
}

TEST_F(TileSetFile, VersionFourKeepsShortListsAndShorterOldListsGainTheirSlotsAtTheEnd) {
  TileSetFileContent content;
  TileSetContent set = testsupport::NumberedTileSet(4, "");
  set.tags = {7, 8, 9};
  set.flags = {1};
  content.sets = {set};
  Load(content);
  EXPECT_EQ(list.sets[0].tags, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(list.sets[0].flags, std::vector<int32_t>{1});

  content.version = 1;
  set = testsupport::NumberedTileSet(1, "");
  set.tags = {7, 8, 9};
  set.flags = {0x10};
  content.sets = {set};
  Load(content);
  // Three tags do not even fill the eight old slots, so the 24 new zeros go after them, giving 27.
  // The single flag likewise grows to 25 and still gains its mark.
  std::vector<uint8_t> tags = {7, 8, 9};
  tags.resize(27, 0);
  EXPECT_EQ(list.sets[0].tags, tags);
  std::vector<int32_t> flags = {0x210};
  flags.resize(25, 0);
  EXPECT_EQ(list.sets[0].flags, flags);
}

TEST_F(TileSetFile, ReplacesTheWholeList) {
  // Starting with more sets than the file holds shows that surplus ones are dropped.
  list.sets.resize(5);
  TileSetFileContent content;
  content.sets = {testsupport::NumberedTileSet(4, "a"), testsupport::NumberedTileSet(4, "b")};
  Load(content);
  EXPECT_EQ(list.sets.size(), 2u);
}

TEST_F(TileSetFile, BadRecordMarkerIsShownAndReadingGoesOn) {
  TileSetFileContent content;
  content.sets = {testsupport::NumberedTileSet(4, "a"), testsupport::NumberedTileSet(4, "b")};
  // The bad marker is on the first record, so the second one's name proves that reading stayed in
  // step.
  content.sets[0].marker = 0xFE;
  Load(content);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
  EXPECT_EQ(services.boxes[0].caption, "");
  EXPECT_EQ(services.boxes[0].buttons, engine::kMessageBoxOk);
  ASSERT_EQ(list.sets.size(), 2u);
  EXPECT_EQ(list.sets[1].name, "b");
}

TEST_F(TileSetFile, BadEndMarkerIsShownAndKeepsTheRecordsRead) {
  TileSetFileContent content;
  content.sets = {testsupport::NumberedTileSet(4, "a")};
  content.end_marker = 0xD0;
  Load(content);
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, kLoadFailed);
  EXPECT_EQ(services.boxes[0].caption, "ファイル読み込みエラー");
  EXPECT_EQ(services.boxes[0].buttons, engine::kMessageBoxOkCancel);
  ASSERT_EQ(list.sets.size(), 1u);
  EXPECT_EQ(list.sets[0].name, "a");
}

// A missing file is silent; an unknown version and a damaged file are shown; all three keep
// the list as it was.
TEST_F(TileSetFile, KeepsTheListWhenTheFileIsMissingUnknownOrDamaged) {
  // Three sets, the last one named, differ from both a new list and the files below, so a reset or
  // partial replacement would show.
  list.sets.resize(3);
  list.sets[2].name = "kept";
  list.Load();
  EXPECT_TRUE(services.boxes.empty());

  TileSetFileContent unknown;
  unknown.version_marker = 0xD3;
  unknown.sets = {testsupport::NumberedTileSet(4, "a")};
  Load(unknown);

  TileSetFileContent damaged;
  damaged.sets = {testsupport::NumberedTileSet(4, "a")};
  damaged.sets[0].flags.assign(10, 1);
  std::string bytes = testsupport::WriteTileSetFile(damaged);
  // Each cut drops that many bytes from the end. The file must stay longer than 300 bytes:
  // otherwise the unsigned subtraction wraps and substr returns the whole file.
  for (size_t cut : {2u, 9u, 30u, 300u}) {
    folder.Write("Data/BasicData/TileSetData.dat", bytes.substr(0, bytes.size() - cut));
    list.Load();
  }
  // A count larger than the file can hold.
  damaged.sets.clear();
  bytes = testsupport::WriteTileSetFile(damaged);
  bytes[11] = 0x7F;
  folder.Write("Data/BasicData/TileSetData.dat", bytes);
  list.Load();

  // One box for the unknown version, four for the cuts and one for the count.
  ASSERT_EQ(services.boxes.size(), 6u);
  for (const auto& box : services.boxes) EXPECT_EQ(box.text, kLoadFailed);
  ASSERT_EQ(list.sets.size(), 3u);
  EXPECT_EQ(list.sets[2].name, "kept");
}

}  // namespace tile_set_test

namespace tile_set_test {

// A scrambled file whose sum byte does not match its unscrambled body is renamed and ends the
// game; the same file with its own sum loads.
TEST_F(TileSetFile, AWrongSumRenamesTheFileAndEndsTheGame) {
  TileSetFileContent content;
  content.scrambled = true;
  content.sets = {testsupport::NumberedTileSet(4, "a")};
  std::string bytes = testsupport::WriteTileSetFile(content);
  folder.Write("Data/BasicData/TileSetData.dat", bytes);
  list.Load();
  EXPECT_TRUE(services.exit_codes.empty());
  // Only the stored sum changes, and adding 1 always makes it differ, even when the byte wraps.
  // The load before this is the control with the right sum.
  bytes[2] = static_cast<char>(bytes[2] + 1);
  folder.Write("Data/BasicData/TileSetData.dat", bytes);
  list.Load();
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});
  // The renamed file must hold exactly the bytes that were refused.
  EXPECT_EQ(folder.Read("Data/BasicData/TileSetData.dat.broken"), bytes);
}

}  // namespace tile_set_test
