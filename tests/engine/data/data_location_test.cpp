/*
 * Checks how the engine finds its game data, by writing real files into a temporary folder and
 * asking for the result. A descriptor file, searched for under several names and extensions,
 * yields a key and an extension, while a separate probe judges an archive by its head and answers
 * with a number. The executable folder and the data root outlive a single test, so the fixture
 * points the first at its own folder and puts both back afterwards. Lookups see files written
 * since the previous call, which lets one test build up its folder in steps.
 */
#include "engine/data/data_location.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "engine/data/archive_keys.h"
#include "engine/data/file_helpers.h"
#include "engine/data/runtime_random.h"
#include "tests/support/game_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/temp_folder.h"

namespace data_location_test {

using testsupport::DescriptorContent;

class DataLocation : public testing::Test {
 protected:
  // The folder member is constructed before this body runs, so its path already exists here.
  DataLocation() { engine::SetExecutableFolder(folder.path().string()); }
  ~DataLocation() override {
    engine::SetExecutableFolder("");
    engine::SetDataRoot("Data/");
  }

  void Descriptor(const std::string& name, const DescriptorContent& content) {
    folder.Write(name, testsupport::WriteDataDescriptor(content));
  }

  // The index is stored unchecked, so that tests can also build descriptors with indexes past the
  // last extension, such as 8 and 255.
  static DescriptorContent Content(int extension_index, std::string key) {
    DescriptorContent content;
    content.extension_index = extension_index;
    content.key = std::move(key);
    return content;
  }

  testsupport::TempFolder folder;
  // No descriptor index maps to this value, so finding it after a call shows that the lookup wrote
  // nothing.
  std::string extension = ".unchanged";
};

TEST_F(DataLocation, NamesVarySlowestInTheSearch) {
  Descriptor("List.vexa", Content(0, "list key"));
  // Game wins over List although it has the last extension and List the first: all extensions of
  // one name are tried before the next name. The extension handed back comes from the index inside
  // the descriptor, here 4 for ".assets", not from the file's own ".resource".
  Descriptor("Game.resource", Content(4, "game key"));
  EXPECT_EQ(engine::LocateGameData(-1, extension), "game key");
  EXPECT_EQ(extension, ".assets");
  Descriptor("Game.data", Content(2, "first"));
  EXPECT_EQ(engine::LocateGameData(-1, extension), "first");
  EXPECT_EQ(extension, ".pak");
}

TEST_F(DataLocation, EveryExtensionIndexAndKeyLength) {
  const char* const expected[] = {".vexa", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};
  for (int index = 0; index < 8; ++index) {
    // Key lengths run from 0 to 63 in steps of 9. At index 0 the key is empty, so only the
    // extension shows that the descriptor was accepted.
    const std::string key(static_cast<size_t>(index * 9), static_cast<char>('a' + index));
    DescriptorContent content = Content(index, key);
    // The seed wraps at 256: index 7 gives 259, stored as 3.
    content.seed = static_cast<uint8_t>(index * 37);
    Descriptor("BasicData2.bin", content);
    EXPECT_EQ(engine::LocateGameData(-1, extension), key) << index;
    EXPECT_EQ(extension, expected[index]);
  }
  // Keys longer than the archive reader keeps are handed on whole; the reader cuts them.
  for (const size_t length : {63, 64, 100, 127}) {
    std::string key(length, '\xE5');
    // Digits at every seventh place (0, 7, 4, 1 and so on) make a shifted or shortened key differ
    // from the expected one.
    for (size_t i = 0; i < length; i += 7) key[i] = char('0' + i % 10);
    Descriptor("BasicData2.bin", Content(1, key));
    EXPECT_EQ(engine::LocateGameData(-1, extension), key) << length;
  }
}

// The unscrambling draws one keystream byte for each of bytes 20 to 23734, no more and no fewer:
// the program's generator is left where 23,715 draws from the descriptor's seed leave it.
TEST_F(DataLocation, UnscramblingDrawsOneKeyForEachByteOfTheRegion) {
  DescriptorContent content = Content(3, "key");
  content.seed = 0xC4;
  Descriptor("Game.vexa", content);
  // Starts the program's generator from another seed, so a match below can only come from the
  // lookup seeding it with the descriptor's 0xC4.
  engine::MainRuntimeRandom().Seed(12345);
  ASSERT_EQ(engine::LocateGameData(-1, extension), "key");
  testsupport::FormatRandom model(0xC4);
  for (int i = 20; i <= 23734; ++i) model.Draw();
  // Comparing the next draw of both generators checks the position: one draw too many or too few
  // would set them one step apart.
  EXPECT_EQ(engine::MainRuntimeRandom().Draw(), model.Draw());
}

TEST_F(DataLocation, ModeZeroLooksInTheDataFolderAndOtherModesNowhere) {
  Descriptor("Data/Data2.content", Content(6, "in data"));
  // Mode -1 looks beside the executable and does not go down into Data/.
  EXPECT_EQ(engine::LocateGameData(-1, extension), "");
  EXPECT_EQ(engine::LocateGameData(1, extension), "");
  EXPECT_EQ(extension, ".unchanged");
  EXPECT_EQ(engine::LocateGameData(0, extension), "in data");
  EXPECT_EQ(extension, ".res");
  // The descriptor in Data/ stays on disk, so the new key shows that the lookup follows the root
  // in force.
  engine::SetDataRoot("Other/");
  Descriptor("Other/GameFile.pak", Content(3, "other"));
  EXPECT_EQ(engine::LocateGameData(0, extension), "other");
  EXPECT_EQ(engine::DataFolderPath(), engine::GetExecutableFolderUtf8() + "Other/");
}

// Descriptors that are not valid: an empty key, the extension left as it was, and no byte
// read past the file.
TEST_F(DataLocation, InvalidDescriptorsGiveAnEmptyKey) {
  struct Case {
    const char* name;
    DescriptorContent content;
    size_t cut;  // bytes kept; 0 keeps all
  };
  DescriptorContent bad_check = Content(0, "key");
  bad_check.check = 148;
  // One byte more than the longest key accepted, 127.
  DescriptorContent long_key = Content(0, std::string(128, 'k'));
  DescriptorContent huge_length = Content(0, "k");
  // The key is one byte long but its length field claims 255, so the claim itself has to be
  // refused.
  huge_length.key_length = 255;
  const Case cases[] = {
      {"check byte 148", bad_check, 0},
      {"extension index 8", Content(8, "key"), 0},
      {"extension index 255", Content(255, "key"), 0},
      {"key length 128", long_key, 0},
      {"key length 255", huge_length, 0},
      {"one byte short", Content(0, "key"), testsupport::kDescriptorSize - 1},
      {"header only", Content(0, "key"), 20},
      {"empty", Content(0, "key"), 1},
  };
  for (const Case& c : cases) {
    std::string bytes = testsupport::WriteDataDescriptor(c.content);
    // Since 0 already means the whole file, a cut of 1 stands for an empty one.
    if (c.cut != 0) bytes.resize(c.cut == 1 ? 0 : c.cut);
    folder.Write("Game.vexa", bytes);
    EXPECT_EQ(engine::LocateGameData(-1, extension), "") << c.name;
    // The value is not reset between cases: a single case that wrote an extension would fail the
    // later ones too.
    EXPECT_EQ(extension, ".unchanged") << c.name;
  }
}

// Only the descriptor's own bytes count: a file that goes on after them, by one byte or by
// gigabytes (sparse, so it takes no room), gives the key of its first 23,736 bytes.
TEST_F(DataLocation, ADescriptorFileLongerThanItsBytesGivesItsKey) {
  // The last tail is 3,221,225,472 bytes, more than a signed 32-bit size can hold.
  const uint64_t tails[] = {1, 4097, 3ULL << 30};
  for (uint64_t tail : tails) {
    Descriptor("Game.pak", Content(3, "long file"));
    std::filesystem::resize_file(folder.path() / "Game.pak", testsupport::kDescriptorSize + tail);
    // The previous pass left ".bin" here, which would hide a lookup that no longer sets the
    // extension.
    extension = ".unchanged";
    EXPECT_EQ(engine::LocateGameData(-1, extension), "long file") << tail;
    EXPECT_EQ(extension, ".bin") << tail;
  }
}

TEST_F(DataLocation, NamesAreFoundWhateverTheirCase) {
  Descriptor("GAME.Vexa", Content(1, "any case"));
  EXPECT_EQ(engine::LocateGameData(-1, extension), "any case");
  EXPECT_EQ(extension, ".data");
  const std::string base = folder.path().string();
  folder.Write("data.VEXA", testsupport::WriteArchiveHead(0x5844, 8, 0));
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Data.vexa"), 10);
  // Writing a file inside creates the folder OTHER, which then answers for the absent Other.vexa
  // with 0.
  folder.Write("OTHER/x", "");
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Other.vexa"), 0);
}

// An empty key is also the answer on failure, so a caller can tell the two apart only by the
// changed extension.
TEST_F(DataLocation, KeyLengthZeroIsAValidDescriptorWithAnEmptyKey) {
  Descriptor("Game.vexa", Content(5, ""));
  EXPECT_EQ(engine::LocateGameData(-1, extension), "");
  EXPECT_EQ(extension, ".content");
}

TEST_F(DataLocation, ProbeResults) {
  using testsupport::WriteArchiveHead;
  struct Case {
    const char* name;
    std::string bytes;
    int result;
  };
  // The magic is judged first (-2), then the whole 16-bit version, then the upper half of the
  // flags. With version 8 an upper half of 0 gives 10, 300 gives 11 and 1 gives -3; with another
  // version the flags do not matter and the result is 9. The text line is longer than 63 bytes, so
  // it fails by its magic and not by its length.
  const Case cases[] = {
      {"version 8, flags 0", WriteArchiveHead(0x5844, 8, 0x0000FFFF), 10},
      {"version 8, flags 300", WriteArchiveHead(0x5844, 8, 300u << 16), 11},
      {"version 7", WriteArchiveHead(0x5844, 7, 0), 9},
      {"version 9, flags 0", WriteArchiveHead(0x5844, 9, 0), 9},  // any version but 8
      {"version 0x0108", WriteArchiveHead(0x5844, 0x0108, 300u << 16), 9},
      {"magic bytes swapped", WriteArchiveHead(0x4458, 8, 0), -2},
      {"version 8, flags 300 in the lower half", WriteArchiveHead(0x5844, 8, 300u), 10},
      {"version 8, flags 1", WriteArchiveHead(0x5844, 8, 1u << 16), -3},
      {"a text file", "This is no archive at all, only a line of text that runs on and on.\n", -2},
      {"an archive cut at 63 bytes", WriteArchiveHead(0x5844, 8, 0, 63), -2},
      {"an empty file", "", -2},
  };
  for (const Case& c : cases) {
    const std::string path = folder.Write("Data.vexa", c.bytes).string();
    EXPECT_EQ(engine::ProbeDataArchive(path), c.result) << c.name;
  }
}

TEST_F(DataLocation, ProbeOfAMissingArchive) {
  const std::string base = folder.path().string();
  // Has to run before the next write, which creates the Data folder and turns the same question's
  // answer into 0.
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Data.vexa"), -1);
  folder.Write("Data/BasicData/Game.dat", "x");
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Data.vexa"), 0);
  // Without any "." the path itself is tested: here a folder, which opens as no archive.
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Data"), 0);
  EXPECT_EQ(engine::ProbeDataArchive(base + "/Nothing"), -1);
  // A "." in a folder name is no extension.
  folder.Write("v1.2/Data/x", "");
  EXPECT_EQ(engine::ProbeDataArchive(base + "/v1.2/Data"), 0);
  // Only ".vexa" is dropped, leaving the folder v1.2/Data.
  EXPECT_EQ(engine::ProbeDataArchive(base + "/v1.2/Data.vexa"), 0);
  EXPECT_EQ(engine::ProbeDataArchive(base + "/v1.2/None"), -1);
}

TEST(ArchiveKeys, KindsTenAndElevenHaveTheirShapes) {
  ASSERT_EQ(engine::kArchiveKeyKind10.size(), 30u);
  for (char c : engine::kArchiveKeyKind10) EXPECT_TRUE(c > ' ' && c < 0x7F);
  ASSERT_EQ(engine::kArchiveKeyKind11.size(), 40u);
  // Unlike kind 10, this key may hold bytes outside printable ASCII; only zero bytes are excluded.
  for (char c : engine::kArchiveKeyKind11) EXPECT_NE(c, '\0');
  EXPECT_LE(engine::kArchiveKeyKind11.size(), 63u);
}

}  // namespace data_location_test
