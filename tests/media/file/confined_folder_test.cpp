// The folder that names from outside data may not leave: the check that resolves a name on
// disk (case, links) against the folder's own path, the opens that use exactly the checked path
// and refuse a link swapped in after the check (through openat2 and by the walk of single
// names), and the plain-file functions inside a confined scope.
#include "media/file/confined_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "media/file/file_access.h"
#include "media/file/path_case.h"
#include "media/file/plain_stream.h"
#include "tests/support/temp_folder.h"

namespace confined_folder_test {

namespace fs = std::filesystem;
using namespace ZiDiv;

// A game folder "game" with a sentinel folder "outside" beside it, and links of every kind.
class Confined : public testing::Test {
 protected:
  Confined() {
    scratch.Write("outside/secret.txt", "SECRET");
    scratch.Write("game/Inside/file.txt", "INSIDE");
    scratch.Write("game/Sub/file.txt", "SUB");
    const fs::path game = scratch.path() / "game";
    const fs::path outside = scratch.path() / "outside";
    fs::create_symlink("../outside", game / "LinkOut");
    fs::create_symlink(outside, game / "LinkAbs");
    fs::create_symlink("/", game / "LinkRoot");
    fs::create_symlink("..", game / "LinkUp");
    fs::create_symlink("Inside", game / "LinkInside");
    fs::create_symlink(game / "Inside", game / "LinkInsideAbs");
    fs::create_symlink(outside / "secret.txt", game / "LinkFile");
    fs::create_symlink("Loop", game / "Loop");
    fs::create_symlink("LinkOut", game / "Chain");
    fs::create_symlink("Inside/new.txt", game / "Dangling");
    fs::create_symlink("../outside/new.txt", game / "DanglingOut");
    ClearPathCaseCache();
  }
  ~Confined() override { ClearPathCaseCache(); }

  fs::path Game() const { return scratch.path() / "game"; }

  // The file's bytes read through a descriptor; empty when it is -1.
  static std::string ReadAll(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
  }

  testsupport::TempFolder scratch;
};

TEST_F(Confined, ResolvesNamesOnDiskAndRefusesEveryWayOut) {
  const ConfinedFolder folder(Game().string());
  ASSERT_TRUE(folder.valid());
  EXPECT_EQ(folder.resolved(), fs::canonical(Game()).string());
  struct Case {
    std::string name;
    std::optional<std::string> checked;
  };
  const std::optional<std::string> out;
  const Case cases[] = {
      {"Inside/file.txt", "Inside/file.txt"},
      {"inside/FILE.TXT", "Inside/file.txt"},  // found whatever its case
      {"", ""},
      {".", ""},
      {"Inside//./file.txt", "Inside/file.txt"},
      {"Inside/../Inside/file.txt", "Inside/file.txt"},
      {"New/Folder/b.txt", "New/Folder/b.txt"},  // need not exist yet
      {"LinkInside/file.txt", "Inside/file.txt"},
      {"linkinsideabs/file.txt", "Inside/file.txt"},  // an absolute link that stays inside
      {"LinkUp/game/Inside/file.txt", "Inside/file.txt"},  // out and back in
      {"Dangling", "Inside/new.txt"},  // the link's target, where a write would create it
      {Game().string() + "/Inside/file.txt", "Inside/file.txt"},
      {"Inside/file.txt/below", "Inside/file.txt/below"},  // nothing can open it
      // ways out
      {"linkout/secret.txt", out},  // a link reached in another case
      {"LinkOut/secret.txt", out},
      {"LINKABS/secret.txt", out},
      {"LinkRoot/etc/os-release", out},
      {"LinkUp/outside/secret.txt", out},
      {"LinkUp", out},
      {"LinkFile", out},
      {"linkfile", out},
      {"Chain/secret.txt", out},
      {"DanglingOut", out},
      {"Loop/x", out},
      {"../outside/secret.txt", out},
      {"..", out},
      {"Inside/../../outside/secret.txt", out},
      {"New/../../outside", out},  // ".." after a name that does not exist
      {"/etc/os-release", out},
      {(scratch.path() / "outside/secret.txt").string(), out},
      {std::string("Inside\0/../../outside", 21), out},
  };
  for (const Case& c : cases) EXPECT_EQ(folder.Resolve(c.name), c.checked) << c.name;
}

TEST_F(Confined, OpensExactlyTheCheckedPathAndNoLinkSwappedInAfterTheCheck) {
  const ConfinedFolder folder(Game().string());
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "walk of single names" : "openat2");
    const auto open = [&](const std::string& checked, int flags, mode_t mode = 0) {
      return walk ? OpenBeneathByWalk(folder.descriptor(), checked, flags, mode) : folder.Open(checked, flags, mode);
    };
    fs::remove_all(Game() / "Sub");
    scratch.Write("game/Sub/file.txt", "SUB");
    const std::optional<std::string> checked = folder.Resolve("sub/FILE.txt");
    ASSERT_EQ(checked, "Sub/file.txt");
    EXPECT_EQ(ReadAll(open(*checked, O_RDONLY)), "SUB");
    EXPECT_EQ(ReadAll(open("", O_RDONLY | O_DIRECTORY)).size(), 0u);

    // The folder becomes a link out between the check and the open.
    fs::rename(Game() / "Sub", Game() / "SubMoved");
    fs::create_symlink("../outside", Game() / "Sub");
    scratch.Write("outside/file.txt", "OUTSIDE");
    EXPECT_EQ(open(*checked, O_RDONLY), -1);
    // A file created there is not created outside either.
    EXPECT_EQ(open("Sub/made.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666), -1);
    EXPECT_FALSE(fs::exists(scratch.path() / "outside/made.txt"));
    fs::remove(Game() / "Sub");
    fs::rename(Game() / "SubMoved", Game() / "Sub");

    // The file itself becomes a link out.
    fs::remove(Game() / "Sub/file.txt");
    fs::create_symlink(scratch.path() / "outside/secret.txt", Game() / "Sub/file.txt");
    EXPECT_EQ(open(*checked, O_RDONLY), -1);
    EXPECT_EQ(open(*checked, O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(scratch.Read("outside/secret.txt"), "SECRET");

    // Paths no check gives are refused outright.
    for (const char* bad : {"..", "Inside/../..", "/etc/os-release", "../outside/secret.txt"}) {
      errno = 0;
      EXPECT_EQ(open(bad, O_RDONLY), -1) << bad;
      EXPECT_EQ(errno, EINVAL) << bad;
    }
  }
  std::string leaf;
  const int parent = folder.OpenParent("Inside/file.txt", &leaf);
  ASSERT_GE(parent, 0);
  EXPECT_EQ(leaf, "file.txt");
  EXPECT_EQ(ReadAll(::openat(parent, leaf.c_str(), O_RDONLY)), "INSIDE");
  ::close(parent);
  EXPECT_EQ(folder.OpenParent("", &leaf), -1);
}

// The plain-file functions of the media layer inside and outside a confined scope: the scope's
// folder is where relative names start, and no way out is found.
TEST_F(Confined, PlainFilesInsideAScopeStayInItsFolder) {
  const ConfinedFolder folder(Game().string());
  // Outside every scope a link reached in another case is followed, as the platform does.
  const std::string link_path = (Game() / "linkout/secret.txt").string();
  StreamHandle unconfined = PlainStreamOpen(std::u16string(link_path.begin(), link_path.end()).c_str(), 0, 1, 0);
  ASSERT_NE(unconfined, nullptr);
  PlainStreamClose(unconfined);

  const ConfinedFileScope scope(folder);
  EXPECT_EQ(CurrentConfinedFolder(), &folder);
  for (int cache : {0, 1}) {
    StreamHandle stream = PlainStreamOpen(u"inside\\FILE.txt", cache, 1, 0);
    ASSERT_NE(stream, nullptr) << cache;
    char bytes[8] = {};
    EXPECT_EQ(PlainStreamRead(bytes, 1, sizeof bytes, stream), 6u);
    EXPECT_EQ(std::string(bytes, 6), "INSIDE");
    PlainStreamClose(stream);
  }
  for (const char16_t* name : {u"linkout/secret.txt", u"LinkFile", u"LinkRoot/etc/os-release", u"../outside/secret.txt",
                               u"/etc/os-release", u"Chain\\secret.txt"}) {
    EXPECT_EQ(PlainStreamOpen(name, 0, 1, 0), nullptr);
    EXPECT_EQ(PlainStreamOpen(name, 1, 1, 0), nullptr);
    EXPECT_EQ(PlainStreamFindFirst(name, nullptr), -1);
    EXPECT_EQ(OpenWriteOnlyFile(name), nullptr);
    EXPECT_EQ(DeleteFileByName(name), -1);
  }
  EXPECT_EQ(PlainStreamFindFirst(u"LinkOut/*", nullptr), -1);
  EXPECT_EQ(scratch.Read("outside/secret.txt"), "SECRET");

  FileEntryInfo info{};
  FindHandle search = PlainStreamFindFirst(u"INSIDE/*.txt", &info);
  ASSERT_NE(search, -1);
  EXPECT_EQ(std::u16string(info.name), u"file.txt");
  EXPECT_EQ(info.size, 6);
  PlainStreamFindClose(search);
  // A link among the entries is described as the link it is, never as what it points at: no
  // folder, and the size of its own text.
  search = PlainStreamFindFirst(u"Link*", &info);
  ASSERT_NE(search, -1);
  int links = 0;
  for (int found = 0; found == 0; found = PlainStreamFindNext(search, &info), ++links) {
    const std::string name(info.name, info.name + std::char_traits<char16_t>::length(info.name));
    EXPECT_EQ(info.directory, 0) << name;
    EXPECT_EQ(info.size, static_cast<std::int64_t>(fs::read_symlink(Game() / name).string().size())) << name;
  }
  EXPECT_EQ(links, 7);
  PlainStreamFindClose(search);

  WriteFileHandle file = OpenWriteOnlyFile(u"dangling");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WriteToWriteOnlyFile(file, "new", 3, nullptr), 0);
  CloseWriteOnlyFile(file);
  EXPECT_EQ(scratch.Read("game/Inside/new.txt"), "new");
  EXPECT_EQ(DeleteFileByName(u"Inside/NEW.txt"), 0);
  EXPECT_FALSE(fs::exists(Game() / "Inside/new.txt"));
  EXPECT_FALSE(fs::exists(scratch.path() / "outside/new.txt"));
}

TEST(ConfinedFolderScope, ScopesNestAndEnd) {
  testsupport::TempFolder a, b;
  const ConfinedFolder first(a.path().string()), second(b.path().string());
  EXPECT_EQ(CurrentConfinedFolder(), nullptr);
  {
    const ConfinedFileScope outer(first);
    {
      const ConfinedFileScope inner(second);
      EXPECT_EQ(CurrentConfinedFolder(), &second);
    }
    EXPECT_EQ(CurrentConfinedFolder(), &first);
  }
  EXPECT_EQ(CurrentConfinedFolder(), nullptr);
  const ConfinedFolder missing((a.path() / "none").string());
  EXPECT_FALSE(missing.valid());
  EXPECT_EQ(missing.Resolve("x"), std::nullopt);
}

}  // namespace confined_folder_test
