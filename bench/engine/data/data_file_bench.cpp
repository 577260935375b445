// The descrambler against memcpy over the same 50 MB, and code-page text to UTF-8 against
// iconv on the same text. Compare the bytes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/scrambled_file.h"
#include "engine/data/text_encoding.h"

namespace data_file_bench {

// 52,428,800 bytes, which still fits the int32_t size that CheckDataFile is given below.
constexpr size_t kFileBytes = 50u << 20;

// The fixed start state gives every run, and both benchmarks of the pair, the same bytes. Each
// byte is the top eight bits of the state: modulo 2^32 the low bits of such a generator repeat
// quickly, the lowest eight after at most 256 steps.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

void BM_CheckDataFileThreePasses(benchmark::State& state) {
  std::vector<uint8_t> bytes = Noise(kFileBytes);
  const uint8_t seeds[3] = {0x35, 0x9A, 0xC7};
  // The buffer is not refilled between iterations, so whatever one call leaves in it is the next
  // call's input.
  for (auto _ : state) {
    engine::CheckDataFile(bytes.data(), 10, static_cast<int32_t>(bytes.size()), 3, seeds, 0, nullptr, "bench");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CheckDataFileThreePasses)->Unit(benchmark::kMillisecond);

void BM_MemcpyPeer(benchmark::State& state) {
  std::vector<uint8_t> source = Noise(kFileBytes);
  // Filling the vector with zeros touches its pages before the timing starts.
  std::vector<uint8_t> target(kFileBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kFileBytes);
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond);

// About 1 MB of Japanese text in code page 932 (made with iconv from a UTF-8 sentence).
std::string ShiftJisText() {
  const std::string sentence = "勇者は魔王の城へ向かった。村人たちは祈りを捧げ、ｶﾀｶﾅの看板が揺れた。Level 42!\n";
  iconv_t to_sjis = iconv_open("CP932", "UTF-8");
  // Ample room, as no character here grows: a kanji goes from 3 bytes to 2, a half-width katakana
  // from 3 to 1.
  std::string one(sentence.size() * 2, '\0');
  char* in = const_cast<char*>(sentence.data());
  size_t in_left = sentence.size();
  char* out = one.data();
  size_t out_left = one.size();
  iconv(to_sjis, &in, &in_left, &out, &out_left);
  iconv_close(to_sjis);
  // iconv lowered out_left by the bytes it wrote, so the difference is the converted length.
  one.resize(one.size() - out_left);
  std::string text;
  while (text.size() < (1u << 20)) text += one;
  return text;
}

void BM_CodePageToUtf8(benchmark::State& state) {
  const std::string text = ShiftJisText();
  for (auto _ : state) benchmark::DoNotOptimize(engine::CodePageToUtf8(text, "jpn_jpn.932").data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CodePageToUtf8)->Unit(benchmark::kMicrosecond);

void BM_IconvPeer(benchmark::State& state) {
  const std::string text = ShiftJisText();
  iconv_t converter = iconv_open("UTF-8", "CP932");
  std::string out(text.size() * 3 / 2 + 16, '\0');
  for (auto _ : state) {
    // Puts the converter back in its initial state. The pointers and counts below are also set
    // anew, because iconv advances them.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* write = out.data();
    size_t out_left = out.size();
    iconv(converter, &in, &in_left, &write, &out_left);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IconvPeer)->Unit(benchmark::kMicrosecond);

}  // namespace data_file_bench

BENCHMARK_MAIN();
