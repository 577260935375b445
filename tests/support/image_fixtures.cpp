/*
 * Builds small image files in memory, byte by byte, so that tests can feed decoders known pixels
 * as well as odd or false headers. The lowest layer writes integers in either byte order and
 * computes checksums; the PNG, DDS, TGA, BMP and TIFF builders join these into headers and append
 * pixel data the caller has already encoded. Separate encoders make that data for the run-length
 * and DXT forms. Many header fields are written as the caller gives them and are not checked
 * against the data. Two helpers look for and run external command-line tools.
 */
#include "tests/support/image_fixtures.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace testsupport {

namespace image_fixtures_detail {

// The most significant byte comes first, as PNG and the zlib checksum need: 0x01020304 gives 01 02
// 03 04.
std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
    // applied only when a one is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace image_fixtures_detail

bool HasTool(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Collects what the command writes to standard output, binary data included. `ok` may be null; it
// is set true only for a normal exit with status 0, so a command killed by a signal counts as
// failed.
std::string RunTool(const std::string& command, bool* ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (ok != nullptr) *ok = false;
    return out;
  }
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  if (ok != nullptr) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Keeps the low 16 bits only, low byte first: 0x1234 gives 34 12.
std::string Le16(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string PngChunk(std::string_view type, std::string_view data, int64_t length_override) {
  namespace d = image_fixtures_detail;
  // An override of 0 or more replaces the announced length, while the data stays whole. The CRC
  // covers type and data but not the length, so it stays right even when the length is false.
  const uint32_t length =
      length_override >= 0 ? static_cast<uint32_t>(length_override) : static_cast<uint32_t>(data.size());
  std::string body = std::string(type) + std::string(data);
  return d::Be32(length) + body + d::Be32(d::Crc32(body));
}

std::string PngHeaderData(uint32_t width, uint32_t height, int depth, int color_type,
                          int interlace) {
  namespace d = image_fixtures_detail;
  // Thirteen bytes in all; the two zeros are the compression and filter methods, the only values
  // PNG defines.
  return d::Be32(width) + d::Be32(height) + static_cast<char>(depth) +
         static_cast<char>(color_type) + std::string(2, '\0') + static_cast<char>(interlace);
}

// Wraps the bytes in a zlib stream without compressing them, so the result does not depend on a
// compression library.
std::string ZlibStored(std::string_view raw) {
  namespace d = image_fixtures_detail;
  std::string out("\x78\x01", 2);
  size_t at = 0;
  // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465. The
  // loop runs once even for empty input, because the stream needs a block marked as last.
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    // The length is followed by its complement, which decoders use to check it.
    out += Le16(static_cast<uint32_t>(n)) + Le16(static_cast<uint32_t>(~n & 0xFFFF));
    out.append(raw.substr(at, n));
    at += n;
  } while (at < raw.size());
  // Adler-32 over the raw bytes, stored big-endian unlike the block lengths. For the single byte
  // 97 both sums are 98, which gives 00 62 00 62.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + d::Be32(b << 16 | a);
}

RgbaPixels MakeRgbaPattern(int width, int height, uint32_t seed) {
  RgbaPixels p;
  p.width = width;
  p.height = height;
  p.bytes.resize(static_cast<size_t>(width) * height * 4);
  for (uint8_t& byte : p.bytes) {
    // A linear congruential step, so a seed gives the same pixels on each run. The byte comes from
    // bits 16 to 23 because the lowest bits of such a generator repeat quickly; seed 1 gives 198
    // first.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return p;
}

std::string BuildRgbaPng(const RgbaPixels& pixels) {
  std::string rows;
  for (int y = 0; y < pixels.height; ++y) {
    // Each row starts with filter type 0, so the pixel bytes stand unchanged; a row takes 4 *
    // width + 1 bytes.
    rows.push_back('\0');
    rows.append(reinterpret_cast<const char*>(&pixels.bytes[static_cast<size_t>(y) * pixels.width * 4]),
                static_cast<size_t>(pixels.width) * 4);
  }
  return BuildPng(static_cast<uint32_t>(pixels.width), static_cast<uint32_t>(pixels.height), 8, 6, rows);
}

std::string BuildPng(uint32_t width, uint32_t height, int depth, int color_type,
                     std::string_view filtered_rows, std::string_view palette,
                     std::string_view transparency) {
  // The palette and transparency chunks must stand before the image data, and the palette before
  // the transparency. The rows must already carry their filter bytes.
  std::string file = PngSignature() + PngChunk("IHDR", PngHeaderData(width, height, depth, color_type));
  if (!palette.empty()) file += PngChunk("PLTE", palette);
  if (!transparency.empty()) file += PngChunk("tRNS", transparency);
  return file + PngChunk("IDAT", ZlibStored(filtered_rows)) + PngChunk("IEND", "");
}

std::string BuildDds(const DdsLayout& layout, std::string_view data) {
  std::string header(124, '\0');
  // Offsets count from the end of the four-byte magic, so they are 4 less than positions in the
  // file.
  auto put = [&](size_t at, uint32_t v) { header.replace(at, 4, Le32(v)); };
  // Only the stated size follows the layout; the header written is 124 bytes long whatever it
  // says.
  put(0, layout.header_size);
  put(4, 0x1007 | (layout.mip_count > 0 ? 0x20000 : 0));
  put(8, layout.height);
  put(12, layout.width);
  put(24, layout.mip_count);
  put(72, 32);
  // A four-character code and channel masks exclude each other: with a code the bit count and
  // masks stay zero. Without one, a nonzero fourth mask also sets the alpha flag.
  if (layout.four_cc != nullptr) {
    put(76, 0x4);
    header.replace(80, 4, std::string(layout.four_cc, 4));
  } else {
    put(76, 0x40 | (layout.masks[3] != 0 ? 0x1 : 0));
    put(84, layout.bit_count);
    for (int i = 0; i < 4; ++i) put(88 + 4 * i, layout.masks[i]);
  }
  put(104, 0x1000 | (layout.mip_count > 0 ? 0x400008 : 0));
  if (layout.cube) put(108, 0x200 | layout.cube_faces);
  return "DDS " + header + std::string(data);
}

std::string DxtSolidBlock(const char* four_cc, uint16_t rgb565) {
  // Both end colours are the same and all indices are 0, so each of the 16 pixels takes that
  // colour. In DXT1 equal ends select the mode where index 3 is transparent, but index 0 stays
  // opaque.
  const std::string colour = Le16(rgb565) + Le16(rgb565) + std::string(4, '\0');
  const std::string code(four_cc, 4);
  // The eight bytes in front are opaque alpha: explicit values of 15 for DXT3, two ends of 255
  // with zero indices for DXT5. Other codes get the plain 8-byte block.
  if (code == "DXT3") return std::string(8, '\xFF') + colour;
  if (code == "DXT5") return std::string("\xFF\xFF", 2) + std::string(6, '\0') + colour;
  return colour;
}

std::string DxtSolidLevel(const char* four_cc, int width, int height, uint16_t rgb565) {
  const std::string block = DxtSolidBlock(four_cc, rgb565);
  std::string level;
  // Sizes are rounded up to whole 4 x 4 blocks: 5 x 3 pixels need 2 * 1 blocks, and a 1 x 1 level
  // still needs one.
  for (int i = 0; i < (width + 3) / 4 * ((height + 3) / 4); ++i) level += block;
  return level;
}

std::string BuildTga(const TgaLayout& s, std::string_view map, std::string_view data) {
  std::string file;
  file += '\0';
  // The map flag and length come from the layout, not from the size of `map`, so the two can
  // disagree when a test wants it.
  file += static_cast<char>(s.map_length > 0 ? 1 : 0);
  file += static_cast<char>(s.image_type);
  file += Le16(static_cast<uint32_t>(s.map_first)) + Le16(static_cast<uint32_t>(s.map_length));
  file += static_cast<char>(s.map_bits);
  file += Le16(0) + Le16(0) + Le16(static_cast<uint32_t>(s.width)) + Le16(static_cast<uint32_t>(s.height));
  file += static_cast<char>(s.pixel_bits);
  file += static_cast<char>(s.descriptor);
  file += std::string(map) + std::string(data);
  // The length of 18 is given so that the closing zero byte, part of the signature, is kept; the
  // footer is 26 bytes in all.
  if (s.footer) file += Le32(0) + Le32(0) + std::string("TRUEVISION-XFILE.\0", 18);
  return file;
}

std::string BuildBmp(int32_t width, int32_t height, int bit_count, int compression,
                     std::string_view table, std::string_view data) {
  // The 14-byte file header and the 40-byte info header come first, so a 1024-byte colour table
  // puts the pixels at 1078. A negative height keeps its bits in the cast and marks rows stored
  // from the top.
  const uint32_t offset = static_cast<uint32_t>(54 + table.size());
  std::string file = "BM" + Le32(static_cast<uint32_t>(offset + data.size())) + Le32(0) + Le32(offset);
  file += Le32(40) + Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height));
  file += Le16(1) + Le16(static_cast<uint32_t>(bit_count)) + Le32(static_cast<uint32_t>(compression));
  file += Le32(static_cast<uint32_t>(data.size())) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
  return file + std::string(table) + std::string(data);
}

std::string BuildBmpFile(const BmpLayout& l, std::string_view table, std::string_view data) {
  std::string header;
  // The 12-byte header has 16-bit sizes and no compression field, so the layout's compression,
  // masks and colour count are not written.
  if (l.header_size == 12) {
    header = Le32(12) + Le16(static_cast<uint32_t>(l.width)) + Le16(static_cast<uint32_t>(l.height)) + Le16(1) +
             Le16(static_cast<uint32_t>(l.bit_count));
  } else {
    header = Le32(l.header_size) + Le32(static_cast<uint32_t>(l.width)) + Le32(static_cast<uint32_t>(l.height)) +
             Le16(1) + Le16(static_cast<uint32_t>(l.bit_count)) + Le32(l.compression) +
             Le32(static_cast<uint32_t>(data.size())) + Le32(2835) + Le32(2835) + Le32(l.colors_used) + Le32(0);
    const bool fields = l.compression == 3 || l.compression == 6;
    // With a 40-byte header the masks follow it: the stated size stays 40 while the bytes written
    // grow to 52, or 56 for compression 6. The pixel offset below therefore uses header.size().
    if (l.header_size == 40 && fields) {
      for (int i = 0; i < (l.compression == 6 ? 4 : 3); ++i) header += Le32(l.masks[i]);
    } else if (l.header_size > 40) {
      // Longer headers hold the masks inside, as many as fit: 52 bytes take three, 56 take four.
      // The rest is filled with zeros up to the stated size.
      for (uint32_t i = 0; i < 4 && 40 + (i + 1) * 4 <= l.header_size; ++i) header += Le32(l.masks[i]);
      header.resize(l.header_size, '\0');
    }
  }
  const uint32_t offset = static_cast<uint32_t>(14 + header.size() + table.size());
  std::string file = "BM" + Le32(static_cast<uint32_t>(offset + data.size())) + Le32(0) + Le32(offset);
  return file + header + std::string(table) + std::string(data);
}

// Takes rows from the top down and writes them from the bottom up. Pixels equal to `skip` may be
// left unwritten; a value outside 0 to 255 matches no pixel and turns this off. Four-bit pixels
// must be 0 to 15, as two share a byte.
std::string EncodeBmpRunLength(const std::vector<std::vector<uint8_t>>& rows, bool four_bit, int skip) {
  std::string out;
  auto byte = [&](int v) { out.push_back(static_cast<char>(v)); };
  const size_t height = rows.size();
  for (size_t stored = 0; stored < height; ++stored) {
    const std::vector<uint8_t>& row = rows[height - 1 - stored];
    const size_t width = row.size();
    size_t end = width;
    while (end > 0 && row[end - 1] == skip) --end;  // the rest is left by the end-of-line
    size_t x = 0;
    while (x < end) {
      // A stretch of skipped pixels of 4 or more: a delta.
      size_t gap = 0;
      while (x + gap < end && row[x + gap] == skip) ++gap;
      if (gap >= 4) {
        // A delta moves at most 255 pixels, so a gap of 300 takes two, of 255 and 45. Gaps under 4
        // are written as ordinary pixels.
        const size_t step = std::min<size_t>(gap, 255);
        byte(0), byte(2), byte(static_cast<int>(step)), byte(0);
        x += step;
        continue;
      }
      size_t same = 1;
      while (x + same < end && same < 255 && row[x + same] == row[x]) ++same;
      if (four_bit) {
        // Runs of a repeating pair, or single pixels, as runs.
        size_t pair = 1;
        while (x + pair < end && pair < 255 && row[x + pair] == row[x + (pair & 1)]) ++pair;
        // An absolute run needs at least 3 pixels, because after a zero byte the counts 0, 1 and 2
        // are escapes. So near the row's end single pixels are written as runs of one. The pixels
        // 1 2 1 2 1 become 05 12.
        if (pair >= 3 || x + 3 > end) {
          const size_t n = pair >= 3 ? pair : 1;
          byte(static_cast<int>(n));
          byte(row[x] << 4 | (n > 1 ? row[x + 1] : 0));
          x += n;
          continue;
        }
      } else if (same >= 2 || x + 3 > end) {
        byte(static_cast<int>(same)), byte(row[x]);
        x += same;
        continue;
      }
      // An absolute run until the next repeat.
      size_t n = 3;
      while (x + n < end && n < 255 && !(x + n + 1 < end && row[x + n] == row[x + n + 1])) ++n;
      // For the 8-bit row 1 2 3 4 4 this writes 00 03 01 02 03 00, and the next round writes 02 04
      // for the repeat.
      byte(0), byte(static_cast<int>(n));
      std::string run;
      for (size_t i = 0; i < n; ++i) {
        if (!four_bit) {
          run.push_back(static_cast<char>(row[x + i]));
        } else if (i % 2 == 0) {
          run.push_back(static_cast<char>(row[x + i] << 4));
        } else {
          run.back() = static_cast<char>(run.back() | row[x + i]);
        }
      }
      // Absolute runs must end on a 16-bit boundary; the count in front does not include the
      // padding byte.
      if (run.size() % 2 != 0) run.push_back('\0');
      out += run;
      x += n;
    }
    // The last stored row gets no end-of-line, since the end-of-bitmap code after the loop closes
    // it.
    if (stored + 1 < height) byte(0), byte(0);
  }
  byte(0), byte(1);
  return out;
}

std::string BuildTiff(const TiffLayout& l, const std::vector<std::string>& blocks) {
  struct Entry {
    uint16_t tag;
    uint16_t type;  // 3 short, 4 long
    std::vector<uint32_t> values;
  };
  const bool tiled = l.tile_width > 0;
  std::vector<uint32_t> offsets, counts;
  for (const std::string& block : blocks) counts.push_back(static_cast<uint32_t>(block.size()));
  // The entry for the block offsets starts empty: the offsets depend on the directory's size,
  // which is known only once all entries are in.
  std::vector<Entry> entries = {
      {256, 4, {l.width}},
      {257, 4, {l.height}},
      {258, 3, {l.bits_per_sample}},
      {259, 3, {l.compression}},
      {262, 3, {l.photometric}},
      {static_cast<uint16_t>(tiled ? 324 : 273), 4, {}},
      {277, 3, {l.samples_per_pixel}},
      {static_cast<uint16_t>(tiled ? 325 : 279), 4, counts},
      {284, 3, {l.planar}},
  };
  if (!tiled) entries.push_back({278, 4, {l.rows_per_strip != 0 ? l.rows_per_strip : l.height}});
  if (tiled) {
    entries.push_back({322, 4, {l.tile_width}});
    entries.push_back({323, 4, {l.tile_length}});
  }
  if (l.extra_samples > 0) {
    std::vector<uint32_t> kinds(l.extra_samples, 0);
    kinds[0] = l.extra_sample_kind;
    entries.push_back({338, 3, kinds});
  }
  // TIFF wants the entries in ascending tag order, and the ones added above come out of order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // Values that do not fit in an entry's four bytes follow the directory; the blocks follow them.
  const auto bytes_of = [](const Entry& e) { return e.values.size() * (e.type == 3 ? 2 : 4); };
  const size_t directory_end = 8 + 2 + entries.size() * 12 + 4;
  size_t outside = 0;
  for (const Entry& e : entries) {
    // The offsets are not filled in yet, so their size is taken from the number of blocks. Two
    // strips without extra samples give 10 entries, a directory ending at 134 and 16 bytes outside
    // it, so the first strip starts at 150.
    const size_t n = e.tag == 273 || e.tag == 324 ? blocks.size() * 4 : bytes_of(e);
    if (n > 4) outside += n;
  }
  uint32_t at = static_cast<uint32_t>(directory_end + outside);
  for (const std::string& block : blocks) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(block.size());
  }
  for (Entry& e : entries)
    if (e.tag == 273 || e.tag == 324) e.values = offsets;
  std::string head = std::string("II*\0", 4) + Le32(8) + Le16(static_cast<uint32_t>(entries.size()));
  std::string tail;
  for (const Entry& e : entries) {
    std::string value;
    for (uint32_t v : e.values) value += e.type == 3 ? Le16(v) : Le32(v);
    head += Le16(e.tag) + Le16(e.type) + Le32(static_cast<uint32_t>(e.values.size()));
    // Short values stand in the entry itself, padded with zeros behind. Longer ones go to the
    // tail, whose growth here must match the sum in `outside`, or the block offsets would be
    // wrong.
    if (value.size() <= 4) {
      head += value + std::string(4 - value.size(), '\0');
    } else {
      head += Le32(static_cast<uint32_t>(directory_end + tail.size()));
      tail += value;
    }
  }
  // No further directory follows. These four bytes are already counted in directory_end.
  head += Le32(0);
  std::string file = head + tail;
  for (const std::string& block : blocks) file += block;
  return file;
}

std::string EncodePackBits(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = 1;
    while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) ++run;
    // Runs of 2 to 128 give count bytes from 255 down to 129 and literals give 0 to 127, so 128,
    // which PackBits reserves as a no-op, does not occur. "aaab" becomes FE 61 00 62.
    if (run >= 2) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(bytes[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    // A literal stretch stops before the next pair of equal bytes, leaving it for a run.
    while (i + literal < bytes.size() && literal < 128 &&
           !(i + literal + 1 < bytes.size() && bytes[i + literal] == bytes[i + literal + 1]))
      ++literal;
    out.push_back(static_cast<char>(literal - 1));
    out.append(bytes.substr(i, literal));
    i += literal;
  }
  return out;
}

}  // namespace testsupport
