// The font data file writer against a dump of the built-in file worked out by hand, and the
// generated built-in font source against the one kept in the tree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "media/file/archive_codec.h"
#include "tests/support/builtin_font_image.h"
#include "tests/support/font_file_writer.h"
#include "tests/support/source_dir.h"

namespace font_test {

using testsupport::Bytes;

TEST(FontFileWriterTest, BuiltInFileMatchesTheHandDump) {
  const Bytes file = testsupport::WriteFontFile(testsupport::BuiltInFontFileContents());
  ASSERT_GE(file.size(), 24u + 9u);
  // Header: magic, version 1, reserved, glyph data at the end, no decode buffer, no records.
  const uint32_t total = static_cast<uint32_t>(file.size());
  const Bytes header = {'F', 'N', 'T', 'F', 1, 0, 0, 0,
                        uint8_t(total), uint8_t(total >> 8), 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 24), header);

  Bytes info(388);
  ASSERT_EQ(ZiDiv::DecompressArchiveLz(file.data() + 24, file.size() - 24, nullptr, 0), 388);
  ASSERT_EQ(ZiDiv::DecompressArchiveLz(file.data() + 24, file.size() - 24, info.data(), info.size()), 388);
  Bytes expected(388, 0);
  // "ＭＳ ゴシック" in UTF-16LE.
  const uint8_t face[] = {0x2D, 0xFF, 0x33, 0xFF, 0x20, 0x00, 0xB4, 0x30, 0xB7, 0x30, 0xC3, 0x30, 0xAF, 0x30};
  std::copy(std::begin(face), std::end(face), expected.begin());
  // Settings at decoded offset 280 (block offset 256): thickness 0, size 16, cell height 18,
  // extra 0, italic 0, reserved, maximum width 40, character set 1, code format 0xFFFF,
  // ascent 15, reserved, kerning count 0.
  const uint8_t settings[] = {0, 0, 16, 0, 18, 0, 0, 0, 0, 0, 40, 0, 1, 0, 0xFF, 0xFF, 15, 0};
  std::copy(std::begin(settings), std::end(settings), expected.begin() + 256);
  EXPECT_EQ(info, expected);  // bit format 0 at block offset 320, the rest zero
  EXPECT_EQ(file[8], file.size());  // the glyph data (none) starts at the end
}

TEST(FontFileWriterTest, VersionZeroLeavesOutTheSettingsTail) {
  testsupport::FontFileContents contents = testsupport::BuiltInFontFileContents();
  contents.bit_format = 2;
  contents.glyphs.push_back(testsupport::MakeFontFileGlyph(0x41, 2, {"#.", ".#"}, 1, 2, 3));
  contents.version = 1;
  const Bytes v1 = testsupport::BuildFontInfoBlock(contents);
  contents.version = 0;
  const Bytes v0 = testsupport::BuildFontInfoBlock(contents);
  ASSERT_EQ(v1.size(), v0.size() + 44);
  EXPECT_TRUE(std::equal(v0.begin(), v0.begin() + 276, v1.begin()));
  EXPECT_TRUE(std::equal(v0.begin() + 276, v0.end(), v1.begin() + 320));
  EXPECT_EQ(v0[276], 2);  // the bit format right after the 20 settings bytes
  // The record: code, flags, draw x, draw y, advance, width, height, offset, pitch.
  const Bytes record(v1.begin() + 388, v1.begin() + 388 + 24);
  const Bytes want = {0x41, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 2, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(record, want);
}

TEST(FontFileWriterTest, GeneratedBuiltInSourceIsTheOneInTheTree) {
  std::ifstream in(std::string(testsupport::SourceDir()) + "/media/font/builtin_font_data.inc", std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), testsupport::BuildBuiltInFontSource())
      << "run make_builtin_font to write media/font/builtin_font_data.inc again";
}

}  // namespace font_test
