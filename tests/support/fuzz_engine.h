#pragma once
// The engine a fuzz target runs with: built on the first input and kept for the whole run, its
// reports silenced so that bad input only ends in what the target checks.
//
// Header-only, so that tests_support itself does not depend on the engine.
#include <string>

#include "engine/game/engine.h"

namespace testsupport {

inline engine::Engine& QuietFuzzEngine() {
  static engine::Engine* const made = [] {
    auto* built = new engine::Engine();
    built->services().data.report_error = [](const std::string&, const std::string&, const std::string&) {};
    return built;
  }();
  return *made;
}

}  // namespace testsupport
