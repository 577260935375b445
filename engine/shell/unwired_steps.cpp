/*
 * Counts in one process-wide array how often steps are reached. With kCount the only enumerator
 * the array is empty, so counting does nothing, the count read is 0 and the name is empty.
 */
#include "engine/shell/unwired_steps.h"

namespace engine {
namespace unwired_steps_detail {

std::array<int64_t, kUnwiredStepCount>& Counts() {
  static std::array<int64_t, kUnwiredStepCount> counts{};
  return counts;
}

}  // namespace unwired_steps_detail

void ReachUnwiredStep(UnwiredStep step) {
  if (step < UnwiredStep::kCount) ++unwired_steps_detail::Counts()[static_cast<size_t>(step)];
}

int64_t UnwiredStepReached(UnwiredStep step) {
  return step < UnwiredStep::kCount ? unwired_steps_detail::Counts()[static_cast<size_t>(step)] : 0;
}

std::string_view UnwiredStepName(UnwiredStep step) {
  switch (step) {
    case UnwiredStep::kCount: break;
  }
  return "";
}

}  // namespace engine
