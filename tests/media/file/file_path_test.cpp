#include "media/file/file_path.h"

#include <gtest/gtest.h>

#include <string>

#include "media/core/char_code.h"

namespace file_path_test {

using ZiDiv::ConvertFullPathNarrow;
using ZiDiv::ConvertFullPathW;
using ZiDiv::SplitFileExtensionW;
using ZiDiv::SplitFilePathW;

std::u16string Full(const char16_t* path, const char16_t* current, std::size_t size = 1024) {
  std::u16string out(size / 2, u'#');
  EXPECT_EQ(ConvertFullPathW(path, out.data(), size, current), 0);
  return out.c_str();
}

struct FullPathCase {
  const char16_t* path;
  const char16_t* current;
  const char16_t* expected;
};

TEST(ConvertFullPath, DriveNetworkAndRelativeCases) {
  const FullPathCase cases[] = {
      {u"data\\..\\Game.ini", u"C:\\Games\\X\\", u"C:\\Games\\X\\Game.ini"},
      {u"/a/./b//c", u"D:\\w", u"D:\\a\\b\\c"},
      {u"C:..\\x", u"D:\\w", u"C:\\x"},
      {u"C:\\a\\..", u"D:\\w", u"C:\\a\\.."},
      {u"\\\\srv\\share\\f.txt", u"D:\\w", u"\\\\srv\\share\\f.txt"},
      {u"//srv/share/f.txt", u"D:\\w", u"\\\\srv\\share\\f.txt"},  // "//" names a server as well
      {u"\\/x", u"D:\\w", u"D:\\x"},                         // two different separators: rooted
      {u"Data/Map01.png", u"C:\\", u"C:\\Data\\Map01.png"},
      {u"a\\..\\..\\..\\b", u"C:\\x", u"C:\\b"},      // ".." stops at the drive
      {u"AB1:\\z", u"D:\\w", u"AB1:\\z"},              // a drive run of several characters
      {u"A\U0001F600:\\z", u"D:\\w", u"A\U0001F600:\\z"},  // a surrogate pair is part of the run
      {u"x\\.\\y\\", u"C:\\w", u"C:\\w\\x\\y"},        // never ends in a separator
  };
  for (const FullPathCase& c : cases) {
    EXPECT_EQ(Full(c.path, c.current), c.expected) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
}

TEST(ConvertFullPath, PosixRootedPathsKeepTheRootAndUseSlashes) {
  const FullPathCase cases[] = {
      {u"/a/./b//c", u"/home/game", u"/a/b/c"},
      {u"\\usr\\share", u"/home/game", u"/usr/share"},
      {u"Data\\Map\\x.png", u"/home/game", u"/home/game/Data/Map/x.png"},
      {u"Data\\x.png", u"/home/game/", u"/home/game/Data/x.png"},
      {u"x", u"/", u"/x"},
      {u"../../../../etc", u"/home/game", u"/etc"},   // ".." never removes the root
      {u"/..\\a", u"/home", u"/a"},
      {u"/", u"/home", u"/"},
      {u"//srv/x", u"/home", u"/srv/x"},               // on Linux "//" is the root as well
  };
  for (const FullPathCase& c : cases) {
    EXPECT_EQ(Full(c.path, c.current), c.expected) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
}

TEST(ConvertFullPath, NullPathGivesTheDirectoryAndTheResultIsCutToTheDestination) {
  EXPECT_EQ(Full(nullptr, u"/home/game"), u"/home/game");
  EXPECT_EQ(Full(u"abcdef", u"/g", 8), u"/g/");   // 3 units and the terminator
  // A surrogate pair is never split by the cut.
  EXPECT_EQ(Full(u"x\U0001F600", u"/", 8), u"/x");
  EXPECT_EQ(Full(u"x\U0001F600", u"/", 10), u"/x\U0001F600");
}

TEST(ConvertFullPath, NarrowTextRunsTheSameRulesOverUtf8) {
  char out[256];
  // The bytes of these characters include 0x81-0x9F and 0xE0-0xFC; none may hide a separator.
  ASSERT_EQ(ConvertFullPathNarrow("\xE3\x81\x82/\xE3\x81\x84\\..\\b", out, sizeof out, "/g"), 0);
  EXPECT_STREQ(out, "/g/\xE3\x81\x82/b");
  ASSERT_EQ(ConvertFullPathNarrow("x\\y", out, 7, "/g"), 0);
  EXPECT_STREQ(out, "/g/x/y");
  ASSERT_EQ(ConvertFullPathNarrow("\xE3\x81\x82", out, 5, "/g"), 0);  // cut before the character
  EXPECT_STREQ(out, "/g/");
}

TEST(ConvertFullPath, ShiftJisSecondBytesAreNeverSeparators) {
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeShiftJis);
  char out[64];
  // "表" is 0x95 0x5C: its second byte is the code of "\".
  ConvertFullPathNarrow("\x95\x5C\\a", out, sizeof out, "/g");
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  EXPECT_STREQ(out, "/g/\x95\x5C/a");
}

struct SplitCase {
  const char16_t* path;
  const char16_t* first;
  const char16_t* second;
};

TEST(SplitFilePath, NameAfterTheLastSeparatorOrColon) {
  const SplitCase cases[] = {
      {u"Data\\Map\\a.png", u"a.png", u"Data\\Map"},
      {u"Data/Map/a.png", u"a.png", u"Data/Map"},
      {u"C:a.png", u"a.png", u"C"},
      {u"a.png", u"a.png", u""},
      {u"dir\\", u"", u"dir"},
  };
  for (const SplitCase& c : cases) {
    char16_t name[64];
    char16_t folder[64];
    ASSERT_EQ(SplitFilePathW(c.path, name, sizeof name, folder, sizeof folder), 0);
    EXPECT_EQ(std::u16string(name), c.first);
    EXPECT_EQ(std::u16string(folder), c.second);
  }
  char16_t name[4];
  SplitFilePathW(u"dir\\abcdef", name, sizeof name, nullptr, 0);
  EXPECT_EQ(std::u16string(name), u"abc");
}

TEST(SplitFileExtension, LastDotOfTheNameOnly) {
  const SplitCase cases[] = {
      {u"dir\\name.tar.gz", u"name.tar", u"gz"},
      {u"dir.x\\name", u"name", u""},
      {u"/a.b/c.", u"c", u""},
      {u".hidden", u"", u"hidden"},
  };
  for (const SplitCase& c : cases) {
    char16_t base[64];
    char16_t extension[64];
    ASSERT_EQ(SplitFileExtensionW(c.path, base, sizeof base, extension, sizeof extension), 0);
    EXPECT_EQ(std::u16string(base), c.first);
    EXPECT_EQ(std::u16string(extension), c.second);
  }
  // Each part holds at most 127 units.
  std::u16string long_name(200, u'n');
  long_name += u".e";
  char16_t base[512];
  char16_t extension[16];
  SplitFileExtensionW(long_name.c_str(), base, sizeof base, extension, sizeof extension);
  EXPECT_EQ(std::u16string(base), std::u16string(127, u'n'));
  EXPECT_EQ(std::u16string(extension), u"e");
  // The name is taken at most 255 units long before its last dot is looked for, so that an
  // extension is cut at unit 255 and a dot at unit 256 is not seen.
  const struct {
    std::size_t before_dot;
    const char16_t* extension;
  } cut_names[] = {{251, u"ext"}, {252, u"ex"}, {254, u""}, {255, u""}};
  for (const auto& c : cut_names) {
    const std::u16string path = u"dir\\" + std::u16string(c.before_dot, u'n') + u".ext";
    SplitFileExtensionW(path.c_str(), base, sizeof base, extension, sizeof extension);
    EXPECT_EQ(std::u16string(base), std::u16string(127, u'n')) << c.before_dot;
    EXPECT_EQ(std::u16string(extension), c.extension) << c.before_dot;
  }
}

}  // namespace file_path_test
