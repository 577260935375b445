/*
 * Turns values into the bytes of the data files. ByteWriter grows one string, and its append
 * methods return the writer so that fields can be chained in stored order; the free functions work
 * on bytes already written. RegionSum must run before ScrambleRegion if the sum is to cover the
 * plain bytes, since scrambling changes them in place.
 */
#include "tests/support/scrambled_writer.h"

#include <iconv.h>
#include <stdexcept>

namespace testsupport {

ByteWriter& ByteWriter::U8(uint8_t value) {
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

ByteWriter& ByteWriter::I16(int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  U8(bits & 0xFF);
  return U8(bits >> 8);
}

ByteWriter& ByteWriter::I32(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) U8((bits >> shift) & 0xFF);
  return *this;
}

ByteWriter& ByteWriter::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

ByteWriter& ByteWriter::Text(std::string_view bytes) {
  I32(static_cast<int32_t>(bytes.size() + 1));
  Raw(bytes);
  return U8(0);
}

void ByteWriter::PatchI32(size_t offset, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  // at() throws std::out_of_range past the end, so a patch cannot grow the string.
  for (int k = 0; k < 4; ++k) bytes_.at(offset + k) = static_cast<char>((bits >> (8 * k)) & 0xFF);
}

int FormatRandom::Draw() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7FFF);
}

void KeystreamPass(std::string& bytes, size_t start, size_t end, uint8_t seed, size_t step) {
  FormatRandom random(seed);
  for (size_t i = start; i < end; i += step) {
    // A draw has 15 bits, so >> 12 leaves 0 to 7 and only the low three bits of a byte can change.
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ (random.Draw() >> 12));
  }
}

void ScrambleRegion(std::string& bytes, size_t start, size_t end, const uint8_t seeds[3]) {
  // XOR makes the order of the passes irrelevant, and a second call with the same seeds restores
  // the bytes.
  KeystreamPass(bytes, start, end, seeds[0], 1);
  KeystreamPass(bytes, start, end, seeds[1], 2);
  KeystreamPass(bytes, start, end, seeds[2], 5);
}

uint8_t RegionSum(std::string_view bytes, size_t start, size_t end) {
  unsigned total = 0;
  for (size_t i = start; i < end; ++i) total += static_cast<uint8_t>(bytes[i]);
  return static_cast<uint8_t>(total);
}

std::string ToCodePage(std::string_view utf8, int code_page) {
  if (code_page == 65001) return std::string(utf8);
  std::string name = "CP" + std::to_string(code_page);
  iconv_t converter = iconv_open(name.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for " + name);
  // The buffer is sized up front because iconv is called once; running out of room would end in
  // the same exception as text the code page lacks.
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* write = out.data();
  size_t out_left = out.size();
  size_t result = iconv(converter, &in, &in_left, &write, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("text not in " + name);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace testsupport
