// Writes the seeds of the sound fuzz target: WAVE images of every stored form our writer knows
// and loop texts in each encoding the parser reads.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/wave_writer.h"

namespace sound_seed_writer {

// Each seed is built whole in memory and stored as one file in the folder given as the only
// argument. The WAVE seeds come from one layout that main changes between calls, filled with a
// fixed byte pattern; the loop texts go through the same writer.
void Put(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  // Binary mode keeps the CR LF pairs and the UTF-16 bytes from being translated on Windows.
  std::ofstream out(folder / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Bytes(size_t count) {
  std::vector<uint8_t> out(count);
  // The cast keeps the low byte: 11, 48, 85, and at i = 7 the sum 270 becomes 14. As 37 is odd,
  // all 256 values occur before the pattern repeats.
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
  return out;
}

}  // namespace sound_seed_writer

int main(int argc, char** argv) {
  using namespace sound_seed_writer;
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  testsupport::WaveLayout layout;
  Put(folder, "pcm16_stereo.wav", testsupport::MakeWaveImage(layout, Bytes(400)));
  // One-byte samples and a count of 301 give sample data of odd length.
  layout.channels = 1, layout.bits = 8, layout.rate = 22050;
  Put(folder, "pcm8_mono.wav", testsupport::MakeWaveImage(layout, Bytes(301)));
  // Resetting to the defaults keeps one seed's fields out of the next.
  layout = {};
  layout.bits = 24, layout.extensible = true, layout.rate = 48000;
  Put(folder, "pcm24_extensible.wav", testsupport::MakeWaveImage(layout, Bytes(600)));
  layout = {};
  layout.is_float = true, layout.bits = 32, layout.channels = 1;
  Put(folder, "float_mono.wav", testsupport::MakeWaveImage(layout, Bytes(400)));
  layout = {};
  layout.channels = 4, layout.loop_first = 10, layout.loop_last = 40, layout.chunk_before_data = true;
  Put(folder, "quad_loop.wav", testsupport::MakeWaveImage(layout, Bytes(800)));
  layout = {};
  // The layout claims 1,048,576 bytes of data, but only 64 are supplied.
  layout.claimed_data_size = 1 << 20;
  Put(folder, "short_data.wav", testsupport::MakeWaveImage(layout, Bytes(64)));
  const std::string text = "LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n";
  Put(folder, "loop_utf8.txt", "\xEF\xBB\xBF" + text);
  Put(folder, "loop_utf16le.txt", testsupport::Utf16WithMark(text, false));
  Put(folder, "loop_utf16be.txt", testsupport::Utf16WithMark("LOOPSTART=5\nLOOPEND=9\n", true));
  // The second byte of the first Shift_JIS character, 0x4C, is also ASCII "L", the letter the tags
  // start with.
  Put(folder, "loop_shift_jis.txt", "\x83\x4C\x83\x8B " + text);
  return 0;
}
