/*
 * Carries an exit code up the stack as an exception; any other exception passes through to the
 * caller.
 */
#include "engine/shell/program_end.h"

namespace engine {

void RequestProgramEnd(int code) { throw ProgramEndRequest(code); }

std::optional<int> RunUntilProgramEnd(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProgramEndRequest& request) {
    return request.code();
  }
  return std::nullopt;
}

}  // namespace engine
