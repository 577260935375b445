// Text conversion and the string functions over arbitrary bytes in every format.
//
// Input: a format pair, a source-length mode and a destination size, then the text. With a
// source length the text is handed over in a buffer of exactly that many units, so a read
// past the length is caught by the address sanitizer; without one it is terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/string_functions.h"

namespace fuzz_char_code {

constexpr ZiDiv::CharCodeFormat kFormats[] = {932,   936,   949,   950,   1200,  1201, 1252,
                                              32764, 32765, 32766, 32767, 65001, 437};

}  // namespace fuzz_char_code

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_char_code;
  using namespace ZiDiv;
  if (size < 4) return 0;
  constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];
  const CharCodeFormat from = kFormats[data[0] % kFormatCount];
  const CharCodeFormat to = kFormats[data[1] % kFormatCount];
  const bool limited = (data[2] & 1) != 0;
  const int destination_size = data[3] * 4 + (data[2] >> 1) % 4;
  data += 4;
  size -= 4;

  const int unit = GetCodeFormatUnitSize(from) > 0 ? GetCodeFormatUnitSize(from) : 1;
  const int units = int(size) / unit;
  std::vector<uint8_t> text(size_t(units) * unit + (limited ? 0 : 4), 0);
  if (units > 0) std::memcpy(text.data(), data, size_t(units) * unit);
  const int source_length = limited ? units : -1;

  const int needed = ConvertCodeFormatString(text.data(), source_length, from, nullptr, 0, to);
  std::vector<uint8_t> out(static_cast<size_t>(destination_size) + 1);  // never null
  const int written = ConvertCodeFormatString(text.data(), source_length, from, out.data(),
                                              destination_size, to);
  if (written > destination_size) abort();
  if (needed >= 0 && destination_size >= needed && written != needed) abort();

  if (!limited) {
    CountCodeFormatChars(text.data(), from);
    const int codes_size = ConvertToCharCodes(text.data(), from, nullptr);
    std::vector<uint32_t> codes(size_t(codes_size) / 4);
    if (ConvertToCharCodes(text.data(), from, codes.data()) != codes_size) abort();
    CodeFormatAtoi(from, text.data());
    CodeFormatAtoi64(from, text.data());
    CodeFormatStrICmp(from, text.data(), text.data());
    CodeFormatStrChr(from, text.data(), 0x41);
    CodeFormatStrStr(from, text.data(), text.data());
    CodeFormatStrUpr(from, text.data());
  }
  return 0;
}
