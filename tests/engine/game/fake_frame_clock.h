#pragma once
// A frame clock for tests: time moves only when the code waits, pumps or a test advances it;
// waits are recorded, and the pump can be told to end the program.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/game/frame_timing.h"

namespace game_test_support {

class FakeFrameClock final : public engine::FrameClock {
 public:
  int32_t Milliseconds() override { return static_cast<int32_t>(now_us / 1000); }
  uint64_t Microseconds() override { return now_us; }
  void Wait(int32_t milliseconds) override {
    waits.push_back(milliseconds);
    now_us += static_cast<uint64_t>(milliseconds) * 1000;
  }
  int Pump() override {
    ++pumps;
    now_us += pump_cost_us;
    if (on_pump) on_pump();
    return end ? -1 : 0;
  }
  void Advance(int32_t milliseconds) { now_us += static_cast<uint64_t>(milliseconds) * 1000; }

  uint64_t now_us = 1000000;
  uint64_t pump_cost_us = 100;
  bool end = false;
  int pumps = 0;
  std::vector<int32_t> waits;
  std::function<void()> on_pump;
};

}  // namespace game_test_support
