#include "media/image/sound_samples.h"

#include <algorithm>
#include <cstring>

#include "media/core/memory.h"

namespace ZiDiv {

namespace sound_samples_detail {
constexpr int64_t kGrowthBytes = 1048576;
// The source name the gathered buffer's tracked block carries: the media layer's C-library glue.
constexpr char kSourceName[] = "DiZarAVir";
}  // namespace sound_samples_detail

int CollectSampleIntoBuffer(MediaSampleAccess* sample, int64_t* /*start_time*/,
                            int64_t* /*end_time*/, int /*discontinuity*/,
                            SampleGatherBuffer* record) {
  namespace d = sound_samples_detail;
  if (record->output == nullptr) return 0;
  uint8_t* data = nullptr;
  if (sample->GetPointer(&data) != 0) return 0;
  const int32_t length = sample->GetActualDataLength();
  if (length <= 0 || data == nullptr) return 0;
  const int64_t needed = int64_t{record->gathered} + length;
  if (record->buffer_size < needed) {
    // The buffer grows by at least a step, and by half of itself once it is large: growing a
    // large buffer by a fixed step copies the whole sound once for every step, which for a
    // long sound costs more than decoding it.
    int64_t size = int64_t{record->buffer_size} + std::max<int64_t>(d::kGrowthBytes, record->buffer_size / 2);
    // One sample larger than the step grows the buffer to what it needs.
    if (size < needed) size = needed;
    uint8_t* grown = size <= INT32_MAX ? static_cast<uint8_t*>(AllocTrackedMemory(static_cast<size_t>(size), d::kSourceName, __LINE__))
                                       : nullptr;
    if (grown != nullptr) std::memcpy(grown, record->output, record->gathered);
    FreeTrackedMemory(record->output);
    record->output = grown;
    record->buffer_size = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
    if (grown == nullptr) return 0;
  }
  std::memcpy(record->output + record->gathered, data, static_cast<size_t>(length));
  record->gathered += static_cast<uint32_t>(length);
  return 0;
}

}  // namespace ZiDiv
