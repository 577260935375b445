#include "engine/data/file_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_folder.h"

namespace file_helpers_test {

namespace fs = std::filesystem;
using data_test_support::RecordedServices;

class FileHelpers : public testing::Test {
 protected:
  FileHelpers() { engine::SetExecutableFolder(folder.path().string()); }
  ~FileHelpers() override { engine::SetExecutableFolder(""); }

  testsupport::TempFolder folder;
  RecordedServices services;
};

TEST_F(FileHelpers, PathsInsideTheFileHelpers) {
  folder.Write("Save/a.txt", "x");
  fs::create_symlink("/tmp", folder.path() / "Escape");
  fs::create_symlink(folder.path() / "Save", folder.path() / "Inner");
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"Save/a.txt", true},
      {"Save\\a.txt", true},
      {"New/Folder/b.txt", true},  // need not exist yet
      {"Inner/a.txt", true},       // a link that stays inside
      {"a..b.txt", false},
      {"../a.txt", false},
      {"..", false},
      {"Save/../../a.txt", false},
      {"./a.txt", false},
      {"Save/.\\a.txt", false},
      {"//server/a", false},
      {"\\\\server\\a", false},
      {"/etc/passwd", false},
      {"\\etc\\passwd", false},
      {"C:/a.txt", false},
      {"%TEMP%/a.txt", false},
      {"Escape/a.txt", false},  // a link that leaves the folder
      {"escape/a.txt", false},  // the same link named in another case
      {"ESCAPE", false},
      {"inner/A.TXT", true},    // found whatever its case, inside
  };
  for (const Case& c : cases) EXPECT_EQ(engine::IsPathInsideGameFolder(c.path), c.inside) << c.path;
  EXPECT_FALSE(engine::IsPathInsideGameFolder(std::string("Save\0/../../a.txt", 17)));
  // The checked path is the one on disk, relative to the game folder, links followed.
  EXPECT_EQ(engine::CheckedGamePath("inner\\A.TXT"), "Save/a.txt");
  EXPECT_EQ(engine::CheckedGamePath("new/b.txt"), "new/b.txt");
  EXPECT_EQ(engine::CheckedGamePath("escape"), std::nullopt);
}

TEST_F(FileHelpers, CreateFoldersForPathBuildsEveryFolder) {
  const fs::path before = fs::current_path();
  const std::string base = folder.path().string() + "/";
  EXPECT_EQ(engine::CreateFoldersForPath("a\\b/../c/file.txt", base), "file.txt");
  EXPECT_TRUE(fs::is_directory(folder.path() / "a/b/c"));
  EXPECT_EQ(fs::current_path(), fs::canonical(folder.path()));
  EXPECT_EQ(engine::CreateFoldersForPath("plain.txt", base), "plain.txt");
  fs::current_path(before);
}

TEST_F(FileHelpers, MoveFolderTreeMovesAndReplaces) {
  folder.Write("from/a.txt", "new a");
  folder.Write("from/sub/deep/b.txt", "b");
  folder.Write("from/.hidden", "h");
  folder.Write("to/a.txt", "old a");
  const std::string from = (folder.path() / "from").string();
  const std::string to = (folder.path() / "to").string();
  EXPECT_EQ(engine::MoveFolderTree(from, to), 1);
  EXPECT_EQ(folder.Read("to/a.txt"), "new a");
  EXPECT_EQ(folder.Read("to/sub/deep/b.txt"), "b");
  EXPECT_TRUE(fs::exists(folder.path() / "from/.hidden"));
  EXPECT_FALSE(fs::exists(folder.path() / "from/a.txt"));
  EXPECT_FALSE(fs::exists(folder.path() / "from/sub"));
  EXPECT_TRUE(fs::is_directory(from));

  EXPECT_EQ(engine::MoveFolderTree("", to), 0);
  EXPECT_EQ(engine::MoveFolderTree(from, ""), 0);
  EXPECT_EQ(engine::MoveFolderTree(from + "/missing", to), 0);
  EXPECT_EQ(engine::MoveFolderTree(to, to + "/"), 0);
  // Names far beyond 260 bytes.
  std::string deep = "long";
  for (int k = 0; k < 12; ++k) deep += "/" + std::string(60, static_cast<char>('a' + k));
  folder.Write(deep + "/c.txt", "c");
  EXPECT_EQ(engine::MoveFolderTree((folder.path() / "long").string(), to), 1);
  EXPECT_EQ(folder.Read("to" + deep.substr(4) + "/c.txt"), "c");
}

// Links in the folders moved are moved as the links they are, never read through, and a link
// in the destination's place of a folder is never entered: nothing outside is read or written.
TEST_F(FileHelpers, MoveFolderTreeNeverGoesThroughALink) {
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "secret");
  folder.Write("from/Picture/p.png", "png");
  folder.Write("from/plain.txt", "plain");
  fs::create_symlink(outside.path() / "secret.txt", folder.path() / "from/leak.txt");
  fs::create_directories(folder.path() / "to");
  fs::create_symlink(outside.path(), folder.path() / "to/Picture");
  const std::string from = (folder.path() / "from").string();
  const std::string to = (folder.path() / "to").string();
  EXPECT_EQ(engine::MoveFolderTree(from, to), 0);  // the folder behind the link is not entered
  EXPECT_FALSE(fs::exists(outside.path() / "p.png"));
  EXPECT_EQ(outside.Read("secret.txt"), "secret");
  fs::remove(folder.path() / "to/Picture");
  EXPECT_EQ(engine::MoveFolderTree(from, to), 1);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.path() / "to/leak.txt")));
  EXPECT_EQ(folder.Read("to/Picture/p.png"), "png");
  EXPECT_EQ(folder.Read("to/plain.txt"), "plain");
}

// The game folder's own files that the player writes are never written through a link there.
TEST_F(FileHelpers, TheErrorLogAndGameIniAreNotWrittenThroughALink) {
  testsupport::TempFolder outside;
  outside.Write("target.txt", "kept");
  fs::create_symlink(outside.path() / "target.txt", folder.path() / "Game_ErrorLog.txt");
  EXPECT_FALSE(engine::AppendErrorLog("entry"));
  EXPECT_EQ(outside.Read("target.txt"), "kept");
  EXPECT_TRUE(engine::WriteWholeGameFile("plain.txt", "bytes"));
  EXPECT_EQ(folder.Read("plain.txt"), "bytes");
  fs::create_symlink(outside.path() / "target.txt", folder.path() / "Game.ini");
  EXPECT_FALSE(engine::WriteWholeGameFile("Game.ini", "Start=0"));
  EXPECT_EQ(outside.Read("target.txt"), "kept");
}

// A pipe, socket or device where a game file should be is refused at once by every reader and
// writer of game files, as a missing or unreadable file is, and nothing is written into it.
TEST_F(FileHelpers, EveryFileThatIsNoRegularFileIsRefusedAtOnce) {
  struct Opener {
    const char* name;
    const char* file;
    bool takes_absolute;  // reaches a device by its absolute name
    std::function<bool(const std::string& path)> refused;
  };
  const Opener openers[] = {
      {"ReadPlainFile", "Save/SaveData01.sav", true,
       [](const std::string& path) {
         std::vector<uint8_t> bytes;
         return engine::ReadPlainFile(path, bytes) == engine::PlainRead::kCannotOpen && bytes.empty();
       }},
      {"ProbeDataArchive", "Data.vexa", false, [](const std::string& path) { return engine::ProbeDataArchive(path) == -1; }},
      {"AppendErrorLog", "Game_ErrorLog.txt", false, [](const std::string&) { return !engine::AppendErrorLog("entry"); }},
      {"WriteTextFile", "DebugLog.txt", false,
       [](const std::string& path) { return !engine::WriteTextFile("log", path); }},
      {"WriteWholeGameFile", "Game.ini", false,
       [](const std::string&) { return !engine::WriteWholeGameFile("Game.ini", "Start=0"); }},
      {"CopyFileAt", "Save/SaveData01.sav", false,
       [this](const std::string&) {
         const int save = ::open((folder.path() / "Save").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         const bool copied = engine::CopyFileAt(save, "SaveData01.sav", save, "copy.sav");
         ::close(save);
         return !copied && !fs::exists(folder.path() / "Save/copy.sav");
       }},
  };
  fs::create_directories(folder.path() / "Save");
  for (const Opener& opener : openers) {
    for (const testsupport::SpecialFile& special : testsupport::kSpecialFiles) {
      if (special.kind == testsupport::SpecialKind::kDevice && !opener.takes_absolute) continue;
      SCOPED_TRACE(std::string(opener.name) + " of " + special.name);
      const fs::path path = folder.path() / opener.file;
      testsupport::SpecialFileMaker file(special.kind, path.string());
      bool refused = false;
      EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(file, [&] { refused = opener.refused(file.path()); }));
      EXPECT_TRUE(refused);
      fs::remove(path);
    }
  }
}

TEST_F(FileHelpers, DownloadWorkFolderIsEmptiedIntoTheDataFolder) {
  folder.Write("Data/_NetDownloadData/Picture/p.png", "png");
  folder.Write("Data/_NetDownloadData/note.txt", "n");
  engine::RemoveDownloadWorkFolder();
  EXPECT_EQ(folder.Read("Data/Picture/p.png"), "png");
  EXPECT_EQ(folder.Read("Data/note.txt"), "n");
  EXPECT_FALSE(fs::exists(folder.path() / "Data/_NetDownloadData"));
  engine::RemoveDownloadWorkFolder();  // nothing to do now
}

TEST_F(FileHelpers, ErrorLogEntriesEndInCarriageReturnsAndLineFeed) {
  EXPECT_TRUE(engine::AppendErrorLog("first\nline"));
  EXPECT_TRUE(engine::AppendErrorLog("second"));
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt"), "first\r\nline\r\r\nsecond\r\r\n");
}

TEST_F(FileHelpers, AnErrorLogAtItsBoundTakesNoMoreEntries) {
  // Sparse files of the bound's size less one byte and of the bound itself.
  const fs::path log = folder.path() / "Game_ErrorLog.txt";
  for (const uintmax_t size : {uintmax_t{engine::kErrorLogLimit} - 1, uintmax_t{engine::kErrorLogLimit}}) {
    folder.Write("Game_ErrorLog.txt", "");
    fs::resize_file(log, size);
    const bool below = size < engine::kErrorLogLimit;
    EXPECT_EQ(engine::AppendErrorLog("entry"), below) << size;
    EXPECT_EQ(fs::file_size(log), below ? size + 8 : size) << size;
  }
}

// A log file that may not be written is removed and made anew once, and the entry goes into the
// new one; the result says the log could not be opened at once. Run by a user whom the file's mode binds (root is not bound by it: it runs as nobody),
// in a folder of its own in "/tmp" that it removes.
TEST(FileHelpersLog, ALogFileThatMayNotBeWrittenIsMadeAnewOnce) {
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
        char made[] = "/tmp/ostel-log-XXXXXX";
        if (::mkdtemp(made) == nullptr) _exit(3);
        const std::string game = std::string(made) + "/";
        const std::string log = game + "Game_ErrorLog.txt";
        {
          std::ofstream(log, std::ios::binary) << "earlier";
        }
        ::chmod(log.c_str(), 0444);
        engine::SetExecutableFolder(game);
        const bool appended = engine::AppendErrorLog("entry");
        std::ifstream in(log, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::unlink(log.c_str());
        ::rmdir(made);
        // The result tells that the log could not be opened at once.
        _exit(!appended && bytes == "entry\r\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FileHelpers, ErrorLogThatCannotBeOpenedIsKept) {
  // A folder in the log's place cannot be opened for appending, not even by root.
  folder.Write("Game_ErrorLog.txt/keep", "earlier entries");
  EXPECT_FALSE(engine::AppendErrorLog("entry"));
  EXPECT_EQ(folder.Read("Game_ErrorLog.txt/keep"), "earlier entries");
}

TEST_F(FileHelpers, WriteTextFile) {
  const std::string path = (folder.path() / "out.txt").string();
  folder.Write("out.txt", "much longer old content");
  EXPECT_TRUE(engine::WriteTextFile("new", path));
  EXPECT_EQ(folder.Read("out.txt"), "new");
  EXPECT_TRUE(services.boxes.empty());
  const std::string bad = (folder.path() / "missing/out.txt").string();
  EXPECT_FALSE(engine::WriteTextFile("x", bad));
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0].text, bad + "に書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  EXPECT_EQ(services.boxes[0].caption, "書き込みエラー");

  // A link in the file's place is not followed: the file it names keeps its bytes.
  testsupport::TempFolder outside;
  outside.Write("target.txt", "kept");
  const fs::path link = folder.path() / "DebugLog.txt";
  fs::create_symlink(outside.path() / "target.txt", link);
  EXPECT_FALSE(engine::WriteTextFile("log", link.string()));
  EXPECT_EQ(outside.Read("target.txt"), "kept");
  EXPECT_EQ(services.boxes.size(), 2u);
}

TEST_F(FileHelpers, ConvertChipNumber) {
  struct Case {
    int editor;
    int internal;
    bool error;
  };
  const Case cases[] = {{8, 32, false},  {7, 7, false},   {0, 0, false},   {1000, 1024, false},
                        {-11, 8, false}, {-34, 31, false}, {-10, 0, true}, {-35, 0, true},
                        {-1, 0, true},   {INT_MAX - 24, INT_MAX, false}, {INT_MAX - 23, 0, true},
                        {INT_MAX, 0, true}};
  for (const Case& c : cases) {
    services.reports.clear();
    services.details.clear();
    EXPECT_EQ(engine::ConvertChipNumber(c.editor), c.internal) << c.editor;
    EXPECT_EQ(services.reports.size(), c.error ? 1u : 0u) << c.editor;
    if (c.error) {
      EXPECT_EQ(services.reports[0], "チップ番号変換に失敗しました、開発者に連絡してください");
      EXPECT_EQ(services.details[0], "変換しようとしたチップ番号 [" + std::to_string(c.editor) + "]");
      EXPECT_EQ(services.locations.back(), "location");
    }
  }
}

TEST_F(FileHelpers, ExecutableFolderEndsInASlash) {
  engine::SetExecutableFolder("/games\\demo");
  EXPECT_EQ(engine::GetExecutableFolderUtf8(), "/games/demo/");
  EXPECT_EQ(engine::GetExecutableFolderW(), u"/games/demo/");
  engine::SetExecutableFolder("");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(engine::GetExecutableFolderUtf8(), std::string(here) + "/");
}

}  // namespace file_helpers_test
