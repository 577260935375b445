#pragma once
// Gathering of decoded sound samples during a whole-file sound conversion: the sample
// grabber calls the callback for every sample that passes, and the callback appends the
// sample's bytes to one growing buffer.
#include <cstdint>

namespace ZiDiv {

// The two operations of a media sample that the callback reads.
class MediaSampleAccess {
 public:
  // 0 and the data pointer on success.
  virtual int GetPointer(uint8_t** data) = 0;
  virtual int32_t GetActualDataLength() = 0;

 protected:
  ~MediaSampleAccess() = default;
};

// The fields of the conversion record that the callback works on.
struct SampleGatherBuffer {
  uint8_t* output;       // null: nothing is gathered
  int32_t buffer_size;   // bytes allocated
  uint32_t gathered;     // bytes gathered so far
};

// Appends the sample to the record's buffer, growing it by 1,048,576 bytes or by half its size,
// whichever is more (and further when one sample needs more). A failed allocation drops the
// buffer, and later samples are not gathered. Always 0; the middle three arguments are not read.
int CollectSampleIntoBuffer(MediaSampleAccess* sample, int64_t* start_time, int64_t* end_time,
                            int discontinuity, SampleGatherBuffer* record);


}  // namespace ZiDiv
