/*
 * Turns names, key texts and entry sizes into the forms that archive look-up and decoding work
 * with. Name functions walk text one decoded character at a time through ReadArchiveNameChar, so
 * separators and letters are recognised by character code, not by raw byte. Keys are made once
 * from a text and then XORed over a range by position, which lets a range be processed in separate
 * pieces. No state is kept between calls; results go to the caller's buffers.
 */
#include "media/file/archive_format.h"

#include <cstring>

#include "media/file/archive_codec.h"

namespace ZiDiv::archive_format_detail {

constexpr CharCodeFormat kAcceptedFormats[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32766, 32767, 65001};

// Writes the character `code` upper-cased (a to z only) into `out`, copying other characters
// byte for byte from `source`.
int PutUpperCased(uint8_t* out, const uint8_t* source, int length, uint32_t code, CharCodeFormat format) {
  // The test is on the decoded code because in a double-byte format such as Shift-JIS a trail byte
  // can have the value of a small letter; changing that byte would turn it into another character.
  if (code >= 'a' && code <= 'z') return WriteCharCodeUnbounded(code - 'a' + 'A', format, out);
  std::memcpy(out, source, static_cast<size_t>(length));
  return length;
}

}  // namespace ZiDiv::archive_format_detail

namespace ZiDiv {

CharCodeFormat ArchiveNameFormatOf(uint32_t field) {
  for (CharCodeFormat format : archive_format_detail::kAcceptedFormats) {
    if (static_cast<uint32_t>(format) == field) return format;
  }
  return kCharCodeShiftJis;
}

int ReadArchiveNameChar(const uint8_t* text, CharCodeFormat format, uint32_t* code) {
  int length = 0;
  *code = ReadCharCode(text, format, &length);
  return *code == 0 ? 0 : length;
}

size_t MakeArchiveNameKey(const void* path, CharCodeFormat format, ArchiveNameKey& key) {
  const auto* text = static_cast<const uint8_t*>(path);
  size_t read = 0;
  size_t written = 0;
  uint32_t sum = 0;
  key.too_long = false;
  for (;;) {
    uint32_t code = 0;
    const int length = ReadArchiveNameChar(text + read, format, &code);
    if (length <= 0 || IsArchiveSeparator(code)) break;
    if (written + static_cast<size_t>(length) > kArchiveNameMax) {
      // The walk goes on without storing, so the returned length still covers the whole segment.
      key.too_long = true;
    } else {
      const int put = archive_format_detail::PutUpperCased(key.name + written, text + read, length, code, format);
      // Summed after upper-casing, so names that differ only in the case of a to z get the same
      // check value.
      for (int i = 0; i < put; ++i) sum += key.name[written + static_cast<size_t>(i)];
      written += static_cast<size_t>(put);
    }
    read += static_cast<size_t>(length);
  }
  // Rounds up with room for at least one zero byte: 3 bytes give 1 unit, 4 bytes give 2. A full
  // 1024-byte name gives 257 units, 1028 bytes, exactly the size of key.name.
  const size_t units = (written + 4) / 4;
  std::memset(key.name + written, 0, units * 4 - written);
  key.unit_count = static_cast<uint16_t>(units);
  key.check = static_cast<uint16_t>(sum);
  return read;
}

void UpperCaseArchiveText(void* text, CharCodeFormat format) {
  auto* bytes = static_cast<uint8_t*>(text);
  for (;;) {
    uint32_t code = 0;
    const int length = ReadArchiveNameChar(bytes, format, &code);
    if (length <= 0) return;
    // The step below uses the length read before this write, so the capital must take as many
    // bytes as the small letter.
    if (code >= 'a' && code <= 'z') WriteCharCodeUnbounded(code - 'a' + 'A', format, bytes);
    bytes += length;
  }
}

void CreateArchiveKey(const void* text, size_t length, uint8_t key[kArchiveKeySize]) {
  const auto* source = static_cast<const uint8_t*>(text);
  if (length == 0) length = std::strlen(static_cast<const char*>(text));
  uint8_t buffer[kArchiveKeyTextMax + sizeof kArchiveDefaultKeyString];
  if (length > kArchiveKeyTextMax) length = kArchiveKeyTextMax;
  std::memcpy(buffer, source, length);
  // A 2-byte text grows to 10 bytes here, so each of the two CRCs covers 5 bytes.
  if (length < 4) {
    std::memcpy(buffer + length, kArchiveDefaultKeyString, sizeof kArchiveDefaultKeyString - 1);
    length += sizeof kArchiveDefaultKeyString - 1;
  }
  uint8_t even[(kArchiveKeyTextMax + sizeof kArchiveDefaultKeyString) / 2 + 1];
  uint8_t odd[sizeof even];
  size_t even_count = 0;
  size_t odd_count = 0;
  for (size_t i = 0; i < length; ++i) {
    if (i % 2 == 0) even[even_count++] = buffer[i];
    else odd[odd_count++] = buffer[i];
  }
  const uint32_t c1 = ComputeCrc32(even, even_count);
  const uint32_t c2 = ComputeCrc32(odd, odd_count);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(c1 >> (8 * i));
  // The top byte of the second CRC is dropped to fit the 7-byte key.
  for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<uint8_t>(c2 >> (8 * i));
}

void ApplyArchiveKey(void* bytes, uint64_t length, uint64_t position, const uint8_t key[kArchiveKeySize]) {
  auto* data = static_cast<uint8_t*>(bytes);
  // 56 bytes hold the key eight times over, starting at the range's first key position, so
  // that whole 8-byte words can be XORed in a cycle of seven words.
  uint8_t pattern[56];
  const uint64_t start = position % kArchiveKeySize;
  // Position 10 gives start 3, so the pattern runs key[3] to key[6], then key[0] onwards.
  for (int i = 0; i < 56; ++i) pattern[i] = key[(start + static_cast<uint64_t>(i)) % kArchiveKeySize];
  uint64_t words[7];
  std::memcpy(words, pattern, sizeof words);
  uint64_t i = 0;
  while (length - i >= 56) {
    for (int w = 0; w < 7; ++w) {
      uint64_t value;
      std::memcpy(&value, data + i + 8 * static_cast<uint64_t>(w), 8);
      value ^= words[w];
      std::memcpy(data + i + 8 * static_cast<uint64_t>(w), &value, 8);
    }
    i += 56;
  }
  // Fewer than 56 bytes remain, and i is a multiple of 56 and so of 7, which is why the pattern
  // restarts at its first byte.
  for (uint64_t k = 0; i < length; ++i, ++k) data[i] ^= pattern[k];
}

bool GetArchiveStoredForm(const ArchiveFileEntry& entry, uint8_t huffman_span, ArchiveStoredForm& form) {
  form = {};
  form.lz = entry.lz_size != kArchiveNoSize;
  form.huffman = entry.huffman_size != kArchiveNoSize;
  form.coded_length = form.lz ? entry.lz_size : entry.data_size;
  if (!form.huffman) {
    form.stored_length = form.coded_length;
    return true;
  }
  form.huffman_length = entry.huffman_size;
  const uint64_t span = uint64_t{huffman_span} * 2048;
  // Data no longer than the span has no middle to leave out, so it counts as coded whole.
  form.partial = huffman_span != kArchiveHuffmanSpanWhole && form.coded_length > span;
  if (!form.partial) {
    form.stored_length = form.huffman_length;
    return true;
  }
  form.half_span = span / 2;
  // With a span setting of 10 the span is 20480 bytes, 10240 at each end; 50000 coded bytes leave
  // a middle of 29520, and a 12000-byte Huffman stream makes 41520 stored bytes.
  const uint64_t middle = form.coded_length - span;
  // Compared by subtraction, since the sum itself could wrap around to a small stored length.
  if (form.huffman_length > kArchiveNoSize - middle) return false;
  form.stored_length = form.huffman_length + middle;
  return true;
}

}  // namespace ZiDiv
