#include "media/file/archive_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/core/memory.h"

namespace ZiDiv::archive_codec_detail {

inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends length bytes that start distance bytes back, as if copied one byte after the
// other: a distance shorter than the length repeats the last distance bytes. The copy runs
// in blocks that double, each block reading only bytes already written.
inline void CopyBackReference(uint8_t* out, size_t distance, size_t length) {
  const uint8_t* source = out - distance;
  if (distance >= length) {
    std::memcpy(out, source, length);
    return;
  }
  if (distance == 1) {
    std::memset(out, *source, length);
    return;
  }
  std::memcpy(out, source, distance);
  size_t copied = distance;
  while (copied < length) {
    // [out - distance, out + copied) is known and its length is a multiple of distance.
    const size_t n = std::min(copied + distance, length - copied);
    std::memcpy(out + copied, source, n);
    copied += n;
  }
}

// CopyBackReference for callers that guarantee 16 bytes of slack after the copy: chunks of
// 16 bytes may write past the end of the reference (never past the slack).
inline void CopyBackReferenceWithSlack(uint8_t* out, size_t distance, size_t length) {
  if (distance < 16) {
    CopyBackReference(out, distance, length);
    return;
  }
  const uint8_t* source = out - distance;
  // Each chunk reads only bytes written before it, since the distance is at least 16.
  for (size_t done = 0; done < length; done += 16) std::memcpy(out + done, source + done, 16);
}

// The code tree of a Huffman stream: leaves 0 to 255 are the byte values, nodes 256 to 510
// are made in that order, node 510 is the root.
struct HuffmanTree {
  static constexpr int kNodes = 511;
  static constexpr int kRoot = 510;
  uint16_t child[kNodes][2];
};

void BuildHuffmanTree(const uint16_t (&leaf_weight)[256], HuffmanTree& tree) {
  uint64_t weight[HuffmanTree::kNodes];
  bool has_parent[HuffmanTree::kNodes] = {};
  for (int i = 0; i < 256; ++i) weight[i] = leaf_weight[i];
  for (int made = 256; made < HuffmanTree::kNodes; ++made) {
    // The lightest and second lightest parentless nodes; among equal weights the lower
    // index wins, since a node replaces a pick only when strictly lighter.
    int lightest = -1, second = -1;
    for (int i = 0; i < made; ++i) {
      if (has_parent[i]) continue;
      if (lightest < 0 || weight[i] < weight[lightest]) {
        second = lightest;
        lightest = i;
      } else if (second < 0 || weight[i] < weight[second]) {
        second = i;
      }
    }
    weight[made] = weight[lightest] + weight[second];
    tree.child[made][0] = uint16_t(lightest);
    tree.child[made][1] = uint16_t(second);
    has_parent[lightest] = has_parent[second] = true;
  }
}

// For every value of the next kFastBits coded bits (first bit lowest): the node reached
// after following them from the root, stopping early at a leaf, and how many bits that took.
// When the first code ends in a leaf and a second whole code fits in the bits left, the
// entry carries that second byte too.
struct HuffmanFastEntry {
  uint16_t node;   // a byte value below 256, else the inner node reached
  uint8_t second;  // the second byte, when count is 2
  uint8_t bits : 4;        // bits of both codes
  uint8_t first_bits : 4;  // bits of the first code (equal to bits when there is one byte)
};
constexpr int kFastBits = 11;
constexpr uint64_t kFastMask = (uint64_t(1) << kFastBits) - 1;
using HuffmanFastTable = HuffmanFastEntry[1 << kFastBits];

// Follows at most limit bits of index (lowest first) from the root.
inline int WalkHuffmanBits(const HuffmanTree& tree, int index, int limit, int& bits) {
  int node = HuffmanTree::kRoot;
  bits = 0;
  while (node >= 256 && bits < limit) {
    node = tree.child[node][(index >> bits) & 1];
    ++bits;
  }
  return node;
}

void BuildHuffmanFastTable(const HuffmanTree& tree, HuffmanFastTable& table) {
  for (int index = 0; index < (1 << kFastBits); ++index) {
    int bits = 0;
    const int node = WalkHuffmanBits(tree, index, kFastBits, bits);
    HuffmanFastEntry entry{uint16_t(node), 0, uint8_t(bits), uint8_t(bits)};
    if (node < 256 && bits < kFastBits) {
      int more = 0;
      const int second = WalkHuffmanBits(tree, index >> bits, kFastBits - bits, more);
      if (second < 256) {
        entry.second = uint8_t(second);
        entry.bits = uint8_t(bits + more);
      }
    }
    table[index] = entry;
  }
}

inline uint64_t LoadU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

// Reads coded bits least significant first. Past the end of the data it feeds zero bytes;
// a complete stream never needs more than the 8 bytes of look-ahead a refill takes, so more
// than that, or more bits consumed than the data holds, means the stream ended early.
class CodedBitReader {
 public:
  CodedBitReader(const uint8_t* data, size_t size) : begin_(data), next_(data), end_(data + size) {}

  // Leaves at least 56 bits in the buffer.
  void Refill() {
    if (end_ - next_ >= 8) {
      buffer_ |= LoadU64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        ++padding_;
      }
      buffer_ |= byte << count_;
      count_ += 8;
    }
  }
  bool HasFastRefill() const { return end_ - next_ >= 8; }
  uint64_t Peek() const { return buffer_; }
  void Skip(int bits) {
    buffer_ >>= bits;
    count_ -= bits;
  }
  int TakeBit() {
    if (count_ == 0) Refill();
    const int bit = int(buffer_ & 1);
    Skip(1);
    return bit;
  }
  int Available() const { return count_; }
  bool RanPastEnd() const {
    const uint64_t loaded = uint64_t(next_ - begin_) + padding_;
    return padding_ > 8 || loaded * 8 - uint64_t(count_) > uint64_t(end_ - begin_) * 8;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  int count_ = 0;
  uint64_t padding_ = 0;
};

// Decodes size bytes; false when the coded data ended early.
bool DecodeHuffmanData(const HuffmanTree& tree, const HuffmanFastTable& fast, CodedBitReader& bits,
                       uint8_t* out, uint64_t size) {
  uint8_t* const end = out + size;
  // One look-up: one or two bytes, or a long code followed bit by bit. The second byte is
  // always stored, so the caller keeps one byte of room beyond what it counts on.
  auto decode_group = [&]() {
    const HuffmanFastEntry entry = fast[bits.Peek() & kFastMask];
    bits.Skip(entry.bits);
    int node = entry.node;
    if (node >= 256) {
      while (node >= 256) node = tree.child[node][bits.TakeBit()];
      *out++ = uint8_t(node);
      // The code was longer than a look-up, so the bits counted on for the look-ups left
      // in this round may be gone.
      bits.Refill();
      return;
    }
    out[0] = uint8_t(node);
    out[1] = entry.second;
    out += entry.bits == entry.first_bits ? 1 : 2;
  };
  // A refill leaves at least 56 bits: five look-ups of at most kFastBits bits each need no
  // other refill. A longer code takes its extra bits one at a time and refills after itself.
  while (end - out > 10 && bits.HasFastRefill()) {
    bits.Refill();
    decode_group();
    decode_group();
    decode_group();
    decode_group();
    decode_group();
  }
  // The last bytes one at a time, so that nothing is written past the end.
  while (out < end) {
    bits.Refill();
    if (bits.RanPastEnd()) return false;
    const HuffmanFastEntry entry = fast[bits.Peek() & kFastMask];
    bits.Skip(entry.first_bits);
    int node = entry.node;
    while (node >= 256) node = tree.child[node][bits.TakeBit()];
    *out++ = uint8_t(node);
  }
  return !bits.RanPastEnd();
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr std::array<uint8_t, 256> MakeBase64Values() {
  std::array<uint8_t, 256> values{};
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[uint8_t(alphabet[i])] = uint8_t(i);
  return values;
}
constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

inline uint32_t Base64Value(char c) { return kBase64Values[uint8_t(c)]; }

}  // namespace ZiDiv::archive_codec_detail

namespace ZiDiv {

int64_t DecompressArchiveLz(const void* stream, size_t stream_size, void* destination,
                            size_t destination_size) {
  using namespace archive_codec_detail;
  const uint8_t* in = static_cast<const uint8_t*>(stream);
  if (in == nullptr || stream_size < kArchiveLzHeaderSize) return -1;
  const uint32_t decoded_size = LoadU32(in);
  const uint32_t stored_size = LoadU32(in + 4);
  const uint8_t escape = in[8];
  if (destination == nullptr) return decoded_size;
  if (stored_size < kArchiveLzHeaderSize || stored_size > stream_size) return -1;
  // No item expands more than 2 body bytes into 8,195 output bytes.
  if (decoded_size > uint64_t(stored_size - kArchiveLzHeaderSize) * 4098) return -1;
  if (decoded_size > destination_size) return -1;

  const uint8_t* body = in + kArchiveLzHeaderSize;
  const uint8_t* const body_end = in + stored_size;
  uint8_t* const out_begin = static_cast<uint8_t*>(destination);
  uint8_t* out = out_begin;
  uint8_t* const out_end = out_begin + decoded_size;

  // Items whose longest form (6 body bytes, 8,195 output bytes plus 16 of slack) fits in
  // both buffers go through the fast loop; the rest through the checked one below.
  constexpr size_t kLongestItem = 6;
  constexpr size_t kLongestOutput = 8195 + 16;
  while (size_t(body_end - body) >= kLongestItem && size_t(out_end - out) >= kLongestOutput) {
    const uint8_t b = *body++;
    if (b != escape) {
      *out++ = b;
      continue;
    }
    const uint8_t code = *body++;
    if (code == escape) {
      *out++ = escape;
      continue;
    }
    const uint32_t v = code > escape ? code - 1u : code;
    size_t length = v >> 3;
    if (v & 4) length |= size_t(*body++) << 5;
    length += 4;
    const uint32_t distance_code = v & 3;
    if (distance_code == 3) return -1;
    size_t distance = body[0];
    if (distance_code >= 1) distance |= size_t(body[1]) << 8;
    if (distance_code == 2) distance |= size_t(body[2]) << 16;
    body += distance_code + 1;
    distance += 1;
    if (distance > size_t(out - out_begin)) return -1;
    CopyBackReferenceWithSlack(out, distance, length);
    out += length;
  }
  while (body < body_end) {
    // A run of literals up to the next escape code is copied at once.
    const uint8_t* run_end =
        static_cast<const uint8_t*>(std::memchr(body, escape, size_t(body_end - body)));
    if (run_end == nullptr) run_end = body_end;
    const size_t run = size_t(run_end - body);
    if (run > size_t(out_end - out)) return -1;
    std::memcpy(out, body, run);
    out += run;
    body = run_end;
    if (body == body_end) break;

    ++body;  // the escape code
    if (body == body_end) return -1;
    const uint8_t code = *body++;
    if (code == escape) {
      if (out == out_end) return -1;
      *out++ = escape;
      continue;
    }
    const uint32_t v = code > escape ? code - 1u : code;
    size_t length = v >> 3;
    if (v & 4) {
      if (body == body_end) return -1;
      length |= size_t(*body++) << 5;
    }
    length += 4;
    const uint32_t distance_bytes = (v & 3) + 1;
    if (distance_bytes == 4) return -1;  // no writer produces this code
    if (size_t(body_end - body) < distance_bytes) return -1;
    size_t distance = 0;
    for (uint32_t i = 0; i < distance_bytes; ++i) distance |= size_t(body[i]) << (8 * i);
    body += distance_bytes;
    distance += 1;
    if (distance > size_t(out - out_begin) || length > size_t(out_end - out)) return -1;
    CopyBackReference(out, distance, length);
    out += length;
  }
  if (out != out_end) return -1;
  return decoded_size;
}

uint64_t ReadArchiveBits(ArchiveBitCursor& cursor, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    int bit = 0;
    if (cursor.byte_index < cursor.size) {
      bit = (cursor.data[cursor.byte_index] >> (7 - cursor.bit_index)) & 1;
    } else {
      cursor.overrun = true;
    }
    value = (value << 1) | uint64_t(bit);
    if (++cursor.bit_index == 8) {
      cursor.bit_index = 0;
      ++cursor.byte_index;
    }
  }
  return value;
}

int64_t DecompressArchiveHuffman(const void* stream, size_t stream_size, void* destination,
                                 size_t destination_size) {
  using namespace archive_codec_detail;
  if (stream == nullptr) return -1;
  ArchiveBitCursor header;
  header.data = static_cast<const uint8_t*>(stream);
  header.size = stream_size;

  const uint64_t decoded_size = ReadArchiveBits(header, int(ReadArchiveBits(header, 6)) + 1);
  ReadArchiveBits(header, int(ReadArchiveBits(header, 6)) + 1);  // a second size, unused
  uint16_t weight[256];
  {
    const int k = int(ReadArchiveBits(header, 3));
    ReadArchiveBits(header, 1);
    weight[0] = uint16_t(ReadArchiveBits(header, 2 * k + 2));
  }
  for (int i = 1; i < 256; ++i) {
    const int k = int(ReadArchiveBits(header, 3));
    const bool minus = ReadArchiveBits(header, 1) != 0;
    const uint16_t delta = uint16_t(ReadArchiveBits(header, 2 * k + 2));
    weight[i] = minus ? uint16_t(weight[i - 1] - delta) : uint16_t(weight[i - 1] + delta);
  }
  // Every decoded byte takes at least one coded bit.
  if (header.overrun || decoded_size > uint64_t(stream_size) * 8) return -1;
  if (destination == nullptr) return int64_t(decoded_size);
  if (decoded_size > destination_size) return -1;

  HuffmanTree tree;
  BuildHuffmanTree(weight, tree);
  if (decoded_size == 0) return 0;
  HuffmanFastTable fast;
  BuildHuffmanFastTable(tree, fast);

  const uint64_t data_start = header.byte_index + (header.bit_index != 0 ? 1 : 0);
  if (data_start > stream_size) return -1;
  CodedBitReader bits(header.data + data_start, size_t(stream_size - data_start));
  if (!DecodeHuffmanData(tree, fast, bits, static_cast<uint8_t*>(destination), decoded_size))
    return -1;
  return int64_t(decoded_size);
}

uint32_t ComputeCrc32(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = archive_codec_detail::kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

int64_t DecodeBase64Block(const char* text, size_t text_length, void* destination,
                          size_t destination_size) {
  using archive_codec_detail::Base64Value;
  if (text == nullptr || text_length < 6) return -1;
  const uint32_t head = Base64Value(text[0]) << 18 | Base64Value(text[1]) << 12 |
                        Base64Value(text[2]) << 6 | Base64Value(text[3]);
  const uint32_t size = (head >> 16 & 0xFF) | (head >> 8 & 0xFF) << 8 | (head & 0xFF) << 16 |
                        ((Base64Value(text[4]) << 2 | Base64Value(text[5]) >> 4) & 0xFF) << 24;
  const uint64_t groups = size / 3, rest = size % 3;
  const uint64_t needed = 6 + groups * 4 + (rest == 0 ? 0 : rest + 1);
  if (text_length < needed) return -1;
  if (destination == nullptr) return size;
  if (size > destination_size) return -1;

  uint8_t* out = static_cast<uint8_t*>(destination);
  const char* in = text + 6;
  for (uint64_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const uint32_t v = Base64Value(in[0]) << 18 | Base64Value(in[1]) << 12 |
                       Base64Value(in[2]) << 6 | Base64Value(in[3]);
    out[0] = uint8_t(v >> 16);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v);
  }
  if (rest != 0) {
    const uint32_t v = Base64Value(in[0]) << 18 | Base64Value(in[1]) << 12 |
                       (rest == 2 ? Base64Value(in[2]) << 6 : 0);
    out[0] = uint8_t(v >> 16);
    if (rest == 2) out[1] = uint8_t(v >> 8);
  }
  return size;
}

uint8_t* DecodeEmbeddedPack(EmbeddedPack* pack, size_t* size, const char* file, int line) {
  if (!pack->converted) {
    const int64_t length = DecodeBase64Block(pack->text, *pack->text_length, nullptr, 0);
    if (length < 0) return nullptr;
    pack->stream.resize(static_cast<size_t>(length));
    if (DecodeBase64Block(pack->text, *pack->text_length, pack->stream.data(), pack->stream.size()) != length) {
      pack->stream.clear();
      return nullptr;
    }
    pack->converted = true;
  }
  const int64_t decoded = DecompressArchiveLz(pack->stream.data(), pack->stream.size(), nullptr, 0);
  if (decoded <= 0) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocTrackedMemory(static_cast<size_t>(decoded), file, line));
  if (block == nullptr) return nullptr;
  if (DecompressArchiveLz(pack->stream.data(), pack->stream.size(), block, static_cast<size_t>(decoded)) != decoded) {
    FreeTrackedMemory(block);
    return nullptr;
  }
  *size = static_cast<size_t>(decoded);
  return block;
}

}  // namespace ZiDiv
