// Font handles: creation rules, settings and queries, character images, the default font and
// its settings, the rebuild of every font; and the default font's built-in fallback over the
// software graphics front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/system_services.h"
#include "media/core/neighbour_hooks.h"
#include "media/file/archive_codec.h"
#include "media/font/font_file.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/font/text_draw.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/font/cell_model.h"
#include "tests/media/font/font_fixture.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/support/builtin_font_image.h"
#include "tests/support/font_file_writer.h"
#include "media/core/async_load.h"
#include "media/core/thread.h"

namespace font_test {

using ZiDiv::FontHandleData;

struct CreateCase {
  std::string name;
  int screen_bits;
  int size, thickness, type, edge;
  int want_size, want_thickness, want_type, want_edge;
};

class CreateTest : public FontTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateTest, Settings) {
  const CreateCase& c = GetParam();
  Recorded().screen_bits = c.screen_bits;
  StartModule();
  const int font = ZiDiv::CreateFontToHandle("Some Face", c.size, c.thickness, c.type, 0, c.edge, 1, -1);
  ASSERT_GE(font, 0);
  char16_t face[256];
  int size = 0, thickness = 0, type = 0, char_set = 0, edge = 0, italic = 0;
  ASSERT_EQ(ZiDiv::GetFontHandleSettings(face, &size, &thickness, font, &type, &char_set, &edge, &italic), 0);
  EXPECT_EQ(size, c.want_size);
  EXPECT_EQ(thickness, c.want_thickness);
  EXPECT_EQ(type, c.want_type);
  EXPECT_EQ(edge, c.want_edge);
  EXPECT_EQ(italic, 1);
  EXPECT_EQ(char_set, 0);
  EXPECT_EQ(std::u16string(face), u"Fake Sans");  // the face the source made
  EXPECT_EQ(ZiDiv::GetFontSize(font), c.want_size);
  EXPECT_EQ(ZiDiv::GetFontHandleSettings(nullptr, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CreateTest,
    ::testing::Values(CreateCase{"defaults", 32, -1, -1, -1, -1, 16, 6, 0, 0},
                      CreateCase{"edge_bit_default_edge", 32, 20, 3, 1, -1, 20, 3, 1, 1},
                      CreateCase{"edge_without_edge_bit", 32, 20, 3, 2, 4, 20, 3, 2, 0},
                      CreateCase{"edge_kept", 32, 20, 3, 0x23, 3, 20, 3, 0x23, 3},
                      CreateCase{"eight_bit_drops_antialiasing", 8, 16, 6, 0x22, -1, 16, 6, 0, 0},
                      CreateCase{"eight_bit_keeps_edge", 8, 16, 6, 0x23, 2, 16, 6, 1, 2}),
    [](const ::testing::TestParamInfo<CreateCase>& i) { return i.param.name; });

TEST_F(FontTest, CharacterSetsGiveCodeFormats) {
  StartModule();
  const int shift_jis = ZiDiv::CreateFontToHandle(nullptr, 16, -1, 0, 1, -1, 0, -1);
  EXPECT_EQ(Font(shift_jis)->base.code_format, 932);
  EXPECT_EQ(ZiDiv::GetFontTextFormat(shift_jis), 932);
  const int plain = ZiDiv::CreateFontToHandle(nullptr, 16, -1, 0, 0, -1, 0, -1);
  EXPECT_EQ(Font(plain)->base.code_format, 0xFFFF);
  EXPECT_EQ(ZiDiv::GetFontTextFormat(plain), ZiDiv::GetCharCodeFormat());
  const int derived = ZiDiv::CreateFontToHandle(nullptr, 16, -1, 0, -1, -1, 0, -1);
  EXPECT_EQ(Font(derived)->base.char_set_index, ZiDiv::GetCharSetIndex());
  EXPECT_EQ(Font(derived)->face_test, 1);
  ASSERT_EQ(ZiDiv::SetFontTextFormat(1252, derived), 0);
  EXPECT_EQ(ZiDiv::GetFontTextFormat(derived), 1252);
  EXPECT_EQ(ZiDiv::GetFontTextFormat(-2), -1);  // callers resolve -2 first
}

TEST_F(FontTest, EachCharacterSetIndexGivesItsCodeFormat) {
  StartModule();
  const struct {
    const char* name;
    int index;
    int code_format;  // 0xFFFF: none, the narrow default applies
  } rows[] = {
      {"default", 0, 0xFFFF}, {"Shift-JIS", 1, 932}, {"Hangul", 2, 949},  {"Big5", 3, 950},
      {"GB2312", 4, 936},     {"ANSI 1252", 5, 1252}, {"ANSI 32764", 6, 32764}, {"UTF-8", 7, 65001},
  };
  for (const auto& row : rows) {
    const int font = ZiDiv::CreateFontToHandle(nullptr, 16, -1, 0, row.index, -1, 0, -1);
    ASSERT_GE(font, 0) << row.name;
    EXPECT_EQ(Font(font)->base.char_set_index, row.index) << row.name;
    EXPECT_EQ(Font(font)->base.code_format, row.code_format) << row.name;
    EXPECT_EQ(Font(font)->face_test, 0) << row.name;
    EXPECT_EQ(ZiDiv::GetFontTextFormat(font), row.code_format == 0xFFFF ? ZiDiv::GetCharCodeFormat() : row.code_format)
        << row.name;
  }
}

TEST_F(FontTest, BadHandlesChangeNothing) {
  StartModule();
  const int font = MakeFont(0);
  ZiDiv::DeleteHandle(font);
  EXPECT_EQ(ZiDiv::IsFontHandleValid(font), 0);
  EXPECT_EQ(ZiDiv::GetFontSize(font), -1);
  EXPECT_EQ(ZiDiv::GetFontSpacing(font), -1);
  EXPECT_EQ(ZiDiv::GetFontCacheUsesTexture(font), -1);
  EXPECT_EQ(ZiDiv::SetFontSpacing(3, font), -1);
  EXPECT_EQ(ZiDiv::SetFontLineSpacing(3, font), -1);
  EXPECT_EQ(ZiDiv::GetFontHandleData(0x12345), nullptr);
  EXPECT_EQ(ZiDiv::RegisterFontCharImage(font, "a", 5, 0, 0, 8), -1);
}

TEST_F(FontTest, LostFlagsAreSetOnDeletion) {
  StartModule();
  const int font = MakeFont(0);
  int lost = 7;
  ASSERT_EQ(ZiDiv::SetFontHandleLostFlag(font, &lost), 0);
  EXPECT_EQ(lost, 0);
  ZiDiv::NeighbourDeleteFontHandle(font);  // the core's delete, once installed
  EXPECT_EQ(lost, 0);
  ZiDiv::InstallFontModule();
  ZiDiv::NeighbourDeleteFontHandle(font);
  EXPECT_EQ(lost, 1);
  ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
  ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
}

TEST_F(FontTest, TheLogNamesTheResetTheTextureFallbackAndABadHandle) {
  log_folder::LogFolder log;
  Recorded().hardware = 1;
  Recorded().fail_texture = true;
  StartModule();
  const int font = MakeFont(0);
  ASSERT_GT(font, 0);
  ZiDiv::DeleteHandle(font);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"a", 1, -1, font, 0), -1);
  const std::string text = log.Read();
  // The reset's lines enclose the default font's creation, in this order.
  const size_t begin = text.find("フォントの初期化を行います\r\n");
  const size_t fallback = text.find("テクスチャ文字キャッシュの作成に失敗しました\r\n");
  const size_t end = text.find("フォントの初期化は正常に終了しました\r\n");
  const size_t bad = text.find("フォントハンドル値が異常です\r\n");
  ASSERT_NE(begin, std::string::npos) << text;
  ASSERT_NE(fallback, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  ASSERT_NE(bad, std::string::npos) << text;
  EXPECT_LT(begin, fallback);
  EXPECT_LT(fallback, end);
  EXPECT_LT(end, bad);
  // What the reset does between its two lines is indented one step deeper than they are.
  const auto tabs_before = [&](size_t at) {
    size_t n = 0;
    while (at > n && text[at - 1 - n] == '\t') ++n;
    return n;
  };
  EXPECT_EQ(tabs_before(fallback), tabs_before(begin) + 1) << text;
  EXPECT_EQ(tabs_before(end), tabs_before(begin)) << text;
}

TEST_F(FontTest, The257thImageCharacterIsRefused) {
  ZiDiv::SetCharCodeFormat(65001);
  StartModule();
  const int font = MakeFont(0);
  for (int i = 0; i < 256; ++i) {
    char text[8] = {};
    ZiDiv::WriteCharCode(0x4E00 + static_cast<uint32_t>(i), 65001, text, sizeof(text));
    ASSERT_EQ(ZiDiv::RegisterFontCharImage(font, text, 1000 + i, 1, 2, 12), 0) << i;
  }
  EXPECT_EQ(ZiDiv::RegisterFontCharImage(font, "x", 5, 0, 0, 8), -1);
  // A second registration of a code replaces the first.
  EXPECT_EQ(ZiDiv::RegisterFontCharImage(font, "\xe4\xb8\x80", 77, 3, 4, 9), 0);
  FontHandleData* f = Font(font);
  EXPECT_EQ(f->char_image_count, 256);
  const ZiDiv::GlyphCacheEntry* image = ZiDiv::FindGlyph(f, 0x4E00, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->slot_index, 77);
  EXPECT_EQ(image->advance, 9);
  EXPECT_EQ(image->image, 1);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(image->height, 16);
  // Image characters are never rendered.
  EXPECT_EQ(ZiDiv::CacheTextGlyphs(f, u"\u4E01\u4E02", -1, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(FakeSource().rendered.empty());
}

// An image character stands for its character alone: the same character with a variation
// selector is another character, whose glyph is looked up and rendered as any other.
TEST_F(FontTest, AnImageCharacterIsNotTakenForItsVariationSequence) {
  ZiDiv::SetCharCodeFormat(65001);
  StartModule();
  const int font = MakeFont(0);
  ASSERT_EQ(ZiDiv::RegisterFontCharImage(font, "\xe4\xb8\x80", 77, 3, 4, 9), 0);  // U+4E00
  FontHandleData* f = Font(font);
  EXPECT_EQ(ZiDiv::CacheTextGlyphs(f, u"\u4E00\U000E0100", -1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(FakeSource().rendered, (std::vector<uint32_t>{0x4E00}));
  const ZiDiv::GlyphCacheEntry* sequence = ZiDiv::FindGlyph(f, 0x4E00, 0xE0100);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->image, 0);
  EXPECT_EQ(sequence->variant, 0xE0100u);
  const ZiDiv::GlyphCacheEntry* image = ZiDiv::FindGlyph(f, 0x4E00, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->image, 1);
  EXPECT_EQ(image->slot_index, 77);
  EXPECT_EQ(FakeSource().rendered.size(), 1u);
}

TEST_F(FontTest, DefaultSettingsFollowTheirRules) {
  ZiDiv::SetDefaultFontSize(-1);
  ZiDiv::SetDefaultFontSettings(u"Face", -5, -5, 0, 0, 2, 0);
  StartModule();  // the marks keep what was set before the start
  int size = 0, thickness = 0, type = 0, edge = 0;
  ASSERT_EQ(ZiDiv::GetFontHandleSettings(nullptr, &size, &thickness, -2, &type, nullptr, &edge, nullptr), 0);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(thickness, 6);
  EXPECT_EQ(type, 1);  // edge size 2 adds the edge bit
  EXPECT_EQ(edge, 2);
}

TEST_F(FontTest, TheDefaultFontIsRebuiltWhenASettingChanges) {
  StartModule();
  const int first = ZiDiv::GetDefaultFontHandle();
  ASSERT_GE(first, 0);
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), first);  // unchanged settings keep it
  EXPECT_EQ(ZiDiv::GetFontSize(-2), 16);
  ASSERT_EQ(ZiDiv::SetDefaultFontSize(24), 0);
  const int second = ZiDiv::GetDefaultFontHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(ZiDiv::IsFontHandleValid(first), 0);
  EXPECT_EQ(ZiDiv::GetFontSize(-2), 24);
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), second);
  ZiDiv::SetDefaultFontSpacing(3);
  EXPECT_EQ(ZiDiv::GetFontSpacing(-2), 3);
  ZiDiv::SetDefaultFontType(2);
  EXPECT_EQ(ZiDiv::GetFontSpacing(-2), 3);  // the rebuilt one takes the spacing too
  EXPECT_EQ(Font(-2)->type, 2);
  // The default font's handle variable clears when the handle goes.
  ZiDiv::DeleteHandle(ZiDiv::GetDefaultFontHandle());
  EXPECT_GE(ZiDiv::GetDefaultFontHandle(), 0);
  // DeleteAllFontHandles leaves only a new default font.
  MakeFont(0);
  ZiDiv::DeleteAllFontHandles();
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->count, 1);
}

TEST_F(FontTest, TheDefaultFontIsKeptOnlyWhileEveryComparedSettingHolds) {
  struct Settings {
    const char16_t* face = u"Fake Sans";  // the face the fake source makes
    int size = 16, thickness = 6, type = 0, char_set = 1, edge = 1, italic = 0;
  };
  struct Row {
    const char* name;
    Settings base;
    Settings changed;
    bool rebuilt;
  };
  auto with = [](Settings s, auto change) {
    change(s);
    return s;
  };
  const Settings plain;
  const Settings edged = with(plain, [](Settings& s) { s.type = 1; s.edge = 1; });
  const Row rows[] = {
      {"same settings", plain, plain, false},
      {"an empty face", plain, with(plain, [](Settings& s) { s.face = u""; }), false},
      {"another face", plain, with(plain, [](Settings& s) { s.face = u"Other Face"; }), true},
      {"size", plain, with(plain, [](Settings& s) { s.size = 20; }), true},
      {"thickness", plain, with(plain, [](Settings& s) { s.thickness = 3; }), true},
      {"type", plain, with(plain, [](Settings& s) { s.type = 2; }), true},
      {"character set", plain, with(plain, [](Settings& s) { s.char_set = 2; }), true},
      {"italic", plain, with(plain, [](Settings& s) { s.italic = 1; }), true},
      {"edge size of a plain type", plain, with(plain, [](Settings& s) { s.edge = 0; }), false},
      {"edge size of an edge type", edged, with(edged, [](Settings& s) { s.edge = 0; }), true},
  };
  for (const Row& row : rows) {
    ZiDiv::TerminateFontModule();
    ZiDiv::ResetFontModuleForTest();
    StartModule();
    auto apply = [](const Settings& s) {
      ZiDiv::SetDefaultFontSettings(s.face, s.size, s.thickness, s.type, s.char_set, s.edge, s.italic);
    };
    apply(row.base);
    const int before = ZiDiv::GetDefaultFontHandle();
    ASSERT_GE(before, 0) << row.name;
    ASSERT_EQ(ZiDiv::GetDefaultFontHandle(), before) << row.name;
    apply(row.changed);
    const int after = ZiDiv::GetDefaultFontHandle();
    ASSERT_GE(after, 0) << row.name;
    EXPECT_EQ(ZiDiv::IsFontHandleValid(before), row.rebuilt ? 0 : 1) << row.name;
    EXPECT_EQ(after == before, !row.rebuilt) << row.name;
    EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), after) << row.name << ": a second use keeps it";
  }
}

// On an 8-bit screen an anti-aliased default type is made as a plain one: the default font made
// for it is kept from one use of -2 to the next (a rebuild at every use would make a new font,
// and end the handle a caller holds, for every text drawn), and a change of the type asked for
// still rebuilds it.
TEST_F(FontTest, ADefaultFontMadeAsAnotherTypeIsKeptWhileTheAskedTypeHolds) {
  const struct {
    const char* name;
    int asked, made, edge;
  } rows[] = {{"anti-aliased", 2, 0, 0}, {"anti-aliased 8x8 with edge", 0x23, 1, 1}};
  for (const auto& row : rows) {
    ZiDiv::TerminateFontModule();
    ZiDiv::ResetFontModuleForTest();
    Recorded().screen_bits = 8;
    StartModule();
    ASSERT_EQ(ZiDiv::SetDefaultFontType(row.asked), 0) << row.name;
    const int first = ZiDiv::GetDefaultFontHandle();
    ASSERT_GE(first, 0) << row.name;
    EXPECT_EQ(Font(first)->type, row.made) << row.name;
    EXPECT_EQ(Font(first)->edge_size, row.edge) << row.name;
    EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), first) << row.name;
    EXPECT_EQ(ZiDiv::GetFontSize(-2), 16) << row.name;
    EXPECT_EQ(ZiDiv::IsFontHandleValid(first), 1) << row.name;
    EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), first) << row.name;
    ASSERT_EQ(ZiDiv::SetDefaultFontType(0x32), 0) << row.name;
    const int second = ZiDiv::GetDefaultFontHandle();
    EXPECT_NE(second, first) << row.name;
    EXPECT_EQ(ZiDiv::IsFontHandleValid(first), 0) << row.name;
    EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), second) << row.name;
  }
}

TEST_F(FontTest, ADefaultFaceOfAnotherCharacterSetRebuildsTheDefaultFont) {
  StartModule();
  ASSERT_EQ(ZiDiv::SetDefaultFontFace(nullptr, 1), 0);
  const int first = ZiDiv::GetDefaultFontHandle();
  ASSERT_GE(first, 0);
  ASSERT_EQ(ZiDiv::SetDefaultFontFace(nullptr, 1), 0);  // the same set keeps it
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), first);
  ASSERT_EQ(ZiDiv::SetDefaultFontFace(nullptr, 2), 0);
  const int second = ZiDiv::GetDefaultFontHandle();
  EXPECT_EQ(ZiDiv::IsFontHandleValid(first), 0);
  EXPECT_EQ(Font(second)->base.char_set_index, 2);
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), second);
}

// A screen-mode change ends the font module and starts it again; what the module hands the
// graphics front end to keep across it gives the new default font the old one's settings and
// spacing. With no default font there is nothing to keep.
TEST_F(FontTest, TheDefaultFontSettingsKeptAcrossARestartComeBack) {
  struct Settings {
    char16_t face[ZiDiv::kFontFaceUnits] = {};
    int size = 0, thickness = 0, type = 0, char_set = 0, edge = 0, italic = 0, spacing = 0;
  };
  const auto read = [] {
    Settings s;
    EXPECT_EQ(ZiDiv::GetFontHandleSettings(s.face, &s.size, &s.thickness, -2, &s.type, &s.char_set, &s.edge,
                                           &s.italic),
              0);
    s.spacing = ZiDiv::GetFontSpacing(-2);
    return s;
  };
  ZiDiv::InstallFontModule();
  EXPECT_EQ(ZiDiv::KeepDefaultFontSettings(), -1) << "no module, no default font";
  StartModule();
  const Settings start = read();
  ZiDiv::SetDefaultFontSettings(u"Kept Face", 22, 3, 0x12, 1, 2, 1);
  ZiDiv::SetDefaultFontSpacing(4);
  ASSERT_GE(ZiDiv::GetDefaultFontHandle(), 0);
  const Settings before = read();
  ASSERT_NE(before.size, start.size);
  ASSERT_EQ(before.spacing, 4);
  ASSERT_EQ(ZiDiv::KeepDefaultFontSettings(), 0);
  ZiDiv::TerminateFontModule();
  ASSERT_EQ(ZiDiv::RestoreDefaultFontSettings(), 0);
  EXPECT_EQ(ZiDiv::RestoreDefaultFontSettings(), -1) << "given back once";
  StartModule();
  const Settings after = read();
  EXPECT_EQ(std::u16string(after.face), std::u16string(before.face));
  EXPECT_EQ(after.size, 22);
  EXPECT_EQ(after.thickness, before.thickness);
  EXPECT_EQ(after.type, before.type);
  EXPECT_EQ(after.char_set, before.char_set);
  EXPECT_EQ(after.edge, before.edge);
  EXPECT_EQ(after.italic, before.italic);
  EXPECT_EQ(after.spacing, 4);
  ZiDiv::SetGraphicsFontHooks(nullptr, nullptr);
  ZiDiv::SetGraphicsFontSettingsHooks(nullptr, nullptr);
}

TEST_F(FontTest, RecreateAllFontsKeepsValuesSpacingAndOverrides) {
  StartModule();
  const int a = MakeFont(0x13, 2, 20);
  const int b = MakeFont(0);
  ZiDiv::SetFontSpacing(4, a);
  ZiDiv::SetFontLineSpacing(30, a);
  ZiDiv::SetFontTextFormat(932, b);
  ZiDiv::RegisterFontCharImage(b, "q", 55, 0, 0, 7);
  const testsupport::Bytes file = [] {
    testsupport::FontFileContents contents = testsupport::BuiltInFontFileContents();
    contents.glyphs.push_back(testsupport::MakeFontFileGlyph('A', 0, {"#.", ".#"}, 0, 0, 3));
    return testsupport::WriteFontFile(contents);
  }();
  ZiDiv::FontCreateParams params{};
  const int c = ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), 2, -1, 0);
  ASSERT_GE(c, 0);
  ZiDiv::SetFontSpacing(-1, c);
  const int default_font = ZiDiv::GetDefaultFontHandle();
  ASSERT_NE(ZiDiv::FindGlyph(Font(a), 'A', 0), nullptr);
  const FontHandleData* old_a = Font(a);
  (void)old_a;

  ASSERT_EQ(ZiDiv::RecreateAllFonts(), 0);
  ASSERT_EQ(ZiDiv::IsFontHandleValid(a), 1);
  ASSERT_EQ(ZiDiv::IsFontHandleValid(b), 1);
  ASSERT_EQ(ZiDiv::IsFontHandleValid(c), 1);
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), default_font);
  EXPECT_EQ(Font(a)->spacing, 4);
  EXPECT_EQ(Font(a)->line_spacing_on, 1);
  EXPECT_EQ(Font(a)->line_spacing, 30);
  EXPECT_EQ(Font(a)->type, 0x13);
  EXPECT_EQ(Font(a)->edge_size, 2);
  EXPECT_EQ(Font(a)->base.size, 20);
  EXPECT_EQ(Font(a)->code_table[static_cast<unsigned char>('A')].cached, 0);  // a new, empty cache
  EXPECT_EQ(Font(b)->text_format, 932);
  EXPECT_EQ(Font(b)->line_spacing_on, 0);
  EXPECT_EQ(Font(b)->char_image_count, 1);
  EXPECT_EQ(Font(c)->from_file, 1);
  EXPECT_EQ(Font(c)->edge_size, 2);
  EXPECT_EQ(Font(c)->spacing, -1);
  EXPECT_NE(ZiDiv::FindGlyph(Font(c), 'A', 0), nullptr);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->count, 4);
  ZiDiv::TerminateFontModule();
  EXPECT_EQ(ZiDiv::RecreateAllFonts(), -1);
}

TEST_F(FontTest, ModuleStartAndEndEachRunOnce) {
  EXPECT_EQ(ZiDiv::TerminateFontModule(), -1);
  StartModule();
  EXPECT_EQ(ZiDiv::InitializeFontModule(), -1);
  EXPECT_EQ(ZiDiv::GetIdeographicSpaceCode(), 0x3000u);
  EXPECT_EQ(ZiDiv::TerminateFontModule(), 0);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->initialised, 0);
}

// An edge wider than 4 is stamped with a disc image of side 2 x edge + 1 that holds the image
// library's filled circle: every row as wide as the circle's outline reaches in it, which is
// wider than the points within the radius (edge 5: 97 pixels against 81).
TEST_F(FontTest, AnEdgeAbove4StampsTheFilledCircleOfItsSize) {
  StartModule();
  // Edge 5, worked by hand: half-widths 5, 5, 5, 4, 3, 2 from the centre row out.
  const int widths5[11] = {5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5};
  for (const int edge : {5, 6, 9, 13}) {
    SCOPED_TRACE(edge);
    const ZiDiv::FontHandleData* f = Font(MakeFont(0x23, edge));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->edge_size, edge);
    const ZiDiv::BASEIMAGE& disc = f->edge_disc;
    const int side = 2 * edge + 1;
    ASSERT_EQ(disc.width, side);
    ASSERT_EQ(disc.height, side);
    for (int y = 0; y < side; ++y) {
      int inside = 0;
      for (int x = 0; x < side; ++x) {
        const uint8_t p = static_cast<const uint8_t*>(disc.pixels)[y * disc.pitch + x];
        ASSERT_EQ(p != 0, InEdgeDisc(edge, x - edge, y - edge)) << "pixel " << x << "," << y;
        if (p != 0) {
          EXPECT_EQ(p, 255);
          ++inside;
        }
      }
      if (edge == 5) {
        EXPECT_EQ(inside, widths5[y]) << "row " << y;
      }
    }
  }
}

TEST(BuiltInFontTest, BitmapTextDecodesToTheShapes) {
  size_t length = 0;
  const char* text = ZiDiv::BuiltInFontBitmapText(&length);
  const int64_t packed_size = ZiDiv::DecodeBase64Block(text, length, nullptr, 0);
  ASSERT_GT(packed_size, 0);
  std::vector<uint8_t> packed(static_cast<size_t>(packed_size));
  ASSERT_EQ(ZiDiv::DecodeBase64Block(text, length, packed.data(), packed.size()), packed_size);
  const int64_t size = ZiDiv::DecompressArchiveLz(packed.data(), packed.size(), nullptr, 0);
  std::vector<uint8_t> bitmap(static_cast<size_t>(size));
  ASSERT_EQ(ZiDiv::DecompressArchiveLz(packed.data(), packed.size(), bitmap.data(), bitmap.size()), size);
  EXPECT_EQ(bitmap, testsupport::BuildBuiltInFontBitmap());
  // 'A' row 1 (the first doubled row of dots .###.): pixels 2 to 4 set. Row y of the image
  // is file row 255 - y, 16 bytes each, after 62 header bytes; 'A' is cell (1, 4).
  const int y = 4 * 16 + 1;
  EXPECT_EQ(bitmap[62 + static_cast<size_t>(255 - y) * 16 + 1], 0x38);
  EXPECT_EQ(bitmap.size(), 62u + 16 * 256);
}

// The font module over the real software front end: no glyph source can make a font, so the
// default font is the built-in bitmap font.
class BuiltInFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font_test::ResetSoftwareFontState();
    ZiDiv::SetGlyphSource(ZiDiv::AbsentGlyphSource());
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(64, 48));
  }
  void TearDown() override {
    font_test::ResetSoftwareFontState();
    ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
    ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
  }
};

TEST_F(BuiltInFallbackTest, DefaultFontIsTheBuiltInBitmapFont) {
  ASSERT_EQ(ZiDiv::IsFontModuleInitialised(), 1);
  const int font = ZiDiv::GetDefaultFontHandle();
  ASSERT_GE(font, 0);
  EXPECT_EQ(ZiDiv::IsDefaultFontBuiltIn(), 1);
  FontHandleData* f = ZiDiv::GetFontHandleData(-2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->from_file, 1);
  EXPECT_EQ(f->texture_cache, 0);
  EXPECT_EQ(f->char_image_count, 128);
  for (uint32_t code = 0; code < 128; ++code) {
    const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, code, 0);
    ASSERT_NE(g, nullptr) << code;
    EXPECT_EQ(g->image, 1);
    EXPECT_EQ(g->advance, 8);
    EXPECT_EQ(g->kerning_count, 0u);
    EXPECT_EQ(g->slot_index, ZiDiv::GetBuiltInFontGraph(static_cast<int>(code)));
    int w = 0, h = 0;
    ASSERT_EQ(ZiDiv::GetGraphDimensions(g->slot_index, &w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 16);
  }
  EXPECT_EQ(ZiDiv::FindGlyph(f, 200, 0), nullptr);  // no glyphs of its own
  // Unchanged settings keep it; the graphs stay.
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), font);
  // A restore rebuilds it with the same value and its characters.
  ASSERT_EQ(ZiDiv::RunGraphicsRestore(), 0);
  EXPECT_EQ(ZiDiv::GetDefaultFontHandle(), font);
  EXPECT_EQ(ZiDiv::GetFontHandleData(-2)->char_image_count, 128);
  // Graphics end ends the module and releases the graphs.
  const int graph = ZiDiv::GetBuiltInFontGraph(65);
  ZiDiv::EndGraphicsSystem();
  EXPECT_EQ(ZiDiv::IsFontModuleInitialised(), 0);
  EXPECT_EQ(ZiDiv::GetBuiltInFontGraph(65), -1);
  EXPECT_EQ(ZiDiv::IsGraphHandleValid(graph), 0);
}

// The module's end (as a change of screen mode ends it, with the graphics kept) gives back the
// 128 graphs of the built-in characters: a new start cuts its own.
TEST_F(BuiltInFallbackTest, TheModulesEndReleasesTheBuiltInGraphs) {
  ASSERT_GE(ZiDiv::GetDefaultFontHandle(), 0);
  std::vector<int> graphs;
  for (int i = 0; i < 128; ++i) graphs.push_back(ZiDiv::GetBuiltInFontGraph(i));
  ASSERT_GE(graphs[0], 0);
  ASSERT_GE(graphs[127], 0);
  ASSERT_EQ(ZiDiv::TerminateFontModule(), 0);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(ZiDiv::IsGraphHandleValid(graphs[static_cast<size_t>(i)]), 0) << i;
    EXPECT_EQ(ZiDiv::GetBuiltInFontGraph(i), -1) << i;
  }
}

TEST_F(BuiltInFallbackTest, LostGraphsAreMadeAgain) {
  ZiDiv::GetDefaultFontHandle();
  const int graph = ZiDiv::GetBuiltInFontGraph(0);
  ZiDiv::ReleaseGraphHandle(graph);
  EXPECT_EQ(ZiDiv::GetBuiltInFontGraph(0), -1);
  const int font = ZiDiv::GetDefaultFontHandle();
  ASSERT_GE(font, 0);
  EXPECT_GE(ZiDiv::GetBuiltInFontGraph(0), 0);
  EXPECT_EQ(ZiDiv::GetFontHandleData(-2)->char_image_count, 128);
}

}  // namespace font_test

namespace font_test {

// Creation on a loader thread: the handle comes back at once, and every use waits for it.
class AsyncFontTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_EQ(ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()), 0);
    ASSERT_EQ(ZiDiv::CreateAsyncLoadThreads(2), 0);
  }
  void TearDown() override {
    ZiDiv::StopAsyncLoadThreads();
    ZiDiv::TerminateAsyncLoadSystem();
    FontTest::TearDown();
  }
};

TEST_F(AsyncFontTest, FontsAreMadeOnALoaderThread) {
  StartModule();
  ZiDiv::FontCreateParams params{};
  const int font = ZiDiv::CreateFontHandleCore(&params, u"Face", 20, 5, 0x13, 0, 3, 0, -1, 1);
  ASSERT_GE(font, 0);
  FontHandleData* f = ZiDiv::GetFontHandleData(font);  // waits for the load
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->header.async_load_count, 0);
  EXPECT_NE(FakeSource().created_on, std::this_thread::get_id());  // made by a loader
  EXPECT_EQ(f->base.size, 20);
  EXPECT_EQ(f->edge_size, 3);
  EXPECT_NE(ZiDiv::FindGlyph(f, 'A', 0), nullptr);

  const testsupport::Bytes file = testsupport::WriteFontFile(testsupport::BuiltInFontFileContents());
  const int from_file = ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), 1, -1, 1);
  ASSERT_GE(from_file, 0);
  ASSERT_NE(ZiDiv::GetFontHandleData(from_file), nullptr);
  EXPECT_EQ(ZiDiv::GetFontHandleData(from_file)->type, 1);
  EXPECT_NE(Recorded().cache_made_on, std::this_thread::get_id());  // its cache made by a loader

  // A failed set-up deletes the handle.
  FakeSource().fail_create = true;
  const int failed = ZiDiv::CreateFontHandleCore(&params, u"Face", 20, 5, 0, 0, -1, 0, -1, 1);
  ASSERT_GE(failed, 0);
  EXPECT_EQ(ZiDiv::IsFontHandleValid(failed), 0);  // finishes the load, which deletes it
  const testsupport::Bytes bad = {'F', 'N', 'T', 'X'};
  const int bad_file = ZiDiv::CreateFontFromFileImage(&params, bad.data(), bad.size(), 0, -1, 1);
  EXPECT_EQ(ZiDiv::IsFontHandleValid(bad_file), 0);
}

// A default font that cannot be made from the system falls back to the built-in font file, which
// is loaded as the asynchronous switch says; the default font itself is always made at once.
TEST_F(AsyncFontTest, TheBuiltInFallbackIsLoadedAsTheAsynchronousSwitchSays) {
  StartModule();
  FakeSource().fail_create = true;
  const std::thread::id here = std::this_thread::get_id();
  struct Row {
    const char* name;
    int async;
    int size;
  };
  for (const Row& row : {Row{"switch_off", 0, 20}, Row{"switch_on", 1, 21}}) {
    SCOPED_TRACE(row.name);
    Recorded().cache_made_on = std::thread::id();
    ZiDiv::SetAsyncLoadFlag(row.async);
    // Rebuilds the default font now (the recording graphics cut no built-in graphs, so the
    // fallback is made again on each change).
    ASSERT_EQ(ZiDiv::SetDefaultFontSize(row.size), 0);
    ZiDiv::SetAsyncLoadFlag(0);
    const std::thread::id cache_made_on = Recorded().cache_made_on;
    EXPECT_EQ(FakeSource().created_on, here);  // the system font was tried at once
    EXPECT_EQ(ZiDiv::IsDefaultFontBuiltIn(), 1);
    EXPECT_EQ(cache_made_on == here, row.async == 0);
    FontHandleData* f = ZiDiv::GetFontHandleData(-2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->header.async_load_count, 0);
    EXPECT_EQ(f->from_file, 1);
    EXPECT_EQ(f->base.size, 16);  // the built-in file's size
  }
}

}  // namespace font_test
