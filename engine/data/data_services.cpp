#include "engine/data/data_services.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

namespace data_services_detail {

// One conversion of a message text: its flags, width and precision (-1 when absent), its kind
// ('s', 'd' or 'i'), and where the text goes on after it.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char kind = 0;
  size_t end = 0;
};

// Reads the conversion whose '%' is at format[at]; false when none stands there (a '%' that
// names something, "%%", a kind other than text and decimal, or a width of five digits or more).
bool ReadConversion(std::string_view format, size_t at, Conversion& out) {
  size_t i = at + 1;
  while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
    out.flags.push_back(format[i++]);
  }
  auto number = [&](int& value) {
    const size_t first = i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && i - first < 5) ++i;
    if (i - first >= 5) return false;
    if (i > first) value = std::atoi(std::string(format.substr(first, i - first)).c_str());
    return true;
  };
  if (!number(out.width)) return false;
  if (i < format.size() && format[i] == '.') {
    ++i;
    out.precision = 0;
    if (!number(out.precision)) return false;
  }
  for (std::string_view modifier : {"I64", "I32", "ll", "hh", "l", "h", "z", "j", "t", "I"}) {
    if (format.substr(i, modifier.size()) == modifier) {
      i += modifier.size();
      break;
    }
  }
  if (i >= format.size() || (format[i] != 's' && format[i] != 'd' && format[i] != 'i')) return false;
  out.kind = format[i];
  out.end = i + 1;
  return true;
}

// The text padded with blanks to the width, on the left unless the flags hold '-'.
std::string Padded(std::string text, const Conversion& c) {
  if (c.width > 0 && text.size() < static_cast<size_t>(c.width)) {
    const std::string blanks(static_cast<size_t>(c.width) - text.size(), ' ');
    text = c.flags.find('-') != std::string::npos ? text + blanks : blanks + text;
  }
  return text;
}

// One value written as the conversion asks, the way printf writes the same value: a decimal
// with its sign flags, its least number of digits and its zero padding; a text cut to the
// precision. A decimal place given a value that is no number takes it as a text.
std::string Converted(std::string_view value, const Conversion& c) {
  long long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (c.kind == 's' || error != std::errc() || end != value.data() + value.size()) {
    std::string text(value);
    if (c.kind == 's' && c.precision >= 0 && text.size() > static_cast<size_t>(c.precision)) {
      text.resize(static_cast<size_t>(c.precision));
    }
    return Padded(std::move(text), c);
  }
  std::string directive = "%" + c.flags;
  if (c.width >= 0) directive += std::to_string(c.width);
  if (c.precision >= 0) directive += "." + std::to_string(c.precision);
  directive += "lld";
  const int size = std::snprintf(nullptr, 0, directive.c_str(), number);
  std::string out(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), directive.c_str(), number);
  out.pop_back();
  return out;
}

}  // namespace data_services_detail

std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> values) {
  using namespace data_services_detail;
  std::string out;
  out.reserve(format.size() + 32);
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      Conversion conversion;
      if (next != values.end() && ReadConversion(format, i, conversion)) {
        out += Converted(*next++, conversion);
        i = conversion.end - 1;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

}  // namespace engine
