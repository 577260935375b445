#include "engine/shell/game_random.h"

#include <ctime>

#include "engine/data/engine_services.h"

namespace engine {
namespace game_random_detail {

uint32_t& State() {
  // Seeded once, on first use (a function-local static is initialised once even when threads
  // race for it).
  static uint32_t state = GetTickCount();
  return state;
}

}  // namespace game_random_detail

uint32_t MonotonicTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint32_t GetTickCount() { return Services().clock->TickCount(); }

uint32_t GameRandom(int mode, uint32_t value) {
  uint32_t& state = game_random_detail::State();
  if (mode == kGameRandomNext) {
    do {
      state = static_cast<uint32_t>(static_cast<uint64_t>(state) * 16807u % 2147483647u);
    } while (state > 2000000000u);
  } else if (mode == kGameRandomSet) {
    state = value;
  }
  if (state == 0) state = GetTickCount();
  return state;
}

}  // namespace engine
