#include "media/file/plain_stream.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/file/confined_folder.h"
#include "media/file/path_case.h"
#include "tests/media/file/game_folder.h"
#include "tests/support/special_files.h"

namespace plain_stream_test {

using namespace ZiDiv;

struct Mode {
  const char* name;
  int cache;
  int async;
};
constexpr Mode kModes[] = {{"direct", 0, 0}, {"threaded", 0, 1}, {"threaded with cache", 1, 0}};

// Waits until an asynchronous stream has finished its read.
void WaitIdle(StreamHandle stream) {
  while (PlainStreamIdleCheck(stream) == 0) std::this_thread::yield();
}

class PlainStream : public ::testing::TestWithParam<Mode> {
 protected:
  StreamHandle Open(const char16_t* path) { return PlainStreamOpen(path, GetParam().cache, 1, GetParam().async); }
  std::size_t Read(void* out, std::size_t size, std::size_t count, StreamHandle stream) {
    std::size_t got = PlainStreamRead(out, size, count, stream);
    WaitIdle(stream);
    return got;
  }
  file_test_support::GameFolder game_;
};

TEST_P(PlainStream, WholeElementsOnlyAndTheTailIsNeverRead) {
  game_.folder().Write("ten.bin", "0123456789");
  StreamHandle stream = Open(u"ten.bin");
  ASSERT_NE(stream, nullptr);
  char out[12] = {};
  EXPECT_EQ(Read(out, 4, 3, stream), 2u);
  EXPECT_EQ(std::string(out, 8), "01234567");
  EXPECT_EQ(PlainStreamTell(stream), 8);
  EXPECT_EQ(PlainStreamEof(stream), 0);
  EXPECT_EQ(Read(out, 4, 3, stream), 0u);
  EXPECT_EQ(PlainStreamEof(stream), -1);
  EXPECT_EQ(PlainStreamTell(stream), 8);
  EXPECT_EQ(Read(out, 0, 3, stream), 0u);

  EXPECT_EQ(PlainStreamSeek(stream, -1, kSeekFromStart), 0);
  EXPECT_EQ(PlainStreamTell(stream), 0);
  EXPECT_EQ(PlainStreamEof(stream), 0);
  EXPECT_EQ(Read(out, 1, 2, stream), 2u);
  EXPECT_EQ(PlainStreamSeek(stream, 5, kSeekFromEnd), 0);
  EXPECT_EQ(PlainStreamTell(stream), 10);
  EXPECT_EQ(PlainStreamSeek(stream, -3, kSeekFromCurrent), 0);
  EXPECT_EQ(Read(out, 1, 10, stream), 3u);
  EXPECT_EQ(std::string(out, 3), "789");
  EXPECT_EQ(PlainStreamSeek(stream, 0, kSeekFromStart), 0);
  // 2 × (2^63 + 1) wraps to 2 in 64 bits; the read must still be bounded by the file.
  EXPECT_EQ(Read(out, 2, (std::size_t{1} << 63) + 1, stream), 5u);
  EXPECT_EQ(std::string(out, 10), "0123456789");
  EXPECT_EQ(PlainStreamSeek(stream, 0, 3), -1);
  EXPECT_EQ(PlainStreamSeek(stream, INT64_MAX, kSeekFromCurrent), 0);
  EXPECT_EQ(PlainStreamTell(stream), 10);
  EXPECT_EQ(PlainStreamKind(stream), 0);
  EXPECT_EQ(PlainStreamClose(stream), 0);
}

TEST_P(PlainStream, EmptyFilesMissingFilesAndFolders) {
  game_.folder().Write("empty.bin", "");
  game_.folder().Write("Data/x.bin", "x");
  const int blocks = GetTrackedAllocCount();
  StreamHandle stream = Open(u"empty.bin");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(PlainStreamEof(stream), 0);
  char out[4];
  EXPECT_EQ(Read(out, 1, 1, stream), 0u);
  EXPECT_EQ(PlainStreamEof(stream), -1);
  EXPECT_EQ(PlainStreamClose(stream), 0);
  EXPECT_EQ(Open(u"missing.bin"), nullptr);
  EXPECT_EQ(Open(u"Data"), nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);  // records, caches and thread state all freed
}

TEST_P(PlainStream, RandomOffsetsOfALargeFileReadTheSameBytes) {
  std::mt19937 random(5);
  std::string bytes(5 * 1024 * 1024, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  game_.folder().Write("big.bin", bytes);
  StreamHandle stream = Open(u"big.bin");
  ASSERT_NE(stream, nullptr);
  std::vector<char> out(300000);
  for (int i = 0; i < 200; ++i) {
    std::size_t offset = random() % bytes.size();
    std::size_t count = random() % out.size();
    if (i % 10 == 0) {
      // Let the read thread fill its cache ahead of the position.
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 20 == 0 ? 150 : 0));
    } else {
      ASSERT_EQ(PlainStreamSeek(stream, static_cast<std::int64_t>(offset), kSeekFromStart), 0);
    }
    std::uint64_t at = static_cast<std::uint64_t>(PlainStreamTell(stream));
    std::size_t expected = std::min<std::size_t>(count, bytes.size() - at);
    ASSERT_EQ(Read(out.data(), 1, count, stream), expected) << "read " << i;
    ASSERT_EQ(0, std::memcmp(out.data(), bytes.data() + at, expected)) << "read " << i << " at " << at;
  }
  EXPECT_EQ(PlainStreamClose(stream), 0);
}

TEST_P(PlainStream, AReadReportsTheBytesActuallyRead) {
  if (GetParam().async) GTEST_SKIP() << "an asynchronous read reports the bytes it asked for";
  std::filesystem::path path = game_.folder().Write("shrinks.bin", "0123456789");
  StreamHandle stream = Open(u"shrinks.bin");
  ASSERT_NE(stream, nullptr);
  std::filesystem::resize_file(path, 4);  // the file shrinks after its size was taken
  char out[10];
  EXPECT_EQ(Read(out, 1, 10, stream), 4u);
  EXPECT_EQ(PlainStreamTell(stream), 4);
  EXPECT_EQ(Read(out, 1, 10, stream), 0u);
  EXPECT_EQ(PlainStreamEof(stream), -1);
  EXPECT_EQ(PlainStreamClose(stream), 0);
}

// A pipe, socket or device under a file's name is refused at once, as a missing file is, in
// the game folder and inside a confined scope alike.
TEST_P(PlainStream, EveryFileThatIsNoRegularFileIsRefusedAtOnce) {
  const int blocks = GetTrackedAllocCount();
  const ConfinedFolder folder(game_.folder().path().string());
  for (const bool confined : {false, true}) {
    for (const testsupport::SpecialFile& special : testsupport::kSpecialFiles) {
      if (confined && special.kind == testsupport::SpecialKind::kDevice) continue;  // out of the folder
      SCOPED_TRACE(std::string(special.name) + (confined ? " confined" : ""));
      testsupport::SpecialFileMaker file(special.kind, (game_.folder().path() / "Save01.sav").string());
      const std::string name = special.kind == testsupport::SpecialKind::kDevice ? file.path() : "save01.SAV";
      const std::u16string wide(name.begin(), name.end());
      StreamHandle stream = reinterpret_cast<StreamHandle>(1);
      EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(file, [&] {
        std::optional<ConfinedFileScope> scope;
        if (confined) scope.emplace(folder);
        stream = Open(wide.c_str());
      }));
      EXPECT_EQ(stream, nullptr);
      if (stream != nullptr) PlainStreamClose(stream);
      std::filesystem::remove(game_.folder().path() / "Save01.sav");
      ClearPathCaseCache();
    }
  }
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// Links that lead in a circle, to themselves, nowhere or to a folder are refused at once, by
// the name as written and by a name that differs only in case, and leave nothing behind.
TEST_P(PlainStream, LinksInACircleOrToNoFileAreRefusedAtOnce) {
  namespace fs = std::filesystem;
  const fs::path root = game_.folder().path();
  game_.folder().Write("Data/x.bin", "x");
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  fs::create_symlink("self", root / "self");
  fs::create_symlink("gone.bin", root / "dangling");
  fs::create_symlink("Data", root / "folder");
  fs::create_symlink("ring", root / "ring");  // a folder link to itself, walked through
  const ConfinedFolder folder(root.string());
  const int blocks = GetTrackedAllocCount();
  for (const bool confined : {false, true}) {
    for (const char16_t* name : {u"loop1", u"LOOP2", u"self", u"Dangling", u"folder", u"ring\\x.bin",
                                 u"RING/RING/x.bin", u"loop1\\x.bin"}) {
      SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)) + (confined ? " confined" : ""));
      std::optional<ConfinedFileScope> scope;
      if (confined) scope.emplace(folder);
      StreamHandle stream = Open(name);
      EXPECT_EQ(stream, nullptr);
      if (stream != nullptr) PlainStreamClose(stream);
    }
  }
  EXPECT_EQ(GetTrackedAllocCount(), blocks);
  ClearPathCaseCache();
}

INSTANTIATE_TEST_SUITE_P(Modes, PlainStream, ::testing::ValuesIn(kModes),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

TEST(PlainStreamThreaded, SequentialReadsAreServedFromTheReadAheadCache) {
  file_test_support::GameFolder game;
  std::string bytes(400000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  game.folder().Write("seq.bin", bytes);
  StreamHandle stream = PlainStreamOpen(u"seq.bin", 1, 1, 0);
  ASSERT_NE(stream, nullptr);
  std::string out(bytes.size(), '\0');
  std::size_t at = 0;
  for (std::size_t step : {100u, 60u, 40u, 70000u, 200000u, 200000u}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::size_t got = PlainStreamRead(out.data() + at, 1, step, stream);
    EXPECT_EQ(got, std::min(step, bytes.size() - at));
    at += got;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(PlainStreamClose(stream), 0);
}

// Overwrites bytes of a file in place (the same file, as an open stream sees it).
void Overwrite(const std::filesystem::path& path, std::size_t at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(PlainStreamThreaded, ReadsAtTheCachePositionComeFromTheCache) {
  // The file changes under the open stream: bytes read ahead before the change come back old,
  // bytes read after it new. A read of 100 bytes with 60 left in the cache takes those 60 from
  // the cache and the other 40 from the file.
  file_test_support::GameFolder game;
  const std::size_t size = kFileReadCacheBytes + 5000;
  const std::string old_bytes(size, 'o');
  const std::filesystem::path path = game.folder().Write("cached.bin", old_bytes);
  const std::size_t first = kFileReadCacheBytes - 60;
  bool cache_was_filled = false;
  for (int attempt = 1; attempt <= 20 && !cache_was_filled; ++attempt) {
    Overwrite(path, 0, old_bytes);
    StreamHandle stream = PlainStreamOpen(u"cached.bin", 1, 1, 0);
    ASSERT_NE(stream, nullptr);
    // The reader thread fills its cache after 100 ms without a command.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 * attempt));
    Overwrite(path, 0, std::string(10, 'n'));
    Overwrite(path, first, std::string(100, 'n'));
    std::string out(first, '\0');
    ASSERT_EQ(PlainStreamRead(out.data(), 1, first, stream), first);
    cache_was_filled = out.compare(0, 10, std::string(10, 'o')) == 0;
    if (cache_was_filled) {
      std::string next(100, '\0');
      ASSERT_EQ(PlainStreamRead(next.data(), 1, 100, stream), 100u);
      EXPECT_EQ(next, std::string(60, 'o') + std::string(40, 'n'));
    }
    EXPECT_EQ(PlainStreamClose(stream), 0);
  }
  EXPECT_TRUE(cache_was_filled);
}

// The address space this process uses now, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A threaded open whose read thread cannot be made logs why, frees what it made and gives no
// stream. The thread is refused by an address-space limit too small for its stack, in a process
// of its own.
TEST(PlainStreamThreaded, ARefusedReadThreadIsLoggedAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTEL_CAPPED_THREAD_SKIPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTEL_CAPPED_THREAD_SKIPPED 1
#endif
#endif
#ifdef OSTEL_CAPPED_THREAD_SKIPPED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        file_test_support::GameFolder game;
        game.folder().Write("x.bin", "0123456789");
        const int blocks = GetTrackedAllocCount();
        StreamHandle stream = reinterpret_cast<StreamHandle>(1);
        const std::string log = file_test_support::Logged([&] {
          LogAddUtf16Text(u"-");  // the log's file and buffers exist before the limit
          rlimit limit{};
          getrlimit(RLIMIT_AS, &limit);
          const rlimit tight{AddressSpaceInUse() + 1024 * 1024, limit.rlim_max};
          setrlimit(RLIMIT_AS, &tight);
          stream = PlainStreamOpen(u"x.bin", 0, 1, 1);
          setrlimit(RLIMIT_AS, &limit);
        });
        const bool logged = log.find("-ファイルアクセス専用スレッドの作成に失敗しました\r\n") != std::string::npos;
        std::_Exit(stream == nullptr && logged && GetTrackedAllocCount() == blocks ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The threads of this process, by id.
std::vector<int> ThreadIds() {
  std::vector<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A thread's nice value, from its stat line (the field after the priority, past the name).
int NiceOf(int thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  return std::stoi(field);
}

// The read thread of a threaded stream runs two steps below the thread that opened it (the
// lowest of the library's thread priorities), capped at the system's lowest.
TEST(PlainStreamThreaded, TheReadThreadRunsTwoNiceStepsBelowItsOpener) {
  file_test_support::GameFolder game;
  game.folder().Write("slow.bin", "abc");
  const int opener = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const std::vector<int> before = ThreadIds();
  StreamHandle stream = PlainStreamOpen(u"slow.bin", 1, 1, 0);
  ASSERT_NE(stream, nullptr);
  std::vector<int> added;
  const std::vector<int> after = ThreadIds();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(NiceOf(added[0]), std::min(opener + 2, 19));
  EXPECT_EQ(PlainStreamClose(stream), 0);
}

// A cached open whose read-ahead cache cannot be had logs why, frees what it made and gives no
// stream: in a process of its own whose address space is capped and then filled.
TEST(PlainStreamThreaded, ACacheWithoutMemoryIsLoggedAndLeavesNothing) {
#ifdef OSTEL_CAPPED_THREAD_SKIPPED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        file_test_support::GameFolder game;
        game.folder().Write("x.bin", "0123456789");
        const int blocks = GetTrackedAllocCount();
        StreamHandle stream = reinterpret_cast<StreamHandle>(1);
        std::vector<void*> filler;
        filler.reserve(100000);
        const std::string log = file_test_support::Logged([&] {
          LogAddUtf16Text(u"-");  // the log's file and buffers exist before the limit
          rlimit limit{};
          getrlimit(RLIMIT_AS, &limit);
          const rlimit tight{AddressSpaceInUse() + 8 * 1024 * 1024, limit.rlim_max};
          setrlimit(RLIMIT_AS, &tight);
          while (filler.size() < filler.capacity()) {
            void* block = AllocTrackedMemory(kFileReadCacheBytes, __FILE__, __LINE__);
            if (block == nullptr) break;
            filler.push_back(block);
          }
          stream = PlainStreamOpen(u"x.bin", 1, 1, 0);
          for (void* block : filler) FreeTrackedMemory(block);
          setrlimit(RLIMIT_AS, &limit);
        });
        const bool logged = log.find("ファイル読み込みキャッシュ用メモリの確保に失敗しました\r\n") != std::string::npos;
        std::_Exit(stream == nullptr && logged && GetTrackedAllocCount() == blocks ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The descriptor this process holds on `path`, or -1.
int DescriptorOf(const std::filesystem::path& path) {
  for (int fd = 3; fd < 1024; ++fd) {
    char target[PATH_MAX] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) return fd;
  }
  return -1;
}

TEST(PlainStreamClose, AFailedCloseStillFreesTheRecord) {
  file_test_support::GameFolder game;
  std::filesystem::path path = game.folder().Write("closed.bin", "abc");
  const int blocks = GetTrackedAllocCount();
  StreamHandle stream = PlainStreamOpen(u"closed.bin", 0, 1, 0);
  ASSERT_NE(stream, nullptr);
  const int fd = DescriptorOf(std::filesystem::canonical(path));
  ASSERT_GE(fd, 0);
  close(fd);  // the system will refuse the stream's own close
  EXPECT_EQ(PlainStreamClose(stream), -1);
  EXPECT_EQ(GetTrackedAllocCount(), blocks);  // the record is gone all the same
}

TEST(CurrentDirectory, SetResolvesCaseAndGetReportsTheRoomNeeded) {
  file_test_support::GameFolder game;
  game.folder().Write("Save/a.txt", "a");
  std::u16string root = u"";
  char16_t buffer[1024];
  int length = PlainStreamGetDirectory(buffer);
  ASSERT_GT(length, 0);
  root = buffer;
  EXPECT_EQ(PlainStreamGetDirectorySized(buffer, 4), length + 1);  // too small: the room needed
  EXPECT_EQ(PlainStreamSetDirectory(u"SAVE"), 1);
  ASSERT_GT(PlainStreamGetDirectorySized(buffer, sizeof buffer), 0);
  EXPECT_EQ(std::u16string(buffer), root + u"/Save");
  EXPECT_EQ(PlainStreamSetDirectory(u"nowhere"), 0);
  EXPECT_EQ(PlainStreamSetDirectory(u".."), 1);
}

// The sized get takes its room in bytes, two to a unit: a room one byte short of the path and
// its terminator (an odd count) holds one unit less, so it reports the room needed and writes
// nothing; the exact room takes the path.
TEST(CurrentDirectory, TheSizedGetCountsItsRoomInBytes) {
  file_test_support::GameFolder game;
  char16_t buffer[1024];
  const int length = PlainStreamGetDirectory(buffer);
  ASSERT_GT(length, 0);
  ASSERT_LT(length, 1000);
  const std::u16string path(buffer, static_cast<std::size_t>(length));
  const std::size_t exact = (static_cast<std::size_t>(length) + 1) * sizeof(char16_t);
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(PlainStreamGetDirectorySized(buffer, exact - 1), length + 1);
  EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(length) + 1),
            std::u16string(static_cast<std::size_t>(length) + 1, u'#'));
  EXPECT_EQ(PlainStreamGetDirectorySized(buffer, exact), length);
  EXPECT_EQ(std::u16string(buffer), path);
  EXPECT_EQ(buffer[length + 1], u'#');
}

}  // namespace plain_stream_test
