// Fonts from the system's faces (the package fonts only) over the real software front end:
// face tests, face lists, private fonts, the cell metrics against a model of the formula,
// kerning against FreeType's own reading of the 'kern' table, and measuring.
#include <gtest/gtest.h>

#include "tests/media/core/log_folder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/font/font_faces.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/soft/mem_img.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "platform/gdi/font_system.h"
#include "tests/media/font/system_font_fixture.h"
#include "tests/support/bdf_writer.h"
#include "tests/support/font_packages.h"
#include "tests/support/temp_folder.h"

namespace {

using ZiDiv::FontHandleData;
using font_test::SystemFontTest;

// The cell metrics of a face at a cell height, computed from FreeType's reading of the
// tables: ascent and descent of the Windows ascent and descent at em = height x units per em /
// (ascent + descent), the internal leading the cell less the em, the external leading what
// the hhea line gap adds beyond the cell.
struct ModelMetrics {
  int height, ascent, internal, external, max_width;
  double em;
};

ModelMetrics ModelAt(FT_Face face, int height) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const double upem = face->units_per_EM;
  const int units = os2->usWinAscent + os2->usWinDescent;
  ModelMetrics m{};
  m.em = height * upem / units;
  m.ascent = static_cast<int>(std::lround(os2->usWinAscent * m.em / upem));
  m.height = m.ascent + static_cast<int>(std::lround(os2->usWinDescent * m.em / upem));
  m.internal = m.height - static_cast<int>(std::lround(m.em));
  const int gap = hhea->Line_Gap - (units - (hhea->Ascender - hhea->Descender));
  m.external = std::max(0, static_cast<int>(std::lround(gap * m.em / upem)));
  m.max_width = static_cast<int>(std::lround(hhea->advance_Width_Max * m.em / upem));
  return m;
}

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& file) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, file.c_str(), 0, &face_);
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face get() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_F(SystemFontTest, TheFontSetHoldsOnlyThePackageFaces) {
  std::vector<char> names(64 * 256);
  const int count = ZiDiv::EnumFontFaceNames(names.data(), 256, 0);
  ASSERT_GT(count, 0);
  std::set<std::string> listed;
  for (int i = 0; i < count; ++i) listed.insert(&names[static_cast<size_t>(i) * 64]);
  const std::set<std::string> expected = {
      "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif",
      "IPAGothic", "IPAゴシック", "IPAPGothic", "IPA Pゴシック",
      "IPAMincho", "IPA明朝", "IPAPMincho", "IPA P明朝",
      "NanumBarunGothic", "나눔바른고딕", "NanumGothic", "나눔고딕", "NanumGothicCoding",
      "나눔고딕코딩", "NanumMyeongjo", "나눔명조", "NanumSquare", "나눔스퀘어",
      "NanumSquare Bold", "나눔스퀘어 Bold", "NanumSquareRound", "나눔스퀘어라운드",
      "NanumSquareRound Regular", "나눔스퀘어라운드 Regular", "NanumSquareRound Bold",
      "나눔스퀘어라운드 Bold", "NanumBarunGothic Bold", "나눔바른고딕 Bold",
      "WenQuanYi Micro Hei", "文泉驛微米黑", "文泉驿微米黑", "WenQuanYi Micro Hei Mono",
      "文泉驛等寬微米黑", "文泉驿等宽微米黑"};
  for (const std::string& name : listed) EXPECT_TRUE(expected.count(name) != 0) << name;
  for (const char* must : {"DejaVu Sans", "IPAGothic", "IPAゴシック", "NanumGothic",
                           "WenQuanYi Micro Hei", "IPAMincho"}) {
    EXPECT_TRUE(listed.count(must) != 0) << must;
  }
  // A limit counts and fills only that many entries; no buffer only counts.
  EXPECT_EQ(ZiDiv::EnumFontFaceNames(nullptr, 0, 0), count);
  EXPECT_EQ(ZiDiv::EnumFontFaceNames(names.data(), 3, 0), 3);
  // Japanese only: the IPA and WenQuanYi faces cover Japanese, DejaVu does not.
  const int japanese = ZiDiv::EnumFontFaceNames(names.data(), 256, 1);
  std::set<std::string> jp;
  for (int i = 0; i < japanese; ++i) jp.insert(&names[static_cast<size_t>(i) * 64]);
  EXPECT_TRUE(jp.count("IPAGothic") != 0);
  EXPECT_TRUE(jp.count("DejaVu Sans") == 0);
}

TEST_F(SystemFontTest, FaceTests) {
  struct Case {
    const char* face;
    int char_set_index;
    int installed;
  };
  const Case cases[] = {
      {"DejaVu Sans", -1, 1},          // installed, any character set
      {"dejavu sans", 0, 1},           // names compare without case
      {"DejaVu Sans", 5, 1},           // Latin
      {"DejaVu Sans", 1, 0},           // no Japanese in DejaVu
      {"IPAGothic", 1, 1},             // Japanese only
      {"IPAゴシック", 1, 1},            // a localised family name
      {"IPAGothic", 2, 0},             // no Korean in IPA Gothic
      {"ＭＳ ゴシック", -1, 1},          // aliases count as installed
      {"MS Gothic", 1, 1},
      {"Meiryo", -1, 1},
      {"Arial", -1, 1},
      {"굴림", 2, 1},
      {"SimSun", 4, 1},
      {"細明體", 3, 1},
      {"No Such Face", -1, 0},         // missing
      {"@MS Gothic", -1, 0},           // vertical names are never listed
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDiv::IsFontFaceInstalled(c.face, c.char_set_index), c.installed)
        << c.face << " " << c.char_set_index;
  }
}

// A font asked for in the character set derived from the text format is tested against that
// set: a face that is not installed in it is made in the default set (index 0), which the
// handle then reports; a face that is installed keeps the set. A set given outright is not
// tested and is kept as given.
TEST_F(SystemFontTest, AFaceMissingFromTheDerivedCharacterSetIsMadeInTheDefaultSet) {
  struct DerivedSet {
    const int before = ZiDiv::GetCharSetIndex();
    DerivedSet() { ZiDiv::SetCharSetIndex(1); }  // Japanese
    ~DerivedSet() { ZiDiv::SetCharSetIndex(before); }
  } japanese;
  struct Case {
    const char* face;
    int asked;  // -1: derived from the text format
    int reported;
  };
  const Case cases[] = {
      {"DejaVu Sans", -1, 0},   // no Japanese in DejaVu
      {"IPAGothic", -1, 1},     // Japanese
      {"No Such Face", -1, 0},  // missing everywhere
      {"DejaVu Sans", 1, 1},    // given outright
  };
  for (const Case& c : cases) {
    const int font = ZiDiv::CreateFontToHandle(c.face, 17, -1, 0, c.asked, -1, 0, -1);
    ASSERT_GE(font, 0) << c.face;
    int char_set_index = -2;
    ZiDiv::GetFontHandleSettings(nullptr, nullptr, nullptr, font, nullptr, &char_set_index,
                                 nullptr, nullptr);
    EXPECT_EQ(char_set_index, c.reported) << c.face << " " << c.asked;
  }
}

TEST_F(SystemFontTest, FacesAreReportedAsAskedOrAsMatched) {
  struct Case {
    const char* face;
    const char16_t* reported;  // null: any installed family other than the face
  };
  const Case cases[] = {
      {"MS Gothic", u"MS Gothic"},
      {"ＭＳ ゴシック", u"ＭＳ ゴシック"},
      {"DejaVu Sans", u"DejaVu Sans"},
      {"Missing Face Name", nullptr},
  };
  for (const Case& c : cases) {
    const int font = ZiDiv::CreateFontToHandle(c.face, 16, -1, 0, 7, -1, 0, -1);
    ASSERT_GE(font, 0) << c.face;
    char16_t face[256] = {};
    ZiDiv::GetFontHandleSettings(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
    if (c.reported != nullptr) {
      EXPECT_EQ(std::u16string(face), std::u16string(c.reported)) << c.face;
    } else {
      char narrow[256] = {};
      ZiDiv::ConvertCodeFormatString(face, -1, ZiDiv::kCharCodeUtf16Le, narrow, sizeof(narrow),
                                     ZiDiv::kCharCodeUtf8);
      EXPECT_STRNE(narrow, c.face);
      EXPECT_EQ(ZiDiv::IsFontFaceInstalled(narrow, -1), 1) << narrow;
    }
  }
  // An empty face makes the default face and stays empty.
  const int font = ZiDiv::CreateFontToHandle("", 16, -1, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  char16_t face[256] = {u'x'};
  ZiDiv::GetFontHandleSettings(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(face[0], 0);
}

TEST_F(SystemFontTest, CellMetricsFollowTheTablesAndTheSecondPass) {
  const FreeTypeFace dejavu(testsupport::PackageFontFile("DejaVuSans.ttf"));
  const FreeTypeFace dejavu_bold(testsupport::PackageFontFile("DejaVuSans-Bold.ttf"));
  const FreeTypeFace ipa(testsupport::PackageFontFile("ipag.ttf"));
  ASSERT_NE(dejavu.get(), nullptr);
  ASSERT_NE(ipa.get(), nullptr);
  struct Case {
    const char* face;
    FT_Face ft;
    int size;
    int type;
    int italic;
    int thickness;
  };
  // Thickness 6 and above (weight 600) takes the bold face where there is one.
  const Case cases[] = {
      {"DejaVu Sans", dejavu.get(), 16, 0, 0, 4},     {"DejaVu Sans", dejavu.get(), 24, 0, 1, 4},
      {"DejaVu Sans", dejavu.get(), 12, 0x22, 0, 4},  {"DejaVu Sans", dejavu_bold.get(), 18, 0, 0, 7},
      {"IPAGothic", ipa.get(), 24, 0, 0, 4},         {"MS Gothic", ipa.get(), 20, 2, 0, 6},
      // Italic faces at sizes whose widened maximum crosses the cell's multiple of eight.
      {"DejaVu Sans", dejavu.get(), 13, 0, 1, 4},     {"DejaVu Sans", dejavu.get(), 17, 0, 1, 4},
      {"DejaVu Sans", dejavu.get(), 29, 0, 1, 4},     {"DejaVu Sans", dejavu.get(), 37, 0, 1, 4},
      {"DejaVu Sans", dejavu.get(), 41, 0, 1, 4},     {"DejaVu Sans", dejavu.get(), 47, 0, 1, 4},
  };
  for (const Case& c : cases) {
    const int scale = c.type == 0x22 ? 8 : 1;
    const int h = scale * c.size;
    const ModelMetrics first = ModelAt(c.ft, h);
    const int leading = first.internal + first.external;
    ModelMetrics made = first;
    int extra = 0;
    if (leading > 0 && leading < first.height) {
      const int a = static_cast<int>(static_cast<float>(h) /
                                     (1.0f - static_cast<float>(leading) / first.height)) - h;
      made = ModelAt(c.ft, h + a);
      extra = (made.height - first.height) / scale;
    }
    const int font =
        ZiDiv::CreateFontToHandle(c.face, c.size, c.thickness, c.type, 7, -1, c.italic, -1);
    ASSERT_GE(font, 0) << c.face;
    const FontHandleData* f = ZiDiv::GetFontHandleData(font);
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.size));
    EXPECT_EQ(f->base.extra_height, extra);
    // Before the cache rounds them up: the cell height and maximum width of the font made.
    const int cell_height = made.height / scale + 1;
    const int max_width = c.italic != 0 ? (made.max_width * 135 / scale + 540) / 100
                                        : made.max_width / scale + 4;
    int cell = (max_width + 7) / 8 * 8;
    const int rounded_height = cell_height % 2 != 0 ? cell_height + 1 : cell_height;
    if (cell < rounded_height) cell = rounded_height;
    EXPECT_EQ(f->base.cell_height, rounded_height);
    EXPECT_EQ(f->base.max_width, cell);
    EXPECT_EQ(f->base.ascent, made.ascent / scale);
    // The second pass brings the em to the size asked for.
    if (extra != 0) {
      EXPECT_NEAR(made.em, h, 1.0 * scale);
    }
  }
}

TEST_F(SystemFontTest, DejaVuMeasuresAdvancesSpacingKerningAndLines) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 24, 4, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_GT(f->base.kerning_pair_count, 0u);
  const ZiDiv::GlyphCacheEntry* a = ZiDiv::FindGlyph(f, 'A', 0);
  const ZiDiv::GlyphCacheEntry* v = ZiDiv::FindGlyph(f, 'V', 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(v, nullptr);
  const int adv_a = a->advance, adv_v = v->advance;

  // FreeType's own reading of the 'kern' table, scaled to the em of the font made.
  const FreeTypeFace ft(testsupport::PackageFontFile("DejaVuSans.ttf"));
  const ModelMetrics first = ModelAt(ft.get(), 24);
  const int leading = first.internal + first.external;
  const int a2 = static_cast<int>(24.0f / (1.0f - static_cast<float>(leading) / first.height)) - 24;
  const double em = ModelAt(ft.get(), 24 + a2).em;
  FT_Vector kern{};
  FT_Get_Kerning(ft.get(), FT_Get_Char_Index(ft.get(), 'A'), FT_Get_Char_Index(ft.get(), 'V'),
                 FT_KERNING_UNSCALED, &kern);
  const int kern_av = static_cast<int>(std::lround(kern.x * em / ft.get()->units_per_EM));
  ASSERT_LT(kern_av, 0);

  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"A", 0, -1, font, 0), adv_a);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"AV", 0, -1, font, 0), adv_a + adv_v + kern_av);
  // Spacing after every character, the last one included.
  ZiDiv::SetFontSpacing(3, font);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"AV", 0, -1, font, 0), adv_a + adv_v + kern_av + 6);
  // The maximum limits a terminated text; a length ignores it.
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"AVA", 0, 1, font, 0), adv_a + 3);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"AVA", 1, 0, font, 0), adv_a + 3);
  ZiDiv::SetFontSpacing(0, font);
  // Two lines: the wider line's width, two line counts, two line advances high.
  ZiDiv::TextLayoutRequest request{};
  request.integer_position = 1;
  request.scale_x = request.scale_y = 1;
  request.text = u"A\nAVA";
  request.length = -1;
  request.font = font;
  ZiDiv::TextLayoutResult result{};
  const float widest = ZiDiv::LayoutAndDrawText(request, &result);
  EXPECT_EQ(static_cast<int>(widest), ZiDiv::GetTextWidthWithFont(u"AVA", 0, -1, font, 0));
  EXPECT_EQ(result.line_count, 2);
  EXPECT_EQ(result.char_count, 5);
  const int line = f->base.cell_height - f->base.extra_height;
  EXPECT_EQ(static_cast<int>(result.height), 2 * line);
  // Narrow text in the font's format measures the same.
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont("AVAV", 2, font, 0),
            ZiDiv::GetTextWidthWithFont(u"AV", 0, -1, font, 0));
  // A bad font is -1.
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"A", 0, -1, 12345, 0), -1);
}

// Characters without ink other than the two spaces (the em and en spaces here) have an empty
// bitmap: they are cached without pixels and still advance the pen by their advance, which
// for the em space is the em of the font made (the outline's advance of one em) and for the en
// space half of it. The advance is the hinted one, a whole pixel that hinting may move past the
// nearest one (by 0.56 pixels at some sizes here), so it lies within one pixel of the exact one.
TEST_F(SystemFontTest, InklessCharactersAdvanceByTheirOutlineAdvance) {
  const FreeTypeFace ft(testsupport::PackageFontFile("DejaVuSans.ttf"));
  ASSERT_NE(ft.get(), nullptr);
  for (const int size : {11, 13, 17, 19, 24, 31, 47}) {
    SCOPED_TRACE(size);
    const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", size, 4, 0, 7, -1, 0, -1);
    ASSERT_GE(font, 0);
    FontHandleData* f = ZiDiv::GetFontHandleData(font);
    const ModelMetrics first = ModelAt(ft.get(), size);
    const int leading = first.internal + first.external;
    const int a = static_cast<int>(static_cast<float>(size) / (1.0f - static_cast<float>(leading) / first.height)) - size;
    const double em = ModelAt(ft.get(), size + a).em;
    struct Row {
      char16_t code;
      double ems;
    };
    for (const Row& row : {Row{u'\u2003', 1.0}, Row{u'\u2002', 0.5}}) {
      FT_Load_Char(ft.get(), row.code, FT_LOAD_NO_SCALE);
      ASSERT_EQ(ft.get()->glyph->advance.x, static_cast<FT_Pos>(row.ems * ft.get()->units_per_EM));
      const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, row.code, 0);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->width, 0);
      EXPECT_EQ(g->height, 0);
      EXPECT_NEAR(g->advance, row.ems * em, 1.0) << static_cast<int>(row.code);
      EXPECT_GT(g->advance, 0);
    }
  }
}

// Glyphs are rendered in a batch, which reads the font's metrics when it opens; once the batch
// is closed a glyph cannot be had: the render fails with the outline failure's log line and the
// slot keeps the glyph it held.
TEST_F(SystemFontTest, GlyphsAreRenderedOnlyWhileABatchIsOpen) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 19, 4, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  FontHandleData* f = ZiDiv::GetFontHandleData(font);
  // The cache's own batch renders 'A'.
  ZiDiv::GlyphCacheEntry* slot = ZiDiv::FindGlyph(f, 'A', 0);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->code, static_cast<uint32_t>('A'));
  struct Step {
    const char* name;
    bool open;  // a batch is open around the render
    uint32_t code;
    int result;
    uint32_t held;  // the slot's code after the render
  };
  const Step steps[] = {
      {"after the cache's batch", false, 'B', -1, 'A'},
      {"in a batch", true, 'C', 0, 'C'},
      {"after that batch", false, 'D', -1, 'C'},
  };
  for (const Step& s : steps) {
    log_folder::LogFolder log;
    if (s.open) {
      ASSERT_EQ(ZiDiv::BeginGlyphRendering(f), 0) << s.name;
    }
    EXPECT_EQ(ZiDiv::RenderGdiGlyph(f, slot, s.code, 0, 1), s.result) << s.name;
    if (s.open) ZiDiv::EndGlyphRendering(f);
    EXPECT_EQ(slot->code, s.held) << s.name;
    const bool logged = log.Read().find("Win32API GetGlyphOutline が失敗しました\r\n") != std::string::npos;
    EXPECT_EQ(logged, s.result != 0) << s.name;
  }
}

TEST_F(SystemFontTest, IpaGothicJapaneseIdeographicSpaceAndSupplementaryCharacters) {
  const int font = ZiDiv::CreateFontToHandle("IPAGothic", 24, 4, 0, 1, -1, 0, -1);
  ASSERT_GE(font, 0);
  FontHandleData* f = ZiDiv::GetFontHandleData(font);
  // Full-width characters advance by the em, which the second pass brought to the size.
  const ZiDiv::GlyphCacheEntry* sun = ZiDiv::FindGlyph(f, u'日', 0);
  ASSERT_NE(sun, nullptr);
  const int full = sun->advance;
  EXPECT_NEAR(full, 24, 1);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"日本語", 0, -1, font, 0), 3 * full);
  const ZiDiv::GlyphCacheEntry* ideographic = ZiDiv::FindGlyph(f, 0x3000, 0);
  ASSERT_NE(ideographic, nullptr);
  EXPECT_EQ(ideographic->advance, full);
  EXPECT_EQ(ideographic->width, 0);
  // U+2000B through the UCS-4 map: a drawn glyph of full width.
  const ZiDiv::GlyphCacheEntry* supplementary = ZiDiv::FindGlyph(f, 0x2000B, 0);
  ASSERT_NE(supplementary, nullptr);
  EXPECT_GT(supplementary->width, 0);
  EXPECT_EQ(supplementary->advance, full);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"\U0002000B\u3000", 0, -1, font, 0), 2 * full);
  // Missing bold is made by thickening: a wider advance from the same face.
  const int bold = ZiDiv::CreateFontToHandle("IPAGothic", 24, 7, 0, 1, -1, 0, -1);
  EXPECT_GT(ZiDiv::GetTextWidthWithFont(u"日", 0, -1, bold, 0), full);
  // Drawing the ideographic space changes no pixel.
  const std::vector<uint32_t> before = ScreenPixels();
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"\u3000\u3000", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ScreenPixels(), before);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"\U0002000B", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_NE(ScreenPixels(), before);
}

TEST_F(SystemFontTest, PrivateFontsAreMadeByFamilyName) {
  // A set without DejaVu; the game's folder holds a copy of it.
  std::vector<std::string> files;
  for (const std::string& file : testsupport::PackageFontFiles()) {
    if (file.find("dejavu") == std::string::npos) files.push_back(file);
  }
  platform::SetFontSetFiles(&files);
  EXPECT_EQ(ZiDiv::IsFontFaceInstalled("DejaVu Sans", -1), 0);
  testsupport::TempFolder game;
  const std::filesystem::path copy = game.path() / "GameFont.ttf";
  std::filesystem::copy_file(testsupport::PackageFontFile("DejaVuSans.ttf"), copy);
  std::u16string path;
  for (char ch : copy.string()) path.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  ASSERT_EQ(ZiDiv::AddPrivateFontFile(path.c_str()), 0);
  EXPECT_EQ(ZiDiv::IsFontFaceInstalled("DejaVu Sans", -1), 1);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 16, -1, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  char16_t face[256] = {};
  ZiDiv::GetFontHandleSettings(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
  EXPECT_GT(ZiDiv::GetTextWidthWithFont(u"AV", 0, -1, font, 0), 0);
  ASSERT_EQ(ZiDiv::RemovePrivateFontFile(path.c_str()), 0);
  EXPECT_EQ(ZiDiv::IsFontFaceInstalled("DejaVu Sans", -1), 0);
  EXPECT_EQ(ZiDiv::RemovePrivateFontFile(path.c_str()), -1);
  ZiDiv::DeleteAllFontHandles();
}

// The private-font set without DejaVu plus one file of the test's own.
class PrivateFileTest : public SystemFontTest {
 protected:
  void SetUp() override {
    SystemFontTest::SetUp();
    std::vector<std::string> files;
    for (const std::string& file : testsupport::PackageFontFiles()) {
      if (file.find("dejavu") == std::string::npos) files.push_back(file);
    }
    platform::SetFontSetFiles(&files);
  }
  void TearDown() override {
    if (!added_.empty()) platform::RemovePrivateFontFile(added_);
    SystemFontTest::TearDown();
  }
  void Add(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = game_.Write(name, bytes);
    added_ = path.string();
    ASSERT_EQ(platform::AddPrivateFontFile(added_), 0);
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  testsupport::TempFolder game_;
  std::string added_;
};

TEST_F(PrivateFileTest, BitmapOnlyFacesDrawWholeTextWithoutGreyLevels) {
  testsupport::BdfFont bdf;
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) row.push_back((x + y) % 3 == 0 || y == 15 ? '#' : '.');
    rows.push_back(row);
  }
  bdf.glyphs.push_back({'A', 8, rows, 0, -2});
  // An advance far past any cell: the drawn extent is cut at the cell.
  bdf.glyphs.push_back({'W', 200, rows, 0, -2});
  bdf.glyphs.push_back({' ', 8, {}, 0, 0});
  Add("bitmap.bdf", testsupport::WriteBdfFont(bdf));
  ASSERT_EQ(ZiDiv::IsFontFaceInstalled("Ostel Bitmap", -1), 1);
  const int font = ZiDiv::CreateFontToHandle("Ostel Bitmap", 16, 4, 0x22, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  FontHandleData* f = ZiDiv::GetFontHandleData(font);
  EXPECT_EQ(f->gdi->text_out, 1);
  EXPECT_EQ(f->type, 0);  // the anti-aliasing is dropped
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"WA", 0, -1, font, 0), 208);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 20, u"A A", -1, 0xFFFFFF, font, 0, 0), 0);
  std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight, 0);
  for (int pen : {0, 16}) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (rows[y][x] == '#') expected[static_cast<size_t>(20 + y) * kWidth + 10 + pen + x] = 0xFFFFFF;
      }
    }
  }
  EXPECT_EQ(ScreenPixels(), expected);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(10, 60, u"WA", -1, 0xFFFFFF, font, 0, 0), 0);
}

TEST_F(PrivateFileTest, ALeadingAsLargeAsTheCellKeepsTheFirstSize) {
  // DejaVu Sans with an hhea line gap of 32,767 units: the external leading alone is taller
  // than the cell, which leaves no em to grow into.
  std::string bytes = ReadFile(testsupport::PackageFontFile("DejaVuSans.ttf"));
  ASSERT_GT(bytes.size(), 1000u);
  const auto u16 = [&](size_t at) { return (uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]); };
  const int tables = u16(4);
  size_t hhea = 0;
  for (int i = 0; i < tables; ++i) {
    if (bytes.compare(12 + 16 * i, 4, "hhea") == 0) {
      hhea = (size_t(uint8_t(bytes[12 + 16 * i + 8])) << 24) | (size_t(uint8_t(bytes[12 + 16 * i + 9])) << 16) |
             (size_t(uint8_t(bytes[12 + 16 * i + 10])) << 8) | uint8_t(bytes[12 + 16 * i + 11]);
    }
  }
  ASSERT_NE(hhea, 0u);
  bytes[hhea + 8] = '\x7F';
  bytes[hhea + 9] = '\xFF';
  Add("GapFont.ttf", bytes);
  const FreeTypeFace ft(testsupport::PackageFontFile("DejaVuSans.ttf"));
  const ModelMetrics first = ModelAt(ft.get(), 16);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 16, 4, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  const FontHandleData* f = ZiDiv::GetFontHandleData(font);
  EXPECT_EQ(f->base.extra_height, 0);
  const int cell_height = first.height + 1;
  EXPECT_EQ(f->base.cell_height, cell_height % 2 != 0 ? cell_height + 1 : cell_height);
  EXPECT_GT(ZiDiv::GetTextWidthWithFont(u"AV", 0, -1, font, 0), 0);
}

TEST_F(SystemFontTest, KerningTablesAreSortedAndScaledDown) {
  const FreeTypeFace ft(testsupport::PackageFontFile("DejaVuSans.ttf"));
  for (int type : {0, 0x12}) {
    SCOPED_TRACE(type);
    const int scale = type == 0x12 ? 4 : 1;
    const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 20, 4, type, 7, -1, 0, -1);
    ASSERT_GE(font, 0);
    const FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_GT(f->base.kerning_pair_count, 1000u);
    for (uint32_t i = 1; i < f->base.kerning_pair_count; ++i) {
      const uint32_t a = f->kerning[i - 1].first << 16 | f->kerning[i - 1].second;
      const uint32_t b = f->kerning[i].first << 16 | f->kerning[i].second;
      ASSERT_LE(a, b) << i;
    }
    // The amount at the supersampled size, divided down with a quarter added.
    const int h = scale * 20;
    const ModelMetrics first = ModelAt(ft.get(), h);
    const int leading = first.internal + first.external;
    const int a = static_cast<int>(static_cast<float>(h) / (1.0f - static_cast<float>(leading) / first.height)) - h;
    const double em = ModelAt(ft.get(), h + a).em;
    auto pixels_of = [&](uint32_t first, uint32_t second) {
      FT_Vector kern{};
      FT_Get_Kerning(ft.get(), FT_Get_Char_Index(ft.get(), first), FT_Get_Char_Index(ft.get(), second),
                     FT_KERNING_UNSCALED, &kern);
      return static_cast<int>(std::lround(kern.x * em / ft.get()->units_per_EM));
    };
    bool found = false;
    int wrong = 0, rounded_by_the_quarter = 0;
    for (uint32_t i = 0; i < f->base.kerning_pair_count; ++i) {
      const int pixels = pixels_of(f->kerning[i].first, f->kerning[i].second);
      if (f->kerning[i].amount != (pixels + scale / 4) / scale) ++wrong;
      if ((pixels + scale / 4) / scale != pixels / scale) ++rounded_by_the_quarter;
      if (f->kerning[i].first == 'A' && f->kerning[i].second == 'V') found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(wrong, 0);
    // The quarter changes some amounts at four times the size, so the rows above show it.
    if (scale == 4) {
      EXPECT_GT(rounded_by_the_quarter, 0);
    }
  }
}

TEST_F(SystemFontTest, UnknownVariationSequencesShowTheBaseCharacter) {
  const int font = ZiDiv::CreateFontToHandle("IPAGothic", 24, 4, 0, 1, -1, 0, -1);
  ASSERT_GE(font, 0);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"葛󠄀", 0, -1, font, 0),
            ZiDiv::GetTextWidthWithFont(u"葛", 0, -1, font, 0));
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"葛", -1, 0xFFFFFF, font, 0, 0), 0);
  const std::vector<uint32_t> plain = ScreenPixels();
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"葛󠄀", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ScreenPixels(), plain);
}

TEST_F(SystemFontTest, TextWiderThanTheFontScreenIsCutAtItsEdge) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 24, 4, 0, 7, -1, 0, -1);
  ASSERT_GE(font, 0);
  const std::u16string text(200, u'W');
  ASSERT_GT(ZiDiv::GetTextWidthWithFont(text.c_str(), 0, -1, font, 0), 4 * kWidth);
  ZiDiv::SetBlendModeAndParam(1, 200);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(0, 0, text.c_str(), -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::DrawScaledTextCore(0.0f, 40.0f, 2.0, 2.0, text.c_str(), -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::DrawRotatedTextCore(100, 150, 1.0, 1.0, 0.0, 0.0, 0.5, 0xFFFFFF, font, 0, 0,
                                       text.c_str(), -1),
            0);
  ZiDiv::SetBlendModeAndParam(0, 255);
  // The last column of the screen has ink.
  const std::vector<uint32_t> pixels = ScreenPixels();
  bool right_edge = false;
  for (int y = 0; y < 30; ++y) right_edge |= pixels[static_cast<size_t>(y) * kWidth + kWidth - 2] != 0;
  EXPECT_TRUE(right_edge);
}

}  // namespace

namespace {

// A platform that refuses the character sets a case names, recording every try.
struct RefusingPlatform {
  std::vector<int> refused;
  std::vector<int> tries;
  int font = 0;  // the object handed out
};

void* RefuseOrMake(const std::string&, int char_set_index, void* context) {
  auto* platform = static_cast<RefusingPlatform*>(context);
  platform->tries.push_back(char_set_index);
  for (int refused : platform->refused) {
    if (refused == char_set_index) return nullptr;
  }
  return &platform->font;
}

// The pairs of a face as it reads them: three of one key, a first code above 0x7FFF, the
// largest key, and one that sorts first. The table puts them in unsigned key order, the pairs of
// one key the last read first, with each amount divided down by the scale with a quarter of it
// added, cut toward zero (the amounts below worked by hand for each scale).
TEST(KerningTable, PairsAreSortedByUnsignedKeyTheLastReadFirstAndScaledDown) {
  const platform::GdiKerningPair read[] = {
      {0x8000, 1, 8}, {0x41, 2, -6}, {0x41, 0x56, -3}, {0x41, 0x56, -9},
      {0x41, 0x56, 5}, {0xFFFF, 0xFFFF, -13}, {0x20, 0x41, 3},
  };
  // The order of the table, as indices into `read`.
  const int order[] = {6, 1, 4, 3, 2, 0, 5};
  struct Case {
    int scale;
    int amounts[7];  // in table order
  };
  const Case cases[] = {
      {1, {3, -6, 5, -9, -3, 8, -13}},
      {4, {1, -1, 1, -2, 0, 2, -3}},   // (-6 + 1) / 4 = -1
      {8, {0, 0, 0, 0, 0, 1, -1}},     // (-13 + 2) / 8 = -1, (8 + 2) / 8 = 1
      {16, {0, 0, 0, 0, 0, 0, 0}},     // (-13 + 4) / 16 = 0
  };
  for (const Case& c : cases) {
    ZiDiv::KerningPair* table = ZiDiv::BuildKerningTable(read, 7, c.scale);
    ASSERT_NE(table, nullptr) << c.scale;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(table[i].first, read[order[i]].first) << c.scale << " " << i;
      EXPECT_EQ(table[i].second, read[order[i]].second) << c.scale << " " << i;
      EXPECT_EQ(table[i].amount, c.amounts[i]) << c.scale << " " << i;
      EXPECT_EQ(table[i].reserved, 0) << c.scale << " " << i;
    }
    ZiDiv::FreeTrackedMemory(table);
  }
  EXPECT_EQ(ZiDiv::BuildKerningTable(read, 0, 1), nullptr);
}

// A pair count that no memory holds (one the allocator refuses, one whose size does not even
// fit a size) makes no table, and says that the temporary list could not be had, once each.
TEST(KerningTable, ACountBeyondMemoryMakesNoTableAndLogsTheTemporaryListsFailure) {
  log_folder::LogFolder log;
  const platform::GdiKerningPair one{0x41, 0x56, -3};
  for (const size_t count : {size_t{1} << 50, SIZE_MAX}) {
    EXPECT_EQ(ZiDiv::BuildKerningTable(&one, count, 4), nullptr) << count;
  }
  const std::string text = log.Read();
  const std::string line = "カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont";
  size_t lines = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_EQ(text.find("カーニングペア情報を格納するメモリの確保に失敗しました"), std::string::npos) << text;
}

TEST(NamedFaceFallbacks, TheAskedSetThenTheDefaultSetThenTheJapaneseSet) {
  struct Case {
    int asked;
    std::vector<int> refused;
    std::vector<int> tries;
    bool made;
  };
  const Case cases[] = {
      {2, {}, {2}, true},
      {2, {2}, {2, 0}, true},
      // Refused in the asked set and in the default set (GDI's 1), made in the Japanese set (128).
      {2, {2, 0}, {2, 0, 1}, true},
      {5, {5, 0, 1}, {5, 0, 1}, false},
  };
  for (const Case& c : cases) {
    log_folder::LogFolder log;
    RefusingPlatform platform{c.refused, {}, 0};
    void* made = ZiDiv::MakeNamedFaceFont("Some Face", c.asked, RefuseOrMake, &platform);
    EXPECT_EQ(platform.tries, c.tries) << c.asked;
    EXPECT_EQ(made != nullptr, c.made) << c.asked;
    // Only a face made in none of the sets is logged.
    const std::string text = log.Read();
    const size_t at = text.find("指定のフォントの作成に失敗しました\r\n");
    if (c.made) {
      EXPECT_EQ(text, "") << c.asked;
    } else {
      EXPECT_NE(at, std::string::npos) << c.asked << text;
    }
  }
}

}  // namespace
