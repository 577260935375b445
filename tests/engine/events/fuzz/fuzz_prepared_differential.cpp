// Bytes as a start state and a well-formed common-event list (see differential.h), run once as
// read and once prepared: when both end within their frame, the variables and databases they
// leave must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/game/engine.h"
#include "tests/engine/events/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine* wired = [] {
    auto* made = new engine::Engine();  // the engine's services and records, for the whole run
    made->services().data.report_error = [](const std::string&, const std::string&, const std::string&) {};
    return made;
  }();
  (void)wired;
  const differential::Outcome outcome = differential::Run(data, size);
  if (!outcome.same) {
    std::fprintf(stderr, "plain and prepared runs differ\n");
    std::abort();
  }
  return 0;
}
