/*
 * Turns bytes into text that a C++ source can hold, in two steps: PackTextBlock encodes the size
 * and the data, and WritePackTextDefinition prints such a text as definitions.
 */
#include "tests/support/pack_text.h"

namespace testsupport {

std::string PackTextBlock(const Bytes& data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const uint32_t size = static_cast<uint32_t>(data.size());
  const uint8_t head[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  std::string out;
  // Three size bytes fill four characters and the fourth takes two of its own, so the data starts
  // on a fresh character. A size of 5 gives BQAAAA.
  const uint32_t first = uint32_t(head[0]) << 16 | uint32_t(head[1]) << 8 | head[2];
  for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(first >> shift) & 63];
  out += kAlphabet[head[3] >> 2];
  out += kAlphabet[(head[3] & 3) << 4];
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  const size_t rest = data.size() - i;
  if (rest != 0) {
    // One byte left over makes two characters and two bytes make three, the unused low bits being
    // zero.
    const uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

void WritePackTextDefinition(std::ostream& out, const char* name, const std::string& text) {
  out << "extern const char " << name << "[] =\n";
  // The compiler joins these adjacent literals into one string.
  for (size_t i = 0; i < text.size(); i += 100) out << "    \"" << text.substr(i, 100) << "\"\n";
  out << "    ;\nextern const size_t " << name << "Length = " << text.size() << ";\n\n";
}

}  // namespace testsupport
