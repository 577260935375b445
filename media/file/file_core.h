#pragma once
// What the file layer needs of the media core (allocation, text conversion, the log), reached
// through these few functions so that each need is met in one place.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZiDiv::file_core {

// Zeroed memory for the file layer's records; null when the allocation fails.
void* AllocZeroed(std::size_t size, const char* file, int line);
void Free(void* memory);

// A line for the library log.
void Log(const char* utf8_text);

// UTF-16 to UTF-8 and back. Unpaired surrogates and malformed bytes become U+FFFD, so that a
// damaged name can never turn into a separator or a terminator.
std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const char* text);

// Narrow text in the current narrow format to wide text and back, into a buffer of `size`
// bytes. Returns the bytes written including the terminator, or -1 when the text does not fit
// (nothing usable is written then).
int NarrowToWide(const char* text, char16_t* destination, std::size_t size);
int WideToNarrow(const char16_t* text, char* destination, std::size_t size);

// base + offset, held within 0 to size without overflowing on any offset.
inline std::int64_t ClampedSeekTarget(std::int64_t base, std::int64_t offset, std::int64_t size) {
  return offset < -base ? 0 : offset > size - base ? size : base + offset;
}

}  // namespace ZiDiv::file_core
