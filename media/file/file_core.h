#pragma once
// What the file layer needs of the media core (allocation, text conversion, the log), reached
// through these few functions so that each need is met in one place.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

namespace ZiDiv::file_core {

// Zeroed memory for the file layer's records; null when the allocation fails.
void* AllocZeroed(std::size_t size, const char* file, int line);
void Free(void* memory);
// Memory for buffers that are filled completely (contents undefined); null on failure.
void* Alloc(std::size_t size, const char* file, int line);

// A tracked buffer that frees itself: the file layer's working memory.
class TrackedBuffer {
 public:
  TrackedBuffer() = default;
  TrackedBuffer(const TrackedBuffer&) = delete;
  TrackedBuffer& operator=(const TrackedBuffer&) = delete;
  ~TrackedBuffer() { Free(data_); }
  // Replaces the buffer with one of `size` bytes (contents undefined); false on failure.
  bool Allocate(std::size_t size, const char* file, int line) {
    Free(data_);
    data_ = static_cast<unsigned char*>(Alloc(size, file, line));
    size_ = data_ != nullptr ? size : 0;
    return data_ != nullptr;
  }
  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A C++ object in tracked memory; null when the allocation fails. Destroyed with Delete.
template <typename T>
T* New(const char* file, int line) {
  void* memory = AllocZeroed(sizeof(T), file, line);
  return memory != nullptr ? new (memory) T : nullptr;
}
template <typename T>
void Delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  Free(object);
}

// A text for the library log.
void Log(const char16_t* text);

// Wide text (the current wide format) to and from UTF-8, the file system's names.
std::string WideToUtf8(const char16_t* text);
std::u16string Utf8ToWide(const char* text);

// Narrow text (the current narrow format) to and from wide text, whatever their lengths.
std::u16string NarrowToWideString(const char* text);
std::string WideToNarrowString(const char16_t* text);

// The same into a buffer of `size` bytes. Returns the bytes written including the terminator,
// or -1 when the text does not fit (nothing is written then).
int NarrowToWide(const char* text, char16_t* destination, std::size_t size);
int WideToNarrow(const char16_t* text, char* destination, std::size_t size);

// The longest start of a narrow text (current narrow format) that fits in `max_bytes` without
// cutting a character.
std::size_t NarrowCutLength(const std::string& text, std::size_t max_bytes);
// The same for wide text: a surrogate pair is never split.
std::size_t WideCutLength(const std::u16string& text, std::size_t max_units);

// base + offset, held within 0 to size without overflowing on any offset.
inline std::int64_t ClampedSeekTarget(std::int64_t base, std::int64_t offset, std::int64_t size) {
  return offset < -base ? 0 : offset > size - base ? size : base + offset;
}

}  // namespace ZiDiv::file_core
