#include "media/core/ring_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>

#include "media/core/memory.h"
#include "tests/media/core/log_folder.h"

namespace ring_buffer_test {

using namespace ZiDiv;

class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { InitRingBuffer(&ring_); }
  void TearDown() override { TerminateRingBuffer(&ring_); }

  // Reserves and appends count bytes counting up from first.
  void Append(int first, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(first));
    ASSERT_EQ(ReserveRingBuffer(&ring_, count), 0);
    ASSERT_EQ(AddRingBufferData(&ring_, bytes.data(), count), 0);
  }
  std::vector<uint8_t> Get(int count, int peek) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    EXPECT_EQ(GetRingBufferData(&ring_, bytes.data(), count, peek), 0);
    return bytes;
  }
  static std::vector<uint8_t> Counting(int first, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(first));
    return bytes;
  }

  RingBuffer ring_{};
  log_folder::LogFolder log_;
};

TEST_F(RingBufferTest, GrowsByHalfTheStoredAmountPlusTheRequestPlus1000) {
  ASSERT_EQ(ReserveRingBuffer(&ring_, 100), 0);
  EXPECT_EQ(ring_.size, 1100);
  Append(0, 600);
  EXPECT_EQ(ring_.size, 1100);  // room enough
  Get(100, 0);                   // the contents no longer start at 0
  Append(0, 100);
  ASSERT_EQ(ring_.stored, 600);
  ASSERT_EQ(ReserveRingBuffer(&ring_, 600), 0);
  EXPECT_EQ(ring_.size, 600 * 3 / 2 + 600 + 1000);
  EXPECT_EQ(ring_.read_position, 0);
  EXPECT_EQ(ring_.write_position, 600);
  EXPECT_EQ(Get(500, 0), Counting(100, 500));
  EXPECT_EQ(Get(100, 0), Counting(0, 100));
}

// 100 bytes left of a first run of 1000, then a run of 1500 that wraps at the end of the
// storage of 2000 bytes.
std::vector<uint8_t> WrappedContents() {
  std::vector<uint8_t> bytes;
  for (int i = 900; i < 1000; ++i) bytes.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<uint8_t>(50 + i));
  return bytes;
}

TEST_F(RingBufferTest, ReadsAcrossTheEndInOrderAndPeeksTheSame) {
  Append(0, 1000);
  Get(900, 0);
  Append(50, 1500);
  ASSERT_EQ(ring_.size, 2000);
  ASSERT_EQ(ring_.write_position, 500);
  EXPECT_EQ(Get(1600, 1), WrappedContents());  // peek
  EXPECT_EQ(ring_.stored, 1600);
  EXPECT_EQ(Get(1600, 0), WrappedContents());
  EXPECT_EQ(ring_.read_position, 500);  // wrapped; the ring is empty, positions stay
  EXPECT_EQ(ring_.write_position, 500);
  EXPECT_EQ(ring_.stored, 0);
  uint8_t byte;
  EXPECT_EQ(GetRingBufferData(&ring_, &byte, 1, 0), -1);
}

TEST_F(RingBufferTest, GrowingAWrappedRingMovesBothPartsInOrder) {
  Append(0, 1000);
  Get(900, 0);
  Append(50, 1500);
  ASSERT_EQ(ReserveRingBuffer(&ring_, 5000), 0);
  EXPECT_EQ(ring_.size, 1600 * 3 / 2 + 5000 + 1000);
  EXPECT_EQ(Get(1600, 0), WrappedContents());
}

TEST_F(RingBufferTest, AFailedGrowthKeepsTheStorageAndContents) {
  Append(7, 600);
  uint8_t* storage = ring_.data;
  const int32_t size = ring_.size;
  // Half the stored amount plus this plus 1,000 lies beyond 32 bits.
  EXPECT_EQ(ReserveRingBuffer(&ring_, INT32_MAX - 500), -1);
  EXPECT_EQ(ring_.data, storage);
  EXPECT_EQ(ring_.size, size);
  EXPECT_EQ(Get(600, 0), Counting(7, 600));
  // The report is the last thing logged, and it ends without a line end of its own.
  const std::string report = "リングバッファの再確保に失敗しました(確保しようとしたサイズ " +
                             std::to_string(int64_t{900} + 2147483147 + 1000) + " byte)";
  const std::string log = log_.Read();
  ASSERT_GE(log.size(), report.size()) << log;
  EXPECT_EQ(log.substr(log.size() - report.size()), report) << log;
}

TEST_F(RingBufferTest, ReadsAndAppendsBeyondTheStoredDataAreRefused) {
  Append(0, 10);
  std::vector<uint8_t> bytes(2000);
  EXPECT_EQ(GetRingBufferData(&ring_, bytes.data(), 11, 1), -1);
  EXPECT_EQ(GetRingBufferData(&ring_, bytes.data(), -1, 0), -1);
  EXPECT_EQ(AddRingBufferData(&ring_, bytes.data(), ring_.size), -1);
  EXPECT_EQ(ring_.stored, 10);
}

TEST_F(RingBufferTest, StorageIsTrackedAndGivenBack) {
  const int count = GetTrackedAllocCount();
  Append(0, 10);
  EXPECT_EQ(GetTrackedAllocCount(), count + 1);
  TerminateRingBuffer(&ring_);
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(ring_.data, nullptr);
  EXPECT_EQ(ring_.size, 0);
}

// The growth rule worked by hand for rings left in each shape a stream leaves them in: the new
// storage is the stored count times 3, halved with the remainder dropped, plus the request plus
// 1,000 bytes; a ring with room enough keeps its storage. Odd stored counts show where the halving
// drops its remainder; the contents come out oldest first whatever shape the ring had.
struct GrowthCase {
  const char* name;
  int32_t first_reserve;  // the storage made first: this plus 1,000 bytes
  int32_t filled;         // bytes then appended
  int32_t taken;          // bytes then read
  int32_t refilled;       // bytes then appended again
  int32_t request;        // the reservation under test
  int32_t size;           // the storage it leaves
};

const GrowthCase kGrowthCases[] = {
    {"an empty ring asks for 100 bytes", 0, 0, 0, 0, 100, 1100},
    {"600 of 1,100 stored ask for 600 more", 100, 600, 100, 100, 600, 600 * 3 / 2 + 600 + 1000},
    {"600 of 1,100 stored ask for exactly the 500 left", 100, 600, 0, 0, 500, 1100},
    {"600 of 1,100 stored ask for one byte more than is left", 100, 600, 0, 0, 501, 900 + 501 + 1000},
    {"7 stored across the end ask for 995", 1, 1001, 995, 1, 995, 10 + 995 + 1000},
    {"a full ring of 1,001 whose oldest byte is in the middle asks for 1", 1, 1001, 500, 500, 1,
     1501 + 1 + 1000},
    {"1 stored asks for 1,001", 1, 1, 0, 0, 1001, 1 + 1001 + 1000},
};

TEST_F(RingBufferTest, GrowthTakesTheStoredCountTimesThreeHalvedPlusTheRequestPlus1000) {
  for (const GrowthCase& c : kGrowthCases) {
    SCOPED_TRACE(c.name);
    TerminateRingBuffer(&ring_);
    InitRingBuffer(&ring_);
    if (c.first_reserve > 0 || c.filled > 0) ASSERT_EQ(ReserveRingBuffer(&ring_, c.first_reserve), 0);
    std::vector<uint8_t> model;  // what the ring holds, oldest first
    uint8_t next = 1;
    auto add = [&](int32_t count) {
      std::vector<uint8_t> bytes(static_cast<size_t>(count));
      for (uint8_t& b : bytes) b = next++;
      ASSERT_EQ(AddRingBufferData(&ring_, bytes.data(), count), 0);
      model.insert(model.end(), bytes.begin(), bytes.end());
    };
    add(c.filled);
    if (c.taken > 0) {
      EXPECT_EQ(Get(c.taken, 0), std::vector<uint8_t>(model.begin(), model.begin() + c.taken));
      model.erase(model.begin(), model.begin() + c.taken);
    }
    add(c.refilled);
    uint8_t* storage = ring_.data;
    const int32_t size_before = ring_.size;
    ASSERT_EQ(ReserveRingBuffer(&ring_, c.request), 0);
    EXPECT_EQ(ring_.size, c.size);
    if (c.size == size_before) {
      EXPECT_EQ(ring_.data, storage);  // kept, not moved
    } else {
      EXPECT_EQ(ring_.read_position, 0);
      EXPECT_EQ(ring_.write_position, static_cast<int32_t>(model.size()));
    }
    EXPECT_EQ(ring_.stored, static_cast<int32_t>(model.size()));
    EXPECT_EQ(Get(static_cast<int>(model.size()), 0), model);
  }
}

}  // namespace ring_buffer_test
