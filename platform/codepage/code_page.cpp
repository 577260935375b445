#include "platform/codepage/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::code_page_detail {

struct OpenConverter {
  int code_page;
  const char* iconv_name;
  iconv_t handle;  // opened on first use, kept for the whole run
};

OpenConverter g_converters[] = {
    {932, "CP932", nullptr}, {936, "CP936", nullptr}, {949, "CP949", nullptr},
    {950, "CP950", nullptr}, {1252, "CP1252", nullptr},
};
std::mutex g_converters_lock;

iconv_t ConverterFor(int code_page) {
  for (OpenConverter& converter : g_converters) {
    if (converter.code_page != code_page) continue;
    if (converter.handle == nullptr) {
      iconv_t handle = iconv_open("UTF-16LE", converter.iconv_name);
      if (handle == reinterpret_cast<iconv_t>(-1)) return nullptr;
      converter.handle = handle;
    }
    return converter.handle;
  }
  return nullptr;
}

}  // namespace platform::code_page_detail

namespace platform {

int MultiByteToUtf16(int code_page, const char* source, int source_length,
                     char16_t* destination, int destination_units) {
  using namespace code_page_detail;
  if (source == nullptr) return 0;
  const size_t length = source_length < 0 ? std::strlen(source) + 1 : size_t(source_length);
  if (length == 0) return 0;

  std::lock_guard<std::mutex> lock(g_converters_lock);
  iconv_t handle = ConverterFor(code_page);
  if (handle == nullptr) return 0;
  iconv(handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state

  // Convert in steps through a small buffer, so that a null destination can measure.
  char* in = const_cast<char*>(source);
  size_t in_left = length;
  int units = 0;
  while (in_left > 0) {
    char buffer[256];
    char* out = buffer;
    size_t out_left = sizeof buffer;
    const size_t result = iconv(handle, &in, &in_left, &out, &out_left);
    const int produced = int((sizeof buffer - out_left) / 2);
    if (result == size_t(-1) && errno != E2BIG) return 0;  // invalid or incomplete sequence
    if (destination != nullptr) {
      if (units + produced > destination_units) return 0;
      std::memcpy(destination + units, buffer, size_t(produced) * 2);
    }
    units += produced;
    if (result == size_t(-1) && produced == 0) return 0;  // no progress
  }
  // A sequence cut at the end of the input leaves state behind without an error.
  char tail[16];
  char* out = tail;
  size_t out_left = sizeof tail;
  if (iconv(handle, nullptr, nullptr, &out, &out_left) == size_t(-1)) return 0;
  if (out != tail) return 0;
  return units;
}

int OemCodePage() { return 65001; }

}  // namespace platform
