#include "media/core/memory_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace memory_arith_test {

using namespace ZiDiv;

TEST(MemoryRanges, CompareReportsTheReverseOfMemcmpOverUnsignedBytes) {
  struct Case {
    std::vector<uint8_t> a, b;
    int expected;
  };
  const Case cases[] = {
      {{0x61, 0x62}, {0x61, 0x63}, 1},
      {{0x62}, {0x61}, -1},
      {{0x80}, {0x7F}, -1},  // unsigned: 0x80 is the greater
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{}, {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MemoryCompare(c.a.data(), c.b.data(), c.a.size()), c.expected);
  EXPECT_EQ(MemoryCompare("ab", "xy", 0), 0);
}

TEST(MemoryRanges, MoveCopiesOverlappingRangesIntactInBothDirections) {
  char up[] = "abcdefgh";
  MemoryMove(up + 1, up, 6);
  EXPECT_STREQ(up, "aabcdefh");
  char down[] = "abcdefgh";
  MemoryMove(down, down + 1, 6);
  EXPECT_STREQ(down, "bcdefggh");
  char copy[4] = {};
  MemoryCopy(copy, "xyz", 3);
  EXPECT_STREQ(copy, "xyz");
}

TEST(MemoryRanges, SetFillsBytesAndWords) {
  uint8_t bytes[11];
  std::memset(bytes, 0xEE, sizeof bytes);
  MemorySet(bytes, 0x1A5, 10);  // low eight bits only, 2 words and 2 bytes
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0xA5);
  EXPECT_EQ(bytes[10], 0xEE);
  uint32_t words[4] = {7, 7, 7, 7};
  MemorySet32(words, 0xDEADBEEF, 3);
  EXPECT_EQ(words[0], 0xDEADBEEFu);
  EXPECT_EQ(words[2], 0xDEADBEEFu);
  EXPECT_EQ(words[3], 7u);
}

TEST(Arithmetic128, MultiplyDivideAndRemainder) {
  uint32_t product[4];
  Multiply128(~0ull, ~0ull, product);
  EXPECT_EQ(product[0], 1u);
  EXPECT_EQ(product[1], 0u);
  EXPECT_EQ(product[2], 0xFFFFFFFEu);
  EXPECT_EQ(product[3], 0xFFFFFFFFu);
  Multiply128(0x123456789ull, 0x1000ull, product);
  EXPECT_EQ(product[0], 0x56789000u);
  EXPECT_EQ(product[1], 0x1234u);

  struct Case {
    uint32_t dividend[4];
    uint64_t divisor;
    uint64_t quotient;
  };
  const Case cases[] = {
      {{5, 0, 3, 0}, 2, (1ull << 63) + 2},  // 3 * 2^64 + 5 over 2: bit 64 is dropped
      {{1000, 0, 0, 0}, 7, 142},
      {{0, 0, 1, 0}, 1ull << 32, 1ull << 32},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, ~0ull, 1},  // at the top of the range
      {{0, 0, 0, 0x80000000}, 1ull << 63, 0},  // 2^127 / 2^63 = 2^64: low 64 bits
      {{42, 0, 0, 0}, 0, 0},  // a zero divisor stores 0 instead of looping for ever
  };
  for (const Case& c : cases) {
    uint64_t quotient = 99;
    Divide128(c.dividend, c.divisor, &quotient);
    EXPECT_EQ(quotient, c.quotient) << c.divisor;
  }

  const uint64_t value = (1ull << 32) + 7;
  EXPECT_EQ(UInt64Remainder(&value, 10), 3u);
  EXPECT_EQ(UInt64Remainder(&value, 0), 0u);
}

TEST(Conversions, TruncateTowardZeroAndGiveTheSmallestValueOutOfRange) {
  EXPECT_EQ(DoubleToInt64(-2.9), -2);
  EXPECT_EQ(DoubleToInt64(9.2e18), 9200000000000000000);
  EXPECT_EQ(DoubleToInt64(1e19), INT64_MIN);
  EXPECT_EQ(DoubleToInt64(std::nan("")), INT64_MIN);
  EXPECT_EQ(DoubleToInt64(-9223372036854775808.0), INT64_MIN);
  const float floats[4] = {1.9f, -1.9f, 3e9f, -2147483648.0f};
  int32_t out[4];
  ConvertFloat4ToInt4(floats, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], INT32_MIN);
  EXPECT_EQ(out[3], INT32_MIN);
  const double doubles[4] = {2147483647.9, -2147483648.9, 0.5, -1e300};
  ConvertDouble4ToInt4(doubles, out);
  EXPECT_EQ(out[0], 2147483647);
  EXPECT_EQ(out[1], INT32_MIN);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], INT32_MIN);
  EXPECT_EQ(TruncateDoubleToInt(2.7), 2);
  EXPECT_EQ(TruncateDoubleToInt(-2.7), -2);
  EXPECT_EQ(TruncateDoubleToInt(-2147483648.5), INT32_MIN);
  EXPECT_EQ(TruncateDoubleToInt(2147483648.0), INT32_MIN);
  EXPECT_EQ(TruncateDoubleToInt(INFINITY), INT32_MIN);
  EXPECT_EQ(TruncateDoubleToInt(std::nan("")), INT32_MIN);
}

TEST(MathWrappers, SinglePrecisionGoesThroughDouble) {
  float s = 0, c = 0;
  SinCosFloat(0.5f, &s, &c);
  EXPECT_EQ(s, float(std::sin(double(0.5f))));
  EXPECT_EQ(c, float(std::cos(double(0.5f))));
  EXPECT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(SqrtFloat(2.0f), float(std::sqrt(2.0)));
  EXPECT_EQ(AcosFloat(-1.0f), float(M_PI));
  EXPECT_EQ(ExpFloat(1.0f), float(M_E));
  EXPECT_EQ(Log10Double(1000.0), 3.0);
  EXPECT_EQ(Atan2Double(1.0, 1.0), M_PI / 4);
}

TEST(SineTable, EntriesAndLookups) {
  ASSERT_EQ(BuildSineTable(), 0);
  const float* table = GetSineTable();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[16384], 1.0f);
  EXPECT_EQ(table[49152], -1.0f);
  // the sine of pi in single precision, not 0
  EXPECT_EQ(table[32768], float(std::sin(double(3.1415927f))));
  EXPECT_NEAR(table[32768], -8.742278e-08f, 1e-13f);

  struct Case {
    float angle;
    int index;  // -1: computed, not looked up
  };
  const Case cases[] = {{1.0f, 10430}, {-1.0f, 55106}, {10.0f, 38768}, {-10.0f, 26768},
                        {0.0f, 0},     {10.5f, -1},    {-10.01f, -1}};
  for (const Case& c : cases) {
    float s = 2, co = 2;
    LookupSinCos(c.angle, &s, &co);
    if (c.index < 0) {
      float es, ec;
      SinCosFloat(c.angle, &es, &ec);
      EXPECT_EQ(s, es) << c.angle;
      EXPECT_EQ(co, ec) << c.angle;
    } else {
      EXPECT_EQ(s, table[c.index]) << c.angle;
      EXPECT_EQ(co, table[(c.index + 16384) % 65536]) << c.angle;
    }
  }
}

// Every entry against a model of the table's arithmetic worked apart from the table's code: the
// angle's product i x pi is formed exactly in double (two 24-bit significands need at most 48
// bits) and rounded once to single precision, which is what the single-precision multiplication
// gives; the doubling and the division by 65,536 are exact in either precision. An angle taken in
// double precision throughout (i x 2 x pi / 65,536) changes most entries by a unit or more in the
// last place, so the comparison is bit for bit.
TEST(SineTable, EveryEntryIsTheSineOfTheSinglePrecisionAngle) {
  ASSERT_EQ(BuildSineTable(), 0);
  const float* table = GetSineTable();
  const double pi_single = static_cast<double>(3.1415927f);
  int differing = 0, first = -1;
  for (int i = 0; i < kSineTableSize; ++i) {
    const float angle = static_cast<float>(static_cast<double>(i) * pi_single);
    const double radians = static_cast<double>(angle) * 2.0 / 65536.0;
    const float expected = static_cast<float>(std::sin(radians));
    if (std::memcmp(&table[i], &expected, sizeof expected) != 0) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "first differing entry " << first;
  // A few entries as bit patterns, worked out by hand from the same steps in another language.
  const struct {
    int index;
    uint32_t bits;
  } pinned[] = {{1, 0x38C90FDBu}, {12345, 0x3F6D0B85u}, {32768, 0xB3BBBD2Eu}, {65535, 0xB8C8A221u}};
  for (const auto& p : pinned) {
    uint32_t bits;
    std::memcpy(&bits, &table[p.index], sizeof bits);
    EXPECT_EQ(bits, p.bits) << p.index;
  }
}

}  // namespace memory_arith_test
