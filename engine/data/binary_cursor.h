#pragma once
// The byte cursor every data-file reader parses with (the data cursor), and the one the save
// image is built and parsed with (the save cursor).
//
// All values are little-endian. Every read is checked against the size: a read that would
// pass the end does not happen, sets the overrun flag and returns false, and so does every
// read after it, so a reader may read a run of fields and test once. A string is an int32 L
// (the bytes that follow, a terminating zero included) and L bytes; its text is the bytes
// before the first zero.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace engine {

class BinaryCursor {
 public:
  // Takes a whole image: position 0, overrun cleared.
  void Attach(std::vector<uint8_t> bytes);
  // Frees the image.
  void Release();

  int32_t size() const { return static_cast<int32_t>(buffer_.size()); }
  uint8_t* data() { return buffer_.data(); }
  const uint8_t* data() const { return buffer_.data(); }
  std::vector<uint8_t>& buffer() { return buffer_; }
  int32_t remaining() const { return position < size() ? size() - position : 0; }

  // The fixed-size reads are defined here, so that a reader's run of fields compiles to plain
  // loads behind one bound test each.
  [[gnu::always_inline]] bool ReadByte(uint8_t& out) {
    if (!Fits(1)) {
      out = 0;
      return false;
    }
    out = buffer_[static_cast<size_t>(position)];
    position += 1;
    return true;
  }
  [[gnu::always_inline]] bool ReadSignedByte(int8_t& out) {
    uint8_t value = 0;
    const bool ok = ReadByte(value);
    out = static_cast<int8_t>(value);
    return ok;
  }
  bool ReadInt16(int16_t& out) {
    uint16_t value = 0;
    const bool ok = ReadLittleEndian(value);
    out = static_cast<int16_t>(value);
    return ok;
  }
  bool ReadInt32(int32_t& out) {
    uint32_t value = 0;
    const bool ok = ReadLittleEndian(value);
    out = static_cast<int32_t>(value);
    return ok;
  }
  bool ReadBytes(void* out, int32_t count) {
    if (!Fits(count)) return false;
    if (count > 0) std::memcpy(out, buffer_.data() + position, static_cast<size_t>(count));
    position += count;
    return true;
  }
  bool Skip(int32_t count) {
    if (!Fits(count)) return false;
    position += count;
    return true;
  }
  // Texts that are not UTF-8 (utf8 == 0) are converted from the game's code page.
  bool ReadString(std::string& out);
  // A string that a format reads into a work area of `area` bytes: false, with nothing read,
  // when its stored length is above `area`, and false when its text (converted) takes `area`
  // bytes or more, which leaves no room for the terminating zero.
  bool ReadStringWithin(std::string& out, int32_t area);
  bool ReadByteList(std::vector<uint8_t>& out);
  bool ReadInt16List(std::vector<int16_t>& out);
  // count int32 values in a row; nothing is stored when they do not all fit.
  bool ReadInt32Array(int32_t* out, int32_t count);

  // Writes store nothing while measure_only is set; the position advances in both cases. A
  // write that would pass the end of the image stores nothing and sets the overrun flag.
  void WriteByte(uint8_t value) { WriteBytes(&value, 1); }
  void WriteInt16(int16_t value) { WriteLittleEndian(static_cast<uint16_t>(value)); }
  void WriteInt32(int32_t value) { WriteLittleEndian(static_cast<uint32_t>(value)); }
  [[gnu::always_inline]] void WriteBytes(const void* bytes, int32_t count) {
    if (count < 0) {
      overrun = true;
      return;
    }
    if (measure_only) {
      position += count;
      return;
    }
    const uint32_t end = static_cast<uint32_t>(buffer_.size());
    const uint32_t at = static_cast<uint32_t>(position);
    if (at > end || static_cast<uint32_t>(count) > end - at) {
      overrun = true;
      return;
    }
    if (count > 0) std::memcpy(buffer_.data() + position, bytes, static_cast<size_t>(count));
    position += count;
  }
  void WriteInt32Array(const int32_t* values, int32_t count);

  int32_t position = 0;
  int32_t utf8 = 0;             // 1: the texts of the file being read are UTF-8
  bool overrun = false;         // a read or write would have passed the end
  bool measure_only = false;    // writes only advance the position
  bool database_source = false; // the database readers and writers use this cursor

 private:
  // True when count bytes lie between the position and the end; otherwise sets the overrun.
  // A negative count or position fails as a huge unsigned one.
  [[gnu::always_inline]] bool Fits(int32_t count) {
    const uint32_t end = static_cast<uint32_t>(buffer_.size());
    const uint32_t at = static_cast<uint32_t>(position);
    if (overrun || at > end || static_cast<uint32_t>(count) > end - at) {
      overrun = true;
      return false;
    }
    return true;
  }
  template <typename T>
  void WriteLittleEndian(T value) {
    static_assert(std::endian::native == std::endian::little, "the image's values are stored as they lie");
    WriteBytes(&value, sizeof(T));
  }
  // A little-endian value of the image's bytes (the machine's order); 0 when it does not fit.
  template <typename T>
  bool ReadLittleEndian(T& out) {
    static_assert(std::endian::native == std::endian::little, "the image's values are read as they lie");
    if (!Fits(sizeof(T))) {
      out = 0;
      return false;
    }
    std::memcpy(&out, buffer_.data() + position, sizeof(T));
    position += static_cast<int32_t>(sizeof(T));
    return true;
  }

  std::vector<uint8_t> buffer_;
};

// The work area of the names and texts that map files and common events store.
inline constexpr int32_t kStoredTextArea = 512;

BinaryCursor& DataCursor();
BinaryCursor& SaveCursor();

// Loads a whole file into the data cursor (position 0) through the media layer.
enum class DataFileLoad { kLoaded, kCannotOpen, kDamaged };
DataFileLoad LoadDataFile(const std::string& path);

}  // namespace engine
