/*
 * Turns a layout into one byte string: an optional leading tag, the runs of frames in order, an
 * optional trailing tag. MpegFrameLength works out each frame's size from the header's bit fields
 * alone, and MakeMpegStream fills the frame up to that size, so the next header lies where the
 * length says.
 */
#include "tests/support/mpeg_writer.h"

namespace testsupport {

// Written from the MPEG audio header layout: sync, version, layer, bit-rate and rate indexes,
// padding; the lengths of Layers I, II and III as the standards give them.
int MpegFrameLength(const std::array<uint8_t, 4>& h) {
  static const int kBitrates[2][3][16] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const int version = (h[1] >> 3) & 3, layer = 3 - ((h[1] >> 1) & 3), rate_index = (h[2] >> 2) & 3;
  // Reserved values leave here, before they could index past a table or divide by a zero rate.
  if (version == 1 || layer == 3 || rate_index == 3) return 0;
  const int rate = kRates[version][rate_index];
  const int bitrate = kBitrates[version == 3 ? 0 : 1][layer][h[2] >> 4];
  const int padding = (h[2] >> 1) & 1;
  if (layer == 0) return (12000 * bitrate / rate + padding) * 4;
  // FF FB 90 00 is MPEG-1 Layer III at 128 kbit/s and 44100 Hz: 144000 * 128 / 44100 gives 417
  // bytes, rounded down.
  if (layer == 1 || version == 3) return 144000 * bitrate / rate + padding;
  return 72000 * bitrate / rate + padding;
}

std::string MakeMpegStream(const MpegStreamLayout& layout) {
  std::string out;
  if (layout.id3v2_body >= 0) {
    const uint32_t size = static_cast<uint32_t>(layout.id3v2_body);
    out += "ID3";
    out += static_cast<char>(layout.id3v2_footer ? 4 : 3);
    out += '\0';
    out += static_cast<char>(layout.id3v2_footer ? 0x10 : 0);
    // Seven bits a byte, high first: a body of 200 bytes is stored as 00 00 01 48, with header and
    // footer not counted.
    for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((size >> shift) & 0x7F);
    out += std::string(size, 'T');
    if (layout.id3v2_footer) out += "3DI" + std::string(7, '\0');
  }
  for (const MpegRun& run : layout.runs) {
    const int length = MpegFrameLength(run.header);
    for (int i = 0; i < run.frames; ++i) {
      out.append(reinterpret_cast<const char*>(run.header.data()), 4);
      // A header measured as 0 is written alone.
      if (length > 4) out += std::string(static_cast<size_t>(length - 4), '\0');
    }
  }
  if (layout.id3v1) out += "TAG" + std::string(125, 'v');
  return out;
}

}  // namespace testsupport
