#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/event_text.h"
#include "engine/text_sound/font_cache.h"
#include "tests/support/recording_graphics.h"

namespace font_cache_test {

class FontCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { cache = engine::FontCache(); }
  void TearDown() override {
    engine::GetBasicData().options[14] = 0;
    engine::GetBasicData().options[17] = 1;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& call : graphics.calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  shell_test_support::RecordingGraphics graphics;
  engine::FontCache cache;
};

TEST_F(FontCacheTest, CreatesOnceAndGrowsOnlyTheAskedList) {
  cache.faces = {"A", "B", "C", "D"};
  const int32_t first = cache.Get(1, 20, 5, 0, 1);
  EXPECT_EQ(cache.Get(1, 20, 5, 0, 1), first);
  EXPECT_EQ(Count("font "), 1);
  EXPECT_EQ(graphics.calls.back(), "font 20,5,34,0,0,0 B");
  cache.Get(2, 600, 5, 1, 0);
  EXPECT_EQ(graphics.calls.back(), "font 600,5,1,0,1,0 C");
  EXPECT_EQ(cache.List(2, 1, 0).size(), 601u);
  EXPECT_EQ(cache.List(2, 0, 0).size(), 500u);
  // Sizes beyond the table (an unchecked ruby size) are clamped before indexing.
  cache.Get(0, 5000000, 5, 0, 0);
  cache.Get(0, -7, 5, 0, 0);
  EXPECT_EQ(cache.List(0, 0, 0).size(), 1025u);
  EXPECT_NE(cache.List(0, 0, 0)[1], 0);
}

// The media layer's default font (the one its own texts use) takes size 10, thickness 5 and the
// chosen fallback face with character set 7, in that order; the renderer then counts
// characters as UTF-8 whatever format was in force before.
TEST_F(FontCacheTest, FaceSelectionSetsTheDefaultFontAndMeasuresInUtf8) {
  graphics.installed_faces = {"Meiryo"};
  engine::GetBasicData().options[17] = 1;
  cache.textCharFormat = 932;
  cache.SelectFontFaces();
  EXPECT_EQ(cache.textCharFormat, 65001);
  std::vector<std::string> defaults;
  for (const std::string& call : graphics.calls) {
    for (const char* prefix : {"fontsize ", "thickness ", "face "}) {
      if (call.rfind(prefix, 0) == 0) defaults.push_back(call);
    }
  }
  EXPECT_EQ(defaults, (std::vector<std::string>{"fontsize 10", "thickness 5", "face Meiryo,7"}));
}

// Every request settles the glyph cache of the fonts made next: kept in a texture, 250
// characters; a request the table already holds settles it too.
TEST_F(FontCacheTest, EveryRequestKeepsGlyphsInATextureOf250Characters) {
  cache.Get(0, 21, 5, 0, 1);
  EXPECT_EQ(graphics.font_cache_use_texture, 1);
  EXPECT_EQ(graphics.font_cache_char_count, 250);
  graphics.font_cache_use_texture = graphics.font_cache_char_count = -1;
  cache.Get(0, 21, 5, 0, 1);
  EXPECT_EQ(graphics.font_cache_use_texture, 1);
  EXPECT_EQ(graphics.font_cache_char_count, 250);
}

TEST_F(FontCacheTest, MoreThanFiftyCreationsEmptyTheCacheBeforeTheNextRequest) {
  const int32_t first = cache.Get(0, 10, 5, 0, 1);
  for (int size = 11; size <= 60; ++size) cache.Get(0, size, 5, 0, 1);
  EXPECT_EQ(cache.createdCount, 51);
  EXPECT_EQ(Count("deletefonts"), 0);
  // Even a font already in the lists is created anew after the clear.
  const int32_t again = cache.Get(0, 10, 5, 0, 1);
  EXPECT_EQ(Count("deletefonts"), 1);
  EXPECT_NE(again, first);
  EXPECT_EQ(cache.createdCount, 1);
}

TEST_F(FontCacheTest, DefaultQualityFollowsTheFontOption) {
  struct Case {
    int option;
    int type, edge_type, scale;
  };
  const Case cases[] = {{0, 34, 35, 100}, {1, 0, 1, 100}, {2, 0, 1, 200}};
  for (const Case& c : cases) {
    engine::GetBasicData().options[14] = static_cast<uint8_t>(c.option);
    cache.SelectFontFaces();
    graphics.calls.clear();
    cache.Get(0, 12, 5, 0, -1);
    cache.Get(0, 12, 5, 2, -1);
    EXPECT_EQ(cache.textScale, c.scale);
    ASSERT_EQ(Count("font "), 2);
    EXPECT_EQ(graphics.calls[0], "font 12,5," + std::to_string(c.type) + ",7,0,0 MS UI Gothic");
    EXPECT_EQ(graphics.calls[1], "font 12,5," + std::to_string(c.edge_type) + ",7,2,0 MS UI Gothic");
  }
}

// The failed creation's result is kept at its size, also for a size beyond the lists' 500
// entries that the clear between the attempts gave back: the next request of that size finds it
// and neither creates nor reports again.
TEST_F(FontCacheTest, FailedCreationRetriesThenFallsBackToTheDefaultFaceOnce) {
  for (const int size : {16, 499, 500, 600}) {
    SCOPED_TRACE(size);
    cache = engine::FontCache();
    graphics.calls.clear();
    cache.defaultFace = "Fallback";
    cache.faces = {"Broken", "", "", ""};
    graphics.fail_fonts = true;
    // Before the game scene runs the report goes to the standard error stream.
    testing::internal::CaptureStderr();
    cache.Get(0, size, 5, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "This font was not generable.\nBroken\n\n");
    const std::string font = "font " + std::to_string(size) + ",5,0,0,0,0 ";
    const std::vector<std::string> expected = {font + "Broken", "deletefonts", font + "Broken", font + "Fallback"};
    std::vector<std::string> fonts;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("font ", 0) == 0 || call == "deletefonts") fonts.push_back(call);
    }
    EXPECT_EQ(fonts, expected);
    EXPECT_EQ(cache.faces[0], "Fallback");
    EXPECT_EQ(cache.List(0, 0, 0).size(), std::max<size_t>(500, static_cast<size_t>(size) + 1));
    EXPECT_EQ(cache.List(0, 0, 0)[static_cast<size_t>(size)], -1);
    EXPECT_EQ(cache.Get(0, size, 5, 0, 0), -1);
    EXPECT_EQ(Count("font "), 3);
  }
}

TEST_F(FontCacheTest, FallbackFaceByRegionAndInstalledFaces) {
  struct Case {
    int region;
    std::vector<std::string> installed;
    const char* face;
  };
  const Case cases[] = {
      {1, {"Meiryo"}, "Meiryo"},
      {1, {}, "MS UI Gothic"},
      {101, {}, "MS UI Gothic"},
      {4, {"SimSun"}, "SimSun"},
      {4, {"SimSun", "SimHei"}, "SimHei"},
      {2, {"Gulim"}, "Gulim"},
      {7, {}, "Arial"},
      {5, {"System"}, "System"},
  };
  for (const Case& c : cases) {
    graphics.installed_faces = c.installed;
    engine::GetBasicData().options[17] = static_cast<uint8_t>(c.region);
    cache.SelectFontFaces();
    EXPECT_EQ(cache.defaultFace, c.face) << c.region;
    EXPECT_EQ(cache.faces[0], c.face);
    EXPECT_EQ(engine::GetSystemState().font_work_text, c.face);
  }
  // Region 8 and above keeps the face chosen before.
  engine::GetBasicData().options[17] = 9;
  cache.SelectFontFaces();
  EXPECT_EQ(cache.defaultFace, "System");
}

// Every row of the regions' fallback faces, name by name: each name alone installed is chosen,
// and with none installed the row's last resort is (region 8 and above: the face before).
TEST_F(FontCacheTest, EachRegionRowTriesItsFacesInOrder) {
  struct Row {
    std::vector<int> regions;
    std::vector<std::string> tried;
    std::string none;
  };
  const Row rows[] = {
      {{0, 1}, {"Meiryo"}, "MS UI Gothic"},
      {{2}, {"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"},
      {{3}, {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"}, "Microsoft JhengHei"},
      {{4},
       {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
       "Microsoft YaHei"},
      {{5}, {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"},
      {{6, 7}, {"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"},
  };
  for (const Row& row : rows) {
    for (const int region : row.regions) {
      engine::GetBasicData().options[17] = static_cast<uint8_t>(region);
      for (const std::string& name : row.tried) {
        graphics.installed_faces = {name};
        cache.SelectFontFaces();
        EXPECT_EQ(cache.defaultFace, name) << region;
      }
      // The whole row installed: the first name wins.
      graphics.installed_faces = row.tried;
      cache.SelectFontFaces();
      EXPECT_EQ(cache.defaultFace, row.tried.front()) << region;
      graphics.installed_faces = {"Unrelated"};
      cache.SelectFontFaces();
      EXPECT_EQ(cache.defaultFace, row.none) << region;
    }
  }
  for (const int region : {8, 99}) {
    cache.defaultFace = "Before";
    engine::GetBasicData().options[17] = static_cast<uint8_t>(region);
    cache.SelectFontFaces();
    EXPECT_EQ(cache.defaultFace, "Before") << region;
  }
}

TEST_F(FontCacheTest, SetFaceKeepsTheSavedNameAndItsState) {
  engine::GetBasicData().texts[5] = "GameFace";
  cache.defaultFace = "Default";
  graphics.installed_faces = {"Installed"};
  engine::SystemState& system = engine::GetSystemState();
  struct Case {
    int slot;
    const char* name;
    int state;
    const char* face;
  };
  const Case cases[] = {
      {2, "Installed", 1, "Installed"},
      {2, "Missing", -1, "GameFace"},
      {2, "", 0, "GameFace"},
      {1, "", 0, "Default"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(cache.SetFace(c.slot, c.name));
    EXPECT_EQ(system.font_faces[static_cast<size_t>(c.slot)], c.name);
    EXPECT_EQ(system.font_work_values[static_cast<size_t>(c.slot)], c.state);
    EXPECT_EQ(cache.faces[static_cast<size_t>(c.slot)], c.face);
  }
  cache.SetFace(4, "Installed");
  EXPECT_EQ(system.font_work_text, "Installed");
  cache.SetFace(4, "Missing");
  EXPECT_EQ(system.font_work_text, "Default");
  engine::GetBasicData().texts[5].clear();
}

// The game's font face the string-input box asks for is the face the font cache chose for the
// first text slot, a face a save set included.
TEST_F(FontCacheTest, TheGamesFaceIsTheCachesFirstSlot) {
  engine::FontCache& live = engine::GetFontCache();
  const engine::FontCache saved = live;
  graphics.installed_faces = {"Installed"};
  live.faces[0] = "Chosen";
  engine::LiveTextFront text;
  EXPECT_EQ(text.GameFontFace(), "Chosen");
  EXPECT_TRUE(live.SetFace(0, "Installed"));
  EXPECT_EQ(text.GameFontFace(), "Installed");
  live = saved;
}

}  // namespace font_cache_test
