#pragma once
// The engine a fuzz target runs with: built on the first input and kept for the whole run, its
// reports silenced so that bad input only ends in what the target checks.
//
// Header-only, so that tests_support itself does not depend on the engine.
#include <string>

#include "engine/game/engine.h"
#include "media/core/memory.h"
#include "tests/support/service_fakes.h"

namespace testsupport {

inline engine::Engine& QuietFuzzEngine() {
  static engine::Engine* const made = [] {
    auto* built = new engine::Engine();
    new SilentReports;  // installed for the whole run
    // A running player always holds blocks of the tracked heap, so its regions stay: without one
    // held here, every block made and freed by an input would take a region from the system
    // and give it back, a cost the player never pays.
    ZIDIV_ALLOC(16);
    return built;
  }();
  return *made;
}

}  // namespace testsupport
