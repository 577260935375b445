/*
 * Checks that paths written with other letter cases, backslashes and dot segments still reach the
 * right file on disk, and that answers remembered about folders never outlive a change. The
 * fixture builds a small tree in a temporary current directory, and a helper turns an open into a
 * comparable string. The caching tests share one order: look up first so that a listing can be
 * remembered, then change the folder, then look up again. Later tests cover searches by pattern,
 * which use the same tree, and the wildcard matcher alone.
 */
#include "media/file/path_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "media/file/file_core.h"
#include "media/file/plain_stream.h"
#include "media/file/wildcard.h"
#include "tests/media/file/game_folder.h"

namespace path_case_test {

using namespace ZiDiv;

// "データ/マップ01.PNG" and "Sound/BGM/タイトル.ogg", as a game made elsewhere stores them.
const char* const kData = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
const char* const kMap = "\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x97";

// Reads through a stream opened without cache and without async, so the count is final when the
// read returns. A failed open gives "<missing>", which differs from the "" of an empty file. At
// most 256 bytes come back, enough for the short contents used here.
std::string ReadAll(const char16_t* path) {
  StreamHandle stream = PlainStreamOpen(path, 0, 1, 0);
  if (stream == nullptr) return "<missing>";
  char buffer[256];
  std::size_t got = PlainStreamRead(buffer, 1, sizeof buffer, stream);
  PlainStreamClose(stream);
  return std::string(buffer, got);
}

// GoogleTest builds a new fixture object for each test, so files that one test renames or deletes
// are back for the next.
class GamePaths : public ::testing::Test {
 protected:
  // The two files in Exact differ only in case, so the tree needs a case-sensitive file system;
  // elsewhere the second write would replace the first.
  void SetUp() override {
    game_.folder().Write("Data/MapData/Map01.mps", "map");
    game_.folder().Write(std::string(kData) + "/" + kMap + "01.PNG", "jp");
    game_.folder().Write("Sound/BGM/Title.OGG", "ogg");
    game_.folder().Write("Exact/a.txt", "lower");
    game_.folder().Write("Exact/A.txt", "upper");
  }
  // As a member it is constructed before SetUp runs, so the temporary folder is already the
  // current directory by then, and the destructor restores the previous one.
  file_test_support::GameFolder game_;
};

// Relative paths start at the temporary folder. For EXACT\A.TXT neither file matches exactly, and
// "A.txt" sorts before "a.txt" because 'A' is 0x41 and 'a' is 0x61, hence "upper". The last row
// treats a file as a folder and must fail like a missing name.
TEST_F(GamePaths, OpensFindTheFileWhateverTheCaseAndSeparator) {
  struct Case {
    const char16_t* path;
    const char* contents;
  } cases[] = {
      {u"Data\\MapData\\Map01.mps", "map"},
      {u"data\\mapdata\\MAP01.MPS", "map"},
      {u"DATA/MapData\\map01.mps", "map"},
      {u".\\Data\\.\\MAPDATA\\Map01.mps", "map"},
      {u"Sound\\BGM\\..\\bgm\\title.ogg", "ogg"},
      {u"\u30C7\u30FC\u30BF\\\u30DE\u30C3\u30D701.png", "jp"},
      {u"Exact\\A.txt", "upper"},   // an exact name wins over a case match
      {u"Exact\\a.txt", "lower"},
      {u"EXACT\\A.TXT", "upper"},   // several matches: the first in byte order
      {u"Data\\MapData\\Map02.mps", "<missing>"},
      {u"Data\\MapData\\Map01.mps\\x", "<missing>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.path), c.contents) << file_core::WideToUtf8(c.path);
  }
}

TEST_F(GamePaths, AbsolutePathsResolveBelowTheRoot) {
  std::string absolute = game_.folder().path().string() + "/DATA/mapdata/map01.MPS";
  std::u16string wide = file_core::Utf8ToWide(absolute.c_str());
  EXPECT_EQ(ReadAll(wide.c_str()), "map");
  // The resolved path carries the names as they are spelled on disk, while the part leading to the
  // temporary folder stays as given.
  EXPECT_EQ(ResolvePathCase(absolute), game_.folder().path().string() + "/Data/MapData/Map01.mps");
}

TEST_F(GamePaths, ANewFileIsSeenThroughTheCacheOfItsFolder) {
  // The folder Save does not exist yet; its absence must not be remembered, since it is created
  // below and then looked up as "save".
  EXPECT_EQ(ReadAll(u"save\\save01.sav"), "<missing>");
  EXPECT_EQ(ReadAll(u"data\\mapdata\\map01.mps"), "map");  // the folder is now cached
  game_.folder().Write("Data/MapData/Map02.mps", "new");
  game_.folder().Write("Save/SaveData01.sav", "s");
  EXPECT_EQ(ReadAll(u"DATA\\MAPDATA\\MAP02.MPS"), "new");
  EXPECT_EQ(ReadAll(u"save\\savedata01.SAV"), "s");
  std::filesystem::rename(game_.folder().path() / "Data/MapData/Map02.mps",
                          game_.folder().path() / "Data/MapData/Other.mps");
  EXPECT_EQ(ReadAll(u"data\\mapdata\\map02.mps"), "<missing>");
}

TEST_F(GamePaths, ANewFileIsSeenEvenWhenItsFolderKeepsItsTimeStamp) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the listing will be trusted
  EXPECT_EQ(ReadAll(u"sound\\bgm\\battle.ogg"), "<missing>");  // lists Sound/BGM
  const std::string folder = (game_.folder().path() / "Sound/BGM").string();
  // The word struct is required here because stat is also the name of the function called on the
  // next line.
  struct stat before;
  ASSERT_EQ(stat(folder.c_str(), &before), 0);
  game_.folder().Write("Sound/BGM/Battle.ogg", "battle");
  // Within one step of the coarse file-system clock the folder's time would not move.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Puts the modification time back to its value before Battle.ogg was written, so comparing that
  // time alone would not reveal the new file. The change time cannot be set back by this call.
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  EXPECT_EQ(ReadAll(u"sound\\bgm\\battle.ogg"), "battle");
}

// Each change of a folder right after a look-up, with the folder's listing cached both while
// the folder had just changed and once it had settled: the next look-up sees the change.
TEST_F(GamePaths, ChangesBetweenTwoOpensAreSeenAtOnce) {
  // The lambdas capture nothing, which lets them convert to the plain function pointer in change.
  const struct {
    const char* name;
    void (*change)(const std::filesystem::path& folder);
    const char16_t* path;
    const char* contents;
  } cases[] = {
      {"created", [](const std::filesystem::path& f) { std::ofstream(f / "Map05.mps") << "new"; },
       u"data\\mapdata\\MAP05.MPS", "new"},
      {"renamed_in_case", [](const std::filesystem::path& f) { std::filesystem::rename(f / "Map01.mps", f / "MAP01.MPS"); },
       u"data\\mapdata\\map01.mps", "map"},
      {"renamed_away", [](const std::filesystem::path& f) { std::filesystem::rename(f / "Map01.mps", f / "Old.mps"); },
       u"data\\mapdata\\map01.mps", "<missing>"},
      {"deleted", [](const std::filesystem::path& f) { std::filesystem::remove(f / "Map01.mps"); },
       u"DATA\\MAPDATA\\MAP01.MPS", "<missing>"},
      {"replaced_in_case", [](const std::filesystem::path& f) {
         // The new name mAP01.mps equals neither the old name nor the requested MAP01.mps, so the
         // look-up has to find the new spelling from a current listing.
         std::filesystem::remove(f / "Map01.mps");
         std::ofstream(f / "mAP01.mps") << "again";
       }, u"Data\\MapData\\MAP01.mps", "again"},
  };
  for (bool settled : {false, true}) {
    for (const auto& c : cases) {
      const std::filesystem::path folder = game_.folder().path() / "Data/MapData";
      // Rebuilds the folder so that each case starts with Map01.mps as its sole file, whatever the
      // previous case left behind.
      std::filesystem::remove_all(folder);
      game_.folder().Write("Data/MapData/Map01.mps", "map");
      if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Look-ups that miss their exact name read the listing.
      EXPECT_EQ(ReadAll(u"data\\mapdata\\map01.MPS"), "map") << c.name;
      EXPECT_EQ(ReadAll(u"data\\mapdata\\none.mps"), "<missing>") << c.name;
      c.change(folder);
      EXPECT_EQ(ReadAll(c.path), c.contents) << c.name << (settled ? " (settled)" : "");
    }
  }
}

TEST_F(GamePaths, TheProbeOfUsuallyMissingFilesFollowsChangesToo) {
  EXPECT_FALSE(PathExistsIgnoringCase("data/mapdata/x.vexa"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(PathExistsIgnoringCase("data/mapdata/x.vexa"));  // now from a settled listing
  game_.folder().Write("Data/MapData/X.VEXA", "");
  EXPECT_TRUE(PathExistsIgnoringCase("data/mapdata/x.vexa"));
  EXPECT_TRUE(PathExistsIgnoringCase("DATA/MAPDATA/X.vexa"));
  std::filesystem::remove(game_.folder().path() / "Data/MapData/X.VEXA");
  EXPECT_FALSE(PathExistsIgnoringCase("data/mapdata/x.vexa"));
  // A missing folder gives false just as a missing file does, and the next check shows that a
  // folder itself counts as existing.
  EXPECT_FALSE(PathExistsIgnoringCase("nowhere/x.vexa"));
  EXPECT_TRUE(PathExistsIgnoringCase("data"));
}

// Absolute paths, whose folders the kernel watches: every change reaches the next look-up,
// also a folder above that is renamed or replaced.
TEST_F(GamePaths, WatchedFoldersFollowEveryChange) {
  const std::filesystem::path root = game_.folder().path();
  const std::string base = root.string();
  auto exists = [&](const std::string& relative, bool ignore_case = true) {
    return PathExists(base + "/" + relative, ignore_case, false);
  };
  EXPECT_FALSE(exists("Data/MapData/x.vexa"));
  game_.folder().Write("Data/MapData/X.VEXA", "");
  EXPECT_TRUE(exists("Data/MapData/x.vexa"));
  // With ignore_case false the same path fails, because the name on disk is X.VEXA; the next line
  // asks for that spelling and succeeds.
  EXPECT_FALSE(exists("Data/MapData/x.vexa", false));
  EXPECT_TRUE(exists("Data/MapData/X.VEXA", false));
  std::filesystem::remove(root / "Data/MapData/X.VEXA");
  EXPECT_FALSE(exists("Data/MapData/x.vexa"));
  // The folder above is renamed and another takes its place.
  game_.folder().Write("Data/MapData/Y.vexa", "");
  EXPECT_TRUE(exists("Data/MapData/y.vexa"));
  // Renaming Data changes neither the entries nor the modification time of MapData, so an answer
  // kept for MapData must also depend on the folders above it.
  std::filesystem::rename(root / "Data", root / "Old");
  EXPECT_FALSE(exists("Data/MapData/y.vexa"));
  game_.folder().Write("Data/MapData/Z.vexa", "");
  EXPECT_TRUE(exists("Data/MapData/z.vexa"));
  EXPECT_FALSE(exists("Data/MapData/y.vexa"));
  game_.folder().Write("Old/MapData/W.vexa", "");  // the moved folder is no longer at the path
  EXPECT_FALSE(exists("Data/MapData/w.vexa"));
  EXPECT_TRUE(exists("Old/MapData/w.vexa"));
  // The folder itself replaced.
  std::filesystem::remove_all(root / "Data/MapData");
  EXPECT_FALSE(exists("Data/MapData/z.vexa"));
  game_.folder().Write("Data/MapData/V.vexa", "");
  EXPECT_TRUE(exists("Data/MapData/v.vexa"));
  // Dropping the cache must not alter an answer: v.vexa is still found and z.vexa is still gone.
  ClearPathCaseCache();
  EXPECT_TRUE(exists("Data/MapData/v.vexa"));
  EXPECT_FALSE(exists("Data/MapData/z.vexa"));
}

// Case folding covers ASCII letters alone: in "ÉTé.TXT" the T and the extension fold, while É and
// é must match byte for byte.
TEST_F(GamePaths, NonAsciiLettersCompareExactly) {
  game_.folder().Write("\xC3\x89t\xC3\xA9.txt", "e");  // "Été.txt"
  EXPECT_EQ(ReadAll(u"\u00C9T\u00E9.TXT"), "e");
  EXPECT_EQ(ReadAll(u"\u00E9t\u00E9.txt"), "<missing>");  // "é" is not "É"
  EXPECT_EQ(FoldCase("AbC\xC3\x89"), "abc\xC3\x89");
}

// Collects the names of a whole search in the order delivered. The first match arrives with the
// opening call, so the loop stores before it advances. A handle of -1 means nothing was found, and
// there is then nothing to close.
std::vector<std::string> FindAll(const char16_t* pattern) {
  std::vector<std::string> names;
  FileEntryInfo entry = {};
  FindHandle search = PlainStreamFindFirst(pattern, &entry);
  if (search == -1) return names;
  do {
    names.push_back(file_core::WideToUtf8(entry.name));
  } while (PlainStreamFindNext(search, &entry) == 0);
  EXPECT_EQ(PlainStreamFindClose(search), 0);
  return names;
}

// The expected order ignores case: map03.MPS stands between Map01.mps and Map10.mps, whereas byte
// order would put it last. In map?0.* the question mark takes the 1 of Map10, and Map01 fails
// because its last digit is not 0. "Data\" leaves an empty name after the separator and finds
// nothing.
TEST_F(GamePaths, SearchesMatchTheWildcardInADifferentlyCasedFolder) {
  game_.folder().Write("Data/MapData/Map10.mps", "map10");
  game_.folder().Write("Data/MapData/map03.MPS", "");
  game_.folder().Write("Data/MapData/Notes.txt", "");
  using Names = std::vector<std::string>;
  EXPECT_EQ(FindAll(u"data\\MAPDATA\\*.mps"), (Names{"Map01.mps", "map03.MPS", "Map10.mps"}));
  EXPECT_EQ(FindAll(u"data/mapdata/map?0.*"), (Names{"Map10.mps"}));
  EXPECT_EQ(FindAll(u"Data\\MapData\\*"), (Names{".", "..", "Map01.mps", "map03.MPS", "Map10.mps", "Notes.txt"}));
  EXPECT_EQ(FindAll(u"Data\\MapData\\*.xyz"), Names{});
  EXPECT_EQ(FindAll(u"data\\mapdata"), (Names{"MapData"}));  // no wildcard: the entry itself
  EXPECT_EQ(FindAll(u"\u30C7\u30FC\u30BF\\*01.png"), (Names{std::string(kMap) + "01.PNG"}));
  EXPECT_EQ(FindAll(u"nowhere\\*"), Names{});
  EXPECT_EQ(FindAll(u"Data\\"), Names{});

  FileEntryInfo entry = {};
  FindHandle search = PlainStreamFindFirst(u"DATA\\MAPDATA\\MAP10.MPS", &entry);
  ASSERT_NE(search, -1);
  // The size is that of the contents "map10", five bytes.
  EXPECT_EQ(entry.size, 5);
  EXPECT_EQ(entry.directory, 0);
  EXPECT_GE(entry.last_write_time.year, 2000);
  EXPECT_EQ(PlainStreamFindNext(search, &entry), -1);
  EXPECT_EQ(PlainStreamFindClose(search), 0);
  // The entry pointer may be null; the first match is consumed all the same, so the following call
  // reports the end.
  search = PlainStreamFindFirst(u"data", nullptr);
  ASSERT_NE(search, -1);
  EXPECT_EQ(PlainStreamFindNext(search, &entry), -1);
  PlainStreamFindClose(search);
  search = PlainStreamFindFirst(u"Data\\*", nullptr);
  EXPECT_EQ(PlainStreamFindNext(search, &entry), 0);  // "." was the first, ".." the second
  EXPECT_EQ(std::u16string(entry.name), u"..");
  EXPECT_EQ(entry.directory, 1);
  PlainStreamFindClose(search);
}

// "*.*" and "Map01.*" also match a name without a dot. The last row makes a matcher that retries
// each star recursively try a huge number of splits before failing, so it also guards the running
// time.
TEST(Wildcard, StarQuestionMarkAndTheDotStar) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Map01.png", "*.PNG", true},     {"Map01.png", "M?p*.png", true},  {"a.b.png", "*.png", true},
      {"Map01.png", "*", true},         {"Map01", "*.*", true},           {"Map01", "Map01.*", true},
      {"Map01.png", "Map0?", false},    {"Map01.png", "*.jpg", false},    {"", "*", true},
      {"\xE5\x9C\xB0.png", "?.png", true},  // one character, three bytes
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
  }
}

}  // namespace path_case_test
