// The expansion of event texts against a plain copy of the same bytes.
//
// BM_ExpandPlainText expands 64 KB of Japanese text without codes; BM_CopyPeer copies it (the
// pair's bytes-per-second ratio is the expansion's overhead). BM_ExpandCodedText/N expands N KB
// of the same text with 5,000 codes spread evenly (colours, variable references, alignments,
// doubled backslashes); its bytes per second must not fall as N grows from 64 to 256.
// BM_ExpandSelfNamingText expands a 22 KB text that names string variable 1, which holds that
// text, 300 times, with a data name's reference that gives it a second pass: both passes stop at
// the bound (the text's length and 1 MiB); BM_CopyBoundPeer copies as many bytes (the pair's
// bytes-per-second ratio is the cost of a text cut at the bound).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/support/service_fakes.h"

namespace text_expansion_bench {

engine::Engine& Wired() {
  static engine::Engine* const engine = [] {
    auto* made = new engine::Engine;
    new testsupport::SilentReports;  // kept for the whole run
    return made;
  }();
  return *engine;
}

std::string Japanese(size_t bytes) {
  const std::string line = "今日はいい天気ですね。森の奥へ進みましょう。\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  return text;
}

std::string WithCodes(size_t bytes, int codes) {
  const char* const forms[] = {"\\c[2]", "\\v[1]", "<C>", "\\\\", "\\f[20]", "\\sys[3]", "\\.", "\\i[4]"};
  const std::string base = Japanese(bytes);
  const size_t step = base.size() / static_cast<size_t>(codes);
  std::string text;
  size_t at = 0;
  for (int k = 0; k < codes; ++k) {
    size_t end = std::min(base.size(), at + step);
    while (end < base.size() && (static_cast<uint8_t>(base[end]) & 0xC0) == 0x80) ++end;  // whole characters
    text.append(base, at, end - at);
    text += forms[k % 8];
    at = end;
  }
  text.append(base, at, std::string::npos);
  return text;
}

void BM_ExpandPlainText(benchmark::State& state) {
  Wired();
  const std::string text = Japanese(64 * 1024);
  const engine::TextExpansionSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(engine::ExpandTextCodes(text, settings));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpandPlainText);

void BM_CopyPeer(benchmark::State& state) {
  const std::string text = Japanese(64 * 1024);
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyPeer);

void BM_ExpandCodedText(benchmark::State& state) {
  Wired();
  const std::string text = WithCodes(static_cast<size_t>(state.range(0)) * 1024, 5000);
  const engine::TextExpansionSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(engine::ExpandTextCodes(text, settings));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpandCodedText)->Arg(64)->Arg(128)->Arg(256);

std::string SelfNamingText() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\\s[1]" + Japanese(120);
  return text;
}

void BM_ExpandSelfNamingText(benchmark::State& state) {
  Wired();
  const std::string self = SelfNamingText();
  engine::GetVariableStore().SetString(3000001, nullptr, self);
  const std::string text = "\\udb[0:0]" + self;
  const engine::TextExpansionSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(engine::ExpandTextCodes(text, settings));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size() + engine::kExpansionGrowthLimit));
}
BENCHMARK(BM_ExpandSelfNamingText);

void BM_CopyBoundPeer(benchmark::State& state) {
  const std::string text(SelfNamingText().size() + 9 + engine::kExpansionGrowthLimit, 'a');
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyBoundPeer);

}  // namespace text_expansion_bench
BENCHMARK_MAIN();
