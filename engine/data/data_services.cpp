#include "engine/data/data_services.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/data/code_page.h"
#include "engine/data/file_helpers.h"
#include "engine/messages/system_language.h"
#include "media/file/stream_functions.h"

namespace engine {
namespace data_services_detail {

DataServices Defaults() {
  DataServices services;
  services.report_error = [](const std::string& message, const std::string& detail,
                             const std::string& location) {
    std::string entry = message;
    if (!detail.empty()) entry += "\n" + detail;
    if (!location.empty()) entry += "\n" + location;
    std::fprintf(stderr, "%s\n", entry.c_str());
    AppendErrorLog(entry + "\n----------------------------------------");
  };
  services.message_box = [](const std::string& text, const std::string& caption, int) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return 0;
  };
  services.set_language = [](int value) { SetSystemLanguage(value); };
  services.error_location = [] { return std::string(); };
  services.end_process = [](int code) { std::exit(code); };
  return services;
}

}  // namespace data_services_detail

DataServices& GetDataServices() {
  static DataServices services = data_services_detail::Defaults();
  return services;
}

void ResetDataServices() { GetDataServices() = data_services_detail::Defaults(); }

FileLoad LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const std::u16string wide = Utf8ToUtf16(path);
  ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(wide.c_str(), 0, 1, 0);
  if (stream == nullptr) return FileLoad::kCannotOpen;
  int64_t size = -1;
  if (ZiDiv::CallStreamSeek(stream, 0, ZiDiv::kSeekFromEnd) == 0) size = ZiDiv::CallStreamTell(stream);
  if (size < 0 || size > std::numeric_limits<int32_t>::max() ||
      ZiDiv::CallStreamSeek(stream, 0, ZiDiv::kSeekFromStart) != 0) {
    ZiDiv::CallStreamClose(stream);
    return FileLoad::kDamaged;
  }
  bytes.assign(static_cast<size_t>(size), 0);
  const size_t read = size == 0 ? 0 : ZiDiv::CallStreamRead(bytes.data(), 1, bytes.size(), stream);
  ZiDiv::CallStreamClose(stream);
  if (read != bytes.size()) {
    bytes.clear();
    return FileLoad::kDamaged;
  }
  return FileLoad::kLoaded;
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
