// Replace (string operation 0x900) over a 1 MB text with 10,000 matches, run through the
// dispatcher, against a hand-written std::string find-and-append loop doing the same two
// passes (the search text out and back again). Compare the bytes-per-second figures of the pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/scene_state.h"

namespace string_replace_bench {

constexpr int kMatches = 10000;
constexpr size_t kSegment = 100;  // bytes of text around each match

engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// 10,000 segments of 100 bytes, each holding "needle" once: 1,000,000 bytes.
std::string Text() {
  std::string text;
  text.reserve(kMatches * kSegment);
  for (int k = 0; k < kMatches; ++k) {
    std::string segment = "needle";
    while (segment.size() < kSegment) segment.push_back(static_cast<char>('a' + (segment.size() * 7 + k) % 26));
    text += segment;
  }
  return text;
}

std::string PeerReplace(const std::string& text, const std::string& search, const std::string& replacement) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t found; (found = text.find(search, from)) != std::string::npos; from = found + search.size()) {
    out.append(text, from, found - from);
    out.append(replacement);
  }
  out.append(text, from, std::string::npos);
  return out;
}

void BM_DispatcherReplace(benchmark::State& state) {
  Wired();
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(4, std::string());
  store.stringVariables[1] = Text();
  engine::GetSceneState().scene_index = 1;
  std::vector<engine::EventCommand> list;
  for (const auto& [from, to] : {std::pair{"needle", "thread"}, std::pair{"thread", "needle"}}) {
    engine::EventCommand command(std::vector<int32_t>{122, 3000001, 0x900, 0});
    command.strings = {from, to};
    list.push_back(command);
  }
  list.emplace_back(std::vector<int32_t>{engine::kEndOfList});
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  for (auto _ : state) {
    interpreter->StartOwnCopy(list, -1, -1);
    engine::GetEventRunState().step_counter = 0;
    interpreter->RunFrame();  // the string operation finishes its command: the frame goes on
  }
  if (store.stringVariables[1] != Text()) state.SkipWithError("the text did not come back");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kMatches * static_cast<int64_t>(kSegment));
}
BENCHMARK(BM_DispatcherReplace)->Unit(benchmark::kMicrosecond);

void BM_FindAndAppendPeer(benchmark::State& state) {
  std::string text = Text();
  for (auto _ : state) {
    text = PeerReplace(text, "needle", "thread");
    text = PeerReplace(text, "thread", "needle");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kMatches * static_cast<int64_t>(kSegment));
}
BENCHMARK(BM_FindAndAppendPeer)->Unit(benchmark::kMicrosecond);

}  // namespace string_replace_bench
