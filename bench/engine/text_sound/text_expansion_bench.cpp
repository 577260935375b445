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
// read through and swallow, references that miss the database, and the slowest inputs of the
// fuzz target. Its peer, in turn with it in every iteration (and alone as BM_ExpandPlainMiB),
// expands 1 MiB of an ordinary message text (Japanese lines, each with two colours, a
// variable's value, a pause and a backslash); the "ratio" counter is the hostile text's time
// over the peer's. Goal: at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/text_sound/text_expansion.h"
#include "tests/support/expansion_input.h"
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
  // Every reference misses the same cell of the database, whose reports of the miss are made
  // once and counted again; and every one misses another cell, each of them made.
  if (name == "database_misses") return {[] {}, Times("\\udb[99:0:0]", kMiB)};
  if (name == "database_misses_distinct") {
    std::string text;
    for (int cell = 0; text.size() < kMiB; ++cell) {
      text += "\\udb[99:" + std::to_string(cell / 100) + ":" + std::to_string(cell % 100) + "]";
    }
    return {[] {}, text};
  }
  // The slowest inputs that the fuzz target found (tests/support/expansion_input.h), in hex.
  static const std::pair<const char*, const char*> kFuzzFound[] = {
    {"fuzz_long_values",
     "005c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b115c765b315d5c76335b325d5c735b305d5c7365"
     "6c665b315d5c6373656c665b365d5c7379735b305d5c737973535b315d5c7564625b305d5c6364625b303a305d5c7364"
     "625b303a303a305d5c765b5c765b315d5d735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735bff0c5c735bff5d"},
    {"fuzz_database_texts",
     "005c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c53535353537664625b355b5c735b5c735b5c735b5c73"
     "5b5c735b5c735b5c735b5b325d5c66335d5c69535b345d5c696d675b612e706e674d5c696d67535b62610000004d5c6d"
     "785b2d335daa6d795c61795b325d5c413f2b5c412d5c63455b2d315d5c63535b355d5c77455b325d5cc16973697a655b"
     "35305d5c62785b395d5c662b5b322d5c90969ca4a2a38ef9315c5c5c765b315d5c76335b325d5c735b305d5c73656c66"
     "5b315d5c6373656c665b365d5c730079735b305d5c737973535b315d5c7564625b305d5c6364625b303a305d5c736462"
     "5b303a303a305d5c765b5c765b315d5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735c735b56"
     "735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c73535c735b5c735b5c735b5c"
     "735d5c6364665b315d5c6373656c665b365d5c7379735b305d5ce7737973535b315d5c7564625b305d5c6364625b303a"
     "305d5c7364625b303a303a305d5c625b303a305d5c7364625b303a303a305c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c73535c735b5c735b5c735b5c735b5c735b5c735bff0c5c5d5c7364625b303a303a305d5c62735b5c23"
     "735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c"
     "733a305d5c625b303a305d5c7364625b303a5c735b5c735b5c735c735b56735b5c735b5c735b5c735b5c735b5c735b5c"
     "735b5c735b5c735b5c735b5c735b5c735b5c73535c735b5c735b5c735b5c735b5c735b5c735bff0c5c735bff5d"},
    {"fuzz_every_code",
     "005c735b5c735b5c735b5c735b5c735b5c735b5c73320a3c433e5c635b325d5c765b32305d5c666f6e745b375d5c666f"
     "6e745b2d31335d5c6d5b395d5c455c4e5c2d5b335d5c725b626173652c727562795d5c3c5c3e5c73705b355d5c2e5c21"
     "5c5e5c73706163655b2d315d3c4c3e3c523e5c695b335d5c69535b345d5c696d675b612e706e675d5c696d67535b625d"
     "5c6d785b2d345d5c6d795b345d5c61785b315d5c61795b325d5c412b5c412d5c63455b2d315d5c63535b355d5c77455b"
     "325d5c6973697a655b35305d5c62785b385d5c662b5b325d5c73682b5c73682d5c7069635b315d0d5c715c5c5c765b31"
     "5d5c76335b325d5c735b305d5c73656c665b315d5c6373656c5b665b365d5c7379735b305d5c737973535b315d5c7564"
     "625b305d5c635c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b32085c735b37"
     "5d5cff14635b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c735b5c735b5c735b5c737564625b303a303a305d5c737973535b32305dffffffffffffff1065000000"
     "756462625b303a313a315d5c62e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e6e65b"
     "5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b"
     "5c735b5c735b5c735b5c735b735b5c5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c735b5c015c765b315d5c76"
     "335b325d5c735b5c735b735b305d5c735b5c735c73"},
  };
  for (const auto& [found, hex] : kFuzzFound) {
    if (name != found) continue;
    std::string bytes;
    for (size_t i = 0; hex[i] != 0; i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    const testsupport::ExpansionInput input =
        testsupport::ReadExpansionInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return {[input] { testsupport::SetExpansionInputValues(input); }, input.text};
  }
  return {[] {}, std::string()};
}

// Each iteration expands the hostile text and the plain one in turn, each timed on its own, so
// that both meet the same load of the machine: "ratio" is the hostile text's time over the
// plain one's, the iteration's time the two together.
void BM_ExpandHostileText(benchmark::State& state, const char* name) {
  Wired();
  const std::string plain = PlainMiB();
  // The variables any case sets, emptied, so that no case sees another's (they run in turn).
  engine::VariableStore& store = engine::GetVariableStore();
  for (const int32_t id : testsupport::kExpansionValueIds) store.SetString(id, nullptr, "");
  for (int32_t s = 0; s < 10; ++s) store.SetString(3000000 + s, nullptr, "");
  store.SetNumber(2000001, 12);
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
BENCHMARK_CAPTURE(BM_ExpandHostileText, database_misses_distinct, "database_misses_distinct")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, fuzz_long_values, "fuzz_long_values")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, fuzz_database_texts, "fuzz_database_texts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExpandHostileText, fuzz_every_code, "fuzz_every_code")->Unit(benchmark::kMillisecond);

}  // namespace text_expansion_bench
BENCHMARK_MAIN();
