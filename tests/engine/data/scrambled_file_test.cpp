#include "engine/data/scrambled_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "engine/data/data_services.h"
#include "engine/data/runtime_random.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/temp_folder.h"

namespace scrambled_file_test {

using engine::DataFileKind;

std::string Noise(size_t size, uint32_t seed) {
  testsupport::FormatRandom random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.Draw() & 0xFF);
  return bytes;
}

uint8_t* Data(std::string& bytes) { return reinterpret_cast<uint8_t*>(bytes.data()); }

using data_test_support::RecordedServices;

// Ten zero bytes after a ten-byte header, seeds (1, 0, 0): the keystreams of seeds 1 and 0
// worked out by hand are 0 4 1 6 4 3 2 7 6 5 and 0 1 5 0 2 ...
TEST(CheckDataFile, MatchesAHandComputedDump) {
  std::string bytes(20, '\0');
  const uint8_t seeds[3] = {1, 0, 0};
  engine::CheckDataFile(Data(bytes), 10, 20, 3, seeds, 0, nullptr, "x");
  EXPECT_EQ(bytes.substr(10), std::string("\x00\x04\x00\x06\x01\x02\x02\x07\x04\x05", 10));
  EXPECT_EQ(bytes.substr(0, 10), std::string(10, '\0'));
}

// The descrambler runs the passes side by side in blocks, several rounds of its lanes at a
// time; lengths around the block and lane sizes, and lengths that leave each pass one or two
// rounds after its last whole group (64 to 4000), must give what three plain passes give, and
// leave the generator where they leave it.
TEST(CheckDataFile, AgreesWithPlainPassesAtEveryLength) {
  const uint8_t seeds[3] = {0x91, 0x07, 0xEE};
  for (int length : {0, 1, 2, 5, 15, 16, 17, 64, 100, 159, 160, 161, 320, 1000, 4000, 15999, 16000, 16001, 32007, 100003}) {
    std::string expected = Noise(length + 20, length);
    std::string actual = expected;
    testsupport::ScrambleRegion(expected, 20, expected.size(), seeds);
    engine::CheckDataFile(Data(actual), 20, static_cast<int32_t>(actual.size()), 3, seeds, 0,
                          nullptr, "x");
    ASSERT_EQ(actual, expected) << "length " << length;
    engine::RuntimeRandom sequential;
    sequential.Seed(seeds[2]);
    for (int k = 0; k < (length + 4) / 5; ++k) sequential.Draw();
    EXPECT_EQ(engine::MainRuntimeRandom().state(), sequential.state()) << "length " << length;
  }
}

TEST(CheckDataFile, PassCountSelectsPassesAndSeeds) {
  struct Case {
    int pass_count;
    uint8_t seeds[3];
    bool changes;
  };
  const Case cases[] = {
      {3, {0, 0, 0}, false},  // only all-zero seeds skip the work
      {3, {1, 0, 0}, true},   // passes 2 and 3 run seeded with 0
      {1, {0, 9, 9}, false},  // one pass looks at the first seed only
      {2, {0, 9, 0}, true},
      {0, {9, 9, 9}, false},  // no passes at all
  };
  for (const Case& c : cases) {
    std::string plain = Noise(300, 5);
    std::string bytes = plain;
    engine::CheckDataFile(Data(bytes), 10, 300, c.pass_count, c.seeds, 0, nullptr, "x");
    std::string expected = plain;
    if (c.changes) {
      const size_t steps[3] = {1, 2, 5};
      for (int k = 0; k < c.pass_count; ++k) testsupport::KeystreamPass(expected, 10, 300, c.seeds[k], steps[k]);
    }
    EXPECT_EQ(bytes, expected) << "passes " << c.pass_count;
  }
}

TEST(CheckDataFile, StoresTheSumOfThePlainBytesAndVerifiesIt) {
  RecordedServices services;
  const uint8_t seeds[3] = {3, 200, 77};
  const std::string plain = Noise(5000, 11);
  std::string bytes = plain;
  uint8_t sum = 0;
  engine::CheckDataFile(Data(bytes), 20, 5000, 3, seeds, -3, &sum, "save");
  EXPECT_EQ(sum, testsupport::RegionSum(plain, 20, 5000));
  std::string expected = plain;
  testsupport::ScrambleRegion(expected, 20, 5000, seeds);
  EXPECT_EQ(bytes, expected);

  engine::CheckDataFile(Data(bytes), 20, 5000, 3, seeds, 0, nullptr, "save");
  EXPECT_EQ(bytes, plain);
  // The readers verify with no passes: the sum alone is checked.
  const uint8_t none[3] = {0, 0, 0};
  engine::CheckDataFile(Data(bytes), 20, 5000, 0, none, 3, &sum, "save");
  EXPECT_EQ(bytes, plain);
  EXPECT_TRUE(services.reports.empty());

  std::string empty(20, '\x7F');
  uint8_t empty_sum = 1;
  engine::CheckDataFile(Data(empty), 20, 20, 3, seeds, -3, &empty_sum, "save");
  EXPECT_EQ(empty_sum, 0);
}

// Headers laid out by hand for each kind: seeds at their places scramble the body, and the
// magic letters at theirs mark the file plain.
TEST(ScrambledHeader, EveryKindRoundTripsThroughItsOwnLayout) {
  struct Case {
    DataFileKind kind;
    size_t header;
    int seed_at[3];
    int magic_at[5];
    const char* magic;
  };
  const Case cases[] = {
      {DataFileKind::kMap, 20, {0, 3, 9}, {10, 11, 12, 13, 14}, "VexaM"},
      {DataFileKind::kTileSet, 10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaM"},
      {DataFileKind::kCommonEvent, 10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaC"},
      {DataFileKind::kDatabase, 10, {0, 3, 9}, {1, 4, 5, 7, 8}, "VexaM"},
      {DataFileKind::kGameDat, 10, {0, 8, 6}, {1, 4, 5, 7, 8}, "VexaM"},
      {DataFileKind::kSave, 20, {0, 3, 9}, {-1, -1, -1, -1, -1}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string body = Noise(777, static_cast<uint32_t>(c.header));
    std::string plain = std::string(c.header, '\0') + body;
    if (c.magic != nullptr) {
      for (int k = 0; k < 5; ++k) plain[c.magic_at[k]] = c.magic[k];
      EXPECT_TRUE(engine::IsPlainDataFile(Data(plain), static_cast<int32_t>(plain.size()), c.kind));
    }
    std::string scrambled(c.header, '\0');
    const uint8_t seeds[3] = {21, 0x80, 0xFF};
    for (int k = 0; k < 3; ++k) scrambled[c.seed_at[k]] = static_cast<char>(seeds[k]);
    scrambled += body;
    testsupport::ScrambleRegion(scrambled, c.header, scrambled.size(), seeds);
    const int32_t size = static_cast<int32_t>(scrambled.size());
    EXPECT_FALSE(engine::IsPlainDataFile(Data(scrambled), size, c.kind));
    EXPECT_EQ(engine::HeaderLayout(c.kind).length, static_cast<int32_t>(c.header));
    uint8_t read_seeds[3];
    engine::ReadHeaderSeeds(Data(scrambled), size, c.kind, read_seeds);
    engine::CheckDataFile(Data(scrambled), engine::HeaderLayout(c.kind).length, size, 3, read_seeds, 0,
                          nullptr, "x");
    EXPECT_EQ(scrambled.substr(c.header), body);
  }
  // A header cut short is never plain.
  std::string cut = "\0Ve";
  EXPECT_FALSE(engine::IsPlainDataFile(Data(cut), 3, DataFileKind::kTileSet));
}

TEST(CheckDataFile, SumMismatchRenamesReportsAndEnds) {
  RecordedServices services;
  testsupport::TempFolder folder;
  const std::string path = folder.Write("Data/Map001.mps", "x").string();
  folder.Write("Data/Map001.mps.broken", "earlier");
  std::string bytes = Noise(100, 3);
  uint8_t wrong = testsupport::RegionSum(bytes, 20, 100) + 1;
  const uint8_t seeds[3] = {0, 0, 0};
  engine::CheckDataFile(Data(bytes), 20, 100, 0, seeds, 3, &wrong, path);
  EXPECT_TRUE(std::filesystem::exists(path + ".brokenx"));
  EXPECT_EQ(folder.Read("Data/Map001.mps.broken"), "earlier");
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "ファイル " + path +
                                     " が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});
}

// A file that cannot be renamed (a member of an archive has no name on disk) is not told as
// renamed: the report says the load stopped, and the program still ends.
TEST(CheckDataFile, SumMismatchOfAFileThatCannotBeRenamedTellsTheLoadStopped) {
  RecordedServices services;
  testsupport::TempFolder folder;
  folder.Write("Data.vexa", "an archive");
  const std::string path = (folder.path() / "Data.vexa/Map001.mps").string();
  std::string bytes = Noise(100, 3);
  uint8_t wrong = testsupport::RegionSum(bytes, 20, 100) + 1;
  const uint8_t seeds[3] = {0, 0, 0};
  engine::CheckDataFile(Data(bytes), 20, 100, 0, seeds, 3, &wrong, path);
  EXPECT_EQ(folder.Read("Data.vexa"), "an archive");
  ASSERT_EQ(services.reports.size(), 1u);
  EXPECT_EQ(services.reports[0], "ファイル " + path + " が改竄されたか、破損している可能性があります。\nロードを中止します。");
  EXPECT_EQ(services.exit_codes, std::vector<int>{1});
}

TEST(RenameBrokenFile, GivesUpWhenTheFileCannotBeRenamed) {
  testsupport::TempFolder folder;
  // Not a file at all: a member of an archive has no name on disk.
  EXPECT_EQ(engine::RenameBrokenFile((folder.path() / "Data.vexa/Game.dat").string()), "");
  // Every candidate name taken: a few tries, then it stops.
  const std::string path = folder.Write("a.dat", "x").string();
  std::string taken = path + ".broken";
  for (int k = 0; k < 20; ++k, taken += "x") std::filesystem::create_directory(taken);
  EXPECT_EQ(engine::RenameBrokenFile(path), "");
  EXPECT_TRUE(std::filesystem::exists(path));
  // A read-only folder (unless the tests run as root, who may rename anyway).
  const std::string locked = folder.Write("locked/b.dat", "x").string();
  ::chmod((folder.path() / "locked").c_str(), 0555);
  if (::geteuid() != 0) {
    EXPECT_EQ(engine::RenameBrokenFile(locked), "");
  }
  ::chmod((folder.path() / "locked").c_str(), 0755);
}

// The sum against a plain byte loop (the writer's), over lengths and offsets around the
// eight-, sixteen- and sixty-four-byte steps and the 128-word runs, with bytes of 255 that fill
// every lane.
TEST(DataByteSum, MatchesAPlainSumAtEveryLengthAndOffset) {
  for (const char fill : {'\xFF', '\x5A'}) {
    std::string bytes(3000, fill);
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i);
    for (int32_t start : {0, 1, 7, 20}) {
      for (int32_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1023, 1024, 1025, 2048, 2900}) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(engine::DataByteSum(data, start, start + length),
                  testsupport::RegionSum(bytes, static_cast<size_t>(start), static_cast<size_t>(start + length)))
            << start << " " << length;
      }
    }
  }
}

}  // namespace scrambled_file_test
