/*
 * Encodes bytes into two compressed forms, one of escape-marked back references and one of Huffman
 * codes, and computes a CRC-32 bit by bit. The first makes one greedy pass and fills in its sizes
 * at the end. The second derives weights from the data or takes them from the caller, stores them
 * as differences in the header, and builds its codes from those same weights, so a reader can
 * rebuild the tree.
 */
#include "tests/support/archive_encode.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace testsupport::archive_encode_detail {

void PutU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Writes bit fields most significant bit first (the Huffman header's order).
class MsbBitWriter {
 public:
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // bit_ counts the bits used in the last byte; 0 means that a new byte must be added first.
      if (bit_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

int BitWidth(uint64_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// A size field: 6 bits holding the width minus one, then the value in that many bits.
void PutSizeField(MsbBitWriter& w, uint64_t value) {
  // 300 needs 9 bits, so 8 goes into the 6-bit field and 9 bits follow. Zero still takes one bit,
  // as a width of 0 would make the field negative.
  const int width = std::max(1, BitWidth(value));
  w.Put(uint64_t(width - 1), 6);
  w.Put(value, width);
}

}  // namespace testsupport::archive_encode_detail

namespace testsupport {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes EncodeArchiveLz(const Bytes& data) {
  using namespace archive_encode_detail;
  std::array<size_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  // The rarest byte value, the lowest among equals, costs the fewest doubled literals.
  const uint8_t escape = uint8_t(std::min_element(counts.begin(), counts.end()) - counts.begin());

  Bytes out(9, 0);
  out[8] = escape;
  std::unordered_map<uint32_t, size_t> last_at;  // 4-byte prefix -> latest position
  auto key_at = [&](size_t i) {
    return uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
           uint32_t(data[i + 3]) << 24;
  };
  size_t i = 0;
  while (i < data.size()) {
    size_t best_length = 0, best_distance = 0;
    if (i + 4 <= data.size()) {
      auto found = last_at.find(key_at(i));
      if (found != last_at.end() && i - found->second <= (size_t(1) << 24)) {
        const size_t from = found->second;
        size_t length = 0;
        // The match may run past i into the bytes it produces: in "aaaaaa" the first byte is a
        // literal and the other five are a match at distance 1, so a decoder has to copy byte by
        // byte.
        while (i + length < data.size() && length < 8195 && data[from + length] == data[i + length])
          ++length;
        if (length >= 4) {
          best_length = length;
          best_distance = i - from;
        }
      }
      // Stored only after the lookup, or the position would find itself at distance 0.
      last_at[key_at(i)] = i;
    }
    if (best_length == 0) {
      out.push_back(data[i]);
      if (data[i] == escape) out.push_back(escape);
      ++i;
      continue;
    }
    const size_t field = best_distance - 1;
    const uint32_t distance_code = field < 0x100 ? 0 : field < 0x10000 ? 1 : 2;
    const size_t stored_length = best_length - 4;
    // Length 40 at distance 300 stores 36 and 299: the low five bits of 36 give 4 << 3, distance
    // code 1 marks two distance bytes, and flag 4 announces a further length byte of 36 >> 5 = 1,
    // so v is 37.
    uint32_t v = uint32_t(stored_length & 31) << 3 | distance_code;
    if (stored_length >= 32) v |= 4;
    out.push_back(escape);
    // Skipping the escape value keeps a match apart from a doubled escape, which is a literal. v
    // is at most 254, so the step up still fits a byte.
    out.push_back(uint8_t(v >= escape ? v + 1 : v));
    if (stored_length >= 32) out.push_back(uint8_t(stored_length >> 5));
    for (uint32_t k = 0; k <= distance_code; ++k) out.push_back(uint8_t(field >> (8 * k)));
    // Positions inside the match are indexed too, so that later matches can start there.
    for (size_t k = 1; k < best_length; ++k)
      if (i + k + 4 <= data.size()) last_at[key_at(i + k)] = i + k;
    i += best_length;
  }
  PutU32(out, 0, uint32_t(data.size()));
  // The total includes the nine header bytes.
  PutU32(out, 4, uint32_t(out.size()));
  return out;
}

Bytes EncodeArchiveHuffman(const Bytes& data) {
  // Weights: byte counts scaled into 16 bits.
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  const uint64_t most = *std::max_element(counts.begin(), counts.end());
  HuffmanWeights weight{};
  for (int s = 0; s < 256; ++s) {
    weight[s] = most <= 0xFFFF ? uint16_t(counts[s]) : uint16_t(counts[s] * 0xFFFF / most);
    // Scaling can round a rare byte down to 0; it is kept at 1 so that it still weighs more than
    // an absent one.
    if (counts[s] != 0 && weight[s] == 0) weight[s] = 1;
  }
  return EncodeArchiveHuffman(data, weight);
}

Bytes EncodeArchiveHuffman(const Bytes& data, const HuffmanWeights& weight) {
  using namespace archive_encode_detail;

  // The tree: 511 nodes, the two lightest parentless nodes joined each time (lower index
  // first among equal weights), the lightest reached by a 0 bit.
  std::array<uint64_t, 511> node_weight{};
  std::array<int, 511> parent{};
  std::array<int, 511> bit_from_parent{};
  parent.fill(-1);
  // Values of weight 0 join the tree as well, so every byte has a code even when the caller's
  // weights leave it out.
  for (int s = 0; s < 256; ++s) node_weight[s] = weight[s];
  for (int made = 256; made < 511; ++made) {
    int first = -1, second = -1;
    for (int n = 0; n < made; ++n) {
      if (parent[n] != -1) continue;
      // The strict comparisons keep the lower index on equal weights; another tie rule would give
      // different codes for the same header.
      if (first == -1 || node_weight[n] < node_weight[first]) {
        second = first;
        first = n;
      } else if (second == -1 || node_weight[n] < node_weight[second]) {
        second = n;
      }
    }
    node_weight[made] = node_weight[first] + node_weight[second];
    parent[first] = made;
    bit_from_parent[first] = 0;
    parent[second] = made;
    bit_from_parent[second] = 1;
  }
  std::array<std::vector<int>, 256> code;  // bits from the root down
  for (int s = 0; s < 256; ++s) {
    for (int n = s; parent[n] != -1; n = parent[n]) code[s].push_back(bit_from_parent[n]);
    std::reverse(code[s].begin(), code[s].end());
  }

  MsbBitWriter header;
  PutSizeField(header, data.size());
  PutSizeField(header, 0);
  for (int s = 0; s < 256; ++s) {
    const uint32_t previous = s == 0 ? 0 : uint32_t(weight[s - 1]);
    const bool minus = s > 0 && weight[s] < previous;
    const uint32_t delta = s == 0 ? weight[0] : minus ? previous - weight[s] : weight[s] - previous;
    // Picks the smallest even width that holds the difference. From 100 to 40 the difference is
    // 60, six bits, so k is 2; the largest, 65535, needs k = 7, which just fits the three bits.
    int k = 0;
    while (BitWidth(delta) > 2 * k + 2) ++k;
    header.Put(uint64_t(k), 3);
    header.Put(minus ? 1 : 0, 1);
    header.Put(delta, 2 * k + 2);
  }
  // The header's last byte stays filled up with zero bits, and the coded data starts on a new
  // byte.
  Bytes out = header.Take();
  // Coded data: bits least significant first within each byte.
  int bit = 0;
  for (uint8_t b : data) {
    for (int c : code[b]) {
      if (bit == 0) out.push_back(0);
      if (c) out.back() |= uint8_t(1 << bit);
      bit = (bit + 1) & 7;
    }
  }
  return out;
}

uint32_t Crc32Bitwise(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask of all ones when the low bit is set and of zeros otherwise,
    // which applies the polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace testsupport
