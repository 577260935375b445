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

namespace {

// A number given as its decimal text, in the form a "%d" with flags, width and precision gives
// it; a text that is no number is taken as it is.
std::string FormattedNumber(std::string_view value, bool plus, bool space, bool zeros, bool left, int precision,
                            size_t width) {
  const bool negative = !value.empty() && value[0] == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::string(value);
  std::string body(digits);
  if (precision >= 0) {
    if (body == "0" && precision == 0) body.clear();
    if (body.size() < static_cast<size_t>(precision)) body.insert(0, static_cast<size_t>(precision) - body.size(), '0');
  }
  const std::string sign = negative ? "-" : plus ? "+" : space ? " " : "";
  if (zeros && !left && precision < 0 && sign.size() + body.size() < width) {
    body.insert(0, width - sign.size() - body.size(), '0');
  }
  return sign + body;
}

}  // namespace

std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> values) {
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
      // Flags, a width and a precision, as printf reads them, before "s" or "d".
      size_t at = i + 1;
      bool left = false, plus = false, space = false, zeros = false;
      for (; at < format.size(); ++at) {
        const char flag = format[at];
        if (flag == '-') left = true;
        else if (flag == '+') plus = true;
        else if (flag == ' ') space = true;
        else if (flag == '0') zeros = true;
        else if (flag != '#') break;
      }
      size_t width = 0;
      for (; at < format.size() && format[at] >= '0' && format[at] <= '9' && width < 1000; ++at) {
        width = width * 10 + static_cast<size_t>(format[at] - '0');
      }
      int precision = -1;
      if (at < format.size() && format[at] == '.') {
        precision = 0;
        for (++at; at < format.size() && format[at] >= '0' && format[at] <= '9' && precision < 1000; ++at) {
          precision = precision * 10 + (format[at] - '0');
        }
      }
      const char kind = at < format.size() ? format[at] : '\0';
      if ((kind == 's' || kind == 'd') && next != values.end()) {
        std::string value = kind == 'd' ? FormattedNumber(*next, plus, space, zeros, left, precision, width)
                                        : std::string(next->substr(0, precision < 0 ? std::string_view::npos
                                                                                     : static_cast<size_t>(precision)));
        ++next;
        if (value.size() < width) value.insert(left ? value.size() : 0, width - value.size(), ' ');
        out.append(value);
        i = at;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}

}  // namespace engine
