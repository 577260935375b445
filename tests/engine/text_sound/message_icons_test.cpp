#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/data/graph_functions.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace message_icons_test {

// Icon files hold "IMG <width> <height>"; graphs are numbered from 100 and never reused.
class MessageIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.make_graph_from_memory = [this](const void* bytes, int32_t size) {
      const std::string text(static_cast<const char*>(bytes), static_cast<size_t>(size));
      int w = 0;
      int h = 0;
      if (std::sscanf(text.c_str(), "IMG %d %d", &w, &h) != 2) return int32_t{-1};
      sizes.push_back({w, h});
      return static_cast<int32_t>(99 + sizes.size());
    };
    f.get_graph_size = [this](int32_t graph, int32_t& w, int32_t& h) {
      const size_t i = static_cast<size_t>(graph - 100);
      if (graph < 100 || i >= sizes.size()) return int32_t{-1};
      w = sizes[i][0];
      h = sizes[i][1];
      return int32_t{0};
    };
    f.release_graph = [this](int32_t graph) { released.push_back(graph); };
    engine::SetExecutableFolder(folder.path().string());
    engine::GetFontCache() = engine::FontCache();
  }
  void TearDown() override {
    engine::SetExecutableFolder("");
    engine::GetFontCache() = engine::FontCache();
  }
  void Icon(const std::string& name, int w, int h) const {
    folder.Write("Data/BasicData/" + name, "IMG " + std::to_string(w) + " " + std::to_string(h));
  }
  // The numbers of the loaded icons.
  static std::vector<int> Loaded() {
    std::vector<int> out;
    const std::vector<int32_t>& handles = engine::GetFontCache().iconHandles;
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i] > 0) out.push_back(static_cast<int>(i));
    }
    return out;
  }

  testsupport::TempFolder folder;
  testsupport::ScriptedGraphFunctions f;
  std::vector<std::array<int, 2>> sizes;
  std::vector<int32_t> released;
};

TEST_F(MessageIconsTest, FolderListingTakesThreeDigitsAndFourFromOneThousand) {
  Icon("icon001.png", 24, 20);
  Icon("icon1000.png", 8, 8);
  Icon("icon0005.png", 8, 8);
  Icon("icon0999.png", 8, 8);
  Icon("ICON007.PNG", 16, 16);
  Icon("icon12.png", 8, 8);
  Icon("icon013.jpg", 8, 8);
  folder.Write("Data/BasicData/icon003.png", "broken");  // not an image: skipped
  engine::LoadIconList();
  EXPECT_EQ(Loaded(), (std::vector<int>{1, 7, 1000}));
  const engine::FontCache& fonts = engine::GetFontCache();
  EXPECT_EQ(fonts.iconHandles.size(), 1001u);
  EXPECT_EQ(fonts.iconWidths[1], 24);
  EXPECT_EQ(fonts.iconHeights[1], 20);
  EXPECT_EQ(fonts.iconWidths[7], 16);
  // A reload releases the icons it had and loads them again.
  const std::vector<int32_t> before = fonts.iconHandles;
  engine::LoadIconList();
  for (int n : {1, 7, 1000}) {
    EXPECT_NE(std::find(released.begin(), released.end(), before[static_cast<size_t>(n)]), released.end());
  }
  EXPECT_EQ(Loaded(), (std::vector<int>{1, 7, 1000}));
}

// The folder's patterns take any character where their wildcards stand, as a folder search
// does: the number is read from those characters as a number is read from a text (no digit
// first gives 0, a plus sign is read, a minus sign makes a negative number, which is skipped),
// and a character of several bytes is one character.
TEST_F(MessageIconsTest, FolderPatternsTakeAnyCharactersWhereTheirWildcardsStand) {
  Icon("iconA12.png", 11, 11);
  Icon("icon+08.png", 8, 8);
  Icon("icon-05.png", 5, 5);
  Icon("icon9あx.png", 9, 9);
  Icon("icon7abc.png", 7, 7);   // four characters, below 1000
  Icon("icon2000.png", 20, 20);
  Icon("icon2あ00.png", 2, 2);  // five bytes, four characters: 2
  Icon("icon12345.png", 1, 1);  // five characters: neither pattern
  engine::LoadIconList();
  EXPECT_EQ(Loaded(), (std::vector<int>{0, 8, 9, 2000}));
  EXPECT_EQ(engine::GetFontCache().iconWidths[0], 11);
  EXPECT_EQ(engine::GetFontCache().iconWidths[9], 9);
}

// The list's text ends at its first zero byte: the line after it would name icon 4 on its own.
TEST_F(MessageIconsTest, ListFileNamesTheIconsAndEmptyListLoadsNoneAndEmptiesTheFontTable) {
  Icon("icon003.png", 10, 10);
  Icon("icon20.png", 12, 12);
  Icon("icon004.png", 10, 10);
  folder.Write("Data/BasicData/EncodedIconList.xxxxx", std::string("icon003.png\r\nicon20.png\r\n\r\nic\nicon-04.png\n") +
                                                            std::string(1, '\0') + "\nicon004.png\n");
  engine::LoadIconList();
  EXPECT_EQ(Loaded(), (std::vector<int>{3, 20}));
  EXPECT_EQ(engine::GetFontCache().iconWidths[20], 12);

  // A reload of the icons empties the font table too.
  engine::GetFontCache().createdCount = 7;
  engine::GetFontCache().List(0, 0, 0).assign(engine::FontCache::kListLength, 0);
  engine::GetFontCache().List(0, 0, 0)[16] = 42;
  folder.Write("Data/BasicData/EncodedIconList.xxxxx", "");
  engine::LoadIconList();
  EXPECT_TRUE(Loaded().empty());
  EXPECT_EQ(engine::GetFontCache().createdCount, 0);
  EXPECT_EQ(engine::GetFontCache().List(0, 0, 0)[16], 0);
}

// A line's number is read as a number is read from a text: no digit after "icon" gives icon 0,
// digits after a plus sign count, and a minus sign gives a negative number, which is skipped.
TEST_F(MessageIconsTest, ListLinesWithoutDigitsNameIconZero) {
  Icon("iconA.png", 14, 14);
  Icon("icon+7.png", 9, 9);
  Icon("icon-3.png", 10, 10);
  folder.Write("Data/BasicData/EncodedIconList.xxxxx", "iconA.png\nicon+7.png\nicon-3.png\n");
  engine::LoadIconList();
  EXPECT_EQ(Loaded(), (std::vector<int>{0, 7}));
  EXPECT_EQ(engine::GetFontCache().iconWidths[0], 14);
}

// Two files that give one number: the later one takes the number's place and the earlier
// graph is released.
TEST_F(MessageIconsTest, LaterFileWithTheSameNumberTakesItsPlace) {
  Icon("icon003.png", 10, 10);
  Icon("icon3.png", 30, 31);
  folder.Write("Data/BasicData/EncodedIconList.xxxxx", "icon003.png\nicon3.png\n");
  engine::LoadIconList();
  const engine::FontCache& fonts = engine::GetFontCache();
  EXPECT_EQ(Loaded(), (std::vector<int>{3}));
  EXPECT_EQ(fonts.iconWidths[3], 30);
  EXPECT_EQ(fonts.iconHeights[3], 31);
  EXPECT_EQ(fonts.iconHandles.size(), 4u);
  EXPECT_EQ(released, (std::vector<int32_t>{100}));
}

// An icon that does not load is skipped without a word to the player: a listed file that is
// missing, or one that is no image.
TEST_F(MessageIconsTest, IconsThatDoNotLoadAreSkippedWithoutAReport) {
  data_test_support::RecordedServices services;
  Icon("icon002.png", 6, 7);
  folder.Write("Data/BasicData/icon005.png", "no image");
  folder.Write("Data/BasicData/EncodedIconList.xxxxx", "icon001.png\nicon002.png\nicon005.png\n");
  engine::LoadIconList();
  EXPECT_EQ(Loaded(), (std::vector<int>{2}));
  EXPECT_TRUE(services.reports.empty()) << services.reports.front();
}

}  // namespace message_icons_test
