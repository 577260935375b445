/*
 * Builds WAVE file images in memory, byte by byte, so that a test can choose each header field and
 * make it disagree with the bytes that follow. Both image makers append their chunks to a body
 * string that starts with "WAVE" and put the RIFF tag and size in front last, because that size is
 * the body's finished length. The claimed sizes change only what the headers say; the payload is
 * written whole and padded by its real length. Nothing is shared between calls.
 */
#include "tests/support/wave_writer.h"

namespace testsupport {

namespace wave_writer_detail {

// Low byte first, as RIFF stores numbers. Higher bits are dropped, so a negative int cast by the
// caller wraps: -1 is stored as FF FF.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Tag 0x11 spends 4 bytes a channel on a header that holds one sample, then packs two samples to a
// byte: 512 bytes in stereo give (256 - 4) * 2 + 1 = 505. Any other tag is counted with 7 header
// bytes and two samples a channel: (512 - 14) * 2 / 2 + 2 = 500. A block smaller than its headers
// can give a negative count.
int WholeBlockSamples(const AdpcmWaveLayout& l) {
  if (l.channels <= 0 || l.block_align <= 0) return 0;
  if (l.tag == 0x11) return (l.block_align / l.channels - 4) * 2 + 1;
  return (l.block_align - 7 * l.channels) * 2 / l.channels + 2;
}

}  // namespace wave_writer_detail

std::string MakeWaveImage(const WaveLayout& layout, const std::vector<uint8_t>& samples) {
  using namespace wave_writer_detail;
  const int align = layout.block_align >= 0 ? layout.block_align : layout.channels * layout.bits / 8;
  const uint16_t tag = layout.is_float ? 3 : 1;
  std::string body = "WAVE";
  const uint32_t data_size = layout.claimed_data_size >= 0 ? static_cast<uint32_t>(layout.claimed_data_size)
                                                           : static_cast<uint32_t>(samples.size());
  if (layout.rf64) {
    body += "ds64";
    // 28 bytes: three 64-bit values, each written low half first, and the 32-bit table length.
    Put32(body, 28);
    Put32(body, 0), Put32(body, 0);          // RIFF size
    Put32(body, data_size), Put32(body, 0);  // data size
    Put32(body, 0), Put32(body, 0);          // sample count
    Put32(body, 0);                          // table length
  }
  body += "fmt ";
  // The extensible record has a fixed length, 16 + 2 + 22 = 40, so format_size is ignored for it.
  Put32(body, layout.extensible ? 40 : static_cast<uint32_t>(layout.format_size));
  Put16(body, layout.extensible ? 0xFFFE : tag);
  Put16(body, static_cast<uint32_t>(layout.channels));
  Put32(body, static_cast<uint32_t>(layout.rate));
  Put32(body, static_cast<uint32_t>(layout.rate) * static_cast<uint32_t>(align));  // wraps as the field does
  Put16(body, static_cast<uint32_t>(align));
  Put16(body, static_cast<uint32_t>(layout.bits));
  if (layout.extensible) {
    Put16(body, 22);
    Put16(body, static_cast<uint32_t>(layout.bits));
    Put32(body, 3);  // front left and right
    Put16(body, tag);  // the sub-format GUID: the tag, then the fixed tail
    static const uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                      0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.append(reinterpret_cast<const char*>(kTail), sizeof(kTail));
  } else {
    // A format_size below 16 adds nothing here, and the chunk then declares fewer bytes than the
    // 16 already written.
    for (int i = 16; i < layout.format_size; ++i) body.push_back('\0');
  }
  if (layout.chunk_before_data) {
    body += "LIST";
    Put32(body, 5);
    body += "INFOx";
    body.push_back('\0');  // the pad byte of an odd chunk
  }
  std::string sampler;
  if (layout.loop_first >= 0) {
    sampler += "smpl";
    Put32(sampler, static_cast<uint32_t>(layout.sampler_size));
    std::string fields;
    for (int i = 0; i < 7; ++i) Put32(fields, 0);
    Put32(fields, 1);  // loops
    Put32(fields, 0);  // sampler data
    Put32(fields, 0);  // loop id
    Put32(fields, 0);  // forward
    Put32(fields, static_cast<uint32_t>(layout.loop_first));
    Put32(fields, static_cast<uint32_t>(layout.loop_last));
    Put32(fields, 0);
    Put32(fields, 0);
    // The fields above come to 60 bytes. A smaller sampler_size cuts them, so 36 leaves a header
    // that announces one loop without its record; a larger one adds zeros.
    fields.resize(static_cast<size_t>(layout.sampler_size), '\0');
    sampler += fields;
    if (layout.sampler_size % 2 != 0) sampler.push_back('\0');
  }
  if (layout.sampler_before_data) body += sampler;
  body += "data";
  // In RF64 all ones here sends the reader to "ds64", which is where a claimed data size ends up.
  Put32(body, layout.rf64 ? 0xFFFFFFFFu : data_size);
  body.append(reinterpret_cast<const char*>(samples.data()), samples.size());
  if (samples.size() % 2 != 0) body.push_back('\0');
  if (!layout.sampler_before_data) body += sampler;
  std::string out = layout.rf64 ? "RF64" : "RIFF";
  Put32(out, layout.rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(body.size()));
  return out + body;
}

std::string Utf16WithMark(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char c : ascii) {
    if (big_endian) out.push_back('\0');
    out.push_back(c);
    if (!big_endian) out.push_back('\0');
  }
  return out;
}

std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& values) {
  std::vector<uint8_t> out;
  out.reserve(values.size() * 2);
  for (int16_t v : values) {
    // The cast to unsigned comes before the shift, so a negative value gives its plain two's
    // complement bytes: -2 becomes FE FF.
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}

// Built from the inside out, extra fields, format record, then body, since each length is written
// ahead of the bytes it counts.
std::string MakeAdpcmWaveImage(const AdpcmWaveLayout& l, const std::vector<uint8_t>& data) {
  using namespace wave_writer_detail;
  static const std::vector<int16_t> kStandard = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  const std::vector<int16_t>& coefficients = l.coefficients.empty() ? kStandard : l.coefficients;
  std::string extra;
  const int samples = l.samples_per_block >= 0 ? l.samples_per_block : WholeBlockSamples(l);
  Put16(extra, static_cast<uint32_t>(samples));
  if (l.tag == 0x02) {
    const uint32_t count = static_cast<uint32_t>(coefficients.size() / 2);
    // Only the count is replaced; the coefficients that follow are all written, whatever it
    // claims.
    Put16(extra, l.claimed_coefficient_count >= 0 ? static_cast<uint32_t>(l.claimed_coefficient_count) : count);
    for (const int16_t c : coefficients) Put16(extra, static_cast<uint16_t>(c));
  }
  std::string format;
  Put16(format, l.tag);
  Put16(format, static_cast<uint32_t>(l.channels));
  Put32(format, static_cast<uint32_t>(l.rate));
  // A sample count of 0 or less still goes into the record, but must not become the divisor below.
  const int frames_per_block = samples > 0 ? samples : 1;
  // The product is taken in 64 bits so that a large rate or block align cannot overflow an int.
  // The defaults give 22050 * 512 / 505 = 22355.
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
