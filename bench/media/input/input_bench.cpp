// Input against SDL in the same run:
// - one frame's reads (keyboard update, all key states, pad 1 with the keyboard, pad 2) with two
//   virtual controllers attached, against SDL's own pump, keyboard state and button reads;
// - typing 5,000 characters into a 5,000-byte field through the typed-character ring, against
//   inserting them into a std::u16string.
// Prints each ratio of our time to the peer's after the table.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/input/input.h"
#include "media/input/key_input.h"

namespace input_bench {

using namespace ZiDiv;

// Runs two pairs of benchmarks, frame reads and typing, and compares the times within a pair. The
// input system is started in main before any of them and ended after the ratios are printed.
// Virtual pads exist only while a frame-read benchmark runs, so both of those set up their own.
// RatioReporter stores times under the benchmark names as the runs are reported, and main then
// asks it for the two ratios by those names.
constexpr int kTyped = 5000;

struct VirtualPads {
  std::vector<int> attached;
  std::vector<SDL_Joystick*> opened;
  VirtualPads() {
    for (int i = 0; i < 2; ++i) {
      int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0);
      attached.push_back(index);
      opened.push_back(SDL_JoystickOpen(index));
    }
  }
  // Joysticks are closed before their devices go. Detaching runs backwards because SDL device
  // indices move down when a lower one disappears: removing 0 first would turn 1 into 0.
  ~VirtualPads() {
    for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
    for (auto it = attached.rbegin(); it != attached.rend(); ++it) SDL_JoystickDetachVirtual(*it);
  }
};

void FrameReads_Ours(benchmark::State& state) {
  VirtualPads pads;
  // The pads were attached after main had started the input system, so the joypads are set up
  // again here.
  ReinitializeJoypads();
  uint8_t keys[256];
  for (auto _ : state) {
    UpdateKeyboardStateGuarded(0);
    GetAllKeyStates(keys);
    int bits = GetPadInputBits(0x1001) | GetPadInputBits(2);
    benchmark::DoNotOptimize(bits);
    benchmark::DoNotOptimize(keys);
  }
}

void FrameReads_Sdl(benchmark::State& state) {
  VirtualPads pads;
  std::vector<SDL_GameController*> controllers;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i)) controllers.push_back(SDL_GameControllerOpen(i));
  }
  for (auto _ : state) {
    SDL_PumpEvents();
    // SDL hands out a pointer to its own key array, so nothing is copied here, whereas
    // GetAllKeyStates fills a caller's buffer.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    int bits = keys[SDL_SCANCODE_DOWN];
    for (SDL_GameController* c : controllers) {
      for (int b = 0; b < 14; ++b) bits += SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b));
    }
    benchmark::DoNotOptimize(bits);
  }
  // Must come before the function returns, when the destructor of pads detaches the devices.
  for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
}

// Repeats a to z, so index 26 is a again; both typing benchmarks insert the same text.
char16_t TypedUnit(int i) { return static_cast<char16_t>(u'a' + i % 26); }

void Typing_Ours(benchmark::State& state) {
  SetCharCodeFormat(kCharCodeUtf8);
  int h = CreateKeyInputHandle(kTyped, 0, 0, 0, 0, 0);
  ActivateKeyInputHandle(h);
  for (auto _ : state) {
    SetKeyInputHandleTextWide(u"", h);
    // The inner loop advances i too, so characters go in as 5 batches of 1000, with an update
    // after each batch to move them from the ring into the field. Pushing all 5000 at once would
    // ask the ring to hold the whole text.
    for (int i = 0; i < kTyped;) {
      for (int k = 0; k < 1000 && i < kTyped; ++k, ++i) PushInputChar(TypedUnit(i));
      UpdateKeyInputHandles();
    }
    KeyInputView view{};
    GetKeyInputView(h, &view);
    // The field is created for exactly kTyped characters, so a shorter text means loss and the
    // timing would not be comparable.
    if (view.length != kTyped) state.SkipWithError("the field lost characters");
  }
  DeleteKeyInputHandle(h);
}

void Typing_U16String(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string text;
    size_t cursor = 0;
    // The cursor stays at the end, so these are appends. The string starts empty in each
    // iteration, which puts its growth into the time.
    for (int i = 0; i < kTyped; ++i) text.insert(cursor++, 1, TypedUnit(i));
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(FrameReads_Ours);
BENCHMARK(FrameReads_Sdl);
BENCHMARK(Typing_Ours);
BENCHMARK(Typing_U16String);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // The time comes in the run's own unit. The benchmarks here set none, so it is the default
    // nanoseconds that PrintRatio's label states; adding a Unit would break that label.
    for (const Run& run : runs) time_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void PrintRatio(const char* ours, const char* peer) const {
    const auto a = time_.find(ours), b = time_.find(peer);
    // A benchmark left out by a command-line filter has no entry, and then no ratio is printed.
    // The last test avoids dividing by zero.
    if (a == time_.end() || b == time_.end() || b->second <= 0) return;
    std::printf("%-18s %12.0f ns   %-18s %12.0f ns   ratio %.2fx\n", ours, a->second, peer, b->second,
                a->second / b->second);
  }

 private:
  std::map<std::string, double> time_;
};

}  // namespace input_bench

int main(int argc, char** argv) {
  using namespace input_bench;
  // The final 0 keeps a driver already set in the environment. It has to be set before SDL's video
  // starts.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  SetLogFileEnabled(0);
  benchmark::Initialize(&argc, argv);
  SetUseDirectInput(1);
  if (InitializeInputSystem() != 0) {
    std::fprintf(stderr, "input did not start\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("FrameReads_Ours", "FrameReads_Sdl");
  reporter.PrintRatio("Typing_Ours", "Typing_U16String");
  TerminateInputSystem();
  benchmark::Shutdown();
  return 0;
}
