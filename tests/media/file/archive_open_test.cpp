// Opened archives: round trips of every stored form in the three ways of opening, look-ups,
// searches, member streams, borrowed images, and damaged archives.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/file/archive_member.h"
#include "media/file/archive_open.h"
#include "tests/support/archive_writer.h"
#include "tests/support/temp_folder.h"

namespace archive_open_test {

using testsupport::ArchiveTreeFile;
using testsupport::ArchiveWriteOptions;
using testsupport::Bytes;

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  // Half noise, half a small alphabet, so that LZ and Huffman both have something to do.
  for (size_t i = 0; i < size; ++i) data[i] = (i / 512) % 2 ? uint8_t(random()) : uint8_t("abcd"[random() % 4]);
  return data;
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Files of every interesting size (empty, below and above the 4 KB span) in nested folders.
std::vector<ArchiveTreeFile> Tree() {
  return {{"empty.bin", {}},         {"one.bin", Bytes{0x5A}},         {"Map/small.dat", Random(100, 1)},
          {"Map/Deep/big.dat", Random(20000, 2)}, {"Map/Deep/mid.dat", Random(8193, 3)},
          {"text.txt", Of("hello archive")}};
}

// Reads a member whole, in pieces of an odd size so that key positions cross piece borders.
Bytes ReadAll(ZiDiv::ArchiveMemberStream& member) {
  Bytes out;
  uint8_t piece[1000];
  for (size_t got; (got = ZiDiv::ReadArchiveMember(&member, piece, sizeof piece)) > 0;) {
    out.insert(out.end(), piece, piece + got);
  }
  return out;
}

// The member at `path` (slashes become backslashes), or a marker when it cannot be opened.
Bytes ReadMember(ZiDiv::ArchiveState& state, std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  ZiDiv::ArchiveMemberStream member;
  if (ZiDiv::OpenArchiveMember(&member, &state, path.c_str(), 0) != 0) return Of("<missing>");
  Bytes data = ReadAll(member);
  ZiDiv::CloseArchiveMember(&member);
  return data;
}

enum class OpenWay { kMemoryCopy, kMemoryInPlace, kMemoryUntouched, kFile, kFileToMemory };

class ArchiveRoundTrip : public ::testing::TestWithParam<std::tuple<int, OpenWay>> {};

TEST_P(ArchiveRoundTrip, EveryFileReadsBackByteIdentical) {
  const auto& [form, way] = GetParam();
  ArchiveWriteOptions options = testsupport::EveryArchiveForm()[size_t(form)];
  options.name_format = 932;
  const std::vector<ArchiveTreeFile> files = Tree();
  Bytes image = testsupport::WriteArchive(files, options);
  const Bytes original = image;
  testsupport::TempFolder folder;
  const auto path = folder.path() / "a.vexa";
  folder.Write("a.vexa", std::string(image.begin(), image.end()));

  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  int opened = -1;
  switch (way) {
    case OpenWay::kMemoryCopy: opened = ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 1, 0, nullptr, nullptr); break;
    case OpenWay::kMemoryInPlace: opened = ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr); break;
    case OpenWay::kMemoryUntouched: opened = ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, 1, nullptr, nullptr); break;
    case OpenWay::kFile: opened = ZiDiv::OpenArchiveFile(&state, path.u16string().c_str(), nullptr); break;
    case OpenWay::kFileToMemory: opened = ZiDiv::OpenArchiveFileToMemory(&state, path.u16string().c_str(), nullptr, 0); break;
  }
  ASSERT_EQ(opened, 0);
  for (const ArchiveTreeFile& file : files) EXPECT_EQ(ReadMember(state, file.path), file.data) << file.path;
  if (way == OpenWay::kMemoryUntouched || way == OpenWay::kMemoryCopy) {
    EXPECT_EQ(image, original);
  }
  EXPECT_EQ(ZiDiv::CloseArchive(&state), 0);
  // A borrowed image holds its own bytes again after the close.
  EXPECT_EQ(image, original);
}

std::string FormName(const ::testing::TestParamInfo<std::tuple<int, OpenWay>>& info) {
  static const char* ways[] = {"MemoryCopy", "MemoryInPlace", "MemoryUntouched", "File", "FileToMemory"};
  return testsupport::ArchiveFormName(testsupport::EveryArchiveForm()[size_t(std::get<0>(info.param))]) + "_" +
         ways[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Forms, ArchiveRoundTrip,
                         ::testing::Combine(::testing::Range(0, int(testsupport::EveryArchiveForm().size())),
                                            ::testing::Values(OpenWay::kMemoryCopy, OpenWay::kMemoryInPlace,
                                                              OpenWay::kMemoryUntouched, OpenWay::kFile,
                                                              OpenWay::kFileToMemory)),
                         FormName);

// An archive over a borrowed copy of its image, opened from memory.
class OpenedArchive : public ::testing::Test {
 protected:
  void Open(const std::vector<ArchiveTreeFile>& files, ArchiveWriteOptions options = {}) {
    options.name_format = 932;
    image_ = testsupport::WriteArchive(files, options);
    ZiDiv::InitArchiveRecord(&state_);
    ASSERT_EQ(ZiDiv::OpenArchiveMemory(&state_, image_.data(), image_.size(), 1, 0, nullptr, nullptr), 0);
  }
  void TearDown() override { ZiDiv::CloseArchive(&state_); }

  std::vector<std::string> List(const char* pattern) {
    std::vector<std::string> names;
    ZiDiv::FileEntryInfo info;
    ZiDiv::ArchiveSearch* search = ZiDiv::ArchiveFindFirst(&state_, pattern, &info);
    if (search == nullptr) return names;
    do {
      std::string name;
      for (const char16_t* c = info.name; *c; ++c) name += char(*c);
      names.push_back(name + (info.directory ? "/" : ""));
    } while (ZiDiv::ArchiveFindNext(search, &info) == 0);
    ZiDiv::ArchiveFindClose(search);
    return names;
  }

  Bytes image_;
  ZiDiv::ArchiveState state_;
};

TEST_F(OpenedArchive, LookUpsIgnoreCaseAndNeverYieldAFileForAFolderPath) {
  Open({{"A/FILE.TXT", Of("file")}, {"A/B/c.png", Of("png")}, {"X", Of("the file X")}, {"X/inner", Of("in")}});
  EXPECT_EQ(ReadMember(state_, "a/b/C.PNG"), Of("png"));
  EXPECT_EQ(ReadMember(state_, "\\A\\file.txt"), Of("file"));
  EXPECT_EQ(ReadMember(state_, "A\\B"), Of("<missing>"));            // a folder
  EXPECT_EQ(ReadMember(state_, "A\\FILE.TXT\\X"), Of("<missing>"));  // goes on below a file
  EXPECT_EQ(ReadMember(state_, "A\\FILE.TXT\\"), Of("<missing>"));
  // A file and a folder of one name: the member is the file, the walk finds the folder.
  EXPECT_EQ(ReadMember(state_, "x"), Of("the file X"));
  EXPECT_EQ(ReadMember(state_, "X\\INNER"), Of("in"));
  EXPECT_EQ(ZiDiv::FindArchiveEntryByPath(&state_, "X", 1, nullptr), 0);
  EXPECT_EQ(ReadMember(state_, "inner"), Of("in"));  // relative to the folder now current
  EXPECT_EQ(ZiDiv::FindArchiveEntryByPath(&state_, "..", 1, nullptr), 0);
  EXPECT_EQ(ZiDiv::FindArchiveEntryByPath(&state_, "..", 1, nullptr), -1);  // at the root
  ZiDiv::ArchiveNameKey missing;
  EXPECT_EQ(ZiDiv::FindArchiveEntryByPath(&state_, "A\\NONE\\Z", 1, &missing), -1);
  EXPECT_EQ(std::memcmp(missing.name, "NONE", 5), 0);
  EXPECT_EQ(ReadMember(state_, "FILE.TXT"), Of("<missing>"));  // restored to the root
  EXPECT_EQ(ZiDiv::FindArchiveEntryByPath(&state_, "A\\NONE", 0, nullptr), -1);
  EXPECT_EQ(ReadMember(state_, "FILE.TXT"), Of("file"));  // left in A
}

TEST_F(OpenedArchive, SearchesListStoredOrderThenDotEntries) {
  Open({{"Pic/MAP01.PNG", Of("1")}, {"Pic/a.b.png", Of("2")}, {"Pic/Sub/", {}}, {"top.txt", Of("t")}});
  EXPECT_EQ(List("*"), (std::vector<std::string>{"Pic/", "top.txt", "./"}));
  EXPECT_EQ(List("pic\\*"), (std::vector<std::string>{"MAP01.PNG", "a.b.png", "Sub/", "./", "../"}));
  EXPECT_EQ(List("Pic\\*.png"), (std::vector<std::string>{"MAP01.PNG"}));  // no backtracking past the first dot
  EXPECT_EQ(List("Pic/m?p*.PNG"), (std::vector<std::string>{"MAP01.PNG"}));
  EXPECT_EQ(List("pic:M*"), (std::vector<std::string>{"MAP01.PNG"}));  // a colon ends the folder part too
  EXPECT_TRUE(List("None\\*").empty());
  EXPECT_TRUE(List("*.zzz").empty());
  ZiDiv::FileEntryInfo info;
  ZiDiv::ArchiveSearch* search = ZiDiv::ArchiveFindFirst(&state_, "Pic\\MAP01.PNG", &info);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(info.size, 1);
  EXPECT_EQ(info.directory, 0);
  // The stored times, as local time: turned back into seconds since 1970 by the C library.
  const ArchiveWriteOptions written;
  auto seconds_of = [](const ZiDiv::DateTimeRecord& t) {
    std::tm fields = {};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    fields.tm_isdst = -1;
    return int64_t(std::mktime(&fields));
  };
  auto unix_seconds = [](uint64_t file_time) { return int64_t(file_time / 10000000) - 11644473600LL; };
  EXPECT_EQ(seconds_of(info.creation_time), unix_seconds(written.creation_time));
  EXPECT_EQ(seconds_of(info.last_write_time), unix_seconds(written.write_time));
  ZiDiv::ArchiveFindClose(search);
  // The dot entries are folders of size 0 without times.
  search = ZiDiv::ArchiveFindFirst(&state_, "Pic\\..", &info);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(std::u16string(info.name), u"..");
  EXPECT_EQ(info.directory, 1);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.creation_time.year, 0);
  EXPECT_EQ(info.last_write_time.year, 0);
  ZiDiv::ArchiveFindClose(search);
}

TEST(ArchiveWildcard, MatchesWithoutBacktracking) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {{"MAP01.PNG", "*.PNG", true},  {"MAP01.PNG", "M?P*.PNG", true}, {"MAP01.PNG", "*", true},
                        {"A.B.PNG", "*.PNG", false},   {"MAP01.PNG", "MAP01.PNG*", true}, {"MAP", "MAP?", false},
                        {"MAP01.PNG", "*.JPG", false}, {"", "**", true},                 {"AB", "A", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDiv::MatchArchiveWildcard(c.name, c.pattern, ZiDiv::kCharCodeShiftJis), c.match)
        << c.name << " " << c.pattern;
  }
}

TEST_F(OpenedArchive, MemberSeekTellAndEnd) {
  Open({{"ten.bin", Of("0123456789")}, {"empty.bin", {}}});
  ZiDiv::ArchiveMemberStream member;
  ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &state_, "EMPTY.BIN", 0), 0);
  uint8_t byte = 0;
  EXPECT_EQ(ZiDiv::ReadArchiveMember(&member, &byte, 1), 0u);
  EXPECT_EQ(ZiDiv::EofArchiveMember(&member), -1);
  ZiDiv::CloseArchiveMember(&member);

  ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &state_, "ten.bin", 0), 0);
  EXPECT_EQ(ZiDiv::SeekArchiveMember(&member, 10, 2), 0);
  EXPECT_EQ(ZiDiv::TellArchiveMember(&member), 10);
  EXPECT_EQ(ZiDiv::EofArchiveMember(&member), 0);
  EXPECT_EQ(ZiDiv::ReadArchiveMember(&member, &byte, 1), 0u);
  EXPECT_EQ(ZiDiv::EofArchiveMember(&member), -1);
  ZiDiv::SeekArchiveMember(&member, -3, 1);
  uint8_t three[5] = {};
  EXPECT_EQ(ZiDiv::ReadArchiveMember(&member, three, 5), 3u);  // only what remains
  EXPECT_EQ(std::memcmp(three, "789", 3), 0);
  ZiDiv::SeekArchiveMember(&member, -100, 0);
  EXPECT_EQ(ZiDiv::TellArchiveMember(&member), 0);
  ZiDiv::SeekArchiveMember(&member, INT64_MAX, 1);
  EXPECT_EQ(ZiDiv::TellArchiveMember(&member), 10);
  ZiDiv::CloseArchiveMember(&member);
}

TEST(ArchiveKeys, OnlyTheRightKeyStringReadsTheArchive) {
  ArchiveWriteOptions options;
  options.key_string = "abc";
  options.name_format = 932;
  Bytes image = testsupport::WriteArchive({{"f.txt", Of("secret")}}, options);
  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  EXPECT_EQ(ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 1, 0, nullptr, nullptr), -1);
  EXPECT_EQ(ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 1, 0, "abd", nullptr), -1);
  ASSERT_EQ(ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 1, 0, "abc", nullptr), 0);
  EXPECT_EQ(ReadMember(state, "F.TXT"), Of("secret"));
  ZiDiv::CloseArchive(&state);
}

TEST_F(OpenedArchive, KeyTextsAreCutAt2040Bytes) {
  // Eleven folders of 199 bytes: the key text passes 2,040 bytes within the folder names.
  std::string path;
  for (char c = 'a'; c < 'a' + 11; ++c) path += std::string(199, c) + "/";
  const Bytes data = Random(3001, 9);
  Open({{path + "deep.bin", data}, {"near.bin", Of("near")}});
  EXPECT_EQ(ReadMember(state_, path + "DEEP.BIN"), data);
  EXPECT_EQ(ReadMember(state_, "near.bin"), Of("near"));
}

TEST(ArchiveMembers, AnAsynchronousReadDeliversPlainBytesAtOnce) {
  // A background load reads a member and hands the bytes on without another call on the
  // member: they must be plain when the read returns, for stored and packed members alike.
  for (const bool packed : {false, true}) {
    ArchiveWriteOptions options;
    options.name_format = 932;
    options.lz = packed;
    options.huffman = packed;
    const Bytes data = Random(5000, 7);
    const Bytes image = testsupport::WriteArchive({{"m.bin", data}}, options);
    testsupport::TempFolder folder;
    const auto path = folder.path() / "k.vexa";
    folder.Write("k.vexa", std::string(image.begin(), image.end()));
    ZiDiv::ArchiveState state;
    ZiDiv::InitArchiveRecord(&state);
    ASSERT_EQ(ZiDiv::OpenArchiveFile(&state, path.u16string().c_str(), nullptr), 0);
    ZiDiv::ArchiveMemberStream member;
    ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &state, "M.BIN", 1), 0) << packed;
    Bytes got(data.size());
    ASSERT_EQ(ZiDiv::ReadArchiveMember(&member, got.data(), 1234), 1234u);
    ASSERT_EQ(ZiDiv::ReadArchiveMember(&member, got.data() + 1234, got.size()), got.size() - 1234);
    EXPECT_EQ(got, data) << packed;
    EXPECT_EQ(ZiDiv::CheckArchiveMemberIdle(&member), 1);
    ZiDiv::CloseArchiveMember(&member);
    EXPECT_EQ(got, data) << packed << ": the close leaves the caller's bytes alone";
    ZiDiv::CloseArchive(&state);
  }
}

// The operations of a member stream that first complete a pending one, by name.
struct MemberUse {
  const char* name;
  std::function<void(ZiDiv::ArchiveMemberStream&)> use;
};
const MemberUse kMemberUses[] = {
    {"idle check", [](ZiDiv::ArchiveMemberStream& m) { EXPECT_EQ(ZiDiv::CheckArchiveMemberIdle(&m), 1); }},
    {"read",
     [](ZiDiv::ArchiveMemberStream& m) {
       uint8_t byte;
       EXPECT_EQ(ZiDiv::ReadArchiveMember(&m, &byte, 1), 1u);
       ZiDiv::SeekArchiveMember(&m, 0, 0);
     }},
    {"seek", [](ZiDiv::ArchiveMemberStream& m) { EXPECT_EQ(ZiDiv::SeekArchiveMember(&m, 0, 2), 0); }},
    {"tell", [](ZiDiv::ArchiveMemberStream& m) { EXPECT_EQ(ZiDiv::TellArchiveMember(&m), 0); }},
    {"end test", [](ZiDiv::ArchiveMemberStream& m) { EXPECT_EQ(ZiDiv::EofArchiveMember(&m), 0); }},
};

// An archive file of one member, opened from the file.
struct OneMemberArchive {
  explicit OneMemberArchive(const Bytes& data, ArchiveWriteOptions options) {
    options.name_format = 932;
    image = testsupport::WriteArchive({{"Dir/m.bin", data}}, options);
    Write();
  }
  void Write() { folder.Write("k.vexa", std::string(image.begin(), image.end())); }
  int Open() {
    ZiDiv::InitArchiveRecord(&state);
    return ZiDiv::OpenArchiveFile(&state, (folder.path() / "k.vexa").u16string().c_str(), nullptr);
  }
  // Where the header says the stored data begins.
  uint64_t DataStart() const {
    uint64_t start = 0;
    std::memcpy(&start, image.data() + 8, 8);
    return start;
  }
  Bytes image;
  testsupport::TempFolder folder;
  ZiDiv::ArchiveState state;
};

TEST(ArchiveMembers, AnAsynchronousOpenLeavesAPackedMemberUndecodedUntilItsNextUse) {
  // From an archive file the open reads the stored bytes and nothing more; the key removal and
  // the decoding follow at the member's next idle check, read, seek, tell or end test, and the
  // bytes read then are the member's. Every packed form, keyed and not, with an odd size.
  const Bytes data = Random(9001, 11);
  for (ArchiveWriteOptions options : testsupport::EveryArchiveForm()) {
    if (!options.lz && !options.huffman) continue;
    const std::string form = testsupport::ArchiveFormName(options);
    OneMemberArchive archive(data, options);
    ASSERT_EQ(archive.Open(), 0) << form;
    for (const MemberUse& use : kMemberUses) {
      ZiDiv::ArchiveMemberStream member;
      ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 1), 0) << form << " " << use.name;
      EXPECT_EQ(member.pending, 1) << form << " " << use.name;
      EXPECT_NE(member.stored, nullptr) << form << " " << use.name;
      EXPECT_NE(member.stream, nullptr) << form << " " << use.name;
      use.use(member);
      EXPECT_EQ(member.pending, 0) << form << " " << use.name;
      EXPECT_EQ(member.stored, nullptr) << form << " " << use.name;
      EXPECT_EQ(member.stream, nullptr) << form << " " << use.name << ": decoded, it keeps no file open";
      ZiDiv::SeekArchiveMember(&member, 0, 0);
      EXPECT_EQ(ReadAll(member), data) << form << " " << use.name;
      ZiDiv::CloseArchiveMember(&member);
    }
    // The close completes it too, and leaves nothing behind.
    ZiDiv::ArchiveMemberStream member;
    ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 1), 0) << form;
    EXPECT_EQ(member.pending, 1) << form;
    EXPECT_EQ(ZiDiv::CloseArchiveMember(&member), 0) << form;
    EXPECT_EQ(member.pending, 0) << form;
    EXPECT_EQ(member.stored, nullptr) << form;
    EXPECT_EQ(member.data, nullptr) << form;
    // Without the flag the member is decoded at the open and nothing is pending.
    ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 0), 0) << form;
    EXPECT_EQ(member.pending, 0) << form;
    EXPECT_EQ(member.stored, nullptr) << form;
    EXPECT_EQ(member.stream, nullptr) << form;
    EXPECT_EQ(ReadAll(member), data) << form;
    ZiDiv::CloseArchiveMember(&member);
    ZiDiv::CloseArchive(&archive.state);
  }
}

TEST(ArchiveMembers, AnArchiveInMemoryDecodesAtTheOpenWhateverTheFlag) {
  // The flag defers only the decoding of bytes read from an archive file.
  ArchiveWriteOptions options;
  options.name_format = 932;
  options.lz = true;
  options.huffman = true;
  const Bytes data = Random(3001, 12);
  Bytes image = testsupport::WriteArchive({{"m.bin", data}}, options);
  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  ASSERT_EQ(ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  ZiDiv::ArchiveMemberStream member;
  ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &state, "M.BIN", 1), 0);
  EXPECT_EQ(member.pending, 0);
  EXPECT_EQ(member.stored, nullptr);
  EXPECT_EQ(ReadAll(member), data);
  ZiDiv::CloseArchiveMember(&member);
  ZiDiv::CloseArchive(&state);
}

TEST(ArchiveMembers, APackedMemberThatDoesNotDecodeFailsTheOpenOrLaterEndsItsReads) {
  // Its LZ stream names one byte more than the member holds. Decoded at the open, the open
  // fails; decoded later, the open succeeds and the member then delivers no byte at all
  // (never bytes that are not the member's), reporting its end.
  ArchiveWriteOptions options;
  options.lz = true;
  const Bytes data = Random(777, 13);
  OneMemberArchive archive(data, options);
  archive.image[archive.DataStart()] ^= 0x01;  // the low byte of the decoded size, keyed or not
  archive.Write();
  ASSERT_EQ(archive.Open(), 0);
  ZiDiv::ArchiveMemberStream member;
  EXPECT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 0), -1);
  ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 1), 0);
  uint8_t piece[100];
  std::memset(piece, 0xEE, sizeof piece);
  EXPECT_EQ(ZiDiv::ReadArchiveMember(&member, piece, sizeof piece), 0u);
  EXPECT_EQ(ZiDiv::EofArchiveMember(&member), -1);
  EXPECT_EQ(piece[0], 0xEE);
  EXPECT_EQ(ZiDiv::CloseArchiveMember(&member), 0);
  ZiDiv::CloseArchive(&archive.state);
}

TEST(ArchiveMembers, AnAsynchronousReadOfAStoredMemberLeavesNothingPending) {
  // The key of a plain read comes off before the read returns; the member keeps nothing that
  // points into the caller's buffer.
  const Bytes data = Random(1000, 14);
  OneMemberArchive archive(data, {});
  ASSERT_EQ(archive.Open(), 0);
  ZiDiv::ArchiveMemberStream member;
  ASSERT_EQ(ZiDiv::OpenArchiveMember(&member, &archive.state, "DIR\\M.BIN", 1), 0);
  EXPECT_EQ(member.pending, 0);
  Bytes got(333);
  ASSERT_EQ(ZiDiv::ReadArchiveMember(&member, got.data(), got.size()), got.size());
  EXPECT_EQ(member.pending, 0);
  EXPECT_EQ(member.pending_destination, nullptr);
  EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 333));
  ZiDiv::CloseArchiveMember(&member);
  ZiDiv::CloseArchive(&archive.state);
}

TEST(ArchiveNameFormats, AnImageInMemoryIsReadAsShiftJisAndAFileAsItsHeaderSays) {
  ArchiveWriteOptions options;
  options.name_format = 65001;
  options.keyed = false;
  Bytes image = testsupport::WriteArchive({{"\xC3\xA9t\xC3\xA9.bin", Of("summer")}}, options);  // "été.bin"
  testsupport::TempFolder folder;
  const auto path = folder.path() / "u.vexa";
  folder.Write("u.vexa", std::string(image.begin(), image.end()));
  uint64_t position = 0, size = 0;

  ZiDiv::ArchiveState file;
  ZiDiv::InitArchiveRecord(&file);
  ASSERT_EQ(ZiDiv::OpenArchiveFileToMemory(&file, path.u16string().c_str(), nullptr, 0), 0);
  EXPECT_EQ(file.name_format, 65001);
  EXPECT_EQ(ZiDiv::FindArchiveFileInfo(&file, ZiDiv::kCharCodeUtf16Le, u"\u00E9t\u00E9.bin", &position, &size), 0);
  EXPECT_EQ(size, 6u);
  ZiDiv::CloseArchive(&file);

  ZiDiv::ArchiveState memory;
  ZiDiv::InitArchiveRecord(&memory);
  ASSERT_EQ(ZiDiv::OpenArchiveMemory(&memory, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(memory.name_format, 932);
  EXPECT_EQ(memory.header.name_format, 0u);  // the header's field is cleared
  // The UTF-16 name becomes Shift-JIS bytes, which are not the stored UTF-8 bytes.
  EXPECT_EQ(ZiDiv::FindArchiveFileInfo(&memory, ZiDiv::kCharCodeUtf16Le, u"\u00E9t\u00E9.bin", &position, &size), -1);
  ZiDiv::CloseArchive(&memory);
}

TEST_F(OpenedArchive, FileInfoGivesTheOffsetInTheImage) {
  ArchiveWriteOptions options;
  options.keyed = false;
  Open({{"Shader/a.bin", Of("vertex")}}, options);
  uint64_t position = 0;
  uint64_t size = 0;
  ASSERT_EQ(ZiDiv::FindArchiveFileInfo(&state_, ZiDiv::kCharCodeUtf16Le, u"shader\\A.BIN", &position, &size), 0);
  const auto* image = static_cast<const uint8_t*>(ZiDiv::GetArchiveImage(&state_));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(image + position, "vertex", 6), 0);
  EXPECT_EQ(ZiDiv::FindArchiveFileInfo(&state_, ZiDiv::kCharCodeShiftJis, "none", &position, &size), -1);
}

// Damaged archives: each is refused, or opens and then refuses or reads its members, without
// any read outside the image (the sanitizer run checks that).
const char* const kDamagedMembers[] = {"text.txt", "Map/small.dat", "empty.bin"};

struct DamagedRead {
  bool opened = false;
  std::vector<Bytes> members;  // in the order of kDamagedMembers; "<missing>" when refused
};

DamagedRead ReadEverything(Bytes image) {
  DamagedRead read;
  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  if (ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr) != 0) return read;
  read.opened = true;
  for (const char* path : kDamagedMembers) read.members.push_back(ReadMember(state, path));
  ZiDiv::ArchiveSearch* search = ZiDiv::ArchiveFindFirst(&state, "Map\\*", nullptr);
  while (search != nullptr && ZiDiv::ArchiveFindNext(search, nullptr) == 0) {
  }
  if (search != nullptr) ZiDiv::ArchiveFindClose(search);
  ZiDiv::CloseArchive(&state);
  return read;
}

TEST(DamagedArchive, TruncatedAndFlippedImagesAreReadSafely) {
  const std::vector<ArchiveTreeFile> files = {
      {"text.txt", Of("hello archive")}, {"Map/small.dat", Random(300, 4)}, {"empty.bin", {}}};
  const Bytes missing = Of("<missing>");
  int refused = 0, read_whole = 0, damaged_members = 0;
  for (const ArchiveWriteOptions& options : testsupport::EveryArchiveForm()) {
    SCOPED_TRACE(testsupport::ArchiveFormName(options));
    const Bytes image = testsupport::WriteArchive(files, options);
    const DamagedRead intact = ReadEverything(image);
    ASSERT_TRUE(intact.opened);
    for (size_t m = 0; m < files.size(); ++m) ASSERT_EQ(intact.members[m], files[m].data) << files[m].path;

    // A member is refused or read within what the image can hold: no stored form expands
    // one stored byte into more than 8 Huffman-coded and then 4,098 LZ-coded bytes.
    const size_t most = image.size() * 8 * 4098;
    auto check = [&](const DamagedRead& read, bool cut, const std::string& what) {
      if (!read.opened) {
        ++refused;
        return;
      }
      for (size_t m = 0; m < files.size(); ++m) {
        const Bytes& member = read.members[m];
        if (member == files[m].data) {
          ++read_whole;
          continue;
        }
        ++damaged_members;
        // A cut image keeps the bytes it holds: a member it still reaches is whole.
        if (cut) {
          EXPECT_EQ(member, missing) << what << " " << files[m].path;
        }
        EXPECT_LE(member.size(), most) << what << " " << files[m].path;
      }
    };
    // A sample of cuts and flips; the fuzz target tries the rest.
    std::mt19937 random(9);
    for (int i = 0; i < 24; ++i) {
      const size_t cut = random() % image.size();
      check(ReadEverything(Bytes(image.begin(), image.begin() + cut)), true, "cut at " + std::to_string(cut));
      Bytes flipped = image;
      const size_t at = random() % image.size();
      flipped[at] ^= uint8_t(1 + random() % 255);
      check(ReadEverything(flipped), false, "flip at " + std::to_string(at));
    }
    for (size_t header = 0; header < 64; header += 4) {
      Bytes flipped = image;
      flipped[header] ^= 0x80;
      check(ReadEverything(flipped), false, "header flip at " + std::to_string(header));
    }
  }
  // Both outcomes occur, so the checks above were reached.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read_whole, 0);
  EXPECT_GT(damaged_members, 0);
}

// An unkeyed archive with a plain header block, whose fields a test can overwrite.
struct PatchableArchive {
  PatchableArchive() {
    ArchiveWriteOptions options;
    options.keyed = false;
    options.pack_header_block = false;
    image = testsupport::WriteArchive({{"Map/small.dat", Random(300, 4)}}, options);
    std::memcpy(&header, image.data(), 64);
  }
  uint8_t* Block() { return image.data() + header.header_block_offset; }
  void Put64(uint8_t* at, uint64_t value) { std::memcpy(at, &value, 8); }
  // Opens the image; 0 when the member can be read whole, -1 when the open or the member open fails.
  int Read() {
    ZiDiv::ArchiveState state;
    ZiDiv::InitArchiveRecord(&state);
    if (ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr) != 0) return -1;
    const bool ok = ReadMember(state, "Map\\small.dat") == Random(300, 4);
    ZiDiv::CloseArchive(&state);
    return ok ? 0 : -1;
  }
  Bytes image;
  ZiDiv::ArchiveHeader header;
};

TEST(DamagedArchive, OffsetsAndSizesOutOfRangeAreRefused) {
  ASSERT_EQ(PatchableArchive().Read(), 0);
  // Each patch points a field outside the image or the header block.
  const std::vector<std::function<void(PatchableArchive&)>> patches = {
      [](PatchableArchive& a) { a.Put64(a.image.data() + 16, a.image.size() + 1); },       // header-block offset
      [](PatchableArchive& a) { a.Put64(a.image.data() + 16, ~uint64_t{0} - 4); },
      [](PatchableArchive& a) { a.image[4] = 0xFF; a.image[5] = 0xFF; },                   // header-block size
      [](PatchableArchive& a) { a.Put64(a.image.data() + 24, 1u << 30); },                 // file-table offset
      [](PatchableArchive& a) { a.Put64(a.image.data() + 32, ~uint64_t{0}); },             // directory-table offset
      [](PatchableArchive& a) { a.Put64(a.image.data() + 8, a.image.size()); },            // data start
      [](PatchableArchive& a) {  // the root's entry count
        a.Put64(a.Block() + a.header.directory_table_offset + 16, ~uint64_t{0} / 2);
      },
      [](PatchableArchive& a) {  // the root's first entry
        a.Put64(a.Block() + a.header.directory_table_offset + 24, ~uint64_t{0} - 71);
      },
      [](PatchableArchive& a) { a.Put64(a.Block() + a.header.file_table_offset, 1u << 20); },  // a name offset
      [](PatchableArchive& a) {  // the folder's directory entry
        a.Put64(a.Block() + a.header.file_table_offset + 40, 1u << 20);
      },
      [](PatchableArchive& a) {  // the file's data address (second entry of the table)
        a.Put64(a.Block() + a.header.file_table_offset + 72 + 40, a.image.size());
      },
      [](PatchableArchive& a) {  // the file's data size
        a.Put64(a.Block() + a.header.file_table_offset + 72 + 48, a.image.size());
      },
      [](PatchableArchive& a) {  // a Huffman size on a file that holds none
        a.Put64(a.Block() + a.header.file_table_offset + 72 + 64, 5);
      },
      [](PatchableArchive& a) { a.image[2] = 9; },  // version
  };
  for (size_t i = 0; i < patches.size(); ++i) {
    PatchableArchive archive;
    patches[i](archive);
    EXPECT_EQ(archive.Read(), -1) << "patch " << i;
  }
}

TEST(DamagedArchive, LoopingFoldersEndTheWalk) {
  // A keyed archive whose folder "Map" points back at the root: the key removal over the
  // image and every walk must still end.
  ArchiveWriteOptions options;
  options.pack_header_block = false;
  Bytes image = testsupport::WriteArchive({{"Map/small.dat", Random(300, 4)}}, options);
  ZiDiv::ArchiveHeader header;
  std::memcpy(&header, image.data(), 64);
  // The folder's directory entry is the second one (offset 32); keyed bytes change by XOR.
  image[header.header_block_offset + header.file_table_offset + 40] ^= 32;
  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  ASSERT_EQ(ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ReadMember(state, "Map\\Map\\Map\\small.dat"), Of("<missing>"));
  ZiDiv::CloseArchive(&state);
}

}  // namespace archive_open_test
