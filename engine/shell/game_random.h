#pragma once
// The game logic's random generator (a Park-Miller minimal-standard generator with one 32-bit
// state) and the tick count it seeds itself from.
//
// Its state is saved with every game and checked by input replay, so its exact sequence
// matters: next = state * 16807 mod 2,147,483,647, repeated while the result is above
// 2,000,000,000. It is distinct from RuntimeRandom, which only the file scrambling uses.
#include <cstdint>

namespace engine {

// Milliseconds since an arbitrary fixed point, wrapping at 2^32: the clock of the engine's
// services (EngineClock::TickCount), the monotonic clock in play and a fixed one in tests.
uint32_t GetTickCount();
// The monotonic clock in milliseconds, wrapping at 2^32.
uint32_t MonotonicTickCount();

inline constexpr int kGameRandomNext = 0;
inline constexpr int kGameRandomGet = 1;
inline constexpr int kGameRandomSet = 2;

// Mode 0 advances the state and returns it; mode 2 stores value and returns it; any other mode
// returns the state unchanged. Whenever the result would be 0 the state is re-seeded from the
// tick count, and that tick count is returned. The state is seeded from the tick count on
// first use. Main thread only.
uint32_t GameRandom(int mode, uint32_t value = 0);

}  // namespace engine
