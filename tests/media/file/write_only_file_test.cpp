#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/file/confined_folder.h"
#include "media/file/file_core.h"
#include "media/file/plain_stream.h"
#include "tests/media/file/game_folder.h"
#include "tests/support/special_files.h"

namespace write_only_file_test {

using namespace ZiDiv;

TEST(WriteOnlyFile, ReplacesAnExistingFileAndWritesEveryByte) {
  file_test_support::GameFolder game;
  game.folder().Write("Save/Shot.bmp", "old contents, longer than the new");
  WriteFileHandle file = OpenWriteOnlyFile(u"save\\shot.bmp");  // found whatever its case
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(game.folder().Read("Save/Shot.bmp"), "");
  std::size_t written = 0;
  EXPECT_EQ(WriteToWriteOnlyFile(file, "abcdef", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(SeekWriteOnlyFile(file, 1, 0, 0), 0);
  EXPECT_EQ(WriteToWriteOnlyFile(file, "B", 1, nullptr), 0);
  EXPECT_EQ(SeekWriteOnlyFile(file, -1, 0, 2), 0);
  EXPECT_EQ(WriteToWriteOnlyFile(file, "F", 1, nullptr), 0);
  EXPECT_EQ(SeekWriteOnlyFile(file, -10, 0, 1), -1);  // before the start: refused
  EXPECT_NE(CloseWriteOnlyFile(file), 0);
  EXPECT_EQ(game.folder().Read("Save/Shot.bmp"), "aBcdeF");
}

TEST(WriteOnlyFile, SeeksTakeSixtyFourBitOffsets) {
  file_test_support::GameFolder game;
  WriteFileHandle file = OpenWriteOnlyFile(u"sparse.bin");
  ASSERT_NE(file, nullptr);
  const std::int64_t far = (std::int64_t{1} << 32) + 3;
  ASSERT_EQ(SeekWriteOnlyFile(file, far, 0, 0), 0);
  ASSERT_EQ(WriteToWriteOnlyFile(file, "z", 1, nullptr), 0);
  EXPECT_NE(CloseWriteOnlyFile(file), 0);
  EXPECT_EQ(std::filesystem::file_size(game.folder().path() / "sparse.bin"), static_cast<std::uintmax_t>(far + 1));
}

TEST(WriteOnlyFile, FailuresAreReported) {
  file_test_support::GameFolder game;
  EXPECT_EQ(OpenWriteOnlyFile(u"no\\such\\folder\\x.bin"), nullptr);
  EXPECT_EQ(DeleteFileByName(u"missing.bin"), -1);
  game.folder().Write("Data/Old.PNG", "x");
  EXPECT_EQ(DeleteFileByName(u"data/old.png"), 0);
  EXPECT_FALSE(std::filesystem::exists(game.folder().path() / "Data/Old.PNG"));
  std::size_t written = 99;
  EXPECT_EQ(WriteToWriteOnlyFile(nullptr, "x", 1, &written), -1);
  EXPECT_EQ(written, 0u);
}

// Whatever stands under a written file's name (a link in a circle or to another file, a pipe
// nobody reads, a socket) gives way to a new empty file, at once and without touching what a
// link led to; a folder under the name stays and the open fails.
TEST(WriteOnlyFile, WhateverStandsUnderTheNameGivesWayButAFolder) {
  namespace fs = std::filesystem;
  file_test_support::GameFolder game;
  const fs::path root = game.folder().path();
  game.folder().Write("Other.txt", "kept");
  fs::create_symlink("Loop2.bmp", root / "Loop1.bmp");
  fs::create_symlink("Loop1.bmp", root / "Loop2.bmp");
  fs::create_symlink("Other.txt", root / "Link.bmp");
  for (const char16_t* name : {u"loop1.BMP", u"Link.bmp"}) {
    WriteFileHandle file = OpenWriteOnlyFile(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteToWriteOnlyFile(file, "new", 3, nullptr), 0);
    EXPECT_NE(CloseWriteOnlyFile(file), 0);
  }
  EXPECT_EQ(game.folder().Read("Loop1.bmp"), "new");
  EXPECT_FALSE(fs::is_symlink(root / "Loop1.bmp"));
  EXPECT_EQ(game.folder().Read("Link.bmp"), "new");
  EXPECT_EQ(game.folder().Read("Other.txt"), "kept");
  for (const testsupport::SpecialFile& special : testsupport::kSpecialFiles) {
    if (special.kind == testsupport::SpecialKind::kDevice) continue;  // no game folder holds one
    SCOPED_TRACE(special.name);
    testsupport::SpecialFileMaker made(special.kind, (root / "Shot.bmp").string());
    WriteFileHandle file = nullptr;
    EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(made, [&] { file = OpenWriteOnlyFile(u"shot.BMP"); }));
    ASSERT_NE(file, nullptr);
    EXPECT_NE(CloseWriteOnlyFile(file), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "Shot.bmp")));
    fs::remove(root / "Shot.bmp");
  }
  fs::create_directories(root / "Folder.bmp" / "inside");
  EXPECT_EQ(OpenWriteOnlyFile(u"Folder.bmp"), nullptr);
  EXPECT_TRUE(fs::is_directory(root / "Folder.bmp" / "inside"));
}

class TemporaryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const int held : held_) close(held);
    if (had_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // Puts another file with `contents` in the place of the file at `path`. The old file is held
  // open until the test ends, so that the new one cannot be given its inode number again.
  void PutInItsPlace(const std::filesystem::path& path, const std::string& contents) {
    held_.push_back(open(path.c_str(), O_RDONLY));
    std::filesystem::remove(path);
    folder_.Write(path.filename().string(), contents);
  }
  std::size_t Entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path())) ++n;
    return n;
  }
  testsupport::TempFolder folder_;
  bool had_ = false;
  std::string old_;
  std::vector<int> held_;
};

TEST_F(TemporaryFile, AnExtensionLeavesNoPlaceholderBehind) {
  char16_t name[512];
  WriteFileHandle file = MakeTemporaryFile(name, sizeof name, u"mpg");
  ASSERT_NE(file, nullptr);
  std::string path = file_core::WideToUtf8(name);
  EXPECT_EQ(path.rfind(folder_.path().string() + "/tmp", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".mpg");
  EXPECT_EQ(WriteToWriteOnlyFile(file, "movie", 5, nullptr), 0);
  EXPECT_NE(CloseWriteOnlyFile(file), 0);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(std::filesystem::file_size(path), 5u);
}

// The removal for a program ended at once takes every temporary file still made, and nothing
// else: not one deleted before, not a file put in the place of one, not another file.
TEST_F(TemporaryFile, TheRemovalAtOnceTakesEveryMadeFileAndNothingElse) {
  const auto made = [] {
    char16_t name[512];
    WriteFileHandle file = MakeTemporaryFile(name, sizeof name, u"mp4");
    EXPECT_NE(file, nullptr);
    CloseWriteOnlyFile(file);
    return std::u16string(name);
  };
  const std::u16string kept_a = made(), kept_b = made(), deleted = made(), replaced = made();
  EXPECT_EQ(DeleteTemporaryFile(deleted.c_str()), 0);
  folder_.Write(std::filesystem::path(file_core::WideToUtf8(deleted.c_str())).filename().string(), "another's, later");
  const std::filesystem::path replaced_path = file_core::WideToUtf8(replaced.c_str());
  PutInItsPlace(replaced_path, "put in its place");
  folder_.Write("other.mp4", "not made by it");
  EXPECT_EQ(Entries(), 5u);
  RemoveTemporaryFilesNow();
  EXPECT_FALSE(std::filesystem::exists(file_core::WideToUtf8(kept_a.c_str())));
  EXPECT_FALSE(std::filesystem::exists(file_core::WideToUtf8(kept_b.c_str())));
  EXPECT_EQ(Entries(), 3u);
  EXPECT_EQ(folder_.Read("other.mp4"), "not made by it");
  EXPECT_EQ(folder_.Read(replaced_path.filename().string()), "put in its place");
  // A file put in the place of a made one is still not deleted by its name.
  EXPECT_EQ(DeleteTemporaryFile(replaced.c_str()), -1);
}

TEST_F(TemporaryFile, WithoutAnExtensionAndWithBadArguments) {
  WriteFileHandle file = MakeTemporaryFile(nullptr, 0, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(CloseWriteOnlyFile(file), 0);
  EXPECT_EQ(Entries(), 1u);
  char16_t tiny[4];
  EXPECT_EQ(MakeTemporaryFile(tiny, sizeof tiny, u"ogv"), nullptr);  // the name would be cut
  EXPECT_EQ(MakeTemporaryFile(nullptr, 0, u"x/../../y"), nullptr);
  EXPECT_EQ(Entries(), 1u);
}

// Inside the game folder's confinement (as the movie paths call it): a temporary file the
// process made is deleted by the name it was given, once; no other file is, whether another in
// the temporary folder, a file of the game by any name, or whatever took the made file's place.
TEST_F(TemporaryFile, OnlyAFileThisProcessMadeIsDeletedAndOnlyOnce) {
  file_test_support::GameFolder game;
  const std::filesystem::path game_file = game.folder().Write("Data/clip.mp4", "game");
  const ConfinedFolder confined(game.folder().path().string());
  const ConfinedFileScope scope(confined);
  // A file made; its name as given, or with "\\" between the names.
  const auto made = [](const char16_t* extension) {
    char16_t name[512];
    WriteFileHandle file = MakeTemporaryFile(name, sizeof name, extension);
    EXPECT_NE(file, nullptr);
    CloseWriteOnlyFile(file);
    return std::u16string(name);
  };
  const auto backslashed = [](std::u16string name) {
    for (char16_t& c : name) c = c == u'/' ? u'\\' : c;
    return name;
  };
  folder_.Write("other.mp4", "not made by it");
  const struct {
    const char* name;
    std::function<std::u16string()> target;  // what is asked to go (after any change made)
    int result;
  } kCases[] = {
      {"a file made", [&] { return made(nullptr); }, 0},
      {"one made with an extension, named with backslashes", [&] { return backslashed(made(u"mp4")); }, 0},
      {"another file of the temporary folder", [&] { return file_core::Utf8ToWide((folder_.path() / "other.mp4").c_str()); }, -1},
      {"a file of the game by its full name", [&] { return file_core::Utf8ToWide(game_file.c_str()); }, -1},
      {"a file of the game by its name in the game", [] { return std::u16string(u"Data\\clip.mp4"); }, -1},
      {"a file put in the place of one made",
       [&] {
         const std::u16string name = made(u"mp4");
         const std::string path = file_core::WideToUtf8(name.c_str());
         PutInItsPlace(path, "put in its place");
         return name;
       },
       -1},
      {"a link to a file of the game put in the place of one made",
       [&] {
         const std::u16string name = made(nullptr);
         const std::string path = file_core::WideToUtf8(name.c_str());
         std::filesystem::remove(path);
         std::filesystem::create_symlink(game_file, path);
         return name;
       },
       -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::u16string target = c.target();
    const std::size_t before = Entries();
    EXPECT_EQ(DeleteTemporaryFile(target.c_str()), c.result);
    EXPECT_EQ(Entries(), before - (c.result == 0 ? 1 : 0));
    EXPECT_EQ(DeleteTemporaryFile(target.c_str()), -1);  // never twice
  }
  EXPECT_EQ(game.folder().Read("Data/clip.mp4"), "game");
  EXPECT_EQ(folder_.Read("other.mp4"), "not made by it");
  EXPECT_EQ(DeleteTemporaryFile(nullptr), -1);
}

}  // namespace write_only_file_test
