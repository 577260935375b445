// Text conversion throughput on 1 MB of Japanese text, against glibc iconv in the same run:
// UTF-8 to UTF-16 and Shift-JIS (page 932) to UTF-8. Prints the ratio of our throughput to
// iconv's after the table.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "media/core/char_code.h"

namespace text_conversion_bench {

using namespace ZiDiv;

// About 1 MB of UTF-8: sentences drawn from kana, common kanji, Japanese punctuation and
// some ASCII words and digits, from a fixed seed.
const std::string& JapaneseUtf8() {
  // Built once, on the first call, and then shared by reference, so a benchmark that asks for the
  // text again gets the same bytes at no cost.
  static const std::string text = [] {
    const char* pieces[] = {
        "\xE3\x81\x82", "\xE3\x81\x84", "\xE3\x81\x86", "\xE3\x81\x88", "\xE3\x81\x8A",
        "\xE3\x81\x8B", "\xE3\x81\x8D", "\xE3\x81\x8F", "\xE3\x81\x93", "\xE3\x81\x97",
        "\xE3\x81\x9F", "\xE3\x81\xAE", "\xE3\x81\xAB", "\xE3\x82\x92", "\xE3\x81\xAF",
        "\xE3\x82\xA2", "\xE3\x82\xAB", "\xE3\x82\xB5", "\xE3\x83\x88", "\xE3\x83\xB3",
        "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xE4\xBA\xBA", "\xE5\xA4\xA7",
        "\xE5\xB1\xB1", "\xE5\xB7\x9D", "\xE7\x94\xB0", "\xE4\xB8\xAD", "\xE6\x9C\x88",
        "\xE5\x8B\x87", "\xE8\x80\x85", "\xE9\xAD\x94", "\xE7\x8E\x8B", "\xE5\x89\xA3",
        "\xE3\x80\x81", "\xE3\x80\x82", "\xE3\x80\x8C", "\xE3\x80\x8D", "\xEF\xBC\x81",
        "HP", "MP", "Lv", " ", "100", "\n"};
    std::mt19937 random(20240601);
    // The distribution includes both ends, so the upper bound is the index of the last piece, not
    // the count.
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof pieces[0] - 1);
    std::string out;
    // The loop stops at 1048568 bytes or just past it. The longest piece has 3 bytes, so the text
    // ends at 1048570 at most, inside the reserved 1048576, and never reallocates.
    out.reserve(1 << 20);
    while (out.size() < (1u << 20) - 8) out += pieces[pick(random)];
    return out;
  }();
  return text;
}

const std::string& JapaneseShiftJis() {
  static const std::string text = [] {
    const std::string& utf8 = JapaneseUtf8();
    // The conversion runs twice: once without a buffer to learn the size, then into a string of
    // just that size.
    const int needed = ConvertCodeFormatString(utf8.c_str(), -1, 65001, nullptr, 0, 932);
    std::string out(size_t(needed), '\0');
    ConvertCodeFormatString(utf8.c_str(), -1, 65001, out.data(), needed, 932);
    // The length of -1 makes the conversion run through the terminator, which is counted in
    // needed. It is dropped here so that size() counts text only; c_str() still supplies one.
    out.pop_back();
    return out;
  }();
  return text;
}

void Ours(benchmark::State& state, const std::string& source, CharCodeFormat from,
          CharCodeFormat to) {
  // Four output bytes per source byte is ample both ways: an ASCII byte grows to 2 in UTF-16, and
  // a 2-byte Shift-JIS character to 3 in UTF-8.
  std::vector<char> out(source.size() * 4 + 8);
  for (auto _ : state) {
    const int written = ConvertCodeFormatString(source.c_str(), -1, from, out.data(),
                                                int(out.size()), to);
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  // Source bytes are counted, not output bytes, and Iconv counts them the same way, so the two
  // rates can be divided by each other.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void Iconv(benchmark::State& state, const std::string& source, const char* from,
           const char* to) {
  std::vector<char> out(source.size() * 4 + 8);
  iconv_t handle = iconv_open(to, from);
  // iconv_open reports failure with the value -1 cast to the handle type, not with null.
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    // A call with null pointers puts the handle back in its initial state, so no iteration depends
    // on the one before.
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // iconv moves the pointers and lowers the counts as it goes, so all four are set again in each
    // iteration. The cast is there because its signature takes a non-const input pointer.
    char* in = const_cast<char*>(source.data());
    size_t in_left = source.size() + 1;  // the terminator too, as ours converts it
    char* o = out.data();
    size_t out_left = out.size();
    const size_t result = iconv(handle, &in, &in_left, &o, &out_left);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  iconv_close(handle);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void Utf8ToUtf16_Ours(benchmark::State& s) { Ours(s, JapaneseUtf8(), 65001, 1200); }
// The byte order is named because plain UTF-16 would make glibc write a byte order mark first.
void Utf8ToUtf16_Iconv(benchmark::State& s) { Iconv(s, JapaneseUtf8(), "UTF-8", "UTF-16LE"); }
void Cp932ToUtf8_Ours(benchmark::State& s) { Ours(s, JapaneseShiftJis(), 932, 65001); }
void Cp932ToUtf8_Iconv(benchmark::State& s) { Iconv(s, JapaneseShiftJis(), "CP932", "UTF-8"); }

BENCHMARK(Utf8ToUtf16_Ours);
BENCHMARK(Utf8ToUtf16_Iconv);
BENCHMARK(Cp932ToUtf8_Ours);
BENCHMARK(Cp932ToUtf8_Iconv);

// Keeps the console table and remembers each benchmark's throughput.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      // A later run of the same name replaces the earlier one, so with repetitions the last value
      // stays.
      if (found != run.counters.end()) throughput_[run.benchmark_name()] = found->second.value;
    }
  }
  void PrintRatio(const char* ours, const char* peer) const {
    const auto a = throughput_.find(ours), b = throughput_.find(peer);
    // A benchmark left out by a filter has no entry, and its ratio is then silently omitted.
    if (a == throughput_.end() || b == throughput_.end() || b->second <= 0) return;
    // MB means 1e6 bytes here. For example, 900 MB/s against 600 MB/s prints a ratio of 1.50x, and
    // above 1 the library is faster.
    std::printf("%-20s %8.1f MB/s   iconv %8.1f MB/s   ratio %.2fx\n", ours, a->second / 1e6,
                b->second / 1e6, a->second / b->second);
  }

 private:
  std::map<std::string, double> throughput_;
};

}  // namespace text_conversion_bench

int main(int argc, char** argv) {
  using namespace text_conversion_bench;
  benchmark::Initialize(&argc, argv);
  // Asking for the sizes also builds both texts before any benchmark starts.
  std::printf("text: %zu bytes of UTF-8, %zu bytes of Shift-JIS\n", JapaneseUtf8().size(),
              JapaneseShiftJis().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These names must match the registered functions exactly, since they are the keys under which
  // the reporter stored the rates.
  reporter.PrintRatio("Utf8ToUtf16_Ours", "Utf8ToUtf16_Iconv");
  reporter.PrintRatio("Cp932ToUtf8_Ours", "Cp932ToUtf8_Iconv");
  benchmark::Shutdown();
  return 0;
}
