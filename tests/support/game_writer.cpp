/*
 * Builds binary fixture files as byte strings in memory; the functions touch no disk and share no
 * state, so each call stands alone. A caller fills a content struct, usually starting from the
 * defaults, and gets finished bytes back. Fields are laid out in plain form first, and the
 * scrambling pass comes after them, because offsets and key bytes must be in place before they are
 * scrambled.
 */
#include "tests/support/game_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {

GameDatContent DefaultGameDat() {
  GameDatContent content;
  content.options = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                     0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  content.texts = {"新規ゲーム名", "0000-0000", "", "", "", "", "", "", "", "", "", "", ""};
  content.numbers = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 300, 0, 0, 0};
  return content;
}

std::string WriteGameDat(const GameDatContent& content) {
  ByteWriter out;
  // Header: seeds at 0, 8, 6; the letters of "VexaM" at 1, 4, 5, 7, 8 mark a plain file;
  // 'U' at byte 9 marks UTF-8 texts.
  char header[10] = {0, 'V', 0, 0, 'e', 'x', 0, 'a', 'M', 0};
  // The seeds stay outside the scrambled region, which starts at byte 10. The second one
  // overwrites the 'M' at byte 8.
  if (content.scrambled) {
    header[0] = static_cast<char>(content.seeds[0]);
    header[8] = static_cast<char>(content.seeds[1]);
    header[6] = static_cast<char>(content.seeds[2]);
    header[1] = 'v';  // no longer the magic, whatever the seeds are
  }
  if (content.code_page == 65001) header[9] = 'U';
  out.Raw(std::string(header, 10));

  out.I32(static_cast<int32_t>(content.options.size()));
  for (uint8_t option : content.options) out.U8(option);
  out.I32(static_cast<int32_t>(content.texts.size()));
  for (const std::string& text : content.texts) out.Text(ToCodePage(text, content.code_page));
  const size_t marker_field = out.size();
  out.I32(0);  // X, patched below
  const int32_t y = static_cast<int32_t>(content.unused_array.size());
  out.I32(y);
  out.I32(static_cast<int32_t>(content.numbers.size()));
  for (int16_t number : content.numbers) out.I16(number);
  // Offsets count from the start of the file, and the 8 skips the two offset fields themselves.
  // With three entries, P2 is P1 + 6 and the end marker lands at P1 + 12.
  const int32_t p1 = static_cast<int32_t>(out.size()) + 8;
  const int32_t p2 = p1 + 2 * y;
  out.I32(p1).I32(p2);
  for (int16_t value : content.unused_array) out.I16(value);
  // Negated values tell the second array from the first: 5 is stored as 5, then as -5.
  for (int16_t value : content.unused_array) out.I16(static_cast<int16_t>(-value));
  const int32_t marker = static_cast<int32_t>(out.size());
  out.U8(content.end_marker);
  out.Raw(content.trailing);
  // An explicit offset replaces the real one here, while the marker byte itself stays where it was
  // written.
  out.PatchI32(marker_field, content.end_marker_offset.value_or(marker));

  std::string bytes = out.bytes();
  if (content.scrambled) ScrambleRegion(bytes, 10, bytes.size(), content.seeds);
  return bytes;
}

std::string WriteDataDescriptor(const DescriptorContent& content) {
  std::string bytes(kDescriptorSize, '\0');
  // Bytes that carry nothing get noise, so that a reader taking a wrong offset notices.
  FormatRandom noise(0xC0FFEE);
  for (char& byte : bytes) byte = static_cast<char>(noise.Draw() & 0xFF);
  bytes[2] = static_cast<char>(content.extension_index);
  bytes[4] = static_cast<char>(content.seed);
  const int length = content.key_length >= 0 ? content.key_length : static_cast<int>(content.key.size());
  bytes[19] = static_cast<char>(length);
  // A length of zero would divide by zero below; the key area then keeps its noise.
  if (length > 0) {
    // Spreads the key evenly: four bytes give a step of 5676 and land at 30, 5706, 11382 and
    // 17058. If the stated length exceeds the key, the leftover positions keep noise; if it is
    // shorter, the key is cut.
    const size_t step = 22705 / length;
    for (size_t k = 0; k < content.key.size() && k < static_cast<size_t>(length); ++k) {
      bytes[30 + k * step] = content.key[k];
    }
  }
  KeystreamPass(bytes, 20, 23735, content.seed, 1);
  // Written after the pass so that it is stored exactly as given.
  bytes[23735] = static_cast<char>(content.check);
  return bytes;
}

std::string WriteArchiveHead(uint16_t magic, uint16_t version, uint32_t flags, size_t size) {
  ByteWriter out;
  out.I16(static_cast<int16_t>(magic)).I16(static_cast<int16_t>(version));
  out.Raw(std::string(40, '\0'));
  out.I32(static_cast<int32_t>(flags));
  out.Raw(std::string(16, '\0'));
  std::string bytes = out.bytes();
  // Fields fill 64 bytes, so a smaller size cuts the head short.
  bytes.resize(size, '\0');
  return bytes;
}

}  // namespace testsupport
