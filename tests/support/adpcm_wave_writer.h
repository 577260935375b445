#pragma once
// Writes RIFF WAVE files of ADPCM data (IMA tag 0x11, Microsoft tag 0x02) with every field of
// the format record settable, so that damaged and extreme headers can be made: a block align of
// 0, coefficient counts larger than the record, extra sizes past the chunk, a chunk ahead of
// "fmt ", a data size claiming more than the file holds.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct AdpcmWaveLayout {
  uint16_t tag = 0x11;
  int channels = 2;
  int rate = 22050;
  int block_align = 512;
  int bits = 4;
  int samples_per_block = -1;  // -1: what a whole block holds
  // Microsoft ADPCM coefficient pairs; empty gives the seven standard pairs.
  std::vector<int16_t> coefficients;
  int claimed_coefficient_count = -1;  // written in place of the true count when not -1
  int claimed_extra_size = -1;         // written in place of the true extra size when not -1
  int64_t claimed_format_size = -1;    // "fmt " chunk size written when not -1
  std::string chunk_before_format;     // e.g. "bext" or "LIST": a 6-byte chunk ahead of "fmt "
  int64_t claimed_data_size = -1;      // written in place of the true data size when not -1
};

// A whole file image around the given ADPCM data bytes.
std::string MakeAdpcmWaveImage(const AdpcmWaveLayout& layout, const std::vector<uint8_t>& data);

}  // namespace testsupport
