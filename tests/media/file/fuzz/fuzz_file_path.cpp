// Feeds arbitrary paths from game data to the path functions and the wildcard; none may read or
// write out of bounds, and the results must stay within their destinations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "media/file/file_path.h"
#include "media/file/wildcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t destination_units = 1 + data[0] % 64;
  const bool posix = (data[1] & 1) != 0;
  data += 2;
  size -= 2;
  std::u16string path(size / 2, u'\0');
  std::memcpy(path.data(), data, path.size() * 2);
  for (char16_t& c : path) {
    if (c == 0) c = u'a';
  }
  char16_t destination[64];
  ZiDiv::ConvertFullPathW(path.c_str(), destination, destination_units * 2, posix ? u"/game/x" : u"C:\\game\\x\\");
  if (std::char_traits<char16_t>::length(destination) >= destination_units) std::abort();
  char16_t name[16];
  char16_t folder[16];
  ZiDiv::SplitFilePathW(path.c_str(), name, sizeof name, folder, sizeof folder);
  ZiDiv::SplitFileExtensionW(path.c_str(), name, sizeof name, folder, sizeof folder);

  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t half = bytes.size() / 2;
  ZiDiv::MatchWildcard(bytes.substr(0, half), bytes.substr(half));
  return 0;
}
