/*
 * Moves bytes through circular storage, where `stored` tells a full ring from an empty one because
 * the two positions are equal in both cases. A ring is initialised first, then reserved before an
 * add, since adding never grows the storage. A read can leave its position resting at the storage
 * size, so reserving, adding and reading wrap the positions before using them.
 */
#include "media/core/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "media/core/heap.h"
#include "media/core/memory.h"

namespace ZiDiv {
namespace ring_buffer_detail {

// A position equal to the storage size means 0.
void WrapPositions(RingBuffer* ring) {
  if (ring->read_position == ring->size) ring->read_position = 0;
  if (ring->write_position == ring->size) ring->write_position = 0;
}

void ReportGrowthFailure(int64_t size) {
  WriteAllocReport({"リングバッファの再確保に失敗しました(確保しようとしたサイズ " +
                    std::to_string(size) + " byte)"});
}

}  // namespace ring_buffer_detail

// Overwrites the fields without freeing, so a ring that already owns storage has to go through
// TerminateRingBuffer instead.
int InitRingBuffer(RingBuffer* ring) {
  *ring = RingBuffer{};
  return 0;
}

int ReserveRingBuffer(RingBuffer* ring, int32_t add) {
  using namespace ring_buffer_detail;
  WrapPositions(ring);
  if (int64_t{ring->size} >= int64_t{ring->stored} + add) return 0;
  // With 1,000 bytes stored and 500 to add, this gives 1,500 + 500 + 1,000 = 3,000. The 64-bit sum
  // cannot wrap, and a result above INT32_MAX takes the failure path below.
  const int64_t new_size = int64_t{ring->stored} * 3 / 2 + add + 1000;
  uint8_t* storage = nullptr;
  if (new_size <= INT32_MAX) {
    storage = static_cast<uint8_t*>(ZIDIV_ALLOC(static_cast<size_t>(new_size)));
  }
  if (storage == nullptr) {
    ReportGrowthFailure(new_size);
    return -1;
  }
  // The stored bytes may wrap: `first` is the run up to the storage end, and the rest is copied
  // from the start.
  const int32_t first = ring->stored == 0 ? 0 : std::min(ring->stored, ring->size - ring->read_position);
  if (first > 0) std::memcpy(storage, ring->data + ring->read_position, static_cast<size_t>(first));
  if (ring->stored > first) {
    std::memcpy(storage + first, ring->data, static_cast<size_t>(ring->stored - first));
  }
  ZIDIV_FREE(ring->data);
  ring->data = storage;
  ring->size = static_cast<int32_t>(new_size);
  ring->read_position = 0;
  ring->write_position = ring->stored;
  return 0;
}

int AddRingBufferData(RingBuffer* ring, const void* source, int32_t length) {
  ring_buffer_detail::WrapPositions(ring);
  if (length < 0 || int64_t{ring->stored} + length > ring->size) return -1;
  // Returning here keeps an empty ring, whose size is 0, away from the modulo below.
  if (length == 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // For size 10, write position 8 and length 5, two bytes go to the end, three to the start, and
  // the position becomes 13 % 10 = 3.
  const int32_t first = std::min(length, ring->size - ring->write_position);
  if (first > 0) std::memcpy(ring->data + ring->write_position, bytes, static_cast<size_t>(first));
  if (length > first) std::memcpy(ring->data, bytes + first, static_cast<size_t>(length - first));
  ring->write_position = static_cast<int32_t>((int64_t{ring->write_position} + length) % ring->size);
  ring->stored += length;
  return 0;
}

int GetRingBufferData(RingBuffer* ring, void* destination, int32_t length, int peek) {
  if (length < 0 || ring->stored < length) return -1;
  ring_buffer_detail::WrapPositions(ring);
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  if (int64_t{ring->read_position} + length > ring->size) {
    const int32_t first = ring->size - ring->read_position;
    std::memcpy(bytes, ring->data + ring->read_position, static_cast<size_t>(first));
    std::memcpy(bytes + first, ring->data, static_cast<size_t>(length - first));
    if (peek == 0) {
      ring->stored -= length;
      ring->read_position = ring->read_position + length - ring->size;
    }
  } else {
    if (length > 0) std::memcpy(bytes, ring->data + ring->read_position, static_cast<size_t>(length));
    if (peek == 0) {
      // May land exactly on the storage size; the next call wraps it to 0.
      ring->read_position += length;
      ring->stored -= length;
    }
  }
  return 0;
}

int TerminateRingBuffer(RingBuffer* ring) {
  ZIDIV_FREE(ring->data);
  *ring = RingBuffer{};
  return 0;
}

}  // namespace ZiDiv
