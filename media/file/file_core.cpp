/*
 * Forwards allocation and logging to the media core and converts text between the narrow, wide and
 * UTF-8 forms. The string conversions go through Convert, except that ASCII between UTF-8 and
 * UTF-16 is copied directly. NarrowToWide and WideToNarrow build on the string versions and copy
 * the result only when it fits whole. The formats are read from the current settings at each call,
 * and the two cut functions tell where a text can be shortened.
 */
#include "media/file/file_core.h"

#include <algorithm>
#include <cstring>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"

namespace ZiDiv::file_core_detail {

// Converts a whole text; the bytes of the result without its terminator.
std::string Convert(const void* text, CharCodeFormat from, CharCodeFormat to) {
  const int unit = GetCodeFormatUnitSize(to);
  if (text == nullptr || unit < 0) return {};
  // The first call only measures, the second writes. Sizes are in bytes and include the
  // terminator: "ab" in UTF-16 needs 6, and 4 remain once its unit is taken off.
  const int needed = ConvertCodeFormatString(text, -1, from, nullptr, 0, to);
  // Less than one unit cannot hold even a terminator, so it counts as failure; the caller gets the
  // same empty string as for an empty text.
  if (needed < unit) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  const int written = ConvertCodeFormatString(text, -1, from, bytes.data(), needed, to);
  bytes.resize(written >= unit ? static_cast<std::size_t>(written - unit) : 0);
  return bytes;
}

// Whether wide text is UTF-16 in this machine's byte order, where an ASCII character is one
// unit of the same value.
bool WideIsUtf16(CharCodeFormat format) { return format == kCharCodeUtf16Le; }

std::u16string ToWide(const std::string& bytes) {
  // The division drops an odd last byte, so the copy below stays within both buffers.
  std::u16string wide(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(char16_t));
  return wide;
}

}  // namespace ZiDiv::file_core_detail

namespace ZiDiv::file_core {

void* AllocZeroed(std::size_t size, const char* file, int line) {
  return AllocTrackedMemoryZeroed(size, file, line);
}

void Free(void* memory) { FreeTrackedMemory(memory); }

void* Alloc(std::size_t size, const char* file, int line) { return AllocTrackedMemory(size, file, line); }

void Log(const char16_t* text) { LogAddUtf16Text(text); }

std::string WideToUtf8(const char16_t* text) {
  // Paths are mostly ASCII, which is the same in UTF-8 and in both UTF-16 formats' units.
  if (text != nullptr && file_core_detail::WideIsUtf16(GetWideCharCodeFormat())) {
    std::string ascii;
    for (const char16_t* p = text; *p != 0; ++p) {
      // One unit outside ASCII sends the whole text through Convert; what was gathered so far is
      // dropped.
      if (*p >= 0x80) return file_core_detail::Convert(text, GetWideCharCodeFormat(), kCharCodeUtf8);
      ascii.push_back(static_cast<char>(*p));
    }
    return ascii;
  }
  return file_core_detail::Convert(text, GetWideCharCodeFormat(), kCharCodeUtf8);
}

std::u16string Utf8ToWide(const char* text) {
  if (text != nullptr && file_core_detail::WideIsUtf16(GetWideCharCodeFormat())) {
    std::u16string ascii;
    for (const char* p = text; *p != 0; ++p) {
      // Plain char may be signed, where bytes from 0x80 on would be negative and pass as ASCII.
      if (static_cast<unsigned char>(*p) >= 0x80) {
        return file_core_detail::ToWide(file_core_detail::Convert(text, kCharCodeUtf8, GetWideCharCodeFormat()));
      }
      ascii.push_back(static_cast<char16_t>(*p));
    }
    return ascii;
  }
  return file_core_detail::ToWide(file_core_detail::Convert(text, kCharCodeUtf8, GetWideCharCodeFormat()));
}

std::u16string NarrowToWideString(const char* text) {
  return file_core_detail::ToWide(file_core_detail::Convert(text, GetCharCodeFormat(), GetWideCharCodeFormat()));
}

std::string WideToNarrowString(const char16_t* text) {
  return file_core_detail::Convert(text, GetWideCharCodeFormat(), GetCharCodeFormat());
}

int NarrowToWide(const char* text, char16_t* destination, std::size_t size) {
  std::u16string wide = NarrowToWideString(text);
  // `size` counts bytes, not units: "ab" needs (2 + 1) * 2 = 6.
  const std::size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  if (destination == nullptr || bytes > size) return -1;
  std::memcpy(destination, wide.c_str(), bytes);
  return static_cast<int>(bytes);
}

int WideToNarrow(const char16_t* text, char* destination, std::size_t size) {
  std::string narrow = WideToNarrowString(text);
  if (destination == nullptr || narrow.size() + 1 > size) return -1;
  std::memcpy(destination, narrow.c_str(), narrow.size() + 1);
  return static_cast<int>(narrow.size() + 1);
}

std::size_t NarrowCutLength(const std::string& text, std::size_t max_bytes) {
  const CharCodeFormat format = GetCharCodeFormat();
  std::size_t length = 0;
  while (length < text.size()) {
    int bytes = CountCharBytes(text.data() + length, format);
    // A count of zero or less still moves on by one byte, or the loop would not end.
    if (bytes <= 0) bytes = 1;
    // With two-byte characters and a limit of 5, the length goes to 2, then 4, and stops because 6
    // is too many.
    if (length + static_cast<std::size_t>(bytes) > max_bytes) break;
    length += static_cast<std::size_t>(bytes);
  }
  // A character cut off at the end of the text may count more bytes than are left.
  return std::min(length, text.size());
}

std::size_t WideCutLength(const std::u16string& text, std::size_t max_units) {
  if (text.size() <= max_units) return text.size();
  std::size_t units = max_units;
  // A high surrogate in the last kept place would lose its other half: with a limit of 3 and one
  // at index 2, the cut is 2.
  if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF) --units;
  return units;
}

}  // namespace ZiDiv::file_core
