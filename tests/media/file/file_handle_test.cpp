#include "media/file/file_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/archive_reader.h"
#include "media/file/file_access.h"
#include "media/file/path_case.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "tests/media/file/game_folder.h"
#include "tests/support/archive_writer.h"
#include "tests/support/special_files.h"

namespace file_handle_test {

using namespace ZiDiv;

int LiveFileHandles() {
  HandleManager* manager = GetHandleManager(HandleType::File);
  return manager->initialised ? manager->count : 0;
}

class FileHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    game_.folder().Write("Data/BasicData/Game.dat", "GAMEDATA-0123456789");
  }
  void TearDown() override { TerminateFileAccess(); }
  file_test_support::GameFolder game_;
};

TEST_F(FileHandles, TheEnginesWholeFileReadWhateverTheCase) {
  const char* path = "data\\basicdata\\game.DAT";
  const int handle = OpenFileForRead(path, 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(HandleTypeOf(handle), HandleType::File);
  const std::int64_t size = GetFileSizeByName(path);
  ASSERT_EQ(size, 19);
  std::string bytes(static_cast<std::size_t>(size) + 5, '\0');
  EXPECT_EQ(ReadFromFileHandle(bytes.data(), static_cast<std::size_t>(size) + 5, handle), 19);  // a short count
  EXPECT_EQ(bytes.substr(0, 19), "GAMEDATA-0123456789");
  EXPECT_EQ(ReadFromFileHandle(bytes.data(), 1, handle), 0);
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(ReadFromFileHandle(bytes.data(), 1, handle), -1);  // a deleted handle
  EXPECT_EQ(LiveFileHandles(), 0);
}

// The flags each entry hands to the open slot of the active table: a File handle's open passes
// cache 0, block 1 and its asynchronous-read flag as 0 or 1 (a plain file opened with 1 is read
// by a thread of its own); the size by name opens with 0, 1, 0.
namespace open_flags {
struct Open {
  int cache, block, async;
};
std::vector<Open> g_opens;
StreamHandle RecordingOpen(const char16_t* path, int cache, int block, int async) {
  g_opens.push_back({cache, block, async});
  return PlainStreamOpen(path, cache, block, async);
}
}  // namespace open_flags

TEST_F(FileHandles, EachEntryOpensWithTheFlagsOfItsRow) {
  using namespace open_flags;
  StreamFunctionTable table = {RecordingOpen,       PlainStreamClose,        PlainStreamTell,
                               PlainStreamSeek,     PlainStreamRead,         PlainStreamEof,
                               PlainStreamIdleCheck, PlainStreamKind,        PlainStreamSetDirectory,
                               PlainStreamGetDirectory, PlainStreamGetDirectorySized,
                               PlainStreamFindFirst, PlainStreamFindNext,    PlainStreamFindClose};
  ASSERT_EQ(ReplaceStreamFunctionsW(&table), 0);
  const struct {
    const char* row;
    int async_read;  // the argument of OpenFileForRead, or -1 for GetFileSizeByName
    Open expected;
  } rows[] = {
      {"OpenFileForRead, synchronous reads", 0, {0, 1, 0}},
      {"OpenFileForRead, asynchronous reads", 1, {0, 1, 1}},
      {"OpenFileForRead, any other flag", 7, {0, 1, 1}},
      {"GetFileSizeByName", -1, {0, 1, 0}},
  };
  for (const auto& row : rows) {
    g_opens.clear();
    if (row.async_read < 0) {
      EXPECT_EQ(GetFileSizeByName("Data/BasicData/Game.dat"), 19) << row.row;
    } else {
      const int handle = OpenFileForRead("Data/BasicData/Game.dat", row.async_read);
      ASSERT_GT(handle, 0) << row.row;
      std::string bytes(19, '\0');
      EXPECT_EQ(ReadFromFileHandle(bytes.data(), bytes.size(), handle), 19) << row.row;
      // An asynchronous read returns at once; closing the stream waits for it.
      EXPECT_EQ(DeleteHandle(handle), 0) << row.row;
      EXPECT_EQ(bytes, "GAMEDATA-0123456789") << row.row;
    }
    ASSERT_EQ(g_opens.size(), 1u) << row.row;
    EXPECT_EQ(g_opens[0].cache, row.expected.cache) << row.row;
    EXPECT_EQ(g_opens[0].block, row.expected.block) << row.row;
    EXPECT_EQ(g_opens[0].async, row.expected.async) << row.row;
  }
  ASSERT_EQ(ReplaceStreamFunctionsW(nullptr), 0);
}

TEST_F(FileHandles, FailuresLeaveNoHandleBehind) {
  EXPECT_EQ(OpenFileForRead("Data\\missing.dat", 0), 0);
  EXPECT_EQ(OpenFileForRead("Data", 0), 0);
  EXPECT_EQ(LiveFileHandles(), 0);
  char byte;
  EXPECT_EQ(ReadFromFileHandle(&byte, 1, -1), -1);
  EXPECT_EQ(ReadFromFileHandle(&byte, 1, 0), -1);
  EXPECT_EQ(ReadFromFileHandle(&byte, 1, 0x44000005), -1);  // another type's value
}

// Whatever stands under a data file's name that is no readable file (nothing, a folder, links
// in a circle or to nothing, a pipe nobody writes or one a writer holds, a socket), the open
// gives 0 and leaves no handle, the size by name gives -1, and neither waits: through the
// archive-aware table the game plays with, whatever the case of the name.
TEST_F(FileHandles, NoFileUnderTheNameGivesNoHandleAndNoSizeWithoutWaiting) {
  namespace fs = std::filesystem;
  EnableArchiveAccess(1);
  ReplaceStreamFunctionsW(nullptr);
  const fs::path data = game_.folder().path() / "Data";
  fs::create_directories(data / "Folder.dat");
  fs::create_symlink("Loop2.dat", data / "Loop1.dat");
  fs::create_symlink("Loop1.dat", data / "Loop2.dat");
  fs::create_symlink("Gone.dat", data / "Dangling.dat");
  for (const char* path : {"Data\\Missing.dat", "DATA\\folder.DAT", "Data/Loop1.dat", "data\\loop2.dat",
                           "Data\\Dangling.dat", "Data\\Loop1.dat\\x.dat"}) {
    EXPECT_EQ(OpenFileForRead(path, 0), 0) << path;
    EXPECT_EQ(GetFileSizeByName(path), -1) << path;
  }
  for (const testsupport::SpecialFile& special : testsupport::kSpecialFiles) {
    if (special.kind == testsupport::SpecialKind::kDevice) continue;  // no game folder holds one
    SCOPED_TRACE(special.name);
    testsupport::SpecialFileMaker file(special.kind, (data / "Save01.sav").string());
    int handle = -1;
    std::int64_t size = 0;
    EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(file, [&] {
      handle = OpenFileForRead("data\\SAVE01.sav", 0);
      size = GetFileSizeByName("Data/Save01.sav");
    }));
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(size, -1);
    fs::remove(data / "Save01.sav");
    ClearPathCaseCache();
  }
  EXPECT_EQ(LiveFileHandles(), 0);
  TerminateArchiveTable();
  EnableArchiveAccess(0);
  ReplaceStreamFunctionsW(nullptr);
}

TEST_F(FileHandles, RegistrationOnceAndTerminationClosesEveryHandle) {
  EXPECT_EQ(TerminateFileAccess(), -1);
  EXPECT_EQ(InitFileAccess(), 0);
  EXPECT_EQ(InitFileAccess(), -1);
  const int a = OpenFileForRead("Data/BasicData/Game.dat", 0);
  const int b = OpenFileForRead("Data/BasicData/Game.dat", 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(LiveFileHandles(), 2);
  EXPECT_EQ(TerminateFileAccess(), 0);
  char byte;
  EXPECT_EQ(ReadFromFileHandle(&byte, 1, a), -1);
  EXPECT_GT(OpenFileForRead("Data/BasicData/Game.dat", 0), 0);  // registers the type again
}

int g_closes = 0;
int CountedClose(StreamHandle stream) {
  ++g_closes;
  return PlainStreamClose(stream);
}

TEST_F(FileHandles, DeletingAHandleClosesItsStream) {
  StreamFunctionTable counting = PlainStreamFunctions();
  counting.close = CountedClose;
  ReplaceStreamFunctionsW(&counting);
  g_closes = 0;
  const int handle = OpenFileForRead("Data/BasicData/Game.dat", 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(g_closes, 0);
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(g_closes, 1);
  ReplaceStreamFunctionsW(nullptr);
}

TEST_F(FileHandles, FileAccessStartLogsItsLines) {
  const std::string log = file_test_support::Logged([] { EXPECT_EQ(InitFileAccess(), 0); });
  EXPECT_NE(log.find("ファイルアクセス処理の初期化...成功\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("失敗"), std::string::npos) << log;
}

class BackgroundLoads : public FileHandles {
 protected:
  void SetUp() override {
    FileHandles::SetUp();
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
    ASSERT_EQ(CreateAsyncLoadThreads(3), 0);
    SetAsyncLoadFlag(1);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    FileHandles::TearDown();
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
  }
};

TEST_F(BackgroundLoads, OpenAndReadRunOnTheLoader) {
  const int handle = OpenFileForRead("DATA\\BasicData\\game.dat", 0);
  ASSERT_GT(handle, 0);
  // The open was fixed to the directory of the call: changing it now changes nothing.
  ASSERT_EQ(chdir("Data"), 0);
  std::string bytes(19, '\0');
  EXPECT_EQ(ReadFromFileHandle(bytes.data(), bytes.size(), handle), 0);  // queued
  EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
  EXPECT_EQ(bytes, "GAMEDATA-0123456789");
  EXPECT_EQ(GetHandleRecord(handle)->async_load_result, 19);
  EXPECT_EQ(DeleteHandle(handle), 0);
}

// The loader's bookkeeping runs, but no loader thread until the test starts them.
class LoadersStartedLater : public FileHandles {
 protected:
  void SetUp() override {
    FileHandles::SetUp();
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
    SetAsyncLoadFlag(1);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    FileHandles::TearDown();
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
  }
};

// An open queued before any loader runs is fixed to the folder of the call: the loaders start
// only after the current folder has changed, and the file of the call's folder still opens.
TEST_F(LoadersStartedLater, AQueuedOpenKeepsTheFolderOfTheCall) {
  const int handle = OpenFileForRead("DATA\\BasicData\\game.dat", 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 1);  // queued, not run
  ASSERT_EQ(chdir("Data"), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(3), 0);
  ASSERT_EQ(WaitHandleAsyncLoad(handle), 0);
  std::string bytes(19, '\0');
  EXPECT_EQ(ReadFromFileHandle(bytes.data(), bytes.size(), handle), 0);  // queued as well
  EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
  EXPECT_EQ(bytes, "GAMEDATA-0123456789");
  EXPECT_EQ(DeleteHandle(handle), 0);
}

TEST_F(BackgroundLoads, AFailedOpenDeletesItsHandle) {
  const int handle = OpenFileForRead("Data\\missing.dat", 0);
  ASSERT_GT(handle, 0);
  char byte;
  EXPECT_EQ(ReadFromFileHandle(&byte, 1, handle), -1);  // finishes the open first, which fails
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(LiveFileHandles(), 0);
}

// A file of an archive, opened for asynchronous reads: open and read run on a loader, the
// member is opened with the asynchronous flag there, and the bytes the caller gets after its
// wait are the member's, packed (decoded at the read) or stored (keyed) alike.
TEST_F(BackgroundLoads, ArchiveMembersOpenedForAsynchronousReadsArriveAsTheirBytes) {
  EnableArchiveAccess(1);
  ReplaceStreamFunctionsW(nullptr);
  SetArchiveExtension("vexa");
  testsupport::ArchiveWriteOptions packed;
  packed.lz = true;
  packed.huffman = true;
  packed.huffman_span = 1;
  testsupport::Bytes data(6001);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * i / 7 + (i >> 4));
  testsupport::WriteArchiveFile(game_.folder().path() / "Packed.vexa", {{"m.bin", data}}, packed);
  testsupport::WriteArchiveFile(game_.folder().path() / "Stored.vexa", {{"m.bin", data}}, {});
  for (const char* path : {"Packed\\m.bin", "Stored/M.BIN"}) {
    const int handle = OpenFileForRead(path, 1);
    ASSERT_GT(handle, 0) << path;
    testsupport::Bytes got(data.size() + 3, 0);
    EXPECT_EQ(ReadFromFileHandle(got.data(), got.size(), handle), 0) << path;  // queued
    EXPECT_EQ(WaitHandleAsyncLoad(handle), 0) << path;
    EXPECT_EQ(GetHandleRecord(handle)->async_load_result, static_cast<int>(data.size())) << path;
    got.resize(data.size());
    EXPECT_EQ(got, data) << path;
    EXPECT_EQ(DeleteHandle(handle), 0) << path;
  }
  TerminateArchiveTable();
  EnableArchiveAccess(0);
  ReplaceStreamFunctionsW(nullptr);
}

// The main thread asks for the handle while a loader ends its open: a failed open must delete
// the handle in one step with the look-up, and a good one must hand over the stream it wrote.
// Repeated, so that the two threads meet at every point; the sanitizer builds see the rest.
TEST_F(BackgroundLoads, OpensEndingWhileTheMainThreadReadsTheHandle) {
  for (int round = 0; round < 200; ++round) {
    const bool good = round % 3 == 0;
    const int handle = OpenFileForRead(good ? "Data/BasicData/Game.dat" : "Data\\missing.dat", 0);
    ASSERT_GT(handle, 0) << round;
    if (round % 2 == 1) {  // let the loader get further first
      for (int spin = 0; spin < round % 7 && IsHandleAsyncLoading(handle) == 1; ++spin) SleepMilliseconds(0);
    }
    std::string bytes(8, '\0');
    if (!good) {
      EXPECT_EQ(ReadFromFileHandle(bytes.data(), bytes.size(), handle), -1) << round;
      EXPECT_EQ(IsHandleAsyncLoading(handle), -1) << round;  // the handle is gone
      continue;
    }
    ASSERT_EQ(ReadFromFileHandle(bytes.data(), bytes.size(), handle), 0) << round;  // queued
    EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
    EXPECT_EQ(bytes, "GAMEDATA") << round;
    EXPECT_EQ(DeleteHandle(handle), 0);
  }
  EXPECT_EQ(LiveFileHandles(), 0);
}

}  // namespace file_handle_test
