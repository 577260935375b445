// The Ogg Vorbis and MP3 decoders through the sound converter against plain ov_read and
// mpg123_read loops over the same bytes in the same run: 3-minute stereo files made at start by
// sox with oggenc and lame, decoded whole in 4,096-byte steps. Compare the bytes-per-second
// figures of each pair.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "bench/support/brief_run.h"

namespace converter_bench {

// The 3-minute source encoded by the command (which reads in.wav and writes out.bin).
std::string Encode(const std::string& encoder) {
  const std::string folder = "/tmp/ostel_converter_bench_" + std::to_string(::getpid());
  const std::string make = "mkdir -p " + folder + " && cd " + folder +
                           " && sox -R -n -r 44100 -c 2 -b 16 in.wav synth " + std::to_string(bench_support::Amount(180, 5)) + " sine 440 pinknoise vol 0.5 && " + encoder;
  if (std::system(make.c_str()) != 0) return std::string();
  std::ifstream in(folder + "/out.bin", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::system(("rm -rf " + folder).c_str());
  return bytes;
}

const std::string& VorbisImage() {
  static const std::string image = Encode("oggenc -Q -o out.bin in.wav");
  return image;
}

const std::string& Mp3Image() {
  static const std::string image = Encode("lame --quiet -b 192 in.wav out.bin");
  return image;
}

void ConverterLoop(benchmark::State& state, const std::string& image) {
  // The compressed decoders' codecs load with the converter module, as at library start.
  static const int started = ZiDiv::InitializeSoundConvertModule();
  (void)started;
  std::vector<char> out(4096);
  int64_t bytes = 0;
  for (auto _ : state) {
    ZiDiv::MemoryStream* stream = ZiDiv::OpenMemoryStream(image.data(), static_cast<uint32_t>(image.size()));
    ZiDiv::StreamData data{ZiDiv::GetMemoryStreamDataOps(), stream};
    ZiDiv::SoundConverter converter{};
    if (ZiDiv::SoundConverter_Setup(&converter, &data, 0, 2, 0) != 0) state.SkipWithError("not decoded");
    for (int got; (got = ZiDiv::SoundConverter_Run(&converter, out.data(), 4096)) > 0;) bytes += got;
    ZiDiv::SoundConverter_Terminate(&converter);
    ZiDiv::CloseMemoryStream(stream);
  }
  state.SetBytesProcessed(bytes);
}

void BM_ConverterVorbis(benchmark::State& state) { ConverterLoop(state, VorbisImage()); }
BENCHMARK(BM_ConverterVorbis)->Unit(benchmark::kMillisecond);

void BM_ConverterMp3(benchmark::State& state) { ConverterLoop(state, Mp3Image()); }
BENCHMARK(BM_ConverterMp3)->Unit(benchmark::kMillisecond);

// The same bytes fed to libmpg123 and read back in 4,096-byte steps, with the settings the
// converter's codec uses (every frame decoded whole).
void BM_PeerMpg123Read(benchmark::State& state) {
  const std::string& image = Mp3Image();
  mpg123_init();
  std::vector<unsigned char> out(4096);
  int64_t bytes = 0;
  for (auto _ : state) {
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(decoder);
    mpg123_format(decoder, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(decoder);
    mpg123_feed(decoder, reinterpret_cast<const unsigned char*>(image.data()), image.size());
    for (;;) {
      size_t done = 0;
      const int result = mpg123_read(decoder, out.data(), out.size(), &done);
      bytes += static_cast<int64_t>(done);
      if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(decoder);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PeerMpg123Read)->Unit(benchmark::kMillisecond);

struct Cursor {
  const std::string* image;
  size_t at;
};

size_t CursorRead(void* p, size_t size, size_t count, void* source) {
  Cursor* c = static_cast<Cursor*>(source);
  const size_t left = c->image->size() - c->at;
  size_t n = size * count < left ? size * count : left;
  n -= n % size;
  std::memcpy(p, c->image->data() + c->at, n);
  c->at += n;
  return n / size;
}

int CursorSeek(void* source, ogg_int64_t offset, int origin) {
  Cursor* c = static_cast<Cursor*>(source);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(c->at) : static_cast<int64_t>(c->image->size());
  if (base + offset < 0 || base + offset > static_cast<int64_t>(c->image->size())) return -1;
  c->at = static_cast<size_t>(base + offset);
  return 0;
}

long CursorTell(void* source) { return static_cast<long>(static_cast<Cursor*>(source)->at); }

void BM_PeerOvRead(benchmark::State& state) {
  const std::string& image = VorbisImage();
  std::vector<char> out(4096);
  int64_t bytes = 0;
  for (auto _ : state) {
    Cursor cursor{&image, 0};
    OggVorbis_File file;
    if (ov_open_callbacks(&cursor, &file, nullptr, 0, ov_callbacks{CursorRead, CursorSeek, nullptr, CursorTell}) != 0) {
      state.SkipWithError("not decoded");
    }
    int link = 0;
    for (long got; (got = ov_read(&file, out.data(), 4096, 0, 2, 1, &link)) > 0;) bytes += got;
    ov_clear(&file);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PeerOvRead)->Unit(benchmark::kMillisecond);

}  // namespace converter_bench

BENCHMARK_MAIN();
