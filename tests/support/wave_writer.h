#pragma once
// Writes RIFF WAVE files from the format's description: integer or float samples, the plain or
// the extensible format chunk, an optional sampler chunk with one loop, chunks before and after
// the data, and a data size that may claim more than the file holds.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct WaveLayout {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  bool is_float = false;
  bool extensible = false;
  int64_t loop_first = -1;  // sampler loop, first and last sample (inclusive); -1 none
  int64_t loop_last = -1;
  bool chunk_before_data = false;  // an odd-sized "LIST" chunk between fmt and data
  int64_t claimed_data_size = -1;  // written in place of the true size when not -1
  int block_align = -1;            // written in place of channels x bytes when not -1
  bool sampler_before_data = false;  // the "smpl" chunk ahead of "data" instead of after it
  int sampler_size = 60;             // "smpl" body bytes: 36 of header, then loop records
  bool rf64 = false;                 // "RF64" with a "ds64" chunk holding the data size
  int format_size = 16;              // "fmt " body bytes (18 adds the extra-size field)
};

// A whole file image around the given sample bytes.
std::string MakeWaveImage(const WaveLayout& layout, const std::vector<uint8_t>& samples);

// An ASCII text as UTF-16 with its byte-order mark, little- or big-endian (loop texts).
std::string Utf16WithMark(const std::string& ascii, bool big_endian);

// Little-endian 16-bit frames from interleaved values.
std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& values);

}  // namespace testsupport
