#pragma once
// The steps of play whose live implementation is not built yet. Each is named here, and the
// wiring test (tests/engine/game/play_wiring_test.cpp) lists each with what it waits for; the
// place in play where the step belongs calls ReachUnwiredStep, which does nothing but count, so
// that a step is never silently empty. Building a step removes its name here and its entry
// there; no new name is added.
#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

enum class UnwiredStep {
  kCount
};

inline constexpr size_t kUnwiredStepCount = static_cast<size_t>(UnwiredStep::kCount);

// Counts the step (main thread).
void ReachUnwiredStep(UnwiredStep step);
// How often the step was reached since the process started.
int64_t UnwiredStepReached(UnwiredStep step);
// The step's name, as the wiring test lists it.
std::string_view UnwiredStepName(UnwiredStep step);

}  // namespace engine
