// Bytes as a start state and a well-formed common-event list (see differential.h), run once as
// read and once prepared: when both end within their frame, the variables and databases they
// leave must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/engine/events/differential.h"
#include "tests/support/fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::QuietFuzzEngine();  // the engine's services and records, for the whole run
  const differential::Outcome outcome = differential::Run(data, size);
  if (!outcome.same) {
    std::fprintf(stderr, "plain and prepared runs differ\n");
    std::abort();
  }
  return 0;
}
