/*
 * Reads and writes the longer items of an image, keeps the two shared cursors and loads files into
 * one of them. A length or count taken from the image is tested against the bytes left before it
 * is used. The usual course is LoadDataFile, a run of reads, then Release.
 */
#include "engine/data/binary_cursor.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/data/data_services.h"
#include "engine/data/text_encoding.h"

namespace engine {

// Leaves utf8 and measure_only as the last user set them.
void BinaryCursor::Attach(std::vector<uint8_t> bytes) {
  buffer_ = std::move(bytes);
  position = 0;
  overrun = false;
}

void BinaryCursor::Release() {
  // The swap gives the memory back, which clear() would not. The overrun flag stays until the next
  // Attach.
  std::vector<uint8_t>().swap(buffer_);
  position = 0;
}

bool BinaryCursor::ReadString(std::string& out) {
  int32_t length = 0;
  if (!ReadInt32(length) || !Fits(length)) return false;
  const char* start = reinterpret_cast<const char*>(buffer_.data() + position);
  std::string_view stored(start, static_cast<size_t>(length));
  stored = stored.substr(0, stored.find('\0'));
  // Moves by the stored length, not the text's: 6 bytes "ab", zero, "xyz" give "ab" and a step of
  // 6.
  position += length;
  if (utf8 != 0) {
    out.assign(stored);
  } else {
    out = CodePageToUtf8(stored, GameLocale());
  }
  return true;
}

bool BinaryCursor::ReadStringWithin(std::string& out, int32_t area) {
  int32_t length = 0;
  // Only a peek, since ReadString reads the length again. A refusal for size does not set overrun,
  // so the caller must test the result.
  if (remaining() >= 4) std::memcpy(&length, buffer_.data() + position, 4);
  if (length > area) return false;
  return ReadString(out) && out.size() < static_cast<size_t>(area);
}

bool BinaryCursor::ReadByteList(std::vector<uint8_t>& out) {
  int32_t count = 0;
  if (!ReadInt32(count) || !Fits(count)) return false;
  out.assign(buffer_.begin() + position, buffer_.begin() + position + count);
  position += count;
  return true;
}

bool BinaryCursor::ReadInt16List(std::vector<int16_t>& out) {
  int32_t count = 0;
  // Dividing the bytes left avoids count * 2, which could overflow.
  if (!ReadInt32(count) || count < 0 || count > remaining() / 2) {
    overrun = true;
    return false;
  }
  out.resize(static_cast<size_t>(count));
  for (int16_t& value : out) ReadInt16(value);
  return true;
}

bool BinaryCursor::ReadInt32Array(int32_t* out, int32_t count) {
  // Keeps count * 4 within int32_t.
  if (count < 0 || count > INT32_MAX / 4) {
    overrun = true;
    return false;
  }
  if (!Fits(count * 4)) return false;
  // The image is little-endian, as the machine is: the values are its bytes.
  static_assert(std::endian::native == std::endian::little);
  if (count > 0) std::memcpy(out, buffer_.data() + position, static_cast<size_t>(count) * 4);
  position += count * 4;
  return true;
}

void BinaryCursor::WriteInt32Array(const int32_t* values, int32_t count) {
  static_assert(std::endian::native == std::endian::little);
  if (count < 0 || count > INT32_MAX / 4) {
    overrun = true;
    return;
  }
  WriteBytes(values, count * 4);
}

// One instance for the program, so a new load replaces the image of a parse still under way.
BinaryCursor& DataCursor() {
  static BinaryCursor cursor;
  return cursor;
}

BinaryCursor& SaveCursor() {
  static BinaryCursor cursor;
  return cursor;
}

DataFileLoad LoadDataFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FileLoad result = LoadWholeFile(path, bytes);
  // Attached before the result is tested, so a failed load also drops the previous image.
  DataCursor().Attach(std::move(bytes));
  if (result == FileLoad::kCannotOpen) return DataFileLoad::kCannotOpen;
  if (result == FileLoad::kDamaged) return DataFileLoad::kDamaged;
  return DataFileLoad::kLoaded;
}

}  // namespace engine
