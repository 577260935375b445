#include "engine/data/data_services.h"

#include <cstdio>
#include <cstdlib>

#include "engine/data/file_helpers.h"

namespace engine {
namespace data_services_detail {

int language = 0;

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
  services.set_language = [](int value) { language = value; };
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

int DefaultServicesLanguage() { return data_services_detail::language; }

FileLoad LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  switch (ReadPlainFile(path, bytes)) {
    case PlainRead::kRead: return FileLoad::kLoaded;
    case PlainRead::kCannotOpen: return FileLoad::kCannotOpen;
    case PlainRead::kFailed: break;
  }
  return FileLoad::kDamaged;
}

std::string CatalogText(const char* japanese_key) { return japanese_key; }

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
