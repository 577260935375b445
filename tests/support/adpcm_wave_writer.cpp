/*
 * Builds a WAVE image in memory from the inside out: the extra record first, then the format
 * record that states its size, then the chunks, and last the RIFF header around them. Each true
 * length is thus known before it has to be written. A claimed value in the layout replaces only
 * the number in the file; the bytes themselves stay as they are, so header and contents can
 * disagree.
 */
#include "tests/support/adpcm_wave_writer.h"

namespace testsupport {

namespace adpcm_wave_writer_detail {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Stereo blocks of 512 bytes give (256 - 4) * 2 + 1 = 505 for tag 0x11 and (512 - 14) * 2 / 2 + 2
// = 500 otherwise. The early 0 keeps a channel count of 0 out of the divisions.
int WholeBlockSamples(const AdpcmWaveLayout& l) {
  if (l.channels <= 0 || l.block_align <= 0) return 0;
  if (l.tag == 0x11) return (l.block_align / l.channels - 4) * 2 + 1;
  return (l.block_align - 7 * l.channels) * 2 / l.channels + 2;
}

}  // namespace adpcm_wave_writer_detail

std::string MakeAdpcmWaveImage(const AdpcmWaveLayout& l, const std::vector<uint8_t>& data) {
  using namespace adpcm_wave_writer_detail;
  static const std::vector<int16_t> kStandard = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  const std::vector<int16_t>& coefficients = l.coefficients.empty() ? kStandard : l.coefficients;
  std::string extra;
  const int samples = l.samples_per_block >= 0 ? l.samples_per_block : WholeBlockSamples(l);
  Put16(extra, static_cast<uint32_t>(samples));
  if (l.tag == 0x02) {
    const uint32_t count = static_cast<uint32_t>(coefficients.size() / 2);
    Put16(extra, l.claimed_coefficient_count >= 0 ? static_cast<uint32_t>(l.claimed_coefficient_count) : count);
    for (const int16_t c : coefficients) Put16(extra, static_cast<uint16_t>(c));
  }
  std::string format;
  Put16(format, l.tag);
  Put16(format, static_cast<uint32_t>(l.channels));
  Put32(format, static_cast<uint32_t>(l.rate));
  // A count of 0 or less becomes 1 for this division only; the extra record keeps it as given.
  const int frames_per_block = samples > 0 ? samples : 1;
  Put32(format, static_cast<uint32_t>(static_cast<int64_t>(l.rate) * l.block_align / frames_per_block));
  Put16(format, static_cast<uint32_t>(l.block_align));
  Put16(format, static_cast<uint32_t>(l.bits));
  Put16(format, l.claimed_extra_size >= 0 ? static_cast<uint32_t>(l.claimed_extra_size)
                                          : static_cast<uint32_t>(extra.size()));
  format += extra;
  std::string body = "WAVE";
  if (!l.chunk_before_format.empty()) {
    body += l.chunk_before_format.substr(0, 4);
    Put32(body, 6);
    body += std::string(6, '\0');
  }
  body += "fmt ";
  Put32(body, l.claimed_format_size >= 0 ? static_cast<uint32_t>(l.claimed_format_size)
                                         : static_cast<uint32_t>(format.size()));
  body += format;
  // Padding goes by the real length, and only the RIFF size counts it.
  if (format.size() & 1) body.push_back('\0');
  body += "data";
  Put32(body, l.claimed_data_size >= 0 ? static_cast<uint32_t>(l.claimed_data_size)
                                       : static_cast<uint32_t>(data.size()));
  body.append(data.begin(), data.end());
  if (data.size() & 1) body.push_back('\0');
  std::string out = "RIFF";
  Put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

}  // namespace testsupport
