// Feeds arbitrary bytes to every archive decoder; none may read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/file/archive_codec.h"

// The first byte picks the decoder (5 % 3 = 2 is Base64) and the rest is its input. Each decoder
// runs twice, first with no output buffer to learn the size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  constexpr int64_t kLimit = 1 << 20;
  int64_t needed = -1;
  switch (which) {
    case 0: needed = ZiDiv::DecompressArchiveLz(data, size, nullptr, 0); break;
    case 1: needed = ZiDiv::DecompressArchiveHuffman(data, size, nullptr, 0); break;
    case 2:
      needed = ZiDiv::DecodeBase64Block(reinterpret_cast<const char*>(data), size, nullptr, 0);
      break;
  }
  // A negative size would turn huge in the size_t casts below.
  if (needed < 0 || needed > kLimit) return 0;
  // The extra byte keeps out.data() non-null when needed is 0, so the second call still gets a
  // real buffer.
  std::vector<uint8_t> out(size_t(needed) + 1);
  switch (which) {
    case 0: ZiDiv::DecompressArchiveLz(data, size, out.data(), size_t(needed)); break;
    case 1: ZiDiv::DecompressArchiveHuffman(data, size, out.data(), size_t(needed)); break;
    case 2:
      ZiDiv::DecodeBase64Block(reinterpret_cast<const char*>(data), size, out.data(), size_t(needed));
      break;
  }
  ZiDiv::ComputeCrc32(data, size);
  return 0;
}
