#pragma once
// The engine a fuzz target runs with: built on the first input and kept for the whole run, its
// reports silenced so that bad input only ends in what the target checks.
//
// Header-only, so that tests_support itself does not depend on the engine.
#include <string>

#include "engine/game/engine.h"
#include "tests/support/service_fakes.h"

namespace testsupport {

inline engine::Engine& QuietFuzzEngine() {
  static engine::Engine* const made = [] {
    auto* built = new engine::Engine();
    new SilentReports;  // installed for the whole run
    return built;
  }();
  return *made;
}

}  // namespace testsupport
