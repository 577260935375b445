#include "engine/data/data_services.h"

#include <algorithm>
#include <cstdint>

#include "engine/data/code_page.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "media/file/stream_functions.h"

namespace engine {

DataServices& GetDataServices() { return *Services().data; }

FileLoad LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t head) {
  bytes.clear();
  const std::u16string wide = Utf8ToUtf16(path);
  ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(wide.c_str(), 0, 1, 0);
  if (stream == nullptr) return FileLoad::kCannotOpen;
  int64_t size = -1;
  if (ZiDiv::CallStreamSeek(stream, 0, ZiDiv::kSeekFromEnd) == 0) size = ZiDiv::CallStreamTell(stream);
  if (size < 0 || static_cast<uint64_t>(size) > kWholeFileLimit ||
      ZiDiv::CallStreamSeek(stream, 0, ZiDiv::kSeekFromStart) != 0) {
    ZiDiv::CallStreamClose(stream);
    return FileLoad::kDamaged;
  }
  bytes.assign(std::min(static_cast<size_t>(size), head), 0);
  const size_t read = size == 0 ? 0 : ZiDiv::CallStreamRead(bytes.data(), 1, bytes.size(), stream);
  ZiDiv::CallStreamClose(stream);
  if (read != bytes.size()) {
    bytes.clear();
    return FileLoad::kDamaged;
  }
  return FileLoad::kLoaded;
}

FileLoad LoadGameFile(const std::string& path, std::vector<uint8_t>& bytes, size_t head) {
  const GameFileScope inside;
  return LoadWholeFile(path, bytes, head);
}

}  // namespace engine

namespace engine {

std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char kind = format[i + 1];
      if (kind == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if ((kind == 's' || kind == 'd') && next != values.end()) {
        out.append(*next++);
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

}  // namespace engine
