#include "engine/data/scrambled_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/data/file_helpers.h"
#include "engine/messages/system_language.h"
#include "engine/shell/program_end.h"
#include "tests/support/temp_folder.h"

namespace scrambled_file_death_test {

// With the engine's own handlers the damaged file ends the program with exit code 1, after it
// has been renamed: the end unwinds to the program's run, which leaves with that code. Before
// the game scene runs the report reaches the standard error stream.
TEST(CheckDataFileDeathTest, SumMismatchEndsTheProcessWithCode1) {
  testsupport::TempFolder folder;
  const std::string path = folder.Write("Data/BasicData/TileSetData.dat", "x").string();
  engine::SetExecutableFolder(folder.path().string());
  SetSystemLanguage(kSystemLanguageJapanese);
  std::string bytes(40, '\x11');
  uint8_t wrong = 0;
  const uint8_t seeds[3] = {0, 0, 0};
  const auto run = [&] {
    engine::CheckDataFile(reinterpret_cast<uint8_t*>(bytes.data()), 10, 40, 0, seeds, 3, &wrong, path);
  };
  EXPECT_EXIT(std::exit(engine::RunUntilProgramEnd(run).value_or(0)), testing::ExitedWithCode(1), "破損");
  EXPECT_TRUE(std::filesystem::exists(path + ".broken"));
  engine::SetExecutableFolder("");
}

}  // namespace scrambled_file_death_test
