#include "tests/support/wave_writer.h"

namespace testsupport {

namespace wave_writer_detail {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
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
    Put32(body, 28);
    Put32(body, 0), Put32(body, 0);          // RIFF size
    Put32(body, data_size), Put32(body, 0);  // data size
    Put32(body, 0), Put32(body, 0);          // sample count
    Put32(body, 0);                          // table length
  }
  body += "fmt ";
  Put32(body, layout.extensible ? 40 : static_cast<uint32_t>(layout.format_size));
  Put16(body, layout.extensible ? 0xFFFE : tag);
  Put16(body, static_cast<uint32_t>(layout.channels));
  Put32(body, static_cast<uint32_t>(layout.rate));
  Put32(body, static_cast<uint32_t>(layout.rate * align));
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
    fields.resize(static_cast<size_t>(layout.sampler_size), '\0');
    sampler += fields;
    if (layout.sampler_size % 2 != 0) sampler.push_back('\0');
  }
  if (layout.sampler_before_data) body += sampler;
  body += "data";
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
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}

}  // namespace testsupport
