#include "media/file/archive_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/archive_encode.h"

namespace archive_codec_test {

using testsupport::Bytes;
using testsupport::ToBytes;

Bytes Lz(uint32_t decoded, uint8_t escape, const Bytes& body) {
  Bytes s(9);
  const uint32_t stored = uint32_t(9 + body.size());
  for (int i = 0; i < 4; ++i) {
    s[i] = uint8_t(decoded >> (8 * i));
    s[4 + i] = uint8_t(stored >> (8 * i));
  }
  s[8] = escape;
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes DecodeLz(const Bytes& stream, int64_t* result = nullptr) {
  const int64_t size = ZiDiv::DecompressArchiveLz(stream.data(), stream.size(), nullptr, 0);
  Bytes out(size > 0 ? size_t(size) : 0);
  const int64_t r = ZiDiv::DecompressArchiveLz(stream.data(), stream.size(), out.data(), out.size());
  if (result) *result = r;
  return out;
}

TEST(ArchiveLz, DecodesTheDocumentedItems) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes expected;
  };
  const Case cases[] = {
      {"escape 0 doubled is a literal 0", Lz(3, 0x00, {0x41, 0x00, 0x00, 0x42}), {0x41, 0x00, 0x42}},
      {"code above the escape counts one less", Lz(7, 0x10, {0x61, 0x10, 0x11, 0x00}), Bytes(7, 0x61)},
      // v = (8-4)<<3 | distance 1 byte: 0x20; distance field 2 -> distance 3
      {"overlapping copy repeats", Lz(11, 0xFF, {'a', 'b', 'c', 0xFF, 0x20, 0x02}), ToBytes("abcabcabcab")},
      // length 40: v = (36 & 31) << 3 | 4 = 0x24, extra byte 36 >> 5 = 1
      {"long length takes one more byte", Lz(41, 0xFF, {'x', 0xFF, 0x24, 0x01, 0x00}), Bytes(41, 'x')},
  };
  for (const Case& c : cases) {
    int64_t result = 0;
    EXPECT_EQ(DecodeLz(c.stream, &result), c.expected) << c.what;
    EXPECT_EQ(result, int64_t(c.expected.size())) << c.what;
  }
}

TEST(ArchiveLz, SizeQueryDoesNotReadTheBody) {
  Bytes header = Lz(1234, 0, {});
  header[4] = 0xFF;  // a stored size far beyond the buffer
  EXPECT_EQ(ZiDiv::DecompressArchiveLz(header.data(), header.size(), nullptr, 0), 1234);
}

TEST(ArchiveLz, RejectsDamagedStreams) {
  uint8_t out[64];
  struct Case {
    const char* what;
    Bytes stream;
    size_t room;
  };
  const Case cases[] = {
      {"header cut short", Bytes(8, 0), sizeof out},
      {"distance before the start", Lz(6, 0xFF, {'a', 0xFF, 0x10, 0x05}), sizeof out},
      {"body longer than the decoded size", Lz(2, 0xFF, {'a', 'b', 'c'}), sizeof out},
      {"body shorter than the decoded size", Lz(4, 0xFF, {'a', 'b', 'c'}), sizeof out},
      {"back reference past the decoded size", Lz(5, 0xFF, {'a', 0xFF, 0x08, 0x00}), sizeof out},
      {"escape at the very end", Lz(1, 0xFF, {'a', 0xFF}), sizeof out},
      {"distance bytes missing", Lz(6, 0xFF, {'a', 0xFF, 0x11}), sizeof out},
      {"unwritten distance size code 3", Lz(6, 0xFF, {'a', 0xFF, 0x03, 0, 0, 0, 0}), sizeof out},
      {"decoded size beyond the destination", Lz(65, 0xFF, Bytes(65, 'a')), sizeof out},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZiDiv::DecompressArchiveLz(c.stream.data(), c.stream.size(), out, c.room), -1) << c.what;
  Bytes stored_too_long = Lz(1, 0xFF, {'a'});
  stored_too_long[4] = 11;  // claims one byte more than there is
  EXPECT_EQ(ZiDiv::DecompressArchiveLz(stored_too_long.data(), stored_too_long.size(), out, sizeof out), -1);
}

TEST(ArchiveLz, RejectsDamageInLongStreamsToo) {
  // Long outputs take the unchecked-room loop; its references are still checked.
  Bytes before_start = {'a', 0xFF, 0x11, 0x00, 0x10};
  before_start.resize(40, 'b');
  Bytes bad_code = {'a', 'b', 0xFF, 0x03, 0, 0, 0};
  bad_code.resize(40, 'c');
  Bytes out(20000);
  for (const Bytes& body : {before_start, bad_code}) {
    const Bytes stream = Lz(20000, 0xFF, body);
    EXPECT_EQ(ZiDiv::DecompressArchiveLz(stream.data(), stream.size(), out.data(), out.size()), -1);
  }
}

TEST(ArchiveLz, RoundTripsThroughTheTestEncoder) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Bytes data(size_t(random() % 20000));
    // runs, repeats and noise, so that every item kind and distance size occurs
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = (round % 3 == 0) ? uint8_t(random()) : (i > 300 && random() % 4) ? data[i - 1 - random() % 300] : uint8_t(random() % 7);
    const Bytes stream = testsupport::EncodeArchiveLz(data);
    EXPECT_EQ(DecodeLz(stream), data) << "round " << round;
  }
}

TEST(ArchiveLz, ThreeByteDistancesReachBackBeyond64KiB) {
  // A block repeated 66,001 bytes later needs a three-byte distance field; the repeat is
  // followed by more noise so that the item is decoded with room to spare as well as near
  // the end of the output.
  std::mt19937 random(11);
  Bytes noise(66001);
  for (uint8_t& b : noise) b = uint8_t(random());
  Bytes data = noise;
  data.insert(data.end(), noise.begin(), noise.begin() + 13001);
  for (int i = 0; i < 9003; ++i) data.push_back(uint8_t(random()));
  data.insert(data.end(), noise.begin() + 20000, noise.begin() + 20777);
  const Bytes stream = testsupport::EncodeArchiveLz(data);
  ASSERT_LT(stream.size(), data.size() - 13000) << "the repeats are stored as back references";
  EXPECT_EQ(DecodeLz(stream), data);
}

Bytes DecodeHuffman(const Bytes& stream, int64_t* result = nullptr) {
  const int64_t size = ZiDiv::DecompressArchiveHuffman(stream.data(), stream.size(), nullptr, 0);
  Bytes out(size > 0 ? size_t(size) : 0);
  const int64_t r = ZiDiv::DecompressArchiveHuffman(stream.data(), stream.size(), out.data(), out.size());
  if (result) *result = r;
  return out;
}

TEST(ArchiveHuffman, BitReaderTakesTheMostSignificantBitFirst) {
  const uint8_t data[] = {0b10110010, 0b01000000};
  ZiDiv::ArchiveBitCursor cursor;
  cursor.data = data;
  cursor.size = sizeof data;
  EXPECT_EQ(ZiDiv::ReadArchiveBits(cursor, 0), 0u);
  EXPECT_EQ(ZiDiv::ReadArchiveBits(cursor, 3), 0b101u);
  EXPECT_EQ(ZiDiv::ReadArchiveBits(cursor, 7), 0b1001001u);
  EXPECT_EQ(cursor.byte_index, 1u);
  EXPECT_EQ(cursor.bit_index, 2);
  EXPECT_FALSE(cursor.overrun);
  EXPECT_EQ(ZiDiv::ReadArchiveBits(cursor, 7), 0u);  // six real bits, then past the end
  EXPECT_TRUE(cursor.overrun);
}

// Header of a Huffman stream whose 256 weights are all 0, decoding to size bytes.
Bytes ZeroWeightHeader(uint8_t size) {
  std::vector<int> bits;
  auto put = [&](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  put(7, 6);
  put(size, 8);  // decoded size in 8 bits
  put(0, 6);
  put(0, 1);     // second size: 1 bit
  for (int s = 0; s < 256; ++s) put(0, 6);  // k 0, sign, 2 bits of 0
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

uint8_t Reversed(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= uint8_t(((v >> i) & 1) << (7 - i));
  return r;
}

TEST(ArchiveHuffman, ZeroWeightsPairLeavesInIndexOrder) {
  // Equal weights pair the leaves by index, giving every byte value the 8-bit code of its
  // own bits, most significant first; coded bits are packed least significant first.
  Bytes stream = ZeroWeightHeader(3);
  for (uint8_t v : {uint8_t(0x00), uint8_t(0x41), uint8_t(0xFE)}) stream.push_back(Reversed(v));
  int64_t result = 0;
  EXPECT_EQ(DecodeHuffman(stream, &result), (Bytes{0x00, 0x41, 0xFE}));
  EXPECT_EQ(result, 3);
}

// The first weight has no sign: the bit after its width field is skipped, so a stream with that
// bit set decodes exactly as the one with it clear (the data makes byte 0 the most frequent, so
// its weight is far from 0 and a sign taken from that bit would change the tree).
TEST(ArchiveHuffman, TheBitAfterTheFirstWeightsWidthIsSkipped) {
  Bytes data;
  for (int i = 0; i < 37; ++i) data.push_back(i % 3 == 0 ? uint8_t(i) : uint8_t(0));
  Bytes stream = testsupport::EncodeArchiveHuffman(data);
  auto bits_at = [&](size_t position, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position)
      value = value << 1 | uint32_t((stream[position / 8] >> (7 - position % 8)) & 1);
    return value;
  };
  size_t position = 0;
  const uint32_t n = bits_at(position, 6);
  position += 6 + n + 1;
  const uint32_t m = bits_at(position, 6);
  position += 6 + m + 1;
  ASSERT_GT(bits_at(position, 3), 0u) << "the first weight needs more than two bits";
  position += 3;
  for (int value : {0, 1}) {
    Bytes changed = stream;
    changed[position / 8] = uint8_t((changed[position / 8] & ~(0x80 >> (position % 8))) |
                                    (value << (7 - position % 8)));
    int64_t result = 0;
    EXPECT_EQ(DecodeHuffman(changed, &result), data) << "skipped bit " << value;
    EXPECT_EQ(result, 37);
  }
}

TEST(ArchiveHuffman, RoundTripsThroughTheTestEncoder) {
  std::mt19937 random(11);
  const std::vector<size_t> sizes = {0, 1, 2, 17, 18, 1000, 70000};
  for (size_t size : sizes) {
    for (int skew = 0; skew < 3; ++skew) {
      Bytes data(size);
      // uniform noise, a skewed alphabet, and one dominant byte (deep codes)
      for (auto& b : data)
        b = skew == 0 ? uint8_t(random()) : skew == 1 ? uint8_t(random() % 5 * random() % 40)
                                                      : (random() % 1000 ? 'e' : uint8_t(random()));
      const Bytes stream = testsupport::EncodeArchiveHuffman(data);
      int64_t result = 0;
      EXPECT_EQ(DecodeHuffman(stream, &result), data) << size << " skew " << skew;
      EXPECT_EQ(result, int64_t(size));
    }
  }
}

// A plain reference decoder: reads the header field by field, builds the tree by joining the
// two lightest parentless nodes (the lower index first among equal weights, the lighter one
// reached by a 0 bit) and walks it one coded bit at a time.
struct PlainHuffman {
  uint64_t size = 0;
  testsupport::HuffmanWeights weight{};
  int child[511][2] = {};
  int parent[511] = {};

  explicit PlainHuffman(const Bytes& stream) : stream_(stream) {
    size = Field(int(Field(6)) + 1);
    Field(int(Field(6)) + 1);
    for (int s = 0; s < 256; ++s) {
      const int k = int(Field(3));
      const bool minus = Field(1) != 0;
      const uint16_t delta = uint16_t(Field(2 * k + 2));
      const uint16_t previous = s == 0 ? 0 : weight[s - 1];
      weight[s] = minus ? uint16_t(previous - delta) : uint16_t(previous + delta);
    }
    uint64_t node_weight[511];
    for (int s = 0; s < 256; ++s) node_weight[s] = weight[s];
    std::fill(std::begin(parent), std::end(parent), -1);
    for (int made = 256; made < 511; ++made) {
      int pick[2] = {-1, -1};
      for (int turn = 0; turn < 2; ++turn) {
        for (int n = 0; n < made; ++n) {
          if (parent[n] != -1 || n == pick[0]) continue;
          if (pick[turn] == -1 || node_weight[n] < node_weight[pick[turn]]) pick[turn] = n;
        }
      }
      node_weight[made] = node_weight[pick[0]] + node_weight[pick[1]];
      for (int bit = 0; bit < 2; ++bit) {
        child[made][bit] = pick[bit];
        parent[pick[bit]] = made;
      }
    }
  }

  int CodeLength(int byte) const {
    int length = 0;
    for (int n = byte; parent[n] != -1; n = parent[n]) ++length;
    return length;
  }

  // The coded data starts at the byte after the header; its bits are taken lowest first.
  Bytes Decode() const {
    Bytes out;
    size_t bit = (position_ + 7) / 8 * 8;
    while (out.size() < size && bit / 8 < stream_.size()) {
      int node = 510;
      while (node >= 256 && bit / 8 < stream_.size()) {
        node = child[node][(stream_[bit / 8] >> (bit % 8)) & 1];
        ++bit;
      }
      if (node >= 256) break;
      out.push_back(uint8_t(node));
    }
    return out;
  }

 private:
  uint64_t Field(int bits) {
    uint64_t value = 0;
    for (int i = 0; i < bits; ++i, ++position_) {
      const int bit = position_ / 8 < stream_.size() ? (stream_[position_ / 8] >> (7 - position_ % 8)) & 1 : 0;
      value = value << 1 | uint64_t(bit);
    }
    return value;
  }
  const Bytes& stream_;
  size_t position_ = 0;
};

// Weights that make the deepest trees 16-bit weights allow: a run of zero weights (a balanced
// subtree under one node of weight 0), a Fibonacci chain above it, and the heaviest weight for
// the rest, spread over random byte values.
testsupport::HuffmanWeights DeepWeights(std::mt19937& random) {
  std::vector<uint16_t> values(size_t(64 + random() % 64), 0);
  const int chain = 20 + int(random() % 5);  // the 24th Fibonacci number is the last in 16 bits
  for (uint32_t i = 0, a = 1, b = 1; i < uint32_t(chain); ++i) {
    values.push_back(uint16_t(a));
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  while (values.size() < 256) values.push_back(uint16_t(0xFFFF - random() % 2));
  std::shuffle(values.begin(), values.end(), random);
  testsupport::HuffmanWeights weights{};
  std::copy(values.begin(), values.end(), weights.begin());
  return weights;
}

TEST(ArchiveHuffman, MatchesAPlainTreeWalkForCodesOfEveryLength) {
  std::mt19937 random(29);
  int longest = 0;
  for (int round = 0; round < 40; ++round) {
    testsupport::HuffmanWeights weights{};
    if (round % 4 == 0) {
      for (auto& w : weights) w = uint16_t(random());
    } else {
      weights = DeepWeights(random);
    }
    // Every byte value, so that the longest codes come up often, with runs of one value
    // and of the deepest value in between to mix code lengths in every order.
    Bytes data(size_t(random() % 6000 + (round == 1 ? 0 : 1)));
    for (auto& b : data) b = uint8_t(random());
    const Bytes stream = testsupport::EncodeArchiveHuffman(data, weights);
    const PlainHuffman reference(stream);
    int deepest = 0;
    for (int b = 0; b < 256; ++b) {
      if (reference.CodeLength(b) > reference.CodeLength(deepest)) deepest = b;
    }
    longest = std::max(longest, reference.CodeLength(deepest));
    for (size_t i = 0; i + 40 < data.size(); i += 200 + random() % 300) {
      std::fill_n(data.begin() + i, 1 + random() % 40, uint8_t(random() % 2 ? deepest : random()));
    }
    const Bytes mixed = testsupport::EncodeArchiveHuffman(data, weights);
    const PlainHuffman walk(mixed);
    ASSERT_EQ(walk.Decode(), data) << "round " << round;  // the writer and the plain walk agree
    int64_t result = 0;
    EXPECT_EQ(DecodeHuffman(mixed, &result), data) << "round " << round;
    EXPECT_EQ(result, int64_t(data.size()));
  }
  EXPECT_GE(longest, 32);
}

TEST(ArchiveHuffman, RejectsStreamsThatEndEarlyOrDoNotFit) {
  Bytes data(5000);
  std::mt19937 random(3);
  for (auto& b : data) b = uint8_t(random() % 50);
  const Bytes stream = testsupport::EncodeArchiveHuffman(data);
  Bytes out(data.size());
  for (size_t cut : {size_t(0), size_t(3), size_t(100), stream.size() / 2, stream.size() - 1}) {
    EXPECT_EQ(ZiDiv::DecompressArchiveHuffman(stream.data(), cut, out.data(), out.size()), -1) << cut;
  }
  EXPECT_EQ(ZiDiv::DecompressArchiveHuffman(stream.data(), stream.size(), out.data(), out.size() - 1), -1);
}

TEST(ArchiveCrc32, MatchesTheStandardValues) {
  EXPECT_EQ(ZiDiv::ComputeCrc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(ZiDiv::ComputeCrc32("", 0), 0u);
  EXPECT_EQ(ZiDiv::ComputeCrc32("123456789", 9), 0xCBF43926u);
  Bytes noise(4099);
  std::mt19937 random(5);
  for (auto& b : noise) b = uint8_t(random());
  EXPECT_EQ(ZiDiv::ComputeCrc32(noise.data(), noise.size()),
            testsupport::Crc32Bitwise(noise.data(), noise.size()));
}

TEST(ArchiveBase64Block, DecodesSizeAndData) {
  struct Case {
    std::string text;
    Bytes expected;
  };
  const Case cases[] = {
      {"AwAAAAYWJj", ToBytes("abc")},
      {"AQAAAAYQ", ToBytes("a")},    // one byte left over: two characters
      {"AgAAAAYWI", ToBytes("ab")},  // two left over: three characters
      {"AAAAAA", {}},
      {"AwAAAAYW*j", ToBytes("a`#")},  // a character outside the alphabet counts as 0 (as "A")
      {"BAAAAAYWJjZA", ToBytes("abcd")},  // four bytes: one group and two characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDiv::DecodeBase64Block(c.text.data(), c.text.size(), nullptr, 0),
              int64_t(c.expected.size())) << c.text;
    Bytes out(c.expected.size());
    EXPECT_EQ(ZiDiv::DecodeBase64Block(c.text.data(), c.text.size(), out.data(), out.size()),
              int64_t(c.expected.size())) << c.text;
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(ArchiveBase64Block, RefusesTextShorterThanItsSizeOrRoomTooSmall) {
  const std::string cut = "AwAAAAYWJ";  // three bytes need four characters
  uint8_t out[3];
  EXPECT_EQ(ZiDiv::DecodeBase64Block(cut.data(), cut.size(), out, sizeof out), -1);
  EXPECT_EQ(ZiDiv::DecodeBase64Block("AwAA", 4, nullptr, 0), -1);
  const std::string huge = "/////w";  // 0xFFFFFFFF bytes
  EXPECT_EQ(ZiDiv::DecodeBase64Block(huge.data(), huge.size(), nullptr, 0), -1);
  const std::string abc = "AwAAAAYWJj";
  EXPECT_EQ(ZiDiv::DecodeBase64Block(abc.data(), abc.size(), out, 2), -1);
}

}  // namespace archive_codec_test
