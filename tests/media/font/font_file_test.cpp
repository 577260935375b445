// Fonts from writer-made font data files: settings, every bit format and version, compressed
// glyphs, kerning, supplementary codes, and damaged files refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/font/font_file.h"
#include "tests/media/font/cell_model.h"
#include "tests/media/font/font_fixture.h"
#include "tests/support/font_file_writer.h"

namespace font_test {

using testsupport::Bytes;
using testsupport::FontFileContents;
using ZiDiv::FontHandleData;

// Rows of glyph pixels in the writer's notation ('#' full, hex digits levels).
const std::vector<std::string> kRowsA = {"..#5#..", ".#...#.", "#.....#", "#######", "#a...3#", "#.....#"};
// One row shorter than kRowsA, so the two shapes differ in height as well as in pixels. It serves
// both B and U+20000, which are told apart by code and draw offset.
const std::vector<std::string> kRowsB = {"######.", "#....1#", "######.", "#.....#", "######."};

// Builds four glyphs: three with pixels, then a space. The tests rely on that order, since the
// cache test compares the first three by index and a damage case edits glyph 0. The settings are
// mostly distinct numbers, so two fields read in swapped places would show up.
FontFileContents SampleContents(int version, int bit_format, bool compressed) {
  FontFileContents contents;
  contents.version = version;
  contents.face = u"Sample Mincho";
  contents.thickness = 4;
  contents.size = 12;
  contents.cell_height = 14;
  contents.extra_height = 1;
  contents.italic = 1;
  contents.max_width = 12;
  contents.char_set_index = 7;
  contents.code_format = 65001;
  contents.ascent = 11;
  contents.bit_format = bit_format;
  auto glyph = [&](uint32_t code, const std::vector<std::string>& rows, int16_t x, int16_t y) {
    testsupport::FontFileGlyph g = testsupport::MakeFontFileGlyph(code, bit_format, rows, x, y, 8);
    g.compressed = compressed;
    g.pitch += 3;  // a pitch wider than the row
    Bytes padded;
    for (size_t r = 0; r < rows.size(); ++r) {
      // The pitch has already grown by 3, so subtracting it gives the stride of the rows as first
      // made. With 4-byte rows the pitch is now 7, and row 2 is copied from bytes 8 to 11.
      const size_t row_bytes = g.pitch - 3;
      padded.insert(padded.end(), g.bits.begin() + r * row_bytes, g.bits.begin() + (r + 1) * row_bytes);
      // The filler is not zero, so a loader that steps by the row width instead of the pitch would
      // take it for pixels and fail the cell comparison.
      padded.insert(padded.end(), 3, 0xEE);
    }
    // Replaced only after the loop, which still reads the unpadded rows from here.
    g.bits = padded;
    contents.glyphs.push_back(g);
  };
  glyph('A', kRowsA, 1, 3);
  // This code does not fit in 16 bits, so it covers the long codes. The negative x here and the
  // negative y of B check that draw offsets keep their sign.
  glyph(0x20000, kRowsB, -1, 2);
  glyph('B', kRowsB, 0, -2);
  contents.glyphs.push_back({' ', false, 0, 0, 5, 0, 0, 0, {}, {}});  // a space: no bits
  // Version 0 leaves out the part of the settings that holds the kerning count, so pairs are given
  // for version 1 only. A starts two of the three pairs and B one.
  if (version == 1) contents.kerning = {{'A', 'B', -2}, {'A', 'V', -3}, {'B', 'A', 1}};
  return contents;
}

// Gives the cell model the same pixels the file was written from. The bits here are unpacked even
// when the glyph is marked compressed, so packed and plain files are held to the same expected
// cell.
SourceBitmap SourceOf(const testsupport::FontFileGlyph& g, int bit_format) {
  SourceBitmap s;
  // Bit formats 0, 1 and 2 become kinds 0, 4 and 8.
  s.kind = bit_format == 0 ? 0 : bit_format == 1 ? 4 : 8;
  s.width = g.width;
  s.height = g.height;
  s.pitch = static_cast<int>(g.pitch);
  s.origin_x = g.draw_x;
  s.origin_y = g.draw_y;
  s.advance = g.advance;
  s.bits = g.bits;
  return s;
}

// One generated file and how it is loaded. The name becomes part of the test name, so it must be
// unique and use only letters, digits and underscores.
struct FileCase {
  std::string name;
  int version;
  int bit_format;
  bool compressed;
  int edge;
  bool texture;
  // The expected font type. Its lowest bit is set when there is an edge, whatever the edge size:
  // 4-bit files give 0x12 without one and 0x13 with edge 1 or 2.
  int type;
};

class FontFileTest : public FontTest, public ::testing::WithParamInterface<FileCase> {};

// Writes a file, loads it, then compares the settings, each cached cell against the model, and the
// kerning with what went in.
TEST_P(FontFileTest, LoadsIntoTheCacheByteExact) {
  const FileCase& c = GetParam();
  // Set before StartModule so that the choice is in place when the module starts.
  Recorded().hardware = c.texture ? 1 : 0;
  StartModule();
  const FontFileContents contents = SampleContents(c.version, c.bit_format, c.compressed);
  const Bytes file = testsupport::WriteFontFile(contents);
  ZiDiv::FontCreateParams params;
  ZiDiv::CopyFontCreateDefaults(&params);
  const int handle = ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), c.edge, -1, 0);
  ASSERT_GE(handle, 0);
  FontHandleData* f = Font(handle);
  EXPECT_EQ(f->type, c.type);
  EXPECT_EQ(f->from_file, 1);
  EXPECT_EQ(f->base.size, 12);
  EXPECT_EQ(f->base.thickness, 4);
  EXPECT_EQ(f->base.italic, 1);
  EXPECT_EQ(f->base.char_set_index, 7);
  EXPECT_EQ(f->base.code_format, 65001);
  EXPECT_EQ(f->base.ascent, 11);
  EXPECT_EQ(f->base.extra_height, 1);
  EXPECT_EQ(f->base.kerning_pair_count, c.version == 1 ? 3u : 0u);
  EXPECT_EQ(std::u16string(f->face), u"Sample Mincho");
  EXPECT_EQ(std::string(f->face_narrow), "Sample Mincho");
  EXPECT_EQ(ZiDiv::GetFontTextFormat(handle), 65001);

  // Stops before index 3, the space, which has no pixels to compare and is checked on its own
  // below.
  for (size_t i = 0; i < 3; ++i) {
    const testsupport::FontFileGlyph& g = contents.glyphs[i];
    const ZiDiv::GlyphCacheEntry* slot = ZiDiv::FindGlyph(f, g.code, 0);
    ASSERT_NE(slot, nullptr) << g.code;
    const CellPixels want = ModelCell(f, SourceOf(g, c.bit_format));
    const CellPixels got = ReadCell(f, slot);
    ASSERT_EQ(got.glyph, want.glyph) << "glyph " << g.code;
    ASSERT_EQ(got.edge, want.edge) << "glyph " << g.code;
    EXPECT_EQ(slot->draw_x, g.draw_x);
    EXPECT_EQ(slot->draw_y, g.draw_y);
    // The edge widens the advance on both sides while the draw offsets stay as stored: edge 5
    // gives 8 + 10 = 18.
    EXPECT_EQ(slot->advance, 8 + 2 * c.edge);
  }
  const ZiDiv::GlyphCacheEntry* space = ZiDiv::FindGlyph(f, ' ', 0);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->advance, 5 + 2 * c.edge);
  EXPECT_EQ(space->width, 0);
  // A character with a variation selector and a code without a record have no glyph.
  EXPECT_EQ(ZiDiv::FindGlyph(f, 'A', 0xE0100), nullptr);
  EXPECT_EQ(ZiDiv::FindGlyph(f, 'Z', 0), nullptr);
  const ZiDiv::GlyphCacheEntry* a = ZiDiv::FindGlyph(f, 'A', 0);
  if (c.version == 1) {
    // An assertion, because the next lines index two entries. The pair that starts with B must not
    // be counted here.
    ASSERT_EQ(a->kerning_count, 2u);
    EXPECT_EQ(a->kerning[0].second, static_cast<uint32_t>('B'));
    EXPECT_EQ(a->kerning[1].amount, -3);
  } else {
    EXPECT_EQ(a->kerning_count, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FontFileTest,
    ::testing::Values(FileCase{"v1_bits1", 1, 0, false, 0, false, 0},
                      FileCase{"v1_bits1_packed_edge", 1, 0, true, 1, false, 1},
                      FileCase{"v1_bits4", 1, 1, false, 0, false, 0x12},
                      FileCase{"v1_bits4_edge", 1, 1, true, 2, false, 0x13},
                      FileCase{"v1_bits8", 1, 2, true, 0, false, 0x22},
                      FileCase{"v1_bits8_edge5", 1, 2, false, 5, false, 0x23},
                      FileCase{"v0_bits1", 0, 0, true, 0, false, 0},
                      FileCase{"v0_bits4", 0, 1, false, 0, false, 0x12},
                      FileCase{"v0_bits8_edge", 0, 2, true, 3, false, 0x23},
                      FileCase{"v1_bits1_texture", 1, 0, false, 0, true, 0},
                      FileCase{"v1_bits4_texture_edge", 1, 1, true, 1, true, 0x13},
                      FileCase{"v1_bits8_texture", 1, 2, false, 0, true, 0x22}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return i.param.name; });

// Checks the raw header first, then the loaded font. The sizes agree with each other: 24 header
// bytes and 49 stored info bytes make 73, which is also where the glyph data starts.
TEST_F(FontTest, TheBuiltInFileLoads) {
  StartModule();
  size_t size = 0;
  const uint8_t* file = ZiDiv::BuiltInFontFile(&size);
  ASSERT_EQ(size, 73u);
  // Reads a little-endian value byte by byte, so alignment does not matter. Each byte is widened
  // before the shift, as shifting a high byte by 24 could overflow int. Bytes 84 01 00 00 in hex
  // give 388.
  auto u32 = [file](size_t at) {
    return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 | uint32_t(file[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file), 4), "FNTF");
  EXPECT_EQ(file[4] | file[5] << 8, 1);  // version
  EXPECT_EQ(u32(8), 73u);                // glyph data at the end of the file
  EXPECT_EQ(u32(12), 0u);                // no decode buffer
  EXPECT_EQ(u32(16), 0u);                // no glyph records
  EXPECT_EQ(u32(20), 0u);
  EXPECT_EQ(u32(24), 388u);              // the info block decodes to 388 bytes
  EXPECT_EQ(u32(28), 49u);               // from 49 stored bytes, its LZ head included
  ZiDiv::FontCreateParams params{};
  const int handle = ZiDiv::CreateFontFromFileImage(&params, file, size, 0, -1, 0);
  ASSERT_GE(handle, 0);
  const FontHandleData* f = Font(handle);
  EXPECT_EQ(f->base.size, 16);
  EXPECT_EQ(f->base.cell_height, 18);
  EXPECT_EQ(f->base.max_width, 40);  // already a multiple of 8 and above the height
  EXPECT_EQ(f->base.ascent, 15);
  EXPECT_EQ(std::u16string(f->face), u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF");
  EXPECT_EQ(f->file.long_record_count, 0);
  EXPECT_EQ(f->base.thickness, 0);
  EXPECT_EQ(f->base.extra_height, 0);
  EXPECT_EQ(f->base.italic, 0);
  EXPECT_EQ(f->base.char_set_index, 1);
  // Must come back as 65535; a signed 16-bit read would give -1.
  EXPECT_EQ(f->base.code_format, 0xFFFF);
  EXPECT_EQ(f->base.kerning_pair_count, 0u);
  EXPECT_EQ(f->type, 0);  // one bit per pixel, no edge
}

TEST_F(FontTest, AnEmptyGlyphReadsNoBitsWhateverItsRecordSays) {
  StartModule();
  FontFileContents contents = SampleContents(1, 1, true);
  testsupport::FontFileGlyph space;
  space.code = 0x20;
  // Marked compressed so that a loader which unpacks before it looks at the glyph's size would go
  // to the bad offset.
  space.compressed = true;
  space.advance = 5;
  space.stored_offset = 0xFFFFFF00u;  // far past the data: an empty glyph's offset is not checked
  contents.glyphs.push_back(space);
  const Bytes file = testsupport::WriteFontFile(contents);
  ZiDiv::FontCreateParams params{};
  const int handle = ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), 0, -1, 0);
  ASSERT_GE(handle, 0);
  const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(Font(handle), 0x20, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->advance, 5);
}

// Damage is done at two points: contents_change alters what the writer is given, byte_change
// alters the finished file. Either may be null.
struct DamageCase {
  std::string name;
  std::function<void(FontFileContents&)> contents_change;
  std::function<void(Bytes&)> byte_change;
};

class DamagedFileTest : public FontTest, public ::testing::WithParamInterface<DamageCase> {};

// Starts from a compressed 4-bit version 1 sample, applies the damage, and expects -1 with no
// handle left behind.
TEST_P(DamagedFileTest, IsRefused) {
  StartModule();
  FontFileContents contents = SampleContents(1, 1, true);
  // A std::function made from nullptr tests false, and calling it would throw.
  if (GetParam().contents_change) GetParam().contents_change(contents);
  Bytes file = testsupport::WriteFontFile(contents);
  if (GetParam().byte_change) GetParam().byte_change(file);
  // Taken after the start of the module, so a handle made during a failed load and not released
  // would show as a higher count.
  const int before = ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->count;
  ZiDiv::FontCreateParams params{};
  EXPECT_EQ(ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), 0, -1, 0), -1);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->count, before);
}

// Overwrites four bytes in little-endian order without growing the buffer, so at + 3 must lie
// inside it.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Counts set by hand disagree with the data: 50 records against four glyphs, 4 kerning pairs
// against three. The huge record count times 24 bytes a record does not fit in 32 bits. In the
// last case the glyph data starts at the end of the file, which is valid for the built-in font
// only because it has no records.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        DamageCase{"magic", nullptr, [](Bytes& b) { b[3] = 'X'; }},
        DamageCase{"version2", nullptr, [](Bytes& b) { b[4] = 2; }},
        DamageCase{"header_only", nullptr, [](Bytes& b) { b.resize(24); }},
        DamageCase{"info_cut", nullptr, [](Bytes& b) { b.resize(40); }},
        DamageCase{"glyph_data_past_end", [](FontFileContents& s) { s.glyph_data_offset = 1u << 20; }, nullptr},
        DamageCase{"decode_buffer_too_small", [](FontFileContents& s) { s.decode_buffer_size = 4; }, nullptr},
        DamageCase{"more_long_codes_than_counted", [](FontFileContents& s) { s.long_code_count = 0; }, nullptr},
        DamageCase{"records_past_the_block", [](FontFileContents& s) { s.record_count = 50; }, nullptr},
        DamageCase{"huge_record_count", [](FontFileContents& s) { s.record_count = 0xFFFFFFFFu; }, nullptr},
        DamageCase{"glyph_bits_past_end",
                   [](FontFileContents& s) {
                     // Stored plain, a glyph's bits end in row filler, so the byte cut off is not
                     // a pixel. The full height times pitch must still lie in the file.
                     for (auto& g : s.glyphs) g.compressed = false;
                   },
                   [](Bytes& b) { b.resize(b.size() - 1); }},
        DamageCase{"compressed_glyph_cut", nullptr, [](Bytes& b) { b.resize(b.size() - 2); }},
        DamageCase{"pitch_narrower_than_row",
                   [](FontFileContents& s) {
                     // A row of A is 7 pixels at 4 bits, 28 bits in all, and needs 4 bytes.
                     s.glyphs[0].pitch = 1;
                     // Six rows of one byte match the new pitch, so the narrow pitch is the one
                     // thing wrong.
                     s.glyphs[0].bits.resize(s.glyphs[0].height);
                   },
                   nullptr},
        DamageCase{"bit_format_3", [](FontFileContents& s) { s.bit_format = 3; }, nullptr},
        DamageCase{"kerning_count_past_block", [](FontFileContents& s) { s.kerning_pair_count = 4; }, nullptr},
        DamageCase{"kerning_count_huge", [](FontFileContents& s) { s.kerning_pair_count = 0x10000000u; }, nullptr},
        DamageCase{"glyph_offset_past_data", nullptr,
                   [](Bytes& b) { Put32(b, 8, static_cast<uint32_t>(b.size())); }}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return i.param.name; });

}  // namespace font_test
