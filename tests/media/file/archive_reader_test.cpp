// The archive-aware stream set: paths served from archives that stand for folders, fallback
// to plain files, priority, settings, the tables, preloading and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "engine/data/archive_keys.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/file/archive_reader.h"
#include "media/file/file_access.h"
#include "media/file/stream_functions.h"
#include "tests/media/file/game_folder.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_cache.h"

namespace archive_reader_test {

using testsupport::ArchiveTreeFile;
using testsupport::ArchiveWriteOptions;
using testsupport::Bytes;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = (i / 700) % 2 ? uint8_t(random()) : uint8_t("xyz\n"[random() % 4]);
  return data;
}

std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  for (char32_t c : std::filesystem::path(utf8).u32string()) {
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

class ArchiveReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ZiDiv::SetArchiveExtension("vexa");
    ZiDiv::SetArchiveKeyString(nullptr);
    ZiDiv::SetArchivePriority(0);
    ZiDiv::EnableArchiveAccess(1);
    ZiDiv::ReplaceStreamFunctionsW(nullptr);
    ASSERT_EQ(ZiDiv::GetStreamFunctionTable().open, &ZiDiv::ArchiveAwareOpen);
  }
  void TearDown() override {
    EXPECT_EQ(ZiDiv::GetArchiveAwareFileCount(), 0);
    ZiDiv::TerminateArchiveTable();
    EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
  }

  void Pack(const std::string& archive, const std::vector<ArchiveTreeFile>& files, ArchiveWriteOptions options = {}) {
    testsupport::WriteArchiveFile(game_.folder().path() / archive, files, options);
  }

  // The file's bytes read through the stream table (opened with the asynchronous flag when
  // asked), and the kind of stream that served them.
  Bytes Read(const std::u16string& path, int* kind = nullptr, int async = 0) {
    ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(path.c_str(), 0, 1, async);
    if (stream == nullptr) return Of("<missing>");
    if (kind != nullptr) *kind = ZiDiv::CallStreamGetKind(stream);
    Bytes data;
    uint8_t piece[777];
    for (size_t got; (got = ZiDiv::CallStreamRead(piece, 1, sizeof piece, stream)) > 0;) {
      data.insert(data.end(), piece, piece + got);
    }
    EXPECT_EQ(ZiDiv::CallStreamEof(stream), -1);
    ZiDiv::CallStreamClose(stream);
    return data;
  }

  std::u16string Full(const std::string& relative) { return (game_.folder().path() / relative).u16string(); }

  file_test_support::GameFolder game_;
};

TEST_F(ArchiveReader, GameDatIsServedFromDataVexa) {
  ArchiveWriteOptions options;
  options.lz = true;
  options.huffman = true;
  Pack("Data.vexa", {{"BasicData/Game.dat", Of("from the archive")}}, options);
  game_.folder().Write("Data/BasicData/Other.dat", "plain beside");
  int kind = -1;
  EXPECT_EQ(Read(u"Data\\BasicData\\Game.dat", &kind), Of("from the archive"));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(Read(Full("Data/BasicData/Game.dat")), Of("from the archive"));  // a POSIX path
  EXPECT_EQ(Read(u"data/basicdata/GAME.DAT"), Of("from the archive"));        // any case
  EXPECT_EQ(Read(u"Data\\BasicData\\Other.dat", &kind), Of("plain beside"));   // not in the archive
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(Read(u"Data\\BasicData\\None.dat"), Of("<missing>"));
  // The archive stays opened without users.
  const int slot = ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 0);
}

using file_test_support::Logged;

// What a dump of the tracked allocations lists while a stream is open, and after it closed.
std::string DumpAllocations() { return Logged([] { ZiDiv::DumpTrackedMemory(); }); }

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(ArchiveReader, OpenMembersAppearInAllocationDumps) {
  ArchiveWriteOptions packed;
  packed.lz = true;
  Pack("Packed.vexa", {{"a.txt", Random(5000, 1)}}, packed);
  Pack("Plain.vexa", {{"b.txt", Random(5000, 2)}});
  // The tag keeps the last 17 characters of the source file's name.
  const struct {
    const char* name;
    const char16_t* path;
    const char* lists;  // a buffer of the open member
  } cases[] = {
      {"decoded_member", u"Packed\\a.txt", "rchive_member.cpp"},  // its decoded bytes
      {"member_read_in_place", u"Plain\\b.txt", "/plain_stream.cpp"},  // its own stream on the archive
  };
  for (const auto& c : cases) {
    Read(c.path);  // the archive is opened and stays in the table
    const std::string before = DumpAllocations();
    ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(c.path, 0, 1, 0);
    ASSERT_NE(stream, nullptr) << c.name;
    ASSERT_EQ(ZiDiv::CallStreamGetKind(stream), 1) << c.name;
    const std::string open = DumpAllocations();
    EXPECT_GT(Count(open, c.lists), Count(before, c.lists)) << c.name << "\n" << open;
    EXPECT_GE(Count(open, "rchive_reader.cpp"), 2u) << c.name;  // the archive's entry and the open file
    ZiDiv::CallStreamClose(stream);
    EXPECT_EQ(Count(DumpAllocations(), c.lists), Count(before, c.lists)) << c.name;
  }
}

TEST_F(ArchiveReader, AnArchiveMadeBetweenTwoOpensIsFound) {
  game_.folder().Write("Data/Map/a.txt", "plain");
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("plain"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("plain"));  // the folders' listings have settled
  Pack("DATA.vexa", {{"Map/a.txt", Of("packed")}});
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("packed"));
}

TEST_F(ArchiveReader, ArchiveNamesAreFoundWhateverTheirCase) {
  Pack("data.VEXA", {{"Map/a.txt", Of("a")}});
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("a"));
}

TEST_F(ArchiveReader, InnerArchivesAreNotTriedOnceAnOuterOneCovers) {
  Pack("Data.vexa", {{"Map/a.txt", Of("outer")}});
  Pack("Data/Map.vexa", {{"a.txt", Of("inner")}});
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("outer"));
}

TEST_F(ArchiveReader, PathsWithoutArchivesFallBackToPlainFiles) {
  game_.folder().Write("Data/Map/b.txt", "plain");
  int kind = -1;
  EXPECT_EQ(Read(u"Data\\Map\\b.txt", &kind), Of("plain"));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
}

TEST_F(ArchiveReader, PlainFirstSwitchPicksThePlainFile) {
  Pack("Data.vexa", {{"Game.dat", Of("member")}});
  game_.folder().Write("Data/Game.dat", "plain");
  EXPECT_EQ(Read(u"Data\\Game.dat"), Of("member"));
  ZiDiv::SetArchivePriority(1);
  EXPECT_EQ(Read(u"Data\\Game.dat"), Of("plain"));
  EXPECT_EQ(Read(u"Data\\Game.dat"), Of("plain"));
  std::filesystem::remove(game_.folder().path() / "Data/Game.dat");
  EXPECT_EQ(Read(u"Data\\Game.dat"), Of("member"));  // the archive after the plain file
}

TEST_F(ArchiveReader, ExtensionOf64UnitsFallsBackToVav) {
  Pack("Data.VAV", {{"x.txt", Of("vav")}});
  Pack("Data.vexa", {{"x.txt", Of("vexa")}});
  EXPECT_EQ(Read(u"Data\\x.txt"), Of("vexa"));
  Pack("Other.VAV", {{"x.txt", Of("vav")}});
  Pack("Other.vexa", {{"x.txt", Of("vexa")}});
  const std::u16string long_extension(64, u'e');
  ZiDiv::SetArchiveExtensionW(long_extension.c_str());
  EXPECT_EQ(Read(u"Other\\x.txt"), Of("vav"));
  // The folder of the archive found last keeps being served from that archive, even once the
  // extension names another archive for it.
  ZiDiv::SetArchiveExtension("vexa");
  EXPECT_EQ(Read(u"Other\\x.txt"), Of("vav"));
  EXPECT_EQ(Read(u"Data\\x.txt"), Of("vexa"));  // a path outside it is resolved afresh
  EXPECT_EQ(Read(u"Other\\x.txt"), Of("vexa"));
  const std::u16string longest(63, u'e');
  ZiDiv::SetArchiveExtensionW(longest.c_str());
  Pack("Third." + std::string(63, 'e'), {{"x.txt", Of("63")}});
  EXPECT_EQ(Read(u"Third\\x.txt"), Of("63"));
}

TEST_F(ArchiveReader, GetFileSizeOfAMemberIsItsDecodedSize) {
  ArchiveWriteOptions options;
  options.lz = true;
  options.huffman = true;
  const Bytes data = Random(5001, 3);
  Pack("Data.vexa", {{"Map/a.bin", data}}, options);
  EXPECT_EQ(ZiDiv::GetFileSizeByName("Data\\Map\\a.bin"), int64_t(data.size()));
  EXPECT_EQ(ZiDiv::GetFileSizeByName("Data\\Map\\none.bin"), -1);
}

TEST_F(ArchiveReader, KeyStringsAreCutTo63Bytes) {
  const std::string long_key(100, 'k');
  ArchiveWriteOptions options;
  options.key_string = long_key.substr(0, 63);
  Pack("Data.vexa", {{"x.txt", Of("keyed")}}, options);
  EXPECT_EQ(Read(u"Data\\x.txt"), Of("<missing>"));  // the default key string cannot read it
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
  ZiDiv::SetArchiveKeyString(long_key.c_str());
  EXPECT_EQ(Read(u"Data\\x.txt"), Of("keyed"));
}

TEST_F(ArchiveReader, ReadsArchivesOfTheBuiltInKinds) {
  for (std::string_view key : {engine::kArchiveKeyKind10, engine::kArchiveKeyKind11}) {
    ZiDiv::TerminateArchiveTable();
    ArchiveWriteOptions options;
    options.key_string = std::string(key);
    options.format_tag = key == engine::kArchiveKeyKind10 ? 0 : 300;
    options.lz = true;
    Pack("Data.vexa", {{"BasicData/Game.dat", Of("kind")}}, options);
    ZiDiv::SetArchiveKeyString(std::string(key).c_str());
    EXPECT_EQ(Read(u"Data\\BasicData\\Game.dat"), Of("kind"));
  }
}

// Folders of real PNG files and random binaries, with nested and Japanese names, packed in
// every stored form, read back through the stream table.
TEST_F(ArchiveReader, EveryStoredFormReadsBackByteIdentical) {
  std::vector<ArchiveTreeFile> files = {{"Picture/日本語/マップ01.dat", Random(30000, 1)},
                                        {"Picture/Deep/er/noise.bin", Random(9000, 2)},
                                        {"BasicData/Game.dat", Random(5, 3)},
                                        {"empty.bin", {}}};
  const std::filesystem::path pictures = game_.folder().path() / "src";
  std::filesystem::create_directories(pictures);
  if (std::system("command -v convert >/dev/null 2>&1") == 0) {
    ASSERT_TRUE(testsupport::MakeWithTool("convert -size 48x32 gradient:red-blue {out0}", {}, {pictures / "grad.png"}));
    ASSERT_TRUE(testsupport::MakeWithTool("convert -size 20x20 xc:white -fill black -draw 'circle 10,10 10,3' {out0}", {},
                                          {pictures / "Map01.PNG"}));
    for (ArchiveTreeFile& file : testsupport::ReadFolderTree(pictures)) {
      file.path = "Picture/" + file.path;
      files.push_back(std::move(file));
    }
  }
  int index = 0;
  for (ArchiveWriteOptions options : testsupport::EveryArchiveForm()) {
    options.name_format = index % 2 ? 65001 : 932;
    const std::string folder = "form" + std::to_string(index++);
    Pack(folder + "/Data.vexa", files, options);
    for (const ArchiveTreeFile& file : files) {
      int kind = -1;
      EXPECT_EQ(Read(Wide(folder + "/Data/" + file.path), &kind), file.data) << folder << " " << file.path;
      EXPECT_EQ(kind, 1);
      // Opened with the asynchronous flag, a packed member is decoded at its first read.
      EXPECT_EQ(Read(Wide(folder + "/Data/" + file.path), &kind, 1), file.data) << folder << " async " << file.path;
      EXPECT_EQ(kind, 1);
    }
  }
}

// Bytes whose counts follow the Fibonacci numbers (1, 1, 2, 3, 5, ...), the last value taking
// the rest: their Huffman codes grow one bit longer per value, far past the decoder's table
// look-up. The rarest come first and together, so that long codes follow each other; the
// rest are shuffled.
Bytes FibonacciCounted(size_t size, uint32_t seed) {
  Bytes data;
  for (uint32_t value = 0, a = 1, b = 1; data.size() + a <= size; ++value) {
    data.insert(data.end(), a, uint8_t(value * 7));
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  data.resize(size, data.back());
  std::mt19937 random(seed);
  std::shuffle(data.begin() + 1000, data.end(), random);
  return data;
}

TEST_F(ArchiveReader, LongHuffmanCodesReadBackWholeAndPartial) {
  // The Huffman part of a partial member is its first and last 4 KB: those carry the counts.
  const Bytes ends = FibonacciCounted(8192, 5);
  Bytes partial(ends.begin(), ends.begin() + 4096);
  const Bytes middle = Random(9000, 6);
  partial.insert(partial.end(), middle.begin(), middle.end());
  partial.insert(partial.end(), ends.begin() + 4096, ends.end());
  // Text, a few rare bytes, and the text again.
  Bytes text;
  for (int line = 0; text.size() < 1500; ++line) {
    const std::string words = "line " + std::to_string(line) + " of the quiet harbour town\n";
    text.insert(text.end(), words.begin(), words.end());
  }
  text.resize(1500);
  Bytes rare = text;
  const Bytes noise = Random(708, 7);  // bytes from 700 on are random
  rare.insert(rare.end(), noise.end() - 8, noise.end());
  rare.insert(rare.end(), text.begin(), text.end());

  const std::vector<ArchiveTreeFile> files = {{"Map/whole.dat", FibonacciCounted(121392, 4)},
                                              {"Map/partial.dat", partial},
                                              {"Map/rare.txt", rare}};
  for (const uint8_t span : {uint8_t(255), uint8_t(4)}) {
    for (const bool keyed : {true, false}) {
      ArchiveWriteOptions options;
      options.huffman = true;
      options.huffman_span = span;
      options.keyed = keyed;
      const std::string folder = "span" + std::to_string(span) + (keyed ? "k" : "u");
      Pack(folder + "/Data.vexa", files, options);
      for (const ArchiveTreeFile& file : files) {
        EXPECT_EQ(Read(Wide(folder + "/Data/" + file.path)), file.data) << folder << " " << file.path;
      }
    }
  }
}

TEST_F(ArchiveReader, OpenFilesAreLimited) {
  Pack("Data.vexa", {{"a.txt", Of("a")}});
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Data.vexa", 0), 0);
  std::vector<ZiDiv::StreamHandle> streams;
  for (int i = 0; i < ZiDiv::kMaxArchiveAwareFiles; ++i) {
    streams.push_back(ZiDiv::CallStreamOpen(u"Data/a.txt", 0, 1, 0));
    ASSERT_NE(streams.back(), nullptr) << i;
  }
  const std::string log = Logged([] { EXPECT_EQ(ZiDiv::CallStreamOpen(u"Data/a.txt", 0, 1, 0), nullptr); });
  EXPECT_NE(log.find("同時に開けるファイルの数が限界を超えました\r\n"), std::string::npos) << log;  // the log file ends lines with CR LF
  // A freed slot is found again.
  ZiDiv::CallStreamClose(streams[100]);
  streams[100] = ZiDiv::CallStreamOpen(u"Data/a.txt", 0, 1, 0);
  ASSERT_NE(streams[100], nullptr);
  const int slot = ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str());
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), ZiDiv::kMaxArchiveAwareFiles + 1);
  for (ZiDiv::StreamHandle stream : streams) ZiDiv::CallStreamClose(stream);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 1);
  ZiDiv::ReleasePreloadedArchive("Data.vexa");
}

TEST_F(ArchiveReader, PreloadKeepsTheArchiveInMemoryUntilReleased) {
  Pack("Data.vexa", {{"a.txt", Of("preloaded")}});
  Pack("Other.vexa", {{"b.txt", Of("other")}});
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("Data.vexa"), 0);
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Data.vexa", 1), 0);
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("./Data.vexa"), 1);
  std::filesystem::remove(game_.folder().path() / "Data.vexa");
  EXPECT_EQ(Read(u"Data\\a.txt"), Of("preloaded"));  // from memory
  // An archive opened by a read stays with no references; releasing any preload closes it.
  EXPECT_EQ(Read(u"Other\\b.txt"), Of("other"));
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 2);
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Data.vexa"), 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("Data.vexa"), 0);
  EXPECT_EQ(Read(u"Data\\a.txt"), Of("<missing>"));
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Never.vexa"), 0);
  EXPECT_EQ(ZiDiv::PreloadArchiveFile("Never.vexa", 0), -1);
}

// A preload with the asynchronous flag reads the archive whole but leaves the removal of its
// member keys to the first check or use; without the flag the keys are gone when it returns.
TEST_F(ArchiveReader, APreloadWithTheAsynchronousFlagLeavesItsKeysToTheFirstCheck) {
  Pack("Now.vexa", {{"a.txt", Of("now")}});
  Pack("Later.vexa", {{"a.txt", Of("later")}});
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Now.vexa", 0), 0);
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Later.vexa", 1), 0);
  const int now = ZiDiv::FindOpenedArchive(Full("Now.vexa").c_str());
  const int later = ZiDiv::FindOpenedArchive(Full("Later.vexa").c_str());
  EXPECT_EQ(ZiDiv::GetArchiveLoadPending(now), 0);
  EXPECT_EQ(ZiDiv::GetArchiveLoadPending(later), 1);
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("Later.vexa"), 1);
  EXPECT_EQ(ZiDiv::GetArchiveLoadPending(later), 0);
  EXPECT_EQ(Read(u"Later\\a.txt"), Of("later"));
  EXPECT_EQ(Read(u"Now\\a.txt"), Of("now"));
  ZiDiv::ReleasePreloadedArchive("Now.vexa");
  ZiDiv::ReleasePreloadedArchive("Later.vexa");
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
}

// A preload of an archive that a read already opened (its header block only) adds a reference
// to it and reads nothing into memory: the ready check says 0 for it, and the release drops the
// reference again.
TEST_F(ArchiveReader, APreloadOfAnArchiveOpenedByAReadIsNotInMemory) {
  Pack("Data.vexa", {{"a.txt", Of("read")}});
  EXPECT_EQ(Read(u"Data\\a.txt"), Of("read"));
  const int slot = ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 0);
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Data.vexa", 0), 0);
  EXPECT_EQ(ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str()), slot);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 1);
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("Data.vexa"), 0);
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Data.vexa"), 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
}

TEST_F(ArchiveReader, ASecondPreloadAddsAReferenceAndEachReleaseDropsOne) {
  Pack("Data.vexa", {{"a.txt", Of("twice")}});
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("Data.vexa", 0), 0);
  ASSERT_EQ(ZiDiv::PreloadArchiveFile("data.VEXA", 0), 0);  // the same archive, any case
  const int slot = ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 1);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 2);
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Data.vexa"), 0);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 1);  // still held by the other preload
  EXPECT_EQ(ZiDiv::CheckArchivePreloadReady("Data.vexa"), 1);
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Data.vexa"), 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
  EXPECT_EQ(ZiDiv::ReleasePreloadedArchive("Data.vexa"), 0);  // nothing left: nothing happens
}

TEST_F(ArchiveReader, SearchesInsideArchivesHoldAReference) {
  Pack("Data.vexa", {{"Picture/a.png", Of("1")}, {"Picture/b.png", Of("22")}, {"Picture/c.txt", Of("3")}});
  ZiDiv::FileEntryInfo info;
  const ZiDiv::FindHandle search = ZiDiv::CallStreamFindFirst(u"Data\\Picture\\*.png", &info);
  ASSERT_NE(search, -1);
  std::vector<std::u16string> names = {info.name};
  while (ZiDiv::CallStreamFindNext(search, &info) == 0) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.png", u"b.png"}));
  const int slot = ZiDiv::FindOpenedArchive(Full("Data.vexa").c_str());
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 1);
  EXPECT_EQ(ZiDiv::FindCloseFileEntry(search), 0);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 0);
  EXPECT_EQ(ZiDiv::CallStreamFindFirst(u"Data\\Picture\\*.zzz", &info), -1);
  EXPECT_EQ(ZiDiv::GetArchiveReferences(slot), 0);
  // A folder without an archive is searched on disk.
  game_.folder().Write("Plain/p.txt", "p");
  const ZiDiv::FindHandle plain = ZiDiv::CallStreamFindFirst(u"Plain\\*.txt", &info);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(std::u16string(info.name), u"p.txt");
  ZiDiv::FindCloseFileEntry(plain);
}

// A read from a member asks for element size times count bytes and counts the whole elements
// among the bytes that came (a partial element still moves the position); a plain file's read
// asks only for the whole elements left and leaves a shorter tail unread.
TEST_F(ArchiveReader, AReadCountsTheWholeElementsItDelivered) {
  struct Result {
    size_t elements;
    int64_t position;
  };
  struct Case {
    size_t element_size;
    size_t count;
    Result member, plain;  // reading the ten bytes "0123456789" from the start
  };
  const Case cases[] = {
      {1, 10, {10, 10}, {10, 10}}, {3, 5, {3, 10}, {3, 9}}, {4, 2, {2, 8}, {2, 8}},   {7, 2, {1, 10}, {1, 7}},
      {11, 1, {0, 10}, {0, 0}},    {5, 3, {2, 10}, {2, 10}}, {0, 5, {0, 0}, {0, 0}},
  };
  Pack("Data.vexa", {{"ten.bin", Of("0123456789")}});
  game_.folder().Write("Plain/ten.bin", "0123456789");
  for (const bool member : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(member ? "member " : "plain ") + std::to_string(c.element_size) + " x " +
                   std::to_string(c.count));
      const Result& want = member ? c.member : c.plain;
      ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(member ? u"Data\\ten.bin" : u"Plain\\ten.bin", 0, 1, 0);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(ZiDiv::CallStreamGetKind(stream), member ? 1 : 0);
      char buffer[64] = {};
      EXPECT_EQ(ZiDiv::CallStreamRead(buffer, c.element_size, c.count, stream), want.elements);
      EXPECT_EQ(ZiDiv::CallStreamTell(stream), want.position);
      EXPECT_EQ(std::string(buffer), std::string("0123456789", size_t(want.position)));
      ZiDiv::CallStreamClose(stream);
    }
  }
}

// The open hands the asynchronous flag on to the plain file's open: an asynchronous read
// reports the bytes it asked for at once, a direct one the bytes it got (here from a file that
// shrank after its open).
TEST_F(ArchiveReader, TheAsynchronousFlagReachesThePlainOpen) {
  struct Case {
    int async;
    size_t reported;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 10}}) {
    SCOPED_TRACE(c.async);
    const std::filesystem::path path = game_.folder().Write("Plain/shrinks.bin", "0123456789");
    ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(u"Plain\\shrinks.bin", 0, 1, c.async);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ZiDiv::CallStreamGetKind(stream), 0);
    std::filesystem::resize_file(path, 4);
    char buffer[16] = {};
    EXPECT_EQ(ZiDiv::CallStreamRead(buffer, 1, 10, stream), c.reported);
    int turns = 0;
    while (ZiDiv::CallStreamIdleCheck(stream) == 0 && ++turns < 1000000) std::this_thread::yield();
    EXPECT_EQ(ZiDiv::CallStreamIdleCheck(stream), 1);
    EXPECT_EQ(std::string(buffer), "0123");
    ZiDiv::CallStreamClose(stream);
  }
}

// The archive table holds 4,096 archives. With all of them in use a new archive cannot be
// opened, and the path is read as the plain file; once they are let go they stay in the table,
// until opening one more closes every archive nobody uses.
TEST_F(ArchiveReader, AFullArchiveTableClosesUnusedArchivesOrLeavesTheNewOneToThePlainFile) {
  for (int i = 0; i < ZiDiv::kMaxOpenedArchives; ++i) {
    Pack("A" + std::to_string(i) + ".vexa", {{"x.txt", Of(std::to_string(i))}});
  }
  Pack("B.vexa", {{"x.txt", Of("b")}});
  Pack("C.vexa", {{"x.txt", Of("c")}});
  game_.folder().Write("C/x.txt", "plain c");
  auto path = [](const std::string& folder) {
    std::u16string wide(folder.begin(), folder.end());
    return wide + u"\\x.txt";
  };
  std::vector<ZiDiv::StreamHandle> held;
  for (int i = 0; i < ZiDiv::kMaxOpenedArchives; ++i) {
    held.push_back(ZiDiv::CallStreamOpen(path("A" + std::to_string(i)).c_str(), 0, 1, 0));
    ASSERT_NE(held.back(), nullptr) << i;
    ASSERT_EQ(ZiDiv::CallStreamGetKind(held.back()), 1) << i;
  }
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), ZiDiv::kMaxOpenedArchives);
  int kind = -1;
  EXPECT_EQ(Read(path("C"), &kind), Of("plain c"));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), ZiDiv::kMaxOpenedArchives);
  char last[8] = {};
  EXPECT_EQ(ZiDiv::CallStreamRead(last, 1, sizeof last, held.back()), 4u);
  EXPECT_STREQ(last, "4095");
  for (ZiDiv::StreamHandle stream : held) ZiDiv::CallStreamClose(stream);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), ZiDiv::kMaxOpenedArchives);  // kept without users
  EXPECT_EQ(Read(path("B"), &kind), Of("b"));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 1);  // the unused ones were closed to make room
  EXPECT_EQ(Read(path("C"), &kind), Of("c"));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 2);
}

TEST_F(ArchiveReader, InvalidStreamValuesAndBoundedDirectory) {
  for (uintptr_t value : {uintptr_t{0}, uintptr_t{0xF0000000u}, uintptr_t{0xF0007FFFu}, uintptr_t{0x1234}}) {
    auto stream = reinterpret_cast<ZiDiv::StreamHandle>(value);
    EXPECT_EQ(ZiDiv::ArchiveAwareClose(stream), -1);
    EXPECT_EQ(ZiDiv::ArchiveAwareTell(stream), -1);
    EXPECT_EQ(ZiDiv::ArchiveAwareSeek(stream, 0, 0), -1);
    EXPECT_EQ(ZiDiv::ArchiveAwareEof(stream), -1);
    EXPECT_EQ(ZiDiv::ArchiveAwareIdleCheck(stream), -1);
    EXPECT_EQ(ZiDiv::ArchiveAwareGetKind(stream), -1);
    uint8_t byte;
    EXPECT_EQ(ZiDiv::ArchiveAwareRead(&byte, 1, 1, stream), 0u);
  }
  char16_t directory[6];
  std::fill(std::begin(directory), std::end(directory), u'#');
  EXPECT_EQ(ZiDiv::ArchiveAwareGetDirectorySized(directory, 4 * sizeof(char16_t)), 0);
  EXPECT_EQ(directory[4], u'#');
  EXPECT_EQ(directory[5], u'#');
}

// The folder of the archive found last covers only the paths below it: a folder whose name
// merely begins with that folder's name has its own archive.
TEST_F(ArchiveReader, TheRememberedFolderCoversOnlyPathsBelowIt) {
  Pack("Data.vexa", {{"a.txt", Of("data")}, {"2/a.txt", Of("data, folder 2")}});
  Pack("Data2.vexa", {{"a.txt", Of("data2")}});
  EXPECT_EQ(Read(u"Data\\a.txt"), Of("data"));
  EXPECT_EQ(Read(u"Data2\\a.txt"), Of("data2"));
  EXPECT_EQ(Read(u"Data/2/a.txt"), Of("data, folder 2"));
  EXPECT_EQ(Read(u"Data2/a.txt"), Of("data2"));
}

TEST_F(ArchiveReader, AShortcutThatCannotOpenItsArchiveFallsToThePlainFile) {
  Pack("Data.vexa", {{"Map/a.txt", Of("outer")}});
  EXPECT_EQ(Read(u"Data\\Map\\a.txt"), Of("outer"));
  // The remembered archive is closed and gone; an archive for the inner folder is not tried.
  ZiDiv::TerminateArchiveTable();
  std::filesystem::remove(game_.folder().path() / "Data.vexa");
  Pack("Data/Map.vexa", {{"a.txt", Of("inner")}});
  game_.folder().Write("Data/Map/a.txt", "plain");
  int kind = -1;
  EXPECT_EQ(Read(u"Data\\Map\\a.txt", &kind), Of("plain"));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(ZiDiv::GetOpenedArchiveCount(), 0);
}

// A path inside an archive too long for the member path's room (1,536 bytes in the archive's
// format with its terminator) names no member, even where its first 1,535 bytes name one: cut,
// it would read that one.
TEST_F(ArchiveReader, AnInnerPathLongerThanItsRoomNamesNoMember) {
  // 49 folders of ten kana (30 bytes of UTF-8 each) and a file of five kana and a letter: 1,535
  // bytes in the archive's names, though far fewer units in the whole path.
  const std::u16string folder = u"あいうえおかきくけこ";
  std::u16string name;
  for (int i = 0; i < 49; ++i) name += folder + u"/";
  name += u"さしすせそa";
  std::string fits;
  for (char16_t c : name) {
    if (c < 0x80) fits += static_cast<char>(c);
    else fits += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  ASSERT_EQ(fits.size(), 1535u);
  Pack("Data.vexa", {{fits, Of("cut")}, {"b.txt", Of("b")}});
  std::u16string path = u"Data\\";
  for (char16_t c : name) path += c == u'/' ? u'\\' : c;
  EXPECT_EQ(Read(path), Of("cut"));  // the longest name that fits is read
  EXPECT_EQ(Read(path + u"B"), Of("<missing>"));
  EXPECT_EQ(Read(path + u"BC"), Of("<missing>"));
  EXPECT_EQ(Read(u"Data\\b.txt"), Of("b"));
}

TEST_F(ArchiveReader, TableStartAndEndReportAnUnchangedState) {
  ZiDiv::TerminateArchiveTable();
  EXPECT_EQ(ZiDiv::TerminateArchiveTable(), -1);
  EXPECT_EQ(ZiDiv::InitArchiveTable(), 0);
  EXPECT_EQ(ZiDiv::InitArchiveTable(), -1);
  EXPECT_EQ(ZiDiv::TerminateArchiveTable(), 0);
  // The first open creates the lock again.
  Pack("Data.vexa", {{"a.txt", Of("a")}});
  EXPECT_EQ(Read(u"Data\\a.txt"), Of("a"));
  EXPECT_EQ(ZiDiv::InitArchiveTable(), -1);
}

}  // namespace archive_reader_test
