// The built player showing a damaged movie again and again, on each movie path: every open that
// fails copies the movie to the temporary folder first (a path that cannot read the file by its
// name plays a copy), and every copy goes with the failed open, so that the player's temporary
// folder is left as empty as it found it however many movies fail. The game's own files stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace movie_copies_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr int kShows = 30;

struct MoviePath {
  const char* name;
  const char* environment;
  const char* failure;  // the line "Log.txt" holds for each open that failed on this path
};

const MoviePath kPaths[] = {
    {"the default path", "", "ムービーファイルオープン処理時にエラーが発生しました"},
    {"the filter graph", "OSTEL_MOVIES_WITHOUT_MEDIA_FOUNDATION=1", "Movie File Open Error : "},
};

// 64 KiB of noise under a movie's name.
std::string DamagedMovie() {
  std::mt19937 random(5);
  std::string bytes(65536, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MovieCopiesRun, ADamagedMovieShownThirtyTimesLeavesNothingInTheTemporaryFolderOnEitherPath) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  // The event shows the movie as picture 1, erasing it before each next show, then waits.
  testsupport::CommandListBuilder b;
  for (int k = 0; k < kShows; ++k) {
    b.Command(150, ostel_program::ShowPictureFile(1, 0, 0), {"Picture/broken.mp4"});
    b.Command(150, {2, 1, 0});  // erase picture 1 at once
  }
  b.Wait(100000);
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files.emplace_back("Picture/broken.mp4", DamagedMovie());
  for (const MoviePath& path : kPaths) {
    SCOPED_TRACE(path.name);
    testsupport::TempFolder folder, temporary;
    testsupport::WriteGameFolder(folder.path(), content);
    const std::vector<std::string> game_files = NamesIn(folder.path());
    const ProgramRun run = RunProgram(folder,
                                      "TMPDIR='" + temporary.path().string() + "' OSTEL_CLOSE_AFTER_FRAMES=10 " +
                                          path.environment,
                                      "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    // Every show opened the movie anew, and failed.
    EXPECT_EQ(Occurrences(folder.Read("Log.txt"), path.failure), static_cast<size_t>(kShows)) << folder.Read("Log.txt");
    EXPECT_EQ(NamesIn(temporary.path()), std::vector<std::string>{});
    EXPECT_EQ(folder.Read("Data/Picture/broken.mp4"), DamagedMovie());
    std::vector<std::string> after = NamesIn(folder.path());
    std::erase_if(after, [&](const std::string& name) {
      return std::find(game_files.begin(), game_files.end(), name) == game_files.end();
    });
    EXPECT_EQ(after, game_files) << "a file of the game went";
  }
}

}  // namespace movie_copies_run_test
