// The Ogg Vorbis decoder through the sound converter against a plain ov_read loop over the same
// bytes in the same run: a 3-minute stereo file made at start by sox and oggenc, decoded whole in
// 4,096-byte steps. Compare the bytes-per-second figures of the pair.
#include <benchmark/benchmark.h>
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

namespace converter_bench {

const std::string& VorbisImage() {
  static const std::string image = [] {
    const std::string folder = "/tmp/ostel_converter_bench_" + std::to_string(::getpid());
    const std::string make = "mkdir -p " + folder + " && sox -R -n -r 44100 -c 2 -b 16 " + folder +
                             "/in.wav synth 180 sine 440 pinknoise vol 0.5 && oggenc -Q -o " + folder + "/in.ogg " +
                             folder + "/in.wav";
    if (std::system(make.c_str()) != 0) return std::string();
    std::ifstream in(folder + "/in.ogg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf " + folder).c_str());
    return bytes;
  }();
  return image;
}

void BM_ConverterVorbis(benchmark::State& state) {
  const std::string& image = VorbisImage();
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
BENCHMARK(BM_ConverterVorbis)->Unit(benchmark::kMillisecond);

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
