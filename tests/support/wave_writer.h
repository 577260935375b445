#pragma once
// Writes RIFF WAVE files from the format's description: integer or float samples, the plain or
// the extensible format chunk, an optional sampler chunk with one loop, chunks before and after
// the data, and a data size that may claim more than the file holds. Also ADPCM files (IMA tag
// 0x11, Microsoft tag 0x02) with every field of the format record settable, so that damaged and
// extreme headers can be made: a block align of 0, coefficient counts larger than the record,
// extra sizes past the chunk, a chunk ahead of "fmt ".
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
