#include "media/file/archive_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// For every value of the next 9 coded bits (first bit lowest): the node reached after
// following them from the root, stopping early at a leaf, and how many bits that took.
struct HuffmanFastEntry {
  uint16_t node;
  uint8_t bits;
};
constexpr int kFastBits = 9;

void BuildHuffmanFastTable(const HuffmanTree& tree, HuffmanFastEntry (&table)[1 << kFastBits]) {
  for (int index = 0; index < (1 << kFastBits); ++index) {
    int node = HuffmanTree::kRoot;
    int bits = 0;
    while (node >= 256 && bits < kFastBits) {
      node = tree.child[node][(index >> bits) & 1];
      ++bits;
    }
    table[index] = {uint16_t(node), uint8_t(bits)};
  }
}

// Reads coded bits least significant first, feeding zero bytes past the end; the caller
// compares ConsumedBits with the real number of bits to find a stream that ended early.
class CodedBitReader {
 public:
  CodedBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Refill() {
    while (count_ <= 56) {
      const uint64_t byte = next_ < size_ ? data_[next_] : 0;
      ++next_;
      buffer_ |= byte << count_;
      count_ += 8;
    }
  }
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
  uint64_t ConsumedBits() const { return uint64_t(next_) * 8 - uint64_t(count_); }
  uint64_t TotalBits() const { return uint64_t(size_) * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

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
  if (decoded_size > destination_size) return -1;

  const uint8_t* body = in + kArchiveLzHeaderSize;
  const uint8_t* const body_end = in + stored_size;
  uint8_t* const out_begin = static_cast<uint8_t*>(destination);
  uint8_t* out = out_begin;
  uint8_t* const out_end = out_begin + decoded_size;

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
  if (header.overrun || decoded_size > uint64_t(INT64_MAX)) return -1;
  if (destination == nullptr) return int64_t(decoded_size);
  if (decoded_size > destination_size) return -1;

  HuffmanTree tree;
  BuildHuffmanTree(weight, tree);
  if (decoded_size == 0) return 0;
  HuffmanFastEntry fast[1 << kFastBits];
  BuildHuffmanFastTable(tree, fast);

  const uint64_t data_start = header.byte_index + (header.bit_index != 0 ? 1 : 0);
  if (data_start > stream_size) return -1;
  CodedBitReader bits(header.data + data_start, size_t(stream_size - data_start));
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (uint64_t i = 0; i < decoded_size; ++i) {
    if (bits.Available() < kFastBits) bits.Refill();
    const HuffmanFastEntry entry = fast[bits.Peek() & ((1u << kFastBits) - 1)];
    bits.Skip(entry.bits);
    int node = entry.node;
    while (node >= 256) node = tree.child[node][bits.TakeBit()];
    out[i] = uint8_t(node);
    if (bits.ConsumedBits() > bits.TotalBits()) return -1;
  }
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

}  // namespace ZiDiv
