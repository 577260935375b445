// The expansion of event texts against a plain copy of the same bytes, and hostile texts against
// a plain text of the same size.
//
// BM_ExpandPlainText expands 64 KB of Japanese text without codes; BM_CopyPeer copies it (the
// pair's bytes-per-second ratio is the expansion's overhead). BM_ExpandCodedText/N expands N KB
// of the same text with 5,000 codes spread evenly (colours, variable references, alignments,
// doubled backslashes); its bytes per second must not fall as N grows from 64 to 256.
// BM_ExpandSelfNamingText expands a 22 KB text that names string variable 1, which holds that
// text, 300 times, with a data name's reference that gives it a second pass: both passes stop at
// the bound (the text's length and 1 MiB); BM_CopyBoundPeer copies as many bytes (the pair's
// bytes-per-second ratio is the cost of a text cut at the bound).
//
// BM_ExpandHostileText/<name> expands each of the worst texts found, with the variables they
// name: references to texts of 8 MiB, 1 MiB of codes without their "]", long values that codes
// read through and swallow, references that miss the database. Its peer, in turn with it in
// every iteration (and alone as BM_ExpandPlainMiB), expands 1 MiB of an ordinary message text
// (Japanese lines, each with two colours, a variable's value, a pause and a backslash); the
// "ratio" counter is the hostile text's time over the peer's. Goal: at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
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

// 1 MiB of an ordinary message: lines of Japanese with the usual codes.
std::string PlainMiB() {
  const std::string line = "\\c[2]今日は\\c[0]いい天気ですね。\\v[1]歩進みました。\\.森の奥へ\\\\進みましょう。\n";
  std::string text;
  while (text.size() + line.size() <= engine::kExpansionGrowthLimit) text += line;
  return text;
}

void BM_ExpandPlainMiB(benchmark::State& state) {
  Wired();
  engine::GetVariableStore().SetNumber(2000001, 12);
  const std::string text = PlainMiB();
  const engine::TextExpansionSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(engine::ExpandTextCodes(text, settings));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExpandPlainMiB)->Unit(benchmark::kMillisecond);

std::string Times(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() + unit.size() <= bytes) text += unit;
  return text;
}

// A hostile text: the variables it names (set before each run) and the text.
struct Hostile {
  std::function<void()> set_variables;
  std::string text;
};

constexpr size_t kMiB = size_t{1} << 20;

Hostile HostileText(const std::string& name) {
  engine::VariableStore& store = engine::GetVariableStore();
  const auto set = [&store](int32_t id, std::string text) {
    return [&store, id, text = std::move(text)] { store.SetString(id, nullptr, text); };
  };
  // A data name's reference gives the second pass, in which 1 MiB of references each name a
  // common event's text of 8 MiB.
  if (name == "common_texts_8MiB") {
    const auto s2 = set(3000002, Times("\\cself[5]", kMiB));
    const auto c5 = set(15000005, std::string(8 * kMiB, 'a'));
    return {[=] { s2(); c5(); }, "\\udb[0:0]\\s[2]"};
  }
  if (name == "system_string_8MiB") return {set(9900020, std::string(8 * kMiB, 'a')), "\\sysS[20]"};
  // 1 MiB of codes without their "]": each reports, all gathered into one report.
  if (name == "unclosed_s") return {[] {}, Times("\\s[", 3 * 349526)};
  if (name == "unclosed_udb") return {[] {}, Times("\\udb[0:", kMiB)};
  // Each code reads its number through a value of 0.9 MiB of blanks, and no code is past the
  // bound, as each code without its "]" starts the count again.
  if (name == "numbers_through_long_values") {
    return {set(15000005, std::string(9 * kMiB / 10, ' ') + "x"), Times("\\s[\\cself[5]", kMiB)};
  }
  // Each reference's number comes from the one inside it, so what it gives is not known before.
  if (name == "nested_long_values") {
    const auto s5 = set(3000005, std::string(kMiB, 'b'));
    return {[=, &store] { s5(); store.SetNumber(2000001, 5); }, Times("\\s[\\v[1]]", kMiB)};
  }
  // Every reference misses the database, which reports each miss.
  if (name == "database_misses") return {[] {}, Times("\\udb[99:0:0]", kMiB)};
  return {[] {}, std::string()};
}

// Each iteration expands the hostile text and the plain one in turn, each timed on its own, so
// that both meet the same load of the machine: "ratio" is the hostile text's time over the
// plain one's, the iteration's time the two together.
void BM_ExpandHostileText(benchmark::State& state, const char* name) {
  Wired();
  engine::GetVariableStore().SetNumber(2000001, 12);
  const std::string plain = PlainMiB();
  const Hostile hostile = HostileText(name);
  hostile.set_variables();
  engine::TextExpansionSettings settings;
  settings.common_event_id = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration hostile_time{}, plain_time{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(engine::ExpandTextCodes(hostile.text, settings));
    const Clock::time_point middle = Clock::now();
    benchmark::DoNotOptimize(engine::ExpandTextCodes(plain, settings));
    const Clock::time_point end = Clock::now();
    hostile_time += middle - start;
    plain_time += end - middle;
  }
  const auto milliseconds = [&state](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["hostile_ms"] = milliseconds(hostile_time);
  state.counters["plain_ms"] = milliseconds(plain_time);
  state.counters["ratio"] = std::chrono::duration<double>(hostile_time) / std::chrono::duration<double>(plain_time);
}
BENCHMARK_CAPTURE(BM_ExpandHostileText, common_texts_8MiB, "common_texts_8MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, system_string_8MiB, "system_string_8MiB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, unclosed_s, "unclosed_s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, unclosed_udb, "unclosed_udb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, numbers_through_long_values, "numbers_through_long_values")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, nested_long_values, "nested_long_values")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, database_misses, "database_misses")->Unit(benchmark::kMillisecond);

}  // namespace text_expansion_bench
BENCHMARK_MAIN();
